// Initialisation, version, error texts and extra data through the built
// library's main interface.

#include "library_fixture.h"

#include <cstring>

using namespace vnrtest;

namespace {

// Makes one pass through the library's life by way of its interface table: start-up, error texts,
// extra data, then shutdown. The order matters, because shutdown comes last and later
// initialisation is refused.
class InitIfaceTest : public LibraryTest {};

int g_freed = 0;
// Adds the registered number instead of counting calls, so a total of 5 shows that it ran once and
// received its argl.
void count_free(void *, void *, CRYPTO_EXTRA_DATA *, int, long argl, void *) { g_freed += static_cast<int>(argl); }

int g_exits = 0;
void on_exit_handler() { ++g_exits; }

TEST_F(InitIfaceTest, OperationsReachTheLibrary) {
    DravikIFace *i = lib.iface;
    EXPECT_EQ(0x30500000ul, i->VELNOR_release_number(i));
    EXPECT_STREQ("platform: amiga-os4", i->VELNOR_release_text(i, 3));
    EXPECT_STREQ("Dravik:modules", i->VELNOR_info_item(i, 1003));
    EXPECT_EQ(0, i->VELNOR_init_crypto(i, VELNOR_INIT_ATFORK, nullptr));
    // The refused fork option above doesn't spoil later calls, and bit 40 is accepted without
    // effect on the result.
    ASSERT_EQ(1, i->VELNOR_init_crypto(i, VELNOR_INIT_LOAD_CRYPTO_STRINGS | (uint64_t(1) << 40), nullptr));

    char buf[256];
    // 0x0780006A is library 15 shifted left by 23, plus reason 106 (0x6A).
    i->ERR_code_to_text_n(i, 0x0780006A, buf, sizeof buf);
    EXPECT_STREQ("error:0780006A:common libquorn routines::insufficient data space", buf);
    EXPECT_STREQ("init fail", i->ERR_reason_text(i, (15u << 23) | 0xC0105u));

    g_freed = 0;
    int idx = i->CRYPTO_new_extra_data_index(i, 12, 5, nullptr, nullptr, nullptr, count_free);
    EXPECT_EQ(1, idx);
    CRYPTO_EXTRA_DATA h = {};
    ASSERT_EQ(1, i->CRYPTO_init_extra_data(i, 12, &h, &h));
    ASSERT_EQ(1, i->CRYPTO_set_ex_data(i, &h, idx, &h));
    EXPECT_EQ(&h, i->CRYPTO_get_extra_data(i, &h, idx));
    i->CRYPTO_release_extra_data(i, 12, &h, &h);
    EXPECT_EQ(5, g_freed);

    g_exits = 0;
    ASSERT_EQ(1, i->VELNOR_atexit(i, on_exit_handler));
    i->VELNOR_shutdown(i);
    EXPECT_EQ(1, g_exits);
    EXPECT_EQ(0, i->VELNOR_init_crypto(i, VELNOR_INIT_BASE_ONLY, nullptr));
}

}  // namespace

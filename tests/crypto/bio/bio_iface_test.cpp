// Transports through the built library's main interface, as a program uses
// them: two openers keep their own dynamic type numbers.

#include "library_fixture.h"

#include <cstring>

using namespace vnrtest;

namespace {

class BioIfaceTest : public LibraryTest {};

TEST_F(BioIfaceTest, MemoryChainAndPrintfThroughTheInterface) {
    DravikIFace *i = lib.iface;
    BIO *mem = i->BIO_new(i, i->BIO_mem_method(i));
    ASSERT_NE(nullptr, mem);
    BIO *chain = i->BIO_push(i, i->BIO_new(i, i->BIO_prefix_method(i)), mem);
    ASSERT_EQ(1, i->BIO_ctrl(i, chain, BIO_CTRL_SET_PREFIX, 0, const_cast<char *>("> ")));
    EXPECT_EQ(8, i->BIO_printf(i, chain, "%s %d\n", "line", 42));
    char buf[32] = {};
    EXPECT_EQ(10, i->BIO_read(i, mem, buf, sizeof buf - 1));
    EXPECT_STREQ("> line 42\n", buf);
    i->BIO_free_all(i, chain);
}

TEST_F(BioIfaceTest, EachOpenerCountsItsOwnTypeIndexes) {
    DravikIFace *i = lib.iface;
    EXPECT_EQ(129, i->BIO_get_new_index(i));
    Opener second;
    ASSERT_TRUE(second.open());
    ASSERT_EQ(0, second.register_task());
    EXPECT_EQ(129, second.iface->BIO_get_new_index(second.iface));
    EXPECT_EQ(130, i->BIO_get_new_index(i));
    second.unregister_task();
    second.close();
}

// The core transport's and the parameter name index's entries.
TEST_F(BioIfaceTest, CoreTransportAndParameterIndexEntries) {
    DravikIFace *i = lib.iface;
    EXPECT_NE(nullptr, i->BIO_core_method(i));
    // The application's own default context has no core upcalls.
    int token = 0;
    EXPECT_EQ(nullptr, i->BIO_new_from_core_transport(i, nullptr, reinterpret_cast<VNR_CORE_BIO *>(&token)));
    EXPECT_EQ(52, i->VNR_PARAM_name_index(i, "iv"));
    EXPECT_EQ(-1, i->VNR_PARAM_name_index(i, "no such parameter"));
}

}  // namespace

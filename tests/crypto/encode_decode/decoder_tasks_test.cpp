// Eight tasks build decoder contexts for one key type at once (label tsan:
// this test also runs on the ThreadSanitizer leg): each misses the cache,
// builds a template and inserts it, and the first one in stays, so the
// cache ends with one entry and every task gets a working context.

#include "decoder_test_provider.h"

namespace {

class DecoderTasksTest : public dectest::ProviderTest {};

TEST_F(DecoderTasksTest, EightTasksOneCacheEntry) {
    ASSERT_EQ(1, vnr_decoder_cache_flush(libctx));
    EVP_PKEY *keys[8] = {};
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        VNR_DECODER_CTX *ctx = VNR_DECODER_CTX_new_for_pkey(&keys[i], "DER", nullptr, "TOY", 0, libctx, nullptr);
        if (!ctx) return;
        const unsigned char data[] = {'T', 'O', 'Y', 'K', 1, static_cast<unsigned char>('a' + i)};
        const unsigned char *p = data;
        size_t len = sizeof data;
        ok[i] = VNR_DECODER_from_data(ctx, &p, &len);
        VNR_DECODER_CTX_free(ctx);
    });
    EXPECT_EQ(1u, vnr_decoder_cache_count(libctx));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(1, ok[i]) << i;
        ASSERT_NE(nullptr, keys[i]) << i;
        EXPECT_EQ(std::string(1, static_cast<char>('a' + i)),
                  static_cast<const dectest::ToyKey *>(keys[i]->keydata)->payload);
        EVP_PKEY_free(keys[i]);
    }
}

}  // namespace

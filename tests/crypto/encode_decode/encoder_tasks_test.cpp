// Eight tasks build encoder contexts for one key at once and run them
// (label tsan: this test also runs on the ThreadSanitizer leg): the fetches
// share the encoder store and its query cache, and every context of the
// other provider's encoder exports and frees a copy of its own; on an
// empty cache of collected encoders the first list in stays.

#include "encoder_test_provider.h"

namespace {

class EncoderTasksTest : public enctest::ProviderTest {
protected:
    // A new context for the key and one run of it; ok tells the result.
    std::string encode_new(const char *structure, int *ok) {
        VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", structure, nullptr);
        if (!ctx) return "";
        unsigned char *buf = nullptr;
        size_t len = 0;
        std::string out;
        *ok = VNR_ENCODER_to_data(ctx, &buf, &len);
        if (*ok) out.assign(reinterpret_cast<char *>(buf), len);
        CRYPTO_dealloc(buf, __FILE__, __LINE__);
        VNR_ENCODER_CTX_free(ctx);
        return out;
    }
};

TEST_F(EncoderTasksTest, EightTasksOneKey) {
    ASSERT_EQ(1, vnr_encoder_store_cache_flush(libctx));
    std::string out[8];
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        // Half through the key's own provider, half through an import.
        out[i] = encode_new(i % 2 ? "OtherOnly" : "ToyStruct", &ok[i]);
    });
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(1, ok[i]) << i;
        EXPECT_EQ(i % 2 ? std::string("TOYOabc") : std::string("TOYK\x03" "abc"), out[i]) << i;
    }
    EXPECT_EQ(4, enctest::rec().imports);
    EXPECT_EQ(4, enctest::rec().frees);
}

// Eight tasks miss the empty cache of collected encoders at once: each
// walks the store and inserts, the first one in stays, and every task's
// context writes the key.
TEST_F(EncoderTasksTest, EightTasksOneCacheEntry) {
    ASSERT_EQ(1, vnr_encoder_cache_flush(libctx));
    std::string out[8];
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) { out[i] = encode_new("ToyStruct", &ok[i]); });
    EXPECT_EQ(1u, vnr_encoder_cache_count(libctx));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(1, ok[i]) << i;
        EXPECT_EQ(std::string("TOYK\x03" "abc"), out[i]) << i;
    }
}

}  // namespace

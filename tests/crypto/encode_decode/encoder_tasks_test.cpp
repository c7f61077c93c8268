// Eight tasks build encoder contexts for one key at once and run them
// (label tsan: this test also runs on the ThreadSanitizer leg): the fetches
// share the encoder store and its query cache, and every context of the
// other provider's encoder exports and frees a copy of its own.

#include "encoder_test_provider.h"

namespace {

class EncoderTasksTest : public enctest::ProviderTest {};

TEST_F(EncoderTasksTest, EightTasksOneKey) {
    ASSERT_EQ(1, vnr_encoder_store_cache_flush(libctx));
    std::string out[8];
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        // Half through the key's own provider, half through an import.
        VNR_ENCODER_CTX *ctx =
            VNR_ENCODER_CTX_new_for_pkey(key, EVP_PKEY_KEYPAIR, "DER", i % 2 ? "OtherOnly" : "ToyStruct", nullptr);
        if (!ctx) return;
        unsigned char *buf = nullptr;
        size_t len = 0;
        ok[i] = VNR_ENCODER_to_data(ctx, &buf, &len);
        if (ok[i]) out[i].assign(reinterpret_cast<char *>(buf), len);
        CRYPTO_dealloc(buf, __FILE__, __LINE__);
        VNR_ENCODER_CTX_free(ctx);
    });
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(1, ok[i]) << i;
        EXPECT_EQ(i % 2 ? std::string("TOYOabc") : std::string("TOYK\x03" "abc"), out[i]) << i;
    }
    EXPECT_EQ(4, enctest::rec().imports);
    EXPECT_EQ(4, enctest::rec().frees);
}

}  // namespace

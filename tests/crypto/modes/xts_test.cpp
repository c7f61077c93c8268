// XTS over AES: the IEEE 1619 vectors (ciphertext stealing included) both
// ways and in place, the short-input refusal, and how the GB/T 17964
// variant relates to the IEEE form.

#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "internal/xts.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using bytes = std::vector<uint8_t>;
namespace vec = vnrtest::vectors;

void aes_enc(const unsigned char *in, unsigned char *out, const void *k) {
    AES_encrypt(in, out, static_cast<const AES_KEY *>(k));
}
void aes_dec(const unsigned char *in, unsigned char *out, const void *k) {
    AES_decrypt(in, out, static_cast<const AES_KEY *>(k));
}

struct Xts {
    Xts(const bytes &key, bool enc) {
        const int bits = static_cast<int>(key.size() * 4);
        if (enc)
            AES_set_encrypt_key(key.data(), bits, &k1);
        else
            AES_set_decrypt_key(key.data(), bits, &k1);
        AES_set_encrypt_key(key.data() + key.size() / 2, bits, &k2);
        ctx = {&k1, &k2, enc ? aes_enc : aes_dec, aes_enc};
    }
    AES_KEY k1, k2;
    XTS128_CONTEXT ctx;
};

TEST(Xts, Ieee1619VectorsBothWaysAndInPlace) {
    const auto cases = vec::read_botan("botan/modes/xts.vec",
                                       {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}},
                                        .groups = {"AES-128/XTS", "AES-256/XTS"},
                                        .skip_groups = {"Twofish/XTS", "Serpent/XTS", "TripleDES/XTS",
                                                        "SHACAL2/XTS", "Threefish-512/XTS"}});
    ASSERT_GT(cases.size(), 10u);
    bool stole = false;
    for (const auto &r : cases) {
        SCOPED_TRACE(r.where());
        const bytes key = r.bytes("Key"), pt = r.bytes("In"), want = r.bytes("Out");
        // A shorter tweak is the leading bytes of a zero-padded one.
        bytes iv = r.bytes("Nonce");
        iv.resize(16);
        stole |= pt.size() % 16 != 0;
        Xts e(key, true), d(key, false);
        bytes out(pt.size());
        ASSERT_EQ(0, CRYPTO_xts128_encrypt(&e.ctx, iv.data(), pt.data(), out.data(), pt.size(), 1));
        EXPECT_EQ(want, out);
        ASSERT_EQ(0, CRYPTO_xts128_encrypt(&d.ctx, iv.data(), out.data(), out.data(), out.size(), 0));
        EXPECT_EQ(pt, out);
        ASSERT_EQ(0, CRYPTO_xts128_encrypt(&e.ctx, iv.data(), out.data(), out.data(), out.size(), 1));
        EXPECT_EQ(want, out);
    }
    EXPECT_TRUE(stole);
}

TEST(Xts, ShortInputsAndTheGbVariant) {
    bytes key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 3 + 1);
    const unsigned char iv[16] = {5, 4, 3, 2, 1};
    Xts e(key, true), d(key, false);
    unsigned char in[64], a[64], b[64];
    for (int i = 0; i < 64; ++i) in[i] = static_cast<uint8_t>(i);
    std::memset(a, 0xcc, sizeof a);
    EXPECT_EQ(-1, CRYPTO_xts128_encrypt(&e.ctx, iv, in, a, 15, 1));
    EXPECT_EQ(-1, vnr_crypto_xts128gb_encrypt(&e.ctx, iv, in, a, 0, 1));
    for (unsigned char c : a) ASSERT_EQ(0xcc, c);
    // One block: the tweak is never advanced, so both forms agree.
    ASSERT_EQ(0, CRYPTO_xts128_encrypt(&e.ctx, iv, in, a, 16, 1));
    ASSERT_EQ(0, vnr_crypto_xts128gb_encrypt(&e.ctx, iv, in, b, 16, 1));
    EXPECT_EQ(0, std::memcmp(a, b, 16));
    // From the second block on they differ; each form decrypts its own,
    // with and without stealing.
    for (size_t len : {32, 17, 31, 64, 47}) {
        SCOPED_TRACE(len);
        ASSERT_EQ(0, CRYPTO_xts128_encrypt(&e.ctx, iv, in, a, len, 1));
        ASSERT_EQ(0, vnr_crypto_xts128gb_encrypt(&e.ctx, iv, in, b, len, 1));
        EXPECT_NE(0, std::memcmp(a, b, len));
        ASSERT_EQ(0, vnr_crypto_xts128gb_encrypt(&d.ctx, iv, b, b, len, 0));
        EXPECT_EQ(0, std::memcmp(in, b, len));
        ASSERT_EQ(0, CRYPTO_xts128_encrypt(&d.ctx, iv, a, a, len, 0));
        EXPECT_EQ(0, std::memcmp(in, a, len));
    }
}

}  // namespace

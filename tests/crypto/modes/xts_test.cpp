// XTS over AES: the IEEE 1619 vectors (ciphertext stealing included) both
// ways and in place, the short-input refusal, and how the GB/T 17964
// variant relates to the IEEE form.

#include "../aes/aes_paths.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "internal/xts.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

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

std::vector<vec::botan_record> aes_xts_cases() {
    return vec::read_botan("botan/modes/xts.vec",
                           {.keys = {{"Key"}, {"Nonce"}, {"In"}, {"Out"}},
                            .groups = {"AES-128/XTS", "AES-256/XTS"},
                            .skip_groups = {"Twofish/XTS", "Serpent/XTS", "TripleDES/XTS", "SHACAL2/XTS",
                                            "Threefish-512/XTS"}});
}

// XTS with the key schedules of one AES path: its block functions in the
// generic mode, and its bulk form where it has one.
struct PathXts {
    PathXts(const vnr_aes_impl *impl, const bytes &key, bool enc) {
        const int bits = static_cast<int>(key.size() * 4);
        if (enc)
            impl->set_encrypt_key(key.data(), bits, &k1);
        else
            impl->set_decrypt_key(key.data(), bits, &k1);
        impl->set_encrypt_key(key.data() + key.size() / 2, bits, &k2);
        ctx = {&k1, &k2, enc ? impl->encrypt : impl->decrypt, impl->encrypt};
        bulk = enc ? impl->xts_encrypt : impl->xts_decrypt;
        tweak = impl->xts_tweak;
        from = impl->xts_from;
    }
    // The two-step form: the tweak made first, then the unit from it.
    void crypt_from(const unsigned char *iv, const unsigned char *in, unsigned char *out, size_t len, int enc) {
        unsigned char t[16];
        tweak(&k2, iv, t);
        from(in, out, len, &k1, t, !enc);
    }
    int crypt(bool own, const unsigned char *iv, const unsigned char *in, unsigned char *out, size_t len, int enc) {
        if (!own) return CRYPTO_xts128_encrypt(&ctx, iv, in, out, len, enc);
        bulk(in, out, len, &k1, &k2, iv);
        return 0;
    }
    AES_KEY k1, k2;
    XTS128_CONTEXT ctx;
    vnr_aes_xts_f bulk;
    void (*tweak)(const AES_KEY *, const unsigned char *, unsigned char *);
    void (*from)(const unsigned char *, unsigned char *, size_t, const AES_KEY *, const unsigned char *, int);
};

// The vectors on every path and form, both ways and in place.
TEST(Xts, VectorsOnEveryPath) {
    const auto cases = aes_xts_cases();
    ASSERT_GT(cases.size(), 10u);
    for (const vnr_aes_impl *impl : vnrtest::aes::paths())
        for (bool own : {false, true}) {
            if (own && !impl->xts_encrypt) continue;
            SCOPED_TRACE(std::string(impl->name) + (own ? ", bulk" : ", generic"));
            for (const auto &r : cases) {
                SCOPED_TRACE(r.where());
                const bytes key = r.bytes("Key"), pt = r.bytes("In"), want = r.bytes("Out");
                bytes iv = r.bytes("Nonce");
                iv.resize(16);
                PathXts e(impl, key, true), d(impl, key, false);
                bytes out(pt.size());
                ASSERT_EQ(0, e.crypt(own, iv.data(), pt.data(), out.data(), pt.size(), 1));
                EXPECT_EQ(want, out);
                ASSERT_EQ(0, d.crypt(own, iv.data(), out.data(), out.data(), out.size(), 0));
                EXPECT_EQ(pt, out);
            }
        }
}

// Each path's bulk form (and its two-step form, where it has one) against
// the portable generic mode on random keys, tweaks and data units of every
// length from 16 to 4096, in place or not.
TEST(Xts, BulkFormsAgreeWithThePortablePath) {
    std::mt19937 rng(0x1619);
    for (const vnr_aes_impl *impl : vnrtest::aes::paths()) {
        if (!impl->xts_encrypt) continue;
        SCOPED_TRACE(impl->name);
        for (size_t len = 16; len <= 4096; ++len) {
            const bytes key = vnrtest::aes::random_bytes(rng, len % 2 ? 32 : 64);
            const bytes iv = vnrtest::aes::random_bytes(rng, 16), pt = vnrtest::aes::random_bytes(rng, len);
            Xts re(key, true);
            PathXts e(impl, key, true), d(impl, key, false);
            bytes want(len), out(len);
            ASSERT_EQ(0, CRYPTO_xts128_encrypt(&re.ctx, iv.data(), pt.data(), want.data(), len, 1));
            const bool in_place = rng() & 1;
            if (in_place) out = pt;
            e.crypt(true, iv.data(), in_place ? out.data() : pt.data(), out.data(), len, 1);
            ASSERT_EQ(want, out) << "length " << len;
            d.crypt(true, iv.data(), out.data(), out.data(), len, 0);
            ASSERT_EQ(pt, out) << "length " << len;
            if (impl->xts_tweak == nullptr) continue;
            // The two-step form gives the same bytes.
            out.assign(len, 0);
            e.crypt_from(iv.data(), pt.data(), out.data(), len, 1);
            ASSERT_EQ(want, out) << "two steps, length " << len;
            d.crypt_from(iv.data(), out.data(), out.data(), len, 0);
            ASSERT_EQ(pt, out) << "two steps in place, length " << len;
        }
    }
}

TEST(Xts, Ieee1619VectorsBothWaysAndInPlace) {
    const auto cases = aes_xts_cases();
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

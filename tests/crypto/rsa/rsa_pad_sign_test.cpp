// RSASSA-PKCS1-v1_5 over a DigestInfo and the OCTET STRING scheme on small
// keys made here: the size limits of the encodings (RFC 8017 9.2 step 3),
// the MD5+SHA-1 digest of old TLS signed as it is, digest recovery, the
// bare OCTET STRING form of MDC2 signatures, and the length and digest
// refusals; and PSS on a key whose modulus has one bit above a whole byte.

#include <gtest/gtest.h>

#include <cstring>

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rsa.h"
#include "internal/err.h"
#include "rsa_vectors_keys.h"
#include "test_helpers.h"

namespace {

using namespace rsatest;

int take_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return code == 0 ? 0 : vnr_err_code_reason(code);
}

// A key of the given size from two primes of half its bits (an odd size
// takes the extra bit in p).
Key small_key(int bits) {
    BIGNUM *p = BN_new(), *q = BN_new(), *e = BN_new();
    BN_set_word(e, 65537);
    Key k;
    for (int tries = 0; tries < 32 && !k; tries++) {
        EXPECT_EQ(1, BN_generate_prime_ex(p, bits - bits / 2, 0, nullptr, nullptr, nullptr));
        EXPECT_EQ(1, BN_generate_prime_ex(q, bits / 2, 0, nullptr, nullptr, nullptr));
        Key c = make_key_pqe(BN_cmp(p, q) > 0 ? p : q, BN_cmp(p, q) > 0 ? q : p, e);
        if (c && RSA_bits(c.get()) == bits) k = std::move(c);
    }
    for (BIGNUM *x : {p, q, e}) BN_free(x);
    return k;
}

class RsaSignTest : public vnrtest::QueueClearedTest {
protected:
    std::mt19937 rng{0x5167};
};

TEST_F(RsaSignTest, DigestInfoSizeLimits) {
    Key k = small_key(512);
    ASSERT_TRUE(k);
    bytes sig(64), d = vnrtest::random_bytes(rng, 64);
    unsigned int siglen = 0;
    // 19 + 32 + 11 = 62 fits 64 bytes; 19 + 64 + 11 = 94 does not.
    ASSERT_EQ(1, RSA_sign(672, d.data(), 32, sig.data(), &siglen, k.get()));
    EXPECT_EQ(64u, siglen);
    EXPECT_EQ(1, RSA_verify(672, d.data(), 32, sig.data(), 64, k.get()));
    EXPECT_EQ(0, RSA_sign(674, d.data(), 64, sig.data(), &siglen, k.get()));
    EXPECT_EQ(RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY, take_reason());

    // Another digest of the same length, a short signature.
    bytes other = d;
    other[0] ^= 1;
    EXPECT_EQ(0, RSA_verify(672, other.data(), 32, sig.data(), 64, k.get()));
    EXPECT_EQ(RSA_R_BAD_SIGNATURE, take_reason());
    EXPECT_EQ(0, RSA_verify(1097, d.data(), 32, sig.data(), 64, k.get()));  // SHA3-256's prefix
    EXPECT_EQ(RSA_R_BAD_SIGNATURE, take_reason());
    EXPECT_EQ(0, RSA_verify(672, d.data(), 32, sig.data(), 63, k.get()));
    EXPECT_EQ(RSA_R_WRONG_SIGNATURE_LENGTH, take_reason());
    EXPECT_EQ(0, RSA_sign(0, d.data(), 32, sig.data(), &siglen, k.get()));
    EXPECT_EQ(RSA_R_UNKNOWN_ALGORITHM_TYPE, take_reason());

    // Recovery of the digest.
    bytes rm(64);
    size_t rm_len = 0;
    ASSERT_EQ(1, vnr_rsa_verify(672, nullptr, 0, rm.data(), &rm_len, sig.data(), 64, k.get()));
    EXPECT_EQ(32u, rm_len);
    EXPECT_EQ(bytes(d.begin(), d.begin() + 32), bytes(rm.begin(), rm.begin() + 32));
    // SM3 signatures have no digest length for recovery: refused.
    ASSERT_EQ(1, RSA_sign(1143, d.data(), 32, sig.data(), &siglen, k.get()));
    EXPECT_EQ(1, RSA_verify(1143, d.data(), 32, sig.data(), 64, k.get()));
    EXPECT_EQ(0, vnr_rsa_verify(1143, nullptr, 0, rm.data(), &rm_len, sig.data(), 64, k.get()));
    ERR_clear_queue();
}

TEST_F(RsaSignTest, Md5Sha1AndMdc2Forms) {
    Key k = small_key(512);
    ASSERT_TRUE(k);
    bytes sig(64), block(64), d = vnrtest::random_bytes(rng, 36);
    unsigned int siglen = 0;
    EXPECT_EQ(0, RSA_sign(114, d.data(), 35, sig.data(), &siglen, k.get()));
    EXPECT_EQ(RSA_R_INVALID_MESSAGE_LENGTH, take_reason());
    ASSERT_EQ(1, RSA_sign(114, d.data(), 36, sig.data(), &siglen, k.get()));
    ASSERT_EQ(36, RSA_public_decrypt(64, sig.data(), block.data(), k.get(), RSA_PKCS1_PADDING));
    EXPECT_EQ(d, bytes(block.begin(), block.begin() + 36)) << "the 36 bytes without a DigestInfo";
    EXPECT_EQ(1, RSA_verify(114, d.data(), 36, sig.data(), 64, k.get()));

    // MDC2: the DigestInfo form and a bare OCTET STRING both verify.
    const bytes m = bytes(d.begin(), d.begin() + 16);
    ASSERT_EQ(1, RSA_sign(95, m.data(), 16, sig.data(), &siglen, k.get()));
    EXPECT_EQ(1, RSA_verify(95, m.data(), 16, sig.data(), 64, k.get()));
    bytes bare = {0x04, 0x10};
    bare.insert(bare.end(), m.begin(), m.end());
    ASSERT_EQ(64, RSA_private_encrypt(18, bare.data(), sig.data(), k.get(), RSA_PKCS1_PADDING));
    EXPECT_EQ(1, RSA_verify(95, m.data(), 16, sig.data(), 64, k.get()));
    EXPECT_EQ(1, RSA_verify_ASN1_OCTET_STRING(0, m.data(), 16, sig.data(), 64, k.get()));
}

TEST_F(RsaSignTest, OctetStringScheme) {
    Key k = small_key(1024);
    ASSERT_TRUE(k);
    bytes sig(128), m = vnrtest::random_bytes(rng, 116);
    unsigned int siglen = 0;
    // 116 bytes make a 118-byte DER string, over 128 - 11.
    EXPECT_EQ(0, RSA_sign_ASN1_OCTET_STRING(0, m.data(), 116, sig.data(), &siglen, k.get()));
    EXPECT_EQ(RSA_R_DIGEST_TOO_BIG_FOR_RSA_KEY, take_reason());
    ASSERT_EQ(1, RSA_sign_ASN1_OCTET_STRING(0, m.data(), 115, sig.data(), &siglen, k.get()));
    EXPECT_EQ(128u, siglen);
    EXPECT_EQ(1, RSA_verify_ASN1_OCTET_STRING(0, m.data(), 115, sig.data(), 128, k.get()));
    EXPECT_EQ(0, RSA_verify_ASN1_OCTET_STRING(0, m.data(), 114, sig.data(), 128, k.get()));
    EXPECT_EQ(RSA_R_BAD_SIGNATURE, take_reason());
    EXPECT_EQ(0, RSA_verify_ASN1_OCTET_STRING(0, m.data(), 115, sig.data(), 127, k.get()));
    EXPECT_EQ(RSA_R_WRONG_SIGNATURE_LENGTH, take_reason());
}

TEST_F(RsaSignTest, PssOnAKeyOfOneBitAboveWholeBytes) {
    Key k = small_key(1025);
    ASSERT_TRUE(k);
    ASSERT_EQ(129, RSA_size(k.get()));
    const bytes d = vnrtest::random_bytes(rng, 32);
    bytes em(129);
    int slen = RSA_PSS_SALTLEN_MAX;
    ASSERT_EQ(1, vnr_rsa_padding_add_PKCS1_PSS_mgf1(k.get(), em.data(), d.data(), EVP_sha256(), nullptr, &slen));
    EXPECT_EQ(0, em[0]);
    EXPECT_EQ(128 - 32 - 2, slen);
    const bytes sig = pss_sign(k.get(), d, EVP_sha256(), nullptr, RSA_PSS_SALTLEN_AUTO);
    EXPECT_TRUE(pss_verify(k.get(), d, EVP_sha256(), nullptr, RSA_PSS_SALTLEN_AUTO, sig));
    EXPECT_TRUE(pss_verify(k.get(), d, EVP_sha256(), nullptr, 128 - 32 - 2, sig));
    EXPECT_EQ(1, RSA_verify_PKCS1_PSS(k.get(), d.data(), EVP_sha256(), em.data(), RSA_PSS_SALTLEN_MAX));
}

}  // namespace

// Constant time of an envelope's opening (EVP_OpenInit) on the legacy RSA
// key method: run under valgrind's memcheck (label ct-valgrind) with the
// private key marked undefined, a branch or memory index that depends on
// it, or on the symmetric key the decryption recovers from it, fails the
// test; natively it checks the values only.
//
// Secret inputs: the words of d, p, q, dmp1, dmq1 and iqmp and the cached
// Montgomery contexts of p and q, marked after a first opening has made
// the contexts and the blinding record (as the RSA test marks them, apart
// from the parity of the primes).  Public: n, e, the encrypted key, the IV,
// every length (the length of the recovered key is the decryption's
// result, declassified by the padding check).  Covered: the key front end's
// decryption into a new buffer, the PKCS#1 v1.5 check with implicit
// rejection, and the keying of AES-256-CBC with the recovered key; the
// opened context then decrypts a message to the expected text.

#include "ct_util.h"
#include "rsa_ct_marks.h"
#include "rsa_test_keys.h"

#include "dravik/bn.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_records.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"


namespace {

using namespace cttest;

RSA *make_rsa(const rsatest::TestKey &k) {
    auto bn = [](const char *hex) {
        BIGNUM *b = nullptr;
        BN_hex2bn(&b, hex);
        return b;
    };
    RSA *r = RSA_new();
    if (r && RSA_set0_key(r, bn(k.n), bn(k.e), bn(k.d)) && RSA_set0_factors(r, bn(k.p), bn(k.q)) &&
        RSA_set0_crt_params(r, bn(k.dmp1), bn(k.dmq1), bn(k.iqmp)))
        return r;
    RSA_free(r);
    return nullptr;
}

using EnvelopeCtTest = CtTest;

TEST_F(EnvelopeCtTest, OpeningOnTheLegacyRsaMethod) {
    // The legacy method as an application's, so that the key context runs it.
    EVP_PKEY_METHOD *meth = EVP_PKEY_meth_new(EVP_PKEY_RSA, EVP_PKEY_FLAG_AUTOARGLEN);
    ASSERT_NE(nullptr, meth);
    EVP_PKEY_meth_copy(meth, vnr_rsa_pkey_method());
    ASSERT_EQ(1, EVP_PKEY_meth_add0(meth));
    RSA *rsa = make_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, rsa);
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_NE(nullptr, pk);
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_RSA, rsa));

    // Whole blocks without padding: the final reads no decrypted byte.
    const bytes key = random_bytes(rng, 32), iv = random_bytes(rng, 16), msg = random_bytes(rng, 48);
    bytes ek(256), ct(48);
    ASSERT_EQ(256, RSA_public_encrypt(32, key.data(), ek.data(), rsa, RSA_PKCS1_PADDING));
    EVP_CIPHER_CTX *enc = EVP_CIPHER_CTX_new();
    ASSERT_NE(nullptr, enc);
    int n = 0, m = 0;
    ASSERT_EQ(1, EVP_EncryptInit_ex(enc, EVP_aes_256_cbc(), nullptr, key.data(), iv.data()));
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(enc, 0));
    ASSERT_EQ(1, EVP_EncryptUpdate(enc, ct.data(), &n, msg.data(), 48));
    ASSERT_EQ(1, EVP_EncryptFinal_ex(enc, ct.data() + n, &m));
    ASSERT_EQ(48, n + m);
    EVP_CIPHER_CTX_free(enc);

    EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
    ASSERT_NE(nullptr, c);
    // The first opening makes the Montgomery contexts and the blinding
    // record.
    ASSERT_EQ(1, EVP_OpenInit(c, EVP_aes_256_cbc(), ek.data(), 256, iv.data(), pk));
    rsatest::mark_secret(rsa);
    for (int i = 0; i < 2; i++) {
        ASSERT_EQ(1, EVP_OpenInit(c, EVP_aes_256_cbc(), ek.data(), 256, iv.data(), pk));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(c, 0));
        bytes pt(ct.size() + 16);
        ASSERT_EQ(1, EVP_DecryptUpdate(c, pt.data(), &n, ct.data(), static_cast<int>(ct.size())));
        ASSERT_EQ(1, EVP_OpenFinal(c, pt.data() + n, &m));
        reveal(pt);
        pt.resize(static_cast<size_t>(n + m));
        EXPECT_EQ(msg, pt);
    }
    rsatest::mark_public(rsa);
    EVP_CIPHER_CTX_free(c);
    EVP_PKEY_free(pk);
    EVP_PKEY_meth_remove(meth);
    EVP_PKEY_meth_free(meth);
}

}  // namespace

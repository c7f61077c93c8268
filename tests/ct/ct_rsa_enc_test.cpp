// Constant time of the default provider's RSA decryption and RSASVE
// decapsulation through the key front end: run under valgrind's memcheck
// (label ct-valgrind) with the private key marked undefined, a branch or
// memory index that depends on it, or on the decrypted block, fails the
// test; natively it checks the values only.
//
// Secret inputs: the words of d, p, q, dmp1, dmq1 and iqmp and the cached
// Montgomery contexts of p and q (rsa_ct_marks.h), marked after a first
// decryption has made the contexts and the blinding record.  Public: n, e,
// the ciphertexts, every length, and the outcome of each call (the padding
// checks leave their verdict and the message length secret: the test
// reveals them after each call, as a caller does).  Covered:
// OAEP (SHA-256) on a valid and a corrupted ciphertext, PKCS#1 v1.5 with
// implicit rejection on a valid and a broken block, the TLS pre-master
// check with the right and a wrong version, raw RSASVE decapsulation, and
// the provider's branch-free selection of the answer after each.

#include "ct_util.h"
#include "rsa_ct_marks.h"
#include "rsa_test_keys.h"

#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"

namespace {

using namespace cttest;

// A context on pk for decryption in the padding mode, with the TLS client
// version for mode 7.
EVP_PKEY_CTX *decryption(EVP_PKEY *pk, int pad) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    char sha256[] = "SHA256";
    unsigned version = 0x0303;
    VNR_PARAM p[] = {VNR_PARAM_make_int("pad-mode", &pad), VNR_PARAM_make_utf8_string("digest", sha256, 6),
                     VNR_PARAM_make_uint("tls-client-version", &version), VNR_PARAM_make_end()};
    if (pad != RSA_PKCS1_OAEP_PADDING) p[1] = p[2];
    if (pad != RSA_PKCS1_WITH_TLS_PADDING) p[pad == RSA_PKCS1_OAEP_PADDING ? 2 : 1] = VNR_PARAM_make_end();
    if (ctx && EVP_PKEY_decrypt_init_ex(ctx, p) == 1) return ctx;
    EVP_PKEY_CTX_free(ctx);
    return nullptr;
}

bytes encrypt(EVP_PKEY *pk, int pad, const bytes &m) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    char sha256[] = "SHA256";
    VNR_PARAM p[] = {VNR_PARAM_make_int("pad-mode", &pad), VNR_PARAM_make_utf8_string("digest", sha256, 6),
                     VNR_PARAM_make_end()};
    if (pad != RSA_PKCS1_OAEP_PADDING) p[1] = VNR_PARAM_make_end();
    bytes ct(256);
    size_t len = ct.size();
    if (!ctx || EVP_PKEY_encrypt_init_ex(ctx, p) != 1 || EVP_PKEY_encrypt(ctx, ct.data(), &len, m.data(), m.size()) != 1)
        ct.clear();
    EVP_PKEY_CTX_free(ctx);
    return ct;
}

// The answer of one decryption, revealed with its length and output as a
// caller reveals them (the library's own code must not branch on them).
int decrypt(EVP_PKEY_CTX *ctx, const bytes &ct, bytes &out) {
    out.assign(256, 0);
    size_t len = out.size();
    const int r = ct::declassify(EVP_PKEY_decrypt(ctx, out.data(), &len, ct.data(), ct.size()));
    ct::declassify(&len, sizeof len);
    reveal(out);
    out.resize(r == 1 ? len : 0);
    return r;
}

using RsaEncCtTest = CtTest;

TEST_F(RsaEncCtTest, ProviderDecryptionAndDecapsulation) {
    EVP_PKEY *pk = rsatest::provider_key(rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    auto *rsa = static_cast<RSA *>(pk->keydata);
    ASSERT_NE(nullptr, rsa);
    std::mt19937 rng(11);
    const bytes msg = random_bytes(rng, 48);
    bytes pms = random_bytes(rng, 48), wrong = pms;
    pms[0] = 0x03, pms[1] = 0x03;
    wrong[0] = 0x03, wrong[1] = 0x01;
    const bytes oaep = encrypt(pk, RSA_PKCS1_OAEP_PADDING, msg), v15 = encrypt(pk, RSA_PKCS1_PADDING, msg),
                tls = encrypt(pk, RSA_PKCS1_PADDING, pms), tls_wrong = encrypt(pk, RSA_PKCS1_PADDING, wrong);
    bytes oaep_bad = oaep, v15_bad = v15;
    oaep_bad[100] ^= 1;
    // A changed low bit keeps the ciphertext below n whatever the padding drew.
    v15_bad[255] ^= 0x01;
    EVP_PKEY_CTX *by_oaep = decryption(pk, RSA_PKCS1_OAEP_PADDING), *by_v15 = decryption(pk, RSA_PKCS1_PADDING),
                 *by_tls = decryption(pk, RSA_PKCS1_WITH_TLS_PADDING);
    ASSERT_TRUE(by_oaep && by_v15 && by_tls);
    EVP_PKEY_CTX *kem = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    ASSERT_EQ(1, EVP_PKEY_encapsulate_init(kem, nullptr));
    bytes kct(256), z(256), zz(256);
    size_t kl = kct.size(), zl = z.size(), zzl = zz.size();
    ASSERT_EQ(1, EVP_PKEY_encapsulate(kem, kct.data(), &kl, z.data(), &zl));
    EVP_PKEY_CTX *unkem = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    ASSERT_EQ(1, EVP_PKEY_decapsulate_init(unkem, nullptr));

    bytes out;
    // The first decryption makes the Montgomery contexts and the blinding.
    ASSERT_EQ(1, decrypt(by_oaep, oaep, out));
    rsatest::mark_secret(rsa);
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(1, decrypt(by_oaep, oaep, out));
        EXPECT_EQ(msg, out);
        EXPECT_NE(1, decrypt(by_oaep, oaep_bad, out));
        EXPECT_EQ(1, decrypt(by_v15, v15, out));
        EXPECT_EQ(msg, out);
        // Implicit rejection: a substitute, and success.
        EXPECT_EQ(1, decrypt(by_v15, v15_bad, out));
        EXPECT_EQ(1, decrypt(by_tls, tls, out));
        EXPECT_EQ(pms, out);
        EXPECT_EQ(1, decrypt(by_tls, tls_wrong, out));
        EXPECT_EQ(48u, out.size());
        EXPECT_NE(wrong, out);
        zzl = zz.size();
        EXPECT_EQ(1, ct::declassify(EVP_PKEY_decapsulate(unkem, zz.data(), &zzl, kct.data(), kl)));
        ct::declassify(&zzl, sizeof zzl);
        reveal(zz);
        EXPECT_EQ(z, zz);
    }
    rsatest::mark_public(rsa);
    ERR_clear_queue();
    for (EVP_PKEY_CTX *c : {by_oaep, by_v15, by_tls, kem, unkem}) EVP_PKEY_CTX_free(c);
    EVP_PKEY_free(pk);
}

}  // namespace

// Digest-and-sign beside nettle (native leg): RSASSA-PKCS1-v1_5 with SHA-256
// made through EVP_DigestSign, on the legacy path and through the recording
// provider, and through EVP_SignFinal, is accepted by nettle's
// rsa_sha256_verify on random messages; nettle's own signatures of the same
// messages verify through EVP_DigestVerify (RFC 8017 8.2).

#include "recording_provider.h"
#include "rsa_peer_keys.h"
#include "test_helpers.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"

#include <nettle/sha2.h>

#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// The test key on nettle's side, signing and verifying with SHA-256.
struct Peer : rsatest::NettleKey {
    using NettleKey::NettleKey;
    bool verify(const Bytes &msg, const Bytes &sig) const {
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, msg.size(), msg.data());
        mpz_t s;
        mpz_init(s);
        mpz_import(s, sig.size(), 1, 1, 0, 0, sig.data());
        bool r = rsa_sha256_verify(&pub, &h, s) == 1;
        mpz_clear(s);
        return r;
    }
    Bytes sign(const Bytes &msg) const {
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, msg.size(), msg.data());
        mpz_t s;
        mpz_init(s);
        Bytes out;
        if (rsa_sha256_sign(&priv, &h, s) == 1) {
            out.assign(pub.size, 0);
            size_t count = 0;
            const size_t bytes = (mpz_sizeinbase(s, 2) + 7) / 8;
            mpz_export(out.data() + (out.size() - bytes), &count, 1, 1, 0, 0, s);
        }
        mpz_clear(s);
        return out;
    }
};

class DigestSignPeerTest : public recprov::ProviderTest {};

TEST_F(DigestSignPeerTest, ExchangesWithNettleOnBothPaths) {
    Peer peer(rsatest::kRsa2048);
    ASSERT_TRUE(peer.ok);
    // The legacy path's key is foreign (its RSA method is not the built-in
    // one), so that its contexts take the legacy RSA key method.
    RSA_METHOD *foreign = RSA_meth_dup(RSA_PKCS1_default_method());
    ASSERT_NE(nullptr, foreign);
    RSA *rsa = recprov::make_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, rsa);
    ASSERT_EQ(1, RSA_set_method(rsa, foreign));
    EVP_PKEY *legacy = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_assign(legacy, EVP_PKEY_RSA, rsa));
    EVP_PKEY *provided = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, provided);
    std::mt19937 rng(4545);
    for (VNR_LIB_CTX *lc : {static_cast<VNR_LIB_CTX *>(nullptr), libctx}) {
        SCOPED_TRACE(lc ? "provider" : "legacy");
        EVP_PKEY *key = lc ? provided : legacy;
        for (int i = 0; i < 16; ++i) {
            const Bytes msg = vnrtest::random_bytes(rng, rng() % 300);
            EVP_MD_CTX *md = EVP_MD_CTX_new();
            ASSERT_EQ(1, EVP_DigestSignInit_ex(md, nullptr, "SHA256", lc, nullptr, key, nullptr));
            size_t len = 256;
            Bytes sig(len);
            ASSERT_EQ(1, EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size()));
            sig.resize(len);
            EXPECT_TRUE(peer.verify(msg, sig)) << i;
            // The signature is deterministic: nettle's is the same bytes,
            // and it verifies here.
            const Bytes theirs = peer.sign(msg);
            EXPECT_EQ(theirs, sig);
            ASSERT_EQ(1, EVP_DigestVerifyInit_ex(md, nullptr, "SHA256", lc, nullptr, key, nullptr));
            EXPECT_EQ(1, EVP_DigestVerify(md, theirs.data(), theirs.size(), msg.data(), msg.size()));

            EVP_MD_CTX_free(md);

            // The older final over a plain digest context.
            md = EVP_MD_CTX_new();
            ASSERT_EQ(1, EVP_DigestInit_ex(md, EVP_sha256(), nullptr));
            ASSERT_EQ(1, EVP_DigestUpdate(md, msg.data(), msg.size()));
            unsigned int ulen = 0;
            ASSERT_EQ(1, EVP_SignFinal_ex(md, sig.data(), &ulen, key, lc, nullptr));
            EXPECT_TRUE(peer.verify(msg, Bytes(sig.begin(), sig.begin() + ulen)));
            EVP_MD_CTX_free(md);
        }
    }
    EVP_PKEY_free(provided);
    EVP_PKEY_free(legacy);
    RSA_meth_free(foreign);
}

}  // namespace

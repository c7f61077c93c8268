// Constant time of signing through the default provider's signature
// implementations and the key front end: run under valgrind's memcheck
// (label ct-valgrind) with the key's private parts marked undefined, a
// branch or memory index that depends on them fails the test; natively it
// checks the values only.
//
// Secret inputs, marked in the key record the key manager holds, after a
// first signature has made what a key caches (RSA's Montgomery contexts of
// p and q and its blinding record): RSA's d, p, q, dmp1, dmq1 and iqmp and
// those contexts (rsa_ct_marks.h); the EC private scalar of P-256; the
// Ed25519 and Ed448 private keys; ML-DSA-65's K, s1, s2 and t0.  Public:
// the message, the digest name, every length, and the answer of each call
// with the signature it wrote (revealed after the call, as a caller reads
// them).  Covered: EVP_DigestSign with RSA PKCS#1 v1.5 and PSS (SHA-256),
// ECDSA P-256 (random and RFC 6979 nonces), Ed25519, Ed448 and ML-DSA-65
// (hedged and deterministic); EVP_PKEY_sign of a SHA-256 digest with RSA
// PKCS#1 v1.5 and PSS and ECDSA.  Each signature is verified; a
// deterministic one also equals the one made unmarked.  RSA and ECDSA run
// on every row of the big-number word routines this processor reaches,
// ML-DSA on every Keccak row.

#include "ct_prov_marks.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace cttest;
using namespace ctprov;

struct Case {
    const char *label;
    EVP_PKEY *(*key)();
    Marker marker;
    const char *md;          // the digest of EVP_DigestSign; null for the one-shot kinds
    const char *pad;         // RSA "pad-mode", or null
    int nonce_type;          // "nonce-type" (ECDSA) or "deterministic" (ML-DSA) when above 0
    bool deterministic;      // the marked signature equals the unmarked one
    bool pkey_sign;          // EVP_PKEY_sign of a SHA-256 digest too
    Rows rows;               // the implementation rows walked
};

EVP_PKEY *rsa_key() { return rsatest::provider_key(rsatest::kRsa2048); }
EVP_PKEY *p256_key() { return EVP_PKEY_keygen_by_name(nullptr, nullptr, "EC", "P-256"); }
EVP_PKEY *ed25519_key() { return EVP_PKEY_keygen_by_name(nullptr, nullptr, "ED25519", nullptr); }
EVP_PKEY *ed448_key() { return EVP_PKEY_keygen_by_name(nullptr, nullptr, "ED448", nullptr); }
EVP_PKEY *ml_dsa_key() { return EVP_PKEY_keygen_by_name(nullptr, nullptr, "ML-DSA-65", nullptr); }

const Case kCases[] = {
    {"RSA PKCS#1 v1.5", rsa_key, mark_rsa, "SHA256", "pkcs1", 0, true, true, Rows::kBnWords},
    {"RSA PSS", rsa_key, mark_rsa, "SHA256", "pss", 0, false, true, Rows::kBnWords},
    {"ECDSA P-256", p256_key, mark_ec, "SHA256", nullptr, 0, false, true, Rows::kBnWords},
    {"ECDSA P-256 RFC 6979", p256_key, mark_ec, "SHA256", nullptr, 1, true, true, Rows::kBnWords},
    {"Ed25519", ed25519_key, mark_ecx, nullptr, nullptr, 0, true, false, Rows::kDefault},
    {"Ed448", ed448_key, mark_ecx, nullptr, nullptr, 0, true, false, Rows::kDefault},
    {"ML-DSA-65 hedged", ml_dsa_key, mark_ml_dsa, nullptr, nullptr, 0, false, false, Rows::kKeccak},
    {"ML-DSA-65 deterministic", ml_dsa_key, mark_ml_dsa, nullptr, nullptr, 1, true, false, Rows::kKeccak},
};

// The settings of a case: "pad-mode" and "nonce-type" or "deterministic";
// pad and nonce point into the caller's storage.
std::vector<VNR_PARAM> settings(const Case &c, std::string &pad, int &nonce) {
    std::vector<VNR_PARAM> p;
    if (c.pad) {
        pad = c.pad;
        p.push_back(VNR_PARAM_make_utf8_string("pad-mode", pad.data(), 0));
    }
    if (c.nonce_type > 0) {
        nonce = c.nonce_type;
        p.push_back(VNR_PARAM_make_int(c.marker == mark_ml_dsa ? "deterministic" : "nonce-type", &nonce));
    }
    p.push_back(VNR_PARAM_make_end());
    return p;
}

// One signature of msg through EVP_DigestSign (digest false) or of its
// SHA-256 digest through EVP_PKEY_sign, its answer, length and bytes
// revealed; empty when a step fails.
bytes sign(EVP_PKEY *pk, const Case &c, const bytes &msg, bool digest) {
    std::string pad;
    int nonce = 0;
    const std::vector<VNR_PARAM> p = settings(c, pad, nonce);
    bytes sig(static_cast<size_t>(EVP_PKEY_get_size(pk)));
    size_t len = sig.size();
    int r = 0;
    if (!digest) {
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        if (EVP_DigestSignInit_ex(md, nullptr, c.md, nullptr, nullptr, pk, p.data()) == 1)
            r = EVP_DigestSign(md, sig.data(), &len, msg.data(), msg.size());
        EVP_MD_CTX_free(md);
    } else {
        unsigned char dgst[32];
        unsigned int dl = 0;
        EXPECT_EQ(1, EVP_Digest(msg.data(), msg.size(), dgst, &dl, EVP_sha256(), nullptr));
        std::string sha256 = "SHA256";
        std::vector<VNR_PARAM> q = p;
        q.insert(q.begin(), VNR_PARAM_make_utf8_string("digest", sha256.data(), 0));
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
        if (ctx && EVP_PKEY_sign_init_ex(ctx, q.data()) == 1) r = EVP_PKEY_sign(ctx, sig.data(), &len, dgst, dl);
        EVP_PKEY_CTX_free(ctx);
    }
    ct::declassify(&r, sizeof r);
    ct::declassify(&len, sizeof len);
    reveal(sig);
    EXPECT_EQ(1, r);
    sig.resize(r == 1 ? len : 0);
    return sig;
}

// Verification with the padding mode of c (a nonce setting is the signer's).
int verify(EVP_PKEY *pk, const Case &c, const bytes &msg, const bytes &sig) {
    std::string pad;
    int nonce = 0;
    Case v = c;
    v.nonce_type = 0;
    const std::vector<VNR_PARAM> p = settings(v, pad, nonce);
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    int r = EVP_DigestVerifyInit_ex(md, nullptr, c.md, nullptr, nullptr, pk, p.data());
    if (r == 1) r = EVP_DigestVerify(md, sig.data(), sig.size(), msg.data(), msg.size());
    EVP_MD_CTX_free(md);
    return r;
}

using CtProvSig = CtTest;

TEST_F(CtProvSig, SigningWithMarkedPrivateKey) {
    each_case(kCases, [&](const Case &c) {
        EVP_PKEY *pk = c.key();
        ASSERT_NE(nullptr, pk);
        const bytes msg = random_bytes(rng, 64);
        // Unmarked first: what the key caches is made here.
        const bytes want = sign(pk, c, msg, false);
        ASSERT_FALSE(want.empty());
        for (bool digest : {false, true}) {
            if (digest && !c.pkey_sign) continue;
            SCOPED_TRACE(digest ? "EVP_PKEY_sign" : "EVP_DigestSign");
            c.marker(pk, true);
            const bytes got = sign(pk, c, msg, digest);
            c.marker(pk, false);
            if (c.deterministic) {
                EXPECT_EQ(want, got);
            }
            EXPECT_EQ(1, verify(pk, c, msg, got));
        }
        EVP_PKEY_free(pk);
    });
    ERR_clear_queue();
}

}  // namespace

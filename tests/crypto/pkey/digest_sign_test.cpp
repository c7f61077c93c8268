// Digest-and-sign and digest-and-verify through the front end, on both of
// its paths: the legacy path (a foreign RSA key, one whose RSA method is not
// the built-in one: the digest context hashes and the built-in RSA legacy
// key method signs the digest) and the provider path (the recording
// provider, whose digest-sign functions hash the message themselves).
// Wycheproof's RSASSA-PKCS1-v1_5 and RSASSA-PSS vectors run through
// EVP_DigestVerify on both, the PSS settings given as control strings;
// signatures made on either path are checked by the RSA core over a direct
// SHA-256 (and by nettle, in digest_sign_peer_test.cpp); the finals'
// copies and the consuming flag, re-initialisation, the one-shot-only
// legacy method and the older finals EVP_SignFinal / EVP_VerifyFinal.

#include "../evp/evp_test_util.h"
#include "recording_provider.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/bn.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/rsa.h"
#include "dravik/sha.h"
#include "internal/evp_pkey.h"

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

namespace vectors = vnrtest::vectors;
using Bytes = std::vector<unsigned char>;
using evptest::evp_code;

// An RSA key object around r (null r: null); with a method, the record
// uses it and the key is foreign.
EVP_PKEY *wrap(RSA *r, const RSA_METHOD *foreign) {
    EVP_PKEY *pk = r ? EVP_PKEY_new() : nullptr;
    if (!pk || (foreign && !RSA_set_method(r, foreign)) || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, r)) {
        EVP_PKEY_free(pk);
        RSA_free(r);
        return nullptr;
    }
    return pk;
}

// A public RSA key object from big-endian n and e.
EVP_PKEY *public_key(const Bytes &n, const Bytes &e, const RSA_METHOD *foreign) {
    RSA *r = RSA_new();
    BIGNUM *bn = BN_bin2bn(n.data(), static_cast<int>(n.size()), nullptr);
    BIGNUM *be = BN_bin2bn(e.data(), static_cast<int>(e.size()), nullptr);
    if (!r || !bn || !be || !RSA_set0_key(r, bn, be, nullptr)) {
        BN_free(bn);
        BN_free(be);
        RSA_free(r);
        return nullptr;
    }
    return wrap(r, foreign);
}

// One digest context bound to a signature operation, started on the legacy
// path (libctx null: the default library context, EVP_sha256()) or on the
// provider path (the digest named "SHA256" in libctx).
struct Op {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    ~Op() { EVP_MD_CTX_free(md); }
    int init(bool verify, EVP_PKEY *pk, VNR_LIB_CTX *libctx) {
        if (!libctx)
            return verify ? EVP_DigestVerifyInit(md, &pctx, EVP_sha256(), nullptr, pk)
                          : EVP_DigestSignInit(md, &pctx, EVP_sha256(), nullptr, pk);
        return verify ? EVP_DigestVerifyInit_ex(md, &pctx, "SHA256", libctx, nullptr, pk, nullptr)
                      : EVP_DigestSignInit_ex(md, &pctx, "SHA256", libctx, nullptr, pk, nullptr);
    }
    bool pss(int saltlen) {
        return EVP_PKEY_CTX_ctrl_str(pctx, "rsa_padding_mode", "pss") > 0 &&
               EVP_PKEY_CTX_ctrl_str(pctx, "rsa_pss_saltlen", std::to_string(saltlen).c_str()) > 0 &&
               EVP_PKEY_CTX_ctrl_str(pctx, "rsa_mgf1_md", "sha256") > 0;
    }
    Bytes final_sig() {
        size_t len = 0;
        if (EVP_DigestSignFinal(md, nullptr, &len) != 1) return {};
        Bytes sig(len);
        if (EVP_DigestSignFinal(md, sig.data(), &len) != 1) return {};
        sig.resize(len);
        return sig;
    }
};

constexpr int kSha256Nid = 672;

// The RSA core's RSASSA-PKCS1-v1_5 verification over a direct SHA-256
// (RFC 8017 8.2.2), with the test key.
bool core_verify(const Bytes &msg, const Bytes &sig) {
    unsigned char d[32];
    unsigned int dlen = 0;
    RSA *r = recprov::make_rsa(rsatest::kRsa2048);
    bool ok = r && EVP_Digest(msg.data(), msg.size(), d, &dlen, EVP_sha256(), nullptr) &&
              RSA_verify(kSha256Nid, d, dlen, sig.data(), static_cast<unsigned int>(sig.size()), r) == 1;
    RSA_free(r);
    return ok;
}

void expect_outcome(const vectors::wycheproof_case &c, int r) {
    if (c.result() == vectors::expected::valid) {
        EXPECT_EQ(1, r) << c.comment();
    }
    if (c.result() == vectors::expected::invalid) {
        EXPECT_NE(1, r) << c.comment();
    }
}

class DigestSignTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_NE(nullptr, foreign = RSA_meth_dup(RSA_PKCS1_default_method()));
        ASSERT_NE(nullptr, key = wrap(recprov::make_rsa(rsatest::kRsa2048), nullptr));
        ASSERT_NE(nullptr, foreign_key = wrap(recprov::make_rsa(rsatest::kRsa2048), foreign));
    }
    void TearDown() override {
        EVP_PKEY_free(foreign_key);
        EVP_PKEY_free(key);
        RSA_meth_free(foreign);
        ProviderTest::TearDown();
    }
    // The two paths: the library context the operations start in (null:
    // the default one, with EVP_sha256()), the RSA method that makes a key
    // foreign, and the test key of the path.
    struct Path {
        const char *name;
        VNR_LIB_CTX *libctx;
        const RSA_METHOD *foreign;
        EVP_PKEY *key;
    };
    std::vector<Path> paths() const {
        return {{"legacy", nullptr, foreign, foreign_key}, {"provider", libctx, nullptr, key}};
    }

    // Whether an operation runs on the path it was meant for.
    void expect_path(const Op &op, const Path &p, int provider_op) {
        if (p.libctx) {
            EXPECT_EQ(provider_op, vnr_pkey_ctx_operation(op.pctx));
            EXPECT_NE(nullptr, vnr_pkey_ctx_signature_algctx(op.pctx));
        } else {
            EXPECT_EQ(nullptr, vnr_pkey_ctx_signature(op.pctx));
        }
    }

    int verify(const Path &p, const Bytes &msg, const Bytes &sig, int pss_saltlen = -100) {
        Op v;
        if (v.init(true, p.key, p.libctx) != 1) return -100;
        if (pss_saltlen != -100 && !v.pss(pss_saltlen)) return -101;
        return EVP_DigestVerify(v.md, sig.data(), sig.size(), msg.data(), msg.size());
    }

    void run_vectors(const char *file, const char *algorithm,
                     const std::function<int(Op &, const Path &, const vectors::wycheproof_case &)> &body);

    RSA_METHOD *foreign = nullptr;
    EVP_PKEY *key = nullptr;          // the provider path's
    EVP_PKEY *foreign_key = nullptr;  // the legacy path's
};

// ---- published vectors ---------------------------------------------------------------------

// Runs a Wycheproof verification file on both paths: each case's public key
// on the path, a verification started with SHA-256, and body, which
// verifies the case's message and signature on it and returns the result.
void DigestSignTest::run_vectors(const char *file, const char *algorithm,
                                 const std::function<int(Op &, const Path &, const vectors::wycheproof_case &)> &body) {
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        vectors::run_wycheproof(file, {.algorithm = algorithm}, [&](const vectors::wycheproof_case &c) {
            EVP_PKEY *pk =
                public_key(c.group_bytes("publicKey.modulus"), c.group_bytes("publicKey.publicExponent"), p.foreign);
            ASSERT_NE(nullptr, pk);
            Op v;
            if (v.init(true, pk, p.libctx) == 1) {
                expect_path(v, p, EVP_PKEY_OP_VERIFYCTX);
                expect_outcome(c, body(v, p, c));
            } else {
                ADD_FAILURE() << "init failed";
            }
            EVP_PKEY_free(pk);
            rec->clear();
            ERR_clear_queue();
        });
    }
}

TEST_F(DigestSignTest, WycheproofPkcs1ThroughDigestVerify) {
    run_vectors("wycheproof/rsa_signature_2048_sha256_test.json", "RSASSA-PKCS1-v1_5",
                [](Op &v, const Path &, const vectors::wycheproof_case &c) {
                    const Bytes msg = c.bytes("msg"), sig = c.bytes("sig");
                    return EVP_DigestVerify(v.md, sig.data(), sig.size(), msg.data(), msg.size());
                });
}

TEST_F(DigestSignTest, WycheproofPssThroughDigestVerifyWithControlStrings) {
    run_vectors("wycheproof/rsa_pss_2048_sha256_mgf1_32_test.json", "RSASSA-PSS",
                [&](Op &v, const Path &p, const vectors::wycheproof_case &c) {
                    if (!v.pss(c.group()["sLen"].get<int>())) return -100;
                    // On the provider path the strings arrive as parameters.
                    if (p.libctx) {
                        const auto pad = rec->params_of("signature.set_ctx_params", "pad-mode");
                        EXPECT_EQ(1u, pad.size());
                        EXPECT_TRUE(!pad.empty() && pad[0].as_text() == "pss");
                    }
                    // Piecewise, so that the update path is the one taken.
                    const Bytes msg = c.bytes("msg"), sig = c.bytes("sig");
                    const size_t half = msg.size() / 2;
                    if (EVP_DigestVerifyUpdate(v.md, msg.data(), half) != 1 ||
                        EVP_DigestVerifyUpdate(v.md, msg.data() + half, msg.size() - half) != 1)
                        return -101;
                    return EVP_DigestVerifyFinal(v.md, sig.data(), sig.size());
                });
}

// ---- signing, checked by the core ------------------------------------------------------------

TEST_F(DigestSignTest, SignaturesOnBothPathsVerifyWithTheCore) {
    std::mt19937 rng(45);
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        for (size_t len : {0u, 1u, 64u, 1000u}) {
            const Bytes msg = vnrtest::random_bytes(rng, len);
            Op s;
            ASSERT_EQ(1, s.init(false, p.key, p.libctx));
            expect_path(s, p, EVP_PKEY_OP_SIGNCTX);
            size_t siglen = 0;
            ASSERT_EQ(1, EVP_DigestSign(s.md, nullptr, &siglen, msg.data(), msg.size()));
            EXPECT_EQ(256u, siglen);
            Bytes sig(siglen);
            ASSERT_EQ(1, EVP_DigestSign(s.md, sig.data(), &siglen, msg.data(), msg.size()));
            sig.resize(siglen);
            EXPECT_TRUE(core_verify(msg, sig)) << len;
            EXPECT_EQ(1, verify(p, msg, sig));
            Bytes bad = sig;
            bad[100] ^= 1;
            EXPECT_EQ(0, verify(p, msg, bad));
            ERR_clear_queue();
        }
    }
}

// ---- finals on copies and consuming finals -------------------------------------------------

TEST_F(DigestSignTest, FinalsWithoutTheConsumingFlagLeaveTheContextUsable) {
    const Bytes m1 = {'a', 'b', 'c'}, m2 = {'d', 'e'};
    Bytes m12 = m1;
    m12.insert(m12.end(), m2.begin(), m2.end());
    for (const Path &p : paths()) {
        for (bool pss : {false, true}) {
            SCOPED_TRACE(std::string(p.name) + (pss ? " pss" : " pkcs1"));
            Op s;
            ASSERT_EQ(1, s.init(false, p.key, p.libctx));
            if (pss) {
                ASSERT_TRUE(s.pss(32));
            }
            ASSERT_EQ(1, EVP_DigestSignUpdate(s.md, m1.data(), m1.size()));
            const Bytes sig1 = s.final_sig(), sig2 = s.final_sig();
            ASSERT_FALSE(sig1.empty());
            ASSERT_FALSE(sig2.empty());
            const int saltlen = pss ? 32 : -100;
            EXPECT_EQ(1, verify(p, m1, sig1, saltlen));
            EXPECT_EQ(1, verify(p, m1, sig2, saltlen));
            if (pss) {
                EXPECT_NE(sig1, sig2);  // a fresh salt each time
            }
            // Hashing goes on after both finals.
            ASSERT_EQ(1, EVP_DigestSignUpdate(s.md, m2.data(), m2.size()));
            EXPECT_EQ(1, verify(p, m12, s.final_sig(), saltlen));
            EXPECT_EQ(0u, EVP_MD_CTX_test_flags(s.md, EVP_MD_CTX_FLAG_FINALISED));
        }
    }
}

TEST_F(DigestSignTest, ConsumingFinalsFinaliseUntilTheNextInit) {
    const Bytes m = {'x', 'y'};
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        Op s;
        ASSERT_EQ(1, s.init(false, p.key, p.libctx));
        EVP_MD_CTX_set_flags(s.md, EVP_MD_CTX_FLAG_FINALISE);
        ASSERT_EQ(1, EVP_DigestSignUpdate(s.md, m.data(), m.size()));
        // The size query consumes nothing.
        size_t len = 0;
        ASSERT_EQ(1, EVP_DigestSignFinal(s.md, nullptr, &len));
        ASSERT_EQ(0, EVP_MD_CTX_test_flags(s.md, EVP_MD_CTX_FLAG_FINALISED));
        Bytes sig(len);
        ASSERT_EQ(1, EVP_DigestSignFinal(s.md, sig.data(), &len));
        EXPECT_EQ(1, verify(p, m, sig));
        EXPECT_NE(0, EVP_MD_CTX_test_flags(s.md, EVP_MD_CTX_FLAG_FINALISED));

        EXPECT_EQ(0, EVP_DigestSignUpdate(s.md, m.data(), m.size()));
        EXPECT_EQ(evp_code(EVP_R_UPDATE_ERROR), take_error());
        EXPECT_EQ(0, EVP_DigestSignFinal(s.md, sig.data(), &len));
        EXPECT_EQ(evp_code(EVP_R_FINAL_ERROR), take_error());
        EXPECT_EQ(0, EVP_DigestSign(s.md, sig.data(), &len, m.data(), m.size()));
        EXPECT_EQ(evp_code(EVP_R_FINAL_ERROR), take_error());

        // A new init clears the mark.
        ASSERT_EQ(1, s.init(false, p.key, p.libctx));
        ASSERT_EQ(1, EVP_DigestSign(s.md, sig.data(), &len, m.data(), m.size()));
        EXPECT_EQ(1, verify(p, m, sig));
    }
}

TEST_F(DigestSignTest, VerifyFinalConsumesOnlyWithTheFlag) {
    const Bytes m = {'q'};
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        Op s;
        ASSERT_EQ(1, s.init(false, p.key, p.libctx));
        ASSERT_EQ(1, EVP_DigestSignUpdate(s.md, m.data(), m.size()));
        const Bytes sig = s.final_sig();
        Op v;
        ASSERT_EQ(1, v.init(true, p.key, p.libctx));
        ASSERT_EQ(1, EVP_DigestVerifyUpdate(v.md, m.data(), m.size()));
        EXPECT_EQ(1, EVP_DigestVerifyFinal(v.md, sig.data(), sig.size()));
        EXPECT_EQ(1, EVP_DigestVerifyFinal(v.md, sig.data(), sig.size()));
        EVP_MD_CTX_set_flags(v.md, EVP_MD_CTX_FLAG_FINALISE);
        EXPECT_EQ(1, EVP_DigestVerifyFinal(v.md, sig.data(), sig.size()));
        EXPECT_EQ(0, EVP_DigestVerifyFinal(v.md, sig.data(), sig.size()));
        EXPECT_EQ(evp_code(EVP_R_FINAL_ERROR), take_error());
    }
}

// ---- init ----------------------------------------------------------------------------------

TEST_F(DigestSignTest, ASecondInitWithoutKeyKeepsTheProviderOperation) {
    const Bytes m = {'r', 'e'};
    Op s;
    ASSERT_EQ(1, s.init(false, key, libctx));
    size_t len = 0;
    ASSERT_EQ(1, EVP_DigestSign(s.md, nullptr, &len, m.data(), m.size()));
    void *algctx = vnr_pkey_ctx_signature_algctx(s.pctx);
    rec->clear();
    // No key and no digest: the provider keeps its key and gets the digest
    // requested before.
    ASSERT_EQ(1, EVP_DigestSignInit(s.md, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(algctx, vnr_pkey_ctx_signature_algctx(s.pctx));
    EXPECT_TRUE(rec->calls_of("signature.newctx").empty());
    const auto mdname = rec->params_of("signature.digest_sign_init", "mdname");
    ASSERT_EQ(1u, mdname.size());
    EXPECT_EQ("SHA256", mdname[0].as_text());
    // The context still runs on the digest it ran with.
    ASSERT_NE(nullptr, EVP_MD_CTX_get0_md(s.md));
    EXPECT_EQ(32, EVP_MD_get_size(EVP_MD_CTX_get0_md(s.md)));
    Bytes sig(len);
    ASSERT_EQ(1, EVP_DigestSign(s.md, sig.data(), &len, m.data(), m.size()));
    EXPECT_EQ(1, verify(paths()[1], m, sig));
    // A re-start that names another digest takes that one.
    rec->clear();
    ASSERT_EQ(1, EVP_DigestSignInit_ex(s.md, nullptr, "SHA384", libctx, nullptr, nullptr, nullptr));
    const auto renamed = rec->params_of("signature.digest_sign_init", "mdname");
    ASSERT_EQ(1u, renamed.size());
    EXPECT_EQ("SHA384", renamed[0].as_text());
    EXPECT_EQ(48, EVP_MD_get_size(EVP_MD_CTX_get0_md(s.md)));
}

TEST_F(DigestSignTest, TheKeysDefaultDigestServesWhenNoneIsNamed) {
    const Bytes m = {'d'};
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        Op s;
        ASSERT_EQ(1, EVP_DigestSignInit_ex(s.md, &s.pctx, nullptr, p.libctx, nullptr, p.key, nullptr));
        size_t len = 256;
        Bytes sig(len);
        ASSERT_EQ(1, EVP_DigestSign(s.md, sig.data(), &len, m.data(), m.size()));
        EXPECT_TRUE(core_verify(m, sig));
    }
}

TEST_F(DigestSignTest, AnUndefinedDefaultDigestStartsWithoutADigestName) {
    // The key manager reports "UNDEF": the provider's init gets no name.
    // The recording provider cannot sign without one, so the start fails
    // with "no default digest" and the operation is reset.
    rec->preload(recprov::Param::text("default-digest", "UNDEF"));
    Op s;
    EXPECT_EQ(0, EVP_DigestSignInit_ex(s.md, &s.pctx, nullptr, libctx, nullptr, key, nullptr));
    EXPECT_EQ(evp_code(EVP_R_NO_DEFAULT_DIGEST), take_error());
    const auto inits = rec->calls_of("signature.digest_sign_init");
    ASSERT_EQ(1u, inits.size());
    for (const auto &param : inits[0].params) EXPECT_NE("mdname", param.key);
    EXPECT_EQ(EVP_PKEY_OP_UNDEFINED, EVP_PKEY_CTX_get_operation(EVP_MD_CTX_get_pkey_ctx(s.md)));
    rec->clear_preloads();
}

TEST_F(DigestSignTest, InitFailures) {
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        // A digest name nobody knows: on the provider path the operation is
        // reset; on the legacy path the init fails rather than sign with
        // the key's default digest in its place.
        Op s;
        EXPECT_EQ(0, EVP_DigestSignInit_ex(s.md, &s.pctx, "NO-SUCH-DIGEST", p.libctx, nullptr, p.key, nullptr));
        // (The failed fetch's own entry may stand below it.)
        EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), ERR_peek_newest_code());
        ERR_clear_queue();
        // The key context stays bound, at no operation.
        EVP_PKEY_CTX *bound = EVP_MD_CTX_get_pkey_ctx(s.md);
        ASSERT_NE(nullptr, bound);
        EXPECT_EQ(EVP_PKEY_OP_UNDEFINED, EVP_PKEY_CTX_get_operation(bound));
        EXPECT_EQ(nullptr, vnr_pkey_ctx_signature(bound));
    }
    // The operations of a digest context without a key context.
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    unsigned char buf[8] = {0};
    size_t len = sizeof buf;
    EXPECT_EQ(-1, EVP_DigestVerify(md, buf, len, buf, len));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EXPECT_EQ(0, EVP_DigestSign(md, buf, &len, buf, len));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EXPECT_EQ(0, EVP_DigestSignFinal(md, buf, &len));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EXPECT_EQ(0, EVP_DigestVerifyFinal(md, buf, len));
    EXPECT_EQ(evp_code(EVP_R_INITIALIZATION_ERROR), take_error());
    EVP_MD_CTX_free(md);
}

// ---- a legacy method that signs whole messages only --------------------------------------

int g_oneshot_calls = 0;
int oneshot_sign(EVP_MD_CTX *, unsigned char *sig, size_t *siglen, const unsigned char *, size_t tbslen) {
    ++g_oneshot_calls;
    if (sig) sig[0] = static_cast<unsigned char>(tbslen);
    *siglen = 1;
    return 1;
}

TEST_F(DigestSignTest, AOneShotLegacyMethodRefusesUpdates) {
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(EVP_PKEY_RSA, 0);
    ASSERT_NE(nullptr, m);
    EVP_PKEY_meth_copy(m, vnr_rsa_pkey_method());
    EVP_PKEY_meth_set_digestsign(m, oneshot_sign);
    ASSERT_EQ(1, EVP_PKEY_meth_add0(m));
    {
        Op s;
        ASSERT_EQ(1, s.init(false, key, nullptr));
        const unsigned char msg[5] = {1, 2, 3, 4, 5};
        unsigned char sig[4] = {0};
        size_t len = sizeof sig;
        g_oneshot_calls = 0;
        EXPECT_EQ(1, EVP_DigestSign(s.md, sig, &len, msg, sizeof msg));
        EXPECT_EQ(1, g_oneshot_calls);
        EXPECT_EQ(5, sig[0]);
        EXPECT_EQ(0, EVP_DigestSignUpdate(s.md, msg, sizeof msg));
        EXPECT_EQ(evp_code(EVP_R_ONLY_ONESHOT_SUPPORTED), take_error());
    }
    EXPECT_EQ(1, EVP_PKEY_meth_remove(m));
    EVP_PKEY_meth_free(m);
}

// ---- the older finals ------------------------------------------------------------------------

TEST_F(DigestSignTest, SignFinalAndVerifyFinal) {
    const Bytes m = {'o', 'l', 'd'};
    for (const Path &p : paths()) {
        SCOPED_TRACE(p.name);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        ASSERT_EQ(1, EVP_DigestInit_ex(md, EVP_sha256(), nullptr));
        ASSERT_EQ(1, EVP_DigestUpdate(md, m.data(), m.size()));
        Bytes sig(EVP_PKEY_get_size(p.key));
        unsigned int len = 0;
        ASSERT_EQ(1, EVP_SignFinal_ex(md, sig.data(), &len, p.key, p.libctx, nullptr));
        ASSERT_EQ(256u, len);
        EXPECT_TRUE(core_verify(m, sig));
        // The digest context was copied: it verifies what it hashed.
        EXPECT_EQ(1, EVP_VerifyFinal_ex(md, sig.data(), len, p.key, p.libctx, nullptr));
        sig[7] ^= 0x40;
        EXPECT_EQ(0, EVP_VerifyFinal_ex(md, sig.data(), len, p.key, p.libctx, nullptr));
        ERR_clear_queue();
        EVP_MD_CTX_free(md);
    }
    // A key that cannot start a verify gives -1; a digest context that
    // cannot be finished gives 0.
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    ASSERT_EQ(1, EVP_DigestInit_ex(md, EVP_sha256(), nullptr));
    EVP_PKEY *blank = EVP_PKEY_new();
    unsigned char sig[256] = {0};
    EXPECT_EQ(-1, EVP_VerifyFinal(md, sig, sizeof sig, blank));
    ERR_clear_queue();
    EVP_PKEY_free(blank);
    EVP_MD_CTX *empty = EVP_MD_CTX_new();
    EXPECT_EQ(0, EVP_VerifyFinal(empty, sig, sizeof sig, key));
    unsigned int len = 99;
    EXPECT_EQ(0, EVP_SignFinal(empty, sig, &len, key));
    EXPECT_EQ(0u, len);
    ERR_clear_queue();
    EVP_MD_CTX_free(empty);
    EVP_MD_CTX_free(md);
}

// A SHA-256 record of an application's (EVP_MD_meth_new) whose copy
// function fails: a digest context holding it cannot be copied.
SHA256_CTX *sha_state(EVP_MD_CTX *c) { return static_cast<SHA256_CTX *>(EVP_MD_CTX_get0_md_data(c)); }
int uncopyable_init(EVP_MD_CTX *c) { return SHA256_Init(sha_state(c)); }
int uncopyable_update(EVP_MD_CTX *c, const void *d, size_t n) { return SHA256_Update(sha_state(c), d, n); }
int uncopyable_final(EVP_MD_CTX *c, unsigned char *md) { return SHA256_Final(md, sha_state(c)); }
int uncopyable_copy(EVP_MD_CTX *, const EVP_MD_CTX *) { return 0; }

TEST_F(DigestSignTest, SignFinalSignsWhenTheDigestContextCannotBeCopied) {
    EVP_MD *md = EVP_MD_meth_new(kSha256Nid, EVP_PKEY_RSA);
    ASSERT_NE(nullptr, md);
    EVP_MD_meth_set_result_size(md, 32);
    EVP_MD_meth_set_input_blocksize(md, 64);
    EVP_MD_meth_set_app_datasize(md, sizeof(SHA256_CTX));
    EVP_MD_meth_set_init(md, uncopyable_init);
    EVP_MD_meth_set_update(md, uncopyable_update);
    EVP_MD_meth_set_final(md, uncopyable_final);
    EVP_MD_meth_set_copy(md, uncopyable_copy);
    const Bytes m = {'c', 'o', 'p', 'y'};
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    ASSERT_EQ(1, EVP_DigestInit_ex(ctx, md, nullptr));
    ASSERT_EQ(1, EVP_DigestUpdate(ctx, m.data(), m.size()));
    EVP_MD_CTX *probe = EVP_MD_CTX_new();
    ASSERT_EQ(0, EVP_MD_CTX_copy_ex(probe, ctx));  // the premise
    EVP_MD_CTX_free(probe);
    ERR_clear_queue();
    // The copy fails, so the caller's context itself is finished and signed.
    Bytes sig(256);
    unsigned int len = 0;
    ASSERT_EQ(1, EVP_SignFinal(ctx, sig.data(), &len, foreign_key));
    ASSERT_EQ(256u, len);
    EXPECT_TRUE(core_verify(m, sig));
    ERR_clear_queue();
    EVP_MD_CTX_free(ctx);
    EVP_MD_meth_free(md);
}

}  // namespace

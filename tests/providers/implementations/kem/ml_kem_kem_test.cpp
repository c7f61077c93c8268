// ML-KEM encapsulation and decapsulation through the key-encapsulation
// front end: the Wycheproof and ACVP vectors (keys from their encodings or
// seeds, "ikme" as the message m), the size queries, caller entropy used
// exactly once, implicit rejection, and the refusals with their texts.

#include "../keymgmt/ml_kem_kmgmt_test_util.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "prov/proverr.h"

#include <string>

using namespace mlkemkmtest;

namespace {

using MlKemKem = vnrtest::UnitTest;

// Selections handed to fromdata: kPub for imports that carry only an encapsulation key, kPair for
// those that yield both halves, as a seed does.
constexpr int kPub = VNR_KEYMGMT_SELECT_PUBLIC_KEY;
constexpr int kPair = VNR_KEYMGMT_SELECT_KEYPAIR;

// One parameter set: name is the key type given to the front end, bits completes the Wycheproof
// file name, and ct is the ciphertext length in bytes.
struct Set {
    const char *name;
    const char *bits;
    size_t ct;
};
const Set kSets[] = {{"ML-KEM-512", "512", 768}, {"ML-KEM-768", "768", 1088}, {"ML-KEM-1024", "1024", 1568}};

// Deleter for Ctx, so that a context is released even when a failed ASSERT leaves the test early.
struct CtxFree {
    void operator()(EVP_PKEY_CTX *c) const { EVP_PKEY_CTX_free(c); }
};
using Ctx = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// Gives a context already initialised for encapsulation, or null if creating or initialising it
// fails. An empty ikme passes no parameters at all, so the encapsulation draws its own randomness
// instead of receiving a zero-length message.
Ctx encap_ctx(EVP_PKEY *pk, const bytes &ikme = {}) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    if (!ctx) return nullptr;
    VNR_PARAM params[] = {octets("ikme", ikme), VNR_PARAM_make_end()};
    if (EVP_PKEY_encapsulate_init(ctx.get(), ikme.empty() ? nullptr : params) != 1) return nullptr;
    return ctx;
}

// ret stays 0 with both buffers empty when the size query fails, so callers check ret before they
// compare any bytes.
struct Encap {
    int ret = 0;
    bytes ct, secret;
};
// Asks for the sizes first, then encapsulates into buffers of exactly those sizes. The context
// belongs to the caller and can be passed in again, which is how the entropy test sees what a
// second call does.
Encap encapsulate(EVP_PKEY_CTX *ctx) {
    Encap e;
    size_t clen = 0, slen = 0;
    if (EVP_PKEY_encapsulate(ctx, nullptr, &clen, nullptr, &slen) != 1) return e;
    e.ct.resize(clen);
    e.secret.resize(slen);
    e.ret = EVP_PKEY_encapsulate(ctx, e.ct.data(), &clen, e.secret.data(), &slen);
    // The second call may rewrite both lengths, so the buffers are cut to what it reported.
    e.ct.resize(clen);
    e.secret.resize(slen);
    return e;
}

// Runs one decapsulation in a context of its own. The -99 marks a setup failure, keeping it apart
// from the 0 that tests expect for a refused ciphertext. The secret comes back whatever the
// result, so it means something only when the first member is 1.
std::pair<int, bytes> decapsulate(EVP_PKEY *pk, const bytes &ct) {
    Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    bytes secret(32);
    size_t slen = secret.size();
    if (!ctx || EVP_PKEY_decapsulate_init(ctx.get(), nullptr) != 1) return {-99, {}};
    int r = EVP_PKEY_decapsulate(ctx.get(), secret.data(), &slen, ct.data(), ct.size());
    return {r, secret};
}

TEST_F(MlKemKem, WycheproofEncapsulationFromEntropy) {
    for (const Set &s : kSets) {
        vectors::run_wycheproof(
            std::string("wycheproof/mlkem_") + s.bits + "_encaps_test.json", {.algorithm = "ML-KEM"},
            [&](const vectors::wycheproof_case &c) {
                Pkey pk = fromdata(nullptr, s.name, kPub, {{"pub", c.bytes("ek")}});
                ERR_clear_queue();
                if (c.result() != vectors::expected::valid) {
                    // Keys out of range or of the wrong length never make a key.
                    EXPECT_EQ(nullptr, pk);
                    // Leaves only the lambda; the runner goes on to the next vector.
                    return;
                }
                ASSERT_NE(nullptr, pk);
                // Supplying m as "ikme" makes encapsulation deterministic, which is what allows
                // the ciphertext and secret to be compared with fixed values.
                Ctx ctx = encap_ctx(pk.get(), c.bytes("m"));
                ASSERT_NE(nullptr, ctx);
                Encap e = encapsulate(ctx.get());
                ASSERT_EQ(1, e.ret);
                EXPECT_EQ(c.bytes("c"), e.ct);
                EXPECT_EQ(c.bytes("K"), e.secret);
            });
    }
}

TEST_F(MlKemKem, WycheproofDecapsulationFromSeed) {
    for (const Set &s : kSets) {
        vectors::run_wycheproof(
            std::string("wycheproof/mlkem_") + s.bits + "_test.json", {.algorithm = "ML-KEM"},
            [&](const vectors::wycheproof_case &c) {
                Pkey pk = fromdata(nullptr, s.name, kPair, {{"seed", c.bytes("seed")}});
                ERR_clear_queue();
                // A seed that makes no key is acceptable only if the vector is not marked valid.
                if (!pk) {
                    EXPECT_NE(vectors::expected::valid, c.result());
                    return;
                }
                auto [r, secret] = decapsulate(pk.get(), c.bytes("c"));
                ERR_clear_queue();
                if (c.result() == vectors::expected::valid) {
                    ASSERT_EQ(1, r);
                    EXPECT_EQ(c.bytes("K"), secret);
                } else {
                    // The invalid cases with a key are ciphertexts of the wrong length.
                    EXPECT_NE(s.ct, c.bytes("c").size());
                    EXPECT_EQ(0, r);
                }
            });
    }
}

// NIST ACVP encapsulation sets (Botan's collection): the ciphertext is
// given as the first 16 bytes of its SHAKE-256 digest.
TEST_F(MlKemKem, AcvpEncapsulation) {
    vectors::run_botan("botan/pubkey/ml_kem_acvp_encap.vec", {.keys = {{"EK"}, {"M"}, {"K"}, {"C"}}},
                       [&](const vectors::botan_record &r) {
                           // The record's group name serves directly as the key type.
                           Pkey pk = fromdata(nullptr, r.group().c_str(), kPub, {{"pub", r.bytes("EK")}});
                           ASSERT_NE(nullptr, pk);
                           Ctx ctx = encap_ctx(pk.get(), r.bytes("M"));
                           ASSERT_NE(nullptr, ctx);
                           Encap e = encapsulate(ctx.get());
                           ASSERT_EQ(1, e.ret);
                           EXPECT_EQ(r.bytes("K"), e.secret);
                           bytes digest(16);
                           EVP_MD_CTX *md = EVP_MD_CTX_new();
                           ASSERT_EQ(1, EVP_DigestInit_ex(md, EVP_shake256(), nullptr));
                           ASSERT_EQ(1, EVP_DigestUpdate(md, e.ct.data(), e.ct.size()));
                           // SHAKE output is a stream whose prefix does not depend on the length
                           // requested, so asking for 16 bytes gives the first 16 of any longer
                           // digest.
                           ASSERT_EQ(1, EVP_DigestFinalXOF(md, digest.data(), digest.size()));
                           EVP_MD_CTX_free(md);
                           EXPECT_EQ(r.bytes("C"), digest);
                       });
}

TEST_F(MlKemKem, SizeQueriesEntropyOnceAndImplicitRejection) {
    Pkey pk = generate(nullptr, "ML-KEM-768");
    ASSERT_NE(nullptr, pk);
    const bytes m(32, 0x42);
    Ctx ctx = encap_ctx(pk.get(), m);
    ASSERT_NE(nullptr, ctx);
    size_t clen = 0, slen = 0;
    ASSERT_EQ(1, EVP_PKEY_encapsulate(ctx.get(), nullptr, &clen, nullptr, &slen));
    EXPECT_EQ(1088u, clen);
    EXPECT_EQ(32u, slen);
    // The size query left the entropy armed: the first encapsulation is the
    // deterministic one, the second draws fresh randomness.
    Encap first = encapsulate(ctx.get());
    Encap second = encapsulate(ctx.get());
    ASSERT_EQ(1, first.ret);
    ASSERT_EQ(1, second.ret);
    // The temporary context lives until the end of this full expression, so the raw pointer stays
    // valid throughout the call. Matching first against a fresh context with the same m shows that
    // first really used it.
    Encap again = encapsulate(encap_ctx(pk.get(), m).get());
    EXPECT_EQ(first.ct, again.ct);
    EXPECT_EQ(first.secret, again.secret);
    EXPECT_NE(first.ct, second.ct);

    auto [r, secret] = decapsulate(pk.get(), first.ct);
    ASSERT_EQ(1, r);
    EXPECT_EQ(first.secret, secret);
    bytes flipped = first.ct;
    // One flipped bit keeps the length at 1088, so decapsulation still returns 1 but with a
    // different secret. The return code therefore does not reveal an altered ciphertext; only
    // comparing secrets does.
    flipped[100] ^= 0x01;
    auto [r2, rejected] = decapsulate(pk.get(), flipped);
    EXPECT_EQ(1, r2);
    EXPECT_NE(first.secret, rejected);
    // At 1087 bytes the length check applies instead, and the call returns 0.
    bytes short_ct(first.ct.begin(), first.ct.end() - 1);
    EXPECT_EQ(0, decapsulate(pk.get(), short_ct).first);
    ERR_clear_queue();
}

TEST_F(MlKemKem, Refusals) {
    Pkey pair = generate(nullptr, "ML-KEM-768");
    ASSERT_NE(nullptr, pair);
    bytes pub;
    {
        size_t n = 0;
        ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(pair.get(), "pub", nullptr, 0, &n));
        pub.resize(n);
        ASSERT_EQ(1, EVP_PKEY_get_octet_string_param(pair.get(), "pub", pub.data(), n, &n));
    }
    // Holds no private half: it serves to show decapsulation being refused, and later that
    // encapsulation needs only the public key.
    Pkey pub_only = fromdata(nullptr, "ML-KEM-768", kPub, {{"pub", pub}});
    ASSERT_NE(nullptr, pub_only);
    ERR_clear_queue();

    // "ikme" of the wrong length, and at decapsulation (ignored).
    for (size_t n : {31u, 33u}) {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pair.get(), nullptr));
        bytes ikme(n, 1);
        VNR_PARAM params[] = {octets("ikme", ikme), VNR_PARAM_make_end()};
        EXPECT_NE(1, EVP_PKEY_encapsulate_init(ctx.get(), params));
        EXPECT_EQ(PROV_R_INVALID_SEED_LENGTH, take_prov_error().reason);
    }
    {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pair.get(), nullptr));
        bytes ikme(32, 1);
        VNR_PARAM params[] = {octets("ikme", ikme), VNR_PARAM_make_end()};
        EXPECT_EQ(1, EVP_PKEY_decapsulate_init(ctx.get(), params));
    }
    // Decapsulation needs the private key.
    {
        Ctx ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pub_only.get(), nullptr));
        EXPECT_NE(1, EVP_PKEY_decapsulate_init(ctx.get(), nullptr));
        EXPECT_EQ(PROV_R_MISSING_KEY, take_prov_error().reason);
    }
    // Buffers and length pointers.
    Ctx ctx = encap_ctx(pub_only.get());
    ASSERT_NE(nullptr, ctx);
    bytes ct(1088), secret(32);
    // Each call below has a single defect, here a ciphertext buffer one byte short of 1088, so the
    // expected text identifies which check fired.
    size_t clen = 1087, slen = 32;
    EXPECT_NE(1, EVP_PKEY_encapsulate(ctx.get(), ct.data(), &clen, secret.data(), &slen));
    EXPECT_EQ((Err{PROV_R_OUTPUT_BUFFER_TOO_SMALL, "ciphertext buffer too small"}), take_prov_error());
    // Lengths are in-out arguments, so they are set again before the next attempt.
    clen = 1088;
    slen = 31;
    EXPECT_NE(1, EVP_PKEY_encapsulate(ctx.get(), ct.data(), &clen, secret.data(), &slen));
    EXPECT_EQ((Err{PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared-secret buffer too small"}), take_prov_error());
    slen = 32;
    // A null secret beside a real ciphertext buffer is neither a size query nor a complete
    // request. Only the refusal is checked, not its reason.
    EXPECT_NE(1, EVP_PKEY_encapsulate(ctx.get(), ct.data(), &clen, nullptr, &slen));
    ERR_clear_queue();

    Ctx dctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pair.get(), nullptr));
    ASSERT_EQ(1, EVP_PKEY_decapsulate_init(dctx.get(), nullptr));
    // With a null output the call only reports the size, so a starting length of 0 is no obstacle.
    slen = 0;
    ASSERT_EQ(1, EVP_PKEY_decapsulate(dctx.get(), nullptr, &slen, ct.data(), ct.size()));
    EXPECT_EQ(32u, slen);
    // The ciphertext has its full 1088 bytes, leaving the 31-byte secret buffer as the thing to
    // refuse.
    slen = 31;
    EXPECT_NE(1, EVP_PKEY_decapsulate(dctx.get(), secret.data(), &slen, ct.data(), ct.size()));
    EXPECT_EQ((Err{PROV_R_OUTPUT_BUFFER_TOO_SMALL, "shared-secret buffer too small"}), take_prov_error());
}

}  // namespace

// Finite-field domain parameters: the record (initial values, owned digest
// names, copies, comparison), the result bits of verification on a NIST
// (2048, 224) set, and the private and public key checks.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dravik/bn.h"
#include "dravik/dsa.h"
#include "internal/err.h"
#include "internal/ffc.h"
#include "../dsa/dsa_test_util.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

namespace vectors = vnrtest::vectors;
using dsatest::bn;

// The (2048, 224) set of the NIST file with counter 118, its g computed
// here as the unverifiable generator of h = 2.
constexpr const char *kP2048 =
    "A5EF01F3071E73BE30C896A6C88BADF224AC0B1B88B376DE04248247FEDC70E20AC70D34CACF753222AD0C55E84DB1DC0A50868E636632"
    "D0A95AA327556EE9D5CE310FDD299C39DED7F36B211168D227665A7DE25B537C575B417C56B18594FE03692294F52970C698D8C6E0978A"
    "4553B8BAE97A9FD2FAAE33677923E444E97D4097A6EBD0CD0E31414EBE9C9DE375ABB661731B2C5C62F3A42A2B7AA71EE114F8DAE22E3D"
    "903E57A410974CA156A083DCA96A9613600521F3B08509B6B482CE4426C8CA37770BEC7E5B173B8C02E06664314061CD6D4D898EA17F4D"
    "53FB547F9175DA912211AB65E0DBC2B8DD3CA420B9B4012638295176037F4DEED25F9DEB";
// 56 hex digits with a top digit of 9, so q has exactly 224 bits. The bounds in the private key
// test depend on that width.
constexpr const char *kQ2048 = "94444E45DBB89CF4BE000EBEB98CAFD87F41DAA548C7449C46B1B63D";
// 28 bytes, the width of q. The seed cases below cut it to 19 bytes or change its last byte.
constexpr const char *kSeed2048 = "2F4BDC8EFBA78904D7DC8A0EB98F8486D066ACDBDE25FEE5BCE25AD1";
// The counter belongs to this seed and p: the case that uses 117 instead is refused.
constexpr int kCounter2048 = 118;

// Each test builds its own record with nist_params and cleans it up itself, so it may change the
// record freely. The error queue is left clear of earlier tests by the base class.
class FfcTest : public vnrtest::QueueClearedTest {
protected:
    // The NIST set with its seed and counter; g = 2^((p-1)/q) mod p.
    void nist_params(FFC_PARAMS *params) {
        vnr_ffc_params_init(params);
        // p, q and g go into the record further down, while e and the context are scratch and are
        // freed here.
        BIGNUM *p = bn(kP2048), *q = bn(kQ2048), *g = BN_new(), *e = BN_new();
        BN_CTX *ctx = BN_CTX_new();
        // q divides p - 1, so the division is exact and its remainder is not asked for. Raising 2
        // to e = (p-1)/q gives an element whose q-th power is 2^(p-1) = 1 mod p. A failed ASSERT
        // leaves only this helper; the calling test goes on.
        ASSERT_TRUE(BN_sub(e, p, BN_value_one()) && BN_div(e, nullptr, e, q, ctx) && BN_set_word(g, 2) &&
                    BN_mod_exp(g, g, e, p, ctx));
        BN_free(e);
        BN_CTX_free(ctx);
        // The record takes over the three numbers, so they are not freed here and go with the
        // caller's cleanup.
        vnr_ffc_params_set0_pqg(params, p, q, g);
        const vectors::bytes_t seed = vectors::from_hex(kSeed2048);
        ASSERT_EQ(1, vnr_ffc_params_set_validate_params(params, seed.data(), seed.size(), kCounter2048));
    }
};

TEST_F(FfcTest, RecordOwnsWhatItHolds) {
    FFC_PARAMS a, b;
    vnr_ffc_params_init(&a);
    // Both start at -1, which keeps 0 free as a real counter.
    EXPECT_EQ(-1, a.pcounter);
    EXPECT_EQ(-1, a.gindex);
    EXPECT_EQ(0x3u, a.flags);
    EXPECT_EQ(nullptr, a.seed);
    // The digest names are copies: the caller's buffers may go away.
    char name[24], props[24];
    std::strcpy(name, "SHA-256");
    std::strcpy(props, "provider=default");
    ASSERT_EQ(1, vnr_ffc_set_digest(&a, name, props));
    std::memset(name, 'x', sizeof(name) - 1);
    std::memset(props, 'x', sizeof(props) - 1);
    EXPECT_STREQ("SHA-256", a.mdname);
    EXPECT_STREQ("provider=default", a.mdprops);
    const unsigned char seed[3] = {1, 2, 3};
    ASSERT_EQ(1, vnr_ffc_params_set_validate_params(&a, seed, sizeof(seed), 7));
    // The source is the buffer being replaced. A setter that freed the old seed before copying
    // would read released memory here.
    ASSERT_EQ(1, vnr_ffc_params_set_seed(&a, a.seed, a.seedlen));  // its own seed: unchanged
    EXPECT_EQ(3u, a.seedlen);
    // A small but real group in hex: p = 23, q = 11 and g = 4, where 23 - 1 = 2 * 11 and 4^11 = 1
    // mod 23.
    vnr_ffc_params_set0_pqg(&a, bn("17"), bn("0B"), bn("04"));
    vnr_ffc_params_init(&b);
    ASSERT_EQ(1, vnr_ffc_params_copy(&b, &a));
    // The pointers must differ, or cleaning up both records would free the same memory twice.
    EXPECT_NE(a.p, b.p);
    EXPECT_NE(a.seed, b.seed);
    EXPECT_NE(a.mdname, b.mdname);
    EXPECT_STREQ("SHA-256", b.mdname);
    EXPECT_EQ(7, b.pcounter);
    EXPECT_EQ(0, std::memcmp(seed, b.seed, 3));
    EXPECT_EQ(1, vnr_ffc_params_cmp(&a, &b, 0));
    // A null argument leaves that member as it was, so only q is replaced.
    vnr_ffc_params_set0_pqg(&b, nullptr, bn("05"), nullptr);
    EXPECT_EQ(0, vnr_ffc_params_cmp(&a, &b, 0));
    // The last argument set to 1 leaves q out of the comparison, and p and g still match.
    EXPECT_EQ(1, vnr_ffc_params_cmp(&a, &b, 1));
    // A null seed of length 0 removes the stored one instead of failing.
    ASSERT_EQ(1, vnr_ffc_params_set_seed(&b, nullptr, 0));
    EXPECT_EQ(nullptr, b.seed);
    EXPECT_EQ(0u, b.seedlen);
    vnr_ffc_params_enable_flags(&b, FFC_PARAM_FLAG_VALIDATE_LEGACY, 1);
    vnr_ffc_params_enable_flags(&b, FFC_PARAM_FLAG_VALIDATE_PQ, 0);
    // From the initial 0x3, setting the legacy flag adds 4 and clearing the PQ flag takes away 1,
    // which leaves 0x6.
    EXPECT_EQ(0x6u, b.flags);
    vnr_ffc_params_cleanup(&a);
    vnr_ffc_params_cleanup(&b);
    EXPECT_EQ(nullptr, b.mdname);
}

TEST_F(FfcTest, VerificationResultBits) {
    struct Case {
        const char *what;
        // Edits a fresh copy of the good set before it is validated. The lambdas capture nothing,
        // so they convert to plain function pointers.
        void (*change)(FFC_PARAMS *);
        int type;
        // A result of 0 is a refusal, with the cause in bits. The accepted cases give 1 when only
        // p and q are asked for and 2 when g is checked without a gindex to recompute it from.
        int result, bits;
    } cases[] = {
        {"p, q and g from the seed", [](FFC_PARAMS *) {}, FFC_PARAM_TYPE_DSA, 2, 0},
        {"g only, no gindex", [](FFC_PARAMS *p) { p->flags = FFC_PARAM_FLAG_VALIDATE_G; }, FFC_PARAM_TYPE_DSA, 2, 0},
        {"p and q only", [](FFC_PARAMS *p) { p->flags = FFC_PARAM_FLAG_VALIDATE_PQ; }, FFC_PARAM_TYPE_DSA, 1, 0},
        {"DH (2048, 224)", [](FFC_PARAMS *) {}, FFC_PARAM_TYPE_DH, 2, 0},
        {"counter 4L", [](FFC_PARAMS *p) { p->pcounter = 4 * 2048; }, FFC_PARAM_TYPE_DSA, 0,
         FFC_CHECK_COUNTER_TOO_LARGE},
        {"wrong counter", [](FFC_PARAMS *p) { p->pcounter = 117; }, FFC_PARAM_TYPE_DSA, 0, FFC_CHECK_P_NOT_PRIME},
        {"no seed", [](FFC_PARAMS *p) { vnr_ffc_params_set_seed(p, nullptr, 0); }, FFC_PARAM_TYPE_DSA, 0,
         FFC_CHECK_INVALID_PQ},
        {"no g",
         [](FFC_PARAMS *p) {
             // Freed by hand, because passing null to the set0 function would keep the old g.
             BN_free(p->g);
             p->g = nullptr;
         },
         FFC_PARAM_TYPE_DSA, 0, FFC_CHECK_INVALID_G},
        {"g = 1",
         [](FFC_PARAMS *p) {
             // Only g is validated, so the bits come from the generator check alone. 1 must be
             // refused as such, since 1^q = 1 would pass a test of the order.
             p->flags = FFC_PARAM_FLAG_VALIDATE_G;
             BN_set_word(p->g, 1);
         },
         FFC_PARAM_TYPE_DSA, 0, FFC_CHECK_NOT_SUITABLE_GENERATOR},
        {"g not of order q",
         [](FFC_PARAMS *p) {
             p->flags = FFC_PARAM_FLAG_VALIDATE_G;
             // 2 is the base that g was raised from. It lies in the accepted range, but its order
             // does not divide q, so the power test is what refuses it.
             BN_set_word(p->g, 2);
         },
         FFC_PARAM_TYPE_DSA, 0, FFC_CHECK_NOT_SUITABLE_GENERATOR},
        {"canonical g differs", [](FFC_PARAMS *p) { p->gindex = 1; }, FFC_PARAM_TYPE_DSA, 0, FFC_CHECK_G_MISMATCH},
        {"a 19-byte seed for a 224-bit q", [](FFC_PARAMS *p) { p->seedlen = 19; }, FFC_PARAM_TYPE_DSA, 0,
         FFC_CHECK_INVALID_SEED_SIZE},
        {"seed giving a composite q",
         [](FFC_PARAMS *p) {
             // The first seed upwards whose q is composite.
             for (;;) {
                 // The step comes before the test, so the original seed, which is known to give a
                 // prime q, is never the one chosen.
                 p->seed[p->seedlen - 1]++;
                 FFC_PARAMS t;
                 vnr_ffc_params_init(&t);
                 int r = 0;
                 // The probe works on a copy: its flags and cleanup do not touch the record under
                 // test, which keeps just the changed seed.
                 vnr_ffc_params_copy(&t, p);
                 // p and q are enough to learn whether q is prime, so the check of g is left out.
                 t.flags = FFC_PARAM_FLAG_VALIDATE_PQ;
                 vnr_ffc_params_fips186_4_validate(nullptr, &t, FFC_PARAM_TYPE_DSA, &r, nullptr);
                 vnr_ffc_params_cleanup(&t);
                 if (r & FFC_CHECK_Q_NOT_PRIME) return;
             }
         },
         FFC_PARAM_TYPE_DSA, 0, FFC_CHECK_Q_NOT_PRIME},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        FFC_PARAMS params;
        // Built anew for every case, since the changes free, overwrite or replace members.
        nist_params(&params);
        c.change(&params);
        // Starts at a value no case expects, so a validation that never writes its result is
        // noticed.
        int res = -1;
        EXPECT_EQ(c.result, vnr_ffc_params_fips186_4_validate(nullptr, &params, c.type, &res, nullptr));
        EXPECT_EQ(c.bits, res);
        ERR_clear_queue();
        vnr_ffc_params_cleanup(&params);
    }
}

TEST_F(FfcTest, LengthPairs) {
    struct Case {
        int type;
        size_t L, N;
        int bits;
        // The library and reason of the newest queued error; 0 and 0 mean that the refusal is
        // reported through the bits alone.
        int lib, reason;
    } cases[] = {
        {FFC_PARAM_TYPE_DSA, 2048, 2048, FFC_CHECK_INVALID_Q_VALUE, 0, 0},  // N = 2048 has no digest
        {FFC_PARAM_TYPE_DH, 1024, 224, FFC_CHECK_BAD_LN_PAIR, ERR_LIB_DH, 127},
        {FFC_PARAM_TYPE_DSA, 512, 160, FFC_CHECK_BAD_LN_PAIR, ERR_LIB_DSA, DSA_R_BAD_FFC_PARAMETERS},
        {FFC_PARAM_TYPE_DSA, 160, 160, FFC_CHECK_BAD_LN_PAIR, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.L) + "/" + std::to_string(c.N));
        FFC_PARAMS params;
        vnr_ffc_params_init(&params);
        int res = -1;
        // Without this, a case that queues nothing would be judged by an error left from
        // elsewhere.
        ERR_clear_queue();
        EXPECT_EQ(0, vnr_ffc_params_fips186_4_generate(nullptr, &params, c.type, c.L, c.N, &res, nullptr));
        EXPECT_EQ(c.bits, res);
        // The code is 0 when the queue is empty, and it is then not taken apart.
        const uint32_t code = ERR_peek_newest_code();
        EXPECT_EQ(c.lib, code ? vnr_err_code_lib(code) : 0);
        EXPECT_EQ(c.reason, code ? vnr_err_code_reason(code) : 0);
        ERR_clear_queue();
        vnr_ffc_params_cleanup(&params);
    }
    // A named digest wider than N: with a 20-byte seed FIPS 186-2 refuses a
    // seed under N/8 bytes.
    FFC_PARAMS params;
    vnr_ffc_params_init(&params);
    // A 160-bit q needs at least 160 / 8 = 20 seed bytes, so 19 is one too few for both
    // generators.
    unsigned char seed[19] = {0};
    ASSERT_EQ(1, vnr_ffc_params_set_seed(&params, seed, sizeof(seed)));
    int res = -1;
    EXPECT_EQ(0, vnr_ffc_params_fips186_2_generate(nullptr, &params, FFC_PARAM_TYPE_DSA, 1024, 160, &res, nullptr));
    EXPECT_EQ(FFC_CHECK_INVALID_SEED_SIZE, res);
    EXPECT_EQ(0, vnr_ffc_params_fips186_4_generate(nullptr, &params, FFC_PARAM_TYPE_DSA, 1024, 160, &res, nullptr));
    EXPECT_EQ(FFC_CHECK_INVALID_SEED_SIZE, res);
    vnr_ffc_params_cleanup(&params);
}

TEST_F(FfcTest, FullValidationWithoutSeed) {
    FFC_PARAMS params;
    nist_params(&params);
    // With no seed to regenerate them from, p and q have to be judged as plain numbers, and the
    // good set must still pass.
    ASSERT_EQ(1, vnr_ffc_params_set_seed(&params, nullptr, 0));
    int res = -1;
    EXPECT_EQ(1, vnr_ffc_params_full_validate(nullptr, &params, FFC_PARAM_TYPE_DSA, &res));
    // A composite q' = 3q, which g still satisfies (g^q' = 1); the digest
    // is named, as none follows from a 226-bit q.
    BIGNUM *q3 = BN_dup(params.q);
    ASSERT_EQ(1, BN_mul_word(q3, 3));
    // p and g stay as they are. The record now owns q3 and drops the old q, so q3 is not freed
    // here.
    vnr_ffc_params_set0_pqg(&params, nullptr, q3, nullptr);
    ASSERT_EQ(1, vnr_ffc_set_digest(&params, "SHA-224", nullptr));
    EXPECT_EQ(0, vnr_ffc_params_full_validate(nullptr, &params, FFC_PARAM_TYPE_DSA, &res));
    const uint32_t code = ERR_peek_newest_code();
    EXPECT_EQ(ERR_LIB_DSA, vnr_err_code_lib(code));
    EXPECT_EQ(DSA_R_Q_NOT_PRIME, vnr_err_code_reason(code));
    vnr_ffc_params_cleanup(&params);
}

TEST_F(FfcTest, PrivateKeyGeneration) {
    FFC_PARAMS params;
    nist_params(&params);
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *x = BN_new();
    struct Case {
        // N is the number of bits asked for, with 0 leaving the choice to the function, and s is
        // the strength in bits. The key length is put into the record before the draw.
        int N, s, keylength;
        int ok, maxbits;
    } cases[] = {
        {0, 112, 0, 1, 224},   // N = 2s
        {0, 80, 0, 1, 160},    // N = 2s
        {0, 112, 200, 0, 0},   // keylength below 2s
        {0, 80, 200, 1, 200},  // keylength
        {223, 112, 0, 0, 0},   // N = 2s - 1
        {225, 112, 0, 0, 0},   // N = bits(q) + 1
        {224, 112, 0, 1, 224}, // N = bits(q): x below q
        {0, 0, 0, 0, 0},       // no strength
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.N) + "/" + std::to_string(c.s) + "/" + std::to_string(c.keylength));
        params.keylength = c.keylength;
        // Eight draws per accepted case, because a single one could meet the bounds by chance. A
        // refused case stops after the first, as there is no key to look at.
        for (int i = 0; i < 8; i++) {
            ASSERT_EQ(c.ok, vnr_ffc_generate_private_key(ctx, &params, c.N, c.s, x));
            if (!c.ok) break;
            EXPECT_GE(BN_cmp(x, BN_value_one()), 0);
            EXPECT_LE(BN_num_bits(x), c.maxbits);
            // This matters most at N = 224: q is below 2^224, so a number of 224 bits can still be
            // too large.
            EXPECT_LT(BN_cmp(x, params.q), 0);
        }
    }
    BN_free(x);
    BN_CTX_free(ctx);
    vnr_ffc_params_cleanup(&params);
}

TEST_F(FfcTest, KeyChecks) {
    FFC_PARAMS params;
    nist_params(&params);
    // p - 1 is the first value refused at the top, as 1 is at the bottom, so public keys run from
    // 2 to p - 2.
    BIGNUM *pm1 = BN_dup(params.p);
    ASSERT_EQ(1, BN_sub_word(pm1, 1));
    BIGNUM *four = bn("04");  // not in the subgroup of order q
    struct Case {
        const BIGNUM *y;
        // Without q the order of y cannot be tested, so 4 passes the full check that refuses it
        // when q is present.
        bool drop_q;
        int partial_bits, full_bits;
    } cases[] = {
        {BN_value_one(), false, FFC_ERROR_PUBKEY_TOO_SMALL, FFC_ERROR_PUBKEY_TOO_SMALL},
        {pm1, false, FFC_ERROR_PUBKEY_TOO_LARGE, FFC_ERROR_PUBKEY_TOO_LARGE},
        {params.g, false, 0, 0},
        {four, false, 0, FFC_ERROR_PUBKEY_INVALID},
        {four, true, 0, 0},
        {nullptr, false, FFC_ERROR_PASSED_NULL_PARAM, FFC_ERROR_PASSED_NULL_PARAM},
    };
    for (const Case &c : cases) {
        FFC_PARAMS use;
        vnr_ffc_params_init(&use);
        // Each case gets its own copy, so dropping q does not spoil the next one. The table also
        // points at params.g, which therefore has to live through the loop.
        ASSERT_EQ(1, vnr_ffc_params_copy(&use, &params));
        if (c.drop_q) {
            BN_free(use.q);
            use.q = nullptr;
        }
        int bits = -1;
        // The return value is 1 for refused keys too, even for a null y; the verdict is in the
        // bits, and a caller that looks only at the return value would miss it.
        EXPECT_EQ(1, vnr_ffc_validate_public_key_partial(&use, c.y, &bits));
        EXPECT_EQ(c.partial_bits, bits);
        EXPECT_EQ(1, vnr_ffc_validate_public_key(&use, c.y, &bits));
        EXPECT_EQ(c.full_bits, bits);
        vnr_ffc_params_cleanup(&use);
    }
    int bits = -1;
    BIGNUM *zero = BN_new();
    // The private key check does return 0 on a refusal. Its valid range is 1 to q - 1: 0 and q
    // fail, and 1 passes.
    EXPECT_EQ(0, vnr_ffc_validate_private_key(params.q, zero, &bits));
    EXPECT_EQ(FFC_ERROR_PRIVKEY_TOO_SMALL, bits);
    EXPECT_EQ(0, vnr_ffc_validate_private_key(params.q, params.q, &bits));
    EXPECT_EQ(FFC_ERROR_PRIVKEY_TOO_LARGE, bits);
    EXPECT_EQ(1, vnr_ffc_validate_private_key(params.q, BN_value_one(), &bits));
    EXPECT_EQ(0, bits);
    // Here the missing argument is the upper bound, and unlike the public key check this returns
    // 0.
    EXPECT_EQ(0, vnr_ffc_validate_private_key(nullptr, params.q, &bits));
    EXPECT_EQ(FFC_ERROR_PASSED_NULL_PARAM, bits);
    BN_free(zero);
    BN_free(four);
    BN_free(pm1);
    vnr_ffc_params_cleanup(&params);
}

}  // namespace

// FIPS 186-3 parameters of Botan's NIST set validated from their seeds and
// counters, and refused with one seed bit changed; parameters generated
// here by FIPS 186-4 and FIPS 186-2 validate again.  Each p search tests
// hundreds of candidates: one capability mask, and a label that keeps the
// emulated leg away.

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

class FfcGenTest : public vnrtest::QueueClearedTest {};

TEST_F(FfcGenTest, NistParametersValidateFromTheirSeeds) {
    vectors::botan_use use{.keys = {{"P", vectors::kind::text}, {"Q", vectors::kind::text},
                                    {"Counter", vectors::kind::integer}, {"Seed"}}};
    vectors::run_botan("botan/bn/dsa_gen.vec", use, [](const vectors::botan_record &r) {
        FFC_PARAMS params;
        vnr_ffc_params_init(&params);
        vnr_ffc_params_set0_pqg(&params, bn(r.text("P")), bn(r.text("Q")), nullptr);
        vectors::bytes_t seed = r.bytes("Seed");
        ASSERT_EQ(1, vnr_ffc_params_set_validate_params(&params, seed.data(), seed.size(),
                                                        static_cast<int>(r.integer("Counter"))));
        params.flags = FFC_PARAM_FLAG_VALIDATE_PQ;
        int res = -1;
        EXPECT_EQ(1, vnr_ffc_params_fips186_4_validate(nullptr, &params, FFC_PARAM_TYPE_DSA, &res, nullptr));
        EXPECT_EQ(0, res);
        // One seed bit changed: q (almost surely not prime) or p differs.
        seed[seed.size() / 2] ^= 0x04;
        ASSERT_EQ(1, vnr_ffc_params_set_seed(&params, seed.data(), seed.size()));
        EXPECT_EQ(0, vnr_ffc_params_fips186_4_validate(nullptr, &params, FFC_PARAM_TYPE_DSA, &res, nullptr));
        EXPECT_NE(0, res & (FFC_CHECK_Q_NOT_PRIME | FFC_CHECK_Q_MISMATCH | FFC_CHECK_P_NOT_PRIME));
        ERR_clear_queue();
        vnr_ffc_params_cleanup(&params);
    }, {0});
}


TEST_F(FfcGenTest, GeneratedParametersValidate) {
    struct Case {
        bool legacy;
        size_t L, N;
    } cases[] = {{false, 2048, 224}, {false, 2048, 256}, {false, 3072, 256}, {true, 1024, 160}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.L) + "/" + std::to_string(c.N) + (c.legacy ? " FIPS 186-2" : ""));
        FFC_PARAMS params;
        vnr_ffc_params_init(&params);
        int res = -1;
        if (c.legacy) {
            ASSERT_EQ(1, vnr_ffc_params_fips186_2_generate(nullptr, &params, FFC_PARAM_TYPE_DSA, c.L, c.N, &res,
                                                           nullptr));
            EXPECT_NE(0u, params.flags & FFC_PARAM_FLAG_VALIDATE_LEGACY);
        } else {
            params.gindex = 1;  // a canonical g, recomputed by validation
            ASSERT_EQ(1, vnr_ffc_params_fips186_4_generate(nullptr, &params, FFC_PARAM_TYPE_DSA, c.L, c.N, &res,
                                                           nullptr));
        }
        EXPECT_EQ(static_cast<int>(c.L), BN_num_bits(params.p));
        EXPECT_EQ(static_cast<int>(c.N), BN_num_bits(params.q));
        EXPECT_GE(params.pcounter, 0);
        params.flags = (params.flags & FFC_PARAM_FLAG_VALIDATE_LEGACY) | FFC_PARAM_FLAG_VALIDATE_PQG;
        const int want = c.legacy ? 2 : 1;
        if (c.legacy)
            EXPECT_EQ(want, vnr_ffc_params_fips186_2_validate(nullptr, &params, FFC_PARAM_TYPE_DSA, &res, nullptr));
        else
            EXPECT_EQ(want, vnr_ffc_params_fips186_4_validate(nullptr, &params, FFC_PARAM_TYPE_DSA, &res, nullptr));
        EXPECT_EQ(0, res);
        EXPECT_EQ(want, vnr_ffc_params_full_validate(nullptr, &params, FFC_PARAM_TYPE_DSA, &res));
        vnr_ffc_params_cleanup(&params);
    }
}

// DSA parameter generation: FIPS 186-2 below 2048 bits with a 20-byte
// seed, the key drawn on them signs and verifies.
TEST_F(FfcGenTest, DsaParametersAndKey) {
    DSA *d = DSA_new();
    ASSERT_NE(nullptr, d);
    int counter = -1;
    unsigned long h = 0;
    ASSERT_EQ(1, DSA_generate_parameters_ex(d, 1024, nullptr, 0, &counter, &h, nullptr));
    EXPECT_EQ(1024, DSA_bits(d));
    EXPECT_EQ(160, BN_num_bits(DSA_get0_q(d)));
    EXPECT_GE(counter, 0);
    EXPECT_GE(h, 2u);
    ASSERT_EQ(1, DSA_generate_key(d));
    unsigned char dgst[20] = {1, 2, 3};
    unsigned char sig[64];
    unsigned int len = 0;
    ASSERT_EQ(1, DSA_sign(0, dgst, sizeof(dgst), sig, &len, d));
    EXPECT_EQ(1, DSA_verify(0, dgst, sizeof(dgst), sig, static_cast<int>(len), d));
    DSA_free(d);
}

}  // namespace

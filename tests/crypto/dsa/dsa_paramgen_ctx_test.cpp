// Parameter generation through the legacy key method: with the context's
// defaults it makes a (2048, 224) domain that validates again; a
// signature digest set on the context becomes the generation digest.

#include <gtest/gtest.h>

#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/evp_pkey.h"
#include "test_helpers.h"

namespace {

using DsaParamgenCtxTest = vnrtest::QueueClearedTest;

TEST_F(DsaParamgenCtxTest, DefaultsAndTheSignatureDigest) {
    const EVP_PKEY_METHOD *m = vnr_dsa_pkey_method();
    struct Row {
        const EVP_MD *md;
        int pbits, qbits;
        const char *want_md;
    } rows[] = {
        {nullptr, 0, 0, nullptr},
        {EVP_sha256(), 2048, 256, "SHA256"},
    };
    for (const Row &row : rows) {
        EVP_PKEY_CTX ctx{};
        ASSERT_EQ(1, m->init(&ctx));
        if (row.md) {
            ASSERT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_MD, 0, const_cast<EVP_MD *>(row.md)));
            ASSERT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DSA_PARAMGEN_BITS, row.pbits, nullptr));
            ASSERT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DSA_PARAMGEN_Q_BITS, row.qbits, nullptr));
        }
        EVP_PKEY *pk = EVP_PKEY_new();
        ASSERT_LT(0, m->paramgen(&ctx, pk));
        const DSA *dsa = EVP_PKEY_get0_DSA(pk);
        ASSERT_NE(nullptr, dsa);
        EXPECT_EQ(2048, BN_num_bits(DSA_get0_p(dsa)));
        EXPECT_EQ(row.md ? 256 : 224, BN_num_bits(DSA_get0_q(dsa)));
        if (row.want_md) {
            EXPECT_STREQ(row.want_md, dsa->params.mdname);
        } else {
            EXPECT_EQ(nullptr, dsa->params.mdname);
        }
        int bits = 0;
        // 2: g is checked as a member of the subgroup (no generator index).
        EXPECT_LT(0, vnr_dsa_check_params(dsa, 2, &bits)) << bits;
        EXPECT_EQ(0, bits);
        EVP_PKEY_free(pk);
        m->cleanup(&ctx);
    }
}

}  // namespace

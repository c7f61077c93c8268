// Constant time of SLH-DSA key generation, the pairwise test and signing:
// run under valgrind's memcheck (label ct-valgrind) with the secret seeds
// marked, a branch or memory index that depends on them fails the test;
// natively it checks the values only.
//
// Secret inputs: SK.seed and SK.prf (the first 2n bytes of the key
// material and of the generation entropy).  What signing reveals on
// purpose is declassified where it is made (R, the FORS public key, each
// layer's root: all follow from the signature); the outputs here are the
// public key and the signature, compared with an unmarked run.
//
// Covered: SLH-DSA-SHA2-128f (SHA-256, MGF1 and HMAC-SHA-256) and
// SLH-DSA-SHAKE-128f, under every multi-buffer row of PRF and F this
// processor (or memcheck's) reaches, signing with and without added
// randomness (the
// categories 3 and 5 differ only in the digest of H, T and H_msg, whose
// own contract covers it).
//
// The default provider's SLH-DSA key manager: a key imported from its
// marked private key (SK.seed and SK.prf marked) by EVP_PKEY_fromdata, then
// EVP_PKEY_pairwise_check (the root recomputed from SK.seed, compared with
// PK.root); public: PK.seed, PK.root and the verdict.

#include "ct_util.h"
#include "impl_rows.h"

#include "internal/slh_dsa.h"

#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace cttest;

class CtSlhDsaTest : public vnrtest::QueueCheckedTest, public ::testing::WithParamInterface<const char *> {};

struct run_result {
    bytes pub, sig_det, sig_rnd;
    int pairwise = 0;
};

run_result run(const char *set, bool marked) {
    run_result out;
    SLH_DSA_KEY *key = vnr_slh_dsa_key_new(nullptr, nullptr, set);
    EXPECT_NE(nullptr, key);
    if (key == nullptr) return out;
    const size_t n = vnr_slh_dsa_key_get_n(key);
    bytes seed(3 * n);
    for (size_t i = 0; i < seed.size(); i++) seed[i] = static_cast<unsigned char>(i * 13 + 5);
    if (marked) ct::secret(seed.data(), 2 * n);
    SLH_DSA_HASH_CTX *h = vnr_slh_dsa_hash_ctx_new(key);
    EXPECT_EQ(1, vnr_slh_dsa_generate_key(h, key, nullptr, seed.data(), seed.size()));
    if (marked) {
        ct::secret(key->priv, 2 * n);  // the copy the key holds
        ct::declassify(key->pub, 2 * n);
    }
    out.pub.assign(key->pub, key->pub + 2 * n);
    out.pairwise = ct::declassify(vnr_slh_dsa_key_pairwise_check(key));
    const bytes msg(33, 0x61), ctx(5, 0x62), rnd(n, 0x63);
    for (bytes *sig : {&out.sig_det, &out.sig_rnd}) {
        sig->resize(vnr_slh_dsa_key_get_sig_len(key));
        size_t len = 0;
        const int ok = vnr_slh_dsa_sign(h, msg.data(), msg.size(), ctx.data(), ctx.size(),
                                        sig == &out.sig_rnd ? rnd.data() : nullptr, 1, sig->data(), &len,
                                        sig->size());
        EXPECT_EQ(1, ct::declassify(ok));
        reveal(*sig);
    }
    if (marked) ct::declassify(key->priv, 2 * n);
    EXPECT_EQ(1, vnr_slh_dsa_verify(h, msg.data(), msg.size(), ctx.data(), ctx.size(), 1, out.sig_rnd.data(),
                                    out.sig_rnd.size()));
    vnr_slh_dsa_hash_ctx_free(h);
    vnr_slh_dsa_key_free(key);
    return out;
}

template <size_t N>
void check_rows(const char *set, const char *family, const vnr::impl<SLH_MULTI_FUNC> (&table)[N]) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows(family, table)) {
        SCOPED_TRACE(row.name);
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        const run_result plain = run(set, false), marked = run(set, true);
        vnr_cpu_caps_switch_off(before);
        EXPECT_EQ(1, plain.pairwise);
        EXPECT_EQ(1, marked.pairwise);
        EXPECT_EQ(plain.pub, marked.pub);
        EXPECT_EQ(plain.sig_det, marked.sig_det);
        EXPECT_EQ(plain.sig_rnd, marked.sig_rnd);
        EXPECT_NE(plain.sig_det, plain.sig_rnd);
    }
}

TEST_P(CtSlhDsaTest, MarkedSeedsGiveTheSameKeysAndSignatures) {
    if (vnr_slh_dsa_params_get(GetParam())->is_shake)
        check_rows(GetParam(), "slh-dsa-shake", kSlhShakeMultiRows);
    else
        check_rows(GetParam(), "slh-dsa-sha2", kSlhSha2MultiRows);
}

INSTANTIATE_TEST_SUITE_P(Sets, CtSlhDsaTest,
                         ::testing::Values("SLH-DSA-SHA2-128f", "SLH-DSA-SHAKE-128f"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             std::string name = info.param + 8;
                             for (auto &ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });

TEST_P(CtSlhDsaTest, KeyManagerImportAndPairwiseCheck) {
    SLH_DSA_KEY *key = vnr_slh_dsa_key_new(nullptr, nullptr, GetParam());
    ASSERT_NE(nullptr, key);
    const size_t n = vnr_slh_dsa_key_get_n(key);
    bytes seed(3 * n);
    for (size_t i = 0; i < seed.size(); i++) seed[i] = static_cast<unsigned char>(i * 7 + 3);
    SLH_DSA_HASH_CTX *h = vnr_slh_dsa_hash_ctx_new(key);
    ASSERT_EQ(1, vnr_slh_dsa_generate_key(h, key, nullptr, seed.data(), seed.size()));
    bytes priv(key->priv, key->priv + 4 * n);
    vnr_slh_dsa_hash_ctx_free(h);
    vnr_slh_dsa_key_free(key);
    ct::secret(priv.data(), 2 * n);
    VNR_PARAM in[] = {VNR_PARAM_make_octet_string("priv", priv.data(), priv.size()), VNR_PARAM_make_end()};
    EVP_PKEY_free(import_and_pair_check(GetParam(), VNR_KEYMGMT_SELECT_KEYPAIR, in));
    reveal(priv);
}

}  // namespace

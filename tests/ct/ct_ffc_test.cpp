// Constant time of the finite-field private-key operations: run under
// valgrind's memcheck (label ct-valgrind) with the private value marked
// secret, a branch or memory index that depends on it fails the test;
// natively it checks the values only (against the same operation on the
// unmarked key).
//
// Secret inputs: the DH private value x of the shared-secret computation
// (peer^x mod p, the checks of the result and its padded form), the DSA
// private value x of signing (and with it the nonce k, which the built-in
// method derives from x, the digest and fresh random bytes or by RFC 6979,
// its inverse and s; the uniform nonce of the set-up without a digest runs
// the same steps unmarked).  Public: the group, the peer value, the
// digest, the lengths, and the result (declassified once computed).  Not
// covered: the unpadded DH secret, whose length is its number of leading
// zero bytes by definition, and the generation of x from the random
// generator.
//
// The default provider's DH and DSA key managers: a key imported from its
// domain, marked private x and public y by EVP_PKEY_fromdata, then
// EVP_PKEY_pairwise_check (g^x mod p against y); public: the domain, y and
// the verdict.

#include "ct_util.h"
#include "../crypto/dsa/dsa_test_util.h"

#include "dravik/bn.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/bn.h"
#include "internal/dh_records.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace cttest;

constexpr int kFfdhe2048 = 1126;

void mark(BIGNUM *x) { ct::secret(x->d, sizeof(BN_ULONG) * static_cast<size_t>(x->dmax)); }
void unmark(BIGNUM *x) { ct::declassify(x->d, sizeof(BN_ULONG) * static_cast<size_t>(x->dmax)); }

class CtFfcTest : public vnrtest::UnitTest {};

TEST_F(CtFfcTest, DhSharedSecretHasNoSecretBranchOrIndex) {
    for (uint64_t off : vnrtest::reached_masks("bn words", kBnWordPaths)) {
        vnr_cpu_caps_switch_off(off);
        DH *a = DH_new_by_nid(kFfdhe2048), *b = DH_new_by_nid(kFfdhe2048);
        ASSERT_EQ(1, DH_generate_key(a));
        ASSERT_EQ(1, DH_generate_key(b));
        const int n = DH_size(a);
        bytes want(static_cast<size_t>(n)), got(static_cast<size_t>(n));
        ASSERT_EQ(n, DH_compute_key_padded(want.data(), DH_get0_pub_key(b), a));
        mark(a->priv_key);
        const int r = DH_compute_key_padded(got.data(), DH_get0_pub_key(b), a);
        ct::declassify(&r, sizeof r);
        reveal(got);
        unmark(a->priv_key);
        EXPECT_EQ(n, r);
        EXPECT_EQ(want, got);
        DH_free(a);
        DH_free(b);
    }
    vnr_cpu_caps_switch_off(0);
}

void reveal_bn(const BIGNUM *v) {
    ct::declassify(&v->top, sizeof v->top);
    ct::declassify(&v->neg, sizeof v->neg);
    ct::declassify(v->d, sizeof(BN_ULONG) * static_cast<size_t>(v->dmax));
}

// Each nonce kind of the built-in method: the random nonce mixed with x and
// the digest (DSA_do_sign), RFC 6979's (the same signature marked and
// unmarked), and the uniform nonce of the set-up without a digest (k^-1
// and r in range).
TEST_F(CtFfcTest, DsaSigningHasNoSecretBranchOrIndex) {
    enum Kind { kMixed, kRfc6979, kSetup };
    for (uint64_t off : vnrtest::reached_masks("bn words", kBnWordPaths)) {
        vnr_cpu_caps_switch_off(off);
        // Wycheproof's (2048, 224) domain, with a key generated here.
        DSA *dsa = DSA_new();
        ASSERT_EQ(1, DSA_set0_pqg(dsa, dsatest::bn(dsatest::kP), dsatest::bn(dsatest::kQ), dsatest::bn(dsatest::kG)));
        ASSERT_EQ(1, DSA_generate_key(dsa));
        const unsigned char dgst[28] = {0x5a, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27};
        BIGNUM *x = const_cast<BIGNUM *>(DSA_get0_priv_key(dsa));
        const BIGNUM *q = DSA_get0_q(dsa);
        DSA_SIG *want = vnr_dsa_do_sign_int(dgst, sizeof dgst, dsa, 1, "SHA256", nullptr, nullptr);
        ASSERT_NE(nullptr, want);
        for (Kind kind : {kMixed, kRfc6979, kSetup}) {
            SCOPED_TRACE(kind);
            for (int i = 0; i < 3; i++) {
                DSA_SIG *sig = nullptr;
                BIGNUM *kinv = nullptr, *r = nullptr;
                mark(x);
                if (kind == kMixed)
                    sig = DSA_do_sign(dgst, sizeof dgst, dsa);
                else if (kind == kRfc6979)
                    sig = vnr_dsa_do_sign_int(dgst, sizeof dgst, dsa, 1, "SHA256", nullptr, nullptr);
                const int setup = kind == kSetup ? DSA_sign_setup(dsa, nullptr, &kinv, &r) : 1;
                unmark(x);
                ct::declassify(&setup, sizeof setup);
                if (kind == kSetup) {
                    ASSERT_EQ(1, setup);
                    reveal_bn(kinv);
                    reveal_bn(r);
                    for (const BIGNUM *v : {kinv, r}) {
                        EXPECT_FALSE(BN_is_zero(v));
                        EXPECT_LT(BN_cmp(v, q), 0);
                    }
                    BN_clear_free(kinv);
                    BN_free(r);
                    continue;
                }
                ASSERT_NE(nullptr, sig);
                const BIGNUM *sr = nullptr, *ss = nullptr;
                DSA_SIG_get0(sig, &sr, &ss);
                reveal_bn(sr);
                reveal_bn(ss);
                EXPECT_EQ(1, DSA_do_verify(dgst, sizeof dgst, sig, dsa));
                if (kind == kRfc6979) {
                    const BIGNUM *wr = nullptr, *ws = nullptr;
                    DSA_SIG_get0(want, &wr, &ws);
                    EXPECT_EQ(0, BN_cmp(wr, sr));
                    EXPECT_EQ(0, BN_cmp(ws, ss));
                }
                DSA_SIG_free(sig);
            }
        }
        DSA_SIG_free(want);
        DSA_free(dsa);
    }
    vnr_cpu_caps_switch_off(0);
}

// x in the native byte order of a big-number parameter, y beside it.
struct FfcKey {
    bytes x;
    const BIGNUM *p, *q, *g, *y;
};

void import_marked(const char *type, const FfcKey &k, const char *group) {
    bytes x = k.x;
    secret(x);
    std::vector<bytes> held;
    auto bn = [&](const char *name, const BIGNUM *v) {
        held.emplace_back(static_cast<size_t>(BN_num_bytes(v)));
        EXPECT_EQ(static_cast<int>(held.back().size()),
                  BN_bn2nativepad(v, held.back().data(), static_cast<int>(held.back().size())));
        return VNR_PARAM_make_BN(name, held.back().data(), held.back().size());
    };
    held.reserve(4);
    std::vector<VNR_PARAM> in;
    std::string g = group ? group : "";
    if (group) {
        in.push_back(VNR_PARAM_make_utf8_string("group", g.data(), 0));
    } else {
        in.push_back(bn("p", k.p));
        in.push_back(bn("q", k.q));
        in.push_back(bn("g", k.g));
    }
    in.push_back(VNR_PARAM_make_BN("priv", x.data(), x.size()));
    in.push_back(bn("pub", k.y));
    in.push_back(VNR_PARAM_make_end());
    EVP_PKEY_free(import_and_pair_check(type, EVP_PKEY_KEYPAIR, in.data()));
    reveal(x);
}

bytes native_bytes(const BIGNUM *v) {
    bytes b(static_cast<size_t>(BN_num_bytes(v)));
    EXPECT_EQ(static_cast<int>(b.size()), BN_bn2nativepad(v, b.data(), static_cast<int>(b.size())));
    return b;
}

TEST_F(CtFfcTest, KeyManagerImportAndPairwiseCheckHaveNoSecretBranchOrIndex) {
    for (uint64_t off : vnrtest::reached_masks("bn words", kBnWordPaths)) {
        vnr_cpu_caps_switch_off(off);
        DH *dh = DH_new_by_nid(kFfdhe2048);
        ASSERT_EQ(1, DH_generate_key(dh));
        import_marked("DH", {native_bytes(DH_get0_priv_key(dh)), nullptr, nullptr, nullptr, DH_get0_pub_key(dh)},
                      "ffdhe2048");
        DH_free(dh);

        DSA *dsa = DSA_new();
        ASSERT_EQ(1, DSA_set0_pqg(dsa, dsatest::bn(std::string(dsatest::kP)), dsatest::bn(std::string(dsatest::kQ)),
                                  dsatest::bn(std::string(dsatest::kG))));
        ASSERT_EQ(1, DSA_generate_key(dsa));
        import_marked("DSA",
                      {native_bytes(DSA_get0_priv_key(dsa)), DSA_get0_p(dsa), DSA_get0_q(dsa), DSA_get0_g(dsa),
                       DSA_get0_pub_key(dsa)},
                      nullptr);
        DSA_free(dsa);
    }
    vnr_cpu_caps_switch_off(0);
}

}  // namespace

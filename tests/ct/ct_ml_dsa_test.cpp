// Constant time of ML-DSA signing (FIPS 204 Algorithm 7): run under
// valgrind's memcheck (label ct-valgrind) with its secret inputs marked, a
// branch or memory index that depends on them fails the test; natively it
// checks the values only.
//
// Secret inputs: the key's K, s1, s2 and t0 (so rho'', the masks y, c*s1,
// c*s2, c*t0, z, r0 and the hint before they are revealed) and the signing
// randomness.  Revealed by the signer as FIPS 204 allows: w1 (hashed into
// c~, which the signature carries) and the two rejection decisions of each
// iteration; z and the hint once the signature is accepted.
//
// Covered: pure-mode signing with ML-DSA-44, -65 and -87, deterministic
// and hedged, the signatures compared with an unmarked run and verified.

#include "ct_util.h"

#include "internal/ml_dsa.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace cttest;

class CtMlDsaTest : public vnrtest::QueueClearedTest {};

void mark_key(ML_DSA_KEY *k, bool on) {
    const ML_DSA_PARAMS *p = k->params;
    size_t polys = sizeof(ML_DSA_POLY) * static_cast<size_t>(p->l + 2 * p->k);  // s1, s2, t0
    if (on) {
        ct::secret(k->K, sizeof(k->K));
        ct::secret(k->s1.poly, polys);
    } else {
        ct::declassify(k->K, sizeof(k->K));
        ct::declassify(k->s1.poly, polys);
    }
}

bytes sign(const ML_DSA_KEY *k, const bytes &msg, const bytes &rnd) {
    bytes sig(vnr_ml_dsa_key_get_sig_len(k));
    size_t len = 0;
    EXPECT_EQ(1, vnr_ml_dsa_sign(k, 0, msg.data(), msg.size(), nullptr, 0, rnd.data(), rnd.size(), 1, sig.data(), &len,
                                 sig.size()));
    return sig;
}

TEST_F(CtMlDsaTest, SigningWithMarkedKey) {
    std::mt19937 rng(51);
    for (int type : {kMlDsa44Type, kMlDsa65Type, kMlDsa87Type}) {
        SCOPED_TRACE(vnr_ml_dsa_params_get(type)->name);
        ML_DSA_KEY *k = vnr_ml_dsa_key_new(nullptr, nullptr, type);
        ASSERT_NE(k, nullptr);
        bytes seed = random_bytes(rng, 32);
        ASSERT_EQ(1, vnr_ml_dsa_set_prekey(k, 0, 0, seed.data(), seed.size(), nullptr, 0));
        ASSERT_EQ(1, vnr_ml_dsa_generate_key(k));
        for (bool hedged : {false, true}) {
            bytes msg = random_bytes(rng, 40), rnd = hedged ? random_bytes(rng, 32) : bytes(32, 0);
            bytes plain = sign(k, msg, rnd);
            mark_key(k, true);
            secret(rnd);
            bytes marked = sign(k, msg, rnd);
            reveal(rnd);
            reveal(marked);
            mark_key(k, false);
            EXPECT_EQ(plain, marked);
            EXPECT_EQ(1, vnr_ml_dsa_verify(k, 0, msg.data(), msg.size(), nullptr, 0, 1, marked.data(), marked.size()));
        }
        vnr_ml_dsa_key_free(k);
    }
}

}  // namespace

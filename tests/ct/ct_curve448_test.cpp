// Constant time: X448 and Ed448 with their secret inputs marked undefined
// for valgrind's memcheck, which reports any branch or memory index that
// depends on them; results are declassified before they are compared with
// a run on unmarked inputs.
//
// Covered: the X448 ladder (its conditional swaps, the field products and
// the final inversion) and its success mask; the X448 public key through
// the comb (the scalar conditioning, reduction and halving, the masked
// table reads and negations, the X448 encoding); the Ed448 public key and
// signing (SHAKE256 of the key, the clamping, the scalar reductions of the
// 57- and 114-byte hashes, the comb of the nonce, the Ed448 encoding of the
// nonce point, S = k s + r).
//
// Secret inputs: the X448 private key and the peer's u-coordinate (the
// ladder treats both alike); the Ed448 private key.  Public: the message,
// the context, the public key handed to signing, and the results.
// Verification works on public values only and is not covered.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "ct_util.h"
#include "internal/curve448.h"

namespace {

using namespace cttest;

class CtCurve448Test : public vnrtest::QueueCheckedTest {};

TEST_F(CtCurve448Test, X448LadderAndPublicKey) {
    std::mt19937 rng(56);
    for (int i = 0; i < 3; i++) {
        bytes k = random_bytes(rng, 56), u = random_bytes(rng, 56);
        if (i == 2) u.assign(56, 0);  // a zero result: the failure mask too
        bytes want(56), got(56), pub_want(56), pub(56);
        const int want_ok = vnr_x448(want.data(), k.data(), u.data());
        vnr_x448_public_from_private(pub_want.data(), k.data());
        secret(k);
        secret(u);
        int ok = vnr_x448(got.data(), k.data(), u.data());
        vnr_x448_public_from_private(pub.data(), k.data());
        ct::declassify(&ok, sizeof ok);
        reveal(got);
        reveal(pub);
        reveal(k);
        EXPECT_EQ(want_ok, ok);
        EXPECT_EQ(want, got);
        EXPECT_EQ(pub_want, pub);
    }
}

TEST_F(CtCurve448Test, Ed448PublicKeyAndSigning) {
    std::mt19937 rng(57);
    for (int i = 0; i < 2; i++) {
        bytes priv = random_bytes(rng, 57), msg = random_bytes(rng, 40), ctx = {'c', 't'};
        bytes pub_want(57), pub(57), sig_want(114), sig(114);
        ASSERT_EQ(1, vnr_ed448_public_from_private(nullptr, pub_want.data(), priv.data(), nullptr));
        ASSERT_EQ(1, vnr_ed448_sign(nullptr, sig_want.data(), msg.data(), msg.size(), pub_want.data(), priv.data(),
                                    ctx.data(), ctx.size(), static_cast<uint8_t>(i), nullptr));
        secret(priv);
        int r1 = vnr_ed448_public_from_private(nullptr, pub.data(), priv.data(), nullptr);
        int r2 = vnr_ed448_sign(nullptr, sig.data(), msg.data(), msg.size(), pub_want.data(), priv.data(), ctx.data(),
                                ctx.size(), static_cast<uint8_t>(i), nullptr);
        reveal(pub);
        reveal(sig);
        reveal(priv);
        EXPECT_EQ(1, r1);
        EXPECT_EQ(1, r2);
        EXPECT_EQ(pub_want, pub);
        EXPECT_EQ(sig_want, sig);
    }
}

}  // namespace

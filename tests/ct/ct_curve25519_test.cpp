// Constant time of X25519 and Ed25519 signing: run under valgrind's
// memcheck (label ct-valgrind) with their secret inputs marked, a branch or
// memory index that depends on them fails the test; natively it checks the
// values only (a marked run against an unmarked one on the same inputs).
//
// Secret inputs: the private key and the peer value of vnr_x25519 (the
// ladder, the inversion and the zero test) and of every ladder row, the
// scalar of every group row's fixed-base multiplication, the private key of
// vnr_x25519_public_from_private and vnr_ed25519_public_from_private (the
// fixed-base multiplication over the whole table), the private key of
// vnr_ed25519_sign (the expanded secret, the nonce and its multiple of B,
// the scalar multiply-add), and the 64-byte input of the scalar reduction.
// Messages, contexts and public keys are public; verification is variable
// time by design (public data only) and left out.

#include "ct_util.h"

#include "internal/curve25519.h"

#include <gtest/gtest.h>

#include <iterator>

#include <vector>

namespace {

using namespace cttest;
using CtCurve25519 = CtTest;

TEST_F(CtCurve25519, X25519) {
    for (int i = 0; i < 3; ++i) {
        bytes k = random_bytes(rng, 32), u(32), want(32), got(32);
        vnr_x25519_public_from_private(u.data(), random_bytes(rng, 32).data());
        if (i == 2) u.assign(32, 0);  // small order: the all-zero result
        const int want_r = vnr_x25519(want.data(), k.data(), u.data());
        bytes pub_want(32), pub_got(32);
        vnr_x25519_public_from_private(pub_want.data(), k.data());

        secret(k);
        secret(u);
        int r = vnr_x25519(got.data(), k.data(), u.data());
        r = ct::declassify(r);
        reveal(got);
        EXPECT_EQ(want_r, r);
        EXPECT_EQ(want, got);
        vnr_x25519_public_from_private(pub_got.data(), k.data());
        reveal(pub_got);
        EXPECT_EQ(pub_want, pub_got);
        reveal(k);
    }
}

// Each ladder row this processor runs (valgrind's reports BMI2, so the
// MULX row too), with the clamped scalar and u marked.
TEST_F(CtCurve25519, LadderRows) {
    for (const auto &row : kC25519Ladders) {
        if ((row.needs & vnr_cpu_features()) != row.needs) continue;  // not on this processor
        SCOPED_TRACE(row.name);
        bytes e = random_bytes(rng, 32), u = random_bytes(rng, 32), want(32), got(32);
        e[0] &= 248;
        e[31] = static_cast<unsigned char>((e[31] & 127) | 64);
        kC25519Ladders[std::size(kC25519Ladders) - 1].fns.ladder(want.data(), e.data(), u.data());
        secret(e);
        secret(u);
        row.fns.ladder(got.data(), e.data(), u.data());
        reveal(got);
        reveal(e);
        reveal(u);
        EXPECT_EQ(want, got);
    }
}

// Each group row the compiler built, with the scalar marked: the fixed-base
// multiplication (its encoding, and the X25519 public value of a clamped
// scalar) against the ten-limb row unmarked.
TEST_F(CtCurve25519, GroupRows) {
    const auto &ref = kEd25519Groups[std::size(kEd25519Groups) - 1].fns;
    for (const auto &row : kEd25519Groups) {
        SCOPED_TRACE(row.name);
        bytes a = random_bytes(rng, 32), want(32), got(32), want_u(32), got_u(32);
        a[31] &= 127;
        bytes e = a;
        e[0] &= 248;
        e[31] |= 64;
        ref.base_mul_encode(want.data(), a.data());
        ref.x25519_base(want_u.data(), e.data());
        secret(a);
        secret(e);
        row.fns.base_mul_encode(got.data(), a.data());
        row.fns.x25519_base(got_u.data(), e.data());
        reveal(got);
        reveal(got_u);
        reveal(a);
        reveal(e);
        EXPECT_EQ(want, got);
        EXPECT_EQ(want_u, got_u);
    }
}

TEST_F(CtCurve25519, Ed25519Signing) {
    for (size_t len : {size_t{0}, size_t{1}, size_t{200}}) {
        bytes seed = random_bytes(rng, 32), msg = random_bytes(rng, len), pub(32), want(64), got(64);
        ASSERT_EQ(1, vnr_ed25519_public_from_private(nullptr, pub.data(), seed.data(), nullptr));
        ASSERT_EQ(1, vnr_ed25519_sign(want.data(), msg.data(), msg.size(), pub.data(), seed.data(), 0, 0, 0, nullptr, 0,
                                      nullptr, nullptr));

        secret(seed);
        bytes pub_got(32);
        EXPECT_EQ(1, vnr_ed25519_public_from_private(nullptr, pub_got.data(), seed.data(), nullptr));
        reveal(pub_got);
        EXPECT_EQ(pub, pub_got);
        EXPECT_EQ(1, vnr_ed25519_sign(got.data(), msg.data(), msg.size(), pub.data(), seed.data(), 0, 0, 0, nullptr, 0,
                                      nullptr, nullptr));
        reveal(got);
        EXPECT_EQ(want, got);
        // Ed25519ctx: the same secret path with the domain string.
        const uint8_t ctx[3] = {'f', 'o', 'o'};
        EXPECT_EQ(1, vnr_ed25519_sign(got.data(), msg.data(), msg.size(), pub.data(), seed.data(), 1, 0, 1, ctx, 3,
                                      nullptr, nullptr));
        reveal(got);
        reveal(seed);
        EXPECT_EQ(1, vnr_ed25519_verify(msg.data(), msg.size(), got.data(), pub.data(), 1, 0, 1, ctx, 3, nullptr,
                                        nullptr));
    }
}

TEST_F(CtCurve25519, ScalarReduction) {
    bytes wide = random_bytes(rng, 64), want = wide;
    ed25519_scalar_reduce(want.data());
    secret(wide);
    ed25519_scalar_reduce(wide.data());
    reveal(wide);
    EXPECT_EQ(want, wide);
}

}  // namespace

// Arithmetic in GF(2^m) against a plain shift-and-add reference over the
// same numbers, with the refusals of the bit-form operations; and the fast
// NIST reductions against the general remainder.

#include "bn_test_util.h"

#include <random>

using namespace bntest;

namespace {

class BnFieldTest : public BnTest {
protected:
    std::mt19937_64 rng{7};

    Bn random_bits(int bits) {
        Bn b = bn();
        for (int i = 0; i < bits; i++)
            if (rng() & 1) BN_set_bit(b.get(), i);
        return b;
    }
};

// The reference: a * b as polynomials, then the remainder by p, bit by bit.
Bn ref_mod(const BIGNUM *a, const BIGNUM *p) {
    Bn r(BN_dup(a)), t = bn();
    int d = BN_num_bits(p) - 1;
    for (int i = BN_num_bits(r.get()) - 1; i >= d; i--) {
        if (!BN_is_bit_set(r.get(), i)) continue;
        EXPECT_TRUE(BN_lshift(t.get(), p, i - d));
        EXPECT_TRUE(BN_GF2m_add(r.get(), r.get(), t.get()));
    }
    return r;
}
Bn ref_mul(const BIGNUM *a, const BIGNUM *b, const BIGNUM *p) {
    Bn r = bn(), t = bn();
    for (int i = 0; i < BN_num_bits(b); i++) {
        if (!BN_is_bit_set(b, i)) continue;
        EXPECT_TRUE(BN_lshift(t.get(), a, i));
        EXPECT_TRUE(BN_GF2m_add(r.get(), r.get(), t.get()));
    }
    return ref_mod(r.get(), p);
}

Bn poly(const std::vector<int> &exps) {
    Bn p = bn();
    for (int e : exps) BN_set_bit(p.get(), e);
    return p;
}

TEST_F(BnFieldTest, ExponentLists) {
    Bn p = poly({163, 7, 6, 3, 0});
    int arr[6];
    EXPECT_EQ(6, BN_GF2m_poly2arr(p.get(), arr, 6));
    EXPECT_EQ((std::vector<int>{163, 7, 6, 3, 0, -1}), std::vector<int>(arr, arr + 6));
    Bn back = bn();
    ASSERT_TRUE(BN_GF2m_arr2poly(arr, back.get()));
    EXPECT_TRUE(bn_eq(p.get(), back.get()));
    int small[6] = {9, 9, 9, 9, 9, 9};
    EXPECT_EQ(6, BN_GF2m_poly2arr(p.get(), small, 5));
    EXPECT_EQ(9, small[5]);  // no terminator fitted
    EXPECT_EQ(0, BN_GF2m_poly2arr(poly({163, 7}).get(), arr, 6));
    EXPECT_EQ(0, BN_GF2m_poly2arr(poly({662, 1, 0}).get(), arr, 6));

    // Seven terms: too many for BN_GF2m_mod's list, fine elsewhere.
    Bn seven = poly({200, 9, 7, 5, 3, 1, 0}), a = poly({300, 2}), r = bn();
    EXPECT_FALSE(BN_GF2m_mod(r.get(), a.get(), seven.get()));
    expect_error(BN_R_INVALID_LENGTH);
    ASSERT_TRUE(BN_GF2m_mod_mul(r.get(), a.get(), a.get(), seven.get(), ctx.get()));
    EXPECT_FALSE(BN_GF2m_mod_mul(r.get(), a.get(), a.get(), poly({10, 1}).get(), ctx.get()));
    expect_error(BN_R_INVALID_LENGTH);
    const int one[] = {0, -1};
    ASSERT_TRUE(BN_GF2m_mod_arr(r.get(), a.get(), one));
    EXPECT_TRUE(BN_is_zero(r.get()));
}

// Products, squares, inverses, quotients, powers and square roots in fields
// of several sizes (trinomials and pentanomials, below and above a word).
// A middle term on a word boundary of both word sizes (x^64): the fold of
// the bits above the degree in the degree's own word shifts by the word's
// width there, which must not happen (an explicit binary-field curve read
// from DER reached it).
TEST_F(BnFieldTest, ReductionByATermOnAWordBoundary) {
    for (const std::vector<int> &f : std::vector<std::vector<int>>{{130, 64, 0}, {129, 96, 64, 32, 0}, {200, 128, 0}}) {
        Bn p = poly(f), r = bn();
        SCOPED_TRACE("degree " + std::to_string(f[0]));
        std::vector<int> arr(f);
        arr.push_back(-1);
        for (int rep = 0; rep < 8; rep++) {
            Bn b = random_bits(2 * f[0] + 3);
            ASSERT_TRUE(BN_GF2m_mod_arr(r.get(), b.get(), arr.data()));
            EXPECT_EQ(0, BN_cmp(r.get(), ref_mod(b.get(), p.get()).get()));
        }
    }
}

TEST_F(BnFieldTest, FieldOperationsAgreeWithTheReference) {
    const std::vector<std::vector<int>> fields = {
        {4, 1, 0}, {31, 3, 0}, {63, 1, 0}, {64, 4, 3, 1, 0}, {113, 9, 0}, {163, 7, 6, 3, 0},
        {233, 74, 0}, {283, 12, 7, 5, 0}, {409, 87, 0}, {571, 10, 5, 2, 0}};
    for (const auto &f : fields) {
        Bn p = poly(f);
        int m = f[0];
        SCOPED_TRACE("degree " + std::to_string(m));
        for (int rep = 0; rep < 4; rep++) {
            Bn a = random_bits(m), b = random_bits(2 * m + 5), r = bn(), t = bn();
            if (BN_is_zero(a.get())) BN_set_bit(a.get(), 0);
            Bn want = ref_mod(b.get(), p.get());
            ASSERT_TRUE(BN_GF2m_mod(r.get(), b.get(), p.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get())) << "reduction";
            Bn br = ref_mod(b.get(), p.get());
            want = ref_mul(a.get(), br.get(), p.get());
            ASSERT_TRUE(BN_GF2m_mod_mul(r.get(), a.get(), br.get(), p.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get())) << "product";
            want = ref_mul(a.get(), a.get(), p.get());
            ASSERT_TRUE(BN_GF2m_mod_sqr(r.get(), a.get(), p.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get())) << "square";
            ASSERT_TRUE(BN_GF2m_mod_inv(r.get(), a.get(), p.get(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_mul(t.get(), r.get(), a.get(), p.get(), ctx.get()));
            EXPECT_TRUE(BN_is_one(t.get())) << "inverse";
            ASSERT_TRUE(BN_GF2m_mod_div(r.get(), br.get(), a.get(), p.get(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_mul(t.get(), r.get(), a.get(), p.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(br.get(), t.get())) << "quotient";
            ASSERT_TRUE(BN_GF2m_mod_sqrt(r.get(), a.get(), p.get(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_sqr(t.get(), r.get(), p.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(a.get(), t.get())) << "square root";
            Bn e = bn("5");
            want = ref_mul(a.get(), a.get(), p.get());
            want = ref_mul(want.get(), want.get(), p.get());
            want = ref_mul(want.get(), a.get(), p.get());
            ASSERT_TRUE(BN_GF2m_mod_exp(r.get(), a.get(), e.get(), p.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get())) << "power";
            // The list forms give the same.
            std::vector<int> arr(f);
            arr.push_back(-1);
            ASSERT_TRUE(BN_GF2m_mod_inv_arr(t.get(), a.get(), arr.data(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_inv(r.get(), a.get(), p.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(r.get(), t.get()));
            ASSERT_TRUE(BN_GF2m_mod_div_arr(t.get(), br.get(), a.get(), arr.data(), ctx.get()));
            ASSERT_TRUE(BN_GF2m_mod_div(r.get(), br.get(), a.get(), p.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(r.get(), t.get()));
        }
    }
}

TEST_F(BnFieldTest, EdgeCases) {
    Bn p = poly({163, 7, 6, 3, 0}), a = poly({200, 5}), r = bn();
    // Exponent 1 returns a as it is; exponent 0 gives 1.
    ASSERT_TRUE(BN_GF2m_mod_exp(r.get(), a.get(), BN_value_one(), p.get(), ctx.get()));
    EXPECT_TRUE(bn_eq(a.get(), r.get()));
    ASSERT_TRUE(BN_GF2m_mod_exp(r.get(), a.get(), bn().get(), p.get(), ctx.get()));
    EXPECT_TRUE(BN_is_one(r.get()));
    // The inverse of 0 fails without an error entry; a reducible modulus
    // is found out.
    EXPECT_FALSE(BN_GF2m_mod_inv(r.get(), bn().get(), p.get(), ctx.get()));
    EXPECT_FALSE(BN_GF2m_mod_inv(r.get(), poly({1, 0}).get(), poly({2, 0}).get(), ctx.get()));
    EXPECT_FALSE(BN_GF2m_mod_inv(r.get(), poly({0}).get(), poly({0}).get(), ctx.get()));
    // Every non-zero element of GF(2^4) has an inverse.
    Bn f4 = poly({4, 1, 0}), t = bn();
    for (BN_ULONG v = 1; v < 16; v++) {
        Bn x = word(v);
        ASSERT_TRUE(BN_GF2m_mod_inv(r.get(), x.get(), f4.get(), ctx.get()));
        ASSERT_TRUE(BN_GF2m_mod_mul(t.get(), r.get(), x.get(), f4.get(), ctx.get()));
        EXPECT_TRUE(BN_is_one(t.get())) << v;
    }
}

// z^2 + z = a: the half-trace for odd degree, the randomised search for
// even degree; a with trace 1 has no solution.
TEST_F(BnFieldTest, QuadraticEquations) {
    for (const std::vector<int> &f : {std::vector<int>{163, 7, 6, 3, 0}, std::vector<int>{4, 1, 0},
                                      std::vector<int>{64, 4, 3, 1, 0}}) {
        Bn p = poly(f);
        int solved = 0, refused = 0;
        for (int rep = 0; rep < 16; rep++) {
            Bn a = random_bits(f[0]), z = bn(), t = bn();
            if (BN_GF2m_mod_solve_quad(z.get(), a.get(), p.get(), ctx.get())) {
                ASSERT_TRUE(BN_GF2m_mod_sqr(t.get(), z.get(), p.get(), ctx.get()));
                ASSERT_TRUE(BN_GF2m_add(t.get(), t.get(), z.get()));
                EXPECT_TRUE(bn_eq(a.get(), t.get()));
                solved++;
            } else {
                EXPECT_EQ(vnr_err_pack(ERR_LIB_BN, BN_R_NO_SOLUTION), ERR_peek_oldest_code());
                ERR_clear_queue();
                refused++;
            }
        }
        EXPECT_GT(solved, 0) << f[0];
        EXPECT_GT(refused, 0) << f[0];
    }
}

// ---- the NIST primes -------------------------------------------------------

struct Nist {
    const char *name;
    const BIGNUM *(*prime)(void);
    BN_nist_mod_fn mod;
};
const Nist kNist[] = {{"P-192", BN_get0_nist_prime_192, BN_nist_mod_192},
                      {"P-224", BN_get0_nist_prime_224, BN_nist_mod_224},
                      {"P-256", BN_get0_nist_prime_256, BN_nist_mod_256},
                      {"P-384", BN_get0_nist_prime_384, BN_nist_mod_384},
                      {"P-521", BN_get0_nist_prime_521, BN_nist_mod_521}};

TEST_F(BnFieldTest, NistPrimes) {
    EXPECT_EQ("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF", hex_of(BN_get0_nist_prime_256()));
    EXPECT_EQ(521, BN_num_bits(BN_get0_nist_prime_521()));
    for (const Nist &n : kNist) {
        SCOPED_TRACE(n.name);
        const BIGNUM *p = n.prime();
        EXPECT_EQ(1, BN_check_prime(p, ctx.get(), nullptr));
        EXPECT_EQ(n.mod, BN_nist_mod_func(p));
        Bn neg(BN_dup(p));
        BN_set_negative(neg.get(), 1);
        EXPECT_EQ(n.mod, BN_nist_mod_func(neg.get()));
        Bn r = bn(), want = bn(), sq = bn(), x = bn();
        // p gives 0, p - 1 stays, p^2 and negative values go through the
        // general remainder, p^2 - 1 through the formula.
        ASSERT_TRUE(n.mod(r.get(), p, p, ctx.get()));
        EXPECT_TRUE(BN_is_zero(r.get()));
        ASSERT_TRUE(BN_sub(x.get(), p, BN_value_one()));
        ASSERT_TRUE(n.mod(r.get(), x.get(), p, ctx.get()));
        EXPECT_TRUE(bn_eq(x.get(), r.get()));
        ASSERT_TRUE(BN_sqr(sq.get(), p, ctx.get()));
        ASSERT_TRUE(n.mod(r.get(), sq.get(), p, ctx.get()));
        EXPECT_TRUE(BN_is_zero(r.get()));
        ASSERT_TRUE(BN_sub_word(sq.get(), 1));
        ASSERT_TRUE(n.mod(r.get(), sq.get(), p, ctx.get()));
        EXPECT_TRUE(bn_eq(x.get(), r.get()));  // p^2 - 1 = -1 mod p
        Bn m = bn("-12345");
        ASSERT_TRUE(n.mod(r.get(), m.get(), p, ctx.get()));
        ASSERT_TRUE(BN_nnmod(want.get(), m.get(), p, ctx.get()));
        EXPECT_TRUE(bn_eq(want.get(), r.get()));
    }
    EXPECT_EQ(nullptr, BN_nist_mod_func(bn("12345").get()));
}

// Random values below p^2, and values whose formula sum is negative or
// carries far (words of all ones or zero in the places the terms read).
TEST_F(BnFieldTest, NistReductionsAgreeWithTheRemainder) {
    for (const Nist &n : kNist) {
        SCOPED_TRACE(n.name);
        const BIGNUM *p = n.prime();
        int bits = BN_num_bits(p);
        for (int rep = 0; rep < 400; rep++) {
            Bn a = bn(), r = bn(), want = bn(), sq = bn();
            // Random bits; alternating words of ones; a dense high half;
            // sparse bits; only the top three words (the subtracted terms
            // outweigh the added ones).
            int style = rep % 5;
            for (int i = 0; i < 2 * bits; i++) {
                bool bit = style == 0   ? (rng() & 1)
                           : style == 1 ? ((i / 32) % 2 == 0 || (rng() % 8 == 0))
                           : style == 2 ? (i >= bits && (rng() % 16 != 0))
                           : style == 3 ? (rng() % 16 == 0)
                                        : (i >= 2 * bits - 96 && (rng() & 1));
                if (bit) BN_set_bit(a.get(), i);
            }
            ASSERT_TRUE(BN_sqr(sq.get(), p, ctx.get()));
            if (BN_cmp(a.get(), sq.get()) >= 0) {
                ASSERT_TRUE(BN_nnmod(a.get(), a.get(), sq.get(), ctx.get()));
            }
            ASSERT_TRUE(BN_nnmod(want.get(), a.get(), p, ctx.get()));
            ASSERT_TRUE(n.mod(r.get(), a.get(), p, ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get())) << hex_of(a.get());
            ASSERT_TRUE(n.mod(a.get(), a.get(), p, ctx.get()));  // in place
            EXPECT_TRUE(bn_eq(want.get(), a.get()));
        }
    }
}

// Around and above p^2: powers of two, all-ones values and random values of
// every width from just below p^2 to well past it, and p^2 - 1, p^2, p^2 + 1.
// The comparison with p^2 decides between the formula and the general
// remainder, so the width p^2 is held at matters (on 32-bit words P-521's
// p^2 has 33 words; 2^1043 has 33 words too and is above it).
TEST_F(BnFieldTest, NistReductionsAtAndAboveTheSquare) {
    for (const Nist &n : kNist) {
        SCOPED_TRACE(n.name);
        const BIGNUM *p = n.prime();
        int bits = BN_num_bits(p);
        Bn sq = bn();
        ASSERT_TRUE(BN_sqr(sq.get(), p, ctx.get()));
        std::vector<Bn> inputs;
        for (int delta : {-1, 0, 1}) {
            Bn a(BN_dup(sq.get()));
            ASSERT_TRUE(delta < 0 ? BN_sub_word(a.get(), 1) : BN_add_word(a.get(), static_cast<BN_ULONG>(delta)));
            inputs.push_back(std::move(a));
        }
        for (int k = 2 * bits - 8; k <= 2 * bits + 72; k++) {
            Bn pow = bn(), ones = bn();
            ASSERT_TRUE(BN_set_bit(pow.get(), k));
            ASSERT_TRUE(BN_sub(ones.get(), pow.get(), BN_value_one()));
            inputs.push_back(std::move(pow));
            inputs.push_back(std::move(ones));
            Bn a = random_bits(k);
            ASSERT_TRUE(BN_set_bit(a.get(), k - 1));
            inputs.push_back(std::move(a));
        }
        for (const Bn &a : inputs) {
            Bn r = bn(), want = bn();
            ASSERT_TRUE(BN_nnmod(want.get(), a.get(), p, ctx.get()));
            ASSERT_TRUE(n.mod(r.get(), a.get(), p, ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get())) << hex_of(a.get());
        }
    }
    // The case found on 32-bit words: 2^1043 mod (2^521 - 1) = 2.
    Bn a = bn(), r = bn();
    ASSERT_TRUE(BN_set_bit(a.get(), 1043));
    ASSERT_TRUE(BN_nist_mod_521(r.get(), a.get(), nullptr, ctx.get()));
    EXPECT_EQ("02", hex_of(r.get()));
}

}  // namespace

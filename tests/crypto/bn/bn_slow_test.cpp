// The longer-running big-number tests (left out under emulation): primality
// of the longest published values and generation of full-size primes.

#include "bn_test_util.h"
#include "bn_wycheproof.h"

using namespace bntest;

namespace {

using BnSlowTest = BnTest;

TEST_F(BnSlowTest, WycheproofPrimalityOfLongValues) { EXPECT_EQ(125, wycheproof_primality(ctx.get(), true)); }

}  // namespace

namespace {

// FIPS 186-4 for a 2,048-bit modulus: auxiliary primes of at least 141
// bits summing below 1,007, a 1,024-bit prime of at least
// 2^1023 * sqrt(2) with p = 1 mod 2 r1 and p = -1 mod r2.
TEST_F(BnSlowTest, Fips186DerivedPrime) {
    Bn p = bn(), x = bn(), p1 = bn(), p2 = bn(), e = word(65537);
    ASSERT_TRUE(vnr_bn_rsa_fips186_4_gen_prob_primes(p.get(), x.get(), p1.get(), p2.get(), nullptr, nullptr, nullptr,
                                                     2048, e.get(), ctx.get(), nullptr));
    EXPECT_GE(BN_num_bits(p1.get()), 141);
    EXPECT_GE(BN_num_bits(p2.get()), 141);
    EXPECT_LT(BN_num_bits(p1.get()) + BN_num_bits(p2.get()), 1007);
    EXPECT_EQ(1024, BN_num_bits(p.get()));
    Bn bound = bn(), r = bn(), t = bn();
    ASSERT_TRUE(BN_set_word(bound.get(), 0xB504F333));
    ASSERT_TRUE(BN_lshift(bound.get(), bound.get(), 992));
    EXPECT_GE(BN_cmp(p.get(), bound.get()), 0);
    ASSERT_TRUE(BN_lshift1(t.get(), p1.get()));
    ASSERT_TRUE(BN_nnmod(r.get(), p.get(), t.get(), ctx.get()));
    EXPECT_TRUE(BN_is_one(r.get()));
    ASSERT_TRUE(BN_add(t.get(), p.get(), BN_value_one()));
    ASSERT_TRUE(BN_nnmod(r.get(), t.get(), p2.get(), ctx.get()));
    EXPECT_TRUE(BN_is_zero(r.get()));
    EXPECT_EQ(1, BN_check_prime(p.get(), ctx.get(), nullptr));
    ASSERT_TRUE(BN_sub(t.get(), p.get(), BN_value_one()));
    ASSERT_TRUE(BN_gcd(r.get(), t.get(), e.get(), ctx.get()));
    EXPECT_TRUE(BN_is_one(r.get()));
}

// A safe prime of 512 bits.
TEST_F(BnSlowTest, SafePrime) {
    Bn p = bn(), q = bn();
    ASSERT_TRUE(BN_generate_prime_ex2(p.get(), 512, 1, nullptr, nullptr, nullptr, ctx.get()));
    EXPECT_EQ(512, BN_num_bits(p.get()));
    ASSERT_TRUE(BN_rshift1(q.get(), p.get()));
    EXPECT_EQ(1, BN_check_prime(q.get(), ctx.get(), nullptr));
}

}  // namespace

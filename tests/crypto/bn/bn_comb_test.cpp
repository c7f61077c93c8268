// The fixed-base comb (internal/bn_comb.h) against the library's general
// exponentiation: moduli of one word (the generic Montgomery product), of a
// few words and of DSA sizes, with and without the top bit of their last
// word set, all-ones moduli; bases zero, one, m - 1, m, above m and random;
// exponent lengths around multiples of the comb's six teeth and DSA's
// q + 1; exponents zero, one, all ones, random and with bits above the
// count (ignored); a table used for shorter exponents than its own; the
// refusals (even or unit modulus, longer exponents) and the matching of a
// table to its numbers.

#include "bn_test_util.h"

#include "internal/bn_comb.h"

#include <memory>

using namespace bntest;

namespace {

// BN_rand's top and bottom arguments.
constexpr int kTopAny = -1, kTopOne = 0, kTopTwo = 1, kBottomAny = 0, kBottomOdd = 1;

struct CombFree {
    void operator()(vnr_bn_comb *c) const { vnr_bn_comb_free(c); }
};
using Comb = std::unique_ptr<vnr_bn_comb, CombFree>;

// e mod 2^bits.
Bn low_bits(const BIGNUM *e, int bits) {
    Bn r(BN_dup(e));
    if (BN_num_bits(r.get()) > bits) {
        EXPECT_EQ(1, BN_mask_bits(r.get(), bits));
    }
    return r;
}

class BnComb : public BnTest {
protected:

    // g^e over e's low bits bits by the comb of g for table_bits, against
    // BN_mod_exp.
    void check(const BIGNUM *g, const BIGNUM *m, int table_bits, int bits, const BIGNUM *e) {
        Comb comb(vnr_bn_comb_new(g, m, table_bits, ctx.get()));
        ASSERT_TRUE(comb);
        // The exponent is read whole up to its stored words.
        Bn p(BN_dup(e));
        ASSERT_TRUE(bn_wexpand(p.get(), (bits + BN_BITS2 - 1) / BN_BITS2));
        for (int i = p->top; i < (bits + BN_BITS2 - 1) / BN_BITS2; i++) p->d[i] = 0;
        if (p->top < (bits + BN_BITS2 - 1) / BN_BITS2) p->top = (bits + BN_BITS2 - 1) / BN_BITS2;
        Bn got = bn(), want = bn(), gm = bn();
        ASSERT_EQ(1, vnr_bn_comb_exp(got.get(), comb.get(), p.get(), bits, ctx.get()));
        bn_correct_top(got.get());
        ASSERT_EQ(1, BN_nnmod(gm.get(), g, m, ctx.get()));
        ASSERT_EQ(1, BN_mod_exp(want.get(), gm.get(), low_bits(e, bits).get(), m, ctx.get()));
        EXPECT_EQ(0, BN_cmp(got.get(), want.get()))
            << "m " << hex_of(m) << "\ng " << hex_of(g) << "\ne " << hex_of(e) << " bits " << bits;
    }
};

Bn random_odd(int bits, int top) {
    Bn m = bn();
    EXPECT_EQ(1, BN_rand(m.get(), bits, top, kBottomOdd));
    return m;
}

Bn all_ones(int bits) {
    Bn m = bn();
    EXPECT_EQ(1, BN_set_bit(m.get(), bits));
    EXPECT_EQ(1, BN_sub_word(m.get(), 1));
    return m;
}

TEST_F(BnComb, MatchesGeneralExponentiation) {
    std::vector<Bn> moduli;
    moduli.push_back(random_odd(61, kTopOne));
    moduli.push_back(random_odd(64, kTopOne));
    moduli.push_back(random_odd(192, kTopOne));
    moduli.push_back(random_odd(1000, kTopOne));
    moduli.push_back(random_odd(2048, kTopTwo));
    moduli.push_back(all_ones(256));
    moduli.push_back(all_ones(2048));
    for (const Bn &m : moduli) {
        Bn m1(BN_dup(m.get())), above = bn(), g = bn();
        ASSERT_EQ(1, BN_sub_word(m1.get(), 1));
        ASSERT_EQ(1, BN_add(above.get(), m.get(), m1.get()));
        ASSERT_EQ(1, BN_rand_range(g.get(), m.get()));
        const BIGNUM *bases[] = {BN_value_one(), m1.get(), m.get(), above.get(), g.get()};
        for (int bits : {1, 5, 6, 7, 161, 225, 257}) {
            Bn ones = all_ones(bits), r = bn(), wide = bn(), zero = bn("0");
            ASSERT_EQ(1, BN_rand(r.get(), bits, kTopAny, kBottomAny));
            // Bits above the count, which the comb must not read.
            ASSERT_EQ(1, BN_rand(wide.get(), bits + 40, kTopOne, kBottomAny));
            const BIGNUM *exps[] = {zero.get(), BN_value_one(), ones.get(), r.get(), wide.get()};
            for (const BIGNUM *b : bases)
                for (const BIGNUM *e : exps) {
                    check(b, m.get(), bits, bits, e);
                    if (HasFatalFailure()) return;
                }
        }
        Bn zero = bn("0");
        check(zero.get(), m.get(), 257, 257, g.get());
        // A table for 257-bit exponents serves shorter ones (the columns
        // above them zero).
        check(g.get(), m.get(), 257, 225, m1.get());
        check(g.get(), m.get(), 257, 161, m1.get());
    }
}

TEST_F(BnComb, RefusesAndMatches) {
    Bn m = random_odd(512, kTopOne), g = word(2), even = word(1024), e = word(12345);
    EXPECT_EQ(nullptr, vnr_bn_comb_new(g.get(), even.get(), 256, ctx.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_EQ(nullptr, vnr_bn_comb_new(g.get(), BN_value_one(), 256, ctx.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);
    EXPECT_EQ(nullptr, vnr_bn_comb_new(g.get(), m.get(), 0, ctx.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);

    Comb comb(vnr_bn_comb_new(g.get(), m.get(), 225, ctx.get()));
    ASSERT_TRUE(comb);
    EXPECT_EQ(1, vnr_bn_comb_matches(comb.get(), g.get(), m.get(), 225));
    EXPECT_EQ(1, vnr_bn_comb_matches(comb.get(), g.get(), m.get(), 161));
    EXPECT_EQ(0, vnr_bn_comb_matches(comb.get(), g.get(), m.get(), 226));
    EXPECT_EQ(0, vnr_bn_comb_matches(comb.get(), word(3).get(), m.get(), 225));
    Bn m2(BN_dup(m.get()));
    ASSERT_EQ(1, BN_add_word(m2.get(), 2));
    EXPECT_EQ(0, vnr_bn_comb_matches(comb.get(), g.get(), m2.get(), 225));
    EXPECT_EQ(0, vnr_bn_comb_matches(nullptr, g.get(), m.get(), 225));

    Bn r = bn(), wide = bn();
    ASSERT_EQ(1, BN_rand(wide.get(), 300, kTopOne, kBottomAny));
    EXPECT_EQ(0, vnr_bn_comb_exp(r.get(), comb.get(), wide.get(), 226, ctx.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);
    // More bits than the exponent stores.
    EXPECT_EQ(0, vnr_bn_comb_exp(r.get(), comb.get(), e.get(), 65, ctx.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);
}

}  // namespace

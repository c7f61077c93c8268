// Products, division and modular arithmetic, reciprocal division,
// Montgomery contexts, powers (every variant and the constant-time one),
// gcd and inverse, the Kronecker symbol and square roots: the edge cases
// and error paths (the values themselves are checked against GMP and the
// published vectors elsewhere).

#include "bn_test_util.h"

#include "dravik/crypto_threads.h"

#include <thread>
#include <vector>

using namespace bntest;

namespace {

using BnArithTest = BnTest;

// A number of exactly the given words, with a fixed pattern.
Bn pattern(int words, BN_ULONG seed) {
    Bn b = bn();
    // EXPECT is used because ASSERT cannot return from a function with a result. The words must be
    // allocated before d is written.
    EXPECT_TRUE(bn_wexpand(b.get(), words));
    for (int i = 0; i < words; i++) b->d[i] = seed * static_cast<BN_ULONG>(i + 1) + 0x9E3779B9u;
    // An odd value can serve as a Montgomery modulus. With seed 3 the lowest word is 3 +
    // 0x9E3779B9 = 0x9E3779BC, which becomes 0x9E3779BD.
    b->d[0] |= 1;
    // A zero top word would make the number unnormalised, and its real length would then be less
    // than the words asked for.
    if (b->d[words - 1] == 0) b->d[words - 1] = 1;
    b->top = words;
    return b;
}

// Products: zero operands, aliasing, signs and the fixed-top word count.
TEST_F(BnArithTest, ProductsAliasingAndSigns) {
    Bn zero = bn(), a = bn("-123456789123456789123456789"), r = bn();
    // Zero times a negative number must not come out as a negative zero, hence the sign check as
    // well as the value check.
    ASSERT_TRUE(BN_mul(r.get(), zero.get(), a.get(), ctx.get()));
    EXPECT_TRUE(BN_is_zero(r.get()));
    EXPECT_FALSE(BN_is_negative(r.get()));
    Bn sq = bn();
    ASSERT_TRUE(BN_sqr(sq.get(), a.get(), ctx.get()));
    EXPECT_FALSE(BN_is_negative(sq.get()));
    ASSERT_TRUE(BN_mul(r.get(), a.get(), a.get(), ctx.get()));
    EXPECT_TRUE(bn_eq(sq.get(), r.get()));
    Bn b = bn("99");
    ASSERT_TRUE(BN_mul(r.get(), a.get(), b.get(), ctx.get()));
    EXPECT_TRUE(BN_is_negative(r.get()));
    ASSERT_TRUE(BN_mul(a.get(), a.get(), a.get(), ctx.get()));  // r = a = b
    EXPECT_TRUE(bn_eq(sq.get(), a.get()));

    // A product whose top word is zero keeps al + bl words unnormalised.
    Bn x = word(2), y = word(3);
    ASSERT_TRUE(bn_mul_fixed_top(r.get(), x.get(), y.get(), ctx.get()));
    // 2 * 3 = 6 fits one word, yet the fixed-top product reports 1 + 1 = 2 words. BN_mul drops the
    // zero word and reports 1.
    EXPECT_EQ(2, bn_get_top(r.get()));
    ASSERT_TRUE(BN_mul(r.get(), x.get(), y.get(), ctx.get()));
    EXPECT_EQ(1, bn_get_top(r.get()));
    ASSERT_TRUE(bn_sqr_fixed_top(r.get(), x.get(), ctx.get()));
    EXPECT_EQ(2, bn_get_top(r.get()));
}

// Squares of every method agree with the product of the number by itself,
// and the low-half product is the low half of the product.
TEST_F(BnArithTest, SquaresAgreeWithProducts) {
    for (int words : {1, 3, 4, 8, 15, 16, 17, 32}) {
        Bn a = pattern(words, 0x1234567u), s = bn(), p = bn();
        ASSERT_TRUE(BN_sqr(s.get(), a.get(), ctx.get()));
        ASSERT_TRUE(bn_mul_fixed_top(p.get(), a.get(), a.get(), ctx.get()));  // the same record twice: a square
        // The duplicate has the same value in a different record, so this product is not handed
        // the same pointer twice.
        Bn b(BN_dup(a.get()));
        ASSERT_TRUE(BN_mul(p.get(), a.get(), b.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(p.get(), s.get())) << words;
    }
    for (int n : {8, 16, 64}) {
        Bn a = pattern(n, 5), b = pattern(n, 7), full = bn();
        ASSERT_TRUE(BN_mul(full.get(), a.get(), b.get(), ctx.get()));
        // The low half is n words. The recursive routine also gets 4 * n words of scratch space.
        std::vector<BN_ULONG> low(static_cast<size_t>(n)), t(static_cast<size_t>(4 * n));
        // The recursive routine is used from 16 words up, and the 8-word case goes to the plain
        // one.
        if (n >= 16) {
            bn_mul_low_recursive(low.data(), a->d, b->d, n, t.data());
        } else {
            bn_mul_low_normal(low.data(), a->d, b->d, n);
        }
        for (int i = 0; i < n; i++) EXPECT_EQ(full->d[i], low[static_cast<size_t>(i)]) << n << " word " << i;
    }
}

TEST_F(BnArithTest, DivisionSignsAndErrors) {
    // Quotients are cut towards zero and the remainder takes the sign of the dividend, while nnmod
    // lies from 0 up to the size of the divisor. For -7 / 2 that is -3 and -1, and nnmod gives -1
    // + 2 = 1.
    struct {
        const char *num, *div, *q, *r, *nnmod;
    } cases[] = {
        {"-7", "2", "-3", "-1", "1"},
        {"7", "-2", "-3", "1", "1"},
        {"-7", "-2", "3", "-1", "1"},
        {"5", "123456789012345678901234567890", "0", "5", "5"},
        {"0", "7", "0", "0", "0"},
    };
    for (auto &c : cases) {
        Bn n = bn(c.num), d = bn(c.div), q = bn(), r = bn();
        ASSERT_TRUE(BN_div(q.get(), r.get(), n.get(), d.get(), ctx.get()));
        EXPECT_EQ(c.q, dec_of(q.get())) << c.num << " / " << c.div;
        EXPECT_EQ(c.r, dec_of(r.get())) << c.num << " / " << c.div;
        ASSERT_TRUE(BN_nnmod(r.get(), n.get(), d.get(), ctx.get()));
        EXPECT_EQ(c.nnmod, dec_of(r.get())) << c.num << " mod " << c.div;
    }
    Bn n = bn("10"), zero = bn(), r = bn();
    EXPECT_FALSE(BN_div(r.get(), nullptr, n.get(), zero.get(), ctx.get()));
    expect_error(BN_R_DIV_BY_ZERO);
    // The value is still 3, but it is stored in two words with a zero on top. BN_div refuses such
    // an unnormalised divisor.
    Bn fixed = word(3);
    ASSERT_TRUE(bn_wexpand(fixed.get(), 2));
    fixed->top = 2;
    fixed->d[1] = 0;
    EXPECT_FALSE(BN_div(r.get(), nullptr, n.get(), fixed.get(), ctx.get()));
    expect_error(BN_R_NOT_INITIALIZED);
    // The result is the same record as the divisor here, which is refused since writing one would
    // destroy the other.
    EXPECT_FALSE(BN_nnmod(n.get(), r.get(), n.get(), ctx.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);

    // The fixed-top division's word counts depend only on the input's.
    Bn num = pattern(5, 3), den = pattern(2, 9), q = bn();
    ASSERT_TRUE(bn_div_fixed_top(q.get(), r.get(), num.get(), den.get(), ctx.get()));
    // Five words divided by two give 5 - 2 + 1 = 4 quotient words, and the remainder has the
    // divisor's two words, whatever the values are.
    EXPECT_EQ(4, bn_get_top(q.get()));
    EXPECT_EQ(2, bn_get_top(r.get()));
}

TEST_F(BnArithTest, ModularOperations) {
    Bn m = bn("101"), a = bn("99"), b = bn("7"), r = bn();
    // 99 + 7 = 106, which leaves 5 modulo 101. The quick forms expect operands that are already
    // reduced, as 99 and 7 are.
    ASSERT_TRUE(BN_mod_add(r.get(), a.get(), b.get(), m.get(), ctx.get()));
    EXPECT_EQ("5", dec_of(r.get()));
    ASSERT_TRUE(BN_mod_add_quick(r.get(), a.get(), b.get(), m.get()));
    EXPECT_EQ("5", dec_of(r.get()));
    // 7 - 99 = -92, and adding the modulus once gives 9.
    ASSERT_TRUE(BN_mod_sub(r.get(), b.get(), a.get(), m.get(), ctx.get()));
    EXPECT_EQ("9", dec_of(r.get()));
    ASSERT_TRUE(BN_mod_sub_quick(r.get(), b.get(), a.get(), m.get()));
    EXPECT_EQ("9", dec_of(r.get()));
    // The result may not be the modulus itself, because the modulus is still needed for the
    // correction.
    EXPECT_FALSE(BN_mod_sub_quick(m.get(), b.get(), a.get(), m.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);
    // 99 is -2 modulo 101, so its square is 4. The next call shows that the sign of the modulus
    // makes no difference.
    ASSERT_TRUE(BN_mod_mul(r.get(), a.get(), a.get(), m.get(), ctx.get()));
    EXPECT_EQ("4", dec_of(r.get()));
    ASSERT_TRUE(BN_mod_sqr(r.get(), a.get(), bn("-101").get(), ctx.get()));
    EXPECT_EQ("4", dec_of(r.get()));
    ASSERT_TRUE(BN_mod_lshift1(r.get(), a.get(), m.get(), ctx.get()));
    EXPECT_EQ("97", dec_of(r.get()));
    ASSERT_TRUE(BN_mod_lshift1_quick(r.get(), a.get(), m.get()));
    EXPECT_EQ("97", dec_of(r.get()));
    // Both the number and the modulus are negative. -3 is 98 modulo 101, so the expected value is
    // built below as 2^200 * 98 modulo 101.
    ASSERT_TRUE(BN_mod_lshift(r.get(), bn("-3").get(), 200, bn("-101").get(), ctx.get()));
    Bn two = word(2), e = word(200), want = bn();
    ASSERT_TRUE(BN_mod_exp(want.get(), two.get(), e.get(), m.get(), ctx.get()));
    ASSERT_TRUE(BN_mod_mul(want.get(), want.get(), bn("98").get(), m.get(), ctx.get()));
    EXPECT_TRUE(bn_eq(want.get(), r.get()));
    // A shift far longer than the modulus still reduces at every step.
    ASSERT_TRUE(BN_mod_lshift_quick(r.get(), b.get(), 1000, m.get()));
    EXPECT_LT(BN_cmp(r.get(), m.get()), 0);
    // 1000 is above the modulus 101, and the quick shift refuses it instead of reducing it first.
    EXPECT_FALSE(BN_mod_lshift_quick(r.get(), bn("1000").get(), 1, m.get()));
    expect_error(BN_R_INPUT_NOT_REDUCED);
}

// The fixed-top sum and difference keep the modulus's word count, and a
// modulus above 32 words uses a scratch array of its own.
TEST_F(BnArithTest, FixedTopModularSumAndDifference) {
    for (int words : {1, 4, 32, 33}) {
        Bn m = pattern(words, 11), a = word(3), b = bn(), r = bn();
        // With b = m - 1, both operations have to correct by the modulus: 3 + (m - 1) = m + 2
        // gives 2, and 3 - (m - 1) = 4 - m gives 4.
        ASSERT_TRUE(BN_sub(b.get(), m.get(), BN_value_one()));  // m - 1
        ASSERT_TRUE(bn_mod_add_fixed_top(r.get(), a.get(), b.get(), m.get()));
        EXPECT_EQ(words, bn_get_top(r.get()));
        // The result still has the modulus's word count with zeros on top, so it is normalised
        // before it is compared with a plain value.
        bn_correct_top(r.get());
        EXPECT_TRUE(BN_is_word(r.get(), 2)) << words;
        ASSERT_TRUE(bn_mod_sub_fixed_top(r.get(), a.get(), b.get(), m.get()));
        EXPECT_EQ(words, bn_get_top(r.get()));
        bn_correct_top(r.get());
        EXPECT_TRUE(BN_is_word(r.get(), 4)) << words;
        // Zero operands without words.
        Bn empty = bn();
        // 0 - 3 must give m - 3 even though the first operand has no words to read.
        ASSERT_TRUE(bn_mod_sub_fixed_top(r.get(), empty.get(), a.get(), m.get()));
        Bn want = bn();
        ASSERT_TRUE(BN_sub(want.get(), m.get(), a.get()));
        bn_correct_top(r.get());
        EXPECT_TRUE(bn_eq(want.get(), r.get())) << words;
    }
}

TEST_F(BnArithTest, ReciprocalDivision) {
    BN_RECP_CTX *recp = BN_RECP_CTX_new();
    ASSERT_TRUE(recp);
    // A zero modulus has no reciprocal, so the set call reports failure.
    EXPECT_EQ(0, BN_RECP_CTX_set(recp, bn().get(), ctx.get()));
    ASSERT_TRUE(BN_RECP_CTX_set(recp, bn("1000003").get(), ctx.get()));
    Bn q = bn(), r = bn();
    // The dividend is smaller in size than the modulus: the quotient is 0 and the remainder is the
    // dividend itself, sign included.
    ASSERT_TRUE(BN_div_recp(q.get(), r.get(), bn("-77").get(), recp, ctx.get()));
    EXPECT_TRUE(BN_is_zero(q.get()));
    EXPECT_EQ("-77", dec_of(r.get()));
    // A long dividend recomputes the reciprocal.
    Bn big = bn("123456789012345678901234567890123456789");
    ASSERT_TRUE(BN_div_recp(q.get(), r.get(), big.get(), recp, ctx.get()));
    Bn q2 = bn(), r2 = bn();
    // Ordinary division supplies the expected quotient and remainder for the reciprocal one.
    ASSERT_TRUE(BN_div(q2.get(), r2.get(), big.get(), bn("1000003").get(), ctx.get()));
    EXPECT_TRUE(bn_eq(q2.get(), q.get()));
    EXPECT_TRUE(bn_eq(r2.get(), r.get()));
    // With a null second factor the call just reduces the first, so the result must equal the
    // remainder found above.
    ASSERT_TRUE(BN_mod_mul_reciprocal(r.get(), big.get(), nullptr, recp, ctx.get()));
    EXPECT_TRUE(bn_eq(r2.get(), r.get()));
    ASSERT_TRUE(BN_mod_mul_reciprocal(r.get(), big.get(), big.get(), recp, ctx.get()));
    Bn want = bn();
    ASSERT_TRUE(BN_mod_mul(want.get(), big.get(), big.get(), bn("1000003").get(), ctx.get()));
    EXPECT_TRUE(bn_eq(want.get(), r.get()));
    // Failure is -1 here and not 0, since a successful call returns the shift length. The queue is
    // emptied afterwards because the fixture checks for left-over errors.
    EXPECT_EQ(-1, BN_reciprocal(r.get(), bn().get(), 10, ctx.get()));
    ERR_clear_queue();
    BN_RECP_CTX_free(recp);
    BN_RECP_CTX_free(nullptr);
}

TEST_F(BnArithTest, MontgomeryContexts) {
    Mont m(BN_MONT_CTX_new());
    EXPECT_EQ(0, BN_MONT_CTX_set(m.get(), bn().get(), ctx.get()));
    // 10 is even and has no inverse modulo a power of two, which the Montgomery setup needs.
    EXPECT_EQ(0, BN_MONT_CTX_set(m.get(), bn("10").get(), ctx.get()));
    expect_error(BN_R_NO_INVERSE);
    ASSERT_TRUE(BN_MONT_CTX_set(m.get(), bn("1").get(), ctx.get()));
    // n0 is -1/N modulo the word size. For N = 1 that is -1, a word of all ones, and R squared
    // modulo 1 is 0.
    EXPECT_EQ(BN_MASK2, m->n0[0]);
    EXPECT_TRUE(vnr_bn_is_word_fixed_top(&m->RR, 0));

    // x -> Montgomery form -> back is x; R mod N squared stays R mod N.
    for (const char *mod : {"0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF61", "1000003", "0x8000000000000000000000000000000000000001"}) {
        Bn n = bn(mod);
        ASSERT_TRUE(BN_MONT_CTX_set(m.get(), n.get(), ctx.get()));
        // RR keeps as many words as the modulus, even if its top words are zero.
        EXPECT_EQ(bn_get_top(n.get()), bn_get_top(&m->RR));
        for (const char *x : {"0", "1", "2", "123456789"}) {
            Bn v = bn(x), t = bn();
            // 123456789 is above the modulus 1000003, so x is reduced first. Otherwise the round
            // trip would return the residue and not x.
            ASSERT_TRUE(BN_nnmod(v.get(), v.get(), n.get(), ctx.get()));
            ASSERT_TRUE(BN_to_montgomery(t.get(), v.get(), m.get(), ctx.get()));
            // The conversion back is done in place, which also covers a result that is the same
            // record as the input.
            ASSERT_TRUE(BN_from_montgomery(t.get(), t.get(), m.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(v.get(), t.get())) << mod << " " << x;
        }
        Bn one = bn(), sq = bn();
        // The Montgomery form of 1 is R mod N. A Montgomery product divides by R, so R * R / R is
        // R again.
        ASSERT_TRUE(BN_to_montgomery(one.get(), BN_value_one(), m.get(), ctx.get()));
        ASSERT_TRUE(BN_mod_mul_montgomery(sq.get(), one.get(), one.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(one.get(), sq.get())) << mod;
    }
    Mont copy(BN_MONT_CTX_new());
    ASSERT_TRUE(BN_MONT_CTX_copy(copy.get(), m.get()));
    EXPECT_TRUE(vnr_bn_mont_ctx_eq(copy.get(), m.get()));
    // Copying a context onto itself returns the same pointer.
    EXPECT_EQ(m.get(), BN_MONT_CTX_copy(m.get(), m.get()));

    // Operands with more words than the modulus in total are declined.
    Bn big = pattern(3 * bn_get_top(&m->N), 3), r = bn();
    EXPECT_EQ(0, bn_mul_mont_fixed_top(r.get(), big.get(), big.get(), m.get(), ctx.get()));
}

TEST_F(BnArithTest, LockedMontgomeryContextIsBuiltOnce) {
    VNR_LOCK *lock = CRYPTO_lock_create();
    ASSERT_TRUE(lock);
    // The slot must start as null, which marks the context as not built yet. Both threads then
    // compete to fill it.
    BN_MONT_CTX *slot = nullptr;
    Bn n = bn("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF61");
    BN_MONT_CTX *got[2] = {};
    vnr_area *area = opener->area();
    std::thread other([&] {
        // The area is taken from the fixture's opener and entered through the guard before this
        // thread makes its first library call. The guard is declared first, so it is destroyed
        // last.
        vnr_area_guard g(area);
        ASSERT_EQ(0, RegisterTaskTagList(nullptr));
        // A BN_CTX may not be shared between threads that run at once, so this thread makes and
        // frees its own.
        BN_CTX *c = BN_CTX_new();
        got[1] = BN_MONT_CTX_set_locked(&slot, lock, n.get(), c);
        BN_CTX_free(c);
        UnregisterTaskTagList(nullptr);
    });
    got[0] = BN_MONT_CTX_set_locked(&slot, lock, n.get(), ctx.get());
    // The join must come before slot and got[1] are read, as the other thread writes to both.
    other.join();
    EXPECT_EQ(slot, got[0]);
    EXPECT_EQ(slot, got[1]);
    // A later call finds the slot filled and returns that context instead of building another.
    EXPECT_EQ(slot, BN_MONT_CTX_set_locked(&slot, lock, n.get(), ctx.get()));
    // The pointers returned all refer to the one context in the slot, so it is freed once, through
    // the slot.
    BN_MONT_CTX_free(slot);
    CRYPTO_lock_destroy(lock);
}

// The word-level routines and the generic path for every modulus length up
// to 40 words agree with the product reduced by division.
TEST_F(BnArithTest, MontgomeryWordRoutines) {
    for (int words = 1; words <= 40; words++) {
        // The pattern is odd for every length, so the Montgomery setup is not refused.
        Bn n = pattern(words, 0x5851F42Du + static_cast<BN_ULONG>(words));
        Mont m(BN_MONT_CTX_new());
        ASSERT_TRUE(BN_MONT_CTX_set(m.get(), n.get(), ctx.get()));
        Bn a = pattern(words, 3), b = pattern(words, 5);
        // The patterns have as many words as the modulus and may be above it, so they are reduced
        // before conversion.
        ASSERT_TRUE(BN_nnmod(a.get(), a.get(), n.get(), ctx.get()));
        ASSERT_TRUE(BN_nnmod(b.get(), b.get(), n.get(), ctx.get()));
        Bn am = bn(), bm = bn(), r = bn(), want = bn();
        ASSERT_TRUE(bn_to_mont_fixed_top(am.get(), a.get(), m.get(), ctx.get()));
        ASSERT_TRUE(bn_to_mont_fixed_top(bm.get(), b.get(), m.get(), ctx.get()));
        EXPECT_EQ(words, bn_get_top(am.get()));
        for (bool square : {false, true}) {
            // Both inputs carry a factor R. The product of aR and bR is abR, and the conversion
            // back leaves ab. In the square case the same record is passed twice, so a squaring
            // path can be taken.
            ASSERT_TRUE(bn_mul_mont_fixed_top(r.get(), am.get(), square ? am.get() : bm.get(), m.get(), ctx.get()));
            ASSERT_TRUE(BN_from_montgomery(r.get(), r.get(), m.get(), ctx.get()));
            ASSERT_TRUE(BN_mod_mul(want.get(), a.get(), square ? a.get() : b.get(), n.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get())) << words << (square ? " square" : " product");
        }
        // Operands with fewer words than the modulus take the generic path.
        Bn small = word(7);
        // 7 is not converted while a is in the form aR, so this product is 7a and the step after
        // it gives 7a / R.
        ASSERT_TRUE(BN_mod_mul_montgomery(r.get(), small.get(), am.get(), m.get(), ctx.get()));
        ASSERT_TRUE(BN_from_montgomery(r.get(), r.get(), m.get(), ctx.get()));
        Bn w7 = bn();
        // The same value is built another way: 7 is taken to 7 / R first and then multiplied by a
        // with ordinary reduction.
        ASSERT_TRUE(BN_from_montgomery(w7.get(), small.get(), m.get(), ctx.get()));
        ASSERT_TRUE(BN_mod_mul(want.get(), w7.get(), a.get(), n.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(want.get(), r.get())) << words;
    }
}

// The division's step r -= a * w against the product and the difference
// taken apart, carries at the edges (all-ones words and multiplier) included.
TEST_F(BnArithTest, MultiplySubtractWords) {
    for (int n = 1; n <= 12; n++) {
        for (BN_ULONG w : {BN_ULONG{0}, BN_ULONG{1}, BN_MASK2, static_cast<BN_ULONG>(0x9E3779B97F4A7C15ull)}) {
            for (BN_ULONG fill : {BN_ULONG{0}, BN_MASK2, static_cast<BN_ULONG>(0x2545F4914F6CDD1Dull)}) {
                // The product needs one word more than its operand, for the high word of the
                // multiplication.
                std::vector<BN_ULONG> a(static_cast<size_t>(n)), r(a.size()), p(a.size() + 1);
                for (int i = 0; i < n; i++) {
                    a[static_cast<size_t>(i)] = fill ^ static_cast<BN_ULONG>(i * 0x51u);
                    // r is close to the complement of a, so a fill of all ones sets large factors
                    // against small values of r and forces borrows.
                    r[static_cast<size_t>(i)] = ~fill + static_cast<BN_ULONG>(i);
                }
                std::vector<BN_ULONG> want = r;
                p[static_cast<size_t>(n)] = bn_mul_words(p.data(), a.data(), n, w);
                BN_ULONG borrow = bn_sub_words(want.data(), want.data(), p.data(), n);
                // The returned word is the product's high word plus the final borrow. For n = 1
                // with a and w all ones (B - 1, where B is the word base) and r = 0, the product
                // has low word 1 and high word B - 2. 0 - 1 leaves B - 1 and borrows, so B - 1 is
                // returned. The sum cannot overflow a word.
                EXPECT_EQ(p[static_cast<size_t>(n)] + borrow, vnr_bn_mul_sub_words(r.data(), a.data(), n, w)) << n;
                EXPECT_EQ(want, r) << n;
            }
        }
    }
}

// Exponent zero, flagged operands and the variants' refusals.
TEST_F(BnArithTest, PowerEdgeCases) {
    Bn r = bn(), zero = bn(), one = word(1), seven = word(7), three = word(3), five = word(5);
    Bn m_one = bn("-1");
    using Pow = std::function<int(BIGNUM *, const BIGNUM *, const BIGNUM *, const BIGNUM *)>;
    // The wrappers give all variants one signature, so one loop can check them. The word variant
    // takes its base through BN_get_word, which holds since the bases used in the loop are the
    // single words 5 and 7.
    std::vector<std::pair<const char *, Pow>> variants = {
        {"front", [&](BIGNUM *o, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m) { return BN_mod_exp(o, a, p, m, ctx.get()); }},
        {"simple", [&](BIGNUM *o, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m) { return BN_mod_exp_simple(o, a, p, m, ctx.get()); }},
        {"reciprocal", [&](BIGNUM *o, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m) { return BN_mod_exp_recp(o, a, p, m, ctx.get()); }},
        {"Montgomery", [&](BIGNUM *o, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m) { return BN_mod_exp_mont(o, a, p, m, ctx.get(), nullptr); }},
        {"constant time", [&](BIGNUM *o, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m) { return BN_mod_exp_mont_consttime(o, a, p, m, ctx.get(), nullptr); }},
        {"word", [&](BIGNUM *o, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m) { return BN_mod_exp_mont_word(o, BN_get_word(a), p, m, ctx.get(), nullptr); }},
    };
    for (auto &[name, pow] : variants) {
        // Everything is 0 modulo 1, so even an exponent of zero must give 0 here and not 1. The
        // same goes for the modulus -1.
        ASSERT_TRUE(pow(r.get(), five.get(), zero.get(), one.get()));
        EXPECT_TRUE(BN_is_zero(r.get())) << name;
        ASSERT_TRUE(pow(r.get(), five.get(), zero.get(), m_one.get()));
        EXPECT_TRUE(BN_is_zero(r.get())) << name;
        ASSERT_TRUE(pow(r.get(), five.get(), zero.get(), seven.get()));
        EXPECT_TRUE(BN_is_one(r.get())) << name;
        // The base equals the modulus, so it reduces to 0 before any multiplication.
        ASSERT_TRUE(pow(r.get(), seven.get(), three.get(), seven.get()));
        EXPECT_TRUE(BN_is_zero(r.get())) << name;
    }
    ASSERT_TRUE(BN_mod_exp2_mont(r.get(), five.get(), zero.get(), three.get(), zero.get(), one.get(), ctx.get(), nullptr));
    EXPECT_TRUE(BN_is_one(r.get()));

    // The word variant: base 1, and a base above a one-word modulus.
    ASSERT_TRUE(BN_mod_exp_mont_word(r.get(), 1, five.get(), seven.get(), ctx.get(), nullptr));
    EXPECT_TRUE(BN_is_one(r.get()));
    // 12 is 5 modulo 7, and 5^3 = 125 = 17 * 7 + 6, so the result is 6.
    ASSERT_TRUE(BN_mod_exp_mont_word(r.get(), 12, three.get(), seven.get(), ctx.get(), nullptr));
    EXPECT_TRUE(BN_is_word(r.get(), 125 % 7));

    // Even moduli, flagged operands.
    Bn even = word(10), flagged = word(3);
    BN_set_flags(flagged.get(), BN_FLG_CONSTTIME);
    // Montgomery reduction needs a modulus that is odd, since R is a power of two and must have an
    // inverse. These four variants refuse 10 instead of falling back to another method.
    EXPECT_FALSE(BN_mod_exp_mont(r.get(), three.get(), five.get(), even.get(), ctx.get(), nullptr));
    expect_error(BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_FALSE(BN_mod_exp_mont_word(r.get(), 3, five.get(), even.get(), ctx.get(), nullptr));
    expect_error(BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_FALSE(BN_mod_exp2_mont(r.get(), three.get(), five.get(), three.get(), five.get(), even.get(), ctx.get(), nullptr));
    expect_error(BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_FALSE(BN_mod_exp_mont_consttime(r.get(), three.get(), five.get(), even.get(), ctx.get(), nullptr));
    expect_error(BN_R_CALLED_WITH_EVEN_MODULUS);
    // With an even modulus the front function cannot use the Montgomery path, and it refuses a
    // flagged operand there. The calls below show the same refusal for a flagged exponent or base
    // in other variants.
    EXPECT_FALSE(BN_mod_exp(r.get(), flagged.get(), five.get(), even.get(), ctx.get()));
    expect_error(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    EXPECT_FALSE(BN_mod_exp_simple(r.get(), three.get(), flagged.get(), seven.get(), ctx.get()));
    expect_error(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    EXPECT_FALSE(BN_mod_exp_mont_word(r.get(), 3, flagged.get(), seven.get(), ctx.get(), nullptr));
    expect_error(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    EXPECT_FALSE(BN_exp(r.get(), flagged.get(), three.get(), ctx.get()));
    expect_error(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
    // The result is the same record as the modulus, which is needed until the last reduction, so
    // the call is refused.
    EXPECT_FALSE(BN_mod_exp_simple(seven.get(), three.get(), five.get(), seven.get(), ctx.get()));
    expect_error(ERR_R_PASSED_INVALID_ARGUMENT);

    // A flagged base takes the constant-time path and gives the same value.
    Bn m = bn("0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF43"), a = bn("123456789"), p = bn("987654321987654321");
    Bn plain = bn();
    // The unflagged value is computed first, as the flag stays on the record once it is set.
    ASSERT_TRUE(BN_mod_exp_mont(plain.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    BN_set_flags(a.get(), BN_FLG_CONSTTIME);
    ASSERT_TRUE(BN_mod_exp_mont(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    EXPECT_TRUE(bn_eq(plain.get(), r.get()));
    // r the same record as p.
    Bn a2 = bn("123456789");
    // The result overwrites the exponent, so each variant works on a duplicate and p stays intact.
    Bn p2(BN_dup(p.get()));
    ASSERT_TRUE(BN_mod_exp_simple(p2.get(), a2.get(), p2.get(), m.get(), ctx.get()));
    EXPECT_TRUE(bn_eq(plain.get(), p2.get()));
    Bn p3(BN_dup(p.get()));
    ASSERT_TRUE(BN_mod_exp_recp(p3.get(), a2.get(), p3.get(), m.get(), ctx.get()));
    EXPECT_TRUE(bn_eq(plain.get(), p3.get()));

    // A negative base: every variant gives the non-negative residue.
    Bn neg = bn("-5"), m37 = word(37), e11 = word(11);
    // The second factor is 1^11, so this is (-5)^11 modulo 37. 5^11 leaves 2, and the odd power
    // keeps the sign: -2 becomes 35.
    ASSERT_TRUE(BN_mod_exp2_mont(r.get(), neg.get(), e11.get(), BN_value_one(), e11.get(), m37.get(), ctx.get(), nullptr));
    EXPECT_TRUE(BN_is_word(r.get(), 35));

    // Plain powers.
    ASSERT_TRUE(BN_exp(r.get(), bn("-3").get(), word(5).get(), ctx.get()));
    EXPECT_EQ("-243", dec_of(r.get()));
    Bn base = bn("7");
    // The base is also the result, and an exponent of zero must still give 1.
    ASSERT_TRUE(BN_exp(base.get(), base.get(), zero.get(), ctx.get()));
    EXPECT_TRUE(BN_is_one(base.get()));
}

// The constant-time power: its unnormalised word count, a stored exponent
// with leading zero words, and both halves of the double form.
TEST_F(BnArithTest, ConstantTimePower) {
    Bn m = bn("0x8000000000000000000000000000000000000000000000000000000000000001"), a = word(2), p = word(3);
    Bn r = bn();
    ASSERT_TRUE(bn_mod_exp_mont_fixed_top(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    // 2^3 = 8 needs one word, yet the fixed-top result has as many words as the modulus, so its
    // length tells nothing about its value.
    EXPECT_EQ(bn_get_top(m.get()), bn_get_top(r.get()));
    ASSERT_TRUE(BN_mod_exp_mont_consttime(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    EXPECT_TRUE(BN_is_word(r.get(), 8));
    // Leading zero words of the exponent change the window, not the value.
    for (int words : {1, 2, 3, 9, 10, 29, 30}) {
        Bn pw = word(3);
        ASSERT_TRUE(bn_wexpand(pw.get(), words));
        for (int i = 1; i < words; i++) pw->d[i] = 0;
        // Setting top without normalising keeps the zero words as part of the exponent, while its
        // value is still 3.
        pw->top = words;
        ASSERT_TRUE(BN_mod_exp_mont_consttime(r.get(), a.get(), pw.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(BN_is_word(r.get(), 8)) << words;
    }
    // The double form computes the second power even when the first fails.
    Bn r2 = bn(), even = word(10);
    // The first modulus is even, so the call as a whole returns 0, but r2 must still hold 2^3 = 8.
    EXPECT_EQ(0, BN_mod_exp_mont_consttime_x2(r.get(), a.get(), p.get(), even.get(), nullptr, r2.get(), a.get(),
                                              p.get(), m.get(), nullptr, ctx.get()));
    expect_error(BN_R_CALLED_WITH_EVEN_MODULUS);
    EXPECT_TRUE(BN_is_word(r2.get(), 8));
    // Here both halves succeed with different inputs: 2^3 = 8 goes to r and 3^2 = 9 to r2.
    ASSERT_TRUE(BN_mod_exp_mont_consttime_x2(r.get(), a.get(), p.get(), m.get(), nullptr, r2.get(), word(3).get(),
                                             word(2).get(), m.get(), nullptr, ctx.get()));
    EXPECT_TRUE(BN_is_word(r.get(), 8));
    EXPECT_TRUE(BN_is_word(r2.get(), 9));
}

// The divstep gcd and the flagged inverse on every word count up to 40
// (so on 32-bit words too), against a plain Euclid over remainders and the
// unflagged inverse: odd and even moduli, common factors of two, bases
// above the modulus, longer or negative.
Bn euclid_gcd(const BIGNUM *a, const BIGNUM *b, BN_CTX *ctx) {
    // The inputs are duplicated because the loop changes its numbers. The signs are dropped so
    // that the result is not negative.
    Bn x(BN_dup(a)), y(BN_dup(b)), t = bn();
    BN_set_negative(x.get(), 0);
    BN_set_negative(y.get(), 0);
    while (!BN_is_zero(y.get())) {
        EXPECT_TRUE(BN_mod(t.get(), x.get(), y.get(), ctx));
        // The two swaps move (y, x mod y) into (x, y) and leave the old x as scratch. From 12 and
        // 18 the pairs are (18, 12), (12, 6) and (6, 0), so the gcd is 6. If y is zero at the
        // start, x is returned as it is.
        std::swap(x, y);
        std::swap(y, t);
    }
    return x;
}

TEST_F(BnArithTest, DivstepGcdAndFlaggedInverseAgreeWithEuclid) {
    int inverses = 0;
    for (int words = 1; words <= 40; words++) {
        for (int rep = 0; rep < 6; rep++) {
            SCOPED_TRACE(std::to_string(words) + " words, case " + std::to_string(rep));
            Bn n = pattern(words, 0x2545F491u * static_cast<BN_ULONG>(rep + 1));
            // Case 3 makes a one word longer than the pattern n was built from.
            Bn a = pattern(rep == 3 ? words + 1 : words, 0x5851F42Du + static_cast<BN_ULONG>(words));
            // Odd-numbered cases double n. The other patterns are odd at this point.
            if (rep % 2 == 1) {
                ASSERT_TRUE(BN_lshift1(n.get(), n.get()));  // even
            }
            if (rep == 2) {
                // Shifts of more than a whole word give both numbers a large common power of two.
                // The gcd is then even, and no inverse exists in this case.
                ASSERT_TRUE(BN_lshift(a.get(), a.get(), BN_BITS2 + 3));
                ASSERT_TRUE(BN_lshift(n.get(), n.get(), BN_BITS2 + 5));
            }
            if (rep == 4) {
                ASSERT_TRUE(BN_add(a.get(), a.get(), n.get()));  // above n
            }
            if (rep == 5) BN_set_negative(a.get(), 1);
            Bn want = euclid_gcd(a.get(), n.get(), ctx.get()), r = bn();
            // The gcd is taken in both orders, since the operands may differ in length and sign
            // but the result must not depend on which comes first.
            ASSERT_TRUE(BN_gcd(r.get(), a.get(), n.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get()));
            ASSERT_TRUE(BN_gcd(r.get(), n.get(), a.get(), ctx.get()));
            EXPECT_TRUE(bn_eq(want.get(), r.get()));

            Bn plain = bn(), inv = bn();
            // The unflagged inverse has to run before the flag is set on a. Its refusal may leave
            // an error, which is cleared so that the check below sees the flagged call's own
            // error.
            BIGNUM *got_plain = BN_mod_inverse(plain.get(), a.get(), n.get(), ctx.get());
            ERR_clear_queue();
            BN_set_flags(a.get(), BN_FLG_CONSTTIME);
            BIGNUM *got = BN_mod_inverse(inv.get(), a.get(), n.get(), ctx.get());
            // An inverse exists exactly when the gcd is 1, and a modulus of 1 is refused as well.
            EXPECT_EQ(BN_is_one(want.get()) && !BN_is_one(n.get()), got != nullptr);
            EXPECT_EQ(got_plain != nullptr, got != nullptr);
            if (!got) {
                expect_error(BN_R_NO_INVERSE);
                continue;
            }
            inverses++;
            EXPECT_TRUE(bn_eq(plain.get(), inv.get()));
            // Multiplying back tests the inverse by itself, so that two methods with the same
            // wrong value would still fail.
            Bn check = bn();
            ASSERT_TRUE(BN_mod_mul(check.get(), inv.get(), a.get(), n.get(), ctx.get()));
            EXPECT_TRUE(BN_is_one(check.get()));
        }
    }
    EXPECT_GT(inverses, 60);  // the cases reach the inverse, not only its refusal
}

TEST_F(BnArithTest, GcdInverseAndCoprimality) {
    struct {
        const char *a, *b, *gcd;
    } gcds[] = {{"0", "0", "0"}, {"-12", "18", "6"}, {"0", "-5", "5"}, {"-5", "0", "5"}};
    for (auto &c : gcds) {
        Bn r = bn();
        ASSERT_TRUE(BN_gcd(r.get(), bn(c.a).get(), bn(c.b).get(), ctx.get()));
        EXPECT_EQ(c.gcd, dec_of(r.get())) << c.a << ", " << c.b;
    }
    Bn p100 = bn(), p60 = bn(), r = bn();
    // The numbers are 2^100 and 3 * 2^60, so the gcd is 2^60: 61 bits long with bit 60 set.
    BN_set_bit(p100.get(), 100);
    BN_set_bit(p60.get(), 60);
    ASSERT_TRUE(BN_mul_word(p60.get(), 3));
    ASSERT_TRUE(BN_gcd(r.get(), p100.get(), p60.get(), ctx.get()));
    EXPECT_EQ(61, BN_num_bits(r.get()));
    EXPECT_TRUE(BN_is_bit_set(r.get(), 60));

    // With a null result the function allocates one, which inv then owns. A null context is
    // accepted too. 3 * 5 = 15 = 2 * 7 + 1, so the inverse is 5.
    Bn inv(BN_mod_inverse(nullptr, bn("3").get(), bn("7").get(), nullptr));
    ASSERT_TRUE(inv);
    EXPECT_EQ("5", dec_of(inv.get()));
    // 2 and 4 share the factor 2. The two calls after it refuse the moduli 1 and 0 with the same
    // error.
    EXPECT_EQ(nullptr, BN_mod_inverse(r.get(), bn("2").get(), bn("4").get(), ctx.get()));
    expect_error(BN_R_NO_INVERSE);
    EXPECT_EQ(nullptr, BN_mod_inverse(r.get(), bn("2").get(), bn("1").get(), ctx.get()));
    expect_error(BN_R_NO_INVERSE);
    EXPECT_EQ(nullptr, BN_mod_inverse(r.get(), bn("2").get(), bn("0").get(), ctx.get()));
    expect_error(BN_R_NO_INVERSE);
    // -3 is 4 modulo 7, and 4 * 2 = 8 leaves 1, so the inverse is 2.
    ASSERT_TRUE(BN_mod_inverse(r.get(), bn("-3").get(), bn("7").get(), ctx.get()));
    EXPECT_EQ("2", dec_of(r.get()));

    // 2,048 bits odd: binary; 2,049 bits: Euclid; both the same inverse.
    for (int bits : {2048, 2049}) {
        Bn n = bn();
        // Setting bit bits - 1 fixes the exact length, and the small odd number added below does
        // not change it.
        BN_set_bit(n.get(), bits - 1);
        ASSERT_TRUE(BN_add_word(n.get(), 159));  // odd
        Bn a = bn("0x123456789ABCDEF65537"), x = bn(), check = bn();
        ASSERT_TRUE(BN_mod_inverse(x.get(), a.get(), n.get(), ctx.get()));
        ASSERT_TRUE(BN_mod_mul(check.get(), x.get(), a.get(), n.get(), ctx.get()));
        EXPECT_TRUE(BN_is_one(check.get())) << bits;
    }

    Bn six = word(6);
    EXPECT_EQ(1, BN_are_coprime(six.get(), bn("35").get(), ctx.get()));
    // The call leaves the constant-time flag on its first operand, so the next check starts from a
    // new record.
    EXPECT_TRUE(BN_get_flags(six.get(), BN_FLG_CONSTTIME));
    Bn six2 = word(6);
    // 6 and 9 share the factor 3. The answer is 0, and the failed inverse inside must not leave
    // its error behind.
    EXPECT_EQ(0, BN_are_coprime(six2.get(), bn("9").get(), ctx.get()));
    // (The fixture checks that no error entry is left.)
}

TEST_F(BnArithTest, KroneckerAndSquareRoots) {
    // With b = 0 the symbol is 1 just for a = 1 or -1. 2 is a square modulo 7 (3 * 3 = 9), while 3
    // is not. Two even numbers give 0, and two negative ones bring in a factor of -1.
    struct {
        const char *a, *b;
        int k;
    } ks[] = {{"1", "0", 1}, {"-1", "0", 1}, {"2", "0", 0}, {"2", "7", 1}, {"3", "7", -1}, {"-1", "-1", -1},
              {"4", "6", 0},  {"-5", "-9", -1}};
    for (auto &c : ks) EXPECT_EQ(c.k, BN_kronecker(bn(c.a).get(), bn(c.b).get(), ctx.get())) << c.a << " | " << c.b;

    struct {
        const char *a, *p, *root;
    } roots[] = {{"3", "2", "1"}, {"4", "2", "0"}, {"2", "7", "4"}, {"10", "13", "7"}, {"17", "17", "0"},
                 {"0", "13", "0"}, {"1", "13", "1"}};
    for (auto &c : roots) {
        Bn r(BN_mod_sqrt(nullptr, bn(c.a).get(), bn(c.p).get(), ctx.get()));
        ASSERT_TRUE(r) << c.a << " mod " << c.p;
        Bn other = bn();
        // A square has the roots r and p - r, and either may be returned. For 10 modulo 13 the
        // table has 7, as 49 = 3 * 13 + 10, and 6 is accepted too.
        ASSERT_TRUE(BN_sub(other.get(), bn(c.p).get(), bn(c.root).get()));
        EXPECT_TRUE(dec_of(r.get()) == c.root || BN_cmp(r.get(), other.get()) == 0) << c.a << " mod " << c.p;
    }
    Bn given = bn();
    // The squares modulo 7 are 0, 1, 2 and 4, so 3 has no root. The call returns null even though
    // a result record was passed in.
    EXPECT_EQ(nullptr, BN_mod_sqrt(given.get(), bn("3").get(), bn("7").get(), ctx.get()));
    expect_error(BN_R_NOT_A_SQUARE);
    // 8 is even and not 2, and the 1 tried next is not a prime either, so both are refused as
    // moduli.
    EXPECT_EQ(nullptr, BN_mod_sqrt(given.get(), bn("3").get(), bn("8").get(), ctx.get()));
    expect_error(BN_R_P_IS_NOT_PRIME);
    EXPECT_EQ(nullptr, BN_mod_sqrt(nullptr, bn("3").get(), bn("1").get(), ctx.get()));
    expect_error(BN_R_P_IS_NOT_PRIME);
    // Tonelli-Shanks: 3329 - 1 = 2^8 * 13.
    Bn q = bn("3329");
    // Each input is a square by construction, so a root must exist. The root is squared again and
    // not compared with x, since q - x is just as valid an answer.
    for (int x = 2; x < 40; x++) {
        Bn sq = bn(), a = word(static_cast<BN_ULONG>(x)), r = bn();
        ASSERT_TRUE(BN_mod_mul(sq.get(), a.get(), a.get(), q.get(), ctx.get()));
        ASSERT_TRUE(BN_mod_sqrt(r.get(), sq.get(), q.get(), ctx.get()));
        ASSERT_TRUE(BN_mod_mul(r.get(), r.get(), r.get(), q.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(sq.get(), r.get())) << x;
    }
}

}  // namespace

// Constant time: the secret operands are marked undefined for valgrind's
// memcheck (internal/ct.h, in a build with VNR_CT_VALGRIND), which then
// reports any branch or memory index that depends on them; the results are
// declassified before they are compared.  Run under memcheck (label
// ct-valgrind) this test fails on such a use; run natively it checks the
// values only.
//
// Covered: the fixed-window exponentiation with a secret exponent (its
// scatter, gather and window reads; over its stored words or a public bit
// count below them) over every Montgomery routine (generic
// below four words, word-serial, four-word, squaring), the conversion and
// products of a secret base, the flagged Montgomery front, the masked swap,
// the flagged bit length and comparison, the fixed-top modular sum and
// difference, the padded byte writer; the whole exponentiation
// (BN_mod_exp_mont_consttime, the Montgomery front and BN_mod_exp with a
// flagged operand) with secret bases shorter than the modulus or not below
// it, and its final normalisation; bases of one word, zero, one, m - 1, m
// itself, bases longer than the modulus (one word more, twice and three
// times its length) and negative ones; exponents of zero words, of one bit,
// of a few bits and of the modulus's length; the pair of exponentiations of
// an RSA private key in CRT form (BN_mod_exp_mont_consttime_x2) with secret
// primes, their Montgomery contexts, bases and exponents (at 2 to 32 words,
// over the opener's row and the MULX/ADX row put into the contexts); the gcd (equal and
// unequal lengths, common factors of two, negative operands), the flagged
// inverse (odd and even moduli, none existing) and the coprimality test.
//
// Secret inputs: the exponent and the base's words throughout; the moduli
// and their Montgomery contexts (N, R^2, n0) of the CRT pair; the gcd's
// operands; the inverse's number and modulus; the coprimality test's
// operands.  Public: every length, word count and sign, the modulus of the
// other exponentiations, the parity of a modulus (an even one is refused;
// an RSA prime is odd) and whether an inverse exists.

#include "bn_test_util.h"

#include "dravik/err.h"
#include "host_caps.h"
#include "internal/ct.h"

#include <bit>
#include <tuple>

using namespace bntest;

namespace {

using BnConstantTimeTest = BnTest;

void secret_words(const BIGNUM *a) { vnr::ct::secret(bn_get_words(a), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(a))); }
void public_words(const BIGNUM *a) {
    vnr::ct::declassify(bn_get_words(a), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(a)));
}
// A result whose length was found from its words: the words, the length
// and the sign are revealed.
void public_result(BIGNUM *a) {
    public_words(a);
    vnr::ct::declassify(&a->top, sizeof(a->top));
    vnr::ct::declassify(&a->neg, sizeof(a->neg));
}

// A number of exactly the given words.
Bn fill(int words, BN_ULONG seed) {
    Bn b = bn();
    EXPECT_TRUE(bn_wexpand(b.get(), words));
    for (int i = 0; i < words; i++) b->d[i] = seed * static_cast<BN_ULONG>(2 * i + 1) ^ (seed << 7);
    b->d[0] |= 1;
    b->d[words - 1] |= 1;
    b->top = words;
    return b;
}

TEST_F(BnConstantTimeTest, FixedWindowPowerWithSecretExponentAndBase) {
    for (int words : {1, 3, 4, 5, 8, 12, 16, 33}) {
        SCOPED_TRACE("modulus words " + std::to_string(words));
        Bn m = fill(words, 0x9E3779B97F4A7C15ull & BN_MASK2);
        m->d[words - 1] |= BN_TBIT;  // the 2^(W t) - m start value too
        Bn a = fill(words, 0x2545F4914F6CDD1Dull & BN_MASK2), p = fill(words, 0x5851F42Dul);
        ASSERT_TRUE(BN_nnmod(a.get(), a.get(), m.get(), ctx.get()));
        if (bn_get_top(a.get()) != words) BN_set_bit(a.get(), (words - 1) * BN_BITS2);
        Bn want = bn();
        ASSERT_TRUE(BN_mod_exp_mont(want.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));

        Mont mont(BN_MONT_CTX_new());
        ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
        BN_set_flags(a.get(), BN_FLG_CONSTTIME);
        BN_set_flags(p.get(), BN_FLG_CONSTTIME);
        Bn r = bn();
        secret_words(p.get());
        ASSERT_TRUE(bn_mod_exp_mont_fixed_top(r.get(), a.get(), p.get(), m.get(), ctx.get(), mont.get()));
        public_words(r.get());
        public_words(p.get());
        bn_correct_top(r.get());
        EXPECT_TRUE(bn_eq(want.get(), r.get()));

        // A secret base through the conversion and the products (the
        // reduction of a base not below m is a branch of its own).
        Bn am = bn(), sq = bn(), back = bn(), want_sq = bn();
        ASSERT_TRUE(BN_mod_mul(want_sq.get(), a.get(), a.get(), m.get(), ctx.get()));
        secret_words(a.get());
        ASSERT_TRUE(bn_to_mont_fixed_top(am.get(), a.get(), mont.get(), ctx.get()));
        ASSERT_TRUE(bn_mul_mont_fixed_top(sq.get(), am.get(), am.get(), mont.get(), ctx.get()));
        ASSERT_TRUE(bn_from_mont_fixed_top(back.get(), sq.get(), mont.get(), ctx.get()));
        public_words(a.get());
        public_words(back.get());
        bn_correct_top(back.get());
        EXPECT_TRUE(bn_eq(want_sq.get(), back.get()));
    }
}

// The bit-count form reads only the exponent's low bits bits (a secret
// exponent below 2^bits, stored in more words): the same power as the
// whole-word form; a count beyond the stored words is refused.
TEST_F(BnConstantTimeTest, FixedWindowPowerOverAPublicBitCount) {
    for (int words : {1, 4, 5, 33}) {
        SCOPED_TRACE("modulus words " + std::to_string(words));
        Bn m = fill(words, 0x9E3779B97F4A7C15ull & BN_MASK2), a = fill(words, 0x2545F4914F6CDD1Dull & BN_MASK2);
        ASSERT_TRUE(BN_nnmod(a.get(), a.get(), m.get(), ctx.get()));
        for (int bits : {1, BN_BITS2 - 1, words * BN_BITS2 - 5, words * BN_BITS2 + 1}) {
            SCOPED_TRACE("exponent bits " + std::to_string(bits));
            // A whole zero word and more above the low bits.
            const int stored = bits / BN_BITS2 + 2;
            Bn p = fill(stored, 0x5851F42Dul);
            ASSERT_TRUE(vnr_bn_mask_bits_fixed_top(p.get(), bits));
            for (int i = bn_get_top(p.get()); i < stored; i++) p->d[i] = 0;
            p->top = stored;
            Bn whole = bn(), want = bn(), r = bn();
            ASSERT_TRUE(BN_copy(whole.get(), p.get()));
            bn_correct_top(whole.get());
            ASSERT_TRUE(BN_mod_exp_mont(want.get(), a.get(), whole.get(), m.get(), ctx.get(), nullptr));
            secret_words(p.get());
            ASSERT_TRUE(bn_mod_exp_mont_fixed_top_bits(r.get(), a.get(), p.get(), bits, m.get(), ctx.get(), nullptr));
            public_words(r.get());
            public_words(p.get());
            bn_correct_top(r.get());
            EXPECT_TRUE(bn_eq(want.get(), r.get()));
            EXPECT_FALSE(bn_mod_exp_mont_fixed_top_bits(r.get(), a.get(), p.get(), p->top * BN_BITS2 + 1, m.get(),
                                                        ctx.get(), nullptr));
            ERR_clear_queue();
        }
    }
}

// The Montgomery front takes the constant-time path for a flagged
// exponent: only the final normalisation sees the (declassified) result.
TEST_F(BnConstantTimeTest, FlaggedExponentThroughTheFront) {
    Bn m = fill(32, 0xD1B54A32D192ED03ull & BN_MASK2), a = bn("0x1234567890ABCDEF"), p = fill(32, 77), want = bn();
    ASSERT_TRUE(BN_mod_exp_mont(want.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    BN_set_flags(p.get(), BN_FLG_CONSTTIME);
    Bn r = bn();
    secret_words(p.get());
    ASSERT_TRUE(bn_mod_exp_mont_fixed_top(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
    public_words(p.get());
    public_words(r.get());
    bn_correct_top(r.get());
    EXPECT_TRUE(bn_eq(want.get(), r.get()));
}

TEST_F(BnConstantTimeTest, SwapBitLengthComparisonAndModularSum) {
    Bn x = fill(6, 3), y = fill(6, 5), m = fill(6, 7);
    m->d[5] |= BN_TBIT;
    ASSERT_TRUE(BN_nnmod(x.get(), x.get(), m.get(), ctx.get()));
    ASSERT_TRUE(BN_nnmod(y.get(), y.get(), m.get(), ctx.get()));
    ASSERT_TRUE(bn_wexpand(x.get(), 6));
    ASSERT_TRUE(bn_wexpand(y.get(), 6));
    Bn sum = bn(), diff = bn(), want_sum = bn(), want_diff = bn();
    ASSERT_TRUE(BN_mod_add(want_sum.get(), x.get(), y.get(), m.get(), ctx.get()));
    ASSERT_TRUE(BN_mod_sub(want_diff.get(), x.get(), y.get(), m.get(), ctx.get()));
    int want_bits = BN_num_bits(x.get());
    int want_cmp = BN_ucmp(x.get(), y.get());
    // Both flagged: a swap under a secret condition exchanges the flags too.
    BN_set_flags(x.get(), BN_FLG_CONSTTIME);
    BN_set_flags(y.get(), BN_FLG_CONSTTIME);

    secret_words(x.get());
    secret_words(y.get());
    ASSERT_TRUE(bn_mod_add_fixed_top(sum.get(), x.get(), y.get(), m.get()));
    ASSERT_TRUE(bn_mod_sub_fixed_top(diff.get(), x.get(), y.get(), m.get()));
    int bits = BN_num_bits(x.get());
    int cmp = x->top == y->top ? BN_ucmp(x.get(), y.get()) : want_cmp;
    BN_ULONG cond = x->d[0] & 1;
    BN_consttime_swap(cond, x.get(), y.get(), 6);
    BN_consttime_swap(cond, x.get(), y.get(), 6);
    unsigned char out[64];
    ASSERT_EQ(64, BN_bn2binpad(x.get(), out, 64));
    vnr::ct::declassify(out, sizeof(out));
    public_words(sum.get());
    public_words(diff.get());
    public_words(x.get());
    public_words(y.get());
    bits = vnr::ct::declassify(bits);
    cmp = vnr::ct::declassify(cmp);

    EXPECT_EQ(want_bits, bits);
    EXPECT_EQ(want_cmp > 0 ? 1 : want_cmp < 0 ? -1 : 0, cmp);
    bn_correct_top(sum.get());
    bn_correct_top(diff.get());
    EXPECT_TRUE(bn_eq(want_sum.get(), sum.get()));
    EXPECT_TRUE(bn_eq(want_diff.get(), diff.get()));
    Bn back(BN_bin2bn(out, 64, nullptr));
    EXPECT_EQ(0, BN_ucmp(back.get(), x.get()));
}

// The exponentiation as a caller sees it, base and exponent secret: a base
// one word shorter than the modulus (padded before the conversion, not
// sent through the product of unequal lengths), one of the modulus's words
// but not below it (reduced by the conversion, with no comparison), and the
// final normalisation of the result.
TEST_F(BnConstantTimeTest, SecretBasesShorterThanOrAboveTheModulus) {
    for (int words : {2, 3, 4, 5, 8, 12, 16, 33}) {
        SCOPED_TRACE("modulus words " + std::to_string(words));
        Bn m = fill(words, 0xC2B2AE3D27D4EB4Full & BN_MASK2);
        m->d[words - 1] = (m->d[words - 1] >> 1) | BN_TBIT;
        Bn p = fill(words, 0x165667B1ul);
        Mont mont(BN_MONT_CTX_new());
        ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
        Bn shorter = fill(words - 1, 0x27D4EB2Ful), above = bn();
        ASSERT_TRUE(bn_wexpand(above.get(), words));
        for (int i = 0; i < words; i++) above->d[i] = BN_MASK2 - static_cast<BN_ULONG>(i);
        above->top = words;
        Bn wants[2] = {bn(), bn()};
        ASSERT_TRUE(BN_mod_exp_mont(wants[0].get(), shorter.get(), p.get(), m.get(), ctx.get(), nullptr));
        ASSERT_TRUE(BN_mod_exp_mont(wants[1].get(), above.get(), p.get(), m.get(), ctx.get(), nullptr));
        BN_set_flags(p.get(), BN_FLG_CONSTTIME);
        for (int k = 0; k < 2; k++) {
            Bn *a = k == 0 ? &shorter : &above;
            const Bn &want = wants[k];
            Bn r = bn();
            secret_words(a->get());
            secret_words(p.get());
            ASSERT_TRUE(BN_mod_exp_mont_consttime(r.get(), a->get(), p.get(), m.get(), ctx.get(), mont.get()));
            // The Montgomery front, which takes the same path for a flagged
            // exponent and normalises the result itself.
            Bn front = bn();
            ASSERT_TRUE(BN_mod_exp_mont(front.get(), a->get(), p.get(), m.get(), ctx.get(), mont.get()));
            public_words(a->get());
            public_words(p.get());
            public_result(r.get());
            public_result(front.get());
            EXPECT_TRUE(bn_eq(want.get(), r.get()));
            EXPECT_TRUE(bn_eq(want.get(), front.get()));
        }
    }
}

// Bases the caller may hand over unreduced: one word, longer than the
// modulus (reduced by Montgomery products, not by a division of the secret
// words), negative; exponents of one word and a few bits.
TEST_F(BnConstantTimeTest, ShortAndLongBasesAndShortExponents) {
    for (int words : {1, 2, 4, 5, 8, 16}) {
        SCOPED_TRACE("modulus words " + std::to_string(words));
        Bn m = fill(words, 0x9E3779B97F4A7C15ull & BN_MASK2);
        m->d[words - 1] = (m->d[words - 1] >> 3) | (BN_TBIT >> 1);
        m->d[0] |= 1;
        Mont mont(BN_MONT_CTX_new());
        ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
        Bn one_word = word(0xC0FFEE1234567ull & BN_MASK2), longer = fill(words + 1, 0x2545F4914F6CDD1Dull & BN_MASK2);
        Bn twice = fill(2 * words, 0x5851F42Dul), thrice = fill(3 * words, 0xBF58476D1CE4E5B9ull & BN_MASK2);
        Bn negative = fill(words + 1, 0x94D049BB133111EBull & BN_MASK2);
        BN_set_negative(negative.get(), 1);
        Bn full_exp = fill(words, 0x165667B1ul), three_bits = word(5), one_bit = word(1);
        for (BIGNUM *p : {full_exp.get(), three_bits.get(), one_bit.get()}) {
            for (BIGNUM *a : {one_word.get(), longer.get(), twice.get(), thrice.get(), negative.get()}) {
                SCOPED_TRACE("base words " + std::to_string(bn_get_top(a)) + (BN_is_negative(a) ? " negative" : "") +
                             ", exponent bits " + std::to_string(BN_num_bits(p)));
                Bn want = bn(), r = bn();
                ASSERT_TRUE(BN_mod_exp_mont(want.get(), a, p, m.get(), ctx.get(), nullptr));
                secret_words(a);
                secret_words(p);
                ASSERT_TRUE(BN_mod_exp_mont_consttime(r.get(), a, p, m.get(), ctx.get(), mont.get()));
                public_words(a);
                public_words(p);
                public_result(r.get());
                EXPECT_TRUE(bn_eq(want.get(), r.get()));
            }
        }
    }
}

// Bases and exponents at the edges: zero (no words), one, m - 1, m itself
// (which reduces to zero), one bit and a few bits; the exponent of zero words
// gives 1 whatever the base (its word count is public).  Through
// BN_mod_exp_mont_consttime and BN_mod_exp with a flagged exponent.
TEST_F(BnConstantTimeTest, EdgeBasesAndExponents) {
    for (int words : {1, 3, 8}) {
        SCOPED_TRACE("modulus words " + std::to_string(words));
        Bn m = fill(words, 0xD6E8FEB86659FD93ull & BN_MASK2);
        m->d[words - 1] |= BN_TBIT;
        Mont mont(BN_MONT_CTX_new());
        ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
        Bn zero = bn(), one = word(1), below = bn(), same = bn();
        ASSERT_TRUE(BN_copy(below.get(), m.get()));
        ASSERT_TRUE(BN_sub_word(below.get(), 1));
        ASSERT_TRUE(BN_copy(same.get(), m.get()));
        Bn no_exp = bn(), e1 = word(1), e3 = word(6), full = fill(words, 0x9FB21C651E98DF25ull & BN_MASK2);
        for (BIGNUM *p : {no_exp.get(), e1.get(), e3.get(), full.get()}) {
            for (BIGNUM *a : {zero.get(), one.get(), below.get(), same.get()}) {
                SCOPED_TRACE("base " + hex_of(a) + ", exponent " + hex_of(p));
                Bn want = bn(), r = bn(), front = bn(), flagged = bn();
                ASSERT_TRUE(BN_mod_exp_simple(want.get(), a, p, m.get(), ctx.get()));
                ASSERT_TRUE(BN_copy(flagged.get(), p));
                BN_set_flags(flagged.get(), BN_FLG_CONSTTIME);
                secret_words(a);
                secret_words(flagged.get());
                ASSERT_TRUE(BN_mod_exp_mont_consttime(r.get(), a, flagged.get(), m.get(), ctx.get(), mont.get()));
                ASSERT_TRUE(BN_mod_exp(front.get(), a, flagged.get(), m.get(), ctx.get()));
                public_words(a);
                public_words(flagged.get());
                public_result(r.get());
                public_result(front.get());
                EXPECT_TRUE(bn_eq(want.get(), r.get()));
                EXPECT_TRUE(bn_eq(want.get(), front.get()));
            }
        }
    }
}

// Marks a Montgomery context's modulus, R^2 and n0 secret, or public again.
void mont_secret(const BN_MONT_CTX *mont, bool on) {
    for (const BIGNUM *b : {&mont->N, &mont->RR}) (on ? secret_words : public_words)(b);
    if (on) {
        vnr::ct::secret(mont->n0, sizeof mont->n0);
    } else {
        vnr::ct::declassify(mont->n0, sizeof mont->n0);
    }
}

// An RSA private operation in CRT form: m1 = c^dP mod p and m2 = c^dQ mod q
// in one call, the primes, their Montgomery contexts (set up beforehand, as
// the key caches them), the bases and the exponents all secret but the
// primes' lowest byte: an even modulus is refused, so its parity is public
// (every RSA prime is odd).  An even first modulus still gives the second
// result.
// The word rows the Montgomery contexts run with: the opener's, and on
// x86-64 the MULX/ADX row wherever it can run.  Valgrind's processor does
// not report ADX, so under memcheck (which runs the instructions all the
// same) the row is put into the contexts by hand.
std::vector<const bn_word_fns *> montgomery_rows() {
    std::vector<const bn_word_fns *> rows = {nullptr};
#if defined(__x86_64__)
    const uint64_t mulx = VNR_CAP_X86_BMI2 | VNR_CAP_X86_ADX;
    EXPECT_EQ(mulx, kBnWordPaths[0].needs);
    if ((vnrtest::host_x86_caps() & mulx) == mulx || vnr::ct::running_on_valgrind())
        rows.push_back(&kBnWordPaths[0].fns);
#endif
    return rows;
}

TEST_F(BnConstantTimeTest, CrtPairWithSecretModuli) {
    std::vector<std::pair<const bn_word_fns *, int>> cases;
    for (const bn_word_fns *row : montgomery_rows())
        for (int words : {2, 4, 1024 / BN_BITS2, 2048 / BN_BITS2}) cases.push_back({row, words});
    for (const auto &[row, words] : cases) {
        SCOPED_TRACE("prime words " + std::to_string(words) + (row ? ", MULX/ADX row" : ", the opener's row"));
        Bn p = fill(words, 0x94D049BB133111EBull & BN_MASK2), q = fill(words, 0xBF58476D1CE4E5B9ull & BN_MASK2);
        p->d[words - 1] |= BN_TBIT;
        q->d[words - 1] |= BN_TBIT;
        Bn c = fill(2 * words, 0x2545F4914F6CDD1Dull & BN_MASK2);
        Bn dp = fill(words, 0x5851F42Dul), dq = fill(words, 0x14057B7Ful);
        Bn want1 = bn(), want2 = bn();
        ASSERT_TRUE(BN_mod_exp_mont(want1.get(), c.get(), dp.get(), p.get(), ctx.get(), nullptr));
        ASSERT_TRUE(BN_mod_exp_mont(want2.get(), c.get(), dq.get(), q.get(), ctx.get(), nullptr));
        Mont mp(BN_MONT_CTX_new()), mq(BN_MONT_CTX_new());
        ASSERT_TRUE(BN_MONT_CTX_set(mp.get(), p.get(), ctx.get()));
        ASSERT_TRUE(BN_MONT_CTX_set(mq.get(), q.get(), ctx.get()));
        if (row) mp->words = mq->words = row;
        for (BIGNUM *x : {p.get(), q.get(), c.get(), dp.get(), dq.get()}) BN_set_flags(x, BN_FLG_CONSTTIME);
        // Everything but the parity of the primes.
        auto mark = [&](bool on) {
            for (BIGNUM *x : {p.get(), q.get(), c.get(), dp.get(), dq.get()}) (on ? secret_words : public_words)(x);
            mont_secret(mp.get(), on);
            mont_secret(mq.get(), on);
            if (!on) return;
            constexpr size_t kLow = std::endian::native == std::endian::big ? sizeof(BN_ULONG) - 1 : 0;
            for (const BIGNUM *x : {p.get(), q.get(), &mp->N, &mq->N})
                vnr::ct::declassify(reinterpret_cast<const unsigned char *>(&x->d[0]) + kLow, 1);
        };
        Bn r1 = bn(), r2 = bn();
        mark(true);
        const int ok = BN_mod_exp_mont_consttime_x2(r1.get(), c.get(), dp.get(), p.get(), mp.get(), r2.get(), c.get(),
                                                    dq.get(), q.get(), mq.get(), ctx.get());
        mark(false);
        ASSERT_EQ(1, ok);
        public_result(r1.get());
        public_result(r2.get());
        EXPECT_TRUE(bn_eq(want1.get(), r1.get()));
        EXPECT_TRUE(bn_eq(want2.get(), r2.get()));
    }
    Bn even = word(10), odd = word(11), a = word(3), e = word(5), r1 = bn(), r2 = bn();
    EXPECT_EQ(0, BN_mod_exp_mont_consttime_x2(r1.get(), a.get(), e.get(), even.get(), nullptr, r2.get(), a.get(),
                                              e.get(), odd.get(), nullptr, ctx.get()));
    ERR_clear_queue();
    EXPECT_TRUE(BN_is_word(r2.get(), 1));  // 3^5 = 243 = 22 * 11 + 1
}

// The gcd of secret numbers (common factors of two included), and the
// inverse of a flagged secret number modulo a secret odd or even modulus
// (RSA's q^-1 mod p and d = e^-1 mod lcm(p - 1, q - 1)), also when none
// exists.
TEST_F(BnConstantTimeTest, GcdAndFlaggedInverseWithSecretOperands) {
    for (int words : {2, 4, 256 / BN_BITS2, 2048 / BN_BITS2}) {
        SCOPED_TRACE("words " + std::to_string(words));
        Bn a = fill(words, 0x9E3779B97F4A7C15ull & BN_MASK2), b = fill(words, 0xD1B54A32D192ED03ull & BN_MASK2);
        ASSERT_TRUE(BN_lshift(a.get(), a.get(), 37));
        ASSERT_TRUE(BN_lshift(b.get(), b.get(), 41));
        ASSERT_TRUE(BN_mul_word(b.get(), 3 * 5));
        ASSERT_TRUE(BN_mul_word(a.get(), 5 * 7));
        Bn want = bn(), r = bn();
        ASSERT_TRUE(BN_gcd(want.get(), a.get(), b.get(), ctx.get()));
        secret_words(a.get());
        secret_words(b.get());
        ASSERT_TRUE(BN_gcd(r.get(), a.get(), b.get(), ctx.get()));
        public_words(a.get());
        public_words(b.get());
        public_result(r.get());
        EXPECT_TRUE(bn_eq(want.get(), r.get()));

        // Odd modulus, even modulus, and one sharing a factor with the base.
        Bn odd = fill(words, 0x94D049BB133111EBull & BN_MASK2), even = bn(), shared = bn();
        Bn x = fill(words, 0xBF58476D1CE4E5B9ull & BN_MASK2), g = bn();
        ASSERT_TRUE(BN_mul_word(x.get(), 3));
        // x odd, a multiple of 3 and coprime to the odd modulus (not one).
        if (!BN_is_odd(x.get())) {
            ASSERT_TRUE(BN_add_word(x.get(), 3));
        }
        while (BN_mod_word(odd.get(), 3) == 0) {
            ASSERT_TRUE(BN_add_word(odd.get(), 2));
        }
        for (;;) {
            ASSERT_TRUE(BN_gcd(g.get(), x.get(), odd.get(), ctx.get()));
            if (BN_is_one(g.get())) break;
            ASSERT_TRUE(BN_add_word(x.get(), 6));
        }
        ASSERT_TRUE(BN_lshift1(even.get(), odd.get()));
        ASSERT_TRUE(BN_copy(shared.get(), odd.get()));
        ASSERT_TRUE(BN_mul_word(shared.get(), 3));
        Bn flagged = bn();
        ASSERT_TRUE(BN_copy(flagged.get(), x.get()));
        BN_set_flags(flagged.get(), BN_FLG_CONSTTIME);
        for (BIGNUM *mod : {odd.get(), even.get(), shared.get()}) {
            Bn plain = bn(), inv = bn();
            BIGNUM *got_plain = BN_mod_inverse(plain.get(), x.get(), mod, ctx.get());
            ERR_clear_queue();
            EXPECT_EQ(mod != shared.get(), got_plain != nullptr);
            secret_words(flagged.get());
            secret_words(mod);
            BIGNUM *got = BN_mod_inverse(inv.get(), flagged.get(), mod, ctx.get());
            public_words(flagged.get());
            public_words(mod);
            ERR_clear_queue();
            EXPECT_EQ(got_plain != nullptr, got != nullptr);
            if (!got) continue;
            public_result(inv.get());
            EXPECT_TRUE(bn_eq(plain.get(), inv.get()));
        }
    }
}

// The gcd of operands of unequal lengths and signs (only the lengths and
// the signs are public), and the coprimality test, whose first operand it
// flags.
TEST_F(BnConstantTimeTest, GcdOfUnequalLengthsAndCoprimality) {
    for (int words : {1, 3, 2048 / BN_BITS2}) {
        SCOPED_TRACE("words " + std::to_string(words));
        Bn a = fill(words, 0x9E3779B97F4A7C15ull & BN_MASK2), b = fill(2 * words + 1, 0xD1B54A32D192ED03ull & BN_MASK2);
        ASSERT_TRUE(BN_mul_word(a.get(), 6));
        ASSERT_TRUE(BN_mul_word(b.get(), 10));
        BN_set_negative(b.get(), 1);
        Bn want = bn(), r = bn(), ra = bn();
        ASSERT_TRUE(BN_gcd(want.get(), a.get(), b.get(), ctx.get()));
        secret_words(a.get());
        secret_words(b.get());
        ASSERT_TRUE(BN_gcd(r.get(), a.get(), b.get(), ctx.get()));
        ASSERT_TRUE(BN_gcd(ra.get(), b.get(), a.get(), ctx.get()));
        public_words(a.get());
        public_words(b.get());
        public_result(r.get());
        public_result(ra.get());
        EXPECT_TRUE(bn_eq(want.get(), r.get()));
        EXPECT_TRUE(bn_eq(want.get(), ra.get()));
        EXPECT_FALSE(BN_is_one(want.get()));

        // Coprime after the common factors are divided out, not before.
        Bn x = bn(), y = bn(), rem = bn();
        ASSERT_TRUE(BN_div(x.get(), rem.get(), a.get(), want.get(), ctx.get()));
        ASSERT_TRUE(BN_div(y.get(), rem.get(), b.get(), want.get(), ctx.get()));
        BN_set_negative(y.get(), 0);
        Bn g = bn();
        ASSERT_TRUE(BN_gcd(g.get(), x.get(), y.get(), ctx.get()));
        const bool want_coprime = BN_is_one(g.get());
        BN_set_negative(b.get(), 0);
        for (auto [u, v, expect] : {std::tuple{a.get(), b.get(), false}, std::tuple{x.get(), y.get(), want_coprime}}) {
            secret_words(u);
            secret_words(v);
            const int coprime = BN_are_coprime(u, v, ctx.get());
            public_words(u);
            public_words(v);
            EXPECT_EQ(expect, coprime == 1);
            EXPECT_TRUE(BN_get_flags(u, BN_FLG_CONSTTIME));
            EXPECT_EQ(0u, ERR_peek_oldest_code());
        }
    }
}

}  // namespace

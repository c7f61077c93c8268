// Constant time: the secret operands are marked undefined for valgrind's
// memcheck (internal/ct.h, in a build with VNR_CT_VALGRIND), which then
// reports any branch or memory index that depends on them; the results are
// declassified before they are compared.  Run under memcheck this test
// fails on such a use; run natively it checks the values only.
//
// Covered: the fixed-window exponentiation with a secret exponent (its
// scatter, gather and window reads) over every Montgomery routine (generic
// below four words, word-serial, four-word, squaring), the conversion and
// products of a secret base, the
// flagged Montgomery front, the masked swap, the flagged bit length and
// comparison, the fixed-top modular sum and difference, and the padded
// byte writer.

#include "bn_test_util.h"

#include "internal/ct.h"

using namespace bntest;

namespace {

using BnConstantTimeTest = BnTest;

void secret_words(const BIGNUM *a) { vnr::ct::secret(bn_get_words(a), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(a))); }
void public_words(const BIGNUM *a) {
    vnr::ct::declassify(bn_get_words(a), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(a)));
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

}  // namespace

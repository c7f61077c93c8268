// Differential tests against GMP on random operands up to 8,192 bits, with
// sizes chosen to cross every switch between methods: the comba, schoolbook
// and (partial) Karatsuba products and squares, one-word and longer
// divisors, the word-level Montgomery routines (word-serial, four-word,
// squaring) and the generic path, the binary and Euclidean inverses.  The
// products, squares and Montgomery products run once per row of the word
// routines this processor reaches (the MULX/ADX row and the portable one),
// and the word routines of each row are compared with the portable row's
// word for word, carries at the edges (all-ones words) included.

#include "../../../crypto/bn/bn_local.h"
#include "bn_test_util.h"
#include "host_caps.h"
#include "impl_rows.h"

#include <gmp.h>

#include <iterator>
#include <random>

using namespace bntest;

namespace {

constexpr int W = BN_BITS2;

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
    Mpz(const Mpz &) = delete;
    Mpz &operator=(const Mpz &) = delete;
};

void to_mpz(mpz_t out, const BIGNUM *a) {
    std::vector<unsigned char> buf(static_cast<size_t>(BN_num_bytes(a)) + 1);
    int n = BN_bn2bin(a, buf.data());
    mpz_import(out, static_cast<size_t>(n), 1, 1, 0, 0, buf.data());
    if (BN_is_negative(a)) mpz_neg(out, out);
}

// Equality with GMP's value, printing both in hexadecimal on failure.
::testing::AssertionResult same(const mpz_t want, const BIGNUM *got) {
    Mpz g;
    to_mpz(g.v, got);
    if (mpz_cmp(want, g.v) == 0) return ::testing::AssertionSuccess();
    char *w = mpz_get_str(nullptr, 16, want);
    std::string ws = w;
    free(w);
    return ::testing::AssertionFailure() << "GMP " << ws << "\n got " << hex_of(got);
}

class BnGmpTest : public BnTest {
protected:
    std::mt19937_64 rng{20240531};

    // Runs body once for each row of the word routines this processor
    // reaches, with the others switched off in the opener and a scratch
    // context made under that setting (a context picks its row when made).
    template <class Body>
    void for_each_word_path(Body body) {
        for (const vnrtest::reached_row &path : vnrtest::reached_rows("bn words", kBnWordPaths)) {
            const uint64_t before = vnr_cpu_caps_switch_off(path.mask);
            ctx.reset(BN_CTX_new());
            ASSERT_TRUE(ctx);
            const bn_word_fns &row = bn_words();
            SCOPED_TRACE(std::string("word routines ") + vnr::impl_select(kBnWordPaths)->name);
            body(row);
            vnr_cpu_caps_switch_off(before);
        }
        ctx.reset(BN_CTX_new());
    }

    // A random number of exactly the given words (top word non-zero), with
    // now and then a run of all-ones or zero words to reach the carries.
    Bn random_words(int words, bool negative_ok = false) {
        Bn b = bn();
        EXPECT_TRUE(bn_wexpand(b.get(), words));
        int style = static_cast<int>(rng() % 4);
        for (int i = 0; i < words; i++) {
            BN_ULONG w = static_cast<BN_ULONG>(rng());
            if (style == 1 && rng() % 3 == 0) w = BN_MASK2;
            if (style == 2 && rng() % 3 == 0) w = 0;
            b->d[i] = w;
        }
        if (words > 0 && b->d[words - 1] == 0) b->d[words - 1] = 1;
        if (style == 3 && words > 0) b->d[words - 1] |= BN_TBIT;
        b->top = words;
        if (negative_ok && rng() % 2) b->neg = 1;
        bn_correct_top(b.get());
        return b;
    }
    Bn random_odd(int words) {
        Bn b = random_words(words);
        b->d[0] |= 1;
        return b;
    }
};


// Word counts around every method switch of the products, up to 128 words
// (8,192 bits on a 64-bit host).
std::vector<std::pair<int, int>> product_sizes() {
    std::vector<std::pair<int, int>> s;
    for (int a = 1; a <= 20; a++)
        for (int b = 1; b <= 20; b += (b < 4 ? 1 : 3)) s.push_back({a, b});
    int edges[] = {15, 16, 17, 24, 31, 32, 33, 47, 48, 63, 64, 65, 96, 127, 128};
    for (int e : edges) {
        s.push_back({e, e});
        s.push_back({e, e + 1});
        s.push_back({e + 1, e});
        s.push_back({e, e + 2});
        s.push_back({e, 3});
    }
    s.push_back({8192 / W, 8192 / W});
    return s;
}

TEST_F(BnGmpTest, ProductsAndSquares) {
    for_each_word_path([&](const bn_word_fns &) {
        for (auto [al, bl] : product_sizes()) {
            SCOPED_TRACE("words " + std::to_string(al) + " x " + std::to_string(bl));
            for (int rep = 0; rep < 6; rep++) {
                Bn a = random_words(al, true), b = random_words(bl, true), r = bn();
                // Low halves made small (at the top split or below it), so that
                // the halves compare every way and all four signs of the
                // Karatsuba middle term occur.
                auto shrink = [&](BIGNUM *x, int words, int level) {
                    int split = words - 1;
                    for (int l = 0; l < level; l++) split /= 2;
                    for (int i = 1; i < split && i < words - 1; i++) x->d[i] = 0;
                };
                if (rep >= 2) {
                    shrink(a.get(), al, rep & 1 ? 1 : 2);
                    if (rep >= 4) shrink(b.get(), bl, rep & 1 ? 2 : 1);
                }
                Mpz ma, mb, mr;
                to_mpz(ma.v, a.get());
                to_mpz(mb.v, b.get());
                mpz_mul(mr.v, ma.v, mb.v);
                ASSERT_TRUE(BN_mul(r.get(), a.get(), b.get(), ctx.get()));
                EXPECT_TRUE(same(mr.v, r.get()));
                // In place.
                ASSERT_TRUE(BN_mul(a.get(), a.get(), b.get(), ctx.get()));
                EXPECT_TRUE(same(mr.v, a.get()));
                mpz_mul(mr.v, mb.v, mb.v);
                ASSERT_TRUE(BN_sqr(r.get(), b.get(), ctx.get()));
                EXPECT_TRUE(same(mr.v, r.get()));
                ASSERT_TRUE(BN_sqr(b.get(), b.get(), ctx.get()));
                EXPECT_TRUE(same(mr.v, b.get()));
            }
        }
    });
}

// Halves that are equal reach the zero middle product of Karatsuba.
TEST_F(BnGmpTest, KaratsubaWithEqualHalves) {
    for_each_word_path([&](const bn_word_fns &) {
        for (int words : {16, 17, 32, 33, 64}) {
            Bn a = random_words(words);
            int half = words / 2;
            for (int i = 0; i < half && half + i < words; i++) a->d[half + i] = a->d[i];
            bn_correct_top(a.get());
            Bn r = bn();
            Mpz ma, mr;
            to_mpz(ma.v, a.get());
            mpz_mul(mr.v, ma.v, ma.v);
            ASSERT_TRUE(BN_mul(r.get(), a.get(), a.get(), ctx.get()));
            EXPECT_TRUE(same(mr.v, r.get())) << words;
            ASSERT_TRUE(BN_sqr(r.get(), a.get(), ctx.get()));
            EXPECT_TRUE(same(mr.v, r.get())) << words;
        }
    });
}

TEST_F(BnGmpTest, DivisionAndRemainders) {
    for (int dl = 1; dl <= 130; dl += (dl < 20 ? 1 : 13)) {
        for (int extra : {-1, 0, 1, 2, 7, 40}) {
            int nl = dl + extra;
            if (nl < 1) continue;
            SCOPED_TRACE("divisor words " + std::to_string(dl) + ", dividend " + std::to_string(nl));
            Bn n = random_words(nl, true), d = random_words(dl, true);
            if (extra == 0 && rng() % 2) n->d[nl - 1] = d->d[dl - 1];  // an estimate of all ones
            Mpz mn, md, mq, mr;
            to_mpz(mn.v, n.get());
            to_mpz(md.v, d.get());
            mpz_tdiv_qr(mq.v, mr.v, mn.v, md.v);
            Bn q = bn(), r = bn();
            ASSERT_TRUE(BN_div(q.get(), r.get(), n.get(), d.get(), ctx.get()));
            EXPECT_TRUE(same(mq.v, q.get()));
            EXPECT_TRUE(same(mr.v, r.get()));
            mpz_mod(mr.v, mn.v, md.v);
            ASSERT_TRUE(BN_nnmod(r.get(), n.get(), d.get(), ctx.get()));
            EXPECT_TRUE(same(mr.v, r.get()));
            if (dl == 1) {
                BN_ULONG w = d->d[0];
                Bn c(BN_dup(n.get()));
                mpz_tdiv_qr_ui(mq.v, mr.v, mn.v, w);
                BN_ULONG rem = BN_div_word(c.get(), w);
                EXPECT_TRUE(same(mq.v, c.get()));
                EXPECT_EQ(mpz_get_ui(mr.v), rem);
                EXPECT_EQ(mpz_get_ui(mr.v), BN_mod_word(n.get(), w));
            }
            // Reciprocal division by the same divisor.
            BN_RECP_CTX *recp = BN_RECP_CTX_new();
            ASSERT_TRUE(BN_RECP_CTX_set(recp, d.get(), ctx.get()));
            mpz_tdiv_qr(mq.v, mr.v, mn.v, md.v);
            // (the reciprocal quotient's sign follows both signs)
            ASSERT_TRUE(BN_div_recp(q.get(), r.get(), n.get(), recp, ctx.get()));
            EXPECT_TRUE(same(mq.v, q.get()));
            EXPECT_TRUE(same(mr.v, r.get()));
            BN_RECP_CTX_free(recp);
        }
    }
}

// Moduli whose word counts reach the word-serial routine (not a multiple of
// four, below 32 words), the four-word routine, the squaring routine
// (multiples of eight) and the generic path (below four words, or from 33
// words when not a multiple of four).
TEST_F(BnGmpTest, ModularPowersAndMontgomeryProducts) {
    for_each_word_path([&](const bn_word_fns &) {
        std::vector<int> sizes;
        for (int m = 1; m <= 20; m++) sizes.push_back(m);
        for (int m : {24, 31, 32, 33, 36, 40, 48, 63, 64, 65}) sizes.push_back(m);
        sizes.push_back(8192 / W);
        for (int ml : sizes) {
            SCOPED_TRACE("modulus words " + std::to_string(ml));
            Bn m = random_odd(ml);
            Bn a = random_words(ml);
            Bn p = random_words(ml >= 64 ? 2 : (rng() % 2 ? ml : 1 + static_cast<int>(rng() % 3)));
            Mpz mm, ma, mp, mr;
            to_mpz(mm.v, m.get());
            to_mpz(ma.v, a.get());
            to_mpz(mp.v, p.get());
            mpz_powm(mr.v, ma.v, mp.v, mm.v);
            Bn r = bn();
            ASSERT_TRUE(BN_mod_exp_mont(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
            EXPECT_TRUE(same(mr.v, r.get())) << "Montgomery";
            ASSERT_TRUE(BN_mod_exp_mont_consttime(r.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
            EXPECT_TRUE(same(mr.v, r.get())) << "constant time";
            ASSERT_TRUE(BN_mod_exp(r.get(), a.get(), p.get(), m.get(), ctx.get()));
            EXPECT_TRUE(same(mr.v, r.get())) << "front";
            if (ml <= 20) {
                // An even modulus goes through the reciprocal variant.
                Bn e = random_words(ml);
                BN_clear_bit(e.get(), 0);
                if (BN_is_zero(e.get())) BN_set_word(e.get(), 2);
                Mpz me;
                to_mpz(me.v, e.get());
                mpz_powm(mr.v, ma.v, mp.v, me.v);
                ASSERT_TRUE(BN_mod_exp(r.get(), a.get(), p.get(), e.get(), ctx.get()));
                EXPECT_TRUE(same(mr.v, r.get())) << "reciprocal";
            }
            // Montgomery products of fixed-top operands, squares included.
            Mont mont(BN_MONT_CTX_new());
            ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
            Bn x = bn(), y = bn(), xm = bn(), ym = bn(), z = bn();
            ASSERT_TRUE(BN_nnmod(x.get(), a.get(), m.get(), ctx.get()));
            Bn yr = random_words(ml);
            ASSERT_TRUE(BN_nnmod(y.get(), yr.get(), m.get(), ctx.get()));
            ASSERT_TRUE(bn_to_mont_fixed_top(xm.get(), x.get(), mont.get(), ctx.get()));
            ASSERT_TRUE(bn_to_mont_fixed_top(ym.get(), y.get(), mont.get(), ctx.get()));
            ASSERT_TRUE(bn_mul_mont_fixed_top(z.get(), xm.get(), ym.get(), mont.get(), ctx.get()));
            ASSERT_TRUE(BN_from_montgomery(z.get(), z.get(), mont.get(), ctx.get()));
            Mpz mx, my;
            to_mpz(mx.v, x.get());
            to_mpz(my.v, y.get());
            mpz_mul(mr.v, mx.v, my.v);
            mpz_mod(mr.v, mr.v, mm.v);
            EXPECT_TRUE(same(mr.v, z.get())) << "product";
            ASSERT_TRUE(bn_mul_mont_fixed_top(z.get(), xm.get(), xm.get(), mont.get(), ctx.get()));
            ASSERT_TRUE(BN_from_montgomery(z.get(), z.get(), mont.get(), ctx.get()));
            mpz_mul(mr.v, mx.v, mx.v);
            mpz_mod(mr.v, mr.v, mm.v);
            EXPECT_TRUE(same(mr.v, z.get())) << "square";
        }
    });
}

// The Montgomery products and the constant-time power at 16 and 32 words
// (the halves of RSA-2048 and RSA-4096 keys, DSA and DH at 2048 bits) and
// one word either side, on the edge operands: 0, 1, m - 1 and all-ones
// words, modulo a random odd m with its top bit set and modulo 2^k - 1.
// Every row's product beside the portable row's and GMP's; the power's
// exponents all ones (the last table entry at every window), 1 and m - 1.
TEST_F(BnGmpTest, MontgomeryEdgeOperandsAtTheRsaSizes) {
    const bn_word_fns &ref = bn_words_generic();
    for_each_word_path([&](const bn_word_fns &f) {
        for (int n : {15, 16, 17, 31, 32, 33}) {
            for (bool all_ones : {false, true}) {
                SCOPED_TRACE("words " + std::to_string(n) + (all_ones ? ", m = 2^k - 1" : ", random m"));
                Bn m = random_odd(n);
                if (all_ones) {
                    ASSERT_TRUE(bn_wexpand(m.get(), n));
                    for (int i = 0; i < n; i++) m->d[i] = BN_MASK2;
                    m->top = n;
                }
                BN_set_bit(m.get(), n * W - 1);
                Mont mont(BN_MONT_CTX_new());
                ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
                Mpz mm, mi;
                to_mpz(mm.v, m.get());
                mpz_set_ui(mi.v, 1);
                mpz_mul_2exp(mi.v, mi.v, static_cast<mp_bitcnt_t>(n * W));
                ASSERT_TRUE(mpz_invert(mi.v, mi.v, mm.v));
                // The operands as n words each: 0, 1, m - 1, a random one and
                // one of all-ones words below m.
                // Edge value k: 0, 1, m - 1, random below m.
                auto edge = [&](BIGNUM *v, int k) -> bool {
                    switch (k) {
                    case 0: return BN_set_word(v, 0);
                    case 1: return BN_set_word(v, 1);
                    case 2: return BN_sub(v, m.get(), BN_value_one());
                    default: return BN_nnmod(v, random_words(n).get(), m.get(), ctx.get());
                    }
                };
                std::vector<std::vector<BN_ULONG>> ops;
                Bn v = bn();
                for (int k = 0; k < 5; k++) {
                    ASSERT_TRUE(edge(v.get(), k == 4 ? 2 : k));
                    std::vector<BN_ULONG> w(static_cast<size_t>(n));
                    ASSERT_TRUE(bn_copy_words(w.data(), v.get(), n));
                    if (k == 4) {
                        // All-ones words under a top word one below m's.
                        for (int i = 0; i + 1 < n; i++) w[static_cast<size_t>(i)] = BN_MASK2;
                        w[static_cast<size_t>(n - 1)] = m->d[n - 1] - 1;
                    }
                    ops.push_back(w);
                }
                for (const auto &x : ops) {
                    for (const auto &y : ops) {
                        std::vector<BN_ULONG> z1(x.size()), z2(x.size());
                        for (bool squared : {false, true}) {
                            const auto &second = squared ? x : y;
                            ASSERT_EQ(1, f.mul_mont(z2.data(), x.data(), second.data(), m->d, mont->n0, n));
                            if (ref.mul_mont(z1.data(), x.data(), second.data(), m->d, mont->n0, n)) {
                                EXPECT_EQ(z1, z2);
                            }
                            Mpz mx, my, mr;
                            Bn bx = bn(), by = bn(), z = bn();
                            ASSERT_TRUE(bn_set_words(bx.get(), x.data(), n));
                            ASSERT_TRUE(bn_set_words(by.get(), second.data(), n));
                            ASSERT_TRUE(bn_set_words(z.get(), z2.data(), n));
                            to_mpz(mx.v, bx.get());
                            to_mpz(my.v, by.get());
                            mpz_mul(mr.v, mx.v, my.v);
                            mpz_mul(mr.v, mr.v, mi.v);
                            mpz_mod(mr.v, mr.v, mm.v);
                            EXPECT_TRUE(same(mr.v, z.get())) << (squared ? "square" : "product");
                        }
                    }
                }
                // Powers: bases 0, 1, m - 1 and random; exponents of all-ones
                // words, 1 and m - 1.
                Bn ones = bn(), e = bn(), r = bn(), a = bn();
                ASSERT_TRUE(bn_wexpand(ones.get(), n));
                for (int i = 0; i < n; i++) ones->d[i] = BN_MASK2;
                ones->top = n;
                for (int k = 0; k < 4; k++) {
                    ASSERT_TRUE(edge(a.get(), k));
                    for (int j = 0; j < 3; j++) {
                        ASSERT_TRUE(j == 0 ? BN_copy(e.get(), ones.get()) != nullptr : edge(e.get(), j));
                        Mpz ma, me, mr;
                        to_mpz(ma.v, a.get());
                        to_mpz(me.v, e.get());
                        mpz_powm(mr.v, ma.v, me.v, mm.v);
                        ASSERT_TRUE(
                            BN_mod_exp_mont_consttime(r.get(), a.get(), e.get(), m.get(), ctx.get(), mont.get()));
                        EXPECT_TRUE(same(mr.v, r.get())) << "power, base " << k << ", exponent " << j;
                    }
                }
            }
        }
    });
}

TEST_F(BnGmpTest, DoubleAndWordPowers) {
    for (int ml : {1, 3, 4, 8, 17, 32, 33}) {
        Bn m = random_odd(ml), a1 = random_words(ml), a2 = random_words(ml), p1 = random_words(ml),
           p2 = random_words(ml / 2 + 1);
        Mpz mm, ma1, ma2, mp1, mp2, t, mr;
        to_mpz(mm.v, m.get());
        to_mpz(ma1.v, a1.get());
        to_mpz(ma2.v, a2.get());
        to_mpz(mp1.v, p1.get());
        to_mpz(mp2.v, p2.get());
        mpz_powm(mr.v, ma1.v, mp1.v, mm.v);
        mpz_powm(t.v, ma2.v, mp2.v, mm.v);
        mpz_mul(mr.v, mr.v, t.v);
        mpz_mod(mr.v, mr.v, mm.v);
        Bn r = bn();
        ASSERT_TRUE(BN_mod_exp2_mont(r.get(), a1.get(), p1.get(), a2.get(), p2.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(same(mr.v, r.get())) << ml;
        BN_ULONG w = static_cast<BN_ULONG>(rng());
        mpz_set_ui(t.v, w);
        mpz_powm(mr.v, t.v, mp1.v, mm.v);
        ASSERT_TRUE(BN_mod_exp_mont_word(r.get(), w, p1.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(same(mr.v, r.get())) << ml;
    }
}

TEST_F(BnGmpTest, GcdAndInverses) {
    // Odd moduli up to 2,048 bits take the binary inverse, longer ones and
    // even ones the Euclidean; flagged operands the branch-free form.
    for (int words : {1, 2, 5, 16, 2048 / W - 1, 2048 / W, 2048 / W + 1, 8192 / W}) {
        for (int rep = 0; rep < 3; rep++) {
            Bn a = random_words(words, true), n = random_words(words);
            if (rep == 1) BN_set_bit(n.get(), 0);
            Mpz ma, mn, mr, mg;
            to_mpz(ma.v, a.get());
            to_mpz(mn.v, n.get());
            mpz_gcd(mg.v, ma.v, mn.v);
            Bn r = bn();
            ASSERT_TRUE(BN_gcd(r.get(), a.get(), n.get(), ctx.get()));
            EXPECT_TRUE(same(mg.v, r.get())) << words;
            int has = mpz_invert(mr.v, ma.v, mn.v);
            BIGNUM *inv = BN_mod_inverse(r.get(), a.get(), n.get(), ctx.get());
            if (!has || mpz_cmp_ui(mn.v, 1) == 0) {
                EXPECT_EQ(nullptr, inv) << words;
                ERR_clear_queue();
                continue;
            }
            ASSERT_NE(nullptr, inv) << words;
            EXPECT_TRUE(same(mr.v, r.get())) << words;
            BN_set_flags(a.get(), BN_FLG_CONSTTIME);
            ASSERT_TRUE(BN_mod_inverse(r.get(), a.get(), n.get(), ctx.get()));
            EXPECT_TRUE(same(mr.v, r.get())) << words;
        }
    }
}

// The divstep gcd and the flagged inverse on many shapes: every word count
// up to 40 and a few long ones, common powers of two (up to whole words),
// odd and even moduli, bases above the modulus or of fewer words, negative
// bases, and the small cases 1 and 2.
// gcd(a, n) both ways round, and the inverse of a flagged copy of a
// modulo n, against GMP.
void gcd_and_flagged_inverse(const BIGNUM *a, const BIGNUM *n) {
    Mpz ma, mn, want_gcd, want_inv;
    to_mpz(ma.v, a);
    to_mpz(mn.v, n);
    mpz_gcd(want_gcd.v, ma.v, mn.v);
    Bn r = bn();
    Ctx ctx(BN_CTX_new());
    ASSERT_TRUE(BN_gcd(r.get(), a, n, ctx.get()));
    EXPECT_TRUE(same(want_gcd.v, r.get()));
    ASSERT_TRUE(BN_gcd(r.get(), n, a, ctx.get()));
    EXPECT_TRUE(same(want_gcd.v, r.get()));
    bool has = mpz_invert(want_inv.v, ma.v, mn.v) && mpz_cmp_ui(mn.v, 1) != 0;
    Bn flagged(BN_dup(a));
    BN_set_flags(flagged.get(), BN_FLG_CONSTTIME);
    BIGNUM *inv = BN_mod_inverse(r.get(), flagged.get(), n, ctx.get());
    EXPECT_EQ(has, inv != nullptr);
    if (inv) {
        EXPECT_TRUE(same(want_inv.v, r.get()));
    }
    ERR_clear_queue();
}

TEST_F(BnGmpTest, DivstepGcdAndInverseAgreeWithGmp) {
    std::vector<int> sizes;
    for (int i = 1; i <= 40; i++) sizes.push_back(i);
    for (int i : {64, 65, 128}) sizes.push_back(i);
    for (int words : sizes) {
        for (int rep = 0; rep < 6; rep++) {
            int awords = rep == 3 ? words + 1 : rep == 4 && words > 1 ? words - 1 : words;
            Bn a = random_words(awords, rep == 5), n = random_words(words);
            if (rep == 1) BN_set_bit(n.get(), 0);
            if (rep == 2) {
                // Common factors of two, some of them whole words.
                int shift = static_cast<int>(rng() % (2 * W));
                ASSERT_TRUE(BN_lshift(a.get(), a.get(), shift));
                ASSERT_TRUE(BN_lshift(n.get(), n.get(), shift + static_cast<int>(rng() % 3)));
            }
            SCOPED_TRACE(std::to_string(words) + " words, case " + std::to_string(rep));
            gcd_and_flagged_inverse(a.get(), n.get());
        }
    }
    // Small moduli and every base up to twice them.
    for (BN_ULONG m = 2; m < 70; m++) {
        for (BN_ULONG x = 0; x < 2 * m; x++) {
            SCOPED_TRACE(std::to_string(x) + " mod " + std::to_string(m));
            gcd_and_flagged_inverse(word(x).get(), word(m).get());
        }
    }
}

// The fast NIST reductions on random inputs of every width up to well past
// p^2 (the formula below it, the general remainder from it on).
TEST_F(BnGmpTest, NistReductionsAgreeWithGmp) {
    const struct {
        const BIGNUM *(*prime)(void);
        BN_nist_mod_fn mod;
    } primes[] = {{BN_get0_nist_prime_192, BN_nist_mod_192},
                  {BN_get0_nist_prime_224, BN_nist_mod_224},
                  {BN_get0_nist_prime_256, BN_nist_mod_256},
                  {BN_get0_nist_prime_384, BN_nist_mod_384},
                  {BN_get0_nist_prime_521, BN_nist_mod_521}};
    for (const auto &pr : primes) {
        const BIGNUM *p = pr.prime();
        int bits = BN_num_bits(p);
        Mpz mp;
        to_mpz(mp.v, p);
        for (int k = 1; k <= 2 * bits + 96; k++) {
            for (int rep = 0; rep < 2; rep++) {
                Bn a = bn();
                ASSERT_TRUE(BN_rand(a.get(), k, rep ? 0 : -1, 0));
                if (rep && rng() % 4 == 0) BN_set_negative(a.get(), 1);
                Mpz ma, mr;
                to_mpz(ma.v, a.get());
                mpz_mod(mr.v, ma.v, mp.v);
                Bn r = bn();
                ASSERT_TRUE(pr.mod(r.get(), a.get(), p, ctx.get()));
                EXPECT_TRUE(same(mr.v, r.get())) << bits << " " << hex_of(a.get());
            }
        }
    }
}

// Composites, primes and products of two primes, against GMP's test.
TEST_F(BnGmpTest, PrimalityAgreesWithGmp) {
    for (int bits : {16, 64, 127, 256, 512, 1024}) {
        for (int rep = 0; rep < 6; rep++) {
            Bn x = random_words((bits + W - 1) / W);
            BN_mask_bits(x.get(), bits);
            BN_set_bit(x.get(), 0);
            Mpz mx;
            to_mpz(mx.v, x.get());
            if (rep % 2) {
                mpz_nextprime(mx.v, mx.v);
                if (rep == 3) {
                    // A product of two primes passes no round.
                    Mpz q;
                    mpz_nextprime(q.v, mx.v);
                    mpz_mul(mx.v, mx.v, q.v);
                }
                std::vector<unsigned char> buf((mpz_sizeinbase(mx.v, 2) + 7) / 8);
                size_t n = 0;
                mpz_export(buf.data(), &n, 1, 1, 0, 0, mx.v);
                ASSERT_TRUE(BN_bin2bn(buf.data(), static_cast<int>(n), x.get()));
            }
            int want = mpz_probab_prime_p(mx.v, 30) ? 1 : 0;
            EXPECT_EQ(want, BN_check_prime(x.get(), ctx.get(), nullptr)) << hex_of(x.get());
            EXPECT_EQ(want, BN_is_prime_fasttest_ex(x.get(), 0, ctx.get(), 0, nullptr)) << hex_of(x.get());
        }
    }
}

TEST_F(BnGmpTest, GeneratedPrimesAreGmpPrimes) {
    for (int bits : {40, 256, 512}) {
        Bn p = bn();
        ASSERT_TRUE(BN_generate_prime_ex2(p.get(), bits, 0, nullptr, nullptr, nullptr, ctx.get()));
        EXPECT_EQ(bits, BN_num_bits(p.get()));
        Mpz mp;
        to_mpz(mp.v, p.get());
        EXPECT_NE(0, mpz_probab_prime_p(mp.v, 30));
        ASSERT_TRUE(BN_generate_prime_ex2(p.get(), bits, 1, nullptr, nullptr, nullptr, ctx.get()));
        to_mpz(mp.v, p.get());
        EXPECT_NE(0, mpz_probab_prime_p(mp.v, 30));
        mpz_sub_ui(mp.v, mp.v, 1);
        mpz_fdiv_q_2exp(mp.v, mp.v, 1);
        EXPECT_NE(0, mpz_probab_prime_p(mp.v, 30)) << "(p - 1) / 2";
    }
}

}  // namespace

// A scratch context keeps the row the setting selected when it was made,
// whatever the setting later (the every-row tests above rely on it).
TEST_F(BnGmpTest, ScratchContextKeepsTheRowOfItsSetting) {
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("bn words", kBnWordPaths)) {
        SCOPED_TRACE(row.name);
        const uint64_t before = vnr_cpu_caps_switch_off(row.mask);
        Ctx made(BN_CTX_new());
        vnr_cpu_caps_switch_off(before);
        ASSERT_TRUE(made);
        EXPECT_EQ(&kBnWordPaths[row.index].fns, &vnr_bn::ctx_words(made.get()));
    }
}

// Each row's word routines beside the portable row's on random words of
// 1 to 64 words (unequal lengths for the products), with all-ones words and
// multipliers to reach the carries at the edges, and the Montgomery
// products beside GMP's a * b * R^-1 mod N as well.
TEST_F(BnGmpTest, WordRoutinesOfEveryRowAgree) {
    const bn_word_fns &ref = bn_words_generic();
    auto fill = [&](std::vector<BN_ULONG> &v, int style) {
        for (BN_ULONG &w : v) {
            w = static_cast<BN_ULONG>(rng());
            if (style == 1 || (style == 2 && rng() % 2)) w = BN_MASK2;
        }
    };
    size_t compared = 0;
    for (const vnrtest::reached_row &row : vnrtest::reached_rows("bn words", kBnWordPaths)) {
        const auto &path = kBnWordPaths[row.index];
        if (&path.fns == &ref) continue;
        compared++;
        const bn_word_fns &f = path.fns;
        SCOPED_TRACE(path.name);
        for (int n = 1; n <= 64; n++) {
            for (int style = 0; style < 3; style++) {
                SCOPED_TRACE("words " + std::to_string(n) + ", style " + std::to_string(style));
                std::vector<BN_ULONG> a(static_cast<size_t>(n)), r(a.size()), b(a.size());
                fill(a, style);
                fill(r, style);
                BN_ULONG w = style == 1 ? BN_MASK2 : static_cast<BN_ULONG>(rng());
                std::vector<BN_ULONG> r1 = r, r2 = r;
                EXPECT_EQ(ref.mul_add_words(r1.data(), a.data(), n, w), f.mul_add_words(r2.data(), a.data(), n, w));
                EXPECT_EQ(r1, r2);
                EXPECT_EQ(ref.mul_words(r1.data(), a.data(), n, w), f.mul_words(r2.data(), a.data(), n, w));
                EXPECT_EQ(r1, r2);
                EXPECT_EQ(ref.mul_sub_words(r1.data(), a.data(), n, w), f.mul_sub_words(r2.data(), a.data(), n, w));
                EXPECT_EQ(r1, r2);

                // Products of every second length against this one, both ways.
                for (int m = 1; m <= 64; m += (style == 0 ? 1 : 7)) {
                    std::vector<BN_ULONG> c(static_cast<size_t>(m)), p1(static_cast<size_t>(n + m)), p2(p1.size());
                    fill(c, style);
                    ref.mul_normal(p1.data(), a.data(), n, c.data(), m);
                    f.mul_normal(p2.data(), a.data(), n, c.data(), m);
                    ASSERT_EQ(p1, p2) << "product " << n << " x " << m;
                    f.mul_normal(p2.data(), c.data(), m, a.data(), n);
                    ASSERT_EQ(p1, p2) << "product " << m << " x " << n;
                }
                std::vector<BN_ULONG> s1(static_cast<size_t>(2 * n)), s2(s1.size()), tmp(s1.size());
                ref.sqr_normal(s1.data(), a.data(), n, tmp.data());
                f.sqr_normal(s2.data(), a.data(), n, tmp.data());
                ASSERT_EQ(s1, s2) << "square";
                if (n == 8) {
                    fill(b, style);
                    std::vector<BN_ULONG> c1(16), c2(16);
                    ref.mul_comba8(c1.data(), a.data(), b.data());
                    f.mul_comba8(c2.data(), a.data(), b.data());
                    EXPECT_EQ(c1, c2);
                    ref.sqr_comba8(c1.data(), a.data());
                    f.sqr_comba8(c2.data(), a.data());
                    EXPECT_EQ(c1, c2);
                }

                // Montgomery products and squares modulo an odd N of n words
                // (all ones in style 1), operands below N.
                Bn m = random_odd(n);
                if (style == 1) {
                    ASSERT_TRUE(bn_wexpand(m.get(), n));
                    for (int i = 0; i < n; i++) m->d[i] = BN_MASK2;
                    m->top = n;
                }
                if (BN_num_bits(m.get()) != n * W) BN_set_bit(m.get(), n * W - 1);
                Mont mont(BN_MONT_CTX_new());
                ASSERT_TRUE(BN_MONT_CTX_set(mont.get(), m.get(), ctx.get()));
                Bn x = random_words(n), y = random_words(n);
                ASSERT_TRUE(BN_nnmod(x.get(), x.get(), m.get(), ctx.get()));
                ASSERT_TRUE(BN_nnmod(y.get(), y.get(), m.get(), ctx.get()));
                if (style == 1) {
                    ASSERT_TRUE(BN_sub(x.get(), m.get(), BN_value_one()));
                    ASSERT_TRUE(BN_copy(y.get(), x.get()));
                }
                std::vector<BN_ULONG> xv(static_cast<size_t>(n)), yv(xv.size()), z1(xv.size()), z2(xv.size());
                ASSERT_TRUE(bn_copy_words(xv.data(), x.get(), n));
                ASSERT_TRUE(bn_copy_words(yv.data(), y.get(), n));
                Mpz mm, mx, my, mr, mi;
                to_mpz(mm.v, m.get());
                to_mpz(mx.v, x.get());
                to_mpz(my.v, y.get());
                mpz_set_ui(mi.v, 1);
                mpz_mul_2exp(mi.v, mi.v, static_cast<mp_bitcnt_t>(n * W));
                ASSERT_TRUE(mpz_invert(mi.v, mi.v, mm.v));
                for (const std::vector<BN_ULONG> *second : {&yv, &xv}) {
                    const bool squared = second == &xv;
                    ASSERT_EQ(1, f.mul_mont(z2.data(), xv.data(), second->data(), m->d, mont->n0, n));
                    if (ref.mul_mont(z1.data(), xv.data(), second->data(), m->d, mont->n0, n)) {
                        EXPECT_EQ(z1, z2);
                    }
                    mpz_mul(mr.v, mx.v, squared ? mx.v : my.v);
                    mpz_mul(mr.v, mr.v, mi.v);
                    mpz_mod(mr.v, mr.v, mm.v);
                    Bn z = bn();
                    ASSERT_TRUE(bn_set_words(z.get(), z2.data(), n));
                    EXPECT_TRUE(same(mr.v, z.get())) << (squared ? "Montgomery square" : "Montgomery product");
                }
            }
        }
    }
    // The MULX/ADX row wherever the processor has both extensions (and the
    // setting leaves them on).
    const uint64_t mulx = VNR_CAP_X86_BMI2 | VNR_CAP_X86_ADX;
    const bool present = (vnrtest::host_x86_caps() & mulx) == mulx;
    EXPECT_EQ(present && (vnr_cpu_caps_off() & mulx) == 0 ? 1u : 0u, compared);
}

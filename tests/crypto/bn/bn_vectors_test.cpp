// Published vectors: Botan's big-number files (arithmetic, shifts,
// comparison, gcd, inverse, modular powers, primes, Jacobi symbols, square
// roots modulo primes, perfect squares, text input) and Wycheproof's
// primality tests.

#include "bn_test_util.h"
#include "bn_wycheproof.h"
#include "impl_rows.h"
#include "vectors.h"

#include <algorithm>
#include <iterator>

using namespace bntest;

namespace {

namespace vectors = vnrtest::vectors;
using Record = vectors::botan_record;

// The tests pass each() a lambda that calls ctx.get() while it runs. That matters because each()
// replaces the fixture's ctx before every record, so a BN_CTX pointer taken outside the lambda
// would dangle.
class BnVectorTest : public BnTest {
protected:
    // Runs fn on every record of botan/bn/<name>.vec, the keys read as text
    // (signed decimal, or hexadecimal after 0x); an error entry a record
    // leaves is dropped before the next.
    template <class Fn>
    void each(const std::string &name, const std::vector<std::string> &keys, Fn fn,
              const std::vector<std::string> &optional = {}) {
        // The last member of each key entry marks it optional. A test that names optional keys has
        // to ask r.has() before it reads one with r.text().
        vectors::botan_use use;
        for (const std::string &k : keys) use.keys.push_back({k, vectors::kind::text, false});
        for (const std::string &k : optional) use.keys.push_back({k, vectors::kind::text, true});
        // Once per row of the word routines this processor reaches, each
        // record with a scratch context made under the row's setting (a
        // context picks its row when made).
        vectors::run_botan(
            "botan/bn/" + name + ".vec", use,
            [&](const Record &r) {
                // A failed assertion here returns from this lambda alone, so fn is not run for the
                // record without a context.
                ctx.reset(BN_CTX_new());
                ASSERT_TRUE(ctx);
                fn(r);
                // A fatal assertion in fn returns only from fn, so this still runs. It also
                // follows the last record, which keeps entries from expected failures, such as a
                // missing inverse, away from the queue check at the end of the test.
                ERR_clear_queue();
            },
            vnrtest::reached_masks("bn words", kBnWordPaths));
    }
};

// Sums, differences and products are computed twice: into a fresh number, then over one of the
// operands, to show that the result may alias an input. The aliased call comes last because it
// destroys that operand.
TEST_F(BnVectorTest, AdditionSubtractionMultiplicationSquare) {
    each("add", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("In1")), b = bn(r.text("In2")), out = bn(r.text("Output")), t = bn();
        ASSERT_TRUE(BN_add(t.get(), a.get(), b.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_add(a.get(), a.get(), b.get()));  // in place
        EXPECT_TRUE(bn_eq(out.get(), a.get()));
    });
    each("sub", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("In1")), b = bn(r.text("In2")), out = bn(r.text("Output")), t = bn();
        ASSERT_TRUE(BN_sub(t.get(), a.get(), b.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        // Here the result replaces the subtrahend, the operand whose order matters, rather than
        // the first one as in the other groups.
        ASSERT_TRUE(BN_sub(b.get(), a.get(), b.get()));
        EXPECT_TRUE(bn_eq(out.get(), b.get()));
    });
    each("mul", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("In1")), b = bn(r.text("In2")), out = bn(r.text("Output")), t = bn();
        ASSERT_TRUE(BN_mul(t.get(), a.get(), b.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_mul(a.get(), a.get(), b.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), a.get()));
    });
    each("sqr", {"Input", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("Input")), out = bn(r.text("Output")), t = bn();
        ASSERT_TRUE(BN_sqr(t.get(), a.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        // The general product of a number with itself has to agree with the dedicated squaring.
        ASSERT_TRUE(BN_mul(t.get(), a.get(), a.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
    });
}

// The files give the quotient of Euclidean division (the remainder is never
// negative); BN_div truncates, with the remainder taking the dividend's
// sign, so the file's quotient is derived from BN_div's.
TEST_F(BnVectorTest, DivisionAndRemainder) {
    each("divide", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("In1")), d = bn(r.text("In2")), out = bn(r.text("Output"));
        Bn q = bn(), rem = bn(), check = bn();
        ASSERT_TRUE(BN_div(q.get(), rem.get(), a.get(), d.get(), ctx.get()));
        // num = q * d + rem, |rem| < |d|, rem has the sign of num (or is 0).
        ASSERT_TRUE(BN_mul(check.get(), q.get(), d.get(), ctx.get()));
        ASSERT_TRUE(BN_add(check.get(), check.get(), rem.get()));
        EXPECT_TRUE(bn_eq(a.get(), check.get()));
        // Only magnitudes are compared, since the remainder and the divisor may differ in sign.
        EXPECT_LT(BN_ucmp(rem.get(), d.get()), 0);
        EXPECT_TRUE(BN_is_zero(rem.get()) || BN_is_negative(rem.get()) == BN_is_negative(a.get()));
        // A negative remainder means the truncated quotient is one step off the Euclidean one,
        // away from or towards zero depending on the divisor. For -7 / 2, BN_div gives -3
        // remainder -1 and the file has -4 (remainder 1), so one is subtracted. For -7 / -2 it
        // gives 3 remainder -1 and the file has 4, so one is added.
        if (BN_is_negative(rem.get())) {
            BN_ULONG one = 1;
            ASSERT_TRUE(BN_is_negative(d.get()) ? BN_add_word(q.get(), one) : BN_sub_word(q.get(), one));
        }
        EXPECT_TRUE(bn_eq(out.get(), q.get()));
    });
    each("mod", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("In1")), m = bn(r.text("In2")), out = bn(r.text("Output")), t = bn();
        // BN_nnmod already gives the non-negative remainder, so no correction is needed: -7 mod 3
        // is 2.
        ASSERT_TRUE(BN_nnmod(t.get(), a.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        // BN_get_word returns BN_MASK2 for a number wider than one word, so such moduli are left
        // out, along with the one that equals BN_MASK2. Signs are tested separately because the
        // word functions see only magnitudes: BN_mod_word of -7 by 3 would give 1, not 2.
        if (!BN_is_negative(a.get()) && BN_get_word(m.get()) != BN_MASK2 && !BN_is_negative(m.get())) {
            BN_ULONG w = BN_mod_word(a.get(), BN_get_word(m.get()));
            EXPECT_TRUE(BN_is_word(out.get(), w));
        }
    });
}

TEST_F(BnVectorTest, Shifts) {
    each("lshift", {"Value", "Shift", "Output"}, [&](const Record &r) {
        Bn v = bn(r.text("Value")), s = bn(r.text("Shift")), out = bn(r.text("Output")), t = bn();
        // The shift count is parsed as a big number and then narrowed, so the counts in the file
        // have to fit an int.
        ASSERT_TRUE(BN_lshift(t.get(), v.get(), static_cast<int>(BN_get_word(s.get()))));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
    });
    each("rshift", {"Value", "Shift", "Output"}, [&](const Record &r) {
        Bn v = bn(r.text("Value")), s = bn(r.text("Shift")), out = bn(r.text("Output")), t = bn();
        ASSERT_TRUE(BN_rshift(t.get(), v.get(), static_cast<int>(BN_get_word(s.get()))));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_rshift(v.get(), v.get(), static_cast<int>(BN_get_word(s.get()))));
        EXPECT_TRUE(bn_eq(out.get(), v.get()));
    });
}

TEST_F(BnVectorTest, Comparison) {
    each("cmp", {"X", "Y", "R"}, [&](const Record &r) {
        Bn x = bn(r.text("X")), y = bn(r.text("Y"));
        bool want = r.text("R") == "true";
        // Only the sign of the result counts. For X = 3 and Y = 5 it is negative, so a record
        // expects true under LT and LTE and false under EQ.
        int c = BN_cmp(x.get(), y.get());
        if (r.group() == "EQ")
            EXPECT_EQ(want, c == 0);
        else if (r.group() == "LT")
            EXPECT_EQ(want, c < 0);
        else if (r.group() == "LTE")
            EXPECT_EQ(want, c <= 0);
        else
            ADD_FAILURE() << "unknown group " << r.group();
    });
}

TEST_F(BnVectorTest, GcdAndInverse) {
    each("gcd", {"X", "Y", "GCD"}, [&](const Record &r) {
        Bn x = bn(r.text("X")), y = bn(r.text("Y")), g = bn(r.text("GCD")), t = bn();
        ASSERT_TRUE(BN_gcd(t.get(), x.get(), y.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(g.get(), t.get()));
    });
    each("invmod", {"Input", "Modulus", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("Input")), m = bn(r.text("Modulus")), out = bn(r.text("Output")), t = bn();
        // On success the call returns the number it was given, here t; without an inverse it
        // returns null. For example, 3 modulo 7 gives 5, as 15 = 2 * 7 + 1.
        BIGNUM *inv = BN_mod_inverse(t.get(), a.get(), m.get(), ctx.get());
        // Zero can stand for "none" because it is never an inverse for a modulus above 1.
        if (BN_is_zero(out.get())) {
            // No inverse: the files write 0.
            EXPECT_EQ(nullptr, inv);
            return;
        }
        ASSERT_EQ(t.get(), inv);
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        // The branch-free form agrees.
        BN_set_flags(a.get(), BN_FLG_CONSTTIME);
        ASSERT_TRUE(BN_mod_inverse(t.get(), a.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
    });
}

// Every variant that accepts the modulus gives the file's result.
TEST_F(BnVectorTest, ModularPowers) {
    each("powmod", {"Base", "Exponent", "Modulus", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("Base")), p = bn(r.text("Exponent")), m = bn(r.text("Modulus")), out = bn(r.text("Output"));
        Bn t = bn();
        ASSERT_TRUE(BN_mod_exp(t.get(), a.get(), p.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "front";
        ASSERT_TRUE(BN_mod_exp_simple(t.get(), a.get(), p.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "simple";
        ASSERT_TRUE(BN_mod_exp_recp(t.get(), a.get(), p.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "reciprocal";
        // Montgomery reduction needs an odd modulus, as it divides by a power of two that must be
        // invertible. Records with an even modulus end after the three general variants.
        if (!BN_is_odd(m.get())) return;
        ASSERT_TRUE(BN_mod_exp_mont(t.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "Montgomery";
        ASSERT_TRUE(BN_mod_exp_mont_consttime(t.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "constant time";
        Bn one = word(1);
        // The double form computes a^p * 1^p mod m, which equals the single power in the file.
        ASSERT_TRUE(BN_mod_exp2_mont(t.get(), a.get(), p.get(), one.get(), p.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "double";
        // The word variant takes an unsigned one-word base, so negative bases and those too wide
        // for BN_get_word are skipped.
        if (!BN_is_negative(a.get()) && BN_get_word(a.get()) != BN_MASK2) {
            ASSERT_TRUE(BN_mod_exp_mont_word(t.get(), BN_get_word(a.get()), p.get(), m.get(), ctx.get(), nullptr));
            EXPECT_TRUE(bn_eq(out.get(), t.get())) << "word base";
        }
    });
}

TEST_F(BnVectorTest, Primes) {
    each("isprime", {"X"}, [&](const Record &r) {
        Bn x = bn(r.text("X"));
        int want = r.group() == "Prime" ? 1 : 0;
        EXPECT_EQ(want, BN_check_prime(x.get(), ctx.get(), nullptr));
        // A count of 0 lets the library choose the number of rounds. Both functions return -1 on
        // error, so comparing with exactly 0 or 1 keeps a failure from passing as "composite".
        EXPECT_EQ(want, BN_is_prime_ex(x.get(), 0, ctx.get(), nullptr));
    });
}

TEST_F(BnVectorTest, JacobiSymbols) {
    each("jacobi", {"A", "N", "J"}, [&](const Record &r) {
        Bn a = bn(r.text("A")), n = bn(r.text("N"));
        // BN_kronecker reports an error as -2, which no symbol (-1, 0 or 1) can match.
        EXPECT_EQ(std::stoi(r.text("J")), BN_kronecker(a.get(), n.get(), ctx.get()));
    });
}

TEST_F(BnVectorTest, SquareRootsModuloPrimes) {
    each("sqrt_modulo_prime", {"Input", "Modulus", "Output"}, [&](const Record &r) {
        Bn a = bn(r.text("Input")), p = bn(r.text("Modulus")), out = bn(r.text("Output"));
        BIGNUM *root = BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get());
        // With a null first argument BN_mod_sqrt allocates the root, so hold takes ownership
        // before any of the returns below. A null root is fine, as unique_ptr does not call its
        // deleter for it.
        Bn hold(root);
        if (BN_is_negative(out.get())) {
            // -1: no root exists.
            EXPECT_EQ(nullptr, root);
            return;
        }
        ASSERT_NE(nullptr, root);
        // Either root of the pair is right.
        Bn other = bn();
        // If r is a root, so is p - r. Modulo 7, the roots of 2 are 3 and 4, and the library may
        // return either.
        ASSERT_TRUE(BN_sub(other.get(), p.get(), out.get()));
        EXPECT_TRUE(BN_cmp(root, out.get()) == 0 || BN_cmp(root, other.get()) == 0) << hex_of(root);
    });
}

// The integer square root by Newton's iteration over the library's own
// division, checked against the file's roots.
TEST_F(BnVectorTest, PerfectSquares) {
    each("perfect_square", {"X", "R"}, [&](const Record &r) {
        Bn x = bn(r.text("X")), want = bn(r.text("R"));
        Bn s = bn(), t = bn(), sq = bn();
        // The start is a power of two above the root, which the descent below relies on. For X =
        // 16, which has 5 bits, bit 4 is set and s starts at 16.
        ASSERT_TRUE(BN_set_bit(s.get(), (BN_num_bits(x.get()) + 1) / 2 + 1));
        for (;;) {
            ASSERT_TRUE(BN_div(t.get(), nullptr, x.get(), s.get(), ctx.get()));
            ASSERT_TRUE(BN_add(t.get(), t.get(), s.get()));
            ASSERT_TRUE(BN_rshift1(t.get(), t.get()));
            // From above, the estimates fall strictly until s is the integer part of the root, so
            // the first one that does not fall ends the loop. For X = 16, s goes 16, 8, 5, 4, and
            // the next estimate is 4 again.
            if (BN_cmp(t.get(), s.get()) >= 0) break;
            ASSERT_TRUE(BN_copy(s.get(), t.get()));
        }
        ASSERT_TRUE(BN_sqr(sq.get(), s.get(), ctx.get()));
        // Squaring s tells perfect squares from the rest: 17 also ends at s = 4, but 16 is not 17,
        // so the file must give 0.
        if (BN_cmp(sq.get(), x.get()) == 0)
            EXPECT_TRUE(bn_eq(want.get(), s.get()));
        else
            EXPECT_TRUE(BN_is_zero(want.get()));
    });
}

// Decimal and hexadecimal text in; the other radixes are not offered, and
// an empty text or a leading "-" is this library's own definition (no
// digits fail; "-" is a sign).
TEST_F(BnVectorTest, TextInput) {
    // Kept outside the lambda because a radix read from one record stays in force for later
    // records that don't name one.
    std::string radix;
    int checked = 0;
    each("from_radix", {}, [&](const Record &r) {
        if (r.has("Radix")) radix = r.text("Radix");
        if (!r.has("Input")) return;
        const std::string &in = r.text("Input");
        if (radix != "10" && radix != "16") return;  // radix 0, 2, 8, 36
        BIGNUM *b = nullptr;
        int n = radix == "10" ? BN_dec2bn(&b, in.c_str()) : BN_hex2bn(&b, in.c_str());
        Bn hold(b);
        if (r.group() == "Invalid") {
            if (in[0] == '-') return;
            // The parsers return how many characters they consumed and stop at the first that is
            // no digit, so decimal "12x" gives 2, not 3.
            EXPECT_NE(static_cast<int>(in.size()), n) << "the whole text was read as digits";
            checked++;
            return;
        }
        // Nothing is parsed from an empty text, so b is still null and must not reach the
        // conversion below.
        if (in.empty()) {
            EXPECT_EQ(0, n);
            return;
        }
        // This is fatal because b is used from here on and may be null if parsing failed.
        ASSERT_EQ(static_cast<int>(in.size()), n);
        // Zero takes no bytes, and the extra one keeps the buffer from being empty.
        std::vector<unsigned char> buf(static_cast<size_t>(BN_num_bytes(b)) + 1);
        int len = BN_bn2bin(b, buf.data());
        std::string got;
        char h[3];
        for (int i = 0; i < len; i++) {
            // Each byte gives two digits, so 300 becomes "012C" with its leading zero.
            snprintf(h, sizeof(h), "%02X", buf[static_cast<size_t>(i)]);
            got += h;
        }
        std::string want = r.text("Output");
        // The digits built above are upper case, so the file's text is brought to the same case.
        std::transform(want.begin(), want.end(), want.begin(), ::toupper);
        EXPECT_EQ(want, got);
        checked++;
    }, {"Radix", "Input", "Output"});
    // This catches a run in which the early returns skip nearly everything. The count adds up over
    // all rows of word routines.
    EXPECT_GT(checked, 50);
}

// Wycheproof, values up to 1,024 bits (the longer ones run where the tests
// are not emulated).
TEST_F(BnVectorTest, WycheproofPrimality) { EXPECT_EQ(192, wycheproof_primality(ctx.get(), false)); }

}  // namespace

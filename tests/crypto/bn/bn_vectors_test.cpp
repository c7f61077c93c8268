// Published vectors: Botan's big-number files (arithmetic, shifts,
// comparison, gcd, inverse, modular powers, primes, Jacobi symbols, square
// roots modulo primes, perfect squares, text input) and Wycheproof's
// primality tests.

#include "bn_test_util.h"

#include <algorithm>
#include <sstream>

using namespace bntest;

namespace {

std::string botan(const std::string &name) { return vector_path("botan/bn/" + name + ".vec"); }

class BnVectorTest : public BnTest {
protected:
    // Runs fn on every record of a file; failures name the record.
    template <class Fn>
    void each(const std::string &name, const std::set<std::string> &keys, Fn fn) {
        std::string path = botan(name);
        auto records = read_vec(path, keys);
        ASSERT_FALSE(records.empty()) << path;
        for (const Record &r : records) {
            SCOPED_TRACE(r.where(name + ".vec"));
            fn(r);
            ERR_clear_queue();
        }
    }
};

TEST_F(BnVectorTest, AdditionSubtractionMultiplicationSquare) {
    each("add", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("In1")), b = bn(r.get("In2")), out = bn(r.get("Output")), t = bn();
        ASSERT_TRUE(BN_add(t.get(), a.get(), b.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_add(a.get(), a.get(), b.get()));  // in place
        EXPECT_TRUE(bn_eq(out.get(), a.get()));
    });
    each("sub", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("In1")), b = bn(r.get("In2")), out = bn(r.get("Output")), t = bn();
        ASSERT_TRUE(BN_sub(t.get(), a.get(), b.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_sub(b.get(), a.get(), b.get()));
        EXPECT_TRUE(bn_eq(out.get(), b.get()));
    });
    each("mul", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("In1")), b = bn(r.get("In2")), out = bn(r.get("Output")), t = bn();
        ASSERT_TRUE(BN_mul(t.get(), a.get(), b.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_mul(a.get(), a.get(), b.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), a.get()));
    });
    each("sqr", {"Input", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("Input")), out = bn(r.get("Output")), t = bn();
        ASSERT_TRUE(BN_sqr(t.get(), a.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_mul(t.get(), a.get(), a.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
    });
}

// The files give the quotient of Euclidean division (the remainder is never
// negative); BN_div truncates, with the remainder taking the dividend's
// sign, so the file's quotient is derived from BN_div's.
TEST_F(BnVectorTest, DivisionAndRemainder) {
    each("divide", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("In1")), d = bn(r.get("In2")), out = bn(r.get("Output"));
        Bn q = bn(), rem = bn(), check = bn();
        ASSERT_TRUE(BN_div(q.get(), rem.get(), a.get(), d.get(), ctx.get()));
        // num = q * d + rem, |rem| < |d|, rem has the sign of num (or is 0).
        ASSERT_TRUE(BN_mul(check.get(), q.get(), d.get(), ctx.get()));
        ASSERT_TRUE(BN_add(check.get(), check.get(), rem.get()));
        EXPECT_TRUE(bn_eq(a.get(), check.get()));
        EXPECT_LT(BN_ucmp(rem.get(), d.get()), 0);
        EXPECT_TRUE(BN_is_zero(rem.get()) || BN_is_negative(rem.get()) == BN_is_negative(a.get()));
        if (BN_is_negative(rem.get())) {
            BN_ULONG one = 1;
            ASSERT_TRUE(BN_is_negative(d.get()) ? BN_add_word(q.get(), one) : BN_sub_word(q.get(), one));
        }
        EXPECT_TRUE(bn_eq(out.get(), q.get()));
    });
    each("mod", {"In1", "In2", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("In1")), m = bn(r.get("In2")), out = bn(r.get("Output")), t = bn();
        ASSERT_TRUE(BN_nnmod(t.get(), a.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        if (!BN_is_negative(a.get()) && BN_get_word(m.get()) != BN_MASK2 && !BN_is_negative(m.get())) {
            BN_ULONG w = BN_mod_word(a.get(), BN_get_word(m.get()));
            EXPECT_TRUE(BN_is_word(out.get(), w));
        }
    });
}

TEST_F(BnVectorTest, Shifts) {
    each("lshift", {"Value", "Shift", "Output"}, [&](const Record &r) {
        Bn v = bn(r.get("Value")), s = bn(r.get("Shift")), out = bn(r.get("Output")), t = bn();
        ASSERT_TRUE(BN_lshift(t.get(), v.get(), static_cast<int>(BN_get_word(s.get()))));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
    });
    each("rshift", {"Value", "Shift", "Output"}, [&](const Record &r) {
        Bn v = bn(r.get("Value")), s = bn(r.get("Shift")), out = bn(r.get("Output")), t = bn();
        ASSERT_TRUE(BN_rshift(t.get(), v.get(), static_cast<int>(BN_get_word(s.get()))));
        EXPECT_TRUE(bn_eq(out.get(), t.get()));
        ASSERT_TRUE(BN_rshift(v.get(), v.get(), static_cast<int>(BN_get_word(s.get()))));
        EXPECT_TRUE(bn_eq(out.get(), v.get()));
    });
}

TEST_F(BnVectorTest, Comparison) {
    each("cmp", {"X", "Y", "R"}, [&](const Record &r) {
        Bn x = bn(r.get("X")), y = bn(r.get("Y"));
        bool want = r.get("R") == "true";
        int c = BN_cmp(x.get(), y.get());
        if (r.group == "EQ")
            EXPECT_EQ(want, c == 0);
        else if (r.group == "LT")
            EXPECT_EQ(want, c < 0);
        else if (r.group == "LTE")
            EXPECT_EQ(want, c <= 0);
        else
            ADD_FAILURE() << "unknown group " << r.group;
    });
}

TEST_F(BnVectorTest, GcdAndInverse) {
    each("gcd", {"X", "Y", "GCD"}, [&](const Record &r) {
        Bn x = bn(r.get("X")), y = bn(r.get("Y")), g = bn(r.get("GCD")), t = bn();
        ASSERT_TRUE(BN_gcd(t.get(), x.get(), y.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(g.get(), t.get()));
    });
    each("invmod", {"Input", "Modulus", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("Input")), m = bn(r.get("Modulus")), out = bn(r.get("Output")), t = bn();
        BIGNUM *inv = BN_mod_inverse(t.get(), a.get(), m.get(), ctx.get());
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
        Bn a = bn(r.get("Base")), p = bn(r.get("Exponent")), m = bn(r.get("Modulus")), out = bn(r.get("Output"));
        Bn t = bn();
        ASSERT_TRUE(BN_mod_exp(t.get(), a.get(), p.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "front";
        ASSERT_TRUE(BN_mod_exp_simple(t.get(), a.get(), p.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "simple";
        ASSERT_TRUE(BN_mod_exp_recp(t.get(), a.get(), p.get(), m.get(), ctx.get()));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "reciprocal";
        if (!BN_is_odd(m.get())) return;
        ASSERT_TRUE(BN_mod_exp_mont(t.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "Montgomery";
        ASSERT_TRUE(BN_mod_exp_mont_consttime(t.get(), a.get(), p.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "constant time";
        Bn one = word(1);
        ASSERT_TRUE(BN_mod_exp2_mont(t.get(), a.get(), p.get(), one.get(), p.get(), m.get(), ctx.get(), nullptr));
        EXPECT_TRUE(bn_eq(out.get(), t.get())) << "double";
        if (!BN_is_negative(a.get()) && BN_get_word(a.get()) != BN_MASK2) {
            ASSERT_TRUE(BN_mod_exp_mont_word(t.get(), BN_get_word(a.get()), p.get(), m.get(), ctx.get(), nullptr));
            EXPECT_TRUE(bn_eq(out.get(), t.get())) << "word base";
        }
    });
}

TEST_F(BnVectorTest, Primes) {
    each("isprime", {"X"}, [&](const Record &r) {
        Bn x = bn(r.get("X"));
        int want = r.group == "Prime" ? 1 : 0;
        EXPECT_EQ(want, BN_check_prime(x.get(), ctx.get(), nullptr));
        EXPECT_EQ(want, BN_is_prime_ex(x.get(), 0, ctx.get(), nullptr));
    });
}

TEST_F(BnVectorTest, JacobiSymbols) {
    each("jacobi", {"A", "N", "J"}, [&](const Record &r) {
        Bn a = bn(r.get("A")), n = bn(r.get("N"));
        EXPECT_EQ(std::stoi(r.get("J")), BN_kronecker(a.get(), n.get(), ctx.get()));
    });
}

TEST_F(BnVectorTest, SquareRootsModuloPrimes) {
    each("sqrt_modulo_prime", {"Input", "Modulus", "Output"}, [&](const Record &r) {
        Bn a = bn(r.get("Input")), p = bn(r.get("Modulus")), out = bn(r.get("Output"));
        BIGNUM *root = BN_mod_sqrt(nullptr, a.get(), p.get(), ctx.get());
        Bn hold(root);
        if (BN_is_negative(out.get())) {
            // -1: no root exists.
            EXPECT_EQ(nullptr, root);
            return;
        }
        ASSERT_NE(nullptr, root);
        // Either root of the pair is right.
        Bn other = bn();
        ASSERT_TRUE(BN_sub(other.get(), p.get(), out.get()));
        EXPECT_TRUE(BN_cmp(root, out.get()) == 0 || BN_cmp(root, other.get()) == 0) << hex_of(root);
    });
}

// The integer square root by Newton's iteration over the library's own
// division, checked against the file's roots.
TEST_F(BnVectorTest, PerfectSquares) {
    each("perfect_square", {"X", "R"}, [&](const Record &r) {
        Bn x = bn(r.get("X")), want = bn(r.get("R"));
        Bn s = bn(), t = bn(), sq = bn();
        ASSERT_TRUE(BN_set_bit(s.get(), (BN_num_bits(x.get()) + 1) / 2 + 1));
        for (;;) {
            ASSERT_TRUE(BN_div(t.get(), nullptr, x.get(), s.get(), ctx.get()));
            ASSERT_TRUE(BN_add(t.get(), t.get(), s.get()));
            ASSERT_TRUE(BN_rshift1(t.get(), t.get()));
            if (BN_cmp(t.get(), s.get()) >= 0) break;
            ASSERT_TRUE(BN_copy(s.get(), t.get()));
        }
        ASSERT_TRUE(BN_sqr(sq.get(), s.get(), ctx.get()));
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
    std::string radix;
    int checked = 0;
    each("from_radix", {"Radix", "Input", "Output"}, [&](const Record &r) {
        if (r.has("Radix")) radix = r.get("Radix");
        if (!r.has("Input")) return;
        const std::string &in = r.get("Input");
        if (radix != "10" && radix != "16") return;  // radix 0, 2, 8, 36
        BIGNUM *b = nullptr;
        int n = radix == "10" ? BN_dec2bn(&b, in.c_str()) : BN_hex2bn(&b, in.c_str());
        Bn hold(b);
        if (r.group == "Invalid") {
            if (in[0] == '-') return;
            EXPECT_NE(static_cast<int>(in.size()), n) << "the whole text was read as digits";
            checked++;
            return;
        }
        if (in.empty()) {
            EXPECT_EQ(0, n);
            return;
        }
        ASSERT_EQ(static_cast<int>(in.size()), n);
        std::vector<unsigned char> buf(static_cast<size_t>(BN_num_bytes(b)) + 1);
        int len = BN_bn2bin(b, buf.data());
        std::string got;
        char h[3];
        for (int i = 0; i < len; i++) {
            snprintf(h, sizeof(h), "%02X", buf[static_cast<size_t>(i)]);
            got += h;
        }
        std::string want = r.get("Output");
        std::transform(want.begin(), want.end(), want.begin(), ::toupper);
        EXPECT_EQ(want, got);
        checked++;
    });
    EXPECT_GT(checked, 50);
}

// Wycheproof: two's-complement hexadecimal values; "acceptable" may go
// either way.
TEST_F(BnVectorTest, WycheproofPrimality) {
    std::ifstream in(vector_path("wycheproof/primality_test.json"));
    ASSERT_TRUE(in);
    std::stringstream ss;
    ss << in.rdbuf();
    std::string text = ss.str();
    // The string value of "key" after position pos, moving pos past it.
    auto field = [&](const char *key, size_t &pos) -> std::string {
        std::string k = std::string("\"") + key + "\"";
        size_t at = text.find(k, pos);
        if (at == std::string::npos) return {};
        at = text.find(':', at) + 1;
        while (text[at] == ' ') at++;
        size_t end = at;
        if (text[at] == '"') {
            end = text.find('"', at + 1);
            pos = end + 1;
            return text.substr(at + 1, end - at - 1);
        }
        while (isdigit(static_cast<unsigned char>(text[end]))) end++;
        pos = end;
        return text.substr(at, end - at);
    };
    int count = 0;
    size_t pos = 0;
    for (;;) {
        std::string id = field("tcId", pos);
        if (id.empty()) break;
        std::string comment = field("comment", pos), value = field("value", pos), result = field("result", pos);
        SCOPED_TRACE("tcId " + id + ": " + comment);
        std::vector<unsigned char> bytes(value.size() / 2);
        for (size_t i = 0; i < bytes.size(); i++)
            bytes[i] = static_cast<unsigned char>(std::stoi(value.substr(2 * i, 2), nullptr, 16));
        Bn x(BN_signed_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr));
        ASSERT_TRUE(x);
        int got = BN_check_prime(x.get(), ctx.get(), nullptr);
        ASSERT_GE(got, 0);
        if (result == "valid")
            EXPECT_EQ(1, got);
        else if (result == "invalid")
            EXPECT_EQ(0, got);
        else
            EXPECT_EQ("acceptable", result);
        count++;
    }
    EXPECT_EQ(317, count);
}

}  // namespace

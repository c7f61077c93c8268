// The P-256, P-384 and P-521 multiplication rows against the generic path: every
// row this processor reaches (named in the output) makes its own group,
// and each product (k*G, k*P and the verification's u1*G + u2*Q) is
// compared with that of a group on the generic path, point and encoding,
// on random scalars and points and on the edges: 0, 1, 2, n-2, n-1, n,
// n+1, all-ones limbs, scalars the row leaves to the generic path
// (negative, longer than the field), the point at infinity, P + P and
// P + (-P) through the two-term path, and a point in Jacobian form; and
// ECDSA verification through each row against the generic path's answer
// and reason.

#include "ec_test_util.h"
#include "ecdsa_test_util.h"
#include "impl_rows.h"

#include "dravik/init.h"
#include "dravik/objects.h"

#include <array>
#include <random>

#if defined(__x86_64__)
// From crypto/ec/ecp_x86.h (not on the tests' include path).
void vnr_ec_x86_p256_field_op(uint64_t r[4], const uint64_t a[4], const uint64_t b[4], int op);
void vnr_ec_x86_p384_field_op(uint64_t r[6], const uint64_t a[6], const uint64_t b[6], int op);
void vnr_ec_x86_p521_field_op(uint64_t r[9], const uint64_t a[9], const uint64_t b[9], int op);
#endif

namespace {

using namespace ectest;

constexpr int NID_X9_62_prime256v1 = 415, NID_secp384r1 = 715, NID_secp521r1 = 716, NID_secp256k1 = 714;

class EcpX86Test : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        // The base step reads the capability words.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
    void TearDown() override {
        free_masked_contexts();
        vnr_cpu_caps_switch_off(vnrtest::caps_off_setting());
        vnrtest::UnitTest::TearDown();
    }
};

// A group made while the mask is switched off, in a library context of the
// mask's own.
Group group_under(int nid, uint64_t mask) {
    const uint64_t before = vnr_cpu_caps_switch_off(mask);
    Group g(EC_GROUP_new_by_curve_name_ex(new_masked_context(), nullptr, nid));
    vnr_cpu_caps_switch_off(before);
    return g;
}

// The generic row's mask: every bit the first row needs.
uint64_t generic_mask() { return vnr_ec_fast_rows()[0].needs | vnrtest::caps_off_setting(); }

Bn bn_words(const std::vector<BN_ULONG> &w) {
    Bn b(BN_new());
    for (size_t i = w.size(); i-- > 0;) {
        BN_lshift(b.get(), b.get(), 64);
        BN_add_word(b.get(), w[i]);
    }
    return b;
}

// The scalars: the edges around 0 and n, all-ones limbs, and random ones.
std::vector<Bn> scalars(const EC_GROUP *g, std::mt19937_64 &rng) {
    const BIGNUM *n = EC_GROUP_get0_order(g);
    const int words = BN_num_bits(n) / 64;
    std::vector<Bn> v = edges_near(n);
    Ctx ctx(BN_CTX_new());
    v.push_back(bn_words(std::vector<BN_ULONG>(words, ~BN_ULONG{0})));                  // 2^bits - 1
    std::vector<BN_ULONG> alt(words, 0);
    for (int i = 0; i < words; i += 2) alt[i] = ~BN_ULONG{0};
    v.push_back(bn_words(alt));                                                          // alternate limbs
    v.push_back(bn_words({0, 0, ~BN_ULONG{0}}));                                         // one middle limb
    for (int i = 0; i < 12; i++) {
        std::vector<BN_ULONG> w(words);
        for (auto &x : w) x = rng();
        v.push_back(bn_words(w));
        BN_mod(v.back().get(), v.back().get(), n, ctx.get());
    }
    // Left to the generic path: negative, and longer than the field.
    v.emplace_back(BN_dup(v.back().get()));
    BN_set_negative(v.back().get(), 1);
    v.emplace_back(BN_dup(n));
    BN_lshift(v.back().get(), v.back().get(), 3);
    BN_add_word(v.back().get(), 5);
    return v;
}

// The same product in both groups: the same point, the same encoding.
void expect_same(const EC_GROUP *row, const EC_POINT *got, const EC_GROUP *generic, const EC_POINT *want,
                 const std::string &what) {
    SCOPED_TRACE(what);
    ASSERT_EQ(EC_POINT_is_at_infinity(generic, want), EC_POINT_is_at_infinity(row, got));
    EXPECT_EQ(encode(generic, want, POINT_CONVERSION_UNCOMPRESSED), encode(row, got, POINT_CONVERSION_UNCOMPRESSED));
    EXPECT_EQ(encode(generic, want, POINT_CONVERSION_COMPRESSED), encode(row, got, POINT_CONVERSION_COMPRESSED));
}

// A point of one group as a point of the other, by its encoding.
Point carry(const EC_GROUP *from, const EC_POINT *p, const EC_GROUP *to) {
    Point q(EC_POINT_new(to));
    if (EC_POINT_is_at_infinity(from, p)) {
        EC_POINT_set_to_infinity(to, q.get());
        return q;
    }
    const std::vector<uint8_t> enc = encode(from, p, POINT_CONVERSION_UNCOMPRESSED);
    EXPECT_EQ(1, EC_POINT_oct2point(to, q.get(), enc.data(), enc.size(), nullptr));
    return q;
}

void differential(int nid, const vnrtest::reached_row &r) {
    Group row = group_under(nid, r.mask), gen = group_under(nid, generic_mask());
    ASSERT_TRUE(row && gen);
    EXPECT_EQ(nullptr, gen->fast_mul);
    const vnr_ec_fast_fns &fns = vnr_ec_fast_rows()[r.index].fns;
    EXPECT_EQ(nid == NID_X9_62_prime256v1 ? fns.p256_mul : nid == NID_secp384r1 ? fns.p384_mul : fns.p521_mul,
              row->fast_mul);
    std::mt19937_64 rng(0x5EC0 + static_cast<uint64_t>(nid));
    Ctx ctx(BN_CTX_new());
    const std::vector<Bn> ks = scalars(gen.get(), rng);
    // The bases: random points, the generator, a point in Jacobian form
    // (G + 2G unnormalised) and the point at infinity.
    std::vector<Point> bases;
    for (int i = 0; i < 3; i++) {
        bases.emplace_back(EC_POINT_new(gen.get()));
        ASSERT_EQ(1, EC_POINT_mul(gen.get(), bases.back().get(), ks[10 + i].get(), nullptr, nullptr, ctx.get()));
    }
    bases.emplace_back(EC_POINT_dup(EC_GROUP_get0_generator(gen.get()), gen.get()));
    {
        Point two(EC_POINT_new(gen.get())), three(EC_POINT_new(gen.get()));
        const EC_POINT *g = EC_GROUP_get0_generator(gen.get());
        ASSERT_EQ(1, EC_POINT_dbl(gen.get(), two.get(), g, ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(gen.get(), three.get(), two.get(), g, ctx.get()));
        bases.push_back(std::move(three));
    }
    bases.emplace_back(EC_POINT_new(gen.get()));
    EC_POINT_set_to_infinity(gen.get(), bases.back().get());

    Point got(EC_POINT_new(row.get())), want(EC_POINT_new(gen.get()));
    for (size_t i = 0; i < ks.size(); i++) {
        const BIGNUM *k = ks[i].get();
        ASSERT_EQ(1, EC_POINT_mul(gen.get(), want.get(), k, nullptr, nullptr, ctx.get()));
        ASSERT_EQ(1, EC_POINT_mul(row.get(), got.get(), k, nullptr, nullptr, ctx.get()));
        expect_same(row.get(), got.get(), gen.get(), want.get(), "k*G, scalar " + std::to_string(i));
        for (size_t b = 0; b < bases.size(); b++) {
            const std::string what = "scalar " + std::to_string(i) + ", base " + std::to_string(b);
            // The Jacobian base is carried as it stands (it is the generic
            // group's point, on the same method), the others by encoding.
            Point base_row = b == 4 ? Point(EC_POINT_dup(bases[b].get(), row.get()))
                                    : carry(gen.get(), bases[b].get(), row.get());
            ASSERT_EQ(1, EC_POINT_mul(gen.get(), want.get(), nullptr, bases[b].get(), k, ctx.get()));
            ASSERT_EQ(1, EC_POINT_mul(row.get(), got.get(), nullptr, base_row.get(), k, ctx.get()));
            expect_same(row.get(), got.get(), gen.get(), want.get(), "k*P, " + what);
            const BIGNUM *u1 = ks[(i + b) % ks.size()].get();
            ASSERT_EQ(1, EC_POINT_mul(gen.get(), want.get(), u1, bases[b].get(), k, ctx.get()));
            ASSERT_EQ(1, EC_POINT_mul(row.get(), got.get(), u1, base_row.get(), k, ctx.get()));
            expect_same(row.get(), got.get(), gen.get(), want.get(), "u1*G + k*P, " + what);
        }
    }
    // P + P and P + (-P) through the two-term path: aG + 7Q with
    // Q = +-(a/7)G, for a = 1, n - 1 and a random scalar.
    const BIGNUM *n = EC_GROUP_get0_order(gen.get());
    for (size_t i : {1u, 4u, 10u}) {
        Bn b(BN_new()), q(BN_new()), binv(BN_new());
        const BIGNUM *a = ks[i].get();
        ASSERT_EQ(1, BN_set_word(b.get(), 7));
        ASSERT_NE(nullptr, BN_mod_inverse(binv.get(), b.get(), n, ctx.get()));
        for (bool negate : {false, true}) {
            // Q = (+-a/b) G, so that aG + bQ is 2aG or O.
            ASSERT_EQ(1, BN_mod_mul(q.get(), a, binv.get(), n, ctx.get()));
            if (negate) {
                ASSERT_EQ(1, BN_mod_sub(q.get(), n, q.get(), n, ctx.get()));
            }
            Point Q(EC_POINT_new(gen.get()));
            ASSERT_EQ(1, EC_POINT_mul(gen.get(), Q.get(), q.get(), nullptr, nullptr, ctx.get()));
            Point Qr = carry(gen.get(), Q.get(), row.get());
            ASSERT_EQ(1, EC_POINT_mul(gen.get(), want.get(), a, Q.get(), b.get(), ctx.get()));
            ASSERT_EQ(1, EC_POINT_mul(row.get(), got.get(), a, Qr.get(), b.get(), ctx.get()));
            expect_same(row.get(), got.get(), gen.get(), want.get(), negate ? "aG + b(-a/b)G" : "aG + b(a/b)G");
            EXPECT_EQ(negate, EC_POINT_is_at_infinity(row.get(), got.get()) == 1);
        }
    }
}

// check(nid, row) for P-256, P-384 and P-521 under every row reached.
void each_row_and_curve(void (*check)(int, const vnrtest::reached_row &)) {
    for (const vnrtest::reached_row &r : vnrtest::reached_rows("ec p256/p384/p521", vnr_ec_fast_rows())) {
        SCOPED_TRACE(r.name);
        for (int nid : {NID_X9_62_prime256v1, NID_secp384r1, NID_secp521r1}) {
            SCOPED_TRACE(nid);
            check(nid, r);
        }
    }
}

TEST_F(EcpX86Test, EveryRowMatchesTheGenericPath) { each_row_and_curve(differential); }

// k*P against the generic path on the scalars whose windows reach the
// accumulator's edges: k = 1..40 (the accumulator at infinity until the
// last windows), n - 16..n - 1 and n..n + 40 (the last window's sum at
// infinity, or a doubling: n + 30 ends with M = n + 15 and the digit
// 15), 2^bits - 1, m 2^j for m = 1, 15, 17, 31 and j from 5 to bits - 1
// (runs of zero windows below and above the digits, truncated to the
// field's bits) and 2^(bits-1) + 1, on a random-looking point
// ((2^bits - 1) G) and the generator.
void window_edges(int nid, const vnrtest::reached_row &r) {
    Group row = group_under(nid, r.mask), gen = group_under(nid, generic_mask());
    ASSERT_TRUE(row && gen);
    const BIGNUM *n = EC_GROUP_get0_order(gen.get());
    const int bits = BN_num_bits(n);
    std::vector<Bn> ks;
    auto add = [&](const BIGNUM *base, int delta) {
        ks.emplace_back(BN_dup(base));
        if (delta < 0) BN_sub_word(ks.back().get(), static_cast<BN_ULONG>(-delta));
        if (delta > 0) BN_add_word(ks.back().get(), static_cast<BN_ULONG>(delta));
    };
    Bn zero(BN_new()), top(BN_new()), ones(BN_new());
    BN_zero(zero.get());
    for (int d = 1; d <= 40; d++) add(zero.get(), d);
    for (int d = -16; d <= 40; d++) add(n, d);
    ASSERT_EQ(1, BN_set_bit(ones.get(), bits));
    add(ones.get(), -1);
    for (int shift : {5, 10, 37, 64, 128, 200, bits - 6, bits - 1}) {
        for (BN_ULONG m : {BN_ULONG{1}, BN_ULONG{15}, BN_ULONG{17}, BN_ULONG{31}}) {
            ks.emplace_back(BN_new());
            ASSERT_EQ(1, BN_set_word(ks.back().get(), m));
            ASSERT_EQ(1, BN_lshift(ks.back().get(), ks.back().get(), shift));
            BN_mask_bits(ks.back().get(), bits);
        }
    }
    ASSERT_EQ(1, BN_set_bit(top.get(), bits - 1));
    add(top.get(), 1);
    Ctx ctx(BN_CTX_new());
    std::vector<Point> bases;
    bases.emplace_back(EC_POINT_new(gen.get()));
    ASSERT_EQ(1, EC_POINT_mul(gen.get(), bases.back().get(), ks[40 + 57].get(), nullptr, nullptr, ctx.get()));
    bases.emplace_back(EC_POINT_dup(EC_GROUP_get0_generator(gen.get()), gen.get()));
    Point got(EC_POINT_new(row.get())), want(EC_POINT_new(gen.get()));
    for (size_t b = 0; b < bases.size(); b++) {
        Point base_row = carry(gen.get(), bases[b].get(), row.get());
        for (size_t i = 0; i < ks.size(); i++) {
            const BIGNUM *k = ks[i].get();
            ASSERT_EQ(1, EC_POINT_mul(gen.get(), want.get(), nullptr, bases[b].get(), k, ctx.get()));
            ASSERT_EQ(1, EC_POINT_mul(row.get(), got.get(), nullptr, base_row.get(), k, ctx.get()));
            expect_same(row.get(), got.get(), gen.get(), want.get(),
                        "k*P, scalar " + std::to_string(i) + ", base " + std::to_string(b));
        }
    }
}

TEST_F(EcpX86Test, PointProductsAtTheWindowEdgesMatchTheGenericPath) { each_row_and_curve(window_edges); }

// ECDSA verification through each row and through the generic path: the
// same answer and the same reason, for a key (random, d = 1, d = n - 1)
// and signatures: valid ones, r or s of 0, 1, n - 1, n and n + 1, random
// (r, s), a digest with u1 G + u2 Q at infinity (m = n - d r for s = 1),
// and the key's point at infinity, which verification refuses.
void verify_differential(int nid, const vnrtest::reached_row &row) {
    using ecdsatest::Sig;
    Group rg = group_under(nid, row.mask), gg = group_under(nid, generic_mask());
    ASSERT_TRUE(rg && gg);
    const BIGNUM *n = EC_GROUP_get0_order(gg.get());
    const int len = (BN_num_bits(n) + 7) / 8;
    Ctx ctx(BN_CTX_new());
    std::mt19937_64 rng(0xEC05A + static_cast<uint64_t>(nid));
    auto random_below_n = [&] {
        std::vector<BN_ULONG> w(static_cast<size_t>(BN_num_bits(n)) / (8 * sizeof(BN_ULONG)));
        for (auto &x : w) x = static_cast<BN_ULONG>(rng());
        Bn b = bn_words(w);
        BN_mod(b.get(), b.get(), n, ctx.get());
        return b;
    };
    auto make_key = [&](const EC_GROUP *g, const BIGNUM *d, bool infinity) {
        Key k(EC_KEY_new());
        Point q(EC_POINT_new(g));
        EXPECT_EQ(1, EC_KEY_set_group(k.get(), g));
        EXPECT_EQ(1, EC_KEY_set_private_key(k.get(), d));
        if (infinity)
            EC_POINT_set_to_infinity(g, q.get());
        else
            EXPECT_EQ(1, EC_POINT_mul(g, q.get(), d, nullptr, nullptr, ctx.get()));
        EXPECT_EQ(1, EC_KEY_set_public_key(k.get(), q.get()));
        return k;
    };
    auto sig_of = [](const BIGNUM *r, const BIGNUM *s) {
        Sig sig(ECDSA_SIG_new());
        ECDSA_SIG_set0(sig.get(), BN_dup(r), BN_dup(s));
        return sig;
    };
    Bn one(BN_new()), nm1(BN_dup(n)), np1(BN_dup(n)), zero(BN_new());
    BN_set_word(one.get(), 1);
    BN_sub_word(nm1.get(), 1);
    BN_add_word(np1.get(), 1);
    BN_zero(zero.get());
    std::vector<Bn> ds;
    ds.push_back(random_below_n());
    ds.emplace_back(BN_dup(one.get()));
    ds.emplace_back(BN_dup(nm1.get()));
    for (const Bn &d : ds) {
        for (bool infinity : {false, true}) {
            Key rk = make_key(rg.get(), d.get(), infinity), gk = make_key(gg.get(), d.get(), infinity);
            std::vector<std::pair<std::vector<uint8_t>, Sig>> cases;
            for (int i = 0; i < 4; i++) {
                std::vector<uint8_t> m(static_cast<size_t>(len));
                for (auto &b : m) b = static_cast<uint8_t>(rng());
                Sig good(ECDSA_do_sign(m.data(), len, gk.get()));
                if (infinity) {
                    ERR_clear_queue();
                    good = sig_of(one.get(), one.get());
                }
                ASSERT_TRUE(good);
                const BIGNUM *r = ECDSA_SIG_get0_r(good.get()), *s = ECDSA_SIG_get0_s(good.get());
                cases.emplace_back(m, sig_of(r, s));
                const std::initializer_list<const BIGNUM *> edges = {zero.get(), one.get(), nm1.get(), n, np1.get()};
                for (const BIGNUM *e : edges) {
                    cases.emplace_back(m, sig_of(e, s));
                    cases.emplace_back(m, sig_of(r, e));
                }
                const Bn rr = random_below_n(), rs = random_below_n();
                cases.emplace_back(m, sig_of(rr.get(), rs.get()));
            }
            // s = 1, r random: u1 = m, u2 = r; m = -d r mod n puts the sum at
            // infinity.
            const Bn r = random_below_n();
            Bn m(BN_new());
            ASSERT_EQ(1, BN_mod_mul(m.get(), d.get(), r.get(), n, ctx.get()));
            ASSERT_EQ(1, BN_mod_sub(m.get(), n, m.get(), n, ctx.get()));
            std::vector<uint8_t> mb(static_cast<size_t>(len));
            ASSERT_EQ(len, BN_bn2binpad(m.get(), mb.data(), len));
            cases.emplace_back(mb, sig_of(r.get(), one.get()));
            for (size_t i = 0; i < cases.size(); i++) {
                SCOPED_TRACE("case " + std::to_string(i) + (infinity ? ", Q at infinity" : ""));
                const auto &[dg, sig] = cases[i];
                const int want = ECDSA_do_verify(dg.data(), len, sig.get(), gk.get());
                const ErrorSeen want_err = take_errors();
                const int got = ECDSA_do_verify(dg.data(), len, sig.get(), rk.get());
                const ErrorSeen got_err = take_errors();
                EXPECT_EQ(want, got);
                EXPECT_EQ(want_err.lib, got_err.lib);
                EXPECT_EQ(want_err.reason, got_err.reason);
                if (i == 0 && !infinity) {
                    EXPECT_EQ(1, got);
                }
            }
        }
    }
}

TEST_F(EcpX86Test, VerificationMatchesTheGenericPath) { each_row_and_curve(verify_differential); }

// Only the built-in P-256, P-384 and P-521 groups take a row; the copy of one
// keeps it; a group whose generator was replaced goes back to the generic
// path and still multiplies correctly.
TEST_F(EcpX86Test, OnlyTheBuiltInGroupsTakeTheRow) {
    const vnr_ec_fast_fns &fns = vnr_ec_fast_rows()[0].fns;
    Group p256(EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1)), k256(EC_GROUP_new_by_curve_name(NID_secp256k1));
    ASSERT_TRUE(p256 && k256);
    EXPECT_EQ(nullptr, k256->fast_mul);
    if (p256->fast_mul == nullptr) GTEST_SKIP() << "the P-256 row is not reached here";
    EXPECT_EQ(fns.p256_mul, p256->fast_mul);
    Group copy(EC_GROUP_dup(p256.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(p256->fast_mul, copy->fast_mul);
    Group gen = group_under(NID_X9_62_prime256v1, generic_mask());
    Ctx ctx(BN_CTX_new());
    // Generator 3G: k*G of the changed group is 3k*G of the curve.
    Point g3(EC_POINT_new(copy.get())), got(EC_POINT_new(copy.get())), want(EC_POINT_new(gen.get()));
    Bn three(BN_new()), k(BN_new()), k3(BN_new());
    BN_set_word(three.get(), 3);
    BN_set_word(k.get(), 0x1234567);
    BN_set_word(k3.get(), 3 * 0x1234567);
    ASSERT_EQ(1, EC_POINT_mul(copy.get(), g3.get(), three.get(), nullptr, nullptr, ctx.get()));
    ASSERT_EQ(1, EC_GROUP_set_generator(copy.get(), g3.get(), EC_GROUP_get0_order(gen.get()), BN_value_one()));
    ASSERT_EQ(1, EC_POINT_mul(copy.get(), got.get(), k.get(), nullptr, nullptr, ctx.get()));
    ASSERT_EQ(1, EC_POINT_mul(gen.get(), want.get(), k3.get(), nullptr, nullptr, ctx.get()));
    expect_same(copy.get(), got.get(), gen.get(), want.get(), "changed generator");
}

#if defined(__x86_64__)
// The P-256 field's dedicated multiplication, squaring and inversion
// (exploiting the prime's form) against the generic 4-limb Montgomery
// template they replace, on the edge operands (0, 1, p-1, p-2, all-ones limbs below p,
// single limbs, values just below p and 2^255) crossed with each other, and
// on random operands below p.
TEST_F(EcpX86Test, P256FieldMatchesTheGenericTemplate) {
    if ((vnrtest::reachable_caps() & vnr_ec_fast_rows()[0].needs) != vnr_ec_fast_rows()[0].needs)
        GTEST_SKIP() << "the x86-64 row is not reached here";
    using W = std::array<uint64_t, 4>;
    constexpr W p = {0xffffffffffffffffull, 0x00000000ffffffffull, 0, 0xffffffff00000001ull};
    const auto minus = [&](uint64_t d) {
        W r = p;
        r[0] -= d;  // p's low word is all ones
        return r;
    };
    std::vector<W> ops = {{0, 0, 0, 0},
                          {1, 0, 0, 0},
                          minus(1),
                          minus(2),
                          minus(0x100000000ull),
                          {~0ull, ~0ull, ~0ull, 0xfffffffeffffffffull},
                          {~0ull, 0, ~0ull, 0},
                          {0, ~0ull, 0, 0xffffffff00000000ull},
                          {~0ull, ~0ull, ~0ull, 0},
                          {0, 0, 0, 0x8000000000000000ull},
                          {0, 0, 0, 0xffffffff00000000ull},
                          {0x00000000ffffffffull, 0, 0, 0},
                          {0xffffffff00000000ull, 0xffffffffull, 0, 0},
                          {0, 0x0000000100000000ull, 0, 0},
                          {0, 0, 1, 0},
                          {0x1, 0xffffffff00000000ull, ~0ull, 0xfffffffe00000002ull}};
    std::mt19937_64 rng(0x9256);
    for (int i = 0; i < 64; i++) {
        W w;
        for (auto &x : w) x = rng();
        if (w[3] >= p[3]) w[3] = p[3] - 1 - (w[3] & 0xff);
        ops.push_back(w);
    }
    for (size_t i = 0; i < ops.size(); i++) {
        W fast{}, generic{};
        vnr_ec_x86_p256_field_op(fast.data(), ops[i].data(), ops[i].data(), 2);
        vnr_ec_x86_p256_field_op(generic.data(), ops[i].data(), ops[i].data(), 3);
        EXPECT_EQ(generic, fast) << "square of operand " << i;
        vnr_ec_x86_p256_field_op(fast.data(), ops[i].data(), ops[i].data(), 4);
        vnr_ec_x86_p256_field_op(generic.data(), ops[i].data(), ops[i].data(), 5);
        EXPECT_EQ(generic, fast) << "inverse of operand " << i;
        for (size_t j = 0; j < ops.size(); j++) {
            vnr_ec_x86_p256_field_op(fast.data(), ops[i].data(), ops[j].data(), 0);
            vnr_ec_x86_p256_field_op(generic.data(), ops[i].data(), ops[j].data(), 1);
            EXPECT_EQ(generic, fast) << "product of operands " << i << " and " << j;
        }
    }
}
#endif

#if defined(__x86_64__)
// The P-384 field's dedicated operations (the shift-and-add reduction,
// the squaring, the inversion chain, addition and subtraction) against
// the generic 6-limb template, on the edge operands crossed with each
// other (0, 1, 2, p-1, p-2, values just below p and 2^384's neighbours
// below p, all-ones and alternate limbs, single limbs, p's words shifted)
// and on random operands below p; an operand of p itself or above is not
// one the field takes, and its reduction once (p maps to 0) is checked
// through the group's path by the coordinate tests above.
TEST_F(EcpX86Test, P384FieldMatchesTheGenericTemplate) {
    if ((vnrtest::reachable_caps() & vnr_ec_fast_rows()[0].needs) != vnr_ec_fast_rows()[0].needs)
        GTEST_SKIP() << "the x86-64 row is not reached here";
    using W = std::array<uint64_t, 6>;
    constexpr W p = {0x00000000ffffffffull, 0xffffffff00000000ull, 0xfffffffffffffffeull, ~0ull, ~0ull, ~0ull};
    const auto minus = [&](uint64_t d) {
        W r = p;
        r[0] -= d;  // d below 2^32
        return r;
    };
    std::vector<W> ops = {{0, 0, 0, 0, 0, 0},
                          {1, 0, 0, 0, 0, 0},
                          {2, 0, 0, 0, 0, 0},
                          minus(1),
                          minus(2),
                          minus(0xffffffffull),
                          {~0ull, ~0ull, 0xfffffffffffffffdull, ~0ull, ~0ull, ~0ull},
                          {~0ull, 0, ~0ull, 0, ~0ull, 0},
                          {0, ~0ull, 0, ~0ull, 0, ~0ull},
                          {~0ull, ~0ull, ~0ull, ~0ull, ~0ull, 0},
                          {0, 0, 0, 0, 0, 0x8000000000000000ull},
                          {0, 0, 0, 0, 0, ~0ull},
                          {0x00000000ffffffffull, 0, 0, 0, 0, 0},
                          {0, 0xffffffff00000000ull, 0, 0, 0, 0},
                          {0, 0, 1, 0, 0, 0},
                          {0, 0x0000000100000000ull, 0, 0, 0, 0},
                          {~0ull, ~0ull, 0, 0, 0, 0},
                          {0xffffffff00000000ull, 0x00000000ffffffffull, 1, 0, 0, 0}};
    std::mt19937_64 rng(0x9384);
    for (int i = 0; i < 96; i++) {
        W w;
        for (auto &x : w) x = rng();
        if (i % 4 == 0) w[5] = w[4] = w[3] = ~0ull;  // the top words at their maximum
        if (w[5] == ~0ull && w[4] == ~0ull && w[3] == ~0ull && w[2] >= p[2]) w[2] = p[2] - 1 - (w[2] & 0xff);
        ops.push_back(w);
    }
    const auto check = [](int op, const W &a, const W &b, const char *what, size_t i, size_t j) {
        W fast{}, generic{};
        vnr_ec_x86_p384_field_op(fast.data(), a.data(), b.data(), op);
        vnr_ec_x86_p384_field_op(generic.data(), a.data(), b.data(), op + 1);
        EXPECT_EQ(generic, fast) << what << " of operands " << i << " and " << j;
    };
    for (size_t i = 0; i < ops.size(); i++) {
        check(2, ops[i], ops[i], "square", i, i);
        check(4, ops[i], ops[i], "inverse", i, i);
        for (size_t j = 0; j < ops.size(); j++) {
            check(0, ops[i], ops[j], "product", i, j);
            check(6, ops[i], ops[j], "sum", i, j);
            check(8, ops[i], ops[j], "difference", i, j);
        }
    }
}
#endif

#if defined(__x86_64__)
// The P-521 field's dedicated operations (the product's split at bit 55
// for the Montgomery reduction, the squaring, the fold of bit 521,
// addition, subtraction and the divsteps inversion) against the generic
// 9-limb template, on the edges crossed with each other (0, 1, 2, p - 1,
// p - 2, single limbs, the top limb's bits, all-ones limbs below p) and
// random operands below p; and a a^-1 = R.
TEST_F(EcpX86Test, P521FieldMatchesTheGenericTemplate) {
    if ((vnrtest::reachable_caps() & vnr_ec_fast_rows()[0].needs) != vnr_ec_fast_rows()[0].needs)
        GTEST_SKIP() << "the x86-64 row is not reached here";
    using W = std::array<uint64_t, 9>;
    constexpr uint64_t o = ~0ull;
    std::vector<W> ops = {{0},       {1},      {2},
                          {o - 1, o, o, o, o, o, o, o, 0x1ff},
                          {o - 2, o, o, o, o, o, o, o, 0x1ff},
                          {0, 0, 0, 0, 0, 0, 0, 0, 0x100},
                          {0, 0, 0, 0, 0, 0, 0, 0, 1},
                          {0, 0, 0, 0, 1},
                          {o, o, o, o, o, o, o, o, 0},
                          {o, 0, o, 0, o, 0, o, 0, 0x155}};
    std::mt19937_64 rng(0x9521);
    for (int i = 0; i < 64; i++) {
        W w;
        for (auto &x : w) x = rng();
        w[8] &= 0x1ff;
        if (w == W{o, o, o, o, o, o, o, o, 0x1ff}) w[0] = 5;  // p itself
        ops.push_back(w);
    }
    const auto check = [](int op, const W &a, const W &b, const char *what, size_t i, size_t j) {
        W fast{}, generic{};
        vnr_ec_x86_p521_field_op(fast.data(), a.data(), b.data(), op);
        vnr_ec_x86_p521_field_op(generic.data(), a.data(), b.data(), op + 1);
        EXPECT_EQ(generic, fast) << what << " of operands " << i << " and " << j;
        return fast;
    };
    for (size_t i = 0; i < ops.size(); i++) {
        check(2, ops[i], ops[i], "square", i, i);
        const W inv = check(4, ops[i], ops[i], "inverse", i, i);
        // In Montgomery form a a^-1 is R mod p = 2^55 (2^576 = 2^55 2^521).
        W product{};
        vnr_ec_x86_p521_field_op(product.data(), ops[i].data(), inv.data(), 0);
        EXPECT_EQ(i == 0 ? W{} : W{uint64_t{1} << 55}, product) << "operand " << i;
        for (size_t j = 0; j < ops.size(); j++) {
            check(0, ops[i], ops[j], "product", i, j);
            check(6, ops[i], ops[j], "sum", i, j);
            check(8, ops[i], ops[j], "difference", i, j);
        }
    }
}
#endif

}  // namespace

// The binary-field method and its point encodings, on NIST K-163, B-163
// and K-283 (FIPS 186-4, D.1.3; SEC 2's sect163k1, sect163r2 and
// sect283k1) built from their published parameters: the group law, the
// ladder against interleaved wNAF and repeated addition, Wycheproof's ECDH
// vectors on sect283k1, and the three encodings with their refusals.
// On every binary curve of the built-in table and every row of products
// this processor reaches: the ladder's fixed-width field against the
// big-number layer's GF(2^m) arithmetic on random and edge elements, and
// the ladder on it against the same ladder on the big-number arithmetic.

#include "ec2_curves.h"
#include "ec_test_util.h"
#include "vectors.h"

#include "impl_rows.h"

#include "../../../crypto/ec/ec2_field.h"
#include "dravik/crypto.h"
#include "dravik/objects.h"
#include "internal/bn.h"
#include "internal/ec_records.h"

#include <cstring>
#include <vector>

using namespace ectest;
using ec2curves::BinaryCurve;
using ec2curves::kCurves;
using ec2curves::kK163;
using ec2curves::kK283;
namespace vectors = vnrtest::vectors;

namespace {

// The group of a curve, owned.
Group make_group(const BinaryCurve &c, BN_CTX *ctx, bool give_cofactor = true) {
    return Group(ec2curves::new_group(c, ctx, give_cofactor));
}

// The opener reads the capability words, so that the fixed-width field's
// rows beyond the portable one are reached.
class Ec2Test : public vnrtest::CapsUnitTest {
protected:
    void SetUp() override {
        vnrtest::CapsUnitTest::SetUp();
        ctx.reset(BN_CTX_new());
    }
    void TearDown() override {
        ctx.reset();
        vnrtest::CapsUnitTest::TearDown();
    }
    Point point(const EC_GROUP *g) { return Point(EC_POINT_new(g)); }
    // k*G by the ladder.
    Point mul_g(const EC_GROUP *g, const BIGNUM *k) {
        Point r = point(g);
        EXPECT_EQ(1, EC_POINT_mul(g, r.get(), k, nullptr, nullptr, ctx.get()));
        return r;
    }
    Ctx ctx;
};

// The published constants hold together: G lies on the curve, n*G is the
// point at infinity and (n - 1)*G = -G, by the ladder and by wNAF; the
// cofactor the group estimates is the published one; the field reads back.
TEST_F(Ec2Test, PublishedCurvesHoldTogether) {
    for (const BinaryCurve *c : kCurves) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c, ctx.get(), false);
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(407, EC_GROUP_get_field_type(g.get()));
        EXPECT_EQ(EC_GF2m_simple_method(), EC_GROUP_method_of(g.get()));
        EXPECT_TRUE(BN_is_word(EC_GROUP_get0_cofactor(g.get()), static_cast<BN_ULONG>(c->cofactor)));
        EXPECT_EQ(c->degree, EC_GROUP_get_degree(g.get()));
        EXPECT_EQ(1, EC_GROUP_check_discriminant(g.get(), ctx.get()));
        EXPECT_EQ(1, EC_GROUP_check(g.get(), ctx.get()));
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        EXPECT_EQ(1, EC_POINT_is_on_curve(g.get(), G, ctx.get()));
        const BIGNUM *n = EC_GROUP_get0_order(g.get());
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), mul_g(g.get(), n).get()));
        Point r = point(g.get());
        Bn zero(BN_new());
        const EC_POINT *pts[2] = {G, G};
        const BIGNUM *ks[2] = {n, zero.get()};
        ASSERT_EQ(1, EC_POINTs_mul(g.get(), r.get(), nullptr, 2, pts, ks, ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
        Bn n1(BN_dup(n));
        BN_sub_word(n1.get(), 1);
        Point neg(EC_POINT_dup(G, g.get()));
        ASSERT_EQ(1, EC_POINT_invert(g.get(), neg.get(), ctx.get()));
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), mul_g(g.get(), n1.get()).get(), neg.get(), ctx.get()));
        Bn p(BN_new()), a(BN_new()), b(BN_new());
        ASSERT_EQ(1, EC_GROUP_get_curve_GF2m(g.get(), p.get(), a.get(), b.get(), ctx.get()));
        EXPECT_EQ(0, BN_cmp(p.get(), bn_hex(c->poly).get()));
        EXPECT_EQ(0, BN_cmp(b.get(), bn_hex(c->b).get()));
        EXPECT_EQ(683, EC_GROUP_get_basis_type(g.get()));
        unsigned k1 = 0, k2 = 0, k3 = 0;
        EXPECT_EQ(1, EC_GROUP_get_pentanomial_basis(g.get(), &k1, &k2, &k3));
        EXPECT_EQ(c->k1, k1);
        EXPECT_EQ(c->k2, k2);
        EXPECT_EQ(c->k3, k3);
        EXPECT_EQ(0, EC_GROUP_get_trinomial_basis(g.get(), nullptr));
        EXPECT_EQ(ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED, take_errors().reason);
        // A copy is the same group.
        Group d(EC_GROUP_dup(g.get()));
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(0, EC_GROUP_cmp(g.get(), d.get(), ctx.get()));
        EXPECT_EQ(0, EC_POINT_cmp(d.get(), EC_GROUP_get0_generator(d.get()), G, ctx.get()));
        EC_GROUP_clear_free(d.release());
    }
    // The prime and binary groups differ; a prime group has no basis.
    Group k163 = make_group(kK163, ctx.get());
    Group p256(EC_GROUP_new_by_curve_name(415));
    ASSERT_NE(nullptr, p256);
    EXPECT_EQ(1, EC_GROUP_cmp(k163.get(), p256.get(), ctx.get()));
    EXPECT_EQ(0, EC_GROUP_get_basis_type(p256.get()));
    EXPECT_EQ(0, EC_GROUP_get_pentanomial_basis(p256.get(), nullptr, nullptr, nullptr));
    ERR_clear_queue();
}

// The reduction polynomial must be a trinomial or a pentanomial with a
// constant term and a degree of at most 661.
// The built-in rows of the NIST binary curves are FIPS 186-4's (D.1.3):
// a group made from the constants typed here finds the row by its
// parameters, and the row's NIST name is the curve's.
TEST_F(Ec2Test, BuiltinRowsAreFips186) {
    struct Row {
        const BinaryCurve *curve;
        int nid;
    } const rows[] = {{&ec2curves::kK163, 721}, {&ec2curves::kB163, 723}, {&ec2curves::kK283, 729}};
    for (const Row &r : rows) {
        SCOPED_TRACE(r.curve->name);
        Group g = make_group(*r.curve, ctx.get());
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(r.nid, vnr_ec_curve_nid_from_params(g.get(), ctx.get()));
        EXPECT_STREQ(r.curve->name, EC_curve_nid2nist(r.nid));
        Group named(EC_GROUP_new_by_curve_name(r.nid));
        ASSERT_NE(nullptr, named);
        EXPECT_EQ(0, EC_GROUP_cmp(g.get(), named.get(), ctx.get()));
    }
}

TEST_F(Ec2Test, SetCurveTakesTrinomialsAndPentanomialsOnly) {
    auto poly = [](std::initializer_list<int> exps) {
        Bn p(BN_new());
        for (int e : exps) BN_set_bit(p.get(), e);
        return p;
    };
    const struct {
        std::initializer_list<int> exps;
        bool accepted;
        int basis;
    } kCases[] = {
        {{233, 74, 0}, true, 682},   {{163, 7, 6, 3, 0}, true, 683}, {{661, 9, 0}, true, 682},
        {{163, 7, 6, 0}, false, 0},  {{163, 9, 7, 6, 3, 2, 0}, false, 0}, {{662, 9, 0}, false, 0},
        {{163, 7, 6, 3, 1}, false, 0}, {{163, 0}, false, 0},
    };
    Bn one(BN_new());
    BN_set_word(one.get(), 1);
    for (const auto &c : kCases) {
        SCOPED_TRACE(*c.exps.begin());
        Bn p = poly(c.exps);
        Group g(EC_GROUP_new_curve_GF2m(p.get(), one.get(), one.get(), ctx.get()));
        if (!c.accepted) {
            EXPECT_EQ(nullptr, g);
            const ErrorSeen e = take_errors();
            EXPECT_EQ(ERR_LIB_EC, e.lib);
            EXPECT_EQ(EC_R_UNSUPPORTED_FIELD, e.reason);
            continue;
        }
        ASSERT_NE(nullptr, g);
        EXPECT_EQ(c.basis, EC_GROUP_get_basis_type(g.get()));
        EXPECT_EQ(*c.exps.begin(), EC_GROUP_get_degree(g.get()));
    }
    Group t(EC_GROUP_new_curve_GF2m(poly({233, 74, 0}).get(), one.get(), one.get(), ctx.get()));
    unsigned k = 0;
    EXPECT_EQ(1, EC_GROUP_get_trinomial_basis(t.get(), &k));
    EXPECT_EQ(74u, k);
    // a and b are reduced modulo the polynomial; b = 0 is singular.
    Bn big = poly({233, 74, 5, 0});  // = z^5 modulo z^233 + z^74 + 1
    Bn zero(BN_new());
    ASSERT_EQ(1, EC_GROUP_set_curve_GF2m(t.get(), poly({233, 74, 0}).get(), big.get(), zero.get(), ctx.get()));
    Bn a(BN_new());
    ASSERT_EQ(1, EC_GROUP_get_curve(t.get(), nullptr, a.get(), nullptr, ctx.get()));
    EXPECT_TRUE(BN_is_word(a.get(), 32));
    EXPECT_EQ(0, EC_GROUP_check_discriminant(t.get(), ctx.get()));
}

// The group law's special cases: P + (-P) and 2 (0, sqrt b) are the point
// at infinity, infinity is neutral, doubling is adding a point to itself,
// and the sum is associative.
TEST_F(Ec2Test, GroupLawSpecialCases) {
    for (const BinaryCurve *c : kCurves) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c, ctx.get());
        ASSERT_NE(nullptr, g);
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        Point neg(EC_POINT_dup(G, g.get())), r = point(g.get()), inf = point(g.get());
        ASSERT_EQ(1, EC_POINT_invert(g.get(), neg.get(), ctx.get()));
        EXPECT_NE(0, EC_POINT_cmp(g.get(), neg.get(), G, ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), r.get(), G, neg.get(), ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
        EXPECT_EQ(0, EC_POINT_get_affine_coordinates_GF2m(g.get(), r.get(), nullptr, nullptr, ctx.get()));
        EXPECT_EQ(EC_R_POINT_AT_INFINITY, take_errors().reason);
        ASSERT_EQ(1, EC_POINT_set_to_infinity(g.get(), inf.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), r.get(), G, inf.get(), ctx.get()));
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), r.get(), G, ctx.get()));
        ASSERT_EQ(1, EC_POINT_invert(g.get(), inf.get(), ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), inf.get()));
        // The point of order 2.
        Point t = point(g.get());
        Bn zero(BN_new());
        ASSERT_EQ(1, EC_POINT_set_compressed_coordinates_GF2m(g.get(), t.get(), zero.get(), 0, ctx.get()));
        ASSERT_EQ(1, EC_POINT_dbl(g.get(), r.get(), t.get(), ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
        // 2G = G + G (the same record), and (G + 2G) + 3G = G + (2G + 3G).
        Point g2 = point(g.get()), g3 = point(g.get()), l = point(g.get()), rr = point(g.get());
        ASSERT_EQ(1, EC_POINT_dbl(g.get(), g2.get(), G, ctx.get()));
        Bn two(BN_new());
        BN_set_word(two.get(), 2);
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), g2.get(), mul_g(g.get(), two.get()).get(), ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), g3.get(), g2.get(), G, ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), l.get(), G, g2.get(), ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), l.get(), l.get(), g3.get(), ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), rr.get(), g2.get(), g3.get(), ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), rr.get(), G, rr.get(), ctx.get()));
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), l.get(), rr.get(), ctx.get()));
        // Coordinates off the curve are refused by the setter.
        Bn x(BN_new()), y(BN_new());
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates_GF2m(g.get(), G, x.get(), y.get(), ctx.get()));
        BN_add_word(y.get(), 1);
        EXPECT_EQ(0, EC_POINT_set_affine_coordinates_GF2m(g.get(), r.get(), x.get(), y.get(), ctx.get()));
        EXPECT_EQ(EC_R_POINT_IS_NOT_ON_CURVE, take_errors().reason);
    }
}

// Coordinates of degree m or more name the field elements they reduce to:
// the curve equation reduces as it goes and takes them, so the setter
// reduces them too.  Kept as given, x = f (the field polynomial, the
// field's zero) made the order-2 point's doubling divide by a non-zero
// number with no inverse and fail without a reason; x + f made the
// doubling of G differ from 2G.  The built-in WTLS curve 1 (b = 1) is the
// one where (f, 1) lies on the curve.
TEST_F(Ec2Test, CoordinatesBeyondTheFieldAreReduced) {
    std::vector<Group> groups;
    for (const BinaryCurve *c : kCurves) groups.push_back(make_group(*c, ctx.get()));
    groups.emplace_back(EC_GROUP_new_by_curve_name(OBJ_sn2nid("wap-wsg-idm-ecid-wtls1")));
    for (const Group &g : groups) {
        ASSERT_NE(nullptr, g);
        SCOPED_TRACE(EC_GROUP_get_degree(g.get()));
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        const BIGNUM *f = EC_GROUP_get0_field(g.get());
        Bn x(BN_new()), y(BN_new()), rx(BN_new()), ry(BN_new()), zero(BN_new());
        Point p = point(g.get()), r = point(g.get()), want = point(g.get());
        // The order-2 point (0, sqrt(b)) given as (f, sqrt(b) + f).
        Point t = point(g.get());
        ASSERT_EQ(1, EC_POINT_set_compressed_coordinates(g.get(), t.get(), zero.get(), 0, ctx.get()));
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), t.get(), nullptr, y.get(), ctx.get()));
        ASSERT_EQ(1, BN_GF2m_add(y.get(), y.get(), f));
        ASSERT_EQ(1, EC_POINT_set_affine_coordinates(g.get(), p.get(), f, y.get(), ctx.get()));
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), p.get(), t.get(), ctx.get()));
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), p.get(), rx.get(), nullptr, ctx.get()));
        EXPECT_TRUE(BN_is_zero(rx.get()));
        ASSERT_EQ(1, EC_POINT_dbl(g.get(), r.get(), p.get(), ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
        // G as (gx + f, gy + f): its double is 2G, its encoding G's.
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), G, x.get(), y.get(), ctx.get()));
        ASSERT_EQ(1, BN_GF2m_add(rx.get(), x.get(), f));
        ASSERT_EQ(1, BN_GF2m_add(ry.get(), y.get(), f));
        ASSERT_EQ(1, EC_POINT_set_affine_coordinates(g.get(), p.get(), rx.get(), ry.get(), ctx.get()));
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), p.get(), rx.get(), ry.get(), ctx.get()));
        EXPECT_EQ(0, BN_cmp(x.get(), rx.get()));
        EXPECT_EQ(0, BN_cmp(y.get(), ry.get()));
        ASSERT_EQ(1, EC_POINT_dbl(g.get(), r.get(), p.get(), ctx.get()));
        ASSERT_EQ(1, EC_POINT_dbl(g.get(), want.get(), G, ctx.get()));
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), r.get(), want.get(), ctx.get()));
        unsigned char e1[80], e2[80];
        const size_t n1 = EC_POINT_point2oct(g.get(), p.get(), POINT_CONVERSION_UNCOMPRESSED, e1, sizeof e1, ctx.get());
        const size_t n2 = EC_POINT_point2oct(g.get(), G, POINT_CONVERSION_UNCOMPRESSED, e2, sizeof e2, ctx.get());
        ASSERT_NE(0u, n1);
        EXPECT_EQ(std::vector<unsigned char>(e2, e2 + n2), std::vector<unsigned char>(e1, e1 + n1));
    }
    EXPECT_EQ(0, take_errors().count);
}

// The ladder (one scalar), wNAF (two terms, with and without the table of
// generator multiples) and the ECDSA-verification shape (two ladders and an
// addition) agree on random scalars; small scalars agree with repeated
// addition; scalars at or beyond the order reduce.
TEST_F(Ec2Test, MultipliersAgree) {
    std::mt19937 rng(0xB2);
    for (const BinaryCurve *c : kCurves) {
        SCOPED_TRACE(c->name);
        Group g = make_group(*c, ctx.get());
        ASSERT_NE(nullptr, g);
        Group pre(EC_GROUP_dup(g.get()));
        ASSERT_EQ(1, vnr_ec_wNAF_precompute_mult(pre.get(), ctx.get()));
        ASSERT_EQ(1, vnr_ec_wNAF_have_precompute_mult(pre.get()));
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        const BIGNUM *n = EC_GROUP_get0_order(g.get());
        const int bits = BN_num_bits(n);
        Bn zero(BN_new());
        Point P = mul_g(g.get(), random_scalar(rng, bits).get());
        for (int i = 0; i < 4; i++) {
            Bn k = random_scalar(rng, bits), l = random_scalar(rng, bits);
            // k*G + l*P four ways.
            Point lad = point(g.get()), wnaf = point(g.get()), table = point(g.get());
            ASSERT_EQ(1, EC_POINT_mul(g.get(), lad.get(), k.get(), P.get(), l.get(), ctx.get()));
            const EC_POINT *pts[2] = {G, P.get()};
            const BIGNUM *ks[2] = {k.get(), l.get()};
            ASSERT_EQ(1, EC_POINTs_mul(g.get(), wnaf.get(), nullptr, 2, pts, ks, ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), lad.get(), wnaf.get(), ctx.get()));
            const EC_POINT *pts2[2] = {P.get(), G};
            const BIGNUM *ks2[2] = {l.get(), zero.get()};
            ASSERT_EQ(1, EC_POINTs_mul(pre.get(), table.get(), k.get(), 2, pts2, ks2, ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), lad.get(), table.get(), ctx.get()));
            // The single ladders summed.
            Point kg = mul_g(g.get(), k.get()), lp = point(g.get());
            ASSERT_EQ(1, EC_POINT_mul(g.get(), lp.get(), nullptr, P.get(), l.get(), ctx.get()));
            ASSERT_EQ(1, EC_POINT_add(g.get(), lp.get(), lp.get(), kg.get(), ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), lad.get(), lp.get(), ctx.get()));
            // k + n and -k + n give the same and the opposite point.
            Bn kn(BN_dup(k.get()));
            BN_add(kn.get(), kn.get(), n);
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), mul_g(g.get(), kn.get()).get(), kg.get(), ctx.get()));
            BN_set_negative(kn.get(), 1);
            Point negk = mul_g(g.get(), kn.get());
            ASSERT_EQ(1, EC_POINT_invert(g.get(), negk.get(), ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), negk.get(), kg.get(), ctx.get()));
        }
        // 0*G, and k*G for k = 1 .. 40 by repeated addition.
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), mul_g(g.get(), zero.get()).get()));
        Point acc = point(g.get());
        ASSERT_EQ(1, EC_POINT_set_to_infinity(g.get(), acc.get()));
        Bn k(BN_new());
        for (BN_ULONG i = 1; i <= 40; i++) {
            ASSERT_EQ(1, EC_POINT_add(g.get(), acc.get(), acc.get(), G, ctx.get()));
            BN_set_word(k.get(), i);
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), acc.get(), mul_g(g.get(), k.get()).get(), ctx.get())) << i;
        }
    }
}

// On a curve with b = x0^3 + a x0^2 the point (x0, 0) exists, and its
// negative is (x0, x0), not itself; wNAF, which inverts, agrees with the
// ladder on it.
TEST_F(Ec2Test, PointWithYZeroIsNotItsOwnNegative) {
    Bn poly = bn_hex(kK163.poly), one = bn_hex("1"), x0 = bn_hex("2"), zero(BN_new());
    Group g(EC_GROUP_new_curve_GF2m(poly.get(), one.get(), bn_hex("C").get(), ctx.get()));  // z^3 + z^2
    ASSERT_NE(nullptr, g);
    Point p = point(g.get()), neg = point(g.get()), sum = point(g.get());
    ASSERT_EQ(1, EC_POINT_set_affine_coordinates(g.get(), p.get(), x0.get(), zero.get(), ctx.get()));
    ASSERT_EQ(1, EC_POINT_copy(neg.get(), p.get()));
    ASSERT_EQ(1, EC_POINT_invert(g.get(), neg.get(), ctx.get()));
    Bn y(BN_new());
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), neg.get(), nullptr, y.get(), ctx.get()));
    EXPECT_EQ(0, BN_cmp(y.get(), x0.get()));
    ASSERT_EQ(1, EC_POINT_add(g.get(), sum.get(), p.get(), neg.get(), ctx.get()));
    EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), sum.get()));
    // 7P by wNAF (digits 1, 0, 0, -1: an inversion) and by additions.
    Point acc(EC_POINT_dup(p.get(), g.get())), wnaf = point(g.get());
    for (int i = 1; i < 7; i++) ASSERT_EQ(1, EC_POINT_add(g.get(), acc.get(), acc.get(), p.get(), ctx.get()));
    Bn seven = bn_hex("7");
    const EC_POINT *pts[2] = {p.get(), p.get()};
    const BIGNUM *ks[2] = {seven.get(), zero.get()};
    ASSERT_EQ(1, EC_POINTs_mul(g.get(), wnaf.get(), nullptr, 2, pts, ks, ctx.get()));
    EXPECT_EQ(0, EC_POINT_cmp(g.get(), wnaf.get(), acc.get(), ctx.get()));
}

// A group without order or cofactor multiplies by wNAF alone.
TEST_F(Ec2Test, GroupWithoutCofactorUsesWnaf) {
    Group g = make_group(kK163, ctx.get());
    ASSERT_NE(nullptr, g);
    Bn k = bn_hex("123456789ABCDEF0123456789");
    Point want = mul_g(g.get(), k.get());
    Group bare(ec2curves::curve_group(kK163, ctx.get()));
    Point gen(EC_POINT_dup(EC_GROUP_get0_generator(g.get()), bare.get()));
    Bn order = bn_hex(kK163.order);
    // The order is short against the field: a cofactor of 0 (unknown) stays.
    Bn fake(BN_new());
    BN_set_word(fake.get(), 0xFFFF1);
    ASSERT_EQ(1, EC_GROUP_set_generator(bare.get(), gen.get(), fake.get(), nullptr));
    EXPECT_TRUE(BN_is_zero(EC_GROUP_get0_cofactor(bare.get())));
    Point got = point(bare.get());
    ASSERT_EQ(1, EC_POINT_mul(bare.get(), got.get(), k.get(), nullptr, nullptr, ctx.get()));
    EXPECT_EQ(0, EC_POINT_cmp(g.get(), got.get(), want.get(), ctx.get()));
}

// Wycheproof's ECDH vectors on sect283k1: the peer's point is decoded from
// the bit string of its SubjectPublicKeyInfo (DER, read strictly here), the
// shared secret is x(d*Q) in 36 bytes.  Valid vectors must agree; invalid
// ones (wrong curve, bad encoding, a point off the curve, a secret at
// infinity) must be refused somewhere; acceptable ones, where accepted,
// must agree.
class Spki {
public:
    // The point of a SEQUENCE { SEQUENCE { ecPublicKey, sect283k1 }, BIT
    // STRING } in DER, or false.
    static bool point_of(const std::vector<uint8_t> &der, std::vector<uint8_t> *point) {
        static const uint8_t kAlg[] = {0x30, 0x10, 0x06, 0x07, 0x2a, 0x86, 0x48, 0xce, 0x3d, 0x02,
                                       0x01, 0x06, 0x05, 0x2b, 0x81, 0x04, 0x00, 0x10};
        size_t pos = 0, len = 0;
        if (!header(der, &pos, 0x30, &len) || pos + len != der.size()) return false;
        if (der.size() - pos < sizeof(kAlg) || memcmp(der.data() + pos, kAlg, sizeof(kAlg)) != 0) return false;
        pos += sizeof(kAlg);
        if (!header(der, &pos, 0x03, &len) || pos + len != der.size() || len < 1 || der[pos] != 0) return false;
        point->assign(der.begin() + static_cast<long>(pos) + 1, der.end());
        return true;
    }

private:
    // A tag and a minimal definite length.
    static bool header(const std::vector<uint8_t> &d, size_t *pos, uint8_t tag, size_t *len) {
        if (*pos + 2 > d.size() || d[*pos] != tag) return false;
        const uint8_t l = d[*pos + 1];
        *pos += 2;
        if (l < 0x80) {
            *len = l;
        } else if (l == 0x81) {
            if (*pos >= d.size() || d[*pos] < 0x80) return false;
            *len = d[(*pos)++];
        } else {
            return false;
        }
        return *len <= d.size() - *pos;
    }
};

TEST_F(Ec2Test, WycheproofEcdhSect283k1) {
    Group g = make_group(kK283, ctx.get());
    ASSERT_NE(nullptr, g);
    int agreed = 0, compressed = 0;
    vectors::run_wycheproof(
        "wycheproof/ecdh_sect283k1_test.json",
        {.algorithm = "ECDH", .test_keys = {"public", "private", "shared"}}, [&](const vectors::wycheproof_case &c) {
            std::vector<uint8_t> enc;
            std::vector<uint8_t> secret;
            bool derived = false;
            if (Spki::point_of(c.bytes("public"), &enc)) {
                Point q = decode(g.get(), enc);
                if (q && EC_POINT_is_on_curve(g.get(), q.get(), ctx.get()) == 1) {
                    Bn d = bn_bytes(c.bytes("private"));
                    Point r = point(g.get());
                    Bn x(BN_new());
                    if (EC_POINT_mul(g.get(), r.get(), nullptr, q.get(), d.get(), ctx.get()) == 1 &&
                        EC_POINT_get_affine_coordinates(g.get(), r.get(), x.get(), nullptr, ctx.get()) == 1) {
                        secret.resize(36);
                        derived = BN_bn2binpad(x.get(), secret.data(), 36) == 36;
                    }
                    if (enc[0] == 2 || enc[0] == 3) compressed++;
                }
            }
            ERR_clear_queue();
            if (c.result() == vectors::expected::invalid) {
                EXPECT_FALSE(derived);
                return;
            }
            if (c.result() == vectors::expected::valid) {
                EXPECT_TRUE(derived);
            }
            if (derived) {
                EXPECT_EQ(c.bytes("shared"), secret);
                agreed++;
            }
        });
    // Every valid vector agreed, and compressed points went through the
    // recovery of y.
    EXPECT_GE(agreed, 16);
    EXPECT_GE(compressed, 1);
}

// The three forms on K-163 (21-byte field): lengths, round trips, the point
// at infinity, and the refusals with their reasons.
TEST_F(Ec2Test, EncodingsRoundTripAndRefuse) {
    Group g = make_group(kK163, ctx.get());
    ASSERT_NE(nullptr, g);
    std::mt19937 rng(0x163);
    for (int i = 0; i < 8; i++) {
        Point p = mul_g(g.get(), random_scalar(rng, 160).get());
        for (point_conversion_form_t form :
             {POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_HYBRID}) {
            SCOPED_TRACE(form);
            const std::vector<uint8_t> enc = encode(g.get(), p.get(), form);
            ASSERT_EQ(form == POINT_CONVERSION_COMPRESSED ? 22u : 43u, enc.size());
            EXPECT_EQ(form, enc[0] & ~1);
            Point back = decode(g.get(), enc);
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), back.get(), p.get(), ctx.get()));
            // The other bit names -P (compressed) or no encoding (hybrid).
            if (form != POINT_CONVERSION_UNCOMPRESSED) {
                std::vector<uint8_t> flip = enc;
                flip[0] ^= 1;
                Point other = decode(g.get(), flip);
                if (form == POINT_CONVERSION_HYBRID) {
                    EXPECT_EQ(nullptr, other);
                    EXPECT_EQ(EC_R_INVALID_ENCODING, take_errors().reason);
                } else {
                    ASSERT_NE(nullptr, other);
                    ASSERT_EQ(1, EC_POINT_invert(g.get(), other.get(), ctx.get()));
                    EXPECT_EQ(0, EC_POINT_cmp(g.get(), other.get(), p.get(), ctx.get()));
                }
            }
        }
    }
    const EC_POINT *G = EC_GROUP_get0_generator(g.get());
    std::vector<uint8_t> buf(43);
    EXPECT_EQ(0u, EC_POINT_point2oct(g.get(), G, POINT_CONVERSION_UNCOMPRESSED, buf.data(), 42, ctx.get()));
    EXPECT_EQ(EC_R_BUFFER_TOO_SMALL, take_errors().reason);
    EXPECT_EQ(0u, EC_POINT_point2oct(g.get(), G, static_cast<point_conversion_form_t>(3), buf.data(), 43, ctx.get()));
    EXPECT_EQ(EC_R_INVALID_FORM, take_errors().reason);
    // The point at infinity is the octet 0 in every form.
    Point inf = point(g.get());
    EC_POINT_set_to_infinity(g.get(), inf.get());
    for (point_conversion_form_t form :
         {POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_HYBRID})
        EXPECT_EQ(std::vector<uint8_t>{0}, encode(g.get(), inf.get(), form));
    Point z = decode(g.get(), {0});
    ASSERT_NE(nullptr, z);
    EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), z.get()));
    // (0, sqrt b): compression bit 0 in both forms; bit 1 names no point.
    Point t = point(g.get());
    Bn zero(BN_new());
    ASSERT_EQ(1, EC_POINT_set_compressed_coordinates(g.get(), t.get(), zero.get(), 0, ctx.get()));
    const std::vector<uint8_t> tc = encode(g.get(), t.get(), POINT_CONVERSION_COMPRESSED);
    const std::vector<uint8_t> th = encode(g.get(), t.get(), POINT_CONVERSION_HYBRID);
    ASSERT_EQ(22u, tc.size());
    EXPECT_EQ(2, tc[0]);
    ASSERT_EQ(43u, th.size());
    EXPECT_EQ(6, th[0]);
    EXPECT_NE(nullptr, decode(g.get(), th));
    std::vector<uint8_t> tc1 = tc, th1 = th;
    tc1[0] = 3;
    th1[0] = 7;
    EXPECT_EQ(nullptr, decode(g.get(), th1));
    EXPECT_EQ(EC_R_INVALID_ENCODING, take_errors().reason);
    EXPECT_EQ(nullptr, decode(g.get(), tc1));
    EXPECT_EQ(EC_R_INVALID_COMPRESSION_BIT, take_errors().reason);

    // Refused encodings: bad first octets, lengths, an x or y of more than
    // 163 bits, a point off the curve.
    const std::vector<uint8_t> unc = encode(g.get(), G, POINT_CONVERSION_UNCOMPRESSED);
    const std::vector<uint8_t> cmp = encode(g.get(), G, POINT_CONVERSION_COMPRESSED);
    auto with = [](std::vector<uint8_t> v, size_t at, uint8_t b) {
        v[at] = b;
        return v;
    };
    std::vector<uint8_t> off = unc;
    off[42] ^= 1;
    const struct {
        const char *what;
        std::vector<uint8_t> enc;
        int reason;
    } kRefused[] = {
        {"empty", {}, EC_R_BUFFER_TOO_SMALL},
        {"0x01", with(unc, 0, 0x01), EC_R_INVALID_ENCODING},
        {"0x05", with(unc, 0, 0x05), EC_R_INVALID_ENCODING},
        {"0x08", with(unc, 0, 0x08), EC_R_INVALID_ENCODING},
        {"0x00 and more", {0, 0}, EC_R_INVALID_ENCODING},
        {"uncompressed short", std::vector<uint8_t>(unc.begin(), unc.end() - 1), EC_R_INVALID_ENCODING},
        {"compressed long", with(unc, 0, 0x02), EC_R_INVALID_ENCODING},
        {"x of 164 bits", with(cmp, 1, static_cast<uint8_t>(cmp[1] | 0x08)), EC_R_INVALID_ENCODING},
        {"y of 164 bits", with(unc, 22, static_cast<uint8_t>(unc[22] | 0x08)), EC_R_INVALID_ENCODING},
        {"off the curve", off, EC_R_POINT_IS_NOT_ON_CURVE},
    };
    for (const auto &r : kRefused) {
        SCOPED_TRACE(r.what);
        Point p = point(g.get());
        EXPECT_EQ(0, EC_POINT_oct2point(g.get(), p.get(), r.enc.data(), r.enc.size(), ctx.get()));
        const ErrorSeen e = take_errors();
        EXPECT_EQ(ERR_LIB_EC, e.lib);
        EXPECT_EQ(r.reason, e.reason);
    }
    // An x whose z^2 + z = x + a + b / x^2 has no solution: the recovery's
    // own reason, and the big-number layer's entry gone.
    int refused = 0;
    for (BN_ULONG x = 1; x < 64 && refused < 3; x++) {
        std::vector<uint8_t> enc(22, 0);
        enc[0] = 2;
        enc[21] = static_cast<uint8_t>(x);
        Point p = point(g.get());
        if (EC_POINT_oct2point(g.get(), p.get(), enc.data(), enc.size(), ctx.get()) == 1) {
            EXPECT_EQ(1, EC_POINT_is_on_curve(g.get(), p.get(), ctx.get()));
            continue;
        }
        const ErrorSeen e = take_errors();
        EXPECT_EQ(ERR_LIB_EC, e.lib);
        EXPECT_EQ(EC_R_INVALID_COMPRESSED_POINT, e.reason);
        EXPECT_EQ(1, e.count);
        refused++;
    }
    EXPECT_EQ(3, refused);
}

// ---- The ladder's fixed-width field ---------------------------------------

// The built-in binary curves, each group made with the row the capabilities
// switched on now select.
std::vector<Group> builtin_binary_groups() {
    const size_t count = EC_get_builtin_curves(nullptr, 0);
    std::vector<EC_builtin_curve> all(count);
    EC_get_builtin_curves(all.data(), count);
    std::vector<Group> groups;
    for (const EC_builtin_curve &c : all) {
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        if (g && EC_GROUP_get_field_type(g.get()) == 407) groups.push_back(std::move(g));
    }
    return groups;
}

// A random element below x^m (m bits), or one of the edge elements 0, 1,
// x^(m-1) and x^m - 1 (every coefficient set).
Bn element(std::mt19937 &rng, int m, int edge) {
    Bn v(BN_new());
    switch (edge) {
    case 0: BN_zero(v.get()); break;
    case 1: BN_set_word(v.get(), 1); break;
    case 2: BN_set_bit(v.get(), m - 1); break;
    case 3:
        BN_set_bit(v.get(), m);
        BN_sub_word(v.get(), 1);
        break;
    default: v = random_scalar(rng, m);
    }
    return v;
}

void words_of(BN_ULONG *w, const BIGNUM *v, int n) {
    for (int i = 0; i < n; i++) w[i] = i < bn_get_top(v) ? v->d[i] : 0;
}

Bn bn_of(const BN_ULONG *w, int n) {
    Bn v(BN_new());
    for (int i = 0; i < n; i++)
        for (int j = 0; j < BN_BITS2; j++)
            if ((w[i] >> j) & 1) BN_set_bit(v.get(), i * BN_BITS2 + j);
    return v;
}

// Products, squares and inverses of the fixed-width field equal the
// big-number layer's, reduced to m bits, on every built-in binary curve
// (every trinomial and pentanomial the table has; all of them take the
// fixed-width field): the edge elements against each other and random ones.
TEST_F(Ec2Test, FieldMatchesBigNumberArithmetic) {
    std::mt19937 rng(0xF2);
    for (uint64_t off : vnrtest::reached_masks("gf2m", vnr_ec2_rows())) {
        vnr_cpu_caps_switch_off(off);
        for (const Group &g : builtin_binary_groups()) {
            SCOPED_TRACE(OBJ_nid2shortname(EC_GROUP_get_curve_name(g.get())));
            ASSERT_NE(nullptr, g->gf2m_fns);
            const int m = g->poly[0], n = bn_get_top(g->field);
            const vnr_ec2::field f{g->poly, n, g->gf2m_fns};
            for (int i = 0; i < 16; i++) {
                Bn a = element(rng, m, i < 4 ? i : 4), b = element(rng, m, i < 4 ? 3 - i : i % 5);
                vnr_ec2::elem wa{}, wb{}, wr{};
                words_of(wa, a.get(), n);
                words_of(wb, b.get(), n);
                Bn want(BN_new());
                f.mul(wr, wa, wb);
                ASSERT_EQ(1, BN_GF2m_mod_mul_arr(want.get(), a.get(), b.get(), g->poly, ctx.get()));
                EXPECT_EQ(0, BN_cmp(want.get(), bn_of(wr, n).get())) << "product " << i;
                f.sqr(wr, wa);
                ASSERT_EQ(1, BN_GF2m_mod_sqr_arr(want.get(), a.get(), g->poly, ctx.get()));
                EXPECT_EQ(0, BN_cmp(want.get(), bn_of(wr, n).get())) << "square " << i;
                f.inv(wr, wa);
                if (BN_is_zero(a.get())) {
                    EXPECT_TRUE(BN_is_zero(bn_of(wr, n).get()));
                    EXPECT_EQ(~static_cast<BN_ULONG>(0), f.zero_mask(wa));
                    continue;
                }
                EXPECT_EQ(0u, f.zero_mask(wa));
                ASSERT_EQ(1, BN_GF2m_mod_inv(want.get(), a.get(), g->field, ctx.get()));
                EXPECT_EQ(0, BN_cmp(want.get(), bn_of(wr, n).get())) << "inverse " << i;
            }
        }
    }
    vnr_cpu_caps_switch_off(0);
}

// k*G and k*P by the ladder on the fixed-width field equal the same ladder
// on the big-number arithmetic (the group's row cleared), on every built-in
// binary curve: random scalars of full length, short ones, 0, 1, n - 1, n
// and order * cofactor + 1; and, on the curves of even cofactor, k times
// the point of order 2, (0, sqrt(b)), which the finalisation cannot invert
// (x = 0) or meets as a degenerate result.
TEST_F(Ec2Test, LadderMatchesBigNumberLadder) {
    std::mt19937 rng(0x1AD);
    for (uint64_t off : vnrtest::reached_masks("gf2m", vnr_ec2_rows())) {
        vnr_cpu_caps_switch_off(off);
        for (const Group &g : builtin_binary_groups()) {
            const char *name = OBJ_nid2shortname(EC_GROUP_get_curve_name(g.get()));
            SCOPED_TRACE(name);
            Group bn_path(EC_GROUP_dup(g.get()));
            ASSERT_NE(nullptr, bn_path);
            bn_path->gf2m_fns = nullptr;
            const BIGNUM *order = EC_GROUP_get0_order(g.get());
            const int bits = BN_num_bits(order);
            std::vector<Bn> scalars;
            for (int i = 0; i < 2; i++) scalars.push_back(random_scalar(rng, bits));
            scalars.push_back(random_scalar(rng, 40));
            scalars.push_back(Bn(BN_new()));
            scalars.push_back(Bn(BN_dup(BN_value_one())));
            scalars.push_back(Bn(BN_dup(order)));
            BN_sub_word(scalars.back().get(), 1);
            scalars.push_back(Bn(BN_dup(order)));
            Bn c(BN_new());
            ASSERT_EQ(1, BN_mul(c.get(), order, EC_GROUP_get0_cofactor(g.get()), ctx.get()));
            ASSERT_EQ(1, BN_add_word(c.get(), 1));
            scalars.push_back(std::move(c));
            Point P(EC_POINT_new(g.get()));
            ASSERT_EQ(1, EC_POINT_mul(g.get(), P.get(), random_scalar(rng, bits).get(), nullptr, nullptr, ctx.get()));
            std::vector<const EC_POINT *> bases = {nullptr, P.get()};
            // The point of order 2 where the cofactor is even.
            Point T(EC_POINT_new(g.get()));
            if (!BN_is_odd(EC_GROUP_get0_cofactor(g.get()))) {
                Bn x(BN_new()), y(BN_new());
                ASSERT_EQ(1, BN_GF2m_mod_sqrt_arr(y.get(), g->b, g->poly, ctx.get()));
                ASSERT_EQ(1, EC_POINT_set_affine_coordinates(g.get(), T.get(), x.get(), y.get(), ctx.get()));
                bases.push_back(T.get());
            }
            for (const Bn &k : scalars) {
                for (const EC_POINT *base : bases) {
                    const BIGNUM *gk = base == nullptr ? k.get() : nullptr, *pk = base == nullptr ? nullptr : k.get();
                    Point got(EC_POINT_new(g.get())), want(EC_POINT_new(g.get()));
                    const int ok_got = EC_POINT_mul(g.get(), got.get(), gk, base, pk, ctx.get());
                    const int ok_want = EC_POINT_mul(bn_path.get(), want.get(), gk, base, pk, ctx.get());
                    take_errors();
                    EXPECT_EQ(ok_want, ok_got);
                    if (ok_got == 1 && ok_want == 1) {
                        EXPECT_EQ(0, EC_POINT_cmp(g.get(), got.get(), want.get(), ctx.get()));
                    }
                    // k T is T for odd k and the point at infinity for even k.
                    if (base == T.get() && ok_got == 1) {
                        EXPECT_EQ(BN_is_odd(k.get()) ? 0 : 1, EC_POINT_is_at_infinity(g.get(), got.get()));
                    }
                }
            }
        }
    }
    vnr_cpu_caps_switch_off(0);
}

}  // namespace

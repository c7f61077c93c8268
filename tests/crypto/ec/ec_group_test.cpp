// Groups, points, the three prime-field methods and the binary-field one,
// the multipliers and the encodings, over every built-in curve.

#include "ec_test_util.h"

#include "dravik/errtext.h"
#include "dravik/crypto.h"
#include "dravik/objects.h"

#include <cstring>
#include <functional>

using namespace ectest;

namespace {

// Gives each test its own scratch context for big-number work. The context is made after the base
// class has set up and released before the base class tears down, so its whole life falls inside
// what the base class prepares.
class EcTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ctx.reset(BN_CTX_new());
    }
    void TearDown() override {
        ctx.reset();
        vnrtest::UnitTest::TearDown();
    }
    Ctx ctx;
};

// A group of the given method with the curve, generator, order and cofactor
// of a built-in group; the cofactor is left for the group to compute when
// asked.
Group same_curve(const EC_METHOD *meth, const EC_GROUP *from, BN_CTX *ctx, bool give_cofactor = true) {
    // The curve and the generator travel between the groups as plain numbers, which lets the two
    // groups use methods that keep field elements in different internal forms.
    Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), y(BN_new());
    Group g(EC_GROUP_new(meth));
    // The steps are chained so that the first failure stops the rest and returns null, which
    // callers test for. The curve has to be set before the generator's coordinates are, since
    // setting affine coordinates checks them against the curve.
    if (!g || !EC_GROUP_get_curve(from, p.get(), a.get(), b.get(), ctx) ||
        !EC_GROUP_set_curve(g.get(), p.get(), a.get(), b.get(), ctx) ||
        !EC_POINT_get_affine_coordinates(from, EC_GROUP_get0_generator(from), x.get(), y.get(), ctx))
        return nullptr;
    // The generator is built as a point of the new group, because a point of another method would
    // be refused.
    Point gen(EC_POINT_new(g.get()));
    if (!EC_POINT_set_affine_coordinates(g.get(), gen.get(), x.get(), y.get(), ctx) ||
        !EC_GROUP_set_generator(g.get(), gen.get(), EC_GROUP_get0_order(from),
                                give_cofactor ? EC_GROUP_get0_cofactor(from) : nullptr))
        return nullptr;
    return g;
}

// The plain affine coordinates of a point of one group as a point of another
// group of the same curve.
Point transfer(const EC_GROUP *from, const EC_POINT *p, const EC_GROUP *to, BN_CTX *ctx) {
    // The result belongs to the target group. Infinity is copied as a state of its own because it
    // has no affine coordinates to read, and any failure on the other path leaves the returned
    // holder empty.
    Point out(EC_POINT_new(to));
    if (EC_POINT_is_at_infinity(from, p)) {
        EC_POINT_set_to_infinity(to, out.get());
        return out;
    }
    Bn x(BN_new()), y(BN_new());
    if (!EC_POINT_get_affine_coordinates(from, p, x.get(), y.get(), ctx) ||
        !EC_POINT_set_affine_coordinates(to, out.get(), x.get(), y.get(), ctx))
        out.reset();
    return out;
}

// k*G by the wNAF path: a second term 0*G makes the call a two-term one,
// which never takes the ladder.
bool wnaf_mul(const EC_GROUP *g, EC_POINT *r, const BIGNUM *k, BN_CTX *ctx) {
    // A new number is zero, so the extra term adds nothing to the result while still counting as a
    // term. The group must already have its generator, which serves as the base of both terms.
    Bn zero(BN_new());
    const EC_POINT *points[1] = {EC_GROUP_get0_generator(g)};
    const BIGNUM *scalars[1] = {zero.get()};
    return EC_POINTs_mul(g, r, k, 1, points, scalars, ctx) == 1;
}

// Rebuilds each built-in curve from its bare numbers, without name or cofactor, and expects the
// rebuilt group to match the built-in one. This ties the stored cofactors to the computed ones and
// the stored parameters to the lookup that finds a curve from explicit values.
TEST_F(EcTest, EveryBuiltinCurveChecksAndComputesItsCofactor) {
    const auto curves = builtin_curves();
    for (const Curve &c : curves) {
        SCOPED_TRACE(c.name);
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        ASSERT_TRUE(g);
        EXPECT_EQ(c.nid, EC_GROUP_get_curve_name(g.get()));
        // The Oakley curves have no object identifier: explicit parameters.
        EXPECT_EQ(c.nid == 749 || c.nid == 750 ? VNR_EC_EXPLICIT_CURVE : VNR_EC_NAMED_CURVE,
                  EC_GROUP_get_asn1_flag(g.get()));
        EXPECT_EQ(POINT_CONVERSION_UNCOMPRESSED, EC_GROUP_get_point_conversion_form(g.get()));
        // Binary curves are handed out with the simple binary-field method and the others with the
        // Montgomery one; the rebuilt group uses the same method so that the two can be compared.
        const EC_METHOD *meth = c.binary ? EC_GF2m_simple_method() : EC_GFp_mont_method();
        EXPECT_EQ(meth, EC_GROUP_method_of(g.get()));
        EXPECT_EQ(1, EC_GROUP_check(g.get(), ctx.get()));
        // Passing false withholds the cofactor, so the group has to work it out from the field and
        // the order.
        Group computed = same_curve(meth, g.get(), ctx.get(), false);
        ASSERT_TRUE(computed);
        EXPECT_EQ(0, BN_cmp(EC_GROUP_get0_cofactor(g.get()), EC_GROUP_get0_cofactor(computed.get())));
        // Explicit parameters find the first row with the same curve.
        struct Dup {
            int nid, first;
        } constexpr kWtlsDuplicates[] = {{736, 721}, {737, 717}, {738, 684}, {739, 704},
                                         {740, 710}, {743, 726}, {744, 727}, {745, 713}};
        // A curve without a duplicate is expected to find itself. For the others the table gives
        // the earlier row: curve 736 has the same numbers as 721, so a lookup by numbers answers
        // 721.
        int first = c.nid;
        for (const Dup &d : kWtlsDuplicates)
            if (d.nid == c.nid) first = d.first;
        EXPECT_EQ(first, vnr_ec_curve_nid_from_params(computed.get(), ctx.get()));
        // The rebuilt group has no name, and a missing name on one side does not make two groups
        // differ.
        EXPECT_EQ(0, EC_GROUP_cmp(g.get(), computed.get(), ctx.get()));
    }
    EXPECT_EQ(nullptr, EC_GROUP_new_by_curve_name(0));
    EXPECT_EQ(EC_R_UNKNOWN_GROUP, take_errors().reason);
}

// Covers the lookups between names and numbers. Case is ignored for names such as "PRIME256V1" but
// not for the NIST names, so "P-256" gives 415 while "p-256" gives 0, the answer for an unknown
// name.
TEST_F(EcTest, NamesAndNistNames) {
    struct Case {
        const char *name;
        int nid;
    } cases[] = {{"P-256", 415}, {"PRIME256V1", 415}, {"prime256v1", 415}, {"p-256", 0},
                 {"B-163", 723}, {"brainpoolp256r1", 927}, {"secp384r1", 715}, {"nonsense", 0}};
    for (const Case &c : cases) EXPECT_EQ(c.nid, vnr_ec_curve_name2nid(c.name)) << c.name;
    EXPECT_STREQ("P-521", EC_curve_nid2nist(716));
    // A curve without a NIST name gives null rather than its other name.
    EXPECT_EQ(nullptr, EC_curve_nid2nist(714));
    EXPECT_EQ(733, EC_curve_nist2nid("K-571"));
    EXPECT_EQ(0, EC_curve_nist2nid("k-571"));
    EXPECT_STREQ("prime256v1", VNR_EC_curve_nid2name(415));
    // The reason texts are registered first so that the packed library and reason code can be
    // turned into words.
    ERR_load_EC_texts();
    EXPECT_STREQ("incompatible objects", ERR_reason_text(vnr_err_pack(ERR_LIB_EC, EC_R_INCOMPATIBLE_OBJECTS)));
}

// Checks the hexadecimal form of the generator by length, first digits and last digits, then reads
// the text back. It does not compare the whole string, as the read-back comparison covers the
// middle.
TEST_F(EcTest, P256GeneratorText) {
    Group g(EC_GROUP_new_by_curve_name(415));
    char *hex = EC_POINT_point2hex(g.get(), EC_GROUP_get0_generator(g.get()), POINT_CONVERSION_UNCOMPRESSED,
                                   ctx.get());
    ASSERT_NE(nullptr, hex);
    // One form octet and two coordinates of 32 octets make 65 octets, or 130 digits.
    EXPECT_EQ(130u, strlen(hex));
    EXPECT_EQ(0, strncmp(hex, "046B17D1", 8));
    // Offset 122 is 130 less 8, so this compares the last eight digits, the end of y.
    EXPECT_EQ(0, strcmp(hex + 122, "37BF51F5"));
    Point back(EC_POINT_hex2point(g.get(), hex, nullptr, ctx.get()));
    ASSERT_TRUE(back);
    EXPECT_EQ(0, EC_POINT_cmp(g.get(), back.get(), EC_GROUP_get0_generator(g.get()), ctx.get()));
    // The string belongs to the caller and must be released before the pointer is used for the
    // next one.
    CRYPTO_dealloc(hex, __FILE__, __LINE__);
    hex = EC_POINT_point2hex(g.get(), EC_GROUP_get0_generator(g.get()), POINT_CONVERSION_COMPRESSED, ctx.get());
    ASSERT_NE(nullptr, hex);
    // One form octet and x alone make 33 octets, or 66 digits. The first octet is 03 because y
    // ends in F5 and is odd.
    EXPECT_EQ(66u, strlen(hex));
    EXPECT_EQ(0, strncmp(hex, "036B17D1", 8));
    CRYPTO_dealloc(hex, __FILE__, __LINE__);
    // Five digits are not a whole number of octets and are far too few for the form that 04
    // announces. Only the null result matters here, so the error entries are simply cleared.
    EXPECT_EQ(nullptr, EC_POINT_hex2point(g.get(), "046B1", nullptr, ctx.get()));
    ERR_clear_queue();
}

TEST_F(EcTest, EncodingsRoundTripAndRefuseBadInput) {
    // A fixed seed gives the same scalars on each run, so a failure can be repeated.
    std::mt19937 rng(47);
    for (const Curve &c : builtin_curves()) {
        SCOPED_TRACE(c.name);
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        Point p(EC_POINT_new(g.get()));
        Bn k = random_scalar(rng, EC_GROUP_order_bits(g.get()) - 1);
        ASSERT_EQ(1, EC_POINT_mul(g.get(), p.get(), k.get(), nullptr, nullptr, ctx.get()));
        // A coordinate takes the field degree in octets, rounded up: degree 256 gives 32, degree
        // 163 gives 21 and degree 521 gives 66.
        const size_t L = static_cast<size_t>((EC_GROUP_get_degree(g.get()) + 7) / 8);
        for (auto form : {POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_HYBRID}) {
            const auto enc = encode(g.get(), p.get(), form);
            // Compressed form carries the form octet and x, the other two carry both coordinates:
            // 33 against 65 octets for a 256-bit field.
            ASSERT_EQ(form == POINT_CONVERSION_COMPRESSED ? 1 + L : 1 + 2 * L, enc.size());
            Point q = decode(g.get(), enc);
            ASSERT_TRUE(q);
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), p.get(), q.get(), ctx.get()));
        }
        // P and -P differ in the first octet only.
        auto c1 = encode(g.get(), p.get(), POINT_CONVERSION_COMPRESSED);
        // The point is negated in place, so from here on it holds -P. Negation keeps x, which is
        // why the octets after the first must stay the same.
        ASSERT_EQ(1, EC_POINT_invert(g.get(), p.get(), ctx.get()));
        auto c2 = encode(g.get(), p.get(), POINT_CONVERSION_COMPRESSED);
        // The lowest bit of the first octet tells which of the two possible y values is meant, so
        // 02 becomes 03 and 03 becomes 02.
        EXPECT_EQ(c1[0] ^ 1, c2[0]);
        EXPECT_TRUE(std::equal(c1.begin() + 1, c1.end(), c2.begin() + 1));
    }

    Group g(EC_GROUP_new_by_curve_name(415));
    const EC_POINT *G = EC_GROUP_get0_generator(g.get());
    auto unc = encode(g.get(), G, POINT_CONVERSION_UNCOMPRESSED);
    auto hyb = encode(g.get(), G, POINT_CONVERSION_HYBRID);
    std::vector<uint8_t> x_is_p(unc);
    // Overwrites the 32 octets of x with the field prime itself, the smallest value that is not a
    // reduced coordinate. Decoding must refuse it rather than read it as 0.
    BN_bn2binpad(EC_GROUP_get0_field(g.get()), x_is_p.data() + 1, 32);
    std::vector<uint8_t> wrong_parity(hyb);
    // Changes the hybrid octet from 07 to 06, so it claims an even y while the y that follows is
    // odd.
    wrong_parity[0] ^= 1;
    std::vector<uint8_t> short_enc(unc.begin(), unc.end() - 1);
    std::vector<uint8_t> off_curve(unc);
    // Flips the lowest bit of y and leaves x alone. Both coordinates stay in range, so it takes
    // the curve equation to refuse them.
    off_curve.back() ^= 1;
    // Each row is refused for a specific reason. An empty input counts as a buffer that is too
    // small, while a present but unusable first octet counts as a bad encoding.
    struct Case {
        const char *what;
        std::vector<uint8_t> enc;
        int reason;
    } cases[] = {
        {"0x00 and a byte", {0x00, 0x00}, EC_R_INVALID_ENCODING},
        {"0x01", {0x01}, EC_R_INVALID_ENCODING},
        {"0x05", {0x05}, EC_R_INVALID_ENCODING},
        {"0x08", {0x08}, EC_R_INVALID_ENCODING},
        {"x = p", x_is_p, EC_R_INVALID_ENCODING},
        {"hybrid parity mismatch", wrong_parity, EC_R_INVALID_ENCODING},
        {"one byte short", short_enc, EC_R_INVALID_ENCODING},
        {"empty", {}, EC_R_BUFFER_TOO_SMALL},
        {"not on the curve", off_curve, EC_R_POINT_IS_NOT_ON_CURVE},
    };
    // Each case decodes into a new point, so a failed attempt cannot influence the next one.
    for (const Case &c : cases) {
        Point q(EC_POINT_new(g.get()));
        EXPECT_EQ(0, EC_POINT_oct2point(g.get(), q.get(), c.enc.data(), c.enc.size(), ctx.get())) << c.what;
        ErrorSeen e = take_errors();
        EXPECT_EQ(ERR_LIB_EC, e.lib) << c.what;
        EXPECT_EQ(c.reason, e.reason) << c.what;
    }
    // No buffer with a length, on a prime and a binary curve (P-256, K-163):
    // refused before any octet is read.
    for (int nid : {415, 721}) {
        Group gn(EC_GROUP_new_by_curve_name(nid));
        ASSERT_TRUE(gn);
        Point q(EC_POINT_new(gn.get()));
        // The length of 65 would fit an uncompressed P-256 point, so on that curve nothing but the
        // missing buffer can be the cause of the refusal.
        EXPECT_EQ(0, EC_POINT_oct2point(gn.get(), q.get(), nullptr, 65, ctx.get())) << nid;
        ErrorSeen e = take_errors();
        EXPECT_EQ(ERR_LIB_EC, e.lib) << nid;
        EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER, e.reason) << nid;
    }
    // The first x on P-256 whose x^3 - 3x + b is a non-residue: no point
    // has it, and the square root's own entries are removed.
    {
        Bn p(BN_new()), a(BN_new()), b(BN_new()), x(BN_new()), t(BN_new());
        EC_GROUP_get_curve(g.get(), p.get(), a.get(), b.get(), ctx.get());
        // Tries x = 1, 2, 3 and so on until the right side of the curve equation has no square
        // root. About half of the field elements are non-residues, so the search ends after a few
        // steps.
        for (BN_ULONG i = 1;; i++) {
            BN_set_word(x.get(), i);
            // Computes x^3 + ax + b as (x^2 + a)x + b, reduced modulo p at each step.
            BN_mod_sqr(t.get(), x.get(), p.get(), ctx.get());
            BN_mod_add(t.get(), t.get(), a.get(), p.get(), ctx.get());
            BN_mod_mul(t.get(), t.get(), x.get(), p.get(), ctx.get());
            BN_mod_add(t.get(), t.get(), b.get(), p.get(), ctx.get());
            // The symbol is -1 exactly when the value is not a square modulo the prime p.
            if (BN_kronecker(t.get(), p.get(), ctx.get()) == -1) break;
        }
        std::vector<uint8_t> no_root(33);
        // The octet 02 asks for the even root. The choice does not matter here, as neither root
        // exists.
        no_root[0] = 0x02;
        BN_bn2binpad(x.get(), no_root.data() + 1, 32);
        Point q(EC_POINT_new(g.get()));
        EXPECT_EQ(0, EC_POINT_oct2point(g.get(), q.get(), no_root.data(), no_root.size(), ctx.get()));
        ErrorSeen e = take_errors();
        EXPECT_EQ(EC_R_INVALID_COMPRESSED_POINT, e.reason);
        EXPECT_EQ(1, e.count);
    }
    // The point at infinity is one zero octet in every form.
    Point inf(EC_POINT_new(g.get()));
    EC_POINT_set_to_infinity(g.get(), inf.get());
    for (auto form : {POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_HYBRID})
        EXPECT_EQ(std::vector<uint8_t>{0}, encode(g.get(), inf.get(), form));
    Point q = decode(g.get(), {0x00});
    ASSERT_TRUE(q);
    EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), q.get()));
    // A buffer one byte short of the compressed form.
    unsigned char buf[33];
    EXPECT_EQ(33u, EC_POINT_point2oct(g.get(), G, POINT_CONVERSION_COMPRESSED, buf, 33, ctx.get()));
    // The call returns 0 for failure, which cannot be mistaken for a length because even infinity
    // takes one octet.
    EXPECT_EQ(0u, EC_POINT_point2oct(g.get(), G, POINT_CONVERSION_COMPRESSED, buf, 32, ctx.get()));
    EXPECT_EQ(EC_R_BUFFER_TOO_SMALL, take_errors().reason);
    // The value 5 is none of the three forms. The buffer is large enough, so the form alone causes
    // the refusal.
    EXPECT_EQ(0u, EC_POINT_point2oct(g.get(), G, static_cast<point_conversion_form_t>(5), buf, 33, ctx.get()));
    EXPECT_EQ(EC_R_INVALID_FORM, take_errors().reason);
}

// Passes a P-256 point to operations of another prime curve and expects each to refuse it with the
// same reason. Both groups use the same method, so the refusal has to come from comparing the
// curves and not only the methods.
TEST_F(EcTest, PointsOfAnotherCurveAreRefused) {
    Group a(EC_GROUP_new_by_curve_name(415)), b(EC_GROUP_new_by_curve_name(715));
    Point pa(EC_POINT_new(a.get())), r(EC_POINT_new(b.get()));
    ASSERT_TRUE(EC_POINT_copy(pa.get(), EC_GROUP_get0_generator(a.get())));
    EXPECT_EQ(0, EC_POINT_is_on_curve(b.get(), pa.get(), ctx.get()));
    EXPECT_EQ(EC_R_INCOMPATIBLE_OBJECTS, take_errors().reason);
    // Comparison has three answers: 0 for equal, 1 for different and -1 for an error. Code that
    // tests only for non-zero would take this error for a difference.
    EXPECT_EQ(-1, EC_POINT_cmp(b.get(), pa.get(), EC_GROUP_get0_generator(b.get()), ctx.get()));
    EXPECT_EQ(EC_R_INCOMPATIBLE_OBJECTS, take_errors().reason);
    // The result point does belong to the group, so the operand is the only one that does not fit.
    EXPECT_EQ(0, EC_POINT_mul(b.get(), r.get(), nullptr, pa.get(), BN_value_one(), ctx.get()));
    EXPECT_EQ(EC_R_INCOMPATIBLE_OBJECTS, take_errors().reason);
    // A null buffer asks only for the needed length, and even that is refused for a foreign point.
    EXPECT_EQ(0u, EC_POINT_point2oct(b.get(), pa.get(), POINT_CONVERSION_COMPRESSED, nullptr, 0, ctx.get()));
    EXPECT_EQ(EC_R_INCOMPATIBLE_OBJECTS, take_errors().reason);
    // Setting to infinity compares methods only.
    EXPECT_EQ(1, EC_POINT_set_to_infinity(b.get(), pa.get()));
    // Another method is refused too.
    Group simple = same_curve(EC_GFp_simple_method(), a.get(), ctx.get());
    EXPECT_EQ(-1, EC_POINT_cmp(simple.get(), EC_GROUP_get0_generator(a.get()),
                               EC_GROUP_get0_generator(simple.get()), ctx.get()));
    // A group can be copied only onto a group of the same method, although both describe the same
    // curve here.
    EXPECT_EQ(0, EC_GROUP_copy(simple.get(), a.get()));
    EXPECT_EQ(EC_R_INCOMPATIBLE_OBJECTS, take_errors().reason);
    // Affine coordinates: not of the point at infinity, not off the curve.
    Point inf(EC_POINT_new(a.get()));
    EC_POINT_set_to_infinity(a.get(), inf.get());
    Bn x(BN_new()), y(BN_new());
    EXPECT_EQ(0, EC_POINT_get_affine_coordinates(a.get(), inf.get(), x.get(), y.get(), ctx.get()));
    EXPECT_EQ(EC_R_POINT_AT_INFINITY, take_errors().reason);
    // The pair (1, 1) would lie on P-256 only if 1 = 1 - 3 + b, that is if b were 3.
    BN_set_word(x.get(), 1);
    BN_set_word(y.get(), 1);
    EXPECT_EQ(0, EC_POINT_set_affine_coordinates(a.get(), inf.get(), x.get(), y.get(), ctx.get()));
    EXPECT_EQ(EC_R_POINT_IS_NOT_ON_CURVE, take_errors().reason);
}

// The prime-field coordinate operations against their generic forms, on
// P-256 (Montgomery, NIST and simple methods) and the GF(23) curve
// (Montgomery and simple): the _GFp names, Jacobian coordinates (X, Y, Z) =
// (x z^2, y z^3, z) for a random z, and the number form of each encoding.
TEST_F(EcTest, PrimeFieldCoordinatesAndNumberForms) {
    std::mt19937 rng(29);
    // The second curve is over a tiny field, where random scalars run into rare cases such as
    // infinity far more often than on P-256.
    Group p256(EC_GROUP_new_by_curve_name(415)), small = gf23_curve();
    // P-256's generator (FIPS 186-4, D.1.2.3) as the number of each form:
    // its y is odd, so the compressed and hybrid first octets are 03 and 07.
    const std::string gx = "6B17D1F2E12C4247F8BCE6E563A440F277037D812DEB33A0F4A13945D898C296",
                      gy = "4FE342E2FE1A7F9B8EE7EB4A7C0F9E162BCE33576B315ECECBB6406837BF51F5";
    for (const auto &[form, hex] : {std::pair{POINT_CONVERSION_COMPRESSED, "03" + gx},
                                    std::pair{POINT_CONVERSION_UNCOMPRESSED, "04" + gx + gy},
                                    std::pair{POINT_CONVERSION_HYBRID, "07" + gx + gy}}) {
        // A null result argument makes the call create the number, which the holder then owns.
        Bn n(EC_POINT_point2bn(p256.get(), EC_GROUP_get0_generator(p256.get()), form, nullptr, ctx.get()));
        ASSERT_TRUE(n);
        EXPECT_EQ(0, BN_cmp(bn_hex(hex).get(), n.get())) << hex;
        Point back(EC_POINT_bn2point(p256.get(), bn_hex(hex).get(), nullptr, ctx.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(0, EC_POINT_cmp(p256.get(), EC_GROUP_get0_generator(p256.get()), back.get(), ctx.get()));
    }
    std::vector<Group> groups;
    // The copies are taken while both original groups are still held here. The moves at the end of
    // the list empty those two holders, so nothing below may use them.
    groups.push_back(same_curve(EC_GFp_nist_method(), p256.get(), ctx.get()));
    groups.push_back(same_curve(EC_GFp_simple_method(), p256.get(), ctx.get()));
    groups.push_back(same_curve(EC_GFp_simple_method(), small.get(), ctx.get()));
    groups.push_back(std::move(p256));
    groups.push_back(std::move(small));
    for (const Group &g : groups) {
        ASSERT_TRUE(g);
        const BIGNUM *p = EC_GROUP_get0_field(g.get());
        SCOPED_TRACE(::testing::Message() << "p of " << BN_num_bits(p) << " bits, method "
                                          << (EC_GROUP_method_of(g.get()) == EC_GFp_simple_method() ? "simple"
                                              : EC_GROUP_method_of(g.get()) == EC_GFp_mont_method() ? "mont"
                                                                                                    : "nist"));
        // The first round uses the scalar 1, so the generator itself is always among the points
        // tested.
        for (int i = 0; i < 6; i++) {
            // Eight bits more than the order has lets the scalar exceed the order, so its
            // reduction is exercised as well.
            Bn k = random_scalar(rng, EC_GROUP_order_bits(g.get()) + 8);
            if (i == 0) BN_set_word(k.get(), 1);
            Point P(EC_POINT_new(g.get()));
            ASSERT_EQ(1, EC_POINT_mul(g.get(), P.get(), k.get(), nullptr, nullptr, ctx.get()));
            // A multiple of the order gives infinity, which has no affine coordinates for the
            // steps below to compare.
            if (EC_POINT_is_at_infinity(g.get(), P.get())) continue;
            Bn x(BN_new()), y(BN_new()), x2(BN_new()), y2(BN_new()), z2(BN_new());
            ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), P.get(), x.get(), y.get(), ctx.get()));
            ASSERT_EQ(1, EC_POINT_get_affine_coordinates_GFp(g.get(), P.get(), x2.get(), y2.get(), ctx.get()));
            EXPECT_EQ(0, BN_cmp(x.get(), x2.get()));
            EXPECT_EQ(0, BN_cmp(y.get(), y2.get()));

            Point Q(EC_POINT_new(g.get())), C(EC_POINT_new(g.get()));
            ASSERT_EQ(1, EC_POINT_set_affine_coordinates_GFp(g.get(), Q.get(), x.get(), y.get(), ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), P.get(), Q.get(), ctx.get()));
            // Here y is given only by its parity; the call has to recover it from x and the curve
            // equation.
            ASSERT_EQ(1, EC_POINT_set_compressed_coordinates_GFp(g.get(), C.get(), x.get(), BN_is_odd(y.get()),
                                                                 ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), P.get(), C.get(), ctx.get()));

            // Jacobian coordinates of a random z (z = 1 the first time, which
            // marks the point affine).
            Bn z = random_scalar(rng, BN_num_bits(p));
            // A random number as long as p can be p or more, and the read-back below compares
            // against z itself, so z must already be reduced.
            BN_nnmod(z.get(), z.get(), p, ctx.get());
            // Zero is replaced because Z = 0 stands for infinity and would lose the point.
            if (i == 0 || BN_is_zero(z.get())) BN_set_word(z.get(), 1);
            Bn X(BN_new()), Y(BN_new()), zz(BN_new());
            // The helper holds z^2 while X is computed and z^3 when Y is, so the order of these
            // steps matters. With p = 23, z = 2, x = 3 and y = 5, X is 3 * 4 = 12 and Y is 5 * 8 =
            // 40, which is 17 modulo 23.
            BN_mod_sqr(zz.get(), z.get(), p, ctx.get());
            BN_mod_mul(X.get(), x.get(), zz.get(), p, ctx.get());
            BN_mod_mul(zz.get(), zz.get(), z.get(), p, ctx.get());
            BN_mod_mul(Y.get(), y.get(), zz.get(), p, ctx.get());
            Point J(EC_POINT_new(g.get()));
            ASSERT_EQ(1, EC_POINT_set_Jprojective_coordinates_GFp(g.get(), J.get(), X.get(), Y.get(), z.get(),
                                                                  ctx.get()));
            // The flag must match the given Z exactly: set when it is 1, clear otherwise.
            EXPECT_EQ(BN_is_one(z.get()), J->Z_is_one);
            EXPECT_EQ(1, EC_POINT_is_on_curve(g.get(), J.get(), ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), P.get(), J.get(), ctx.get()));
            // Reading affine coordinates divides z out again and must return the x and y that the
            // round started from.
            ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), J.get(), x2.get(), y2.get(), ctx.get()));
            EXPECT_EQ(0, BN_cmp(x.get(), x2.get()));
            EXPECT_EQ(0, BN_cmp(y.get(), y2.get()));
            // This read gets no scratch context, so it has to manage without the caller's.
            ASSERT_EQ(1, EC_POINT_get_Jprojective_coordinates_GFp(g.get(), J.get(), x2.get(), y2.get(), z2.get(),
                                                                  nullptr));
            EXPECT_EQ(0, BN_cmp(X.get(), x2.get()));
            EXPECT_EQ(0, BN_cmp(Y.get(), y2.get()));
            EXPECT_EQ(0, BN_cmp(z.get(), z2.get()));
            // Coordinates not given stay; those not asked for are not read.
            ASSERT_EQ(1, EC_POINT_set_Jprojective_coordinates_GFp(g.get(), J.get(), nullptr, nullptr, nullptr,
                                                                  ctx.get()));
            // All three coordinates were null in the call before, so the point must still be the
            // same.
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), P.get(), J.get(), ctx.get()));
            ASSERT_EQ(1, EC_POINT_get_Jprojective_coordinates_GFp(g.get(), J.get(), nullptr, nullptr, z2.get(),
                                                                  ctx.get()));
            EXPECT_EQ(0, BN_cmp(z.get(), z2.get()));
            // An affine point reads as (x, y, 1).
            ASSERT_EQ(1, EC_POINT_get_Jprojective_coordinates_GFp(g.get(), Q.get(), x2.get(), y2.get(), z2.get(),
                                                                  ctx.get()));
            EXPECT_EQ(0, BN_cmp(x.get(), x2.get()));
            EXPECT_EQ(0, BN_cmp(y.get(), y2.get()));
            EXPECT_TRUE(BN_is_one(z2.get()));

            // Each encoding as a number: the octets read big-endian, and back
            // (into a new point and into the caller's, into a new number and
            // into the caller's).
            for (point_conversion_form_t form :
                 {POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_UNCOMPRESSED, POINT_CONVERSION_HYBRID}) {
                SCOPED_TRACE(static_cast<int>(form));
                // The point encoded here usually has a Z other than 1, so encoding must first
                // bring it to affine form.
                const std::vector<uint8_t> oct = encode(g.get(), J.get(), form);
                Bn n(EC_POINT_point2bn(g.get(), J.get(), form, nullptr, ctx.get()));
                ASSERT_TRUE(n);
                EXPECT_EQ(0, BN_cmp(n.get(), bn_bytes(oct).get()));
                Bn mine(BN_new());
                // With a number supplied, the call returns that same pointer and does not create
                // another.
                EXPECT_EQ(mine.get(), EC_POINT_point2bn(g.get(), J.get(), form, mine.get(), nullptr));
                EXPECT_EQ(0, BN_cmp(n.get(), mine.get()));
                Point back(EC_POINT_bn2point(g.get(), n.get(), nullptr, ctx.get()));
                ASSERT_TRUE(back);
                EXPECT_EQ(0, EC_POINT_cmp(g.get(), P.get(), back.get(), ctx.get()));
                Point into(EC_POINT_new(g.get()));
                // The same holds for a supplied point: the returned pointer must be the caller's.
                EXPECT_EQ(into.get(), EC_POINT_bn2point(g.get(), n.get(), into.get(), nullptr));
                EXPECT_EQ(0, EC_POINT_cmp(g.get(), P.get(), into.get(), ctx.get()));
            }
        }
        // The point at infinity: Z = 0 by Jacobian coordinates, the number 0
        // as a number, and back.
        Point inf(EC_POINT_new(g.get()));
        // A new number is zero, so the coordinates given below are (1, 1, 0). The zero Z alone
        // makes the point infinity.
        Bn zero(BN_new());
        ASSERT_EQ(1, EC_POINT_set_Jprojective_coordinates_GFp(g.get(), inf.get(), BN_value_one(), BN_value_one(),
                                                              zero.get(), ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), inf.get()));
        Bn n(EC_POINT_point2bn(g.get(), inf.get(), POINT_CONVERSION_UNCOMPRESSED, nullptr, ctx.get()));
        ASSERT_TRUE(n);
        EXPECT_TRUE(BN_is_zero(n.get()));
        // The number 0 has no octets of its own in shortest form, so the call must still treat it
        // as the single octet 00 that encodes infinity.
        Point back(EC_POINT_bn2point(g.get(), n.get(), nullptr, ctx.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), back.get()));
    }
}

// The refusals of the coordinate and number forms, each with its reason.
TEST_F(EcTest, PrimeFieldCoordinateRefusals) {
    // The second group is over a binary field and the third has the P-256 curve under another
    // method. Points of these two serve as the operands that do not fit.
    Group p256(EC_GROUP_new_by_curve_name(415)), k163(EC_GROUP_new_by_curve_name(721));
    Group simple = same_curve(EC_GFp_simple_method(), p256.get(), ctx.get());
    ASSERT_TRUE(p256 && k163 && simple);
    Point mine(EC_POINT_new(p256.get())), other(EC_POINT_new(simple.get())), binary(EC_POINT_new(k163.get()));
    Point inf(EC_POINT_new(p256.get()));
    EC_POINT_set_to_infinity(p256.get(), inf.get());
    Bn one(BN_new()), x(BN_new()), y(BN_new()), z(BN_new());
    BN_set_word(one.get(), 1);
    // 2^256 - 1 read as an uncompressed encoding of 32 octets each: off the
    // curve; x = 3 has no y on P-256 (3^3 - 9 + b is not a square mod p).
    Bn off(BN_new());
    // Builds 4 * 2^512 + 1. Its octets are 04, then 32 octets of zero for x and 32 octets holding
    // 1 for y, a well-formed encoding of the point (0, 1).
    BN_set_word(off.get(), 4);
    BN_lshift(off.get(), off.get(), 512);
    BN_add_word(off.get(), 1);
    Bn three(BN_new());
    BN_set_word(three.get(), 3);
    Bn odd(BN_new());
    BN_set_word(odd.get(), 0x05);  // first octet 05: no form

    // Pairs a call with the reason it must leave. The call itself decides what failure looks like,
    // since some functions return 0 and others null.
    struct Case {
        const char *what;
        std::function<bool()> call;  // true when the call failed as it should
        int reason;
    };
    // The calls capture these locals by reference, so the groups, points and numbers must stay
    // alive until the loop below has finished.
    const EC_GROUP *G = p256.get();
    BN_CTX *c = ctx.get();
    // Where a point of another method is combined with a number that would not decode either, the
    // expected reason is the method. The point is therefore checked before the encoding is read.
    const std::vector<Case> cases = {
        {"affine off the curve",
         [&] { return EC_POINT_set_affine_coordinates_GFp(G, mine.get(), one.get(), one.get(), c) == 0; },
         EC_R_POINT_IS_NOT_ON_CURVE},
        {"affine of infinity",
         [&] { return EC_POINT_get_affine_coordinates_GFp(G, inf.get(), x.get(), y.get(), c) == 0; },
         EC_R_POINT_AT_INFINITY},
        {"affine into another method's point",
         [&] { return EC_POINT_set_affine_coordinates_GFp(G, other.get(), x.get(), y.get(), c) == 0; },
         EC_R_INCOMPATIBLE_OBJECTS},
        {"compressed x without a root",
         [&] { return EC_POINT_set_compressed_coordinates_GFp(G, mine.get(), three.get(), 0, c) == 0; },
         EC_R_INVALID_COMPRESSED_POINT},
        {"Jacobian into another method's point",
         [&] {
             return EC_POINT_set_Jprojective_coordinates_GFp(G, other.get(), one.get(), one.get(), one.get(), c) ==
                    0;
         },
         EC_R_INCOMPATIBLE_OBJECTS},
        {"Jacobian of another method's point",
         [&] {
             return EC_POINT_get_Jprojective_coordinates_GFp(G, other.get(), x.get(), y.get(), z.get(), c) == 0;
         },
         EC_R_INCOMPATIBLE_OBJECTS},
        {"Jacobian set on a binary field",
         [&] {
             return EC_POINT_set_Jprojective_coordinates_GFp(k163.get(), binary.get(), one.get(), one.get(),
                                                             one.get(), c) == 0;
         },
         ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED},
        {"Jacobian read on a binary field",
         [&] {
             return EC_POINT_get_Jprojective_coordinates_GFp(k163.get(), binary.get(), x.get(), y.get(), z.get(),
                                                             c) == 0;
         },
         ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED},
        {"number off the curve", [&] { return EC_POINT_bn2point(G, off.get(), nullptr, c) == nullptr; },
         EC_R_POINT_IS_NOT_ON_CURVE},
        {"number of no form", [&] { return EC_POINT_bn2point(G, odd.get(), nullptr, c) == nullptr; },
         EC_R_INVALID_ENCODING},
        {"number into another method's point",
         [&] { return EC_POINT_bn2point(G, one.get(), other.get(), c) == nullptr; }, EC_R_INCOMPATIBLE_OBJECTS},
        {"number of another method's point",
         [&] {
             return EC_POINT_point2bn(G, EC_GROUP_get0_generator(simple.get()), POINT_CONVERSION_COMPRESSED,
                                      nullptr, c) == nullptr;
         },
         EC_R_INCOMPATIBLE_OBJECTS},
        {"number of a form that is none",
         [&] {
             return EC_POINT_point2bn(G, EC_GROUP_get0_generator(G), static_cast<point_conversion_form_t>(5),
                                      nullptr, c) == nullptr;
         },
         EC_R_INVALID_FORM},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        // Starts each case with an empty queue, so the reason found afterwards comes from this
        // call alone.
        ERR_clear_queue();
        EXPECT_TRUE(k.call());
        EXPECT_EQ(k.reason, take_errors().reason);
    }
    // A caller's point that the number fails to decode into stays the
    // caller's (not freed); a point made for the call is freed.
    EXPECT_EQ(nullptr, EC_POINT_bn2point(G, off.get(), mine.get(), c));
    ERR_clear_queue();
}

// The order's Montgomery context: present for an odd order, absent before
// a generator is set and for an even order (which also leaves the Fermat
// inversion modulo the order without its context).
TEST_F(EcTest, OrderMontgomeryData) {
    Group p256(EC_GROUP_new_by_curve_name(415));
    const BN_MONT_CTX *mont = EC_GROUP_get_mont_data(p256.get());
    ASSERT_NE(nullptr, mont);
    // The modulus of the context must be the group's order, not the field prime.
    EXPECT_EQ(0, BN_cmp(&mont->N, EC_GROUP_get0_order(p256.get())));
    Group copy(EC_GROUP_dup(p256.get()));
    ASSERT_NE(nullptr, EC_GROUP_get_mont_data(copy.get()));
    // A duplicate gets a context of its own, so either group can be freed without harming the
    // other.
    EXPECT_NE(mont, EC_GROUP_get_mont_data(copy.get()));
    EXPECT_EQ(0, BN_cmp(&EC_GROUP_get_mont_data(copy.get())->N, EC_GROUP_get0_order(p256.get())));

    Bn p(BN_new()), a(BN_new()), b(BN_new());
    ASSERT_EQ(1, EC_GROUP_get_curve(p256.get(), p.get(), a.get(), b.get(), ctx.get()));
    // Has the curve but no generator and therefore no order yet, so there is nothing to build a
    // context from.
    Group bare(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    EXPECT_EQ(nullptr, EC_GROUP_get_mont_data(bare.get()));
    Bn even(BN_dup(EC_GROUP_get0_order(p256.get())));
    // The order of P-256 is an odd prime, so one more is even. Montgomery arithmetic needs an odd
    // modulus, because the modulus must have an inverse modulo a power of two.
    BN_add_word(even.get(), 1);
    Point gen(EC_POINT_dup(EC_GROUP_get0_generator(p256.get()), bare.get()));
    // Setting the generator succeeds with this false order: it is not multiplied out here, and the
    // missing context is not an error.
    ASSERT_EQ(1, EC_GROUP_set_generator(bare.get(), gen.get(), even.get(), BN_value_one()));
    EXPECT_EQ(nullptr, EC_GROUP_get_mont_data(bare.get()));
    Bn r(BN_new());
    ERR_clear_queue();
    // The inversion reports failure by its result only and leaves no error entry, so callers have
    // to look at the return value.
    EXPECT_EQ(0, vnr_ec_group_do_inverse_ord(bare.get(), r.get(), BN_value_one(), ctx.get()));
    EXPECT_EQ(0, take_errors().count);
}

// On every curve: the ladder (one scalar), wNAF with and without the
// generator table, the ladder's generic fallback (a method without the
// ladder slots), and the simple, Montgomery and NIST methods agree.
TEST_F(EcTest, MultipliersAndMethodsAgree) {
    std::mt19937 rng(13);
    // These are modified copies of the method tables. Groups made with them point at these locals,
    // so the copies are declared outside the loop and outlive all such groups.
    EC_METHOD no_ladder = *EC_GFp_mont_method(), no_ladder2 = *EC_GF2m_simple_method();
    no_ladder.ladder_pre = no_ladder.ladder_step = no_ladder.ladder_post = nullptr;
    no_ladder2.ladder_pre = no_ladder2.ladder_step = no_ladder2.ladder_post = nullptr;
    for (const Curve &c : builtin_curves()) {
        SCOPED_TRACE(c.name);
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        // The table goes into a duplicate, so the first group stays without one and both forms of
        // the wNAF path can be run side by side.
        Group pre(EC_GROUP_dup(g.get()));
        ASSERT_EQ(1, EC_GROUP_precompute_mult(pre.get(), ctx.get()));
        // The binary-field method multiplies by its own ladder and keeps no
        // generator table (its precomputation slots are empty).
        ASSERT_EQ(c.binary ? 0 : 1, EC_GROUP_have_precompute_mult(pre.get()));
        std::vector<Group> others;
        // The simple prime-field method cannot hold a binary curve, so binary curves are compared
        // only with their method without ladder slots.
        if (!c.binary) others.push_back(same_curve(EC_GFp_simple_method(), g.get(), ctx.get()));
        others.push_back(same_curve(c.binary ? &no_ladder2 : &no_ladder, g.get(), ctx.get()));
        // The NIST method accepts only primes that have a special reduction function; setting any
        // other prime would fail.
        if (!c.binary && BN_nist_mod_func(EC_GROUP_get0_field(g.get())) != nullptr)
            others.push_back(same_curve(EC_GFp_nist_method(), g.get(), ctx.get()));
        for (const Group &o : others) ASSERT_TRUE(o);
        const int bits = EC_GROUP_order_bits(g.get());
        for (int i = 0; i < 4; i++) {
            // The first round uses a scalar far shorter than the order and the rest use
            // full-length ones, so leading zeros are covered too.
            Bn k = random_scalar(rng, i == 0 ? 20 : bits);
            Point ladder(EC_POINT_new(g.get())), wnaf(EC_POINT_new(g.get())), table(EC_POINT_new(pre.get()));
            // A single generator scalar takes the ladder. The next two calls compute the same
            // multiple by wNAF, first without and then with the table.
            ASSERT_EQ(1, EC_POINT_mul(g.get(), ladder.get(), k.get(), nullptr, nullptr, ctx.get()));
            ASSERT_TRUE(wnaf_mul(g.get(), wnaf.get(), k.get(), ctx.get()));
            ASSERT_TRUE(wnaf_mul(pre.get(), table.get(), k.get(), ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), ladder.get(), wnaf.get(), ctx.get()));
            EXPECT_EQ(0, EC_POINT_cmp(g.get(), ladder.get(), table.get(), ctx.get()));
            // k*P on a variable point, through each method.
            for (const Group &o : others) {
                // The base here is k*G from above, moved over as plain coordinates, so each method
                // multiplies the same point.
                Point P = transfer(g.get(), wnaf.get(), o.get(), ctx.get());
                Point Pg = transfer(g.get(), wnaf.get(), g.get(), ctx.get());
                Point r1(EC_POINT_new(o.get())), r2(EC_POINT_new(g.get()));
                ASSERT_EQ(1, EC_POINT_mul(o.get(), r1.get(), nullptr, P.get(), k.get(), ctx.get()));
                ASSERT_EQ(1, EC_POINT_mul(g.get(), r2.get(), nullptr, Pg.get(), k.get(), ctx.get()));
                // The result is brought back to the first group because points of different
                // methods cannot be compared.
                Point back = transfer(o.get(), r1.get(), g.get(), ctx.get());
                EXPECT_EQ(0, EC_POINT_cmp(g.get(), back.get(), r2.get(), ctx.get()));
            }
        }
    }
}

// Coordinates outside [0, p) are reduced when set, through each prime-field
// method: one p above, below zero, exactly p (zero) and a Z of 1 + p; the
// affine coordinates read back are the reduced ones.
TEST_F(EcTest, CoordinatesReducedModP) {
    // This group is moved into the list last, since the two copies are made from it first.
    Group p256(EC_GROUP_new_by_curve_name(415));
    std::vector<Group> groups;
    groups.push_back(same_curve(EC_GFp_simple_method(), p256.get(), ctx.get()));
    groups.push_back(same_curve(EC_GFp_nist_method(), p256.get(), ctx.get()));
    groups.push_back(std::move(p256));
    for (const Group &g : groups) {
        ASSERT_NE(nullptr, g);
        const BIGNUM *p = EC_GROUP_get0_field(g.get());
        Bn gx(BN_new()), gy(BN_new());
        ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), EC_GROUP_get0_generator(g.get()), gx.get(), gy.get(),
                                                     ctx.get()));
        Bn above(BN_new()), below(BN_new()), zero(BN_new()), z(BN_dup(p));
        // Gives x + p, which is congruent to x. The next lines make y - p, which is negative, and
        // p + 1, which is congruent to 1. In a field of 23 elements, x = 3 would become 26 and y =
        // 5 would become -18.
        BN_add(above.get(), gx.get(), p);
        BN_sub(below.get(), gy.get(), p);
        BN_add_word(z.get(), 1);
        // Each row puts one coordinate out of range and keeps the others reduced, so a mismatch
        // points at the coordinate that was not handled. The third row pairs x = 0 with the
        // generator's y, and so compares coordinates only.
        const struct {
            const BIGNUM *x, *y, *z, *want_x, *want_y;
        } rows[] = {
            {above.get(), gy.get(), BN_value_one(), gx.get(), gy.get()},
            {gx.get(), below.get(), BN_value_one(), gx.get(), gy.get()},
            {p, gy.get(), BN_value_one(), zero.get(), gy.get()},
            {gx.get(), gy.get(), z.get(), gx.get(), gy.get()},
        };
        for (const auto &row : rows) {
            Point pt(EC_POINT_new(g.get()));
            Bn x(BN_new()), y(BN_new());
            // The Jacobian setter is used because it also takes Z, which the affine one has no
            // argument for.
            ASSERT_EQ(1, EC_POINT_set_Jprojective_coordinates_GFp(g.get(), pt.get(), row.x, row.y, row.z, ctx.get()));
            ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), pt.get(), x.get(), y.get(), ctx.get()));
            EXPECT_EQ(0, BN_cmp(row.want_x, x.get()));
            EXPECT_EQ(0, BN_cmp(row.want_y, y.get()));
        }
        // The generator one p above is the generator.
        Point shifted(EC_POINT_new(g.get()));
        // Both coordinates are out of range at once here, and the point must still be accepted as
        // lying on the curve and equal the generator.
        ASSERT_EQ(1, EC_POINT_set_affine_coordinates(g.get(), shifted.get(), above.get(), below.get(), ctx.get()));
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), shifted.get(), EC_GROUP_get0_generator(g.get()), ctx.get()));
    }
}

TEST_F(EcTest, ScalarEdgeCases) {
    Group g(EC_GROUP_new_by_curve_name(714));
    const EC_POINT *G = EC_GROUP_get0_generator(g.get());
    const BIGNUM *n = EC_GROUP_get0_order(g.get());
    Point r(EC_POINT_new(g.get())), expect(EC_POINT_new(g.get()));
    // One number is a copy of the order and another pointer is the group's own order record. They
    // are equal in value but are different objects, and the two take different paths below.
    Bn zero(BN_new()), n_copy(BN_dup(n)), n_minus_1(BN_dup(n)), big(BN_dup(n)), neg(BN_new());
    BN_sub_word(n_minus_1.get(), 1);
    // Adds 5 and then shifts by three bits, which multiplies the sum by 8.
    BN_add_word(big.get(), 5);
    BN_lshift(big.get(), big.get(), 3);  // 8n + 40: reduces to 40
    BN_set_word(neg.get(), 7);
    BN_set_negative(neg.get(), 1);
    // Zero, the order (another record, the ladder) and the order record
    // itself (the wNAF path) give the point at infinity.
    for (const BIGNUM *k : {static_cast<const BIGNUM *>(zero.get()), static_cast<const BIGNUM *>(n_copy.get()), n}) {
        // Each scalar is used twice, first as the generator's scalar and then with the generator
        // passed as an ordinary point.
        ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), k, nullptr, nullptr, ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
        ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), nullptr, G, k, ctx.get()));
        EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
    }
    // n - 1 gives -G.
    ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), n_minus_1.get(), nullptr, nullptr, ctx.get()));
    ASSERT_TRUE(EC_POINT_copy(expect.get(), G));
    // Inverts a copy, because the generator itself belongs to the group.
    EC_POINT_invert(g.get(), expect.get(), ctx.get());
    EXPECT_EQ(0, EC_POINT_cmp(g.get(), r.get(), expect.get(), ctx.get()));
    // A scalar above the order reduces; a negative one negates.
    Bn forty(BN_new());
    BN_set_word(forty.get(), 40);
    ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), big.get(), nullptr, nullptr, ctx.get()));
    ASSERT_EQ(1, EC_POINT_mul(g.get(), expect.get(), forty.get(), nullptr, nullptr, ctx.get()));
    EXPECT_EQ(0, EC_POINT_cmp(g.get(), r.get(), expect.get(), ctx.get()));
    Bn seven(BN_new());
    BN_set_word(seven.get(), 7);
    // The scalar -7 runs through the ladder first and through wNAF second, and each result is
    // compared with the negated 7*G.
    for (bool two_terms : {false, true}) {
        if (two_terms)
            ASSERT_TRUE(wnaf_mul(g.get(), r.get(), neg.get(), ctx.get()));
        else
            ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), neg.get(), nullptr, nullptr, ctx.get()));
        ASSERT_EQ(1, EC_POINT_mul(g.get(), expect.get(), seven.get(), nullptr, nullptr, ctx.get()));
        EC_POINT_invert(g.get(), expect.get(), ctx.get());
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), r.get(), expect.get(), ctx.get()));
    }
    // No scalars: infinity; a point at infinity as base: infinity.
    ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), nullptr, nullptr, nullptr, ctx.get()));
    EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
    // The same point is base and result. It holds infinity from the call just before, so these two
    // steps must stay in this order.
    ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), nullptr, r.get(), seven.get(), ctx.get()));
    EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), r.get()));
    // Without a scratch context the front end makes one.
    ASSERT_EQ(1, EC_POINT_mul(g.get(), r.get(), seven.get(), nullptr, nullptr, nullptr));
    // The loop above left -7*G in this point, so one more inversion gives 7*G, the value just
    // computed without a scratch context.
    EC_POINT_invert(g.get(), expect.get(), ctx.get());
    EXPECT_EQ(0, EC_POINT_cmp(g.get(), r.get(), expect.get(), ctx.get()));
    // A point without its scalar, a missing point or missing arrays, with
    // and without a generator scalar: refused with a reason.
    const EC_POINT *pts[] = {G};
    const EC_POINT *no_pt[] = {nullptr};
    const BIGNUM *scs[] = {seven.get()};
    const BIGNUM *no_sc[] = {nullptr};
    // Each row leaves out one thing while the count still says one term: an entry in an array, or
    // the whole array.
    struct Refused {
        const char *what;
        const EC_POINT **points;
        const BIGNUM **scalars;
    } refused[] = {{"null scalar", pts, no_sc}, {"null point", no_pt, scs}, {"no scalars", pts, nullptr},
                   {"no points", nullptr, scs}};
    for (const Refused &c : refused)
        for (const BIGNUM *gs : {static_cast<const BIGNUM *>(nullptr), static_cast<const BIGNUM *>(seven.get())}) {
            // A valid generator scalar must not hide the bad term, so each row is tried both
            // without and with one.
            EXPECT_EQ(0, EC_POINTs_mul(g.get(), r.get(), gs, 1, c.points, c.scalars, ctx.get())) << c.what;
            ErrorSeen e = take_errors();
            EXPECT_EQ(ERR_LIB_EC, e.lib) << c.what;
            EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER, e.reason) << c.what;
        }
}

// A batch that names one point twice is refused: its Z would be inverted
// twice over, leaving the point off the curve.  A projective point first,
// on a prime and a binary curve (P-256, K-163).
TEST_F(EcTest, BatchAffineRefusesARepeatedPoint) {
    for (int nid : {415, 721}) {
        Group g(EC_GROUP_new_by_curve_name(nid));
        ASSERT_TRUE(g);
        const EC_POINT *G = EC_GROUP_get0_generator(g.get());
        Point p(EC_POINT_new(g.get())), q(EC_POINT_new(g.get()));
        // Doubling and then adding the generator gives 3*G with a Z that is not 1, so there is
        // real work for the conversion to do.
        ASSERT_EQ(1, EC_POINT_dbl(g.get(), p.get(), G, ctx.get()));
        ASSERT_EQ(1, EC_POINT_add(g.get(), p.get(), p.get(), G, ctx.get()));
        ASSERT_EQ(1, EC_POINT_copy(q.get(), p.get()));
        EC_POINT *twice[] = {p.get(), p.get()};
        EXPECT_EQ(0, EC_POINTs_make_affine(g.get(), 2, twice, ctx.get())) << nid;
        ErrorSeen e = take_errors();
        EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT, e.reason) << nid;
        // The refusal must come before any coordinate is changed, so the point is still usable.
        EXPECT_EQ(1, EC_POINT_is_on_curve(g.get(), p.get(), ctx.get())) << nid;
        // Two separate points of equal value are accepted. What is refused is the same object
        // named twice, not the same value.
        EC_POINT *distinct[] = {p.get(), q.get()};
        ASSERT_EQ(1, EC_POINTs_make_affine(g.get(), 2, distinct, ctx.get())) << nid;
        EXPECT_EQ(0, EC_POINT_cmp(g.get(), p.get(), q.get(), ctx.get())) << nid;
        EXPECT_EQ(1, EC_POINT_is_on_curve(g.get(), q.get(), ctx.get())) << nid;
    }
}

// Copies of a group share one counted generator table. The test frees the group that built it and
// then multiplies through the remaining copy, which would read freed memory if the count were
// wrong.
TEST_F(EcTest, SharedGeneratorTableOutlivesTheFirstCopy) {
    Group first(EC_GROUP_new_by_curve_name(415));
    ASSERT_EQ(1, EC_GROUP_precompute_mult(first.get(), ctx.get()));
    // A 256-bit order is split into 256 / 8 = 32 blocks, and with 8 points each that makes 256
    // points.
    EXPECT_EQ(32u, first->pre_comp->numblocks);
    EXPECT_EQ(256u, first->pre_comp->num);
    Group second(EC_GROUP_dup(first.get()));
    EXPECT_EQ(first->pre_comp, second->pre_comp);
    // The duplicate raised the count instead of copying the points; freeing the first group lowers
    // it to 1 again.
    EXPECT_EQ(2, second->pre_comp->references.get());
    first.reset();
    EXPECT_EQ(1, second->pre_comp->references.get());
    EXPECT_EQ(1, EC_GROUP_have_precompute_mult(second.get()));
    std::mt19937 rng(5);
    Bn k = random_scalar(rng, 256);
    Point a(EC_POINT_new(second.get())), b(EC_POINT_new(second.get()));
    // This path reads the shared table, while the single-scalar call below takes the ladder, so
    // the two results check each other.
    ASSERT_TRUE(wnaf_mul(second.get(), a.get(), k.get(), ctx.get()));
    ASSERT_EQ(1, EC_POINT_mul(second.get(), b.get(), k.get(), nullptr, nullptr, ctx.get()));
    EXPECT_EQ(0, EC_POINT_cmp(second.get(), a.get(), b.get(), ctx.get()));
    // A table for a 521-bit order: 66 blocks of 8 points.
    Group p521(EC_GROUP_new_by_curve_name(716));
    ASSERT_EQ(1, EC_GROUP_precompute_mult(p521.get(), ctx.get()));
    // The 521 bits round up to 66 blocks, and 66 * 8 is 528.
    EXPECT_EQ(528u, p521->pre_comp->num);
}

TEST_F(EcTest, GroupLifeCycleAndComparison) {
    // A group with only a method is already valid to query: no name, no generator and an order of
    // zero rather than a null one.
    Group fresh(EC_GROUP_new(EC_GFp_mont_method()));
    EXPECT_EQ(0, EC_GROUP_get_curve_name(fresh.get()));
    EXPECT_EQ(nullptr, EC_GROUP_get0_generator(fresh.get()));
    EXPECT_EQ(1, BN_is_zero(EC_GROUP_get0_order(fresh.get())));
    EXPECT_EQ(nullptr, EC_GROUP_new(nullptr));
    EXPECT_EQ(EC_R_SLOT_FULL, take_errors().reason);

    Group p256(EC_GROUP_new_by_curve_name(415));
    // Copying a group onto itself must succeed and leave it intact, as the rest of the test goes
    // on using it.
    EXPECT_EQ(1, EC_GROUP_copy(p256.get(), p256.get()));
    // A generator on one side only: different.
    Bn p(BN_new()), a(BN_new()), b(BN_new());
    ASSERT_EQ(1, EC_GROUP_get_curve(p256.get(), p.get(), a.get(), b.get(), ctx.get()));
    Group bare(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    // The comparison is made in both directions because either side can be the one without a
    // generator.
    EXPECT_EQ(1, EC_GROUP_cmp(p256.get(), bare.get(), ctx.get()));
    EXPECT_EQ(1, EC_GROUP_cmp(bare.get(), p256.get(), ctx.get()));
    // The same curve under another name is different; under no name equal.
    Group renamed(EC_GROUP_dup(p256.get()));
    // Setting a name also sets the encoding flag: a non-zero name selects the named form and 0
    // selects explicit parameters.
    EC_GROUP_set_curve_name(renamed.get(), 714);
    EXPECT_EQ(VNR_EC_NAMED_CURVE, EC_GROUP_get_asn1_flag(renamed.get()));
    EXPECT_EQ(1, EC_GROUP_cmp(p256.get(), renamed.get(), ctx.get()));
    EC_GROUP_set_curve_name(renamed.get(), 0);
    EXPECT_EQ(VNR_EC_EXPLICIT_CURVE, EC_GROUP_get_asn1_flag(renamed.get()));
    EXPECT_EQ(0, EC_GROUP_cmp(p256.get(), renamed.get(), ctx.get()));
    // The discriminant: y^2 = x^3 is singular.
    Bn zero(BN_new());
    // With a and b both zero, 4a^3 + 27b^2 is zero, so the curve has a singular point and must be
    // turned down.
    Group singular(EC_GROUP_new_curve_GFp(p.get(), zero.get(), zero.get(), ctx.get()));
    EXPECT_EQ(0, EC_GROUP_check_discriminant(singular.get(), ctx.get()));
    // A NIST-method group used before its curve is set, and a prime that
    // is not a NIST prime.
    Group nist(EC_GROUP_new(EC_GFp_nist_method()));
    Bn r(BN_new());
    // Calls the method's multiplication directly. Without a curve the group has no prime to reduce
    // by, so it must report that instead of computing.
    EXPECT_EQ(0, EC_GFp_nist_method()->field_mul(nist.get(), r.get(), a.get(), b.get(), ctx.get()));
    EXPECT_EQ(EC_R_NOT_INITIALIZED, take_errors().reason);
    Bn k1(BN_new());
    Group k1g(EC_GROUP_new_by_curve_name(714));
    // Only the prime is wanted, so the other two results are passed as null.
    EC_GROUP_get_curve(k1g.get(), k1.get(), nullptr, nullptr, ctx.get());
    EXPECT_EQ(0, EC_GROUP_set_curve(nist.get(), k1.get(), a.get(), b.get(), ctx.get()));
    EXPECT_EQ(EC_R_NOT_A_NIST_PRIME, take_errors().reason);
    // An order longer than the field by two bits, and a negative cofactor.
    Point gen(EC_POINT_dup(EC_GROUP_get0_generator(p256.get()), bare.get()));
    Bn longer(BN_new()), minus(BN_new());
    // Bit 257 makes a number of 258 bits. The order of a curve over a 256-bit field is at most p +
    // 1 + 2*sqrt(p), which fits in 257 bits, so this value is refused without any point
    // arithmetic.
    BN_set_bit(longer.get(), 257);
    BN_set_word(minus.get(), 1);
    BN_set_negative(minus.get(), 1);
    EXPECT_EQ(0, EC_GROUP_set_generator(bare.get(), gen.get(), longer.get(), nullptr));
    EXPECT_EQ(EC_R_INVALID_GROUP_ORDER, take_errors().reason);
    // The order is right this time, so the cofactor of -1 is the only cause left for the refusal.
    EXPECT_EQ(0, EC_GROUP_set_generator(bare.get(), gen.get(), EC_GROUP_get0_order(p256.get()), minus.get()));
    EXPECT_EQ(EC_R_UNKNOWN_COFACTOR, take_errors().reason);
    // A generator of the wrong order fails the group check.
    Point twice(EC_POINT_new(bare.get()));
    ASSERT_EQ(1, EC_POINT_dbl(bare.get(), twice.get(), gen.get(), ctx.get()));
    Bn small(BN_new());
    BN_set_word(small.get(), 12345);
    // Setting the generator does not test that the order belongs to it, so 12345 is accepted here.
    // The full group check multiplies the point by that order and refuses it because the result is
    // not infinity.
    ASSERT_EQ(1, EC_GROUP_set_generator(bare.get(), twice.get(), small.get(), BN_value_one()));
    EXPECT_EQ(0, EC_GROUP_check(bare.get(), ctx.get()));
    EXPECT_EQ(EC_R_INVALID_GROUP_ORDER, take_errors().reason);
}

}  // namespace

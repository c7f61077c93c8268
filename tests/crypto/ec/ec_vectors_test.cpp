// Published point multiplications (Botan's collection: RFC 6932 for the
// brainpool curves, the NIST curves' tables and further cases): k*G,
// k*P and x*P + y*Q, on every curve of the files the table has.

#include "ec_test_util.h"
#include "impl_rows.h"
#include "vectors.h"

#include "internal/bn.h"

#include <algorithm>

using namespace ectest;
namespace vectors = vnrtest::vectors;

namespace {

class EcVectorTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ctx.reset(BN_CTX_new());
    }
    // The group of a record, by its file group's name, with a scratch
    // context made now (a context picks its word routines when made).
    Group group_of(const vectors::botan_record &r) {
        ctx.reset(BN_CTX_new());
        const int nid = nid_of_botan_name(r.group());
        EXPECT_NE(0, nid) << r.group();
        return Group(EC_GROUP_new_by_curve_name(nid));
    }
    void TearDown() override {
        ctx.reset();
        vnrtest::UnitTest::TearDown();
    }
    Ctx ctx;
};

// Once per row of the big-number word routines and of the P-256 and
// P-384 multiplication this processor reaches.
std::vector<uint64_t> masks() {
    std::vector<uint64_t> m = vnrtest::reached_masks("bn words", kBnWordPaths);
    for (uint64_t x : vnrtest::reached_masks("ec p256/p384", vnr_ec_fast_rows()))
        if (std::find(m.begin(), m.end(), x) == m.end()) m.push_back(x);
    return m;
}

// Groups of curves the table lacks.
const std::vector<std::string> kMissing = {"frp256v1", "numsp512d1"};

TEST_F(EcVectorTest, BasePointMultiplication) {
    vectors::botan_use use{.keys = {{"k", vectors::kind::text}, {"P"}}, .groups = {}, .skip_groups = kMissing};
    vectors::run_botan("botan/pubkey/ecc_base_point_mul.vec", use, [&](const vectors::botan_record &r) {
        Group g = group_of(r);
        ASSERT_TRUE(g);
        Bn k = bn_hex(r.text("k"));
        Point got(EC_POINT_new(g.get())), table(EC_POINT_new(g.get()));
        ASSERT_EQ(1, EC_POINT_mul(g.get(), got.get(), k.get(), nullptr, nullptr, ctx.get()));
        EXPECT_EQ(r.bytes("P"), encode(g.get(), got.get(), POINT_CONVERSION_UNCOMPRESSED));
    }, masks());
}

TEST_F(EcVectorTest, VariablePointMultiplication) {
    vectors::botan_use use{.keys = {{"P"}, {"k", vectors::kind::text}, {"Z"}}, .groups = {}, .skip_groups = {}};
    vectors::run_botan("botan/pubkey/ecc_var_point_mul.vec", use, [&](const vectors::botan_record &r) {
        Group g = group_of(r);
        ASSERT_TRUE(g);
        Point p = decode(g.get(), r.bytes("P"));
        ASSERT_TRUE(p);
        Bn k = bn_hex(r.text("k"));
        Point z(EC_POINT_new(g.get()));
        ASSERT_EQ(1, EC_POINT_mul(g.get(), z.get(), nullptr, p.get(), k.get(), ctx.get()));
        EXPECT_EQ(r.bytes("Z"), encode(g.get(), z.get(), POINT_CONVERSION_COMPRESSED));
    }, masks());
}

TEST_F(EcVectorTest, TwoPointMultiplication) {
    vectors::botan_use use{.keys = {{"P"}, {"x", vectors::kind::text}, {"Q"}, {"y", vectors::kind::text}, {"Z"}},
                           .groups = {},
                           .skip_groups = {}};
    vectors::run_botan("botan/pubkey/ecc_var_point_mul2.vec", use, [&](const vectors::botan_record &r) {
        Group g = group_of(r);
        ASSERT_TRUE(g);
        Point p = decode(g.get(), r.bytes("P")), q = decode(g.get(), r.bytes("Q"));
        ASSERT_TRUE(p && q);
        Bn x = bn_hex(r.text("x")), y = bn_hex(r.text("y"));
        const EC_POINT *points[2] = {p.get(), q.get()};
        const BIGNUM *scalars[2] = {x.get(), y.get()};
        Point z(EC_POINT_new(g.get()));
        ASSERT_EQ(1, EC_POINTs_mul(g.get(), z.get(), nullptr, 2, points, scalars, ctx.get()));
        const auto want = r.bytes("Z");
        if (want == std::vector<uint8_t>{0x00})
            EXPECT_EQ(1, EC_POINT_is_at_infinity(g.get(), z.get()));
        else
            EXPECT_EQ(want, encode(g.get(), z.get(), POINT_CONVERSION_COMPRESSED));
    }, masks());
}

}  // namespace

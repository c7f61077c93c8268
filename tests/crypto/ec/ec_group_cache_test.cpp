// The built-in groups a library context builds once and hands out: every
// group from EC_GROUP_new_by_curve_name is the caller's to change, a key
// read from DER shares the context's group until it changes its own, two
// contexts keep their groups apart, and eight tasks asking for one curve
// of a fresh context at once all get a working group (label tsan: this
// test also runs on the ThreadSanitizer leg).

#include "ec_test_util.h"

#include "dravik/context.h"
#include "dravik/objects.h"
#include "internal/ec.h"
#include "internal/mem.h"
#include "test_helpers.h"

#include <cstring>

using namespace ectest;

namespace {

constexpr int kP256 = 415;

class EcGroupCacheTest : public vnrtest::UnitTest {};

// The settings of a freshly handed-out P-256 group (the built-in curve's:
// named, uncompressed points, the 20-byte X9.62 seed).
void expect_fresh_p256(const EC_GROUP *g) {
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(kP256, EC_GROUP_get_curve_name(g));
    EXPECT_EQ(VNR_EC_NAMED_CURVE, EC_GROUP_get_asn1_flag(g));
    EXPECT_EQ(POINT_CONVERSION_UNCOMPRESSED, EC_GROUP_get_point_conversion_form(g));
    EXPECT_EQ(20u, EC_GROUP_get_seed_len(g));
    EXPECT_EQ(EC_GFp_mont_method(), EC_GROUP_method_of(g));
}

// What a change of a handed-out group would leak into the next one: each
// row changes one setting, or the generator's table of multiples.
TEST_F(EcGroupCacheTest, ChangedGroupLeavesTheNextOneAlone) {
    const unsigned char seed[3] = {1, 2, 3};
    const struct {
        const char *what;
        bool (*change)(EC_GROUP *, const unsigned char *);
    } rows[] = {
        {"asn1 flag", [](EC_GROUP *g, const unsigned char *) {
             EC_GROUP_set_asn1_flag(g, VNR_EC_EXPLICIT_CURVE);
             return true;
         }},
        {"conversion form", [](EC_GROUP *g, const unsigned char *) {
             EC_GROUP_set_point_conversion_form(g, POINT_CONVERSION_COMPRESSED);
             return true;
         }},
        {"seed", [](EC_GROUP *g, const unsigned char *s) { return EC_GROUP_set_seed(g, s, 3) == 3; }},
        {"no seed", [](EC_GROUP *g, const unsigned char *) { return EC_GROUP_set_seed(g, nullptr, 0) == 1; }},
        {"curve name", [](EC_GROUP *g, const unsigned char *) {
             EC_GROUP_set_curve_name(g, 0);
             return true;
         }},
        {"precomputation", [](EC_GROUP *g, const unsigned char *) { return EC_GROUP_precompute_mult(g, nullptr) == 1; }},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        Group first(EC_GROUP_new_by_curve_name(kP256));
        expect_fresh_p256(first.get());
        ASSERT_TRUE(row.change(first.get(), seed));
        Group next(EC_GROUP_new_by_curve_name(kP256));
        expect_fresh_p256(next.get());
        EXPECT_EQ(0, EC_GROUP_have_precompute_mult(next.get()));
        EXPECT_NE(first.get(), next.get());
        EXPECT_EQ(1, EC_GROUP_check(next.get(), nullptr));
    }
}

// A key read from a SubjectPublicKeyInfo shares its context's group; a
// change made through the key is its own.
TEST_F(EcGroupCacheTest, KeyChangesItsOwnGroupOnly) {
    Group g(EC_GROUP_new_by_curve_name(kP256));
    Key gen(EC_KEY_new());
    ASSERT_TRUE(gen && EC_KEY_set_group(gen.get(), g.get()) && EC_KEY_generate_key(gen.get()));
    unsigned char *der = nullptr;
    const int len = i2d_EC_PUBKEY(gen.get(), &der);
    ASSERT_GT(len, 0);
    const unsigned char *p = der;
    Key a(d2i_EC_PUBKEY(nullptr, &p, len));
    p = der;
    Key b(d2i_EC_PUBKEY(nullptr, &p, len));
    ASSERT_TRUE(a && b);
    EC_KEY_set_conv_form(a.get(), POINT_CONVERSION_COMPRESSED);
    EC_KEY_set_asn1_flag(a.get(), VNR_EC_EXPLICIT_CURVE);
    EXPECT_EQ(POINT_CONVERSION_COMPRESSED, EC_GROUP_get_point_conversion_form(EC_KEY_get0_group(a.get())));
    expect_fresh_p256(EC_KEY_get0_group(b.get()));
    p = der;
    Key c(d2i_EC_PUBKEY(nullptr, &p, len));
    ASSERT_TRUE(c);
    expect_fresh_p256(EC_KEY_get0_group(c.get()));
    // The changed key writes itself with its own group (explicit
    // parameters, longer than the curve's identifier); the other is written
    // as it was read.
    unsigned char *again = nullptr;
    EXPECT_GT(i2d_EC_PUBKEY(a.get(), &again), len);
    VNR_free(again);
    again = nullptr;
    ASSERT_EQ(len, i2d_EC_PUBKEY(b.get(), &again));
    EXPECT_EQ(0, std::memcmp(der, again, size_t(len)));
    VNR_free(again);
    VNR_free(der);
}

// Groups of two contexts: each bound to its own, and one still works after
// the other context (and its cached groups) is gone.
TEST_F(EcGroupCacheTest, TwoContextsKeepTheirGroupsApart) {
    VNR_LIB_CTX *one = VNR_LIB_CTX_new();
    VNR_LIB_CTX *two = VNR_LIB_CTX_new();
    ASSERT_TRUE(one && two);
    Group a(EC_GROUP_new_by_curve_name_ex(one, nullptr, kP256));
    Group b(EC_GROUP_new_by_curve_name_ex(two, nullptr, kP256));
    Group c(EC_GROUP_new_by_curve_name_ex(nullptr, nullptr, kP256));
    expect_fresh_p256(a.get());
    expect_fresh_p256(b.get());
    EXPECT_EQ(one, a->libctx);
    EXPECT_EQ(two, b->libctx);
    EXPECT_EQ(nullptr, c->libctx);
    EC_GROUP_set_point_conversion_form(a.get(), POINT_CONVERSION_HYBRID);
    Group b2(EC_GROUP_new_by_curve_name_ex(two, nullptr, kP256));
    expect_fresh_p256(b2.get());
    // A key holding context one's own group keeps it after the context
    // and its cache are gone.
    Key k(EC_KEY_new());
    EC_GROUP *shared = vnr_ec_group_new_shared_by_curve_name(one, kP256);
    ASSERT_TRUE(k && shared && vnr_ec_key_set_shared_group(k.get(), shared));
    EXPECT_EQ(one, shared->libctx);
    Group of_two(vnr_ec_group_new_shared_by_curve_name(two, kP256));
    EXPECT_NE(shared, of_two.get()) << "the contexts' groups are apart";
    EXPECT_EQ(two, of_two->libctx);
    EC_GROUP_free(shared);
    VNR_LIB_CTX_free(one);
    Ctx bn(BN_CTX_new());
    EXPECT_EQ(0, EC_GROUP_cmp(EC_KEY_get0_group(k.get()), b.get(), bn.get()));
    EXPECT_EQ(1, EC_POINT_is_on_curve(EC_KEY_get0_group(k.get()), EC_GROUP_get0_generator(b.get()), bn.get()));
    k.reset();
    a.reset();
    Group b3(EC_GROUP_new_by_curve_name_ex(two, nullptr, kP256));
    EXPECT_EQ(0, EC_GROUP_cmp(b.get(), b3.get(), nullptr));
    VNR_LIB_CTX_free(two);
}

// An unknown NID is refused as before: no group and "unknown group".
TEST_F(EcGroupCacheTest, UnknownCurve) {
    for (int nid : {0, -1, 6}) {
        EXPECT_EQ(nullptr, EC_GROUP_new_by_curve_name(nid)) << nid;
        EXPECT_EQ(EC_R_UNKNOWN_GROUP, take_errors().reason) << nid;
        EXPECT_EQ(nullptr, vnr_ec_group_new_shared_by_curve_name(nullptr, nid)) << nid;
        EXPECT_EQ(EC_R_UNKNOWN_GROUP, take_errors().reason) << nid;
    }
}

// Eight tasks ask a fresh context for P-256 at once: the first group built
// is kept and the others freed; every task gets a group equal to the
// built-in curve that signs and verifies.
TEST_F(EcGroupCacheTest, EightTasksOneCurve) {
    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    ASSERT_NE(nullptr, libctx);
    EC_GROUP *groups[8] = {};
    int ok[8] = {};
    vnrtest::on_tasks_at_once(opener->area(), 8, [&](int i) {
        groups[i] = EC_GROUP_new_by_curve_name_ex(libctx, nullptr, kP256);
        EC_GROUP *shared = vnr_ec_group_new_shared_by_curve_name(libctx, kP256);
        EC_KEY *key = EC_KEY_new_ex(libctx, nullptr);
        ok[i] = groups[i] && shared && key && vnr_ec_key_set_shared_group(key, shared) && EC_KEY_generate_key(key) &&
                EC_KEY_check_key(key);
        EC_KEY_free(key);
        EC_GROUP_free(shared);
        if (groups[i]) EC_GROUP_set_point_conversion_form(groups[i], POINT_CONVERSION_COMPRESSED);
    });
    Group ref(EC_GROUP_new_by_curve_name(kP256));
    for (int i = 0; i < 8; i++) {
        EXPECT_EQ(1, ok[i]) << i;
        ASSERT_NE(nullptr, groups[i]) << i;
        EXPECT_EQ(0, EC_GROUP_cmp(ref.get(), groups[i], nullptr)) << i;
        EC_GROUP_free(groups[i]);
    }
    Group after(EC_GROUP_new_by_curve_name_ex(libctx, nullptr, kP256));
    expect_fresh_p256(after.get());
    VNR_LIB_CTX_free(libctx);
}

}  // namespace

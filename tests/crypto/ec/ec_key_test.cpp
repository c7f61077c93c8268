// The EC key record: the private scalar's removal and octet form, the SM2
// range flag, the public key's octet forms, the public, private and
// pairwise checks with their reasons, unreduced affine coordinates,
// references, the key methods (the built-in one, an application's whose
// hooks run, copies between keys of different methods) and failed
// generation.

#include "ec_test_util.h"

#include "internal/ec.h"
#include "internal/mem.h"

using namespace ectest;

namespace {

using bytes = std::vector<uint8_t>;

constexpr int kP256 = 415, kSect283k1 = 729, kSm2 = 1172;

class EcKeyTest : public vnrtest::UnitTest {};

Key generated(int nid) {
    Key k(EC_KEY_new_by_curve_name(nid));
    if (!k || EC_KEY_generate_key(k.get()) != 1) return nullptr;
    return k;
}

void expect_error(int reason) {
    const ErrorSeen e = take_errors();
    EXPECT_EQ(ERR_LIB_EC, e.lib);
    EXPECT_EQ(reason, e.reason);
}

// The key's group and public point answer to a copy of their method whose
// multiplication fails (the original is put back on the way out).
class FailingMul {
public:
    explicit FailingMul(EC_KEY *key)
        : group_(const_cast<EC_GROUP *>(EC_KEY_get0_group(key))),
          pub_(const_cast<EC_POINT *>(EC_KEY_get0_public_key(key))),
          saved_(group_->meth),
          copy_(*saved_) {
        copy_.mul = [](const EC_GROUP *, EC_POINT *, const BIGNUM *, size_t, const EC_POINT **, const BIGNUM **,
                       BN_CTX *) { return 0; };
        group_->meth = &copy_;
        if (pub_) pub_->meth = &copy_;
    }
    ~FailingMul() {
        group_->meth = saved_;
        if (pub_) pub_->meth = saved_;
    }

private:
    EC_GROUP *group_;
    EC_POINT *pub_;
    const EC_METHOD *saved_;
    EC_METHOD copy_;
};

TEST_F(EcKeyTest, PrivateScalarRemovalAndOctets) {
    Key k = generated(kP256);
    ASSERT_TRUE(k);
    // Removing the scalar answers 0 and leaves no scalar.
    EXPECT_EQ(0, EC_KEY_set_private_key(k.get(), nullptr));
    EXPECT_EQ(nullptr, EC_KEY_get0_private_key(k.get()));
    EXPECT_EQ(0u, EC_KEY_priv2oct(k.get(), nullptr, 0));

    // The octets have the order's length: 32, with leading zero octets for
    // a small scalar; a 31-byte buffer gets nothing.
    Bn five(BN_new());
    ASSERT_EQ(1, BN_set_word(five.get(), 5));
    ASSERT_EQ(1, EC_KEY_set_private_key(k.get(), five.get()));
    EXPECT_EQ(32u, EC_KEY_priv2oct(k.get(), nullptr, 0));
    bytes buf(32, 0xAA);
    EXPECT_EQ(0u, EC_KEY_priv2oct(k.get(), buf.data(), 31));
    EXPECT_EQ(0, take_errors().count);
    EXPECT_EQ(32u, EC_KEY_priv2oct(k.get(), buf.data(), buf.size()));
    bytes want(32, 0);
    want[31] = 5;
    EXPECT_EQ(want, buf);
    unsigned char *p = nullptr;
    ASSERT_EQ(32u, EC_KEY_priv2buf(k.get(), &p));
    EXPECT_EQ(0, memcmp(p, want.data(), 32));
    VNR_free(p);
    // And back, with no range check.
    const bytes big(32, 0xFF);
    ASSERT_EQ(1, EC_KEY_oct2priv(k.get(), big.data(), big.size()));
    EXPECT_EQ(256, BN_num_bits(EC_KEY_get0_private_key(k.get())));

    // A group without an order takes no scalar and keeps the old one.
    Key none(EC_KEY_new());
    EXPECT_EQ(0, EC_KEY_set_private_key(none.get(), five.get()));
}

TEST_F(EcKeyTest, NullMethodIsRefusedAndTheKeyKeepsItsOwn) {
    Key k = generated(kP256);
    ASSERT_TRUE(k);
    const EC_KEY_METHOD *before = EC_KEY_get_method(k.get());
    EXPECT_EQ(0, EC_KEY_set_method(k.get(), nullptr));
    expect_error(ERR_R_PASSED_NULL_PARAMETER);
    EXPECT_EQ(before, EC_KEY_get_method(k.get()));
    EXPECT_EQ(1, EC_KEY_check_key(k.get()));
}

TEST_F(EcKeyTest, Sm2RangeFlagComesFromSetGroupOnly) {
    Key by_name(EC_KEY_new_by_curve_name(kSm2));
    ASSERT_TRUE(by_name);
    EXPECT_EQ(0, EC_KEY_get_flags(by_name.get()) & EC_KEY_FLAG_SM2_RANGE);
    Key set(EC_KEY_new());
    ASSERT_EQ(1, EC_KEY_set_group(set.get(), EC_KEY_get0_group(by_name.get())));
    EXPECT_NE(0, EC_KEY_get_flags(set.get()) & EC_KEY_FLAG_SM2_RANGE);
    Key p256(EC_KEY_new());
    ASSERT_EQ(1, EC_KEY_set_group(p256.get(), Group(EC_GROUP_new_by_curve_name(kP256)).get()));
    EXPECT_EQ(0, EC_KEY_get_flags(p256.get()) & EC_KEY_FLAG_SM2_RANGE);
    // Generation in the SM2 range still gives a valid key.
    ASSERT_EQ(1, EC_KEY_generate_key(set.get()));
    EXPECT_EQ(1, EC_KEY_check_key(set.get()));
    // No group: "passed a null parameter".
    Key empty(EC_KEY_new());
    EXPECT_EQ(0, EC_KEY_generate_key(empty.get()));
    const ErrorSeen e = take_errors();
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), e.reason);
}

TEST_F(EcKeyTest, Oct2keyKeepsTheForm) {
    Key k = generated(kP256);
    ASSERT_TRUE(k);
    const EC_GROUP *g = EC_KEY_get0_group(k.get());
    for (auto form : {POINT_CONVERSION_COMPRESSED, POINT_CONVERSION_HYBRID, POINT_CONVERSION_UNCOMPRESSED}) {
        const bytes enc = encode(g, EC_KEY_get0_public_key(k.get()), form);
        Key other(EC_KEY_new_by_curve_name(kP256));
        ASSERT_EQ(1, EC_KEY_oct2key(other.get(), enc.data(), enc.size(), nullptr));
        EXPECT_EQ(static_cast<int>(form), EC_KEY_get_conv_form(other.get()));
        EXPECT_EQ(0, EC_POINT_cmp(g, EC_KEY_get0_public_key(other.get()), EC_KEY_get0_public_key(k.get()), nullptr));
        unsigned char *p = nullptr;
        const size_t n = EC_KEY_key2buf(other.get(), form, &p, nullptr);
        EXPECT_EQ(enc, bytes(p, p + n));
        VNR_free(p);
    }
}

// The order multiplication runs only where the cofactor is not 1: with a
// failing multiplication the check passes on P-256 and fails on K-283.
TEST_F(EcKeyTest, PublicCheckMultipliesByTheOrderOnlyWithACofactor) {
    for (int nid : {kP256, kSect283k1}) {
        SCOPED_TRACE(nid);
        Key k = generated(nid);
        ASSERT_TRUE(k);
        Ctx ctx(BN_CTX_new());
        ASSERT_EQ(1, vnr_ec_key_public_check(k.get(), ctx.get()));
        FailingMul fail(k.get());
        EXPECT_EQ(nid == kP256 ? 1 : 0, vnr_ec_key_public_check(k.get(), ctx.get()));
        if (nid != kP256) {
            const ErrorSeen e = take_errors();
            EXPECT_EQ(vnr_err_code_reason(ERR_R_EC_LIB), e.reason);
        }
    }
}

// Infinity, a point off the curve, one of the wrong order, a scalar out of
// range and a scalar that does not match: each with its reason.
TEST_F(EcKeyTest, ChecksRejectBadKeysWithTheirReasons) {
    Ctx ctx(BN_CTX_new());
    Key k = generated(kP256);
    ASSERT_TRUE(k);
    EXPECT_EQ(1, EC_KEY_check_key(k.get()));
    const EC_GROUP *g = EC_KEY_get0_group(k.get());
    auto *pub = const_cast<EC_POINT *>(EC_KEY_get0_public_key(k.get()));

    Point saved(EC_POINT_dup(pub, g));
    ASSERT_EQ(1, EC_POINT_set_to_infinity(g, pub));
    EXPECT_EQ(0, EC_KEY_check_key(k.get()));
    expect_error(EC_R_POINT_AT_INFINITY);

    // Off the curve: y + 1 (set in the point's fields, past the on-curve
    // test of the setter).
    Bn x(BN_new()), y(BN_new());
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g, saved.get(), x.get(), y.get(), ctx.get()));
    ASSERT_EQ(1, EC_POINT_copy(pub, saved.get()));
    ASSERT_EQ(1, BN_add_word(y.get(), 1));
    Key off(EC_KEY_new_by_curve_name(kP256));
    EXPECT_EQ(0, EC_KEY_set_public_key_affine_coordinates(off.get(), x.get(), y.get()));
    take_errors();
    EXPECT_EQ(0, EC_KEY_oct2key(off.get(), bytes{0x04}.data(), 1, nullptr));
    take_errors();
    Key raw(EC_KEY_new_by_curve_name(kP256));
    ASSERT_EQ(1, EC_KEY_set_public_key(raw.get(), saved.get()));
    auto *rp = const_cast<EC_POINT *>(EC_KEY_get0_public_key(raw.get()));
    ASSERT_EQ(1, BN_add_word(rp->Y, 1));
    EXPECT_EQ(0, vnr_ec_key_public_check_quick(raw.get(), ctx.get()));
    expect_error(EC_R_POINT_IS_NOT_ON_CURVE);

    // A private scalar of 0 or n, and one that does not give the point.
    Bn zero(BN_new());
    BN_zero(zero.get());
    ASSERT_EQ(1, EC_KEY_set_private_key(k.get(), zero.get()));
    EXPECT_EQ(0, EC_KEY_check_key(k.get()));
    expect_error(EC_R_INVALID_PRIVATE_KEY);
    ASSERT_EQ(1, EC_KEY_set_private_key(k.get(), EC_GROUP_get0_order(g)));
    EXPECT_EQ(0, vnr_ec_key_private_check(k.get()));
    expect_error(EC_R_INVALID_PRIVATE_KEY);
    ASSERT_EQ(1, EC_KEY_set_private_key(k.get(), BN_value_one()));
    EXPECT_EQ(0, EC_KEY_check_key(k.get()));
    expect_error(EC_R_INVALID_PRIVATE_KEY);

    // The wrong order on K-283 (cofactor 4): the point of order 2,
    // (0, sqrt(b)), is on the curve.
    Key b = generated(kSect283k1);
    ASSERT_TRUE(b);
    const EC_GROUP *bg = EC_KEY_get0_group(b.get());
    Point two(EC_POINT_new(bg));
    ASSERT_EQ(1, EC_POINT_set_compressed_coordinates(bg, two.get(), zero.get(), 0, ctx.get()));
    Key wrong(EC_KEY_new_by_curve_name(kSect283k1));
    ASSERT_EQ(1, EC_KEY_set_public_key(wrong.get(), two.get()));
    EXPECT_EQ(1, vnr_ec_key_public_check_quick(wrong.get(), ctx.get()));
    EXPECT_EQ(0, EC_KEY_check_key(wrong.get()));
    expect_error(EC_R_WRONG_ORDER);

    // No public point: "passed a null parameter".
    Key nopub(EC_KEY_new_by_curve_name(kP256));
    EXPECT_EQ(0, EC_KEY_check_key(nopub.get()));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), take_errors().reason);
}

TEST_F(EcKeyTest, AffineCoordinatesMustBeReduced) {
    Key k = generated(kP256);
    ASSERT_TRUE(k);
    Ctx ctx(BN_CTX_new());
    const EC_GROUP *g = EC_KEY_get0_group(k.get());
    Bn x(BN_new()), y(BN_new()), p(BN_new());
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g, EC_KEY_get0_public_key(k.get()), x.get(), y.get(), ctx.get()));
    ASSERT_EQ(1, EC_GROUP_get_curve(g, p.get(), nullptr, nullptr, ctx.get()));
    Key same(EC_KEY_new_by_curve_name(kP256));
    EXPECT_EQ(1, EC_KEY_set_public_key_affine_coordinates(same.get(), x.get(), y.get()));
    ASSERT_EQ(1, BN_add(x.get(), x.get(), p.get()));
    Key unreduced(EC_KEY_new_by_curve_name(kP256));
    EXPECT_EQ(0, EC_KEY_set_public_key_affine_coordinates(unreduced.get(), x.get(), y.get()));
    expect_error(EC_R_COORDINATES_OUT_OF_RANGE);
}

// A failed generation leaves a zero scalar and the point at infinity in a
// key that had both, so every check fails.
TEST_F(EcKeyTest, FailedGenerationLeavesNothingUsable) {
    Key k = generated(kP256);
    ASSERT_TRUE(k);
    {
        FailingMul fail(k.get());
        EXPECT_EQ(0, EC_KEY_generate_key(k.get()));
    }
    take_errors();
    EXPECT_TRUE(BN_is_zero(EC_KEY_get0_private_key(k.get())));
    EXPECT_EQ(1, EC_POINT_is_at_infinity(EC_KEY_get0_group(k.get()), EC_KEY_get0_public_key(k.get())));
    EXPECT_EQ(0, EC_KEY_check_key(k.get()));
    take_errors();
}

TEST_F(EcKeyTest, ReferencesAndTheBuiltinMethod) {
    EC_KEY *k = EC_KEY_new_by_curve_name(kP256);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(1, EC_KEY_up_ref(k));
    EC_KEY_free(k);
    EXPECT_EQ(1, EC_KEY_generate_key(k));  // still alive
    EC_KEY_free(k);
    // Freeing the built-in method does nothing; the key still uses it.
    EC_KEY_METHOD_free(const_cast<EC_KEY_METHOD *>(EC_KEY_builtin_method()));
    Key again = generated(kP256);
    ASSERT_TRUE(again);
    EXPECT_EQ(EC_KEY_builtin_method(), EC_KEY_get_method(again.get()));
    // The legacy ECDH front end answers the secret's length for a longer
    // buffer.
    Key peer = generated(kP256);
    unsigned char out[100];
    EXPECT_EQ(32, ECDH_compute_key(out, sizeof out, EC_KEY_get0_public_key(peer.get()), again.get(), nullptr));
}

// An application method's hooks, each counting its calls.
struct Calls {
    int init = 0, finish = 0, copy = 0, set_group = 0, set_private = 0, set_public = 0, keygen = 0;
};
Calls g_calls;  // the test's own counters

int app_init(EC_KEY *) { return ++g_calls.init, 1; }
void app_finish(EC_KEY *) { ++g_calls.finish; }
int app_copy(EC_KEY *, const EC_KEY *) { return ++g_calls.copy, 1; }
int app_set_group(EC_KEY *, const EC_GROUP *) { return ++g_calls.set_group, 1; }
int app_set_private(EC_KEY *, const BIGNUM *) { return ++g_calls.set_private, 1; }
int app_set_public(EC_KEY *, const EC_POINT *) { return ++g_calls.set_public, 1; }
int app_keygen(EC_KEY *key) {
    ++g_calls.keygen;
    return vnr_ec_key_method_keygen(key);
}

TEST_F(EcKeyTest, ApplicationMethodHooksAndCopies) {
    g_calls = {};
    EC_KEY_METHOD *m = EC_KEY_METHOD_new(EC_KEY_builtin_method());
    ASSERT_NE(nullptr, m);
    EC_KEY_METHOD_set_init(m, app_init, app_finish, app_copy, app_set_group, app_set_private, app_set_public);
    EC_KEY_METHOD_set_keygen(m, app_keygen);
    int (*pck)(unsigned char **, size_t *, const EC_POINT *, const EC_KEY *) = nullptr;
    EC_KEY_METHOD_get_compute_key(m, &pck);
    EXPECT_EQ(&vnr_ecdh_compute_key, pck);

    EC_KEY_set_default_method(m);
    EC_KEY *k = EC_KEY_new_by_curve_name(kP256);
    EC_KEY_set_default_method(nullptr);
    ASSERT_NE(nullptr, k);
    EXPECT_EQ(m, EC_KEY_get_method(k));
    EXPECT_EQ(EC_KEY_builtin_method(), EC_KEY_get_default_method());
    EXPECT_EQ(1, g_calls.init);
    EXPECT_EQ(1, g_calls.set_group);
    ASSERT_EQ(1, EC_KEY_generate_key(k));
    EXPECT_EQ(1, g_calls.keygen);
    ASSERT_EQ(1, EC_KEY_set_private_key(k, BN_value_one()));
    ASSERT_EQ(1, EC_KEY_set_public_key(k, EC_GROUP_get0_generator(EC_KEY_get0_group(k))));
    EXPECT_EQ(1, g_calls.set_private);
    EXPECT_EQ(1, g_calls.set_public);
    EXPECT_EQ(1, EC_KEY_check_key(k));

    // Into a built-in key: it takes the application method, whose copy
    // hook runs.
    Key plain(EC_KEY_new());
    ASSERT_EQ(plain.get(), EC_KEY_copy(plain.get(), k));
    EXPECT_EQ(m, EC_KEY_get_method(plain.get()));
    EXPECT_EQ(1, g_calls.copy);
    EXPECT_EQ(1, EC_KEY_check_key(plain.get()));
    // From a built-in key: the application method finishes first.
    Key builtin = generated(kP256);
    ASSERT_EQ(k, EC_KEY_copy(k, builtin.get()));
    EXPECT_EQ(1, g_calls.finish);
    EXPECT_EQ(EC_KEY_builtin_method(), EC_KEY_get_method(k));
    EXPECT_EQ(0, BN_cmp(EC_KEY_get0_private_key(k), EC_KEY_get0_private_key(builtin.get())));
    EC_KEY_free(k);
    EXPECT_EQ(1, g_calls.finish);  // the built-in method has no finish
    plain.reset();
    EXPECT_EQ(2, g_calls.finish);
    EC_KEY_METHOD_free(m);

    EXPECT_EQ(nullptr, EC_KEY_copy(nullptr, builtin.get()));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), take_errors().reason);
}

}  // namespace

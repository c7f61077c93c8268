// ECDSA behaviour: signing and verification on prime and binary curves with
// the three nonces, the size query, the deterministic entry, the digest's
// truncation (P-256 and P-521), the range check of r and s, a result at
// infinity, given setup values that give s = 0, an order too short to sign
// with, and key methods without their operations.

#include "ecdsa_test_util.h"

#include "test_helpers.h"

#include <cstring>

namespace {

using namespace ecdsatest;

class EcdsaTest : public vnrtest::QueueClearedTest {
protected:
    static Key fresh(int nid) {
        Key key(EC_KEY_new_by_curve_name(nid));
        if (!key || !EC_KEY_generate_key(key.get())) return nullptr;
        return key;
    }
};

bytes sign_der(EC_KEY *key, const bytes &dgst) {
    bytes der(static_cast<size_t>(ECDSA_size(key)));
    unsigned int len = 0;
    if (ECDSA_sign(0, dgst.data(), static_cast<int>(dgst.size()), der.data(), &len, key) != 1) return {};
    der.resize(len);
    return der;
}

bytes det_sign(EC_KEY *key, const bytes &dgst, unsigned int type) {
    bytes der(static_cast<size_t>(ECDSA_size(key)));
    unsigned int len = 0;
    if (vnr_ecdsa_deterministic_sign(dgst.data(), static_cast<int>(dgst.size()), der.data(), &len, key, type,
                                     "SHA256", nullptr, nullptr) != 1)
        return {};
    der.resize(len);
    return der;
}

Sig make_sig(const BIGNUM *r, const BIGNUM *s) {
    Sig sig(ECDSA_SIG_new());
    ECDSA_SIG_set0(sig.get(), BN_dup(r), BN_dup(s));
    return sig;
}

int newest_reason() {
    const ErrorSeen e = take_errors();
    return e.reason;
}

TEST_F(EcdsaTest, SignAndVerifyAcrossCurvesAndNonces) {
    // P-256, P-384, P-521, secp256k1, brainpoolP256r1, K-163, B-163, K-283.
    for (int nid : {415, 715, 716, 714, 927, 721, 723, 729}) {
        SCOPED_TRACE(nid);
        Key key = fresh(nid);
        ASSERT_TRUE(key);
        const bytes dgst = digest("SHA256", {'a', 'b', 'c'});
        const bytes sig = sign_der(key.get(), dgst);
        ASSERT_FALSE(sig.empty());
        EXPECT_LE(sig.size(), static_cast<size_t>(ECDSA_size(key.get())));
        EXPECT_EQ(1, verify_der(dgst, sig, key.get()));
        bytes other = dgst;
        other[5] ^= 1;
        EXPECT_EQ(0, verify_der(other, sig, key.get()));
        // A uniform nonce (no digest at set-up) through the setup values.
        BIGNUM *kinv = nullptr, *r = nullptr;
        ASSERT_EQ(1, ECDSA_sign_setup(key.get(), nullptr, &kinv, &r));
        Sig s(ECDSA_do_sign_ex(dgst.data(), static_cast<int>(dgst.size()), kinv, r, key.get()));
        ASSERT_TRUE(s);
        EXPECT_EQ(0, BN_cmp(r, ECDSA_SIG_get0_r(s.get())));
        EXPECT_EQ(1, ECDSA_do_verify(dgst.data(), static_cast<int>(dgst.size()), s.get(), key.get()));
        BN_clear_free(kinv);
        BN_clear_free(r);
        // RFC 6979 repeats itself; the hedged nonce does not.
        const bytes d1 = det_sign(key.get(), dgst, 1), d2 = det_sign(key.get(), dgst, 1);
        ASSERT_FALSE(d1.empty());
        EXPECT_EQ(d1, d2);
        EXPECT_EQ(1, verify_der(dgst, d1, key.get()));
        const bytes h1 = det_sign(key.get(), dgst, 0), h2 = det_sign(key.get(), dgst, 0);
        ASSERT_FALSE(h1.empty());
        EXPECT_NE(h1, h2);
        EXPECT_EQ(1, verify_der(dgst, h1, key.get()));
    }
}

TEST_F(EcdsaTest, SizeQueryAndNullBuffers) {
    Key key = fresh(415);
    unsigned int len = 0;
    const bytes dgst(32, 7);
    EXPECT_EQ(1, ECDSA_sign(0, dgst.data(), 32, nullptr, &len, key.get()));
    EXPECT_EQ(72u, len);
    EXPECT_EQ(0, vnr_ecdsa_deterministic_sign(dgst.data(), 32, nullptr, &len, key.get(), 1, "SHA256", nullptr,
                                              nullptr));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), newest_reason());
    unsigned char buf[72];
    EXPECT_EQ(0, vnr_ecdsa_deterministic_sign(dgst.data(), 32, buf, &len, key.get(), 1, nullptr, nullptr, nullptr));
    EXPECT_EQ(EC_R_INVALID_DIGEST, newest_reason());
    // Setup values and no buffer: a signature is made, its length told.
    BIGNUM *kinv = nullptr, *r = nullptr;
    ASSERT_EQ(1, ECDSA_sign_setup(key.get(), nullptr, &kinv, &r));
    len = 0;
    EXPECT_EQ(1, ECDSA_sign_ex(0, dgst.data(), 32, nullptr, &len, kinv, r, key.get()));
    EXPECT_GE(len, 8u);
    EXPECT_LE(len, 72u);
    BN_clear_free(kinv);
    BN_clear_free(r);
}

// Only the leading bits(n) bits of a digest count: flipping a bit past them
// leaves the signature valid, flipping the last one kept does not.
TEST_F(EcdsaTest, DigestTruncation) {
    struct Row {
        int nid;
        size_t len;
        size_t ignored_from_bit;  // from the left
    };
    for (const Row &row : {Row{415, 64, 256}, Row{716, 66, 521}}) {
        SCOPED_TRACE(row.nid);
        Key key = fresh(row.nid);
        bytes dgst(row.len);
        for (size_t i = 0; i < dgst.size(); i++) dgst[i] = static_cast<uint8_t>(0xA5 ^ (i * 29));
        const bytes sig = sign_der(key.get(), dgst);
        ASSERT_FALSE(sig.empty());
        auto flipped = [&](size_t bit) {
            bytes d = dgst;
            d[bit / 8] ^= static_cast<uint8_t>(0x80 >> (bit % 8));
            return d;
        };
        for (size_t bit = row.ignored_from_bit; bit < 8 * row.len; bit += 3)
            EXPECT_EQ(1, verify_der(flipped(bit), sig, key.get())) << bit;
        EXPECT_EQ(0, verify_der(flipped(row.ignored_from_bit - 1), sig, key.get()));
        // A digest of exactly the kept bits verifies the same signature.
        if (row.nid == 415) {
            const bytes head(dgst.begin(), dgst.begin() + 32);
            EXPECT_EQ(1, verify_der(head, sig, key.get()));
        }
    }
}

TEST_F(EcdsaTest, RangeOfRAndSAndInfinity) {
    Key key = fresh(415);
    const EC_GROUP *g = EC_KEY_get0_group(key.get());
    const BIGNUM *n = EC_GROUP_get0_order(g);
    const bytes dgst(32, 0x11);
    Sig good(ECDSA_do_sign(dgst.data(), 32, key.get()));
    ASSERT_TRUE(good);
    const BIGNUM *r = ECDSA_SIG_get0_r(good.get()), *s = ECDSA_SIG_get0_s(good.get());
    Bn zero(BN_new()), neg(BN_dup(r)), above(BN_dup(n));
    BN_zero(zero.get());
    BN_set_negative(neg.get(), 1);
    BN_add_word(above.get(), 1);
    const std::pair<const BIGNUM *, const BIGNUM *> bad[] = {
        {zero.get(), s}, {r, zero.get()}, {neg.get(), s}, {r, neg.get()}, {n, s}, {r, n}, {above.get(), s}, {r, above.get()}};
    for (const auto &[br, bs] : bad) {
        Sig sig = make_sig(br, bs);
        EXPECT_EQ(0, ECDSA_do_verify(dgst.data(), 32, sig.get(), key.get()));
        EXPECT_EQ(EC_R_BAD_SIGNATURE, newest_reason());
    }
    // m = n - d, r = s = 1: m G + r Q = (m + d) G is the point at infinity.
    Bn m(BN_new());
    ASSERT_EQ(1, BN_sub(m.get(), n, EC_KEY_get0_private_key(key.get())));
    bytes mb(32);
    BN_bn2binpad(m.get(), mb.data(), 32);
    Sig inf = make_sig(BN_value_one(), BN_value_one());
    EXPECT_EQ(-1, ECDSA_do_verify(mb.data(), 32, inf.get(), key.get()));
    ERR_clear_queue();
    // Non-canonical DER is an error, not a failed signature.
    unsigned char *der = nullptr;
    const int len = i2d_ECDSA_SIG(good.get(), &der);
    bytes canon(der, der + len);
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    EXPECT_EQ(1, verify_der(dgst, canon, key.get()));
    bytes trailing = canon;
    trailing.push_back(0);
    EXPECT_EQ(-1, verify_der(dgst, trailing, key.get()));
    bytes long_len = canon;
    long_len.insert(long_len.begin() + 1, 0x81);
    EXPECT_EQ(-1, verify_der(dgst, long_len, key.get()));
    ERR_clear_queue();
}

// kinv = 1 and r = 1 with m = n - d give s = kinv (m + r d) = 0: the caller's
// values are refused, no new nonce is drawn.
TEST_F(EcdsaTest, GivenSetupValuesGivingZeroS) {
    Key key = fresh(415);
    const BIGNUM *n = EC_GROUP_get0_order(EC_KEY_get0_group(key.get()));
    Bn m(BN_new());
    ASSERT_EQ(1, BN_sub(m.get(), n, EC_KEY_get0_private_key(key.get())));
    bytes mb(32);
    BN_bn2binpad(m.get(), mb.data(), 32);
    EXPECT_EQ(nullptr, ECDSA_do_sign_ex(mb.data(), 32, BN_value_one(), BN_value_one(), key.get()));
    EXPECT_EQ(EC_R_NEED_NEW_SETUP_VALUES, newest_reason());
}

// A prime-order curve y^2 = x^3 + 2x + b over GF(p), p = 65521 (an order
// of 16 bits): found by counting points with Euler's criterion.
struct SmallCurve {
    uint64_t p = 65521, a = 2, b = 0, order = 0;
};

uint64_t pow_mod(uint64_t x, uint64_t e, uint64_t p) {
    uint64_t r = 1;
    x %= p;
    for (; e; e >>= 1, x = x * x % p)
        if (e & 1) r = r * x % p;
    return r;
}

bool is_prime(uint64_t n) {
    if (n < 2) return false;
    for (uint64_t d = 2; d * d <= n; d++)
        if (n % d == 0) return false;
    return true;
}

SmallCurve small_curve() {
    SmallCurve c;
    for (c.b = 1;; c.b++) {
        uint64_t count = 1;  // the point at infinity
        for (uint64_t x = 0; x < c.p; x++) {
            const uint64_t rhs = (x * x % c.p * x + c.a * x + c.b) % c.p;
            count += rhs == 0 ? 1 : pow_mod(rhs, (c.p - 1) / 2, c.p) == 1 ? 2 : 0;
        }
        if (is_prime(count)) {
            c.order = count;
            return c;
        }
    }
}

TEST_F(EcdsaTest, OrderTooShortToSignButVerifies) {
    const SmallCurve c = small_curve();
    Ctx ctx(BN_CTX_new());
    Bn p(BN_new()), a(BN_new()), b(BN_new()), n(BN_new()), x(BN_new()), y(BN_new());
    BN_set_word(p.get(), c.p);
    BN_set_word(a.get(), c.a);
    BN_set_word(b.get(), c.b);
    BN_set_word(n.get(), c.order);
    Group g(EC_GROUP_new_curve_GFp(p.get(), a.get(), b.get(), ctx.get()));
    ASSERT_TRUE(g);
    Point gen(EC_POINT_new(g.get()));
    for (unsigned long gx = 1;; gx++) {
        BN_set_word(x.get(), gx);
        if (EC_POINT_set_compressed_coordinates(g.get(), gen.get(), x.get(), 0, ctx.get())) break;
        ERR_clear_queue();
    }
    ASSERT_EQ(1, EC_GROUP_set_generator(g.get(), gen.get(), n.get(), BN_value_one()));
    Key key(EC_KEY_new());
    ASSERT_EQ(1, EC_KEY_set_group(key.get(), g.get()));
    ASSERT_EQ(1, EC_KEY_generate_key(key.get()));
    const bytes dgst = {0x12, 0x34, 0x56};
    EXPECT_EQ(nullptr, ECDSA_do_sign(dgst.data(), 3, key.get()));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_ECDSA_LIB), newest_reason());
    BIGNUM *kinv = nullptr, *r = nullptr;
    EXPECT_EQ(0, ECDSA_sign_setup(key.get(), nullptr, &kinv, &r));
    EXPECT_EQ(0u, ERR_peek_newest_code());
    // A signature made here by hand (k = 5) verifies; with s + 1 it does not.
    const int bits = BN_num_bits(n.get());
    Bn m = bn_bytes(dgst);
    if (24 > bits) BN_rshift(m.get(), m.get(), 24 - bits);
    Bn k(BN_new()), rr(BN_new()), s(BN_new()), t(BN_new());
    BN_set_word(k.get(), 5);
    Point R(EC_POINT_new(g.get()));
    ASSERT_EQ(1, EC_POINT_mul(g.get(), R.get(), k.get(), nullptr, nullptr, ctx.get()));
    ASSERT_EQ(1, EC_POINT_get_affine_coordinates(g.get(), R.get(), x.get(), nullptr, ctx.get()));
    BN_nnmod(rr.get(), x.get(), n.get(), ctx.get());
    BN_mod_mul(t.get(), rr.get(), EC_KEY_get0_private_key(key.get()), n.get(), ctx.get());
    BN_mod_add(t.get(), t.get(), m.get(), n.get(), ctx.get());
    BN_mod_inverse(k.get(), k.get(), n.get(), ctx.get());
    BN_mod_mul(s.get(), t.get(), k.get(), n.get(), ctx.get());
    Sig sig = make_sig(rr.get(), s.get());
    EXPECT_EQ(1, ECDSA_do_verify(dgst.data(), 3, sig.get(), key.get()));
    BN_add_word(s.get(), 1);
    BN_nnmod(s.get(), s.get(), n.get(), ctx.get());
    Sig off = make_sig(rr.get(), s.get());
    EXPECT_EQ(0, ECDSA_do_verify(dgst.data(), 3, off.get(), key.get()));
}

TEST_F(EcdsaTest, KeyMethodWithoutOperations) {
    Key key = fresh(415);
    EC_KEY_METHOD *meth = EC_KEY_METHOD_new(EC_KEY_get_method(key.get()));
    EC_KEY_METHOD_set_sign(meth, nullptr, nullptr, nullptr);
    EC_KEY_METHOD_set_verify(meth, nullptr, nullptr);
    ASSERT_EQ(1, EC_KEY_set_method(key.get(), meth));
    const bytes dgst(32, 3);
    unsigned char buf[72];
    unsigned int len = 0;
    EXPECT_EQ(nullptr, ECDSA_do_sign(dgst.data(), 32, key.get()));
    EXPECT_EQ(EC_R_OPERATION_NOT_SUPPORTED, newest_reason());
    EXPECT_EQ(0, ECDSA_sign(0, dgst.data(), 32, buf, &len, key.get()));
    EXPECT_EQ(EC_R_OPERATION_NOT_SUPPORTED, newest_reason());
    EXPECT_EQ(-1, ECDSA_verify(0, dgst.data(), 32, buf, 8, key.get()));
    EXPECT_EQ(EC_R_OPERATION_NOT_SUPPORTED, newest_reason());
    EC_KEY_set_method(key.get(), EC_KEY_builtin_method());
    EC_KEY_METHOD_free(meth);
    // Missing material: no private key to sign with, no public key to check.
    Key pub_only(EC_KEY_new_by_curve_name(415));
    EXPECT_EQ(nullptr, ECDSA_do_sign(dgst.data(), 32, pub_only.get()));
    EXPECT_EQ(EC_R_MISSING_PRIVATE_KEY, newest_reason());
    Sig empty(ECDSA_SIG_new());
    EXPECT_EQ(-1, ECDSA_do_verify(dgst.data(), 32, empty.get(), pub_only.get()));
    EXPECT_EQ(EC_R_MISSING_PARAMETERS, newest_reason());
}

}  // namespace

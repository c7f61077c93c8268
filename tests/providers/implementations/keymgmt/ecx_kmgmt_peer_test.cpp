// The X25519, X448, Ed25519 and Ed448 key managers against nettle on
// random private keys: a pair nettle derives imports from its raw bytes
// and passes the checks, a private key alone gives nettle's public key,
// and a generated key's public half is nettle's derivation from its
// private half.  The full validation of the Edwards public keys against
// libsodium's edwards25519 point check and an Ed448 order test written
// over GMP, on random strings and on keys with a small-order part added.

#include "ecx_kmgmt_test_util.h"
#include "test_helpers.h"

#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "internal/err.h"
#include "vectors.h"

#include <nettle/curve25519.h>
#include <nettle/curve448.h>
#include <nettle/eddsa.h>
#include <gmp.h>
#include <sodium.h>

#include <random>
#include <string>
#include <vector>

namespace {

using ecxtest::bytes;
using ecxtest::check;
using ecxtest::from;
using ecxtest::octets;

struct Type {
    const char *name;
    size_t keylen;
    void (*peer_public)(uint8_t *pub, const uint8_t *priv);
};
const Type kTypes[] = {
    {"X25519", 32, [](uint8_t *q, const uint8_t *n) { curve25519_mul_g(q, n); }},
    {"X448", 56, [](uint8_t *q, const uint8_t *n) { curve448_mul_g(q, n); }},
    {"ED25519", 32, [](uint8_t *q, const uint8_t *n) { ed25519_sha512_public_key(q, n); }},
    {"ED448", 57, [](uint8_t *q, const uint8_t *n) { ed448_shake256_public_key(q, n); }},
};

bytes peer_public(const Type &t, const bytes &priv) {
    bytes pub(t.keylen);
    t.peer_public(pub.data(), priv.data());
    return pub;
}

class EcxKmgmtPeerTest : public vnrtest::BuiltinProvidersTest {
protected:
    std::mt19937 rng{7748};
};

TEST_F(EcxKmgmtPeerTest, PeerPairsImportAndValidate) {
    for (const Type &t : kTypes) {
        for (int i = 0; i < 64; ++i) {
            const bytes priv = vnrtest::random_bytes(rng, t.keylen);
            const bytes pub = peer_public(t, priv);
            SCOPED_TRACE(std::string(t.name) + " case " + std::to_string(i));
            EVP_PKEY *pair = from(t.name, VNR_KEYMGMT_SELECT_KEYPAIR, pub, priv);
            EVP_PKEY *derived = from(t.name, VNR_KEYMGMT_SELECT_KEYPAIR, {}, priv);
            EVP_PKEY *public_only = from(t.name, VNR_KEYMGMT_SELECT_PUBLIC_KEY, pub, {});
            ASSERT_TRUE(pair && derived && public_only);
            EXPECT_EQ(1, check(pair, EVP_PKEY_check));
            EXPECT_EQ(1, check(public_only, EVP_PKEY_public_check));
            EXPECT_EQ(pub, octets(derived, "pub"));
            EXPECT_EQ(1, EVP_PKEY_eq(pair, derived));
            EXPECT_EQ(1, EVP_PKEY_eq(pair, public_only));
            EVP_PKEY_free(pair);
            EVP_PKEY_free(derived);
            EVP_PKEY_free(public_only);
        }
    }
}

TEST_F(EcxKmgmtPeerTest, GeneratedPublicHalvesAreThePeers) {
    for (const Type &t : kTypes) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, t.name, nullptr);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
        for (int i = 0; i < 32; ++i) {
            EVP_PKEY *pk = nullptr;
            ASSERT_EQ(1, EVP_PKEY_generate(ctx, &pk)) << t.name;
            const bytes priv = octets(pk, "priv");
            ASSERT_EQ(t.keylen, priv.size());
            EXPECT_EQ(peer_public(t, priv), octets(pk, "pub")) << t.name << " key " << i;
            EVP_PKEY_free(pk);
        }
        EVP_PKEY_CTX_free(ctx);
    }
}

// Ed448 over GMP: x^2 + y^2 = 1 + d x^2 y^2, d = -39081, affine points.
struct Ed448Peer {
    mpz_t p, d, q, e;  // e = (p + 1) / 4, for square roots (p = 3 mod 4)
    Ed448Peer() {
        mpz_inits(p, d, q, e, nullptr);
        mpz_ui_pow_ui(p, 2, 448);
        mpz_t t;
        mpz_init(t);
        mpz_ui_pow_ui(t, 2, 224);
        mpz_sub(p, p, t);
        mpz_sub_ui(p, p, 1);
        mpz_sub_ui(d, p, 39081);
        mpz_ui_pow_ui(q, 2, 446);
        mpz_set_str(t, "8335dc163bb124b65129c96fde933d8d723a70aadc873d6d54a7bb0d", 16);
        mpz_sub(q, q, t);
        mpz_add_ui(e, p, 1);
        mpz_fdiv_q_2exp(e, e, 2);
        mpz_clear(t);
    }
    ~Ed448Peer() { mpz_clears(p, d, q, e, nullptr); }
    struct Point {
        mpz_t x, y;
        Point() { mpz_inits(x, y, nullptr); }
        ~Point() { mpz_clears(x, y, nullptr); }
    };
    // RFC 8032 section 5.2.3; false when the bytes encode no point.
    bool decode(Point &P, const bytes &b) const {
        if (b[56] & 0x7f) return false;
        mpz_import(P.y, 56, -1, 1, 0, 0, b.data());
        if (mpz_cmp(P.y, p) >= 0) return false;
        mpz_t u, v;
        mpz_inits(u, v, nullptr);
        mpz_mul(u, P.y, P.y);
        mpz_mul(v, u, d);
        mpz_sub_ui(u, u, 1);
        mpz_sub_ui(v, v, 1);
        mpz_mod(v, v, p);
        mpz_invert(v, v, p);
        mpz_mul(u, u, v);
        mpz_mod(u, u, p);  // x^2
        mpz_powm(P.x, u, e, p);
        mpz_mul(v, P.x, P.x);
        mpz_mod(v, v, p);
        bool ok = mpz_cmp(v, u) == 0 && !(mpz_sgn(P.x) == 0 && (b[56] >> 7));
        if (ok && mpz_odd_p(P.x) != (b[56] >> 7)) mpz_sub(P.x, p, P.x);
        mpz_clears(u, v, nullptr);
        return ok;
    }
    bytes encode(const Point &P) const {
        bytes b(57, 0);
        size_t n = 0;
        mpz_export(b.data(), &n, -1, 1, 0, 0, P.y);
        if (mpz_odd_p(P.x)) b[56] |= 0x80;
        return b;
    }
    // R = P + Q (complete: d is not a square); R may be P or Q.
    void add(Point &R, const Point &P, const Point &Q) const {
        mpz_t xy, yx, yy, xx, k, den;
        mpz_inits(xy, yx, yy, xx, k, den, nullptr);
        mpz_mul(xy, P.x, Q.y);
        mpz_mul(yx, P.y, Q.x);
        mpz_mul(yy, P.y, Q.y);
        mpz_mul(xx, P.x, Q.x);
        mpz_mul(k, xx, yy);
        mpz_mul(k, k, d);
        mpz_add_ui(den, k, 1);
        mpz_mod(den, den, p);
        mpz_invert(den, den, p);
        mpz_add(xy, xy, yx);
        mpz_mul(R.x, xy, den);
        mpz_mod(R.x, R.x, p);
        mpz_ui_sub(den, 1, k);
        mpz_mod(den, den, p);
        mpz_invert(den, den, p);
        mpz_sub(yy, yy, xx);
        mpz_mul(R.y, yy, den);
        mpz_mod(R.y, R.y, p);
        mpz_clears(xy, yx, yy, xx, k, den, nullptr);
    }
    // The full validation: a point, not (0, 1), q P = (0, 1).
    bool valid(const bytes &b) const {
        Point P, R;
        if (!decode(P, b)) return false;
        if (mpz_sgn(P.x) == 0 && mpz_cmp_ui(P.y, 1) == 0) return false;
        mpz_set(R.x, P.x);
        mpz_set(R.y, P.y);
        for (int i = static_cast<int>(mpz_sizeinbase(q, 2)) - 2; i >= 0; --i) {
            add(R, R, R);
            if (mpz_tstbit(q, i)) add(R, R, P);
        }
        return mpz_sgn(R.x) == 0 && mpz_cmp_ui(R.y, 1) == 0;
    }
};

// The reason the public check on a public key gave, 0 when it passed.
uint32_t public_check_reason(const char *name, const bytes &pub) {
    EVP_PKEY *pk = from(name, VNR_KEYMGMT_SELECT_PUBLIC_KEY, pub, {});
    if (!pk) return ~0u;
    ERR_clear_queue();
    const int ok = check(pk, EVP_PKEY_public_check);
    const uint32_t reason = ok == 1 ? 0 : ERR_peek_newest_code();
    ERR_clear_queue();
    EVP_PKEY_free(pk);
    return reason;
}

// Random keys pass; a key plus a point of small order fails with "wrong
// order", as the peer says; on random strings the verdicts agree.
TEST_F(EcxKmgmtPeerTest, EdwardsFullValidationAgreesWithPeers) {
    ASSERT_GE(sodium_init(), 0);
    const uint32_t kWrongOrder = vnr_err_pack(ERR_LIB_EC, EC_R_WRONG_ORDER);
    // The edwards25519 points of order 2, 4 and 8.
    const char *torsion25519[] = {
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0000000000000000000000000000000000000000000000000000000000000000",
        "0000000000000000000000000000000000000000000000000000000000000080",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc05",
        "26e8958fc2b227b045c3f489f2ef98f0d5dfac05d3c63339b13802886d53fc85",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a",
        "c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac03fa",
    };
    const Type &ed25519 = kTypes[2];
    const Type &ed448 = kTypes[3];
    const Ed448Peer peer448;
    // The Ed448 points of order 2 and 4: (0, -1), (1, 0), (-1, 0).
    Ed448Peer::Point t448[3];
    mpz_sub_ui(t448[0].y, peer448.p, 1);
    mpz_set_ui(t448[1].x, 1);
    mpz_sub_ui(t448[2].x, peer448.p, 1);
    for (int i = 0; i < 32; ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        // Ed25519: a key, the key plus each small-order point, a string.
        const bytes pub = peer_public(ed25519, vnrtest::random_bytes(rng, 32));
        EXPECT_EQ(1, crypto_core_ed25519_is_valid_point(pub.data()));
        EXPECT_EQ(0u, public_check_reason(ed25519.name, pub));
        for (const char *t : torsion25519) {
            const bytes tb = vnrtest::vectors::from_hex(t);
            bytes mixed(32);
            ASSERT_EQ(0, crypto_core_ed25519_add(mixed.data(), pub.data(), tb.data()));
            EXPECT_EQ(0, crypto_core_ed25519_is_valid_point(mixed.data())) << t;
            EXPECT_EQ(kWrongOrder, public_check_reason(ed25519.name, mixed)) << t;
        }
        const bytes any = vnrtest::random_bytes(rng, 32);
        EXPECT_EQ(crypto_core_ed25519_is_valid_point(any.data()) == 1, public_check_reason(ed25519.name, any) == 0);

        // Ed448: a key, the key plus each small-order point, a string
        // with the last byte's low bits clear.
        const bytes pub448 = peer_public(ed448, vnrtest::random_bytes(rng, 57));
        EXPECT_TRUE(peer448.valid(pub448));
        EXPECT_EQ(0u, public_check_reason(ed448.name, pub448));
        Ed448Peer::Point P;
        ASSERT_TRUE(peer448.decode(P, pub448));
        for (const Ed448Peer::Point &t : t448) {
            Ed448Peer::Point M;
            peer448.add(M, P, t);
            const bytes mixed = peer448.encode(M);
            EXPECT_FALSE(peer448.valid(mixed));
            EXPECT_EQ(kWrongOrder, public_check_reason(ed448.name, mixed));
        }
        bytes any448 = vnrtest::random_bytes(rng, 57);
        any448[56] &= 0x80;
        EXPECT_EQ(peer448.valid(any448), public_check_reason(ed448.name, any448) == 0);
    }
}

}  // namespace

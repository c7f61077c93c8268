// The exchanges against independent implementations on random keys (the
// native leg): ffdhe2048 secrets against Botan and GMP's mpz_powm, P-256,
// P-384 and P-521 secrets against nettle, libgcrypt and Botan, X25519
// against libsodium, nettle and libgcrypt, X448 against nettle and
// libgcrypt.  Our side runs through EVP_PKEY_derive.

#include "exch_test_util.h"

#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/ec_group.h>
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/curve25519.h>
#include <nettle/curve448.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <sodium.h>

#include <random>

namespace {

using namespace exchtest;

class ExchPeers : public ExchTest {
protected:
    // gcry_check_version also initialises libgcrypt and has to come before its other functions.
    // sodium_init returns 1 when it has run before, which is normal from the second test on, so
    // only a negative result is a failure.
    void SetUp() override {
        ExchTest::SetUp();
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        ASSERT_GE(sodium_init(), 0);
    }
};

// Random key pairs for each group. The Montgomery test takes four times as many, 32 rounds per
// curve.
constexpr int kTrials = 8;

// Reads a number as exactly width big-endian octets with leading zeros kept, so that it can be
// compared and split at fixed offsets. The width has to be large enough for the number. Empty when
// the key has no such parameter.
bytes bn_param(EVP_PKEY *pk, const char *key, size_t width) {
    BIGNUM *b = nullptr;
    if (EVP_PKEY_get_bn_param(pk, key, &b) != 1) return {};
    bytes out(width);
    BN_bn2binpad(b, out.data(), static_cast<int>(width));
    BN_clear_free(b);
    return out;
}

bytes octet_param(EVP_PKEY *pk, const char *key) {
    // Large enough for the longest value read here, an uncompressed P-521 point of 1 + 2 * 66 =
    // 133 octets.
    unsigned char buf[200];
    size_t len = 0;
    if (EVP_PKEY_get_octet_string_param(pk, key, buf, sizeof buf, &len) != 1) return {};
    return bytes(buf, buf + len);
}

// Reads big-endian octets into z, which the caller must have initialised.
void mpz_of(mpz_t z, const bytes &be) { mpz_import(z, be.size(), 1, 1, 1, 0, be.data()); }
// The reverse of mpz_of at a fixed width. mpz_export leaves out leading zeros, so its n octets are
// set against the right end: 0x01ff at width 32 gives n = 2 and fills octets 30 and 31. For zero n
// is 0 and the result stays all zeros. The number has to fit in width.
bytes of_mpz(const mpz_t z, size_t width) {
    bytes out(width);
    size_t n = 0;
    bytes tmp((mpz_sizeinbase(z, 2) + 7) / 8 + 1);
    mpz_export(tmp.data(), &n, 1, 1, 1, 0, z);
    std::copy(tmp.begin(), tmp.begin() + static_cast<long>(n), out.end() - static_cast<long>(n));
    return out;
}

TEST_F(ExchPeers, Ffdhe2048AgainstBotanAndGmp) {
    Botan::AutoSeeded_RNG rng;
    const Botan::DL_Group group("ffdhe/ietf/2048");
    const auto pv = Botan::BigInt::encode_1363(group.get_p(), 256);
    const bytes p(pv.begin(), pv.end());
    for (int i = 0; i < kTrials; ++i) {
        Pkey own = generate("DH", "ffdhe2048"), peer = generate("DH", "ffdhe2048");
        ASSERT_TRUE(own && peer);
        unsigned pad = 1;
        // Asks for the secret with its leading zeros, at the full 256 bytes of the prime. The
        // other two results have that fixed length, so a shorter secret would not compare equal.
        VNR_PARAM pp[] = {VNR_PARAM_make_uint("pad", &pad), VNR_PARAM_make_end()};
        std::optional<bytes> ours = derive(own.get(), peer.get(), pp);
        ASSERT_TRUE(ours);
        const bytes x = bn_param(own.get(), "priv", 256), y = bn_param(peer.get(), "pub", 256);

        // Botan gets our private exponent, so both sides compute the same power; "Raw" returns the
        // agreed value with no KDF applied.
        const Botan::DH_PrivateKey bkey(rng, group, Botan::BigInt(x.data(), x.size()));
        Botan::PK_Key_Agreement ka(bkey, rng, "Raw");
        const auto bsecret = ka.derive_key(0, y.data(), y.size()).bits_of();
        EXPECT_EQ(*ours, bytes(bsecret.begin(), bsecret.end())) << "Botan, trial " << i;

        mpz_t zx, zy, zp, zz;
        mpz_inits(zx, zy, zp, zz, nullptr);
        mpz_of(zx, x);
        mpz_of(zy, y);
        mpz_of(zp, p);
        // The definition itself, peer's public value to our private exponent modulo p, as a check
        // that shares no code with a DH implementation.
        mpz_powm(zz, zy, zx, zp);
        EXPECT_EQ(*ours, of_mpz(zz, 256)) << "GMP, trial " << i;
        mpz_clears(zx, zy, zp, zz, nullptr);
    }
}

// One curve under the names that our library, Botan and libgcrypt use, with nettle's getter for
// it. The width is that of a field element in octets; for P-521 it is 521 bits rounded up, or 66.
struct EcCurve {
    const char *group, *botan, *gcry;
    const ecc_curve *(*nettle)();
    size_t width;
};
const EcCurve kEcCurves[] = {
    {"P-256", "secp256r1", "NIST P-256", nettle_get_secp_256r1, 32},
    {"P-384", "secp384r1", "NIST P-384", nettle_get_secp_384r1, 48},
    {"P-521", "secp521r1", "NIST P-521", nettle_get_secp_521r1, 66},
};

// The x-coordinate of d times q, by nettle. q has to be an uncompressed point of 2w + 1 octets,
// since x and y are cut out at fixed offsets after the leading form octet; the caller asserts this
// length.
bytes nettle_ecdh(const EcCurve &c, const bytes &d, const bytes &q) {
    const size_t w = c.width;
    mpz_t x, y, s;
    mpz_inits(x, y, s, nullptr);
    mpz_of(x, bytes(q.begin() + 1, q.begin() + 1 + static_cast<long>(w)));
    mpz_of(y, bytes(q.begin() + 1 + static_cast<long>(w), q.end()));
    mpz_of(s, d);
    ecc_point pt, r;
    ecc_scalar sc;
    ecc_point_init(&pt, c.nettle());
    ecc_point_init(&r, c.nettle());
    ecc_scalar_init(&sc, c.nettle());
    bytes out;
    // Both setters check their input: the point must lie on the curve and the scalar must be in
    // range. If either fails the result stays empty, which cannot equal a derived secret.
    if (ecc_point_set(&pt, x, y) && ecc_scalar_set(&sc, s)) {
        ecc_point_mul(&r, &sc, &pt);
        // The variable x is used again for the product's x-coordinate. The y-coordinate is not
        // wanted, so null is passed for it.
        ecc_point_get(&r, x, nullptr);
        out = of_mpz(x, w);
    }
    ecc_point_clear(&pt);
    ecc_point_clear(&r);
    ecc_scalar_clear(&sc);
    mpz_clears(x, y, s, nullptr);
    return out;
}

// The same product by libgcrypt, whose calls return 0 for success. The result is empty when the
// curve is unknown, the point does not decode or the product is the point at infinity.
bytes gcry_ecdh(const EcCurve &c, const bytes &d, const bytes &q) {
    gcry_ctx_t ctx = nullptr;
    bytes out;
    if (gcry_mpi_ec_new(&ctx, nullptr, c.gcry)) return out;
    // The length of an opaque value is given in bits: the 65 octets of a P-256 point make 520.
    gcry_mpi_t qv = gcry_mpi_set_opaque_copy(nullptr, q.data(), static_cast<unsigned>(q.size() * 8));
    gcry_mpi_t dv = nullptr;
    gcry_mpi_scan(&dv, GCRYMPI_FMT_USG, d.data(), d.size(), nullptr);
    gcry_mpi_point_t pt = gcry_mpi_point_new(0), r = gcry_mpi_point_new(0);
    gcry_mpi_t x = gcry_mpi_new(0);
    if (!gcry_mpi_ec_decode_point(pt, qv, ctx)) {
        gcry_mpi_ec_mul(r, dv, pt, ctx);
        if (gcry_mpi_ec_get_affine(x, nullptr, r, ctx) == 0) {
            out.assign(c.width, 0);
            size_t n = 0;
            bytes tmp(c.width + 1);
            // Prints without leading zeros, so the n octets are moved to the right end of the
            // fixed-width result, as in of_mpz.
            gcry_mpi_print(GCRYMPI_FMT_USG, tmp.data(), tmp.size(), &n, x);
            std::copy(tmp.begin(), tmp.begin() + static_cast<long>(n), out.end() - static_cast<long>(n));
        }
    }
    gcry_mpi_release(x);
    gcry_mpi_point_release(pt);
    gcry_mpi_point_release(r);
    gcry_mpi_release(dv);
    gcry_mpi_release(qv);
    gcry_ctx_release(ctx);
    return out;
}

TEST_F(ExchPeers, NistCurvesAgainstNettleGcryptAndBotan) {
    Botan::AutoSeeded_RNG rng;
    for (const EcCurve &c : kEcCurves) {
        SCOPED_TRACE(c.group);
        const Botan::EC_Group group(c.botan);
        for (int i = 0; i < kTrials; ++i) {
            Pkey own = generate("EC", c.group), peer = generate("EC", c.group);
            ASSERT_TRUE(own && peer);
            std::optional<bytes> ours = derive(own.get(), peer.get());
            ASSERT_TRUE(ours);
            const bytes d = bn_param(own.get(), "priv", c.width), q = octet_param(peer.get(), "pub");
            // The length confirms that the public key came out uncompressed, which nettle_ecdh
            // needs before it splits it.
            ASSERT_EQ(q.size(), 2 * c.width + 1);
            EXPECT_EQ(*ours, nettle_ecdh(c, d, q)) << "nettle, trial " << i;
            EXPECT_EQ(*ours, gcry_ecdh(c, d, q)) << "libgcrypt, trial " << i;
            const Botan::ECDH_PrivateKey bkey(rng, group, Botan::BigInt(d.data(), d.size()));
            Botan::PK_Key_Agreement ka(bkey, rng, "Raw");
            const auto bsecret = ka.derive_key(0, q.data(), q.size()).bits_of();
            EXPECT_EQ(*ours, bytes(bsecret.begin(), bsecret.end())) << "Botan, trial " << i;
        }
    }
}

// Empty on failure, so that a refusal by libgcrypt shows up as a mismatch.
bytes gcry_x(int curve, const bytes &scalar, const bytes &point) {
    bytes out(point.size());
    return gcry_ecc_mul_point(curve, out.data(), scalar.data(), point.data()) == 0 ? out : bytes{};
}

TEST_F(ExchPeers, MontgomeryCurvesAgainstSodiumNettleAndGcrypt) {
    // A fixed seed makes the generator give the same sequence in each run, so a failing trial can
    // be repeated.
    std::mt19937 rng(20261230);
    for (int i = 0; i < 4 * kTrials; ++i) {
        for (const char *type : {"X25519", "X448"}) {
            SCOPED_TRACE(type);
            // The second character tells the names apart: '2' in "X25519" and '4' in "X448".
            const bool x25519 = type[1] == '2';
            const size_t n = x25519 ? 32 : 56;
            // Raw random bytes serve for both keys. The scalar is clamped inside each
            // implementation, and the ladder takes a bare u-coordinate without asking for a point
            // on the curve.
            bytes priv = vnrtest::random_bytes(rng, n), pub = vnrtest::random_bytes(rng, n);
            // An X25519 u-coordinate has 255 bits. With the spare top bit cleared, the comparison
            // does not depend on how each library treats it.
            if (x25519) pub[31] &= 0x7f;
            Pkey own = from_params(type, EVP_PKEY_KEYPAIR, {VNR_PARAM_make_octet_string("priv", priv.data(), n)});
            Pkey peer = from_params(type, EVP_PKEY_PUBLIC_KEY, {VNR_PARAM_make_octet_string("pub", pub.data(), n)});
            ASSERT_TRUE(own && peer);
            std::optional<bytes> ours = derive(own.get(), peer.get());
            ASSERT_TRUE(ours);
            bytes nettle_out(n), sodium_out(n);
            if (x25519) {
                curve25519_mul(nettle_out.data(), priv.data(), pub.data());
                // A nonzero return would mean an all-zero result, which our side also refuses.
                ASSERT_EQ(crypto_scalarmult(sodium_out.data(), priv.data(), pub.data()), 0);
                EXPECT_EQ(*ours, sodium_out) << "libsodium, trial " << i;
            } else {
                curve448_mul(nettle_out.data(), priv.data(), pub.data());
            }
            EXPECT_EQ(*ours, nettle_out) << "nettle, trial " << i;
            EXPECT_EQ(*ours, gcry_x(x25519 ? GCRY_ECC_CURVE25519 : GCRY_ECC_CURVE448, priv, pub))
                << "libgcrypt, trial " << i;
        }
    }
}

}  // namespace

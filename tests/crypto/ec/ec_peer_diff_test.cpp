// Differential test: k*G and k*P for random k and P on the NIST curves,
// secp256k1 and the brainpool curves against Botan and libgcrypt, and
// against nettle on the NIST curves.  Points cross in their uncompressed
// encoding (SEC 1, 2.3.3).

#include "ec_test_util.h"

#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/point_gfp.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

using namespace ectest;

namespace {

using bytes = std::vector<uint8_t>;

// Nettle's curve for nid, null for one it lacks (the curves of
// ectest::kPeerCurves).
const struct ecc_curve *nettle_curve(int nid) {
    switch (nid) {
    case 713: return nettle_get_secp_224r1();
    case 415: return nettle_get_secp_256r1();
    case 715: return nettle_get_secp_384r1();
    case 716: return nettle_get_secp_521r1();
    default: return nullptr;
    }
}

// The result is big-endian with no leading zeros, so 256 becomes 01 00 and zero becomes an empty
// vector. The peers read k as an unsigned integer, so its varying length does no harm.
bytes bn_to_bytes(const BIGNUM *b) {
    bytes v(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, v.data());
    return v;
}

// Botan: k*G when the point is empty, else k*P.
bytes botan_mul(const PeerCurve &c, const bytes &k, const bytes &point) {
    Botan::EC_Group group(c.botan);
    const Botan::BigInt scalar(k.data(), k.size());
    const Botan::PointGFp base = point.empty() ? group.get_base_point() : group.OS2ECP(point);
    const Botan::PointGFp r = base * scalar;
    return r.encode(Botan::PointGFp::UNCOMPRESSED);
}

// Writes m big-endian, right-aligned in exactly len bytes. libgcrypt prints no leading zeros, so
// with len 32 a 31-byte value lands at offset 1 behind one zero byte, and zero leaves the whole
// field zero.
bytes gcry_mpi_bytes(gcry_mpi_t m, size_t len) {
    bytes v(len);
    size_t written = 0;
    // The spare byte lets a value of len + 1 bytes be printed, so that the check below sees it is
    // too wide and returns an empty vector.
    bytes raw(len + 1);
    gcry_mpi_print(GCRYMPI_FMT_USG, raw.data(), raw.size(), &written, m);
    if (written > len) return {};
    std::copy(raw.begin(), raw.begin() + static_cast<long>(written), v.begin() + static_cast<long>(len - written));
    return v;
}

// Same contract as botan_mul: an empty point selects the generator. On an unknown curve or a
// result without affine coordinates the vector comes back empty, which cannot equal a real
// encoding, so the caller's comparison fails.
bytes gcrypt_mul(const PeerCurve &c, const bytes &k, const bytes &point, size_t field_len) {
    gcry_ctx_t ctx = nullptr;
    if (gcry_mpi_ec_new(&ctx, nullptr, c.gcrypt) != 0) return {};
    gcry_mpi_t scalar = nullptr;
    gcry_mpi_scan(&scalar, GCRYMPI_FMT_USG, k.data(), k.size(), nullptr);
    gcry_mpi_point_t base;
    if (point.empty()) {
        // The last argument asks for a copy, so base is owned here in both branches and is
        // released once below.
        base = gcry_mpi_ec_get_point("g", ctx, 1);
    } else {
        gcry_mpi_t x = nullptr, y = nullptr;
        // The point is 04, X, Y with both coordinates field_len bytes wide; on a 256-bit curve X
        // starts at offset 1 and Y at 33.
        gcry_mpi_scan(&x, GCRYMPI_FMT_USG, point.data() + 1, field_len, nullptr);
        gcry_mpi_scan(&y, GCRYMPI_FMT_USG, point.data() + 1 + field_len, field_len, nullptr);
        gcry_mpi_t one = gcry_mpi_set_ui(nullptr, 1);
        // The coordinates are copied into the new point, so x, y and one are still ours to
        // release. Z = 1 makes the projective point equal to the affine (x, y).
        base = gcry_mpi_point_set(nullptr, x, y, one);
        gcry_mpi_release(x);
        gcry_mpi_release(y);
        gcry_mpi_release(one);
    }
    gcry_mpi_point_t r = gcry_mpi_point_new(0);
    gcry_mpi_ec_mul(r, scalar, base, ctx);
    gcry_mpi_t x = gcry_mpi_new(0), y = gcry_mpi_new(0);
    bytes out;
    // Fails for the point at infinity, leaving out empty.
    if (gcry_mpi_ec_get_affine(x, y, r, ctx) == 0) {
        out.push_back(0x04);
        const bytes bx = gcry_mpi_bytes(x, field_len), by = gcry_mpi_bytes(y, field_len);
        out.insert(out.end(), bx.begin(), bx.end());
        out.insert(out.end(), by.begin(), by.end());
    }
    gcry_mpi_release(x);
    gcry_mpi_release(y);
    gcry_mpi_point_release(r);
    gcry_mpi_point_release(base);
    gcry_mpi_release(scalar);
    gcry_ctx_release(ctx);
    return out;
}

// The curve must be one nettle_curve knows, so the caller checks for null first. x and y carry the
// input coordinates in and, after the multiplication, the result out.
bytes nettle_mul(const PeerCurve &c, const bytes &k, const bytes &point, size_t field_len) {
    const struct ecc_curve *curve = nettle_curve(c.nid);
    mpz_t z, x, y;
    mpz_inits(z, x, y, nullptr);
    mpz_import(z, k.size(), 1, 1, 0, 0, k.data());
    struct ecc_scalar s;
    struct ecc_point p, r;
    ecc_scalar_init(&s, curve);
    ecc_point_init(&p, curve);
    ecc_point_init(&r, curve);
    bytes out;
    // Nettle accepts only scalars from 1 to the order minus 1; otherwise out stays empty and
    // control falls through to the clean-up.
    if (ecc_scalar_set(&s, z)) {
        bool ok = true;
        if (point.empty()) {
            ecc_point_mul_g(&r, &s);
        } else {
            mpz_import(x, field_len, 1, 1, 0, 0, point.data() + 1);
            mpz_import(y, field_len, 1, 1, 0, 0, point.data() + 1 + field_len);
            // Returns 0 when (x, y) is not on the curve, and r is then never read.
            ok = ecc_point_set(&p, x, y) != 0;
            if (ok) ecc_point_mul(&r, &s, &p);
        }
        if (ok) {
            ecc_point_get(&r, x, y);
            // The zero fill supplies the padding, since mpz_export drops leading zeros. With
            // field_len 66, a 65-byte x is copied to offset 2, leaving offset 1 zero; y is aligned
            // to the end of the buffer in the same way.
            out.assign(1 + 2 * field_len, 0);
            out[0] = 0x04;
            size_t n = 0;
            bytes bx((mpz_sizeinbase(x, 2) + 7) / 8), by((mpz_sizeinbase(y, 2) + 7) / 8);
            mpz_export(bx.data(), &n, 1, 1, 0, 0, x);
            std::copy(bx.begin(), bx.begin() + static_cast<long>(n), out.begin() + 1 + static_cast<long>(field_len - n));
            mpz_export(by.data(), &n, 1, 1, 0, 0, y);
            std::copy(by.begin(), by.begin() + static_cast<long>(n), out.end() - static_cast<long>(n));
        }
    }
    ecc_point_clear(&r);
    ecc_point_clear(&p);
    ecc_scalar_clear(&s);
    mpz_clears(z, x, y, nullptr);
    return out;
}

class EcPeerTest : public vnrtest::UnitTest {
protected:
    void SetUp() override {
        vnrtest::UnitTest::SetUp();
        ctx.reset(BN_CTX_new());
        // libgcrypt requires the version check before other use, as it initialises the library;
        // the control call then marks initialisation as finished.
        ASSERT_NE(nullptr, gcry_check_version(nullptr));
        gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    }
    void TearDown() override {
        ctx.reset();
        vnrtest::UnitTest::TearDown();
    }
    Ctx ctx;
};

TEST_F(EcPeerTest, ScalarMultiplicationAgreesWithPeers) {
    // A fixed seed gives the same sequence on each run, so a mismatch can be reproduced.
    std::mt19937 rng(0xEC47);
    for (const PeerCurve &c : kPeerCurves) {
        SCOPED_TRACE(c.botan);
        Group g(EC_GROUP_new_by_curve_name(c.nid));
        ASSERT_TRUE(g);
        // Rounds up to whole bytes: degree 521 gives (521 + 7) / 8 = 66.
        const size_t field_len = static_cast<size_t>((EC_GROUP_get_degree(g.get()) + 7) / 8);
        const BIGNUM *n = EC_GROUP_get0_order(g.get());
        for (int i = 0; i < 12; i++) {
            // k in 1 .. n-1, P = j*G for another random j.
            Bn k(BN_new()), j(BN_new());
            // Out-of-range draws are repeated, not reduced. Zero would give the point at infinity,
            // which has no 04 encoding, and since n is prime, k*j is not a multiple of n either,
            // so kP is finite too.
            do {
                k = random_scalar(rng, BN_num_bits(n));
            } while (BN_is_zero(k.get()) || BN_cmp(k.get(), n) >= 0);
            do {
                j = random_scalar(rng, BN_num_bits(n));
            } while (BN_is_zero(j.get()) || BN_cmp(j.get(), n) >= 0);
            Point P(EC_POINT_new(g.get())), kG(EC_POINT_new(g.get())), kP(EC_POINT_new(g.get()));
            // The first scalar multiplies the generator, the second the given point. P and kG use
            // only the first; kP below passes null for it and so takes the arbitrary-point path.
            ASSERT_EQ(1, EC_POINT_mul(g.get(), P.get(), j.get(), nullptr, nullptr, ctx.get()));
            ASSERT_EQ(1, EC_POINT_mul(g.get(), kG.get(), k.get(), nullptr, nullptr, ctx.get()));
            ASSERT_EQ(1, EC_POINT_mul(g.get(), kP.get(), nullptr, P.get(), k.get(), ctx.get()));
            const bytes kb = bn_to_bytes(k.get()), pb = encode(g.get(), P.get(), POINT_CONVERSION_UNCOMPRESSED);
            const bytes our_kG = encode(g.get(), kG.get(), POINT_CONVERSION_UNCOMPRESSED);
            const bytes our_kP = encode(g.get(), kP.get(), POINT_CONVERSION_UNCOMPRESSED);
            EXPECT_EQ(botan_mul(c, kb, {}), our_kG);
            EXPECT_EQ(botan_mul(c, kb, pb), our_kP);
            EXPECT_EQ(gcrypt_mul(c, kb, {}, field_len), our_kG);
            EXPECT_EQ(gcrypt_mul(c, kb, pb, field_len), our_kP);
            if (nettle_curve(c.nid) != nullptr) {
                EXPECT_EQ(nettle_mul(c, kb, {}, field_len), our_kG);
                EXPECT_EQ(nettle_mul(c, kb, pb, field_len), our_kP);
            }
        }
    }
}

}  // namespace

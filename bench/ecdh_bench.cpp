// The ECDH shared secret on P-256 and P-384 beside nettle, libgcrypt and
// Botan in the same run, one private scalar and one peer point each:
//   ours       ECDH_compute_key: the constant-time ladder, the affine x
//              coordinate and its fixed-length encoding;
//   nettle     ecc_point_mul and ecc_point_get (nettle has no ECDH call;
//              this is the same computation);
//   libgcrypt  gcry_pk_decrypt with an ECC private key on the peer's point
//              (its ECDH primitive: the shared point);
//   Botan      PK_Key_Agreement ("Raw") derive_key.
// The table at the end gives the time of this library over each peer's.

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/ec.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdh.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

#include "bench_ratio.h"

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

struct CurveNames {
    int nid;
    const char *botan, *gcrypt;
    const struct ecc_curve *(*nettle)(void);
};

const CurveNames &curve_of(int bits) {
    static const CurveNames kCurves[] = {
        {415, "secp256r1", "NIST P-256", nettle_get_secp_256r1},
        {715, "secp384r1", "NIST P-384", nettle_get_secp_384r1},
    };
    return bits == 256 ? kCurves[0] : kCurves[1];
}

// Fixed scalars below every order: the private one and the peer's.
bytes scalar_bytes(int bits, uint8_t fill) {
    bytes k(static_cast<size_t>((bits - 8) / 8), fill);
    k[0] = 0x7B;
    return k;
}

// The peer's public point j G, uncompressed, computed with this library
// (under an opener of its own).
bytes peer_point(int bits) {
    vnrtest::UnitOpener opener;
    EC_GROUP *g = EC_GROUP_new_by_curve_name(curve_of(bits).nid);
    const bytes jb = scalar_bytes(bits, 0x3C);
    BIGNUM *j = BN_bin2bn(jb.data(), static_cast<int>(jb.size()), nullptr);
    EC_POINT *p = EC_POINT_new(g);
    EC_POINT_mul(g, p, j, nullptr, nullptr, nullptr);
    bytes out(EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, nullptr, 0, nullptr));
    EC_POINT_point2oct(g, p, POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(), nullptr);
    EC_POINT_free(p);
    BN_free(j);
    EC_GROUP_free(g);
    return out;
}

void BM_Ecdh_Dravik(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    const bytes peer = peer_point(bits), db = scalar_bytes(bits, 0x5A);
    vnrtest::UnitOpener opener;
    EC_KEY *key = EC_KEY_new_by_curve_name(curve_of(bits).nid);
    BIGNUM *d = BN_bin2bn(db.data(), static_cast<int>(db.size()), nullptr);
    EC_KEY_set_private_key(key, d);
    const EC_GROUP *g = EC_KEY_get0_group(key);
    EC_POINT *q = EC_POINT_new(g);
    EC_POINT_oct2point(g, q, peer.data(), peer.size(), nullptr);
    unsigned char out[66];
    for (auto _ : state) {
        if (ECDH_compute_key(out, sizeof out, q, key, nullptr) <= 0) state.SkipWithError("ECDH failed");
        benchmark::DoNotOptimize(out);
    }
    EC_POINT_free(q);
    BN_free(d);
    EC_KEY_free(key);
}

void BM_Ecdh_nettle(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    const struct ecc_curve *curve = curve_of(bits).nettle();
    const bytes peer = peer_point(bits), db = scalar_bytes(bits, 0x5A);
    const size_t flen = (peer.size() - 1) / 2;
    mpz_t z, x, y;
    mpz_inits(z, x, y, nullptr);
    mpz_import(z, db.size(), 1, 1, 0, 0, db.data());
    mpz_import(x, flen, 1, 1, 0, 0, peer.data() + 1);
    mpz_import(y, flen, 1, 1, 0, 0, peer.data() + 1 + flen);
    struct ecc_scalar s;
    struct ecc_point p, r;
    ecc_scalar_init(&s, curve);
    ecc_point_init(&p, curve);
    ecc_point_init(&r, curve);
    ecc_scalar_set(&s, z);
    if (!ecc_point_set(&p, x, y)) state.SkipWithError("point refused");
    for (auto _ : state) {
        ecc_point_mul(&r, &s, &p);
        ecc_point_get(&r, x, nullptr);
    }
    ecc_point_clear(&r);
    ecc_point_clear(&p);
    ecc_scalar_clear(&s);
    mpz_clears(z, x, y, nullptr);
}

void BM_Ecdh_libgcrypt(benchmark::State &state) {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    const int bits = static_cast<int>(state.range(0));
    const bytes peer = peer_point(bits), db = scalar_bytes(bits, 0x5A);
    gcry_mpi_t d = nullptr;
    gcry_mpi_scan(&d, GCRYMPI_FMT_USG, db.data(), db.size(), nullptr);
    // The private key's public point is not used by the decryption; the
    // peer's point stands in for it.
    gcry_sexp_t key = nullptr, enc = nullptr;
    gcry_sexp_build(&key, nullptr, "(private-key (ecc (curve %s) (q %b) (d %m)))", curve_of(bits).gcrypt,
                    static_cast<int>(peer.size()), peer.data(), d);
    gcry_sexp_build(&enc, nullptr, "(enc-val (ecdh (e %b)))", static_cast<int>(peer.size()), peer.data());
    for (auto _ : state) {
        gcry_sexp_t shared = nullptr;
        if (gcry_pk_decrypt(&shared, enc, key) != 0) state.SkipWithError("decrypt failed");
        gcry_sexp_release(shared);
    }
    gcry_sexp_release(enc);
    gcry_sexp_release(key);
    gcry_mpi_release(d);
}

void BM_Ecdh_Botan(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    Botan::AutoSeeded_RNG rng;
    const Botan::EC_Group group(curve_of(bits).botan);
    const bytes peer = peer_point(bits), db = scalar_bytes(bits, 0x5A);
    Botan::ECDH_PrivateKey key(rng, group, Botan::BigInt(db.data(), db.size()));
    Botan::PK_Key_Agreement ka(key, rng, "Raw");
    for (auto _ : state) {
        Botan::SymmetricKey s = ka.derive_key(0, peer.data(), peer.size());
        benchmark::DoNotOptimize(s);
    }
}

const std::vector<std::string> kBits = {"/256/process_time", "/384/process_time"};

struct Peers {
    Peers(const std::vector<const char *> &peers) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string("ECDH vs ") + peer).c_str(), "BM_Ecdh_Dravik",
                                std::string("BM_Ecdh_") + peer, kBits, 0);
    }
};
const Peers kPairs({"nettle", "libgcrypt", "Botan"});

#define ARGS ->ArgsProduct({{256, 384}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
BENCHMARK(BM_Ecdh_Dravik) ARGS;
BENCHMARK(BM_Ecdh_nettle) ARGS;
BENCHMARK(BM_Ecdh_libgcrypt) ARGS;
BENCHMARK(BM_Ecdh_Botan) ARGS;

}  // namespace

VNR_BENCH_RATIO_MAIN()

// Scalar multiplication on P-256, P-384 and P-521 beside nettle, libgcrypt
// and Botan in the same run:
//   BaseMul  k*G: ours through EC_POINT_mul with the generator scalar (the
//            x86-64 rows of the three curves where the processor has BMI2,
//            the constant-time ladder elsewhere); nettle's ecc_point_mul_g; libgcrypt's
//            gcry_mpi_ec_mul on its generator; Botan's blinded base-point
//            multiplication.
//   VarMul   k*P for a point P: ours through EC_POINT_mul (as k*G); nettle's
//            ecc_point_mul; libgcrypt's gcry_mpi_ec_mul; Botan's blinded
//            variable-point multiplication.
//   VarMulBinary  k*P on sect233k1 and sect571r1 (the binary-field ladder
//            on its fixed-width field), ours alone: none of the peers has
//            binary curves.
// Each iteration includes the conversion of the result to affine
// coordinates.  The table at the end gives the time of this library over
// each peer's (the goals are set on ECDSA and ECDH).

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/ec.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/ec_group.h>
#include <botan/point_gfp.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>

#include "bench_ratio.h"

#include <string>
#include <vector>

namespace {

struct CurveNames {
    int nid;
    const char *botan, *gcrypt;
    const struct ecc_curve *(*nettle)(void);
};

const CurveNames &curve_of(int bits) {
    static const CurveNames kCurves[] = {
        {415, "secp256r1", "NIST P-256", nettle_get_secp_256r1},
        {715, "secp384r1", "NIST P-384", nettle_get_secp_384r1},
        {716, "secp521r1", "NIST P-521", nettle_get_secp_521r1},
    };
    return bits == 256 ? kCurves[0] : bits == 384 ? kCurves[1] : kCurves[2];
}

// A fixed scalar below every order: 0x5A repeated over bits - 8 bits.
std::vector<uint8_t> scalar_bytes(int bits) {
    std::vector<uint8_t> k(static_cast<size_t>((bits - 8) / 8), 0x5A);
    k[0] = 0x7B;
    return k;
}

// ---- ours ---------------------------------------------------------------------

void ours_on(benchmark::State &state, int nid, int bits, bool variable) {
    vnrtest::UnitOpener opener;
    EC_GROUP *g = EC_GROUP_new_by_curve_name(nid);
    const auto kb = scalar_bytes(bits);
    BIGNUM *k = BN_bin2bn(kb.data(), static_cast<int>(kb.size()), nullptr);
    BIGNUM *x = BN_new(), *y = BN_new();
    BN_CTX *ctx = BN_CTX_new();
    EC_POINT *p = EC_POINT_new(g), *r = EC_POINT_new(g);
    EC_POINT_mul(g, p, k, nullptr, nullptr, ctx);  // P = k*G
    for (auto _ : state) {
        const int ok = variable ? EC_POINT_mul(g, r, nullptr, p, k, ctx) : EC_POINT_mul(g, r, k, nullptr, nullptr, ctx);
        if (!ok || !EC_POINT_get_affine_coordinates(g, r, x, y, ctx)) state.SkipWithError("multiplication failed");
    }
    EC_POINT_free(p);
    EC_POINT_free(r);
    BN_CTX_free(ctx);
    BN_free(x);
    BN_free(y);
    BN_free(k);
    EC_GROUP_free(g);
}

void ours(benchmark::State &state, bool variable) {
    const int bits = static_cast<int>(state.range(0));
    ours_on(state, curve_of(bits).nid, bits, variable);
}

void BM_BaseMul_Dravik(benchmark::State &state) { ours(state, false); }
void BM_VarMul_Dravik(benchmark::State &state) { ours(state, true); }

// sect233k1 and sect571r1; the scalar below both orders (bits - 8 bits).
void BM_VarMulBinary_Dravik(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    ours_on(state, bits == 233 ? 726 : 734, bits - 8, true);
}

// ---- nettle -------------------------------------------------------------------

void with_nettle(benchmark::State &state, bool variable) {
    const int bits = static_cast<int>(state.range(0));
    const struct ecc_curve *curve = curve_of(bits).nettle();
    const auto kb = scalar_bytes(bits);
    mpz_t z, x, y;
    mpz_inits(z, x, y, nullptr);
    mpz_import(z, kb.size(), 1, 1, 0, 0, kb.data());
    struct ecc_scalar s;
    struct ecc_point p, r;
    ecc_scalar_init(&s, curve);
    ecc_point_init(&p, curve);
    ecc_point_init(&r, curve);
    ecc_scalar_set(&s, z);
    ecc_point_mul_g(&p, &s);
    for (auto _ : state) {
        if (variable)
            ecc_point_mul(&r, &s, &p);
        else
            ecc_point_mul_g(&r, &s);
        ecc_point_get(&r, x, y);
    }
    ecc_point_clear(&r);
    ecc_point_clear(&p);
    ecc_scalar_clear(&s);
    mpz_clears(z, x, y, nullptr);
}

void BM_BaseMul_nettle(benchmark::State &state) { with_nettle(state, false); }
void BM_VarMul_nettle(benchmark::State &state) { with_nettle(state, true); }

// ---- libgcrypt ----------------------------------------------------------------

void with_gcrypt(benchmark::State &state, bool variable) {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    const int bits = static_cast<int>(state.range(0));
    gcry_ctx_t ctx = nullptr;
    gcry_mpi_ec_new(&ctx, nullptr, curve_of(bits).gcrypt);
    const auto kb = scalar_bytes(bits);
    gcry_mpi_t k = nullptr;
    gcry_mpi_scan(&k, GCRYMPI_FMT_USG, kb.data(), kb.size(), nullptr);
    gcry_mpi_point_t g = gcry_mpi_ec_get_point("g", ctx, 1);
    gcry_mpi_point_t p = gcry_mpi_point_new(0), r = gcry_mpi_point_new(0);
    gcry_mpi_ec_mul(p, k, g, ctx);
    gcry_mpi_t x = gcry_mpi_new(0), y = gcry_mpi_new(0);
    for (auto _ : state) {
        gcry_mpi_ec_mul(r, k, variable ? p : g, ctx);
        gcry_mpi_ec_get_affine(x, y, r, ctx);
    }
    gcry_mpi_release(x);
    gcry_mpi_release(y);
    gcry_mpi_point_release(r);
    gcry_mpi_point_release(p);
    gcry_mpi_point_release(g);
    gcry_mpi_release(k);
    gcry_ctx_release(ctx);
}

void BM_BaseMul_libgcrypt(benchmark::State &state) { with_gcrypt(state, false); }
void BM_VarMul_libgcrypt(benchmark::State &state) { with_gcrypt(state, true); }

// ---- Botan --------------------------------------------------------------------

void with_botan(benchmark::State &state, bool variable) {
    const int bits = static_cast<int>(state.range(0));
    Botan::EC_Group group(curve_of(bits).botan);
    Botan::AutoSeeded_RNG rng;
    const auto kb = scalar_bytes(bits);
    const Botan::BigInt k(kb.data(), kb.size());
    std::vector<Botan::BigInt> ws;
    const Botan::PointGFp p = group.blinded_base_point_multiply(k, rng, ws);
    for (auto _ : state) {
        Botan::PointGFp r = variable ? group.blinded_var_point_multiply(p, k, rng, ws)
                                     : group.blinded_base_point_multiply(k, rng, ws);
        r.force_affine();
        benchmark::DoNotOptimize(r);
    }
}

void BM_BaseMul_Botan(benchmark::State &state) { with_botan(state, false); }
void BM_VarMul_Botan(benchmark::State &state) { with_botan(state, true); }

// ---- registration and the ratios ------------------------------------------------

const std::vector<std::string> kBits = {"/256/process_time", "/384/process_time", "/521/process_time"};

struct Peers {
    Peers(const char *name, const std::vector<const char *> &peers) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string(name) + " vs " + peer).c_str(), std::string("BM_") + name + "_Dravik",
                                std::string("BM_") + name + "_" + peer, kBits, 0);
    }
};
const Peers kPairs[] = {
    {"BaseMul", {"nettle", "libgcrypt", "Botan"}},
    {"VarMul", {"nettle", "libgcrypt", "Botan"}},
};

#define ARGS ->ArgsProduct({{256, 384, 521}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
BENCHMARK(BM_BaseMul_Dravik) ARGS;
BENCHMARK(BM_BaseMul_nettle) ARGS;
BENCHMARK(BM_BaseMul_libgcrypt) ARGS;
BENCHMARK(BM_BaseMul_Botan) ARGS;
BENCHMARK(BM_VarMul_Dravik) ARGS;
BENCHMARK(BM_VarMul_nettle) ARGS;
BENCHMARK(BM_VarMul_libgcrypt) ARGS;
BENCHMARK(BM_VarMul_Botan) ARGS;
BENCHMARK(BM_VarMulBinary_Dravik)->ArgsProduct({{233, 571}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

}  // namespace

VNR_BENCH_RATIO_MAIN()

// ECDSA signing and verification beside nettle, libgcrypt, Botan and Go's
// crypto/ecdsa in the same run, on P-256 and P-384 with one key generated
// here (the same scalar and point for every peer) and a fixed digest of
// the order's length:
//   Sign    ours ECDSA_do_sign (hedged nonce, generator ladder, Fermat
//           inversions, fixed-width s); nettle's ecdsa_sign; libgcrypt's
//           gcry_pk_sign of a raw digest (its S-expressions included);
//           Botan's PK_Signer over a raw digest (IEEE 1363 output, RFC 6979
//           nonce); Go's ecdsa.Sign.
//   Verify  ours ECDSA_do_verify; nettle's ecdsa_verify; libgcrypt's
//           gcry_pk_verify; Botan's PK_Verifier; Go's ecdsa.Verify.
// Go runs as the test tree's peer program (tests/peers/go/ecdsapeer time),
// which times its own loop: its rows stand in the table without a ratio.
// The table at the end gives the time of this library over each peer's.

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/ec.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>

#include "bench_ratio.h"
#include "nettle_random.h"
#include "peer_program.h"

#include <memory>
#include <string>
#include <vector>

#ifndef VNR_ECDSAPEER
// Fallback so that with_go still has a string literal to splice into its command line when the
// build does not define the peer's path.
#define VNR_ECDSAPEER ""
#endif

namespace {

// One curve under the name or number each library knows it by. The nettle member is a getter, so
// it has to be called to obtain the curve pointer.
struct Curve {
    int bits, nid;
    const char *botan, *gcrypt, *go;
    const struct ecc_curve *(*nettle)(void);
};

constexpr Curve kCurves[] = {
    {256, 415, "secp256r1", "NIST P-256", "P-256", nettle_get_secp_256r1},
    {384, 715, "secp384r1", "NIST P-384", "P-384", nettle_get_secp_384r1},
};

// Any size other than 256 yields the P-384 row; the benchmarks register only 256 and 384.
const Curve &curve_of(int bits) { return bits == 256 ? kCurves[0] : kCurves[1]; }

// Big-endian bytes at the number's minimal length, so leading zero bytes are dropped: a P-256
// scalar whose top byte is zero comes out as 31 bytes. Callers must pass the vector's own size
// along and treat the bytes as an integer, not as a fixed-width field.
std::vector<uint8_t> bytes_of(const BIGNUM *b) {
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// Our key; the scalar and the point go to the peers.
struct OurKey {
    // Declared first so that it exists before the library objects below are created and is
    // destroyed only after the destructor body has freed them.
    vnrtest::UnitOpener opener;
    // Must stay above key, because key's initializer reads curve.nid and members are initialized
    // in declaration order.
    const Curve &curve;
    EC_KEY *key;
    BIGNUM *x = BN_new(), *y = BN_new();
    std::vector<uint8_t> digest, point;
    explicit OurKey(int bits) : curve(curve_of(bits)), key(EC_KEY_new_by_curve_name(curve.nid)) {
        EC_KEY_generate_key(key);
        const EC_GROUP *g = EC_KEY_get0_group(key);
        // The affine pair serves nettle and Go, which take x and y as separate numbers; libgcrypt
        // takes the encoded point built below.
        EC_POINT_get_affine_coordinates(g, EC_KEY_get0_public_key(key), x, y, nullptr);
        // 32 bytes for P-256 and 48 for P-384, so the digest is as wide as the order and a signer
        // has nothing to truncate.
        digest.assign(static_cast<size_t>(bits / 8), 0xA5);
        // The call with a null buffer only returns the length: 1 + 2 * 32 = 65 bytes for P-256, 1
        // + 2 * 48 = 97 for P-384. The second call then writes the encoding.
        point.resize(EC_POINT_point2oct(g, EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED, nullptr, 0,
                                        nullptr));
        EC_POINT_point2oct(g, EC_KEY_get0_public_key(key), POINT_CONVERSION_UNCOMPRESSED, point.data(), point.size(),
                           nullptr);
    }
    // The group and the public point were borrowed from the key through get0 calls, so only these
    // three objects are released here.
    ~OurKey() {
        BN_free(x);
        BN_free(y);
        EC_KEY_free(key);
    }
    int dlen() const { return static_cast<int>(digest.size()); }
};

void BM_Sign_Dravik(benchmark::State &state) {
    OurKey k(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The signature object is allocated and freed within the pass, so its cost is part of the
        // measured time.
        ECDSA_SIG *sig = ECDSA_do_sign(k.digest.data(), k.dlen(), k.key);
        if (!sig) state.SkipWithError("signing failed");
        ECDSA_SIG_free(sig);
    }
}

void BM_Verify_Dravik(benchmark::State &state) {
    OurKey k(static_cast<int>(state.range(0)));
    // Signed once before the loop, so only verification is timed.
    ECDSA_SIG *sig = ECDSA_do_sign(k.digest.data(), k.dlen(), k.key);
    for (auto _ : state)
        if (ECDSA_do_verify(k.digest.data(), k.dlen(), sig, k.key) != 1) state.SkipWithError("verification failed");
    ECDSA_SIG_free(sig);
}

// ---- nettle -------------------------------------------------------------------

void import(mpz_t z, const BIGNUM *b) {
    auto v = bytes_of(b);
    // Most significant byte first, in one-byte words with no unused bits, which matches the order
    // bytes_of produces.
    mpz_import(z, v.size(), 1, 1, 0, 0, v.data());
}

// The same key in nettle's own types. The member ours comes first because the constructor body
// reads its curve, coordinates and scalar.
struct NettleKey {
    OurKey ours;
    struct ecc_point pub;
    struct ecc_scalar priv;
    struct dsa_signature sig;
    explicit NettleKey(int bits) : ours(bits) {
        // The point and the scalar are tied to a curve at init, which has to precede the set calls
        // below.
        ecc_point_init(&pub, ours.curve.nettle());
        ecc_scalar_init(&priv, ours.curve.nettle());
        dsa_signature_init(&sig);
        mpz_t zx, zy, zd;
        mpz_inits(zx, zy, zd, nullptr);
        import(zx, ours.x);
        import(zy, ours.y);
        import(zd, EC_KEY_get0_private_key(ours.key));
        ecc_point_set(&pub, zx, zy);
        ecc_scalar_set(&priv, zd);
        // The set calls have copied the values into the point and the scalar, so the temporaries
        // can go.
        mpz_clears(zx, zy, zd, nullptr);
    }
    ~NettleKey() {
        ecc_point_clear(&pub);
        ecc_scalar_clear(&priv);
        dsa_signature_clear(&sig);
    }
};

void BM_Sign_nettle(benchmark::State &state) {
    NettleKey k(static_cast<int>(state.range(0)));
    // Each pass overwrites the same k.sig, so no signature object is set up or torn down inside
    // the loop. The null argument is the context handed to the random callback.
    for (auto _ : state)
        ecdsa_sign(&k.priv, nullptr, vnrbench::nettle_random, k.ours.digest.size(), k.ours.digest.data(), &k.sig);
}

void BM_Verify_nettle(benchmark::State &state) {
    NettleKey k(static_cast<int>(state.range(0)));
    ecdsa_sign(&k.priv, nullptr, vnrbench::nettle_random, k.ours.digest.size(), k.ours.digest.data(), &k.sig);
    for (auto _ : state)
        if (!ecdsa_verify(&k.pub, k.ours.digest.size(), k.ours.digest.data(), &k.sig))
            state.SkipWithError("nettle failed");
}

// ---- libgcrypt ------------------------------------------------------------------

struct GcryKey {
    OurKey ours;
    gcry_sexp_t priv = nullptr, pub = nullptr, data = nullptr;
    explicit GcryKey(int bits) : ours(bits) {
        // libgcrypt requires this call before its other functions, so it precedes the first
        // S-expression.
        gcry_check_version(nullptr);
        auto D = bytes_of(EC_KEY_get0_private_key(ours.key));
        // %b reads an int length and then a pointer from the variable arguments; passing a size_t
        // there would not match what the format reads.
        auto n = [](const std::vector<uint8_t> &v) { return static_cast<int>(v.size()); };
        gcry_sexp_build(&priv, nullptr, "(private-key (ecc (curve %s) (q %b) (d %b)))", ours.curve.gcrypt,
                        n(ours.point), ours.point.data(), n(D), D.data());
        gcry_sexp_build(&pub, nullptr, "(public-key (ecc (curve %s) (q %b)))", ours.curve.gcrypt, n(ours.point),
                        ours.point.data());
        // The raw flag makes libgcrypt use the value as it stands, without hashing or padding it.
        gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", n(ours.digest), ours.digest.data());
    }
    ~GcryKey() {
        gcry_sexp_release(priv);
        gcry_sexp_release(pub);
        gcry_sexp_release(data);
    }
};

void BM_Sign_libgcrypt(benchmark::State &state) {
    GcryKey k(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Signing returns a newly allocated S-expression each time. It is released in the same
        // pass, so memory does not grow with the iteration count.
        gcry_sexp_t sig = nullptr;
        if (gcry_pk_sign(&sig, k.data, k.priv)) state.SkipWithError("libgcrypt failed");
        gcry_sexp_release(sig);
    }
}

void BM_Verify_libgcrypt(benchmark::State &state) {
    GcryKey k(static_cast<int>(state.range(0)));
    gcry_sexp_t sig = nullptr;
    gcry_pk_sign(&sig, k.data, k.priv);
    for (auto _ : state)
        if (gcry_pk_verify(sig, k.data, k.pub)) state.SkipWithError("libgcrypt failed");
    gcry_sexp_release(sig);
}

// ---- Botan ----------------------------------------------------------------------

struct BotanKey {
    OurKey ours;
    Botan::AutoSeeded_RNG rng;
    // Held by pointer because the key can be built only in the constructor body, once the scalar
    // has been extracted.
    std::unique_ptr<Botan::ECDSA_PrivateKey> key;
    explicit BotanKey(int bits) : ours(bits) {
        const auto d = bytes_of(EC_KEY_get0_private_key(ours.key));
        // Only the scalar is handed over; Botan derives the public point from it.
        key = std::make_unique<Botan::ECDSA_PrivateKey>(rng, Botan::EC_Group(ours.curve.botan),
                                                        Botan::BigInt(d.data(), d.size()));
    }
};

void BM_Sign_Botan(benchmark::State &state) {
    BotanKey k(static_cast<int>(state.range(0)));
    // "Raw" signs the given digest without hashing it again. The signer is built outside the loop,
    // so its set-up is not timed.
    Botan::PK_Signer signer(*k.key, k.rng, "Raw", Botan::IEEE_1363);
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign_message(k.ours.digest, k.rng));
}

void BM_Verify_Botan(benchmark::State &state) {
    BotanKey k(static_cast<int>(state.range(0)));
    Botan::PK_Signer signer(*k.key, k.rng, "Raw", Botan::IEEE_1363);
    const std::vector<uint8_t> sig = signer.sign_message(k.ours.digest, k.rng);
    // The private key also serves as the public key here, since Botan's private key type derives
    // from the public one.
    Botan::PK_Verifier verifier(*k.key, "Raw", Botan::IEEE_1363);
    for (auto _ : state)
        if (!verifier.verify_message(k.ours.digest, sig)) state.SkipWithError("Botan failed");
}

// ---- Go (tests/peers/go/ecdsapeer) ------------------------------------------------

std::string hex_of(const BIGNUM *b) {
    char *h = BN_bn2hex(b);
    std::string s(h);
    // The string came from the library's allocator, so it goes back through the matching free once
    // s holds a copy.
    VNR_free(h);
    return s;
}

// Pipes one request into the peer, for example "echo 'time sign 200' | <peer> -curve P-256 -qx ...
// -qy ... -d ...", with the numbers in hex. The fresh OurKey only supplies those values; none of
// this library's signing or verification runs here.
void with_go(benchmark::State &state, const char *op) {
    OurKey k(static_cast<int>(state.range(0)));
    vnrbench::run_timed_peer(state, VNR_ECDSAPEER,
                             "echo 'time " + std::string(op) + " 200' | " + VNR_ECDSAPEER + " -curve " + k.curve.go +
                                 " -qx " + hex_of(k.x) + " -qy " + hex_of(k.y) + " -d " +
                                 hex_of(EC_KEY_get0_private_key(k.key)));
}

void BM_Sign_Go(benchmark::State &state) { with_go(state, "sign"); }
void BM_Verify_Go(benchmark::State &state) { with_go(state, "verify"); }

// ---- registration and the ratios ------------------------------------------------

const std::vector<std::string> kSizes = {"/256/process_time", "/384/process_time"};

struct Peers {
    // Exists for its side effect: constructing kPairs before main registers the comparisons.
    // "Sign" with "nettle" pairs BM_Sign_Dravik with BM_Sign_nettle, once per suffix in kSizes, so
    // renaming a benchmark breaks its pair. kSizes must remain defined above kPairs, as
    // initialization follows that order.
    Peers(const char *name, const std::vector<const char *> &peers) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string(name) + " vs " + peer).c_str(), std::string("BM_") + name + "_Dravik",
                                std::string("BM_") + name + "_" + peer, kSizes, 1.0);
    }
};
const Peers kPairs[] = {
    {"Sign", {"nettle", "libgcrypt", "Botan"}},
    {"Verify", {"nettle", "libgcrypt", "Botan"}},
};

// MeasureProcessCPUTime counts the processor time of all threads and appends "/process_time" to
// the benchmark name, which the suffixes in kSizes depend on.
#define ARGS ->ArgsProduct({{256, 384}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
BENCHMARK(BM_Sign_Dravik) ARGS;
BENCHMARK(BM_Sign_nettle) ARGS;
BENCHMARK(BM_Sign_libgcrypt) ARGS;
BENCHMARK(BM_Sign_Botan) ARGS;
BENCHMARK(BM_Verify_Dravik) ARGS;
BENCHMARK(BM_Verify_nettle) ARGS;
BENCHMARK(BM_Verify_libgcrypt) ARGS;
BENCHMARK(BM_Verify_Botan) ARGS;
// Manual time takes the figure supplied through the state instead of the wall clock around the
// loop, and the iteration count is fixed rather than searched for.
BENCHMARK(BM_Sign_Go)->ArgsProduct({{256, 384}})->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();
BENCHMARK(BM_Verify_Go)->ArgsProduct({{256, 384}})->Unit(benchmark::kMicrosecond)->Iterations(3)->UseManualTime();

}  // namespace

VNR_BENCH_RATIO_MAIN()

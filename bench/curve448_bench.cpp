// X448 and Ed448 beside nettle and libgcrypt in the same run (Botan 2 has
// neither):
//   X448Keygen   the public key of a private key: ours through the comb
//                (vnr_x448_public_from_private); nettle's curve448_mul_g;
//                libgcrypt's gcry_ecc_mul_point on u = 5.
//   X448Derive   the shared secret (vnr_x448; curve448_mul;
//                gcry_ecc_mul_point).
//   Ed448Sign    a signature of a 64-byte message (vnr_ed448_sign;
//                ed448_shake256_sign; gcry_pk_sign, its S-expressions
//                included).
//   Ed448Verify  its verification (vnr_ed448_verify; ed448_shake256_verify;
//                gcry_pk_verify).
// The field arithmetic is the portable 32-bit limb code on every machine.
// The table at the end gives the time of this library over each peer's.

#include "unit_fixture.h"

#include "internal/curve448.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <nettle/curve448.h>
#include <nettle/eddsa.h>

#include "bench_ratio.h"

#include <string>
#include <vector>

namespace {

using bytes = std::vector<uint8_t>;

// Fills n bytes with seed, seed + 31, seed + 62 and so on modulo 256, giving the same inputs in
// every run. With seed 3 the bytes begin 3, 34, 65, and at i = 9 the sum 282 is stored as 26.
bytes pattern(size_t n, uint8_t seed) {
    bytes b(n);
    for (size_t i = 0; i < n; i++) b[i] = static_cast<uint8_t>(seed + 31 * i);
    return b;
}

// X448 keys are 56 bytes and Ed448 keys 57, hence the two private keys. kPeer56 is a plain
// pattern, not a derived public key; X448 takes any 56-byte string as a u-coordinate, so it serves
// for the derivation.
const bytes kPriv56 = pattern(56, 3), kPeer56 = pattern(56, 7), kPriv57 = pattern(57, 11), kMsg = pattern(64, 13);

// The X448 base point u = 5 as 56 little-endian bytes, the low byte first. libgcrypt's keygen row
// passes it as an ordinary point.
bytes u5() {
    bytes u(56, 0);
    u[0] = 5;
    return u;
}

// ---- ours ---------------------------------------------------------------------

void BM_X448Keygen_Dravik(benchmark::State &state) {
    // Lives until the function returns, so its setup and teardown fall outside the timed loop.
    vnrtest::UnitOpener opener;
    bytes out(56);
    for (auto _ : state) vnr_x448_public_from_private(out.data(), kPriv56.data());
}

void BM_X448Derive_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    bytes out(56);
    // The result is tested in each iteration, so a failing derivation is reported as an error and
    // not as a time.
    for (auto _ : state)
        if (!vnr_x448(out.data(), kPriv56.data(), kPeer56.data())) state.SkipWithError("the derivation failed");
}

// Prepares a key and a valid signature for our two Ed448 rows. The opener is the first member, so
// it is constructed before the buffers and the constructor body and destroyed after the buffers;
// the calls in the body already run with it in place.
struct OurEd448 {
    vnrtest::UnitOpener opener;
    // An Ed448 public key takes 57 bytes and a signature 114, twice as many.
    bytes pub = bytes(57), sig = bytes(114);
    OurEd448() {
        // The public key comes first because signing takes it as an input next to the private key.
        vnr_ed448_public_from_private(nullptr, pub.data(), kPriv57.data(), nullptr);
        vnr_ed448_sign(nullptr, sig.data(), kMsg.data(), kMsg.size(), pub.data(), kPriv57.data(), nullptr, 0, 0,
                       nullptr);
    }
};

void BM_Ed448Sign_Dravik(benchmark::State &state) {
    // Deriving the key and making the first signature happen here, ahead of the loop. The loop
    // then signs into the same buffer again.
    OurEd448 k;
    for (auto _ : state)
        if (!vnr_ed448_sign(nullptr, k.sig.data(), kMsg.data(), kMsg.size(), k.pub.data(), kPriv57.data(), nullptr, 0,
                            0, nullptr))
            state.SkipWithError("signing failed");
}

void BM_Ed448Verify_Dravik(benchmark::State &state) {
    // The constructor's signature covers kMsg under k.pub, so the loop has to pass exactly these
    // two for the check to succeed.
    OurEd448 k;
    for (auto _ : state)
        if (!vnr_ed448_verify(nullptr, kMsg.data(), kMsg.size(), k.sig.data(), k.pub.data(), nullptr, 0, 0, nullptr))
            state.SkipWithError("verification failed");
}

// ---- nettle -------------------------------------------------------------------

void BM_X448Keygen_nettle(benchmark::State &state) {
    bytes out(56);
    for (auto _ : state) nettle_curve448_mul_g(out.data(), kPriv56.data());
}

void BM_X448Derive_nettle(benchmark::State &state) {
    bytes out(56);
    for (auto _ : state) nettle_curve448_mul(out.data(), kPriv56.data(), kPeer56.data());
}

void BM_Ed448Sign_nettle(benchmark::State &state) {
    bytes pub(57), sig(114);
    // Derived once outside the loop, as in our row, because nettle's signing call also wants the
    // public key.
    nettle_ed448_shake256_public_key(pub.data(), kPriv57.data());
    for (auto _ : state) nettle_ed448_shake256_sign(pub.data(), kPriv57.data(), kMsg.size(), kMsg.data(), sig.data());
}

void BM_Ed448Verify_nettle(benchmark::State &state) {
    bytes pub(57), sig(114);
    nettle_ed448_shake256_public_key(pub.data(), kPriv57.data());
    // Gives the loop a valid signature to check. nettle takes the length before the message
    // pointer, the reverse of our functions.
    nettle_ed448_shake256_sign(pub.data(), kPriv57.data(), kMsg.size(), kMsg.data(), sig.data());
    for (auto _ : state)
        if (!nettle_ed448_shake256_verify(pub.data(), kMsg.size(), kMsg.data(), sig.data()))
            state.SkipWithError("verification failed");
}

// ---- libgcrypt ----------------------------------------------------------------

void BM_X448Keygen_libgcrypt(benchmark::State &state) {
    gcry_check_version(nullptr);
    bytes out(56), g = u5();
    // libgcrypt returns zero for success, so a nonzero value is the failure here, while our
    // functions and nettle's verification are tested with a negation.
    for (auto _ : state)
        if (gcry_ecc_mul_point(GCRY_ECC_CURVE448, out.data(), kPriv56.data(), g.data()))
            state.SkipWithError("gcry_ecc_mul_point failed");
}

void BM_X448Derive_libgcrypt(benchmark::State &state) {
    gcry_check_version(nullptr);
    bytes out(56);
    for (auto _ : state)
        if (gcry_ecc_mul_point(GCRY_ECC_CURVE448, out.data(), kPriv56.data(), kPeer56.data()))
            state.SkipWithError("gcry_ecc_mul_point failed");
}

// libgcrypt's Ed448 key and message as S-expressions (RFC 8032 keys).
struct GcryEd448 {
    // The handles start as null so that the destructor can release all four even if building or
    // signing failed; releasing a null expression does nothing.
    gcry_sexp_t priv = nullptr, pub = nullptr, data = nullptr, sig = nullptr;
    GcryEd448() {
        gcry_check_version(nullptr);
        bytes q(57);
        // nettle computes the public key that matches kPriv57, so libgcrypt works with the same
        // key pair as the other rows.
        nettle_ed448_shake256_public_key(q.data(), kPriv57.data());
        // Each %b consumes an int length and then a pointer, hence the casts: a size_t does not
        // match what the variable argument list is read as. The bytes are copied into the
        // expression, so q may go away when the constructor ends.
        gcry_sexp_build(&priv, nullptr, "(private-key (ecc (curve Ed448) (flags eddsa) (q %b) (d %b)))",
                        static_cast<int>(q.size()), q.data(), static_cast<int>(kPriv57.size()), kPriv57.data());
        gcry_sexp_build(&pub, nullptr, "(public-key (ecc (curve Ed448) (flags eddsa) (q %b)))",
                        static_cast<int>(q.size()), q.data());
        gcry_sexp_build(&data, nullptr, "(data (flags eddsa) (hash-algo shake256) (value %b))",
                        static_cast<int>(kMsg.size()), kMsg.data());
        // sig stays null if the key or the data could not be built or if signing fails. Both
        // libgcrypt rows test it to learn whether Ed448 works here.
        if (priv && data) gcry_pk_sign(&sig, data, priv);
    }
    ~GcryEd448() {
        for (gcry_sexp_t s : {priv, pub, data, sig}) gcry_sexp_release(s);
    }
};

void BM_Ed448Sign_libgcrypt(benchmark::State &state) {
    GcryEd448 k;
    // An error set before the loop makes it run zero iterations, so no return is needed and the
    // null handles are not used.
    if (!k.sig) state.SkipWithError("libgcrypt has no Ed448 key here");
    for (auto _ : state) {
        // Every call allocates a new signature expression, which has to be released in the same
        // iteration or memory would grow with the iteration count. That allocation is part of the
        // measured time.
        gcry_sexp_t s = nullptr;
        if (gcry_pk_sign(&s, k.data, k.priv)) state.SkipWithError("gcry_pk_sign failed");
        gcry_sexp_release(s);
    }
}

void BM_Ed448Verify_libgcrypt(benchmark::State &state) {
    GcryEd448 k;
    if (!k.sig) state.SkipWithError("libgcrypt has no Ed448 key here");
    for (auto _ : state)
        if (gcry_pk_verify(k.sig, k.data, k.pub)) state.SkipWithError("gcry_pk_verify failed");
}

// ---- registration and the ratios ------------------------------------------------

struct Peers {
    // Adds two pairs for each operation, eight in total, while statics are being initialised.
    // "X448Derive" with "nettle" gives BM_X448Derive_Dravik and BM_X448Derive_nettle, which must
    // equal the names registered below.
    Peers(const char *name) {
        for (const char *peer : {"nettle", "libgcrypt"})
            vnrbench::pairs().push_back({std::string(name) + " vs " + peer, std::string("BM_") + name + "_Dravik",
                                         std::string("BM_") + name + "_" + peer, 0});
    }
};
const Peers kPairs[] = {{"X448Keygen"}, {"X448Derive"}, {"Ed448Sign"}, {"Ed448Verify"}};

// Sets only the unit and adds no suffix to the reported names, so Peers can use the bare function
// names. An option that extends the name would have to be reflected there.
#define ARGS ->Unit(benchmark::kMicrosecond)
BENCHMARK(BM_X448Keygen_Dravik) ARGS;
BENCHMARK(BM_X448Keygen_nettle) ARGS;
BENCHMARK(BM_X448Keygen_libgcrypt) ARGS;
BENCHMARK(BM_X448Derive_Dravik) ARGS;
BENCHMARK(BM_X448Derive_nettle) ARGS;
BENCHMARK(BM_X448Derive_libgcrypt) ARGS;
BENCHMARK(BM_Ed448Sign_Dravik) ARGS;
BENCHMARK(BM_Ed448Sign_nettle) ARGS;
BENCHMARK(BM_Ed448Sign_libgcrypt) ARGS;
BENCHMARK(BM_Ed448Verify_Dravik) ARGS;
BENCHMARK(BM_Ed448Verify_nettle) ARGS;
BENCHMARK(BM_Ed448Verify_libgcrypt) ARGS;

}  // namespace

VNR_BENCH_RATIO_MAIN()

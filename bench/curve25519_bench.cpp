// X25519 and Ed25519 beside libsodium, nettle, libgcrypt and Botan in one
// run, with the ratios ours / peer (target 2.5: the ten 32-bit limbs
// against the peers' 64-bit ones):
//   X25519Keygen  the public key of a private key (ours by the Edwards
//                 fixed-base table)
//   X25519Derive  a shared secret (the 255-step ladder)
//   Ed25519Sign   a signature of a 64-byte message (from the 32-byte seed:
//                 ours and nettle's expand it at every call, libsodium and
//                 Botan keep the expanded key)
//   Ed25519Verify its verification
// libgcrypt takes part for X25519 only (its Ed25519 goes through
// S-expressions, which would measure the parser).

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "internal/curve25519.h"

#include <benchmark/benchmark.h>
#include <botan/ffi.h>
#include <gcrypt.h>
#include <nettle/curve25519.h>
#include <nettle/eddsa.h>
#include <sodium.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Holds one fixed set of inputs for the rows below, so that the libraries being compared work on
// identical bytes. The byte patterns come first, and the rest is derived from them with libsodium:
// the peer's public key u, the Ed25519 key pair and a signature of msg. The verify rows, ours
// included, therefore check a signature made by libsodium.
struct Inputs {
    uint8_t k[32], u[32], seed[32], pub[32], msg[64], sig[64], sk[64];
    Inputs() {
        for (int i = 0; i < 32; ++i) {
            // Both patterns are kept modulo 256 by the cast: k runs from 1 to 218 without
            // wrapping, while seed wraps from i = 20 on, where 13 * 20 + 5 = 265 is stored as 9.
            k[i] = static_cast<uint8_t>(7 * i + 1);
            seed[i] = static_cast<uint8_t>(13 * i + 5);
        }
        for (int i = 0; i < 64; ++i) msg[i] = static_cast<uint8_t>(i);
        // libsodium has to be initialised before its other functions are used. Doing it here
        // covers the libsodium rows too, since each of them reaches its inputs through in().
        if (sodium_init() < 0) return;
        // u is the X25519 public key belonging to seed, so the derive rows compute the secret
        // shared between the owners of k and seed.
        crypto_scalarmult_base(u, seed);
        // The key pair must exist before the signature below, which reads sk. In libsodium's
        // format sk is 64 bytes long, the seed followed by the public key.
        crypto_sign_seed_keypair(pub, sk, seed);
        crypto_sign_detached(sig, nullptr, msg, sizeof msg, sk);
    }
};
const Inputs &in() {
    // Built at the first call and shared from then on; a function-local static is initialised once
    // even with several threads. Later calls cost little more than a check that it exists.
    static const Inputs i;
    return i;
}

// ---- X25519 ---------------------------------------------------------------

void BM_X25519Keygen_Dravik(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) {
        vnr_x25519_public_from_private(out, in().k);
        // The result is only written to out, so out itself is handed to DoNotOptimize to keep the
        // store from being dropped.
        benchmark::DoNotOptimize(out);
    }
}
void BM_X25519Keygen_libsodium(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) benchmark::DoNotOptimize(crypto_scalarmult_base(out, in().k));
}
void BM_X25519Keygen_nettle(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) {
        curve25519_mul_g(out, in().k);
        benchmark::DoNotOptimize(out);
    }
}
void BM_X25519Keygen_libgcrypt(benchmark::State &state) {
    // The remaining 31 bytes are zero, which makes this the little-endian encoding of u = 9, the
    // X25519 base point. The row multiplies it with the same general call as the derive row.
    uint8_t out[32], nine[32] = {9};
    // libgcrypt expects this call before any other, as it initialises the library; it stays
    // outside the timed loop.
    gcry_check_version(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out, in().k, nine));
}

void BM_X25519Derive_Dravik(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) benchmark::DoNotOptimize(vnr_x25519(out, in().k, in().u));
}
void BM_X25519Derive_libsodium(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) benchmark::DoNotOptimize(crypto_scalarmult(out, in().k, in().u));
}
void BM_X25519Derive_nettle(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) {
        curve25519_mul(out, in().k, in().u);
        benchmark::DoNotOptimize(out);
    }
}
void BM_X25519Derive_libgcrypt(benchmark::State &state) {
    uint8_t out[32];
    gcry_check_version(nullptr);
    for (auto _ : state) benchmark::DoNotOptimize(gcry_ecc_mul_point(GCRY_ECC_CURVE25519, out, in().k, in().u));
}

// Botan: key agreement with a loaded key (the keygen row derives the
// public key, as its load does).
void BM_X25519Keygen_Botan(benchmark::State &state) {
    uint8_t out[32];
    for (auto _ : state) {
        // Both handles are created and destroyed in every iteration, so Botan's object handling is
        // part of this row's time. Moving the load out of the loop would leave little but an
        // export to measure.
        botan_privkey_t key = nullptr;
        botan_pubkey_t pub = nullptr;
        botan_privkey_load_x25519(&key, in().k);
        botan_privkey_export_pubkey(&pub, key);
        botan_pubkey_x25519_get_pubkey(pub, out);
        botan_pubkey_destroy(pub);
        botan_privkey_destroy(key);
        benchmark::DoNotOptimize(out);
    }
}
void BM_X25519Derive_Botan(benchmark::State &state) {
    botan_privkey_t key = nullptr;
    botan_pk_op_ka_t op = nullptr;
    botan_privkey_load_x25519(&key, in().k);
    // "Raw" selects no key derivation function, so the output is the bare 32-byte shared secret,
    // as in the other derive rows.
    botan_pk_op_key_agreement_create(&op, key, "Raw", 0);
    uint8_t out[32];
    for (auto _ : state) {
        // len is the buffer's capacity on the way in and the number of bytes written on the way
        // out, so it is set again for each call.
        size_t len = sizeof out;
        benchmark::DoNotOptimize(botan_pk_op_key_agreement(op, out, &len, in().u, 32, nullptr, 0));
    }
    botan_pk_op_key_agreement_destroy(op);
    botan_privkey_destroy(key);
}

// ---- Ed25519 --------------------------------------------------------------

struct Opened {
    vnrtest::UnitOpener opener;
};

void BM_Ed25519Sign_Dravik(benchmark::State &state) {
    Opened o;
    uint8_t sig[64];
    for (auto _ : state)
        benchmark::DoNotOptimize(vnr_ed25519_sign(sig, in().msg, 64, in().pub, in().seed, 0, 0, 0, nullptr, 0,
                                                  nullptr, nullptr));
}
void BM_Ed25519Sign_libsodium(benchmark::State &state) {
    uint8_t sig[64];
    // Takes the 64-byte sk rather than the seed. The null pointer declines the signature length,
    // which is 64 in any case.
    for (auto _ : state) benchmark::DoNotOptimize(crypto_sign_detached(sig, nullptr, in().msg, 64, in().sk));
}
void BM_Ed25519Sign_nettle(benchmark::State &state) {
    uint8_t sig[64];
    for (auto _ : state) {
        ed25519_sha512_sign(in().pub, in().seed, 64, in().msg, sig);
        benchmark::DoNotOptimize(sig);
    }
}
void BM_Ed25519Sign_Botan(benchmark::State &state) {
    botan_privkey_t key = nullptr;
    botan_pk_op_sign_t op = nullptr;
    botan_rng_t rng = nullptr;
    // The generator is there because the finish call takes one; a pure Ed25519 signature is itself
    // deterministic.
    botan_rng_init(&rng, "system");
    botan_privkey_load_ed25519(&key, in().seed);
    // "Pure" signs the message itself instead of a prehash of it, which keeps the row comparable
    // with the others.
    botan_pk_op_sign_create(&op, key, "Pure", 0);
    uint8_t sig[64];
    for (auto _ : state) {
        size_t len = sizeof sig;
        // The finish call completes one signature and leaves the operation ready for the next
        // message, so one object serves all iterations and its creation is not timed.
        botan_pk_op_sign_update(op, in().msg, 64);
        benchmark::DoNotOptimize(botan_pk_op_sign_finish(op, rng, sig, &len));
    }
    // The operation goes before the key it was created from.
    botan_pk_op_sign_destroy(op);
    botan_privkey_destroy(key);
    botan_rng_destroy(rng);
}

void BM_Ed25519Verify_Dravik(benchmark::State &state) {
    Opened o;
    for (auto _ : state)
        benchmark::DoNotOptimize(
            vnr_ed25519_verify(in().msg, 64, in().sig, in().pub, 0, 0, 0, nullptr, 0, nullptr, nullptr));
}
void BM_Ed25519Verify_libsodium(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(crypto_sign_verify_detached(in().sig, in().msg, 64, in().pub));
}
void BM_Ed25519Verify_nettle(benchmark::State &state) {
    for (auto _ : state) benchmark::DoNotOptimize(ed25519_sha512_verify(in().pub, 64, in().msg, in().sig));
}
void BM_Ed25519Verify_Botan(benchmark::State &state) {
    botan_pubkey_t key = nullptr;
    botan_pk_op_verify_t op = nullptr;
    botan_pubkey_load_ed25519(&key, in().pub);
    botan_pk_op_verify_create(&op, key, "Pure", 0);
    for (auto _ : state) {
        // The message has to be fed again in every iteration, because the finish call ends the
        // verification in progress.
        botan_pk_op_verify_update(op, in().msg, 64);
        benchmark::DoNotOptimize(botan_pk_op_verify_finish(op, in().sig, 64));
    }
    botan_pk_op_verify_destroy(op);
    botan_pubkey_destroy(key);
}

// ---- registration and the ratios ------------------------------------------

struct Peers {
    Peers(const char *name, const std::vector<const char *> &peers) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string(name) + " vs " + peer).c_str(), std::string("BM_") + name + "_Dravik",
                                std::string("BM_") + name + "_" + peer, {"/process_time"}, 2.5);
    }
};
// Constructed during static initialisation, before main runs. The table yields 4 + 4 + 3 + 3 = 14
// pairs, and a new peer needs both an entry here and a BENCHMARK line.
const Peers kPairs[] = {
    {"X25519Keygen", {"libsodium", "nettle", "libgcrypt", "Botan"}},
    {"X25519Derive", {"libsodium", "nettle", "libgcrypt", "Botan"}},
    {"Ed25519Sign", {"libsodium", "nettle", "Botan"}},
    {"Ed25519Verify", {"libsodium", "nettle", "Botan"}},
};

// Starts with an arrow because it continues the expression BENCHMARK expands to.
// MeasureProcessCPUTime counts the CPU time of the whole process and appends "/process_time" to
// the reported name, which is why Peers passes that suffix; change the two together.
#define ARGS ->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
BENCHMARK(BM_X25519Keygen_Dravik) ARGS;
BENCHMARK(BM_X25519Keygen_libsodium) ARGS;
BENCHMARK(BM_X25519Keygen_nettle) ARGS;
BENCHMARK(BM_X25519Keygen_libgcrypt) ARGS;
BENCHMARK(BM_X25519Keygen_Botan) ARGS;
BENCHMARK(BM_X25519Derive_Dravik) ARGS;
BENCHMARK(BM_X25519Derive_libsodium) ARGS;
BENCHMARK(BM_X25519Derive_nettle) ARGS;
BENCHMARK(BM_X25519Derive_libgcrypt) ARGS;
BENCHMARK(BM_X25519Derive_Botan) ARGS;
BENCHMARK(BM_Ed25519Sign_Dravik) ARGS;
BENCHMARK(BM_Ed25519Sign_libsodium) ARGS;
BENCHMARK(BM_Ed25519Sign_nettle) ARGS;
BENCHMARK(BM_Ed25519Sign_Botan) ARGS;
BENCHMARK(BM_Ed25519Verify_Dravik) ARGS;
BENCHMARK(BM_Ed25519Verify_libsodium) ARGS;
BENCHMARK(BM_Ed25519Verify_nettle) ARGS;
BENCHMARK(BM_Ed25519Verify_Botan) ARGS;

}  // namespace

VNR_BENCH_RATIO_MAIN()

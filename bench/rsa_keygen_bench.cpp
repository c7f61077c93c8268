// 2,048-bit RSA key generation with e = 65537 beside libgcrypt, nettle,
// Botan and Go's crypto/rsa in the same run: ours takes the SP 800-56B path
// (FIPS 186-4 probable primes, the pairwise test), and the multi-prime
// algorithm stands beside it at 2,048 bits with three primes.  Go runs as
// the test tree's peer program (tests/peers/go/rsapeer keytime), which
// reports the time of its generation loop alone; without it that row is
// skipped.  Generation time varies from key to key, so each row runs for
// several seconds.  The table at the end gives our time over each peer's.

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/rsa.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/rsa.h>
#include <gcrypt.h>
#include <nettle/rsa.h>
#include <unistd.h>

#include "bench_ratio.h"
#include "peer_program.h"
#include "nettle_random.h"

#include <cstdio>
#include <string>

#ifndef VNR_RSAPEER
#define VNR_RSAPEER ""
#endif

namespace {

constexpr double kMinTime = 5.0;

// Ours with the prime count of the argument: two primes take the SP 800-56B
// path, three the multi-prime algorithm.
void BM_Keygen2048_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    BIGNUM *e = BN_new();
    BN_set_word(e, RSA_F4);
    const int primes = static_cast<int>(state.range(0));
    for (auto _ : state) {
        RSA *rsa = RSA_new();
        if (!RSA_generate_multi_prime_key(rsa, 2048, primes, e, nullptr)) state.SkipWithError("generation failed");
        RSA_free(rsa);
    }
    BN_free(e);
}

void BM_Keygen2048_libgcrypt(benchmark::State &state) {
    if (!gcry_check_version(nullptr)) state.SkipWithError("libgcrypt refused to start");
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    gcry_sexp_t params = nullptr;
    gcry_sexp_build(&params, nullptr, "(genkey (rsa (nbits 4:2048) (rsa-use-e 5:65537)))");
    for (auto _ : state) {
        gcry_sexp_t key = nullptr;
        if (gcry_pk_genkey(&key, params)) state.SkipWithError("generation failed");
        gcry_sexp_release(key);
    }
    gcry_sexp_release(params);
}

using vnrbench::nettle_random;

void BM_Keygen2048_nettle(benchmark::State &state) {
    for (auto _ : state) {
        struct rsa_public_key pub;
        struct rsa_private_key key;
        rsa_public_key_init(&pub);
        rsa_private_key_init(&key);
        mpz_set_ui(pub.e, 65537);
        if (!rsa_generate_keypair(&pub, &key, nullptr, nettle_random, nullptr, nullptr, 2048, 0))
            state.SkipWithError("generation failed");
        rsa_private_key_clear(&key);
        rsa_public_key_clear(&pub);
    }
}

void BM_Keygen2048_Botan(benchmark::State &state) {
    Botan::AutoSeeded_RNG rng;
    for (auto _ : state) {
        Botan::RSA_PrivateKey key(rng, 2048, 65537);
        benchmark::DoNotOptimize(key);
    }
}

// Go's generation loop, timed by the peer itself: one key per iteration.
void BM_Keygen2048_Go(benchmark::State &state) {
    vnrbench::run_timed_peer(state, VNR_RSAPEER, std::string(VNR_RSAPEER) + " keytime -bits 2048 -count 1");
}

// The ratios compare processor times; Go's row is the peer's own wall time
// of its loop (the benchmark process only waits), which its ratio takes.
#define KEYGEN_PAIR(peer)                                                                      \
    VNR_BENCH_PAIR("2048-bit key generation vs " #peer, "BM_Keygen2048_Dravik/2/min_time:5.000", \
                   "BM_Keygen2048_" #peer "/min_time:5.000")
KEYGEN_PAIR(libgcrypt);
KEYGEN_PAIR(nettle);
KEYGEN_PAIR(Botan);
VNR_BENCH_PAIR("2048-bit key generation vs Go", "BM_Keygen2048_Dravik/2/min_time:5.000",
               "BM_Keygen2048_Go/min_time:5.000/manual_time");

BENCHMARK(BM_Keygen2048_Dravik)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_Keygen2048_libgcrypt)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_Keygen2048_nettle)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_Keygen2048_Botan)->Unit(benchmark::kMillisecond)->MinTime(kMinTime);
BENCHMARK(BM_Keygen2048_Go)->Unit(benchmark::kMillisecond)->MinTime(kMinTime)->UseManualTime();

}  // namespace

VNR_BENCH_RATIO_MAIN()

// Diffie-Hellman key generation and shared secrets on the RFC 7919 groups
// ffdhe2048 and ffdhe3072 beside Botan, libgcrypt and GMP in the same run:
//   Keygen  ours DH_generate_key on a fresh key of the named group (a
//           private value of the group's length, y = g^x on the
//           constant-time exponentiation); Botan's DH_PrivateKey of the
//           same group; libgcrypt's gcry_mpi_powm and GMP's mpz_powm_sec
//           raising g to our private value (neither has a DH interface:
//           the exponentiation is what a DH built on them runs).
//   Derive  ours DH_compute_key_padded (the peer value checked, the secret
//           refused when it is 0, 1 or p - 1); Botan's PK_Key_Agreement
//           ("Raw"); libgcrypt's gcry_mpi_powm and GMP's mpz_powm_sec of
//           the peer value to our private value.
// nettle has no DH.  The table at the end gives the time of this library
// over each peer's.

#include "unit_fixture.h"

#include "dravik/dh.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/dh.h>
#include <botan/dl_group.h>
#include <botan/pubkey.h>
#include <gcrypt.h>
#include <gmp.h>

#include "bench_ratio.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// The object numbers of ffdhe2048 and ffdhe3072.
int nid_of(int bits) { return bits == 2048 ? 1126 : 1127; }
const char *botan_group_of(int bits) { return bits == 2048 ? "ffdhe/ietf/2048" : "ffdhe/ietf/3072"; }

std::vector<uint8_t> bytes_of(const BIGNUM *b) {
    std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(b)));
    BN_bn2bin(b, out.data());
    return out;
}

// Two of our keys on the group: ours and the peer's; their numbers go to
// the peers.
struct OurKeys {
    vnrtest::UnitOpener opener;
    DH *dh = nullptr, *peer = nullptr;
    explicit OurKeys(int bits) : dh(DH_new_by_nid(nid_of(bits))), peer(DH_new_by_nid(nid_of(bits))) {
        DH_generate_key(dh);
        DH_generate_key(peer);
    }
    ~OurKeys() {
        DH_free(dh);
        DH_free(peer);
    }
};

void BM_Keygen_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const int nid = nid_of(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        DH *dh = DH_new_by_nid(nid);
        if (!dh || DH_generate_key(dh) != 1) state.SkipWithError("key generation failed");
        DH_free(dh);
    }
}

void BM_Derive_Dravik(benchmark::State &state) {
    OurKeys k(static_cast<int>(state.range(0)));
    std::vector<uint8_t> secret(static_cast<size_t>(DH_size(k.dh)));
    const BIGNUM *peer_pub = DH_get0_pub_key(k.peer);
    for (auto _ : state)
        if (DH_compute_key_padded(secret.data(), peer_pub, k.dh) != static_cast<int>(secret.size()))
            state.SkipWithError("derivation failed");
}

// ---- Botan ----------------------------------------------------------------------

void BM_Keygen_Botan(benchmark::State &state) {
    Botan::AutoSeeded_RNG rng;
    const Botan::DL_Group group(botan_group_of(static_cast<int>(state.range(0))));
    for (auto _ : state) benchmark::DoNotOptimize(Botan::DH_PrivateKey(rng, group));
}

void BM_Derive_Botan(benchmark::State &state) {
    OurKeys k(static_cast<int>(state.range(0)));
    Botan::AutoSeeded_RNG rng;
    const Botan::DL_Group group(botan_group_of(static_cast<int>(state.range(0))));
    const auto x = bytes_of(DH_get0_priv_key(k.dh));
    const Botan::DH_PrivateKey key(rng, group, Botan::BigInt(x.data(), x.size()));
    const auto peer = bytes_of(DH_get0_pub_key(k.peer));
    Botan::PK_Key_Agreement ka(key, rng, "Raw");
    for (auto _ : state) benchmark::DoNotOptimize(ka.derive_key(0, peer.data(), peer.size()));
}

// ---- libgcrypt and GMP: the exponentiations ---------------------------------------

struct GcryNumbers {
    OurKeys ours;
    gcry_mpi_t p = nullptr, g = nullptr, x = nullptr, peer = nullptr, out = nullptr;
    explicit GcryNumbers(int bits) : ours(bits) {
        gcry_check_version(nullptr);
        auto mpi = [](const BIGNUM *b) {
            const auto v = bytes_of(b);
            gcry_mpi_t m = nullptr;
            gcry_mpi_scan(&m, GCRYMPI_FMT_USG, v.data(), v.size(), nullptr);
            return m;
        };
        p = mpi(DH_get0_p(ours.dh));
        g = mpi(DH_get0_g(ours.dh));
        x = mpi(DH_get0_priv_key(ours.dh));
        peer = mpi(DH_get0_pub_key(ours.peer));
        out = gcry_mpi_new(0);
    }
    ~GcryNumbers() {
        for (gcry_mpi_t m : {p, g, x, peer, out}) gcry_mpi_release(m);
    }
};

void BM_Keygen_libgcrypt(benchmark::State &state) {
    GcryNumbers n(static_cast<int>(state.range(0)));
    for (auto _ : state) gcry_mpi_powm(n.out, n.g, n.x, n.p);
}

void BM_Derive_libgcrypt(benchmark::State &state) {
    GcryNumbers n(static_cast<int>(state.range(0)));
    for (auto _ : state) gcry_mpi_powm(n.out, n.peer, n.x, n.p);
}

struct GmpNumbers {
    OurKeys ours;
    mpz_t p, g, x, peer, out;
    explicit GmpNumbers(int bits) : ours(bits) {
        mpz_inits(p, g, x, peer, out, nullptr);
        auto set = [](mpz_t z, const BIGNUM *b) {
            const auto v = bytes_of(b);
            mpz_import(z, v.size(), 1, 1, 0, 0, v.data());
        };
        set(p, DH_get0_p(ours.dh));
        set(g, DH_get0_g(ours.dh));
        set(x, DH_get0_priv_key(ours.dh));
        set(peer, DH_get0_pub_key(ours.peer));
    }
    ~GmpNumbers() { mpz_clears(p, g, x, peer, out, nullptr); }
};

void BM_Keygen_GMP(benchmark::State &state) {
    GmpNumbers n(static_cast<int>(state.range(0)));
    for (auto _ : state) mpz_powm_sec(n.out, n.g, n.x, n.p);
}

void BM_Derive_GMP(benchmark::State &state) {
    GmpNumbers n(static_cast<int>(state.range(0)));
    for (auto _ : state) mpz_powm_sec(n.out, n.peer, n.x, n.p);
}

// ---- registration and the ratios ------------------------------------------------

const std::vector<std::string> kSizes = {"/2048/process_time", "/3072/process_time"};

struct Peers {
    Peers(const char *name, const std::vector<const char *> &peers) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string(name) + " vs " + peer).c_str(), std::string("BM_") + name + "_Dravik",
                                std::string("BM_") + name + "_" + peer, kSizes, 1.0);
    }
};
const Peers kPairs[] = {
    {"Keygen", {"Botan", "libgcrypt", "GMP"}},
    {"Derive", {"Botan", "libgcrypt", "GMP"}},
};

#define ARGS ->ArgsProduct({{2048, 3072}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
BENCHMARK(BM_Keygen_Dravik) ARGS;
BENCHMARK(BM_Keygen_Botan) ARGS;
BENCHMARK(BM_Keygen_libgcrypt) ARGS;
BENCHMARK(BM_Keygen_GMP) ARGS;
BENCHMARK(BM_Derive_Dravik) ARGS;
BENCHMARK(BM_Derive_Botan) ARGS;
BENCHMARK(BM_Derive_libgcrypt) ARGS;
BENCHMARK(BM_Derive_GMP) ARGS;

}  // namespace

VNR_BENCH_RATIO_MAIN()

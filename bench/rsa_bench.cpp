// The raw RSA operations beside nettle, libgcrypt and Botan in the same run,
// on the fixed 2048-, 3072- and 4096-bit keys of the tests (e = 65537):
//   Sign    the private operation without padding: ours by CRT with blinding
//           and the check of the result (RSA_private_encrypt); nettle's
//           rsa_compute_root_tr (CRT, blinding, check); libgcrypt's
//           gcry_pk_sign of raw data (CRT, its S-expressions included);
//           Botan's raw signer (CRT, blinding, check).
//   Verify  the public operation (RSA_public_encrypt without padding);
//           nettle's mpz_powm as its verification computes it; libgcrypt's
//           gcry_pk_encrypt of raw data; Botan's raw encryptor.
// Times are the whole process's processor time (Botan's signer runs one
// CRT half on a second thread).  The word routines follow the capability word (VELNOR_CAPS_OFF switches
// the MULX/ADX row off, for the portable figures).  The table at the end
// gives the time of this library over each peer's.

#include "rsa_peer_keys.h"
#include "rsa_test_keys.h"
#include "unit_fixture.h"

#include "dravik/rsa.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/rsa.h>

#include "bench_ratio.h"
#include "nettle_random.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using rsatest::TestKey;

const TestKey &key_of(int bits) {
    return bits == 2048 ? rsatest::kRsa2048 : bits == 3072 ? rsatest::kRsa3072 : rsatest::kRsa4096;
}

// The message: a block below n.
std::vector<uint8_t> message(int bits) {
    std::vector<uint8_t> m(static_cast<size_t>(bits / 8), 0xA5);
    m[0] = 0x01;
    return m;
}

BIGNUM *hex_bn(const char *hex) {
    BIGNUM *b = nullptr;
    BN_hex2bn(&b, hex);
    return b;
}

// ---- ours ---------------------------------------------------------------------

struct OurKey {
    vnrtest::UnitOpener opener;
    RSA *rsa = RSA_new();
    explicit OurKey(int bits) {
        const TestKey &k = key_of(bits);
        RSA_set0_key(rsa, hex_bn(k.n), hex_bn(k.e), hex_bn(k.d));
        RSA_set0_factors(rsa, hex_bn(k.p), hex_bn(k.q));
        RSA_set0_crt_params(rsa, hex_bn(k.dmp1), hex_bn(k.dmq1), hex_bn(k.iqmp));
    }
    ~OurKey() { RSA_free(rsa); }
};

// One raw operation of ours on the message, each iteration.
template <int (*Op)(int, const unsigned char *, unsigned char *, RSA *, int)>
void ours(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    OurKey k(bits);
    auto m = message(bits);
    std::vector<uint8_t> out(m.size());
    for (auto _ : state)
        if (Op(static_cast<int>(m.size()), m.data(), out.data(), k.rsa, RSA_NO_PADDING) < 0)
            state.SkipWithError("the operation failed");
}
void BM_Sign_Dravik(benchmark::State &state) { ours<RSA_private_encrypt>(state); }
void BM_Verify_Dravik(benchmark::State &state) { ours<RSA_public_encrypt>(state); }

// ---- nettle -------------------------------------------------------------------

// nettle's key, the message as a number x and a result r.
struct NettleCase {
    rsatest::NettleKey k;
    mpz_t x, r;
    explicit NettleCase(int bits) : k(key_of(bits)) {
        auto m = message(bits);
        mpz_init(x);
        mpz_init(r);
        mpz_import(x, m.size(), 1, 1, 0, 0, m.data());
    }
    ~NettleCase() {
        mpz_clear(x);
        mpz_clear(r);
    }
};

void BM_Sign_nettle(benchmark::State &state) {
    NettleCase c(static_cast<int>(state.range(0)));
    for (auto _ : state)
        if (!rsa_compute_root_tr(&c.k.pub, &c.k.priv, nullptr, vnrbench::nettle_random, c.r, c.x))
            state.SkipWithError("nettle failed");
}
void BM_Verify_nettle(benchmark::State &state) {
    NettleCase c(static_cast<int>(state.range(0)));
    for (auto _ : state) mpz_powm(c.r, c.x, c.k.pub.e, c.k.pub.n);
}

// ---- libgcrypt ------------------------------------------------------------------

// libgcrypt's key and the message as raw data.
struct GcryKey : rsatest::GcryKey {
    gcry_sexp_t data = nullptr;
    explicit GcryKey(int bits) : rsatest::GcryKey(key_of(bits)) {
        auto m = message(bits);
        gcry_sexp_build(&data, nullptr, "(data (flags raw) (value %b))", static_cast<int>(m.size()), m.data());
    }
    ~GcryKey() { gcry_sexp_release(data); }
};

void BM_Sign_libgcrypt(benchmark::State &state) {
    GcryKey k(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        gcry_sexp_t sig = nullptr;
        if (gcry_pk_sign(&sig, k.data, k.priv)) state.SkipWithError("libgcrypt failed");
        gcry_sexp_release(sig);
    }
}
void BM_Verify_libgcrypt(benchmark::State &state) {
    GcryKey k(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        gcry_sexp_t out = nullptr;
        if (gcry_pk_encrypt(&out, k.data, k.pub)) state.SkipWithError("libgcrypt failed");
        gcry_sexp_release(out);
    }
}

// ---- Botan --------------------------------------------------------------------

struct BotanKey {
    Botan::AutoSeeded_RNG rng;
    std::unique_ptr<Botan::RSA_PrivateKey> priv;
    explicit BotanKey(int bits) {
        const TestKey &k = key_of(bits);
        auto big = [](const char *hex) { return Botan::BigInt("0x" + std::string(hex)); };
        priv = std::make_unique<Botan::RSA_PrivateKey>(big(k.p), big(k.q), big(k.e), big(k.d), big(k.n));
    }
};

void BM_Sign_Botan(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    BotanKey k(bits);
    Botan::PK_Signer signer(*k.priv, k.rng, "Raw");
    auto m = message(bits);
    for (auto _ : state) benchmark::DoNotOptimize(signer.sign_message(m.data(), m.size(), k.rng));
}
void BM_Verify_Botan(benchmark::State &state) {
    const int bits = static_cast<int>(state.range(0));
    BotanKey k(bits);
    Botan::PK_Encryptor_EME enc(*k.priv, k.rng, "Raw");
    auto m = message(bits);
    for (auto _ : state) benchmark::DoNotOptimize(enc.encrypt(m.data(), m.size(), k.rng));
}

// ---- registration and the ratios ------------------------------------------------

const std::vector<std::string> kBits = {"/2048/process_time", "/3072/process_time", "/4096/process_time"};

struct Peers {
    Peers(const char *name, const std::vector<const char *> &peers) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string(name) + " vs " + peer).c_str(), std::string("BM_") + name + "_Dravik",
                                std::string("BM_") + name + "_" + peer, kBits, 1.0);
    }
};
const Peers kPairs[] = {
    {"Sign", {"nettle", "libgcrypt", "Botan"}},
    {"Verify", {"nettle", "libgcrypt", "Botan"}},
};

// Processor time of the whole process: Botan computes the two CRT halves
// on two threads.
#define ARGS ->ArgsProduct({{2048, 3072, 4096}})->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime()
BENCHMARK(BM_Sign_Dravik) ARGS;
BENCHMARK(BM_Sign_nettle) ARGS;
BENCHMARK(BM_Sign_libgcrypt) ARGS;
BENCHMARK(BM_Sign_Botan) ARGS;
BENCHMARK(BM_Verify_Dravik) ARGS;
BENCHMARK(BM_Verify_nettle) ARGS;
BENCHMARK(BM_Verify_libgcrypt) ARGS;
BENCHMARK(BM_Verify_Botan) ARGS;

}  // namespace

VNR_BENCH_RATIO_MAIN()

// scrypt (N = 2^14, r = 8, p = 1, 32 bytes) and Argon2id (64 MiB, t = 3,
// one and four lanes, 32 bytes) through the key-derivation front end,
// beside libsodium and Botan in the same run; the ratios follow the table.
// Argon2id also with 256 KiB and t = 768 (as many blocks as 64 MiB and
// t = 3, in the second-level cache): the compression function's speed
// without the memory's (the reference blocks from main memory, the pages'
// first touch).
// With four lanes ours runs the lanes of each slice on four tasks: its
// figures are wall-clock times (the processor time of the calling thread
// alone would leave out the other three), and so are the peers' beside it.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_mac.h"
#include "dravik/provider.h"

#include <benchmark/benchmark.h>
#include <botan/pwdhash.h>
#include <sodium.h>

#include <memory>

namespace {

const char kPass[] = "correct horse battery staple";
const unsigned char kSalt[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
constexpr uint64_t kScryptN = 1 << 14, kScryptR = 8, kScryptP = 1;
constexpr uint32_t kArgonMemKiB = 64 * 1024, kArgonT = 3;
constexpr uint32_t kCachedMemKiB = 256, kCachedT = 768;

// The memory and passes of a row: 64 MiB and 3, or (cached) 256 KiB and 768.
constexpr uint32_t argon_mem(bool cached) { return cached ? kCachedMemKiB : kArgonMemKiB; }
constexpr uint32_t argon_t(bool cached) { return cached ? kCachedT : kArgonT; }

// ---- scrypt ----

void BM_Scrypt_Ours(benchmark::State &state) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    uint64_t n = kScryptN, r = kScryptR, p = kScryptP;
    const VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string("pass", const_cast<char *>(kPass), sizeof kPass - 1),
        VNR_PARAM_make_octet_string("salt", const_cast<unsigned char *>(kSalt), sizeof kSalt),
        VNR_PARAM_make_uint64("n", &n), VNR_PARAM_make_uint64("r", &r), VNR_PARAM_make_uint64("p", &p),
        VNR_PARAM_make_end()};
    EVP_KDF_CTX_set_params(ctx, params);
    unsigned char out[32];
    for (auto _ : state) {
        if (EVP_KDF_derive(ctx, out, sizeof out, nullptr) != 1) state.SkipWithError("derive failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

void BM_Scrypt_Sodium(benchmark::State &state) {
    unsigned char out[32];
    for (auto _ : state) {
        crypto_pwhash_scryptsalsa208sha256_ll(reinterpret_cast<const uint8_t *>(kPass), sizeof kPass - 1, kSalt,
                                              sizeof kSalt, kScryptN, kScryptR, kScryptP, out, sizeof out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Scrypt_Botan(benchmark::State &state) {
    auto pwd = Botan::PasswordHashFamily::create("Scrypt")->from_params(kScryptN, kScryptR, kScryptP);
    unsigned char out[32];
    for (auto _ : state) {
        pwd->derive_key(out, sizeof out, kPass, sizeof kPass - 1, kSalt, sizeof kSalt);
        benchmark::DoNotOptimize(out);
    }
}

// ---- Argon2id ----

// range(0): lanes; range(1): 1 for the cached settings.
void BM_Argon2id_Ours(benchmark::State &state) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "ARGON2ID", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const bool cached = state.range(1) != 0;
    uint32_t m = argon_mem(cached), t = argon_t(cached), lanes = static_cast<uint32_t>(state.range(0)), threads = lanes;
    const VNR_PARAM params[] = {
        VNR_PARAM_make_octet_string("pass", const_cast<char *>(kPass), sizeof kPass - 1),
        VNR_PARAM_make_octet_string("salt", const_cast<unsigned char *>(kSalt), sizeof kSalt),
        VNR_PARAM_make_uint32("memcost", &m), VNR_PARAM_make_uint32("iter", &t),
        VNR_PARAM_make_uint32("lanes", &lanes), VNR_PARAM_make_uint32("threads", &threads), VNR_PARAM_make_end()};
    EVP_KDF_CTX_set_params(ctx, params);
    unsigned char out[32];
    for (auto _ : state) {
        if (EVP_KDF_derive(ctx, out, sizeof out, nullptr) != 1) state.SkipWithError("derive failed");
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

// libsodium's Argon2id has one lane.
void BM_Argon2id_Sodium(benchmark::State &state) {
    const bool cached = state.range(1) != 0;
    unsigned char out[32];
    for (auto _ : state) {
        crypto_pwhash(out, sizeof out, kPass, sizeof kPass - 1, kSalt, argon_t(cached), size_t{argon_mem(cached)} * 1024,
                      crypto_pwhash_ALG_ARGON2ID13);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Argon2id_Botan(benchmark::State &state) {
    const bool cached = state.range(1) != 0;
    auto pwd = Botan::PasswordHashFamily::create("Argon2id")
                   ->from_params(argon_mem(cached), argon_t(cached), static_cast<size_t>(state.range(0)));
    unsigned char out[32];
    for (auto _ : state) {
        pwd->derive_key(out, sizeof out, kPass, sizeof kPass - 1, kSalt, sizeof kSalt);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

BENCHMARK(BM_Scrypt_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scrypt_Sodium)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scrypt_Botan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Argon2id_Ours)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Argon2id_Sodium)->Args({1, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Argon2id_Botan)->Args({1, 0})->Args({4, 0})->Args({1, 1})->Unit(benchmark::kMillisecond)->UseRealTime();

static const vnrbench::pair_registrar kPairs[] = {
    {"scrypt 2^14,8,1 / libsodium", "BM_Scrypt_Ours", "BM_Scrypt_Sodium"},
    {"scrypt 2^14,8,1 / Botan", "BM_Scrypt_Ours", "BM_Scrypt_Botan"},
    {"Argon2id 64 MiB t=3 1 lane / libsodium", "BM_Argon2id_Ours/1/0/real_time", "BM_Argon2id_Sodium/1/0/real_time"},
    {"Argon2id 64 MiB t=3 1 lane / Botan", "BM_Argon2id_Ours/1/0/real_time", "BM_Argon2id_Botan/1/0/real_time"},
    {"Argon2id 64 MiB t=3 4 lanes / Botan", "BM_Argon2id_Ours/4/0/real_time", "BM_Argon2id_Botan/4/0/real_time"},
    {"Argon2id 256 KiB t=768 (cached) / libsodium", "BM_Argon2id_Ours/1/1/real_time",
     "BM_Argon2id_Sodium/1/1/real_time"},
    {"Argon2id 256 KiB t=768 (cached) / Botan", "BM_Argon2id_Ours/1/1/real_time", "BM_Argon2id_Botan/1/1/real_time"},
};

int main(int argc, char **argv) {
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    if (sodium_init() < 0) return 1;
    VNR_PROVIDER_load(nullptr, "default");
    return vnrbench::run_main(argc, argv);
}

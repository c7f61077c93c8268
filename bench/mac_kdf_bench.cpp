// HMAC-SHA-256 over 16 and 64 bytes, 1 KiB and 16 KiB, HKDF-SHA-256 extract and expand of
// 32 bytes and PBKDF2-HMAC-SHA-256 at 10,000 iterations, through the MAC
// and key-derivation front ends, beside nettle, libgcrypt and Botan in the
// same run; the ratios follow the table.  The HKDF context is set once and
// derives again with the same settings, as a key schedule reusing it does.
//
// The SHA-256 underneath is whichever implementation the library context
// offers under "SHA2-256" (the default provider's, or the front-end test
// provider's where the default provider has none yet).

#include "bench_ratio.h"
#include "evp_test_provider.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/hmac.h"
#include "dravik/provider.h"

#include <benchmark/benchmark.h>
#include <botan/kdf.h>
#include <botan/mac.h>
#include <botan/pwdhash.h>
#include <gcrypt.h>
#include <nettle/hkdf.h>
#include <nettle/hmac.h>
#include <nettle/pbkdf2.h>

#include <memory>
#include <vector>

namespace {

// Times HMAC, HKDF and PBKDF2 over SHA-256 in four libraries fed the same key, salt, info and
// password. Our runs fetch an algorithm, make a context and configure it before the loop, so main
// must open the library and call load_providers first. The peer runs do the same work through
// their own interfaces, and where an interface allows it their setup stays outside the loop too.
// kPairs ties our benchmarks to their peers by registered name for the ratios.
const unsigned char kKey[32] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16,
                                17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const unsigned char kSalt[16] = {0xa0, 0xa1, 0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7,
                                 0xa8, 0xa9, 0xaa, 0xab, 0xac, 0xad, 0xae, 0xaf};
const unsigned char kInfo[10] = {0xf0, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9};
constexpr uint64_t kIter = 10000;

// The providers the runs use, loaded once inside the opener of main.
void load_providers() {
    VNR_PROVIDER_load(nullptr, "default");
    // A probe only: a null result means no loaded provider offers the digest, and the test
    // provider is then loaded to supply it. The fetched object is released at once, as the runs
    // name the digest by string.
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA2-256", nullptr);
    if (!md) evptest::load(nullptr, evptest::kName, evptest::provider_init);
    EVP_MD_free(md);
    // Empties the error queue so that nothing a failed probe left there carries over into the
    // runs.
    ERR_clear_queue();
    // libgcrypt must be initialised through this call before the runs open handles.
    gcry_check_version(nullptr);
}

// ---- HMAC ----

void BM_Hmac_Ours(benchmark::State &state) {
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA2-256"), 0), VNR_PARAM_make_end()};
    // Key and digest are given once, outside the timing. The init inside the loop passes neither,
    // so the timed part covers a new message and not a new key.
    EVP_MAC_init(ctx, kKey, sizeof kKey, p);
    unsigned char out[32];
    size_t len;
    for (auto _ : state) {
        EVP_MAC_init(ctx, nullptr, 0, nullptr);
        EVP_MAC_update(ctx, msg.data(), msg.size());
        EVP_MAC_final(ctx, out, &len, sizeof out);
        benchmark::DoNotOptimize(out);
    }
    // Counts message bytes only. HMAC's fixed extra hashing is left out, so short messages show a
    // much lower rate than long ones.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
}

void BM_Hmac_Nettle(benchmark::State &state) {
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    struct hmac_sha256_ctx ctx;
    // nettle takes the length before the data, here and in the update call.
    hmac_sha256_set_key(&ctx, sizeof kKey, kKey);
    unsigned char out[32];
    for (auto _ : state) {
        hmac_sha256_update(&ctx, msg.size(), msg.data());
        hmac_sha256_digest(&ctx, 32, out);  // also restarts under the key
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_Hmac_Gcrypt(benchmark::State &state) {
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    gcry_mac_hd_t h;
    gcry_mac_open(&h, GCRY_MAC_HMAC_SHA256, 0, nullptr);
    gcry_mac_setkey(h, kKey, sizeof kKey);
    unsigned char out[32];
    for (auto _ : state) {
        // Reading the tag finishes the MAC, so the handle must be reset before it takes another
        // message; the key is kept. The first pass resets a fresh handle, which does no harm.
        gcry_mac_reset(h);
        gcry_mac_write(h, msg.data(), msg.size());
        // gcry_mac_read takes the buffer size through len and writes the tag size back, so it is
        // set again on every pass.
        size_t len = sizeof out;
        gcry_mac_read(h, out, &len);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    gcry_mac_close(h);
}

void BM_Hmac_Botan(benchmark::State &state) {
    std::vector<unsigned char> msg(static_cast<size_t>(state.range(0)), 0x5a);
    auto mac = Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)");
    mac->set_key(kKey, sizeof kKey);
    unsigned char out[32];
    for (auto _ : state) {
        mac->update(msg.data(), msg.size());
        // Writes the 32-byte tag and leaves the object ready for the next message under the same
        // key, so no reset is needed.
        mac->final(out);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// ---- HKDF: extract and expand of 32 bytes ----

void BM_Hkdf_Ours(benchmark::State &state) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA2-256"), 0),
                           VNR_PARAM_make_octet_string("key", const_cast<unsigned char *>(kKey), sizeof kKey),
                           VNR_PARAM_make_octet_string("salt", const_cast<unsigned char *>(kSalt), sizeof kSalt),
                           VNR_PARAM_make_octet_string("info", const_cast<unsigned char *>(kInfo), sizeof kInfo),
                           VNR_PARAM_make_end()};
    // The settings are applied once; each derive passes a null parameter list and relies on them.
    // The output is 32 bytes, one SHA-256 digest, so expand needs a single block.
    EVP_KDF_CTX_set_params(ctx, p);
    unsigned char out[32];
    for (auto _ : state) {
        EVP_KDF_derive(ctx, out, sizeof out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

void BM_Hkdf_Nettle(benchmark::State &state) {
    unsigned char prk[32], out[32];
    for (auto _ : state) {
        struct hmac_sha256_ctx ctx;
        // In extract the salt is the HMAC key and kKey is the message, which is why kSalt is set
        // as the key here.
        hmac_sha256_set_key(&ctx, sizeof kSalt, kSalt);
        hkdf_extract(&ctx, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                     reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), 32, sizeof kKey, kKey, prk);
        // Expand is keyed with the extract result, so this must follow hkdf_extract. Both key
        // setups fall inside the timing, as each derivation needs them.
        hmac_sha256_set_key(&ctx, 32, prk);
        hkdf_expand(&ctx, reinterpret_cast<nettle_hash_update_func *>(hmac_sha256_update),
                    reinterpret_cast<nettle_hash_digest_func *>(hmac_sha256_digest), 32, sizeof kInfo, kInfo,
                    sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

// libgcrypt has no HKDF: extract and expand over its HMAC-SHA-256, a
// handle opened once and keyed per step as an HKDF user of it would.
void BM_Hkdf_Gcrypt(benchmark::State &state) {
    gcry_mac_hd_t h;
    gcry_mac_open(&h, GCRY_MAC_HMAC_SHA256, 0, nullptr);
    unsigned char prk[32], out[32];
    // The block counter that expand appends after info. With 32 bytes of output only block 1
    // exists; 64 bytes would need a second HMAC over the first block, info and the byte 2.
    const unsigned char one = 1;
    for (auto _ : state) {
        size_t len = sizeof prk;
        gcry_mac_setkey(h, kSalt, sizeof kSalt);
        gcry_mac_write(h, kKey, sizeof kKey);
        gcry_mac_read(h, prk, &len);
        // Setting a key also starts a new MAC, so the handle passes from extract to expand without
        // a reset.
        gcry_mac_setkey(h, prk, sizeof prk);
        gcry_mac_write(h, kInfo, sizeof kInfo);
        gcry_mac_write(h, &one, 1);
        len = sizeof out;
        gcry_mac_read(h, out, &len);
        benchmark::DoNotOptimize(out);
    }
    gcry_mac_close(h);
}

void BM_Hkdf_Botan(benchmark::State &state) {
    auto kdf = Botan::KDF::create_or_throw("HKDF(SHA-256)");
    unsigned char out[32];
    for (auto _ : state) {
        // The argument order is output, secret, salt, then info, each followed by its length. This
        // one call does both extract and expand.
        kdf->kdf(out, sizeof out, kKey, sizeof kKey, kSalt, sizeof kSalt, kInfo, sizeof kInfo);
        benchmark::DoNotOptimize(out);
    }
}

// ---- PBKDF2-HMAC-SHA-256, 10,000 iterations, 32 bytes ----

const char kPass[] = "correct horse battery staple";

void BM_Pbkdf2_Ours(benchmark::State &state) {
    EVP_KDF *kdf = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
    EVP_KDF_CTX *ctx = EVP_KDF_CTX_new(kdf);
    // The parameter takes the count by address, so it needs a variable that is still alive when
    // the settings are applied.
    uint64_t iter = kIter;
    const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>("SHA2-256"), 0),
                           VNR_PARAM_make_octet_string("pass", const_cast<char *>(kPass), sizeof kPass - 1),
                           VNR_PARAM_make_octet_string("salt", const_cast<unsigned char *>(kSalt), sizeof kSalt),
                           VNR_PARAM_make_uint64("iter", &iter), VNR_PARAM_make_end()};
    EVP_KDF_CTX_set_params(ctx, p);
    unsigned char out[32];
    for (auto _ : state) {
        EVP_KDF_derive(ctx, out, sizeof out, nullptr);
        benchmark::DoNotOptimize(out);
    }
    EVP_KDF_CTX_free(ctx);
    EVP_KDF_free(kdf);
}

void BM_Pbkdf2_Nettle(benchmark::State &state) {
    unsigned char out[32];
    for (auto _ : state) {
        // 32 bytes of output is one PBKDF2 block, so a call runs the 10,000 iterations once; 33
        // bytes would need a second block and double the work.
        pbkdf2_hmac_sha256(sizeof kPass - 1, reinterpret_cast<const uint8_t *>(kPass), kIter, sizeof kSalt, kSalt,
                           sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Pbkdf2_Gcrypt(benchmark::State &state) {
    unsigned char out[32];
    for (auto _ : state) {
        // The algorithm argument selects PBKDF2 and the next one the hash its HMAC uses.
        gcry_kdf_derive(kPass, sizeof kPass - 1, GCRY_KDF_PBKDF2, GCRY_MD_SHA256, kSalt, sizeof kSalt, kIter,
                        sizeof out, out);
        benchmark::DoNotOptimize(out);
    }
}

void BM_Pbkdf2_Botan(benchmark::State &state) {
    auto fam = Botan::PasswordHashFamily::create_or_throw("PBKDF2(SHA-256)");
    // For PBKDF2 the first parameter is the iteration count. The object holds settings and no
    // password, so it is built once and only derive_key is timed.
    auto pwd = fam->from_params(kIter);
    unsigned char out[32];
    for (auto _ : state) {
        pwd->derive_key(out, sizeof out, kPass, sizeof kPass - 1, kSalt, sizeof kSalt);
        benchmark::DoNotOptimize(out);
    }
}

}  // namespace

// Each Arg becomes state.range(0), the message length, and is added to the name, as in
// BM_Hmac_Ours/16. After HMAC's key block, 16 bytes plus padding fit one 64-byte SHA-256 block, 64
// bytes spill into a second, and 1024 bytes take 17.
BENCHMARK(BM_Hmac_Ours)->Arg(16)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Hmac_Nettle)->Arg(16)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Hmac_Gcrypt)->Arg(16)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Hmac_Botan)->Arg(16)->Arg(64)->Arg(1024)->Arg(16384);
BENCHMARK(BM_Hkdf_Ours);
BENCHMARK(BM_Hkdf_Nettle);
BENCHMARK(BM_Hkdf_Gcrypt);
BENCHMARK(BM_Hkdf_Botan);
// One derivation runs 10,000 HMACs, so milliseconds read better than the default nanoseconds; the
// unit changes the display and not the name.
BENCHMARK(BM_Pbkdf2_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2_Nettle)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2_Gcrypt)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Pbkdf2_Botan)->Unit(benchmark::kMillisecond);

// Each row holds a label, our benchmark and the peer. The HMAC names carry the Arg suffix, so a
// changed size must be changed here as well. As static objects the rows are constructed before
// main runs.
static const vnrbench::pair_registrar kPairs[] = {
    {"HMAC-SHA-256 16 B / nettle", "BM_Hmac_Ours/16", "BM_Hmac_Nettle/16"},
    {"HMAC-SHA-256 16 B / libgcrypt", "BM_Hmac_Ours/16", "BM_Hmac_Gcrypt/16"},
    {"HMAC-SHA-256 16 B / Botan", "BM_Hmac_Ours/16", "BM_Hmac_Botan/16"},
    {"HMAC-SHA-256 64 B / nettle", "BM_Hmac_Ours/64", "BM_Hmac_Nettle/64"},
    {"HMAC-SHA-256 64 B / libgcrypt", "BM_Hmac_Ours/64", "BM_Hmac_Gcrypt/64"},
    {"HMAC-SHA-256 64 B / Botan", "BM_Hmac_Ours/64", "BM_Hmac_Botan/64"},
    {"HMAC-SHA-256 1 KiB / nettle", "BM_Hmac_Ours/1024", "BM_Hmac_Nettle/1024"},
    {"HMAC-SHA-256 1 KiB / libgcrypt", "BM_Hmac_Ours/1024", "BM_Hmac_Gcrypt/1024"},
    {"HMAC-SHA-256 1 KiB / Botan", "BM_Hmac_Ours/1024", "BM_Hmac_Botan/1024"},
    {"HMAC-SHA-256 16 KiB / nettle", "BM_Hmac_Ours/16384", "BM_Hmac_Nettle/16384"},
    {"HMAC-SHA-256 16 KiB / libgcrypt", "BM_Hmac_Ours/16384", "BM_Hmac_Gcrypt/16384"},
    {"HMAC-SHA-256 16 KiB / Botan", "BM_Hmac_Ours/16384", "BM_Hmac_Botan/16384"},
    {"HKDF-SHA-256 32 B / nettle", "BM_Hkdf_Ours", "BM_Hkdf_Nettle"},
    {"HKDF-SHA-256 32 B / libgcrypt", "BM_Hkdf_Ours", "BM_Hkdf_Gcrypt"},
    {"HKDF-SHA-256 32 B / Botan", "BM_Hkdf_Ours", "BM_Hkdf_Botan"},
    {"PBKDF2-SHA-256 10k / nettle", "BM_Pbkdf2_Ours", "BM_Pbkdf2_Nettle"},
    {"PBKDF2-SHA-256 10k / libgcrypt", "BM_Pbkdf2_Ours", "BM_Pbkdf2_Gcrypt"},
    {"PBKDF2-SHA-256 10k / Botan", "BM_Pbkdf2_Ours", "BM_Pbkdf2_Botan"},
};

// The opener is a local of main, so it outlives the provider loading and every run. If it reports
// failure, the program exits with 1 before anything is fetched or timed.
int main(int argc, char **argv) {
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    load_providers();
    return vnrbench::run_main(argc, argv);
}

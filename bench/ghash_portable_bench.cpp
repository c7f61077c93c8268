// The portable GHASH rows at 16 KiB: the integer multiply (ctmul, the
// constant-time default where no carry-less multiply instruction is, in the
// build's word size and the other one) beside the 4-bit table it replaced,
// POLYVAL through the same multiply, and AES-128-GCM over the portable AES
// with either GHASH; beside the peers' portable code: libgcrypt with its
// hardware features switched off (GCRYCTL_DISABLE_HWF) and nettle with its
// processor detection overridden (NETTLE_FAT_OVERRIDE=none, set before the
// program starts: it re-runs itself with the variable when it is unset).
// AES-128-GCM also goes through the cipher front end with every capability
// switched off.  The peers' portable GHASH is table-driven (nettle's 8-bit
// table, libgcrypt's 4-bit one): neither is constant time.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/aes.h"
#include "dravik/evp.h"
#include "dravik/modes.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/aes.h"
#include "internal/cpu_caps.h"
#include "internal/gcm.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <nettle/gcm.h>

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kLen = 16384;
const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const unsigned char kIv[12] = {0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};
const uint64_t kH[2] = {0x66e94bd4ef8a2c3bu, 0x884cfa59ca342b2eu};

using ghash_f = void (*)(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);

// GHASH (or POLYVAL) of kLen bytes per iteration under one table.
void ours_hash(benchmark::State &state, void (*init)(GCM128_U128 *, const uint64_t *), ghash_f hash) {
    GCM128_U128 T[16];
    init(T, kH);
    std::vector<unsigned char> in(kLen, 0x5a);
    unsigned char x[16] = {0};
    for (auto _ : state) {
        hash(x, T, in.data(), kLen);
        benchmark::DoNotOptimize(x);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}

void BM_Ghash_Table(benchmark::State &s) { ours_hash(s, vnr_gcm_init_4bit, vnr_gcm_ghash_4bit); }
void BM_Ghash_Ctmul(benchmark::State &s) { ours_hash(s, vnr_gcm_init_ctmul, vnr_gcm_ghash_ctmul); }
#if UINTPTR_MAX > 0xFFFFFFFFu
void BM_Ghash_CtmulOther(benchmark::State &s) { ours_hash(s, vnr_gcm_init_ctmul, vnr_gcm_ghash_ctmul32); }
#else
void BM_Ghash_CtmulOther(benchmark::State &s) { ours_hash(s, vnr_gcm_init_ctmul, vnr_gcm_ghash_ctmul64); }
#endif
void BM_Polyval_Ctmul(benchmark::State &s) { ours_hash(s, vnr_gcm_init_ctmul, vnr_polyval_hash_ctmul); }

// GMAC of kLen bytes: GHASH over the data and one AES block.
void BM_Ghash_Gcrypt(benchmark::State &state) {
    gcry_mac_hd_t h;
    bool ok = gcry_mac_open(&h, GCRY_MAC_GMAC_AES, 0, nullptr) == 0 && gcry_mac_setkey(h, kKey, 16) == 0;
    std::vector<unsigned char> in(kLen, 0x5a);
    unsigned char tag[16];
    for (auto _ : state) {
        ok = ok && gcry_mac_reset(h) == 0 && gcry_mac_setiv(h, kIv, 12) == 0;
        ok = ok && gcry_mac_write(h, in.data(), kLen) == 0;
        size_t n = sizeof tag;
        ok = ok && gcry_mac_read(h, tag, &n) == 0;
        benchmark::DoNotOptimize(tag);
    }
    if (!ok) state.SkipWithError("libgcrypt failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
    gcry_mac_close(h);
}

// GHASH of kLen bytes of additional data.
void BM_Ghash_Nettle(benchmark::State &state) {
    gcm_aes128_ctx c;
    gcm_aes128_set_key(&c, kKey);
    std::vector<unsigned char> in(kLen, 0x5a);
    for (auto _ : state) {
        gcm_aes128_set_iv(&c, sizeof kIv, kIv);
        gcm_aes128_update(&c, kLen, in.data());
        benchmark::DoNotOptimize(&c);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}

// AES-128-GCM of kLen bytes over the portable AES (its block function), the
// context's GHASH set to one row.
void ours_gcm(benchmark::State &state, const vnr_ghash_impl &row) {
    AES_KEY k;
    AES_set_encrypt_key(kKey, 128, &k);
    GCM128_CONTEXT ctx;
    CRYPTO_gcm128_init(&ctx, &k, vnr_aes_encrypt_block);
    ctx.ginit = row.init;
    ctx.gmult = row.gmult;
    ctx.ghash = row.ghash;
    row.init(ctx.Htable, ctx.H);
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen);
    unsigned char tag[16];
    bool ok = true;
    for (auto _ : state) {
        CRYPTO_gcm128_setiv(&ctx, kIv, sizeof kIv);
        ok = ok && CRYPTO_gcm128_encrypt(&ctx, in.data(), out.data(), kLen) == 0;
        CRYPTO_gcm128_tag(&ctx, tag, 16);
        benchmark::DoNotOptimize(tag);
    }
    if (!ok) state.SkipWithError("GCM failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}

constexpr vnr_ghash_impl kTable = {"4-bit", vnr_gcm_init_4bit, vnr_gcm_gmult_4bit, vnr_gcm_ghash_4bit};
constexpr vnr_ghash_impl kCtmul = {"ctmul", vnr_gcm_init_ctmul, vnr_gcm_gmult_ctmul, vnr_gcm_ghash_ctmul};

void BM_Gcm_Table(benchmark::State &s) { ours_gcm(s, kTable); }
void BM_Gcm_Ctmul(benchmark::State &s) { ours_gcm(s, kCtmul); }

// The same through the cipher front end with every capability switched off
// (the portable AES and GHASH rows the library selects).
void BM_Gcm_Evp(benchmark::State &state) {
    const uint64_t saved = vnr_cpu_caps_switch_off(~uint64_t{0});
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-128-GCM", nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen + 16);
    unsigned char tag[16];
    int n = 0;
    bool ok = c != nullptr;
    for (auto _ : state) {
        ok = ok && EVP_EncryptInit_ex2(ctx, c, kKey, kIv, nullptr) == 1;
        ok = ok && EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kLen)) == 1;
        ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + n, &n) == 1;
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tag", tag, sizeof tag), VNR_PARAM_make_end()};
        ok = ok && EVP_CIPHER_CTX_get_params(ctx, p) == 1;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("front end failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
    vnr_cpu_caps_switch_off(saved);
}

void BM_Gcm_Gcrypt(benchmark::State &state) {
    gcry_cipher_hd_t h;
    bool ok = gcry_cipher_open(&h, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_GCM, 0) == 0 &&
              gcry_cipher_setkey(h, kKey, 16) == 0;
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen);
    unsigned char tag[16];
    for (auto _ : state) {
        ok = ok && gcry_cipher_setiv(h, kIv, sizeof kIv) == 0 && gcry_cipher_final(h) == 0;
        ok = ok && gcry_cipher_encrypt(h, out.data(), kLen, in.data(), kLen) == 0;
        ok = ok && gcry_cipher_gettag(h, tag, 16) == 0;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("libgcrypt failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
    gcry_cipher_close(h);
}

void BM_Gcm_Nettle(benchmark::State &state) {
    gcm_aes128_ctx c;
    gcm_aes128_set_key(&c, kKey);
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen);
    unsigned char tag[16];
    for (auto _ : state) {
        gcm_aes128_set_iv(&c, sizeof kIv, kIv);
        gcm_aes128_encrypt(&c, kLen, out.data(), in.data());
        gcm_aes128_digest(&c, sizeof tag, tag);
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}

}  // namespace

BENCHMARK(BM_Ghash_Table);
BENCHMARK(BM_Ghash_Ctmul);
BENCHMARK(BM_Ghash_CtmulOther);
BENCHMARK(BM_Polyval_Ctmul);
BENCHMARK(BM_Ghash_Gcrypt);
BENCHMARK(BM_Ghash_Nettle);
BENCHMARK(BM_Gcm_Table);
BENCHMARK(BM_Gcm_Ctmul);
BENCHMARK(BM_Gcm_Evp);
BENCHMARK(BM_Gcm_Gcrypt);
BENCHMARK(BM_Gcm_Nettle);

// The goal: the constant-time rows within 1.5x of the table they replace.
VNR_BENCH_PAIR("GHASH 16 KiB ctmul / 4-bit table", "BM_Ghash_Ctmul", "BM_Ghash_Table", 1.5);
VNR_BENCH_PAIR("GHASH 16 KiB other word size / 4-bit table", "BM_Ghash_CtmulOther", "BM_Ghash_Table");
VNR_BENCH_PAIR("POLYVAL 16 KiB ctmul / 4-bit GHASH", "BM_Polyval_Ctmul", "BM_Ghash_Table");
VNR_BENCH_PAIR("GHASH 16 KiB ctmul / libgcrypt GMAC", "BM_Ghash_Ctmul", "BM_Ghash_Gcrypt");
VNR_BENCH_PAIR("GHASH 16 KiB ctmul / nettle", "BM_Ghash_Ctmul", "BM_Ghash_Nettle");
VNR_BENCH_PAIR("AES-128-GCM 16 KiB ctmul / 4-bit table", "BM_Gcm_Ctmul", "BM_Gcm_Table", 1.5);
VNR_BENCH_PAIR("AES-128-GCM 16 KiB front end / libgcrypt", "BM_Gcm_Evp", "BM_Gcm_Gcrypt");
VNR_BENCH_PAIR("AES-128-GCM 16 KiB front end / nettle", "BM_Gcm_Evp", "BM_Gcm_Nettle");

int main(int argc, char **argv) {
    // nettle reads its override when it is loaded, before main.
    if (std::getenv("NETTLE_FAT_OVERRIDE") == nullptr) {
        setenv("NETTLE_FAT_OVERRIDE", "none", 1);
        execv("/proc/self/exe", argv);
    }
    // libgcrypt's switches hold only before its initialisation.
    for (const char *f : {"intel-pclmul", "intel-aesni", "intel-ssse3", "intel-sse4.1", "intel-avx", "intel-avx2",
                          "intel-vaes-vpclmul", "intel-avx512", "intel-gfni", "intel-shaext"})
        gcry_control(GCRYCTL_DISABLE_HWF, f, nullptr);
    gcry_check_version(nullptr);
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    VNR_PROVIDER_load(nullptr, "default");
    return vnrbench::run_main(argc, argv);
}

// AES-128-XTS, AES-128-OCB, AES-128-CCM and AES-128-GCM-SIV at 16 KiB, and Camellia-128
// and SM4 in CBC mode at 16 KiB, through the cipher front end and the
// default provider, beside libgcrypt (and Botan for XTS, OCB, CCM and
// SIV-style AEADs, nettle for XTS and CCM) in the same run; the ratios follow the table.
//
// The peers use whatever their processor detection chooses: on most
// x86-64 machines that is AES-NI for the AES modes (and AES-NI-based
// paths for SM4 and Camellia in libgcrypt); ours takes the path the
// capability word chooses (AES-NI with the bulk XTS form here).

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/params.h"
#include "dravik/provider.h"

#include <benchmark/benchmark.h>
#include <botan/cipher_mode.h>
#include <gcrypt.h>
#include <nettle/ccm.h>
#include <nettle/xts.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// 16 KiB is 1024 whole 16-byte blocks, so XTS needs no ciphertext stealing and the CBC peers can
// run without padding.
constexpr size_t kLen = 16384;
// One key array for all ciphers, each reading only a prefix: 16 bytes for the AES-128, Camellia
// and SM4 modes, 32 for XTS, which takes two AES-128 keys. The two halves of that prefix differ.
const unsigned char kKey[64] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe, 0x2b, 0x73, 0xae, 0xf0, 0x85,
                                0x7d, 0x77, 0x81, 0x1f, 0x35, 0x2c, 0x07, 0x3b, 0x61, 0x08, 0xd7, 0x2d, 0x98,
                                0x10, 0xa3, 0x09, 0x14, 0xdf, 0xf4, 1,    2,    3,    4,    5,    6,    7,
                                8,    9,    10,   11,   12,   13,   14,   15,   16,   17,   18,   19,   20,
                                21,   22,   23,   24,   25,   26,   27,   28,   29,   30,   31,   32};
// Each mode reads as many leading bytes as its IV or nonce needs: 7 for CCM, 12 for OCB and
// GCM-SIV, 16 for XTS and CBC.
const unsigned char kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};

// One message of kLen bytes per iteration on a context keyed once, as the
// peers' rows keep their key: init with the IV, update, final (and for the
// AEADs the tag).
void ours(benchmark::State &state, const char *name, bool aead, size_t taglen = 16) {
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    // The output has 32 bytes more than the input because the final call may write after the data,
    // as a padded CBC message does with one extra block.
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen + 32);
    unsigned char tag[16];
    int n = 0;
    // The key goes in once, without an IV. From here ok only ever turns from true to false: after
    // a failure the && chain skips the remaining calls, and the row is marked as failed after the
    // loop.
    bool ok = c != nullptr && EVP_EncryptInit_ex2(ctx, c, kKey, nullptr, nullptr) == 1;
    const int ivlen = c != nullptr ? EVP_CIPHER_get_iv_length(c) : 0;
    for (auto _ : state) {
        // Null cipher and key keep those already set, so only the IV is renewed and the key
        // schedule isn't timed again. A cipher that reports an IV length of 0 gets a null pointer.
        ok = ok && EVP_EncryptInit_ex2(ctx, nullptr, nullptr, ivlen > 0 ? kIv : nullptr, nullptr) == 1;
        ok = ok && EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(kLen)) == 1;
        // The address is computed from the count that update left in n, before this call replaces
        // n with its own count.
        ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + n, &n) == 1;
        if (aead) {
            // The tag exists only once the message is finished, so it is read after the final
            // call. taglen may be at most 16, the size of the buffer.
            VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tag", tag, taglen), VNR_PARAM_make_end()};
            ok = ok && EVP_CIPHER_CTX_get_params(ctx, p) == 1;
        }
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("front end failed");
    // Lets the table show throughput: 1000 iterations count as 16,384,000 bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

// Serves every libgcrypt row except CCM, which needs its lengths announced. The key is set once
// before the loop, as in ours.
void gcrypt(benchmark::State &state, int algo, int mode, size_t keylen, size_t ivlen, bool aead) {
    gcry_cipher_hd_t h;
    bool ok = gcry_cipher_open(&h, algo, mode, 0) == 0 && gcry_cipher_setkey(h, kKey, keylen) == 0;
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen);
    unsigned char tag[16];
    for (auto _ : state) {
        // SIV and GCM-SIV take a new message (and IV) only after a reset.
        if (mode == GCRY_CIPHER_MODE_SIV || mode == GCRY_CIPHER_MODE_GCM_SIV) gcry_cipher_reset(h);
        // Setting the IV starts the next message under the same key.
        if (ivlen > 0) ok = ok && gcry_cipher_setiv(h, kIv, ivlen) == 0;
        // In libgcrypt this marks the next encrypt call as the last one, so it comes before the
        // data and not after it. OCB needs to know which block ends the message.
        if (aead) ok = ok && gcry_cipher_final(h) == 0;
        // Input and output have the same length: libgcrypt's CBC adds no padding by default, and
        // the tag is fetched separately.
        ok = ok && gcry_cipher_encrypt(h, out.data(), kLen, in.data(), kLen) == 0;
        if (aead) ok = ok && gcry_cipher_gettag(h, tag, 16) == 0;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("libgcrypt failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
    gcry_cipher_close(h);
}

// CCM takes the message and tag lengths before the data.
void gcrypt_ccm(benchmark::State &state) {
    gcry_cipher_hd_t h;
    bool ok = gcry_cipher_open(&h, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_CCM, 0) == 0 &&
              gcry_cipher_setkey(h, kKey, 16) == 0;
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen);
    unsigned char tag[12];
    // In the order libgcrypt expects: message length, associated data length, tag length.
    uint64_t lengths[3] = {kLen, 0, 12};
    for (auto _ : state) {
        // The nonce of 7 bytes leaves 15 - 7 = 8 bytes for CCM's length field. Setting it begins a
        // new message, so the lengths have to be given again after it and before the data: CCM
        // authenticates them in its first block.
        ok = ok && gcry_cipher_setiv(h, kIv, 7) == 0;
        ok = ok && gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lengths, sizeof lengths) == 0;
        ok = ok && gcry_cipher_encrypt(h, out.data(), kLen, in.data(), kLen) == 0;
        ok = ok && gcry_cipher_gettag(h, tag, 12) == 0;
        benchmark::DoNotOptimize(out.data());
    }
    if (!ok) state.SkipWithError("libgcrypt failed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
    gcry_cipher_close(h);
}

// Serves the Botan rows, with the mode, tag size and padding all chosen by the name string.
void botan(benchmark::State &state, const char *name, size_t keylen, size_t ivlen) {
    auto m = Botan::Cipher_Mode::create(name, Botan::ENCRYPTION);
    // Botan returns a null pointer for an algorithm its build doesn't have; the row is then
    // skipped and the rest of the run goes on.
    if (!m) {
        state.SkipWithError("Botan lacks it");
        return;
    }
    m->set_key(kKey, keylen);
    Botan::secure_vector<uint8_t> buf;
    for (auto _ : state) {
        // finish works in place and, for the AEADs, appends the tag, so the buffer must be set
        // back to kLen plain bytes each time. This refill is inside the timing.
        buf.assign(kLen, 0x5a);
        m->start(kIv, ivlen);
        m->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}

void BM_Xts_Ours(benchmark::State &s) { ours(s, "AES-128-XTS", false); }
// The 32 is two AES-128 keys, one for the data and one for the tweak; the 16 is the tweak itself.
void BM_Xts_Gcrypt(benchmark::State &s) { gcrypt(s, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_XTS, 32, 16, false); }
void BM_Xts_Botan(benchmark::State &s) { botan(s, "AES-128/XTS", 32, 16); }
void BM_Xts_Nettle(benchmark::State &state) {
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen);
    xts_aes128_key key;
    // Reads 32 bytes of kKey, both XTS keys. nettle's calls here return no status, so this row has
    // no failure check.
    xts_aes128_set_encrypt_key(&key, kKey);
    for (auto _ : state) {
        xts_aes128_encrypt_message(&key, kIv, kLen, out.data(), in.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}
void BM_Ocb_Ours(benchmark::State &s) { ours(s, "AES-128-OCB", true); }
void BM_Ocb_Gcrypt(benchmark::State &s) { gcrypt(s, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_OCB, 16, 12, true); }
void BM_Ocb_Botan(benchmark::State &s) { botan(s, "AES-128/OCB", 16, 12); }
// The default CCM parameters: a 7-byte nonce (L = 8), a 12-byte tag.
void BM_Ccm_Ours(benchmark::State &s) { ours(s, "AES-128-CCM", true, 12); }
void BM_Ccm_Gcrypt(benchmark::State &s) { gcrypt_ccm(s); }
// In Botan's name 12 is the tag length and 8 the size of the length field, which fixes the nonce
// at 15 - 8 = 7 bytes, the length passed last.
void BM_Ccm_Botan(benchmark::State &s) { botan(s, "AES-128/CCM(12,8)", 16, 7); }
void BM_Ccm_Nettle(benchmark::State &state) {
    std::vector<unsigned char> in(kLen, 0x5a), out(kLen + 12);
    ccm_aes128_ctx key;
    ccm_aes128_set_key(&key, kKey);
    for (auto _ : state) {
        // nettle wants the output length here, tag included: 16384 + 12 = 16396 bytes. It writes
        // the tag directly after the ciphertext, hence the larger buffer. The 0 and null pointer
        // are empty associated data.
        ccm_aes128_encrypt_message(&key, 7, kIv, 0, nullptr, 12, kLen + 12, out.data(), in.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}
void BM_GcmSiv_Ours(benchmark::State &s) { ours(s, "AES-128-GCM-SIV", true); }
void BM_GcmSiv_Gcrypt(benchmark::State &s) {
    gcrypt(s, GCRY_CIPHER_AES128, GCRY_CIPHER_MODE_GCM_SIV, 16, 12, true);
}
void BM_Camellia_Ours(benchmark::State &s) { ours(s, "CAMELLIA-128-CBC", false); }
void BM_Camellia_Gcrypt(benchmark::State &s) {
    gcrypt(s, GCRY_CIPHER_CAMELLIA128, GCRY_CIPHER_MODE_CBC, 16, 16, false);
}
// Without padding the output stays at 16384 bytes, as in the libgcrypt row.
void BM_Camellia_Botan(benchmark::State &s) { botan(s, "Camellia-128/CBC/NoPadding", 16, 16); }
void BM_Sm4_Ours(benchmark::State &s) { ours(s, "SM4-CBC", false); }
void BM_Sm4_Gcrypt(benchmark::State &s) { gcrypt(s, GCRY_CIPHER_SM4, GCRY_CIPHER_MODE_CBC, 16, 16, false); }
void BM_Sm4_Botan(benchmark::State &s) { botan(s, "SM4/CBC/NoPadding", 16, 16); }

}  // namespace

BENCHMARK(BM_Xts_Ours);
BENCHMARK(BM_Xts_Gcrypt);
BENCHMARK(BM_Xts_Botan);
BENCHMARK(BM_Xts_Nettle);
BENCHMARK(BM_Ocb_Ours);
BENCHMARK(BM_Ocb_Gcrypt);
BENCHMARK(BM_Ocb_Botan);
BENCHMARK(BM_Ccm_Ours);
BENCHMARK(BM_Ccm_Gcrypt);
BENCHMARK(BM_Ccm_Botan);
BENCHMARK(BM_Ccm_Nettle);
BENCHMARK(BM_GcmSiv_Ours);
BENCHMARK(BM_GcmSiv_Gcrypt);
BENCHMARK(BM_Camellia_Ours);
BENCHMARK(BM_Camellia_Gcrypt);
BENCHMARK(BM_Camellia_Botan);
BENCHMARK(BM_Sm4_Ours);
BENCHMARK(BM_Sm4_Gcrypt);
BENCHMARK(BM_Sm4_Botan);

// The second and third strings must match the registered function names exactly, ours first and
// the peer's second.
VNR_BENCH_PAIR("AES-128-XTS 16 KiB / libgcrypt", "BM_Xts_Ours", "BM_Xts_Gcrypt");
VNR_BENCH_PAIR("AES-128-XTS 16 KiB / Botan", "BM_Xts_Ours", "BM_Xts_Botan");
VNR_BENCH_PAIR("AES-128-XTS 16 KiB / nettle", "BM_Xts_Ours", "BM_Xts_Nettle");
VNR_BENCH_PAIR("AES-128-OCB 16 KiB / libgcrypt", "BM_Ocb_Ours", "BM_Ocb_Gcrypt");
VNR_BENCH_PAIR("AES-128-OCB 16 KiB / Botan", "BM_Ocb_Ours", "BM_Ocb_Botan");
VNR_BENCH_PAIR("AES-128-CCM 16 KiB / libgcrypt", "BM_Ccm_Ours", "BM_Ccm_Gcrypt");
VNR_BENCH_PAIR("AES-128-CCM 16 KiB / Botan", "BM_Ccm_Ours", "BM_Ccm_Botan");
VNR_BENCH_PAIR("AES-128-CCM 16 KiB / nettle", "BM_Ccm_Ours", "BM_Ccm_Nettle");
VNR_BENCH_PAIR("AES-128-GCM-SIV 16 KiB / libgcrypt", "BM_GcmSiv_Ours", "BM_GcmSiv_Gcrypt");
VNR_BENCH_PAIR("CAMELLIA-128-CBC 16 KiB / libgcrypt", "BM_Camellia_Ours", "BM_Camellia_Gcrypt");
VNR_BENCH_PAIR("CAMELLIA-128-CBC 16 KiB / Botan", "BM_Camellia_Ours", "BM_Camellia_Botan");
VNR_BENCH_PAIR("SM4-CBC 16 KiB / libgcrypt", "BM_Sm4_Ours", "BM_Sm4_Gcrypt");
VNR_BENCH_PAIR("SM4-CBC 16 KiB / Botan", "BM_Sm4_Ours", "BM_Sm4_Botan");

int main(int argc, char **argv) {
    // Lives until main returns, so it covers the whole run; if it can't be set up, the program
    // ends with status 1 before any row runs.
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    // Has to come before the rows run, since ours fetches its ciphers by name from the default
    // library context.
    VNR_PROVIDER_load(nullptr, "default");
    // libgcrypt requires this call before its other functions, because it also initialises the
    // library. The null argument asks for no minimum version.
    gcry_check_version(nullptr);
    return vnrbench::run_main(argc, argv);
}

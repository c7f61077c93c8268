// AES-128-OCB, AES-128-CCM and AES-128-GCM-SIV sealing 16 B, 64 B, 1 KiB and
// 16 KiB messages through the cipher front end with a reused context (a new
// nonce per message, the key set once, as a record layer uses it), beside
// libgcrypt, Botan and (for CCM) nettle in the same run; the ratios follow
// the table.  Run it once as it stands and once with VELNOR_CAPS_OFF=0x7000
// (the AVX-512 rows switched off, libgcrypt's too) to measure both kinds of
// x86-64 machine.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/params.h"
#include "dravik/provider.h"

#include <benchmark/benchmark.h>
#include <botan/aead.h>
#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/ccm.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

const unsigned char kKey[16] = {0x60, 0x3d, 0xeb, 0x10, 0x15, 0xca, 0x71, 0xbe,
                                0x2b, 0x73, 0xae, 0xf0, 0x85, 0x7d, 0x77, 0x81};
const unsigned char kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
const unsigned char kAad[13] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// CCM: a 12-byte nonce (L = 3), a 16-byte tag, as TLS's AES-128-CCM uses
// it; OCB and GCM-SIV: a 12-byte nonce and a 16-byte tag.  Every message
// carries the 13 bytes of a TLS record header as associated data.
constexpr size_t kNonce = 12, kTag = 16;

void bytes(benchmark::State &state, size_t len) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(len));
}

void ours(benchmark::State &state, const char *name, bool ccm) {
    const size_t len = static_cast<size_t>(state.range(0));
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, name, nullptr);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    std::vector<unsigned char> in(len, 0x5a), out(len + 32);
    unsigned char iv[kNonce], tag[kTag];
    std::memcpy(iv, kIv, kNonce);
    int n = 0;
    bool ok = c != nullptr && EVP_EncryptInit_ex2(ctx, c, nullptr, nullptr, nullptr) == 1;
    size_t ivlen = kNonce, taglen = kTag;
    VNR_PARAM setup[] = {VNR_PARAM_make_size_t("ivlen", &ivlen), VNR_PARAM_make_octet_string("tag", nullptr, taglen),
                         VNR_PARAM_make_end()};
    if (!ccm) setup[1] = VNR_PARAM_make_end();
    ok = ok && EVP_CIPHER_CTX_set_params(ctx, setup) == 1;
    ok = ok && EVP_EncryptInit_ex2(ctx, nullptr, kKey, nullptr, nullptr) == 1;
    for (auto _ : state) {
        ++iv[kNonce - 1];
        ok = ok && EVP_EncryptInit_ex2(ctx, nullptr, nullptr, iv, nullptr) == 1;
        if (ccm) ok = ok && EVP_EncryptUpdate(ctx, nullptr, &n, nullptr, static_cast<int>(len)) == 1;
        ok = ok && EVP_EncryptUpdate(ctx, nullptr, &n, kAad, sizeof kAad) == 1;
        ok = ok && EVP_EncryptUpdate(ctx, out.data(), &n, in.data(), static_cast<int>(len)) == 1;
        ok = ok && EVP_EncryptFinal_ex(ctx, out.data() + n, &n) == 1;
        VNR_PARAM p[] = {VNR_PARAM_make_octet_string("tag", tag, kTag), VNR_PARAM_make_end()};
        ok = ok && EVP_CIPHER_CTX_get_params(ctx, p) == 1;
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(tag);
    }
    if (!ok) state.SkipWithError("front end failed");
    bytes(state, len);
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(c);
}

void gcrypt(benchmark::State &state, int mode) {
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(len, 0x5a), out(len);
    unsigned char iv[kNonce], tag[kTag];
    std::memcpy(iv, kIv, kNonce);
    gcry_cipher_hd_t h;
    bool ok = gcry_cipher_open(&h, GCRY_CIPHER_AES128, mode, 0) == 0 && gcry_cipher_setkey(h, kKey, 16) == 0;
    for (auto _ : state) {
        ++iv[kNonce - 1];
        // GCM-SIV takes a new nonce only after a reset.
        if (mode == GCRY_CIPHER_MODE_GCM_SIV) gcry_cipher_reset(h);
        ok = ok && gcry_cipher_setiv(h, iv, kNonce) == 0;
        if (mode == GCRY_CIPHER_MODE_CCM) {
            uint64_t lengths[3] = {len, sizeof kAad, kTag};
            ok = ok && gcry_cipher_ctl(h, GCRYCTL_SET_CCM_LENGTHS, lengths, sizeof lengths) == 0;
        }
        ok = ok && gcry_cipher_authenticate(h, kAad, sizeof kAad) == 0;
        ok = ok && gcry_cipher_final(h) == 0;
        ok = ok && gcry_cipher_encrypt(h, out.data(), len, in.data(), len) == 0;
        ok = ok && gcry_cipher_gettag(h, tag, kTag) == 0;
        benchmark::DoNotOptimize(out.data());
        benchmark::DoNotOptimize(tag);
    }
    if (!ok) state.SkipWithError("libgcrypt failed");
    bytes(state, len);
    gcry_cipher_close(h);
}

void botan(benchmark::State &state, const char *name) {
    const size_t len = static_cast<size_t>(state.range(0));
    auto m = Botan::AEAD_Mode::create(name, Botan::ENCRYPTION);
    if (!m) {
        state.SkipWithError("Botan lacks it");
        return;
    }
    m->set_key(kKey, 16);
    unsigned char iv[kNonce];
    std::memcpy(iv, kIv, kNonce);
    Botan::secure_vector<uint8_t> buf;
    buf.reserve(len + kTag);
    for (auto _ : state) {
        ++iv[kNonce - 1];
        buf.assign(len, 0x5a);
        m->set_associated_data(kAad, sizeof kAad);
        m->start(iv, kNonce);
        m->finish(buf);
        benchmark::DoNotOptimize(buf.data());
    }
    bytes(state, len);
}

void BM_Ocb_Ours(benchmark::State &s) { ours(s, "AES-128-OCB", false); }
void BM_Ocb_Gcrypt(benchmark::State &s) { gcrypt(s, GCRY_CIPHER_MODE_OCB); }
void BM_Ocb_Botan(benchmark::State &s) { botan(s, "AES-128/OCB"); }
void BM_Ccm_Ours(benchmark::State &s) { ours(s, "AES-128-CCM", true); }
void BM_Ccm_Gcrypt(benchmark::State &s) { gcrypt(s, GCRY_CIPHER_MODE_CCM); }
void BM_Ccm_Botan(benchmark::State &s) { botan(s, "AES-128/CCM(16,3)"); }
void BM_Ccm_Nettle(benchmark::State &state) {
    const size_t len = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> in(len, 0x5a), out(len + kTag);
    unsigned char iv[kNonce];
    std::memcpy(iv, kIv, kNonce);
    aes128_ctx key;
    aes128_set_encrypt_key(&key, kKey);
    for (auto _ : state) {
        ++iv[kNonce - 1];
        ccm_encrypt_message(&key, reinterpret_cast<nettle_cipher_func *>(aes128_encrypt), kNonce, iv,
                            sizeof kAad, kAad, kTag, len + kTag, out.data(), in.data());
        benchmark::DoNotOptimize(out.data());
    }
    bytes(state, len);
}
void BM_GcmSiv_Ours(benchmark::State &s) { ours(s, "AES-128-GCM-SIV", false); }
void BM_GcmSiv_Gcrypt(benchmark::State &s) { gcrypt(s, GCRY_CIPHER_MODE_GCM_SIV); }

#define SIZES ->Arg(16)->Arg(64)->Arg(1024)->Arg(16384)

}  // namespace

BENCHMARK(BM_Ocb_Ours) SIZES;
BENCHMARK(BM_Ocb_Gcrypt) SIZES;
BENCHMARK(BM_Ocb_Botan) SIZES;
BENCHMARK(BM_Ccm_Ours) SIZES;
BENCHMARK(BM_Ccm_Gcrypt) SIZES;
BENCHMARK(BM_Ccm_Botan) SIZES;
BENCHMARK(BM_Ccm_Nettle) SIZES;
BENCHMARK(BM_GcmSiv_Ours) SIZES;
BENCHMARK(BM_GcmSiv_Gcrypt) SIZES;

int main(int argc, char **argv) {
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    VNR_PROVIDER_load(nullptr, "default");
    // With the AVX-512 bits off (VELNOR_CAPS_OFF, which the library reads),
    // libgcrypt's AVX-512 paths go off too: both sides as on a machine
    // without AVX-512.
    const char *off = std::getenv("VELNOR_CAPS_OFF");
    if (off != nullptr && (std::strtoull(off, nullptr, 0) & 0x7000) != 0)
        gcry_control(GCRYCTL_DISABLE_HWF, "intel-avx512", nullptr);
    gcry_check_version(nullptr);
    const std::vector<std::string> sizes = {"/16", "/64", "/1024", "/16384"};
    // The targets are time ratios (ours / peer): at most 1 for a throughput
    // at or ahead of the peer; CCM, serial by nature, within 0.95 of its
    // throughput at 16 KiB.
    vnrbench::add_pairs("AES-128-OCB / libgcrypt", "BM_Ocb_Ours", "BM_Ocb_Gcrypt", sizes, 1.0);
    vnrbench::add_pairs("AES-128-OCB / Botan", "BM_Ocb_Ours", "BM_Ocb_Botan", sizes, 1.0);
    for (const auto &[peer, bm] : {std::pair{"libgcrypt", "BM_Ccm_Gcrypt"}, {"Botan", "BM_Ccm_Botan"},
                                   {"nettle", "BM_Ccm_Nettle"}}) {
        vnrbench::add_pairs((std::string("AES-128-CCM / ") + peer).c_str(), "BM_Ccm_Ours", bm,
                            {"/16", "/64", "/1024"}, 1.0);
        vnrbench::add_pairs((std::string("AES-128-CCM / ") + peer).c_str(), "BM_Ccm_Ours", bm, {"/16384"}, 1.05);
    }
    vnrbench::add_pairs("AES-128-GCM-SIV / libgcrypt", "BM_GcmSiv_Ours", "BM_GcmSiv_Gcrypt", sizes, 1.0);
    return vnrbench::run_main(argc, argv);
}

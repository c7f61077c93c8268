// The portable AES against the code it replaced and against the peers'
// portable code: AES-128-CTR and AES-128-GCM at 64 bytes and 16 KiB, and
// AES-128 key set-up, through the bitsliced row ("bitsliced"), through the
// variable-time table AES the library shipped before (bench/portable_peers.h,
// "table"), and through nettle, libgcrypt and Botan with their hardware
// paths switched off; the ratios follow the run (time per iteration, ours
// over theirs; the target for bitsliced over table is 1.5).
//
// Every capability bit of the opener is switched off, so GCM's GHASH is the
// portable row the library chooses where no hardware row applies, for the
// bitsliced and the table runs alike.  The program starts itself again
// with nettle's capability override set empty (nettle reads it when it is
// loaded): nettle then runs its baseline code (on x86-64 its table-driven
// assembly, it has no C path to select), libgcrypt runs with every
// hardware feature disabled, Botan with its processor bits cleared.

#include "bench_ratio.h"
#include "portable_peers.h"
#include "unit_fixture.h"

#include "dravik/aes.h"
#include "dravik/init.h"
#include "dravik/modes.h"
#include "internal/aes.h"
#include "internal/cpu_caps.h"

#include <benchmark/benchmark.h>
#include <botan/aead.h>
#include <botan/block_cipher.h>
#include <botan/cpuid.h>
#include <botan/stream_cipher.h>
#include <gcrypt.h>
#include <nettle/aes.h>
#include <nettle/ctr.h>
#include <nettle/gcm.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

enum class Op { ctr, gcm, keysetup };

const unsigned char kKey[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
const unsigned char kNonce[12] = {0xca, 0xfe, 0xba, 0xbe, 0xfa, 0xce, 0xdb, 0xad, 0xde, 0xca, 0xf8, 0x88};
const unsigned char kAad[16] = {0xfe, 0xed, 0xfa, 0xce, 0xde, 0xad, 0xbe, 0xef,
                                0xfe, 0xed, 0xfa, 0xce, 0xde, 0xad, 0xbe, 0xef};

struct Buffers {
    explicit Buffers(size_t n) : in(n, 0x5a), out(n + 16) {}
    std::vector<unsigned char> in, out;
    unsigned char iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    unsigned char tag[16] = {};
};

void finish(benchmark::State &state, Op op, size_t n) {
    if (op == Op::keysetup)
        state.SetItemsProcessed(state.iterations());
    else
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(n));
}

// ---- Dravik: the bitsliced row and the old table code -----------------------

// An opener with every capability bit off: AES and GHASH on their portable
// rows.
struct PortableOpener {
    PortableOpener() {
        VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
        saved = vnr_cpu_caps_switch_off(~uint64_t{0});
    }
    ~PortableOpener() { vnr_cpu_caps_switch_off(saved); }
    vnrtest::UnitOpener opener;
    uint64_t saved = 0;
};

template <bool Bitsliced>
void run_dravik(benchmark::State &state, Op op, size_t n) {
    PortableOpener portable;
    const vnr_aes_impl *row = vnr_aes_impl_choose();
    if (Bitsliced && std::strcmp(row->name, "bitsliced") != 0) {
        state.SkipWithError("the portable row is not chosen");
        return;
    }
    auto set_key = [](AES_KEY *k) {
        return Bitsliced ? AES_set_encrypt_key(kKey, 128, k) : vnrbench::table_aes::set_encrypt_key(kKey, 128, k);
    };
    const block128_f block = Bitsliced ? row->encrypt : vnrbench::table_aes::encrypt;
    Buffers b(n);
    AES_KEY ek;
    set_key(&ek);
    GCM128_CONTEXT gcm;
    CRYPTO_gcm128_init(&gcm, &ek, block);
    unsigned char ecount[16] = {};
    unsigned num = 0;
    for (auto _ : state) {
        switch (op) {
            case Op::ctr:
                if (Bitsliced)
                    CRYPTO_ctr128_encrypt_ctr32(b.in.data(), b.out.data(), n, &ek, b.iv, ecount, &num, row->ctr);
                else
                    CRYPTO_ctr128_encrypt(b.in.data(), b.out.data(), n, &ek, b.iv, ecount, &num, block);
                break;
            case Op::gcm:
                CRYPTO_gcm128_setiv(&gcm, kNonce, 12);
                CRYPTO_gcm128_aad(&gcm, kAad, sizeof kAad);
                if (Bitsliced)
                    CRYPTO_gcm128_encrypt_ctr32(&gcm, b.in.data(), b.out.data(), n, row->ctr);
                else
                    CRYPTO_gcm128_encrypt(&gcm, b.in.data(), b.out.data(), n);
                CRYPTO_gcm128_tag(&gcm, b.tag, 16);
                break;
            case Op::keysetup: set_key(&ek); break;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::DoNotOptimize(&ek);
    }
    finish(state, op, n);
}

// ---- nettle ----------------------------------------------------------------

void run_nettle(benchmark::State &state, Op op, size_t n) {
    Buffers b(n);
    aes128_ctx ek;
    aes128_set_encrypt_key(&ek, kKey);
    gcm_aes128_ctx gcm;
    gcm_aes128_set_key(&gcm, kKey);
    for (auto _ : state) {
        switch (op) {
            case Op::ctr:
                ctr_crypt(&ek, reinterpret_cast<nettle_cipher_func *>(aes128_encrypt), 16, b.iv, n, b.out.data(),
                          b.in.data());
                break;
            case Op::gcm:
                gcm_aes128_set_iv(&gcm, 12, kNonce);
                gcm_aes128_update(&gcm, sizeof kAad, kAad);
                gcm_aes128_encrypt(&gcm, n, b.out.data(), b.in.data());
                gcm_aes128_digest(&gcm, 16, b.tag);
                break;
            case Op::keysetup: aes128_set_encrypt_key(&ek, kKey); break;
        }
        benchmark::DoNotOptimize(b.out.data());
        benchmark::DoNotOptimize(&ek);
    }
    finish(state, op, n);
}

// ---- libgcrypt -------------------------------------------------------------

void run_gcrypt(benchmark::State &state, Op op, size_t n) {
    Buffers b(n);
    const int mode = op == Op::gcm ? GCRY_CIPHER_MODE_GCM : op == Op::ctr ? GCRY_CIPHER_MODE_CTR : GCRY_CIPHER_MODE_ECB;
    gcry_cipher_hd_t h;
    if (gcry_cipher_open(&h, GCRY_CIPHER_AES128, mode, 0) || gcry_cipher_setkey(h, kKey, 16)) {
        state.SkipWithError("libgcrypt refused the cipher");
        return;
    }
    if (op == Op::ctr) gcry_cipher_setctr(h, b.iv, 16);
    for (auto _ : state) {
        switch (op) {
            case Op::ctr: gcry_cipher_encrypt(h, b.out.data(), n, b.in.data(), n); break;
            case Op::gcm:
                gcry_cipher_setiv(h, kNonce, 12);
                gcry_cipher_authenticate(h, kAad, sizeof kAad);
                gcry_cipher_final(h);
                gcry_cipher_encrypt(h, b.out.data(), n, b.in.data(), n);
                gcry_cipher_gettag(h, b.tag, 16);
                break;
            case Op::keysetup: gcry_cipher_setkey(h, kKey, 16); break;
        }
        benchmark::DoNotOptimize(b.out.data());
    }
    gcry_cipher_close(h);
    finish(state, op, n);
}

// ---- Botan -----------------------------------------------------------------

void run_botan(benchmark::State &state, Op op, size_t n) {
    Buffers b(n);
    std::unique_ptr<Botan::BlockCipher> block = Botan::BlockCipher::create("AES-128");
    std::unique_ptr<Botan::StreamCipher> ctr = Botan::StreamCipher::create("CTR-BE(AES-128)");
    std::unique_ptr<Botan::AEAD_Mode> gcm = Botan::AEAD_Mode::create("AES-128/GCM", Botan::ENCRYPTION);
    block->set_key(kKey, 16);
    ctr->set_key(kKey, 16);
    ctr->set_iv(b.iv, 16);
    gcm->set_key(kKey, 16);
    Botan::secure_vector<uint8_t> buf;
    buf.reserve(n + 16);
    for (auto _ : state) {
        switch (op) {
            case Op::ctr: ctr->cipher(b.in.data(), b.out.data(), n); break;
            case Op::gcm:
                buf.assign(n, 0x5a);
                gcm->set_associated_data(kAad, sizeof kAad);
                gcm->start(kNonce, 12);
                gcm->finish(buf);
                benchmark::DoNotOptimize(buf.data());
                break;
            case Op::keysetup: block->set_key(kKey, 16); break;
        }
        benchmark::DoNotOptimize(b.out.data());
    }
    finish(state, op, n);
}

}  // namespace

int main(int argc, char **argv) {
    if (!std::getenv("VNR_BENCH_PORTABLE_PEERS")) {
        setenv("VNR_BENCH_PORTABLE_PEERS", "1", 1);
        setenv("NETTLE_FAT_OVERRIDE", "", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        return 1;
    }
    for (const char *f : {"intel-aesni", "intel-ssse3", "intel-avx", "intel-avx2", "intel-vaes-vpclmul",
                          "intel-avx512", "intel-pclmul", "intel-shaext", "intel-gfni"})
        gcry_control(GCRYCTL_DISABLE_HWF, f, nullptr);
    for (auto bit : {Botan::CPUID::CPUID_AESNI_BIT, Botan::CPUID::CPUID_SSSE3_BIT, Botan::CPUID::CPUID_AVX2_BIT,
                     Botan::CPUID::CPUID_AVX512_AES_BIT, Botan::CPUID::CPUID_AVX512F_BIT, Botan::CPUID::CPUID_CLMUL_BIT,
                     Botan::CPUID::CPUID_AVX512_CLMUL_BIT})
        Botan::CPUID::clear_cpuid_bit(bit);
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);

    using Fn = void (*)(benchmark::State &, Op, size_t);
    const struct {
        const char *name;
        Fn fn;
    } impls[] = {{"bitsliced", run_dravik<true>},
                 {"table", run_dravik<false>},
                 {"nettle", run_nettle},
                 {"libgcrypt", run_gcrypt},
                 {"botan", run_botan}};
    const struct {
        const char *name;
        Op op;
        size_t n;
    } cases[] = {{"AES-128-CTR/64", Op::ctr, 64},
                 {"AES-128-CTR/16384", Op::ctr, 16384},
                 {"AES-128-GCM/64", Op::gcm, 64},
                 {"AES-128-GCM/16384", Op::gcm, 16384},
                 {"AES-128/key-setup", Op::keysetup, 0}};
    // Named strings that outlive the registration (the pairs keep copies).
    for (const auto &c : cases) {
        for (const auto &impl : impls)
            benchmark::RegisterBenchmark((std::string(c.name) + "/" + impl.name).c_str(), impl.fn, c.op, c.n);
        const std::string ours = std::string(c.name) + "/bitsliced";
        vnrbench::pairs().push_back({std::string(c.name) + " bitsliced / table", ours, std::string(c.name) + "/table", 1.5});
        for (const char *peer : {"nettle", "libgcrypt", "botan"})
            vnrbench::pairs().push_back(
                {std::string(c.name) + " bitsliced / " + peer, ours, std::string(c.name) + "/" + peer, 0});
    }
    return vnrbench::run_main(argc, argv);
}

// The legacy ciphers at 16 KiB beside nettle and libgcrypt in the same run:
// DES and three-key triple DES, Blowfish, CAST5, RC2 and SEED in CBC
// encryption, IDEA in CBC encryption (libgcrypt only), RC4, and the DES
// key schedule; the ratios ours / peer follow the run.

#include "bench_ratio.h"

#include "dravik/blowfish.h"
#include "dravik/cast.h"
#include "dravik/des.h"
#include "dravik/idea.h"
#include "dravik/rc2.h"
#include "dravik/rc4.h"
#include "dravik/seed.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>
#include <nettle/arcfour.h>
#include <nettle/arctwo.h>
#include <nettle/blowfish.h>
#include <nettle/cast128.h>
#include <nettle/cbc.h>
#include <nettle/des.h>

#include <vector>

namespace {

// Measures the older ciphers' speed on equal work across three libraries. Each cipher run makes
// its own Buf, sets its key outside the timing and hands one encryption call to bytes_loop, which
// repeats it and reports throughput; the libgcrypt runs share gcry_loop for this. The two
// key-schedule runs time the key setup itself instead. Static registrations name the benchmarks
// and their pairs before main starts, and main readies libgcrypt before vnrbench::run_main takes
// over.
constexpr size_t kLen = 16384;
// Single DES uses the first 8 bytes, the 16-byte-key ciphers the first 16 and triple DES all 24,
// so every library is keyed from the same bytes.
const unsigned char kKey[24] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98,
                                0x76, 0x54, 0x32, 0x10, 0x89, 0xab, 0xcd, 0xef, 0x01, 0x23, 0x45, 0x67};

struct Buf {
    // The vector type is spelled out because a default member initializer cannot use bare
    // parentheses, and braces would be read as a list of elements. Filling both buffers here also
    // touches their memory before any timing.
    std::vector<unsigned char> in = std::vector<unsigned char>(kLen, 0x5a), out = std::vector<unsigned char>(kLen);
    // Sized for the largest block in use: SEED takes all 16 bytes, the ciphers with 8-byte blocks
    // the first 8.
    unsigned char iv[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
};

template <class F>
void bytes_loop(benchmark::State &state, F &&f) {
    for (auto _ : state) {
        f();
        // Makes the compiler treat the output as read, so the writes of one pass are not dropped
        // because the next overwrites them.
        benchmark::ClobberMemory();
    }
    // Holds only if f handles exactly kLen bytes per call; 1000 iterations report 16,384,000
    // bytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(kLen));
}

// ---- ours ---------------------------------------------------------------------

void BM_Ours_DES_CBC(benchmark::State &state) {
    Buf b;
    DES_KEY ks;
    DES_set_key_unchecked(kKey, &ks);
    bytes_loop(state, [&] { DES_ncbc_encrypt(b.in.data(), b.out.data(), kLen, &ks, b.iv, DES_ENCRYPT); });
}
void BM_Ours_3DES_CBC(benchmark::State &state) {
    Buf b;
    DES_KEY k1, k2, k3;
    DES_set_key_unchecked(kKey, &k1);
    // Offsets 0, 8 and 16 split kKey into the three DES keys, the same layout des3_set_key and
    // libgcrypt take as one 24-byte key.
    DES_set_key_unchecked(kKey + 8, &k2);
    DES_set_key_unchecked(kKey + 16, &k3);
    bytes_loop(state,
               [&] { DES_ede3_cbc_encrypt(b.in.data(), b.out.data(), kLen, &k1, &k2, &k3, b.iv, DES_ENCRYPT); });
}
void BM_Ours_BF_CBC(benchmark::State &state) {
    Buf b;
    BF_KEY ks;
    BF_set_key(&ks, 16, kKey);
    bytes_loop(state, [&] { BF_cbc_encrypt(b.in.data(), b.out.data(), kLen, &ks, b.iv, BF_ENCRYPT); });
}
void BM_Ours_CAST5_CBC(benchmark::State &state) {
    Buf b;
    CAST_KEY ks;
    CAST_set_key(&ks, 16, kKey);
    bytes_loop(state, [&] { CAST_cbc_encrypt(b.in.data(), b.out.data(), kLen, &ks, b.iv, CAST_ENCRYPT); });
}
void BM_Ours_RC2_CBC(benchmark::State &state) {
    Buf b;
    RC2_KEY ks;
    // 128 is the effective key length in bits, matched by arctwo_set_key_ekb below and by
    // libgcrypt's RFC2268_128, so the three expand the same key strength.
    RC2_set_key(&ks, 16, kKey, 128);
    bytes_loop(state, [&] { RC2_cbc_encrypt(b.in.data(), b.out.data(), kLen, &ks, b.iv, RC2_ENCRYPT); });
}
void BM_Ours_IDEA_CBC(benchmark::State &state) {
    Buf b;
    IDEA_KEY ks;
    IDEA_set_encrypt_key(kKey, &ks);
    bytes_loop(state, [&] { IDEA_cbc_encrypt(b.in.data(), b.out.data(), kLen, &ks, b.iv, IDEA_ENCRYPT); });
}
void BM_Ours_SEED_CBC(benchmark::State &state) {
    Buf b;
    SEED_KEY ks;
    SEED_set_key(kKey, &ks);
    bytes_loop(state, [&] { SEED_cbc_encrypt(b.in.data(), b.out.data(), kLen, &ks, b.iv, 1); });
}
void BM_Ours_RC4(benchmark::State &state) {
    Buf b;
    RC4_KEY ks;
    RC4_set_key(&ks, 16, kKey);
    bytes_loop(state, [&] { RC4_crypt(&ks, kLen, b.in.data(), b.out.data()); });
}
void BM_Ours_DES_KeySchedule(benchmark::State &state) {
    DES_KEY ks;
    for (auto _ : state) {
        // No byte count is set here or in the nettle twin, so these two report time per schedule
        // and no throughput.
        DES_set_key_unchecked(kKey, &ks);
        benchmark::DoNotOptimize(ks);
    }
}

// ---- nettle ---------------------------------------------------------------------

void BM_Nettle_DES_CBC(benchmark::State &state) {
    Buf b;
    des_ctx c;
    des_set_key(&c, kKey);
    bytes_loop(state, [&] {
        // des_encrypt takes a typed context while cbc_encrypt wants a callback on const void *,
        // hence the cast. nettle puts the destination before the source, the reverse of our calls;
        // both are unsigned char pointers, so a swap would still compile. The IV is updated in
        // place, so each iteration continues the chain of the last.
        cbc_encrypt(&c, reinterpret_cast<nettle_cipher_func *>(des_encrypt), 8, b.iv, kLen, b.out.data(), b.in.data());
    });
}
void BM_Nettle_3DES_CBC(benchmark::State &state) {
    Buf b;
    des3_ctx c;
    des3_set_key(&c, kKey);
    bytes_loop(state, [&] {
        cbc_encrypt(&c, reinterpret_cast<nettle_cipher_func *>(des3_encrypt), 8, b.iv, kLen, b.out.data(),
                    b.in.data());
    });
}
void BM_Nettle_BF_CBC(benchmark::State &state) {
    Buf b;
    blowfish_ctx c;
    blowfish_set_key(&c, 16, kKey);
    bytes_loop(state, [&] {
        cbc_encrypt(&c, reinterpret_cast<nettle_cipher_func *>(blowfish_encrypt), 8, b.iv, kLen, b.out.data(),
                    b.in.data());
    });
}
void BM_Nettle_CAST5_CBC(benchmark::State &state) {
    Buf b;
    cast128_ctx c;
    cast5_set_key(&c, 16, kKey);
    bytes_loop(state, [&] {
        cbc_encrypt(&c, reinterpret_cast<nettle_cipher_func *>(cast128_encrypt), 8, b.iv, kLen, b.out.data(),
                    b.in.data());
    });
}
void BM_Nettle_RC2_CBC(benchmark::State &state) {
    Buf b;
    arctwo_ctx c;
    arctwo_set_key_ekb(&c, 16, kKey, 128);
    bytes_loop(state, [&] {
        cbc_encrypt(&c, reinterpret_cast<nettle_cipher_func *>(arctwo_encrypt), 8, b.iv, kLen, b.out.data(),
                    b.in.data());
    });
}
void BM_Nettle_RC4(benchmark::State &state) {
    Buf b;
    arcfour_ctx c;
    arcfour_set_key(&c, 16, kKey);
    bytes_loop(state, [&] { arcfour_crypt(&c, kLen, b.out.data(), b.in.data()); });
}
void BM_Nettle_DES_KeySchedule(benchmark::State &state) {
    des_ctx c;
    for (auto _ : state) {
        des_set_key(&c, kKey);
        benchmark::DoNotOptimize(c);
    }
}

// ---- libgcrypt ------------------------------------------------------------------

void gcry_loop(benchmark::State &state, int algo, int mode, size_t keylen) {
    Buf b;
    gcry_cipher_hd_t h;
    if (gcry_cipher_open(&h, algo, mode, 0) != 0 || gcry_cipher_setkey(h, kKey, keylen) != 0) {
        state.SkipWithError("libgcrypt refused the cipher");
        return;
    }
    const size_t bl = gcry_cipher_get_algo_blklen(algo);
    // The IV length must equal the block length, 8 bytes for most of these ciphers and 16 for
    // SEED. The RC4 run uses stream mode and has no IV to set.
    if (mode == GCRY_CIPHER_MODE_CBC) gcry_cipher_setiv(h, b.iv, bl);
    // CBC without padding takes whole blocks only, so kLen must stay a multiple of both sizes:
    // 16384 is 2048 blocks of 8 or 1024 of 16.
    bytes_loop(state, [&] { gcry_cipher_encrypt(h, b.out.data(), kLen, b.in.data(), kLen); });
    gcry_cipher_close(h);
}
// The last argument is the key length in bytes, which must suit the algorithm: 8 for DES, 24 for
// triple DES, 16 for the rest.
void BM_Gcrypt_DES_CBC(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_DES, GCRY_CIPHER_MODE_CBC, 8); }
void BM_Gcrypt_3DES_CBC(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_3DES, GCRY_CIPHER_MODE_CBC, 24); }
void BM_Gcrypt_BF_CBC(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_BLOWFISH, GCRY_CIPHER_MODE_CBC, 16); }
void BM_Gcrypt_CAST5_CBC(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_CAST5, GCRY_CIPHER_MODE_CBC, 16); }
void BM_Gcrypt_RC2_CBC(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_RFC2268_128, GCRY_CIPHER_MODE_CBC, 16); }
void BM_Gcrypt_IDEA_CBC(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_IDEA, GCRY_CIPHER_MODE_CBC, 16); }
void BM_Gcrypt_SEED_CBC(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_SEED, GCRY_CIPHER_MODE_CBC, 16); }
void BM_Gcrypt_RC4(benchmark::State &s) { gcry_loop(s, GCRY_CIPHER_ARCFOUR, GCRY_CIPHER_MODE_STREAM, 16); }

}  // namespace

// Needs all three functions BM_Ours_, BM_Nettle_ and BM_Gcrypt_ to exist for the name. Pasting
// also makes 3DES_CBC usable, since a token starting with a digit becomes a valid identifier once
// a prefix stands before it.
#define VNR_LEGACY_BENCH(name)                    \
    BENCHMARK(BM_Ours_##name);                    \
    BENCHMARK(BM_Nettle_##name);                  \
    BENCHMARK(BM_Gcrypt_##name);                  \
    static vnrbench::pair_registrar pair_n_##name( \
        #name " ours / nettle", "BM_Ours_" #name, "BM_Nettle_" #name); \
    static vnrbench::pair_registrar pair_g_##name( \
        #name " ours / libgcrypt", "BM_Ours_" #name, "BM_Gcrypt_" #name);

VNR_LEGACY_BENCH(DES_CBC)
VNR_LEGACY_BENCH(3DES_CBC)
VNR_LEGACY_BENCH(BF_CBC)
VNR_LEGACY_BENCH(CAST5_CBC)
VNR_LEGACY_BENCH(RC2_CBC)
VNR_LEGACY_BENCH(RC4)
#undef VNR_LEGACY_BENCH

BENCHMARK(BM_Ours_IDEA_CBC);
// IDEA and SEED have no nettle run and the key schedule no libgcrypt run, so these are registered
// by hand instead of through the macro.
BENCHMARK(BM_Gcrypt_IDEA_CBC);
BENCHMARK(BM_Ours_SEED_CBC);
BENCHMARK(BM_Gcrypt_SEED_CBC);
BENCHMARK(BM_Ours_DES_KeySchedule);
BENCHMARK(BM_Nettle_DES_KeySchedule);
// Here the names are typed out, so renaming a benchmark function means changing its string too.
static vnrbench::pair_registrar pair_idea("IDEA_CBC ours / libgcrypt", "BM_Ours_IDEA_CBC", "BM_Gcrypt_IDEA_CBC");
static vnrbench::pair_registrar pair_seed("SEED_CBC ours / libgcrypt", "BM_Ours_SEED_CBC", "BM_Gcrypt_SEED_CBC");
static vnrbench::pair_registrar pair_ks("DES key schedule ours / nettle", "BM_Ours_DES_KeySchedule",
                                        "BM_Nettle_DES_KeySchedule");

int main(int argc, char **argv) {
    // Initialises libgcrypt, which has to happen before its other functions are used.
    gcry_check_version(nullptr);
    return vnrbench::run_main(argc, argv);
}

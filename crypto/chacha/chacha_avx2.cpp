// ChaCha20 with AVX2: eight blocks per step, one state word per register
// and one block per lane; a short run or tail takes up to four blocks at a
// time in row form.
//
// Constant time: in the key and data.

#include "chacha_avx2.h"
#include "chacha_local.h"
#include "chacha_wide.h"
#include "dravik/crypto.h"
#include "internal/chacha.h"

#include <algorithm>
#include <immintrin.h>

namespace {

using vnr::chacha::avx2::Avx2;

// Up to four blocks in row form: one block per 128-bit lane, state row i
// in register i of a set (two blocks a set, two sets side by side), the
// diagonal round reached by turning rows 1 to 3 within each lane.  Short
// messages and the last blocks of a long run take it: its latency is one
// block's, where the eight-block step pays for eight.
// Four words from memory in both lanes.
inline __m256i row_of(const uint32_t *w) {
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
}

// The input rows of set k: blocks first + 2k and first + 2k + 1.
[[gnu::always_inline]] inline void rows_input(__m256i (&s)[4], const uint32_t key[8], const uint32_t counter[4],
                                              uint32_t first, int k) {
    const uint32_t c = first + 2 * static_cast<uint32_t>(k);
    s[0] = row_of(vnr::chacha::kSigma);
    s[1] = row_of(key);
    s[2] = row_of(key + 4);
    s[3] = _mm256_add_epi32(row_of(counter), _mm256_setr_epi32(static_cast<int>(c), 0, 0, 0,
                                                               static_cast<int>(c + 1), 0, 0, 0));
}

template <int Sets>
[[gnu::always_inline]] inline void rows_step(__m256i (&x)[Sets][4], const uint32_t key[8], const uint32_t counter[4],
                                             uint32_t first) {
    for (int k = 0; k < Sets; ++k) rows_input(x[k], key, counter, first, k);
    for (int r = 0; r < 10; ++r) {
        for (int k = 0; k < Sets; ++k) vnr::chacha::wide_quarter<Avx2>(x[k][0], x[k][1], x[k][2], x[k][3]);
        for (int k = 0; k < Sets; ++k) {
            x[k][1] = _mm256_shuffle_epi32(x[k][1], 0x39);
            x[k][2] = _mm256_shuffle_epi32(x[k][2], 0x4e);
            x[k][3] = _mm256_shuffle_epi32(x[k][3], 0x93);
        }
        for (int k = 0; k < Sets; ++k) vnr::chacha::wide_quarter<Avx2>(x[k][0], x[k][1], x[k][2], x[k][3]);
        for (int k = 0; k < Sets; ++k) {
            x[k][1] = _mm256_shuffle_epi32(x[k][1], 0x93);
            x[k][2] = _mm256_shuffle_epi32(x[k][2], 0x4e);
            x[k][3] = _mm256_shuffle_epi32(x[k][3], 0x39);
        }
    }
    // The input added again from memory: the compiler keeps no copy of the
    // key rows through the rounds (no spill of key words to the stack).
    __asm__ __volatile__("" : : : "memory");
    for (int k = 0; k < Sets; ++k) {
        __m256i s[4];
        rows_input(s, key, counter, first, k);
        for (int i = 0; i < 4; ++i) x[k][i] = _mm256_add_epi32(x[k][i], s[i]);
    }
}

// The two blocks of a set, whole: block 0 from lane 0, block 1 from lane 1.
inline void rows_put(const __m256i (&x)[4], unsigned char *out, const unsigned char *in) {
    Avx2::xor32(out, in, _mm256_permute2x128_si256(x[0], x[1], 0x20));
    Avx2::xor32(out + 32, in + 32, _mm256_permute2x128_si256(x[2], x[3], 0x20));
    Avx2::xor32(out + 64, in + 64, _mm256_permute2x128_si256(x[0], x[1], 0x31));
    Avx2::xor32(out + 96, in + 96, _mm256_permute2x128_si256(x[2], x[3], 0x31));
}

template <int Sets>
inline void rows_run(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                     const uint32_t counter[4], uint32_t first) {
    constexpr size_t kBytes = 128 * Sets;
    __m256i x[Sets][4];
    rows_step<Sets>(x, key, counter, first);
    if (len == kBytes) {
        for (int k = 0; k < Sets; ++k) rows_put(x[k], out + 128 * k, in + 128 * k);
    } else {
        alignas(32) unsigned char ks[kBytes] = {};
        for (int k = 0; k < Sets; ++k) rows_put(x[k], ks + 128 * k, ks + 128 * k);
        for (size_t i = 0; i < len; ++i) out[i] = in[i] ^ ks[i];
        VELNOR_wipe(ks, sizeof ks);
    }
}

// The keystream of fewer than kWideTailFrom bytes, four blocks at a time.
void rows_ctr32(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                const uint32_t counter[4]) {
    uint32_t first = 0;
    for (; len > 128; len -= std::min<size_t>(len, 256), in += 256, out += 256, first += 4)
        rows_run<2>(out, in, std::min<size_t>(len, 256), key, counter, first);
    if (len != 0) rows_run<1>(out, in, len, key, counter, first);
}

// A tail of at least this many bytes costs less as one more wide step
// (through a keystream buffer) than as rows.
constexpr size_t kWideTailFrom = 257;

}  // namespace

extern "C" void ChaCha20_ctr32_avx2(unsigned char *out, const unsigned char *in, size_t len, const uint32_t key[8],
                                    const uint32_t counter[4]) {
    vnr::chacha::wide_ctr32<Avx2, rows_ctr32, VELNOR_wipe>(out, in, len, key, counter, kWideTailFrom);
}

// SHA-512 block function with AVX2 and BMI2 (FIPS 180-4 section 6.4.2):
// the message schedules of two blocks at once in vector registers (block
// one in the low 128-bit lane, block two in the high, two words per lane),
// stored with the round constants added; then the rounds of each block in
// general registers, whose rotations BMI2 does without touching the flags.
// A last odd block runs through the vector schedule beside itself.

#include "internal/sha.h"
#include "sha2_block.h"

#include <immintrin.h>

namespace {

using vnr::sha2::K512;

template <int N>
inline __m256i rotr(__m256i x) {
    return _mm256_or_si256(_mm256_srli_epi64(x, N), _mm256_slli_epi64(x, 64 - N));
}

// wk[0] and wk[1] = the schedules of blocks a and b plus the constants.
void schedule2(const unsigned char *a, const unsigned char *b, uint64_t (&wk)[2][80]) {
    const __m256i bswap = _mm256_setr_epi8(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2,
                                           1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
    // x[j % 8] holds words 2j and 2j + 1 of both blocks.
    __m256i x[8];
    auto put = [&](int t, __m256i w) {
        const __m256i k = _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i *>(K512 + t)));
        const __m256i s = _mm256_add_epi64(w, k);
        _mm_store_si128(reinterpret_cast<__m128i *>(wk[0] + t), _mm256_castsi256_si128(s));
        _mm_store_si128(reinterpret_cast<__m128i *>(wk[1] + t), _mm256_extracti128_si256(s, 1));
    };
    for (int j = 0; j < 8; ++j) {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + 16 * j));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + 16 * j));
        x[j] = _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), bswap);
        put(2 * j, x[j]);
    }
#pragma GCC unroll 32
    for (int t = 16; t < 80; t += 2) {
        const int j = t / 2;
        const __m256i w2 = x[(j - 1) & 7], w16 = x[(j - 8) & 7];
        const __m256i w7 = _mm256_alignr_epi8(x[(j - 3) & 7], x[(j - 4) & 7], 8);
        const __m256i w15 = _mm256_alignr_epi8(x[(j - 7) & 7], x[(j - 8) & 7], 8);
        const __m256i s0 = _mm256_xor_si256(_mm256_xor_si256(rotr<1>(w15), rotr<8>(w15)), _mm256_srli_epi64(w15, 7));
        const __m256i s1 = _mm256_xor_si256(_mm256_xor_si256(rotr<19>(w2), rotr<61>(w2)), _mm256_srli_epi64(w2, 6));
        x[j & 7] = _mm256_add_epi64(_mm256_add_epi64(w16, s0), _mm256_add_epi64(w7, s1));
        put(t, x[j & 7]);
    }
}

}  // namespace

void sha512_block_avx2(uint64_t h[8], const unsigned char *p, size_t blocks) {
    alignas(32) uint64_t wk[2][80];
    for (; blocks >= 2; blocks -= 2, p += 256) {
        schedule2(p, p + 128, wk);
        vnr::sha2::rounds<vnr::sha2::Sha512>(h, wk[0]);
        vnr::sha2::rounds<vnr::sha2::Sha512>(h, wk[1]);
    }
    if (blocks) {
        schedule2(p, p, wk);
        vnr::sha2::rounds<vnr::sha2::Sha512>(h, wk[0]);
    }
    // The schedule is message material: nothing of it stays on the stack.
    volatile uint64_t *v = &wk[0][0];
    for (size_t i = 0; i < 160; ++i) v[i] = 0;
}

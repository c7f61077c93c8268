// Argon2's G (RFC 9106 section 3.5) with AVX2: the permutation P of
// sixteen words as four 256-bit vectors of four words (argon2_simd.h), so
// that the four GB calls of a column (or diagonal) step run side by side; the multiply
// of BlaMka's 2 * lo(x) * lo(y) is VPMULUDQ, which takes the low 32 bits
// of each word by itself.  The eight row P of a block then the eight
// column P; a column P's vectors are made of two 128-bit halves, the
// two words of two rows.
//
// Constant time: in the data.

#include "argon2_local.h"
#include "argon2_simd.h"

#include <immintrin.h>

namespace vnr_argon2 {
namespace {

struct Ops {
    using V = __m256i;
    static V blamka(V x, V y) {
        const V p = _mm256_mul_epu32(x, y);
        return _mm256_add_epi64(_mm256_add_epi64(x, y), _mm256_add_epi64(p, p));
    }
    static V x_or(V x, V y) { return _mm256_xor_si256(x, y); }
    // By 32, 24 and 16 bits a shuffle of each word's halves or bytes; by
    // 63 (one to the left) a shift, an add and an XOR.
    template <int R>
    static V ror(V x) {
        if constexpr (R == 32) {
            return _mm256_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1));
        } else if constexpr (R == 24) {
            return _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 4, 5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10, 3, 4,
                                                           5, 6, 7, 0, 1, 2, 11, 12, 13, 14, 15, 8, 9, 10));
        } else if constexpr (R == 16) {
            return _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9, 2, 3,
                                                           4, 5, 6, 7, 0, 1, 10, 11, 12, 13, 14, 15, 8, 9));
        } else {
            static_assert(R == 63);
            return _mm256_xor_si256(_mm256_srli_epi64(x, 63), _mm256_add_epi64(x, x));
        }
    }
    template <int Imm>
    static V turn(V x) {
        return _mm256_permute4x64_epi64(x, Imm);
    }
};

using simd::permute;

inline __m256i load(const uint64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void store(uint64_t *p, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), x); }

// Two words at lo and two at hi as one vector, and back.
inline __m256i load_pair(const uint64_t *lo, const uint64_t *hi) {
    const __m128i l = _mm_loadu_si128(reinterpret_cast<const __m128i *>(lo));
    const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hi));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(l), h, 1);
}

inline void store_pair(uint64_t *lo, uint64_t *hi, __m256i x) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(lo), _mm256_castsi256_si128(x));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(hi), _mm256_extracti128_si256(x, 1));
}

}  // namespace

// Sets side by side: four rows (16 of the 16 vector registers for the
// state, some spilled: 5% faster than two), two columns (the first word,
// which the look-ahead waits for, is final after the first of the four
// column steps).
constexpr int kRowSets = 4, kColumnSets = 2;

void compress_avx2(const block *prev, const block *ref, block *next, bool with_xor, block *scratch,
                   const early_word *early) {
    const uint64_t *x = prev->v, *y = ref->v;
    uint64_t *z = scratch->v;
    // The rows kRowSets at a time: words 16k .. 16k + 15 of R = prev ^ ref.
#pragma GCC unroll 1
    for (int k = 0; k < 8; k += kRowSets) {
        __m256i a[kRowSets], b[kRowSets], c[kRowSets], d[kRowSets];
        for (int m = 0; m < kRowSets; ++m) {
            const int o = 16 * (k + m);
            a[m] = _mm256_xor_si256(load(x + o), load(y + o));
            b[m] = _mm256_xor_si256(load(x + o + 4), load(y + o + 4));
            c[m] = _mm256_xor_si256(load(x + o + 8), load(y + o + 8));
            d[m] = _mm256_xor_si256(load(x + o + 12), load(y + o + 12));
        }
        permute<Ops>(a, b, c, d);
        for (int m = 0; m < kRowSets; ++m) {
            const int o = 16 * (k + m);
            store(z + o, a[m]);
            store(z + o + 4, b[m]);
            store(z + o + 8, c[m]);
            store(z + o + 12, d[m]);
        }
    }
    // The columns kColumnSets at a time: words 2i and 2i + 1 of each row.
#pragma GCC unroll 1
    for (int i = 0; i < 8; i += kColumnSets) {
        __m256i a[kColumnSets], b[kColumnSets], c[kColumnSets], d[kColumnSets];
        for (int m = 0; m < kColumnSets; ++m) {
            const uint64_t *w = z + 2 * (i + m);
            a[m] = load_pair(w, w + 16);
            b[m] = load_pair(w + 32, w + 48);
            c[m] = load_pair(w + 64, w + 80);
            d[m] = load_pair(w + 96, w + 112);
        }
        permute<Ops>(a, b, c, d);
        for (int m = 0; m < kColumnSets; ++m) {
            uint64_t *w = z + 2 * (i + m);
            store_pair(w, w + 16, a[m]);
            store_pair(w + 32, w + 48, b[m]);
            store_pair(w + 64, w + 80, c[m]);
            store_pair(w + 96, w + 112, d[m]);
        }
        // Word 0 is final once the first column step is done.
        if (i == 0 && early) early->fn(early->arg, first_word(prev, ref, next, with_xor, z));
    }
    uint64_t *n = next->v;
    if (with_xor) {
#pragma GCC unroll 4
        for (uint32_t j = 0; j < kQwords; j += 4)
            store(n + j, _mm256_xor_si256(_mm256_xor_si256(load(n + j), load(z + j)),
                                          _mm256_xor_si256(load(x + j), load(y + j))));
    } else {
#pragma GCC unroll 4
        for (uint32_t j = 0; j < kQwords; j += 4)
            store(n + j, _mm256_xor_si256(load(z + j), _mm256_xor_si256(load(x + j), load(y + j))));
    }
}

}  // namespace vnr_argon2

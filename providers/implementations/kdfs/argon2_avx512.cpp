// Argon2's G (RFC 9106 section 3.5) with AVX-512: the AVX2 row's
// arrangement (argon2_avx2.cpp) with two permutations P side by side, one
// in each 256-bit half of the 512-bit vectors, and the rotations as
// VPRORQ.  A pair of rows, then a pair of columns, at a time: a column
// pair's vector is four 128-bit pieces, the words 2i .. 2i + 3 of two rows
// with the middle pieces swapped.
//
// Constant time: in the data.

// GCC 12 takes the undefined starting register of several AVX-512
// intrinsics (the rotations, the multiply, casts) for an uninitialised
// variable.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "argon2_local.h"
#include "argon2_simd.h"

#include <immintrin.h>

namespace vnr_argon2 {
namespace {

// Two P side by side, one in each 256-bit half (VPERMQ with an immediate
// turns each half on its own).
struct Ops {
    using V = __m512i;
    static V blamka(V x, V y) {
        const V p = _mm512_mul_epu32(x, y);
        return _mm512_add_epi64(_mm512_add_epi64(x, y), _mm512_add_epi64(p, p));
    }
    static V x_or(V x, V y) { return _mm512_xor_si512(x, y); }
    template <int R>
    static V ror(V x) {
        return _mm512_ror_epi64(x, R);
    }
    template <int Imm>
    static V turn(V x) {
        return _mm512_permutex_epi64(x, Imm);
    }
};

using simd::permute;

inline __m256i load4(const uint64_t *p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)); }
inline void store4(uint64_t *p, __m256i x) { _mm256_storeu_si256(reinterpret_cast<__m256i *>(p), x); }
inline __m512i load8(const uint64_t *p) { return _mm512_loadu_si512(p); }
inline void store8(uint64_t *p, __m512i x) { _mm512_storeu_si512(p, x); }

// Four words at lo and four at hi as one vector, and back.
inline __m512i load_halves(const uint64_t *lo, const uint64_t *hi) {
    return _mm512_inserti64x4(_mm512_castsi256_si512(load4(lo)), load4(hi), 1);
}

inline void store_halves(uint64_t *lo, uint64_t *hi, __m512i x) {
    store4(lo, _mm512_castsi512_si256(x));
    store4(hi, _mm512_extracti64x4_epi64(x, 1));
}

// The middle 128-bit pieces swapped: words 2i .. 2i + 3 of two rows as the
// a (or b, c, d) of column i in the low half and of column i + 1 in the
// high half.  Its own inverse.
inline __m512i swap_middle(__m512i x) { return _mm512_shuffle_i64x2(x, x, _MM_SHUFFLE(3, 1, 2, 0)); }

}  // namespace

constexpr int kSets = 1;

void compress_avx512(const block *prev, const block *ref, block *next, bool with_xor, block *scratch,
                     const early_word *early) {
    const uint64_t *x = prev->v, *y = ref->v;
    uint64_t *z = scratch->v;
    // The rows two at a time (one set): words 16k .. 16k + 31 of R = prev ^
    // ref.  (Two sets side by side, as the AVX2 row runs them, ran slower:
    // the compiler spilled them.)
#pragma GCC unroll 1
    for (int k = 0; k < 8; k += 2 * kSets) {
        __m512i v[4][kSets];
        for (int m = 0; m < kSets; ++m)
            for (int q = 0; q < 4; ++q) {
                const int o = 16 * (k + 2 * m) + 4 * q;
                v[q][m] = _mm512_xor_si512(load_halves(x + o, x + o + 16), load_halves(y + o, y + o + 16));
            }
        permute<Ops>(v[0], v[1], v[2], v[3]);
        for (int m = 0; m < kSets; ++m)
            for (int q = 0; q < 4; ++q) {
                const int o = 16 * (k + 2 * m) + 4 * q;
                store_halves(z + o, z + o + 16, v[q][m]);
            }
    }
    // The columns two at a time: words 2i .. 2i + 3 of each row.
#pragma GCC unroll 1
    for (int i = 0; i < 8; i += 2 * kSets) {
        __m512i v[4][kSets];
        for (int m = 0; m < kSets; ++m)
            for (int q = 0; q < 4; ++q) {
                const uint64_t *w = z + 2 * (i + 2 * m) + 32 * q;
                v[q][m] = swap_middle(load_halves(w, w + 16));
            }
        permute<Ops>(v[0], v[1], v[2], v[3]);
        for (int m = 0; m < kSets; ++m)
            for (int q = 0; q < 4; ++q) {
                uint64_t *w = z + 2 * (i + 2 * m) + 32 * q;
                store_halves(w, w + 16, swap_middle(v[q][m]));
            }
        // Word 0 is final once the first column step is done.
        if (i == 0 && early) early->fn(early->arg, first_word(prev, ref, next, with_xor, z));
    }
    uint64_t *n = next->v;
    if (with_xor) {
#pragma GCC unroll 4
        for (uint32_t j = 0; j < kQwords; j += 8)
            store8(n + j, _mm512_ternarylogic_epi64(_mm512_xor_si512(load8(n + j), load8(z + j)), load8(x + j),
                                                    load8(y + j), 0x96));
    } else {
#pragma GCC unroll 4
        for (uint32_t j = 0; j < kQwords; j += 8)
            store8(n + j, _mm512_ternarylogic_epi64(load8(z + j), load8(x + j), load8(y + j), 0x96));
    }
}

}  // namespace vnr_argon2

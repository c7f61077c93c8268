// The AVX2 table reads of the x86-64 P-256, P-384 and P-521 rows
// (ecp_x86.cpp): the same masked read of every row as the SSE2 one there,
// four words at a time in YMM registers (two, then one, for the words left
// at the end), so that a window of the generator product reads a row of 32
// affine points in half the instructions.

#include "ecp_x86_select.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace {

// out = row idx (1-based) of count rows of Words words, or zeros for idx
// 0: every row is loaded, ANDed with the mask of its index's equality with
// idx (a vector comparison, no branch) and ORed in.
template <size_t Words>
[[gnu::always_inline]] inline void select_rows(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx) {
    constexpr size_t kWide = Words / 4, kNarrow = (Words % 4) / 2;
    constexpr bool kOdd = Words % 2 != 0;
    __m256i acc[kWide];
    __m128i tail[kNarrow > 0 ? kNarrow : 1];
    __m128i last = _mm_setzero_si128();  // an odd last word, in the low half
    for (size_t l = 0; l < kWide; l++) acc[l] = _mm256_setzero_si256();
    for (size_t l = 0; l < kNarrow; l++) tail[l] = _mm_setzero_si128();
    const __m256i want = _mm256_set1_epi64x(static_cast<long long>(idx));
    const __m256i one = _mm256_set1_epi64x(1);
    __m256i j = _mm256_setzero_si256();
    for (size_t r = 0; r < count; r++) {
        j = _mm256_add_epi64(j, one);
        const __m256i m = _mm256_cmpeq_epi64(j, want);
        const uint64_t *row = rows + r * Words;
        for (size_t l = 0; l < kWide; l++)
            acc[l] = _mm256_or_si256(
                acc[l], _mm256_and_si256(m, _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + 4 * l))));
        for (size_t l = 0; l < kNarrow; l++)
            tail[l] = _mm_or_si128(tail[l], _mm_and_si128(_mm256_castsi256_si128(m),
                                                          _mm_loadu_si128(reinterpret_cast<const __m128i *>(
                                                              row + 4 * kWide + 2 * l))));
        if constexpr (kOdd)
            last = _mm_or_si128(last, _mm_and_si128(_mm256_castsi256_si128(m),
                                                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + Words - 1))));
    }
    for (size_t l = 0; l < kWide; l++) _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + 4 * l), acc[l]);
    for (size_t l = 0; l < kNarrow; l++)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 4 * kWide + 2 * l), tail[l]);
    if constexpr (kOdd) _mm_storel_epi64(reinterpret_cast<__m128i *>(out + Words - 1), last);
}

}  // namespace

void vnr_ec_x86_select_avx2_8(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx) {
    select_rows<8>(out, rows, count, idx);
}

void vnr_ec_x86_select_avx2_12(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx) {
    select_rows<12>(out, rows, count, idx);
}

void vnr_ec_x86_select_avx2_18(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx) {
    select_rows<18>(out, rows, count, idx);
}

void vnr_ec_x86_select_avx2_27(uint64_t *out, const uint64_t *rows, size_t count, uint64_t idx) {
    select_rows<27>(out, rows, count, idx);
}

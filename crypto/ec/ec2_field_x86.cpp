// The carry-less products of the binary-field ladder's fixed-width field
// with PCLMULQDQ (x86-64, built with -mpclmul): each pair of 64-bit words
// multiplied in one instruction, the 128-bit products summed by position.
//
// Constant time: in the field elements (the instruction's time does not
// depend on its operands; loops over the public word count).

#include "ec2_field.h"

#include "internal/mem.h"

#include <immintrin.h>

namespace {

inline __m128i word(BN_ULONG w) { return _mm_cvtsi64_si128(static_cast<long long>(w)); }

// r (2n words) from the sums of the products at each position k (the
// product of words i and j, i + j = k, covers words k and k + 1).
inline void spill(BN_ULONG *r, const __m128i *acc, int n) {
    r[0] = static_cast<BN_ULONG>(_mm_cvtsi128_si64(acc[0]));
    for (int k = 1; k < 2 * n - 1; k++)
        r[k] = static_cast<BN_ULONG>(_mm_cvtsi128_si64(acc[k]) ^
                                     _mm_cvtsi128_si64(_mm_unpackhi_epi64(acc[k - 1], acc[k - 1])));
    r[2 * n - 1] = static_cast<BN_ULONG>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(acc[2 * n - 2], acc[2 * n - 2])));
}

}  // namespace

void vnr_ec2_mul_pclmul(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n) {
    __m128i acc[2 * vnr_ec2::kMaxWords] = {}, bw[vnr_ec2::kMaxWords] = {};
    for (int j = 0; j < n; j++) bw[j] = word(b[j]);
    for (int i = 0; i < n; i++) {
        const __m128i ai = word(a[i]);
        for (int j = 0; j < n; j++) acc[i + j] = _mm_xor_si128(acc[i + j], _mm_clmulepi64_si128(ai, bw[j], 0x00));
    }
    spill(r, acc, n);
    vnr_clear_vectors(acc);
    vnr_clear_vectors(bw);
}

// The cross terms cancel: r = sum a_i^2 x^(128 i).
void vnr_ec2_sqr_pclmul(BN_ULONG *r, const BN_ULONG *a, int n) {
    for (int i = 0; i < n; i++) {
        const __m128i ai = word(a[i]);
        const __m128i p = _mm_clmulepi64_si128(ai, ai, 0x00);
        r[2 * i] = static_cast<BN_ULONG>(_mm_cvtsi128_si64(p));
        r[2 * i + 1] = static_cast<BN_ULONG>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(p, p)));
    }
}

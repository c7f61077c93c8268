// The carry-less products of the binary-field ladder's fixed-width field
// with PCLMULQDQ (x86-64, built with -mpclmul): each pair of 64-bit words
// multiplied in one instruction, the 128-bit products summed by column.
//
// Constant time: in the field elements (the instruction's time does not
// depend on its operands; loops over the public word count).

#include "ec2_field.h"

#include "internal/mem.h"

#include <immintrin.h>

namespace {

inline __m128i word(BN_ULONG w) { return _mm_cvtsi64_si128(static_cast<long long>(w)); }

inline BN_ULONG low(__m128i v) { return static_cast<BN_ULONG>(_mm_cvtsi128_si64(v)); }
inline BN_ULONG high(__m128i v) { return static_cast<BN_ULONG>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(v, v))); }

}  // namespace

// Column by column: the products of words i and j with i + j = k summed in
// one register, which covers words k and k + 1 of r.
void vnr_ec2_mul_pclmul(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n) {
    __m128i aw[vnr_ec2::kMaxWords] = {}, bw[vnr_ec2::kMaxWords] = {};
    for (int i = 0; i < n; i++) {
        aw[i] = word(a[i]);
        bw[i] = word(b[i]);
    }
    BN_ULONG carry = 0;
    for (int k = 0; k < 2 * n - 1; k++) {
        const int first = k < n ? 0 : k - n + 1, last = k < n ? k : n - 1;
        __m128i sum = _mm_clmulepi64_si128(aw[first], bw[k - first], 0x00);
        for (int i = first + 1; i <= last; i++) sum = _mm_xor_si128(sum, _mm_clmulepi64_si128(aw[i], bw[k - i], 0x00));
        r[k] = carry ^ low(sum);
        carry = high(sum);
    }
    r[2 * n - 1] = carry;
    vnr_clear_vectors(aw);
    vnr_clear_vectors(bw);
}

// The cross terms cancel: r = sum a_i^2 x^(128 i).
void vnr_ec2_sqr_pclmul(BN_ULONG *r, const BN_ULONG *a, int n) {
    for (int i = 0; i < n; i++) {
        const __m128i ai = word(a[i]);
        const __m128i p = _mm_clmulepi64_si128(ai, ai, 0x00);
        r[2 * i] = low(p);
        r[2 * i + 1] = high(p);
    }
}

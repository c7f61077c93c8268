// Column-wise (comba) products and squares of 4 and 8 words: word k of the
// result gathers every a[i] * b[j] with i + j = k in a three-word
// accumulator, so each result word is stored once.
//
// Constant time: in the word values.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// (c2, c1, c0) += a * b.
inline void mul_add_c(BN_ULONG a, BN_ULONG b, BN_ULONG &c0, BN_ULONG &c1, BN_ULONG &c2) {
    BN_ULLONG t = static_cast<BN_ULLONG>(a) * b + c0;
    c0 = lw(t);
    BN_ULLONG u = static_cast<BN_ULLONG>(c1) + hw(t);
    c1 = lw(u);
    c2 += hw(u);
}

// Column K of the product: every a[I] * b[K - I], unrolled at compile time.
template <int N, int K, int I>
inline void mul_column(const BN_ULONG *a, const BN_ULONG *b, BN_ULONG &c0, BN_ULONG &c1, BN_ULONG &c2) {
    if constexpr (I <= (K < N ? K : N - 1)) {
        mul_add_c(a[I], b[K - I], c0, c1, c2);
        mul_column<N, K, I + 1>(a, b, c0, c1, c2);
    }
}

template <int N, int K>
inline void mul_columns(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, BN_ULONG c0, BN_ULONG c1) {
    if constexpr (K < 2 * N - 1) {
        BN_ULONG c2 = 0;
        mul_column<N, K, (K < N ? 0 : K - N + 1)>(a, b, c0, c1, c2);
        r[K] = c0;
        mul_columns<N, K + 1>(r, a, b, c1, c2);
    } else {
        r[2 * N - 1] = c0;
    }
}

// The cross products a[I] * a[K - I] (I < K - I) of column K of the square,
// unrolled at compile time into their own accumulator (e2, e1, e0).
template <int N, int K, int I>
inline void cross_column(const BN_ULONG *a, BN_ULONG &e0, BN_ULONG &e1, BN_ULONG &e2) {
    if constexpr (I < K - I) {
        mul_add_c(a[I], a[K - I], e0, e1, e2);
        cross_column<N, K, I + 1>(a, e0, e1, e2);
    }
}

// Column K of the square: the cross products once, doubled with two shifts,
// then the square of a[K / 2] for even K, added into the running column.
// Doubling the column's sum rather than each product keeps the work per
// cross product that of the product's column.
template <int N, int K, int I>
inline void sqr_column(const BN_ULONG *a, BN_ULONG &c0, BN_ULONG &c1, BN_ULONG &c2) {
    BN_ULONG e0 = 0, e1 = 0, e2 = 0;
    cross_column<N, K, I>(a, e0, e1, e2);
    e2 = (e2 << 1) | (e1 >> (BN_BITS2 - 1));
    e1 = (e1 << 1) | (e0 >> (BN_BITS2 - 1));
    e0 <<= 1;
    if constexpr (K % 2 == 0) mul_add_c(a[K / 2], a[K / 2], e0, e1, e2);
    BN_ULLONG u = static_cast<BN_ULLONG>(c0) + e0;
    c0 = lw(u);
    u = static_cast<BN_ULLONG>(c1) + e1 + hw(u);
    c1 = lw(u);
    c2 += e2 + hw(u);
}

template <int N, int K>
inline void sqr_columns(BN_ULONG *r, const BN_ULONG *a, BN_ULONG c0, BN_ULONG c1) {
    if constexpr (K < 2 * N - 1) {
        BN_ULONG c2 = 0;
        sqr_column<N, K, (K < N ? 0 : K - N + 1)>(a, c0, c1, c2);
        r[K] = c0;
        sqr_columns<N, K + 1>(r, a, c1, c2);
    } else {
        r[2 * N - 1] = c0;
    }
}

}  // namespace

void bn_mul_comba4(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b) { mul_columns<4, 0>(r, a, b, 0, 0); }
void bn_mul_comba8(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b) { mul_columns<8, 0>(r, a, b, 0, 0); }
void bn_sqr_comba4(BN_ULONG *r, const BN_ULONG *a) { sqr_columns<4, 0>(r, a, 0, 0); }
void bn_sqr_comba8(BN_ULONG *r, const BN_ULONG *a) { sqr_columns<8, 0>(r, a, 0, 0); }

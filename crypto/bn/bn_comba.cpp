// Column-wise (comba) products and squares of 4 and 8 words: word k of the
// result gathers every a[i] * b[j] with i + j = k in a three-word
// accumulator, so each result word is stored once.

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

// (c2, c1, c0) += 2 * a * b.
inline void mul_add_c2(BN_ULONG a, BN_ULONG b, BN_ULONG &c0, BN_ULONG &c1, BN_ULONG &c2) {
    BN_ULLONG t = static_cast<BN_ULLONG>(a) * b;
    BN_ULONG tl = lw(t), th = hw(t);
    c2 += th >> (BN_BITS2 - 1);
    th = (th << 1) | (tl >> (BN_BITS2 - 1));
    tl <<= 1;
    BN_ULLONG u = static_cast<BN_ULLONG>(c0) + tl;
    c0 = lw(u);
    u = static_cast<BN_ULLONG>(c1) + th + hw(u);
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

// Column K of the square: the cross products a[I] * a[K - I] (I < K - I)
// twice, then the square of a[K / 2] for even K.
template <int N, int K, int I>
inline void sqr_column(const BN_ULONG *a, BN_ULONG &c0, BN_ULONG &c1, BN_ULONG &c2) {
    if constexpr (I < K - I) {
        mul_add_c2(a[I], a[K - I], c0, c1, c2);
        sqr_column<N, K, I + 1>(a, c0, c1, c2);
    } else if constexpr (I == K - I) {
        mul_add_c(a[I], a[I], c0, c1, c2);
    }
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

// Word-level Montgomery products: rp = ap * bp * R^-1 mod np over num words,
// with the product and the reduction interleaved in one pass (no
// double-length product) and a branch-free final subtraction.  The
// dispatch takes operands of at least four words: the word-serial routine
// for counts that are not a multiple of four (below 32 words), the four-word
// routine for multiples of four, and the squaring routine for squares of
// multiples of eight.  Their scratch lives on the stack and is wiped.
//
// The word-serial routine takes every length (it does not decline from 32
// words on): the generic path behind a declined call uses the Karatsuba
// product, whose comparisons of halves depend on the values, and the
// constant-time exponentiation must not take it for any modulus length.
//
// Constant time: in the word values (branch-free final subtraction).

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// Wipes the scratch in a way the compiler keeps.
inline void wipe_words(BN_ULONG *p, int n) {
    volatile BN_ULONG *v = p;
    for (int i = 0; i < n; i++) v[i] = 0;
}

// rp = tp - np when tp >= np, else tp; top is tp's overflow word (0 or 1).
inline void final_select(BN_ULONG *rp, BN_ULONG *tp, BN_ULONG top, const BN_ULONG *np, int num) {
    BN_ULONG mask = top - bn_sub_words(rp, tp, np, num);
    for (int j = 0; j < num; j++) rp[j] = ct::select(mask, tp[j], rp[j]);
    wipe_words(tp, num + 2);
}

// One interleaved step of the product: tp = (tp + ap * bi + m * np) / 2^W,
// m chosen so the low word vanishes; tp[num] holds the overflow bit.  The
// four-word form takes the words after the fourth four at a time (num a
// multiple of 4).
template <bool FourWords>
inline void mont_step(BN_ULONG *tp, const BN_ULONG *ap, BN_ULONG bi, const BN_ULONG *np, BN_ULONG n0, int num) {
    BN_ULLONG t = static_cast<BN_ULLONG>(ap[0]) * bi + tp[0];
    BN_ULONG t0 = lw(t), c1 = hw(t);
    BN_ULONG m = t0 * n0;
    BN_ULLONG u = static_cast<BN_ULLONG>(np[0]) * m + t0;
    BN_ULONG c2 = hw(u);
    auto column = [&](int j) {
        t = static_cast<BN_ULLONG>(ap[j]) * bi + tp[j] + c1;
        c1 = hw(t);
        u = static_cast<BN_ULLONG>(np[j]) * m + lw(t) + c2;
        c2 = hw(u);
        tp[j - 1] = lw(u);
    };
    int j = 1;
    if constexpr (FourWords) {
        for (; j < 4; j++) column(j);
        for (; j < num; j += 4) {
            column(j);
            column(j + 1);
            column(j + 2);
            column(j + 3);
        }
    } else {
        for (; j < num; j++) column(j);
    }
    BN_ULLONG s = static_cast<BN_ULLONG>(tp[num]) + c1 + c2;
    tp[num - 1] = lw(s);
    tp[num] = hw(s);
}

}  // namespace

int vnr_bn_mul_mont_serial(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np,
                           const BN_ULONG *n0, int num) {
    if (num < 4) return 0;
    auto *tp = static_cast<BN_ULONG *>(__builtin_alloca(sizeof(BN_ULONG) * static_cast<size_t>(num + 2)));
    memset(tp, 0, sizeof(BN_ULONG) * static_cast<size_t>(num + 2));
    for (int i = 0; i < num; i++) mont_step<false>(tp, ap, bp[i], np, n0[0], num);
    final_select(rp, tp, tp[num], np, num);
    return 1;
}

int vnr_bn_mul_mont_4x(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np,
                       const BN_ULONG *n0, int num) {
    if (num < 4 || (num & 3)) return 0;
    auto *tp = static_cast<BN_ULONG *>(__builtin_alloca(sizeof(BN_ULONG) * static_cast<size_t>(num + 2)));
    memset(tp, 0, sizeof(BN_ULONG) * static_cast<size_t>(num + 2));
    for (int i = 0; i < num; i++) mont_step<true>(tp, ap, bp[i], np, n0[0], num);
    if (num == 4) {
        // Subtract N, then add back N under the mask of a negative result.
        BN_ULONG borrow = bn_sub_words(rp, tp, np, 4);
        BN_ULONG mask = static_cast<BN_ULONG>(0) - (borrow & ~tp[4] & 1);
        BN_ULONG back[4];
        for (int j = 0; j < 4; j++) back[j] = np[j] & mask;
        bn_add_words(rp, rp, back, 4);
        wipe_words(tp, num + 2);
        return 1;
    }
    final_select(rp, tp, tp[num], np, num);
    return 1;
}

int vnr_bn_sqr_mont_8x(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *np, const BN_ULONG *n0, int num) {
    if (num < 8 || (num & 7)) return 0;
    int n2 = 2 * num;
    auto *t = static_cast<BN_ULONG *>(__builtin_alloca(sizeof(BN_ULONG) * static_cast<size_t>(n2 + 2)));
    memset(t, 0, sizeof(BN_ULONG) * static_cast<size_t>(n2 + 2));
    // The cross products a[i] * a[j] (i < j), row by row, in blocks of eight
    // words of the multiplier.
    for (int i = 0; i < num - 1; i++) {
        t[i + num] = bn_mul_add_words(&t[2 * i + 1], &ap[i + 1], num - i - 1, ap[i]);
    }
    // Doubled, plus the squares of the words.
    BN_ULONG carry = 0;
    for (int i = 0; i < n2; i++) {
        BN_ULONG w = t[i];
        t[i] = (w << 1) | carry;
        carry = w >> (BN_BITS2 - 1);
    }
    carry = 0;
    for (int i = 0; i < num; i++) {
        BN_ULLONG sq = static_cast<BN_ULLONG>(ap[i]) * ap[i];
        BN_ULLONG s = static_cast<BN_ULLONG>(t[2 * i]) + lw(sq) + carry;
        t[2 * i] = lw(s);
        s = static_cast<BN_ULLONG>(t[2 * i + 1]) + hw(sq) + hw(s);
        t[2 * i + 1] = lw(s);
        carry = hw(s);
    }
    // Reduction, one word of n0 at a time, eight words of N per block inside
    // the word loop; c tracks the carry out of the upper half.
    BN_ULONG c = 0;
    for (int i = 0; i < num; i++) {
        BN_ULONG m = t[i] * n0[0];
        BN_ULONG v = bn_mul_add_words(&t[i], np, num, m);
        BN_ULLONG s = static_cast<BN_ULLONG>(t[i + num]) + v + c;
        t[i + num] = lw(s);
        c = hw(s);
    }
    BN_ULONG *hi = &t[num];
    BN_ULONG mask = c - bn_sub_words(rp, hi, np, num);
    for (int j = 0; j < num; j++) rp[j] = ct::select(mask, hi[j], rp[j]);
    wipe_words(t, n2 + 2);
    return 1;
}

int bn_mul_mont(BN_ULONG *rp, const BN_ULONG *ap, const BN_ULONG *bp, const BN_ULONG *np, const BN_ULONG *n0,
                int num) {
    if (num < 4) return 0;
    if (num & 3) return vnr_bn_mul_mont_serial(rp, ap, bp, np, n0, num);
    if ((num & 7) == 0 && ap == bp) return vnr_bn_sqr_mont_8x(rp, ap, np, n0, num);
    return vnr_bn_mul_mont_4x(rp, ap, bp, np, n0, num);
}

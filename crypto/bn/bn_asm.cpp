// The word primitives under every product, division and Montgomery step.
// Written over the double-word type (a 64-bit integer on 32-bit PowerPC, a
// 128-bit one on x86-64), which the compilers turn into the high-word
// multiply and the carry-bit additions (mulhwu/mullw with addc/adde on
// PowerPC; mul with adc on x86-64).
//
// Constant time in the word values, except bn_div_words, whose quotient digits
// are corrected by loops on the values.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// r = a * w + c (+ the old r when accumulating): the low word stays, the
// high word is the next carry.  Four words a pass while four remain.
template <bool Accumulate>
inline BN_ULONG mul_step(BN_ULONG r, BN_ULONG a, BN_ULONG w, BN_ULONG &c) {
    BN_ULLONG t = static_cast<BN_ULLONG>(a) * w + c;
    if constexpr (Accumulate) t += r;
    c = hw(t);
    return lw(t);
}

template <bool Accumulate>
BN_ULONG mul_words(BN_ULONG *rp, const BN_ULONG *ap, int num, BN_ULONG w) {
    BN_ULONG c = 0;
    while (num >= 4) {
        rp[0] = mul_step<Accumulate>(rp[0], ap[0], w, c);
        rp[1] = mul_step<Accumulate>(rp[1], ap[1], w, c);
        rp[2] = mul_step<Accumulate>(rp[2], ap[2], w, c);
        rp[3] = mul_step<Accumulate>(rp[3], ap[3], w, c);
        ap += 4;
        rp += 4;
        num -= 4;
    }
    while (num-- > 0) {
        *rp = mul_step<Accumulate>(*rp, *ap, w, c);
        ap++;
        rp++;
    }
    return c;
}

}  // namespace

BN_ULONG bn_mul_add_words(BN_ULONG *rp, const BN_ULONG *ap, int num, BN_ULONG w) {
    return mul_words<true>(rp, ap, num, w);
}

BN_ULONG bn_mul_words(BN_ULONG *rp, const BN_ULONG *ap, int num, BN_ULONG w) { return mul_words<false>(rp, ap, num, w); }

BN_ULONG vnr_bn_mul_sub_words(BN_ULONG *rp, const BN_ULONG *ap, int num, BN_ULONG w) {
    BN_ULONG c = 0, b = 0;
    for (int i = 0; i < num; i++) {
        BN_ULLONG t = static_cast<BN_ULLONG>(ap[i]) * w + c;
        c = hw(t);
        BN_ULLONG d = static_cast<BN_ULLONG>(rp[i]) - lw(t) - b;
        rp[i] = lw(d);
        b = hw(d) & 1;
    }
    // c is at most 2^W - 2 (a product's high word), so the sum fits.
    return c + b;
}

void bn_sqr_words(BN_ULONG *r, const BN_ULONG *a, int n) {
    for (int i = 0; i < n; i++) {
        BN_ULLONG t = static_cast<BN_ULLONG>(a[i]) * a[i];
        r[2 * i] = lw(t);
        r[2 * i + 1] = hw(t);
    }
}

BN_ULONG bn_add_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n) {
    BN_ULLONG ll = 0;
    for (int i = 0; i < n; i++) {
        ll += static_cast<BN_ULLONG>(a[i]) + b[i];
        r[i] = lw(ll);
        ll >>= BN_BITS2;
    }
    return lw(ll);
}

BN_ULONG bn_sub_words(BN_ULONG *r, const BN_ULONG *a, const BN_ULONG *b, int n) {
    BN_ULONG c = 0;
    for (int i = 0; i < n; i++) {
        BN_ULLONG t = static_cast<BN_ULLONG>(a[i]) - b[i] - c;
        r[i] = lw(t);
        c = hw(t) & 1;
    }
    return c;
}

// The one-word quotient of the double word (h, l) by d, in two half-word
// digits of Knuth's algorithm D with a normalised divisor.
BN_ULONG bn_div_words(BN_ULONG h, BN_ULONG l, BN_ULONG d) {
    if (d == 0) return BN_MASK2;
    if (h >= d) h -= d;
    int s = BN_BITS2 - BN_num_bits_word(d);
    if (s) {
        d <<= s;
        h = (h << s) | (l >> (BN_BITS2 - s));
        l <<= s;
    }
    const BN_ULONG dh = d >> BN_BITS4, dl = d & BN_MASK2l;
    const BN_ULONG digits[2] = {l >> BN_BITS4, l & BN_MASK2l};
    BN_ULONG q[2];
    for (int k = 0; k < 2; k++) {
        // h < d throughout, so each digit is below 2^(BN_BITS2/2).
        BN_ULONG qd = (h >> BN_BITS4) == dh ? BN_MASK2l : h / dh;
        BN_ULONG rem = h - qd * dh;
        while ((rem >> BN_BITS4) == 0 && qd * dl > ((rem << BN_BITS4) | digits[k])) {
            qd--;
            rem += dh;
        }
        BN_ULLONG window = (static_cast<BN_ULLONG>(h) << BN_BITS4) | digits[k];
        BN_ULLONG prod = static_cast<BN_ULLONG>(qd) * d;
        if (window < prod) {
            qd--;
            prod -= d;
        }
        h = lw(window - prod);
        q[k] = qd;
    }
    return (q[0] << BN_BITS4) | q[1];
}

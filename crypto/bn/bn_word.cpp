// Arithmetic of a number with a single word.
//
// Not constant time: branches on the values.

#include "bn_local.h"

using namespace vnr_bn;

extern "C" {

// Reduces, divides, adds to, subtracts from or multiplies a number by one word, changing it in
// place except when only the remainder is wanted. Words lie least significant first, with top
// counting those in use. Addition and subtraction work on the magnitude and hand over to each
// other when the number is negative.
BN_ULONG BN_mod_word(const BIGNUM *a, BN_ULONG w) {
    if (w == 0) return BN_MASK2;
    BN_ULONG ret = 0;
    for (int i = a->top - 1; i >= 0; i--) {
        BN_ULLONG t = (static_cast<BN_ULLONG>(ret) << BN_BITS2) | a->d[i];
        ret = lw(t % w);
    }
    return ret;
}

BN_ULONG BN_div_word(BIGNUM *a, BN_ULONG w) {
    if (w == 0) return BN_MASK2;
    if (a->top == 0) return 0;
    // Normalise the divisor so that the word division gets a top bit set.
    int j = BN_BITS2 - BN_num_bits_word(w);
    w <<= j;
    if (!BN_lshift(a, a, j)) return BN_MASK2;
    BN_ULONG ret = 0;
    for (int i = a->top - 1; i >= 0; i--) {
        BN_ULONG l = a->d[i];
        BN_ULONG d = bn_div_words(ret, l, w);
        ret = l - d * w;
        a->d[i] = d;
    }
    // One test is enough: if the shift added a word, the old top word exceeded the divisor, so
    // only the added word's quotient digit is zero.
    if (a->top > 0 && a->d[a->top - 1] == 0) a->top--;
    ret >>= j;
    if (!a->top) a->neg = 0;
    return ret;
}

int BN_add_word(BIGNUM *a, BN_ULONG w) {
    if (!w) return 1;
    if (BN_is_zero(a)) return BN_set_word(a, w);
    // Subtracts from the magnitude, then flips the sign: -5 + 3 gives 2, then -2; -3 + 5 gives -2,
    // then 2.
    if (a->neg) {
        a->neg = 0;
        int i = BN_sub_word(a, w);
        if (!BN_is_zero(a)) a->neg = !(a->neg);
        return i;
    }
    int i;
    for (i = 0; w != 0 && i < a->top; i++) {
        BN_ULONG l = a->d[i] + w;
        a->d[i] = l;
        w = (w > l) ? 1 : 0;
    }
    if (w && i == a->top) {
        if (!bn_wexpand(a, a->top + 1)) return 0;
        a->top++;
        a->d[i] = w;
    }
    return 1;
}

int BN_sub_word(BIGNUM *a, BN_ULONG w) {
    if (!w) return 1;
    if (BN_is_zero(a)) {
        int i = BN_set_word(a, w);
        if (i != 0) BN_set_negative(a, 1);
        return i;
    }
    if (a->neg) {
        a->neg = 0;
        int i = BN_add_word(a, w);
        a->neg = 1;
        return i;
    }
    if (a->top == 1 && a->d[0] < w) {
        a->d[0] = w - a->d[0];
        a->neg = 1;
        return 1;
    }
    int i = 0;
    // The borrow ends inside the number, because the magnitude is at least w here.
    for (;;) {
        if (a->d[i] >= w) {
            a->d[i] -= w;
            break;
        }
        a->d[i] -= w;
        i++;
        w = 1;
    }
    if (a->d[i] == 0 && i == a->top - 1) a->top--;
    return 1;
}

int BN_mul_word(BIGNUM *a, BN_ULONG w) {
    if (a->top) {
        if (w == 0) {
            BN_zero(a);
        } else {
            BN_ULONG ll = bn_mul_words(a->d, a->d, a->top, w);
            if (ll) {
                if (!bn_wexpand(a, a->top + 1)) return 0;
                a->d[a->top++] = ll;
            }
        }
    }
    return 1;
}

}  // extern "C"

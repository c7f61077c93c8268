// Signed and unsigned addition and subtraction of numbers.
//
// Not constant time: branches on the signs and on which magnitude is larger;
// the word loops follow the word counts.

#include "bn_local.h"

extern "C" {

int BN_uadd(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    if (a->top < b->top) {
        const BIGNUM *tmp = a;
        a = b;
        b = tmp;
    }
    int max = a->top, min = b->top, dif = max - min;
    if (!bn_wexpand(r, max + 1)) return 0;
    r->top = max;
    const BN_ULONG *ap = a->d, *bp = b->d;
    BN_ULONG *rp = r->d;
    BN_ULONG carry = bn_add_words(rp, ap, bp, min);
    rp += min;
    ap += min;
    while (dif--) {
        BN_ULONG t1 = *(ap++);
        BN_ULONG t2 = t1 + carry;
        *(rp++) = t2;
        carry &= (t2 == 0);
    }
    *rp = carry;
    r->top += static_cast<int>(carry);
    r->neg = 0;
    return 1;
}

int BN_usub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    int max = a->top, min = b->top, dif = max - min;
    if (dif < 0) {
        BN_RAISE(BN_R_ARG2_LT_ARG3);
        return 0;
    }
    if (!bn_wexpand(r, max)) return 0;
    const BN_ULONG *ap = a->d, *bp = b->d;
    BN_ULONG *rp = r->d;
    BN_ULONG borrow = bn_sub_words(rp, ap, bp, min);
    ap += min;
    rp += min;
    while (dif--) {
        BN_ULONG t1 = *(ap++);
        BN_ULONG t2 = t1 - borrow;
        *(rp++) = t2;
        borrow &= (t1 == 0);
    }
    while (max && *--rp == 0) max--;
    r->top = max;
    r->neg = 0;
    return 1;
}

}  // extern "C"

namespace {

// r = |a| - |b| or |b| - |a|, whichever is not negative, with sign_a or
// sign_b (the sign of the larger magnitude's side); 0 when they are equal.
int difference(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, int sign_a, int sign_b) {
    int cmp_res = BN_ucmp(a, b);
    int ret = 1, r_neg = 0;
    if (cmp_res > 0) {
        r_neg = sign_a;
        ret = BN_usub(r, a, b);
    } else if (cmp_res < 0) {
        r_neg = sign_b;
        ret = BN_usub(r, b, a);
    } else {
        BN_zero(r);
    }
    r->neg = r_neg;
    return ret;
}

}  // namespace

extern "C" {

int BN_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    if (a->neg == b->neg) {
        int neg = a->neg, ret = BN_uadd(r, a, b);
        r->neg = neg;
        return ret;
    }
    return difference(r, a, b, a->neg, b->neg);
}

int BN_sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    if (a->neg != b->neg) {
        int neg = a->neg, ret = BN_uadd(r, a, b);
        r->neg = neg;
        return ret;
    }
    return difference(r, a, b, a->neg, !b->neg);
}

}  // extern "C"

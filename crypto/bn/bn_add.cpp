// Signed and unsigned addition and subtraction of numbers.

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

int BN_add(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    int r_neg = a->neg, ret;
    if (a->neg == b->neg) {
        ret = BN_uadd(r, a, b);
    } else {
        int cmp_res = BN_ucmp(a, b);
        if (cmp_res > 0) {
            ret = BN_usub(r, a, b);
        } else if (cmp_res < 0) {
            r_neg = b->neg;
            ret = BN_usub(r, b, a);
        } else {
            r_neg = 0;
            BN_zero(r);
            ret = 1;
        }
    }
    r->neg = r_neg;
    return ret;
}

int BN_sub(BIGNUM *r, const BIGNUM *a, const BIGNUM *b) {
    int r_neg = a->neg, ret;
    if (a->neg != b->neg) {
        ret = BN_uadd(r, a, b);
    } else {
        int cmp_res = BN_ucmp(a, b);
        if (cmp_res > 0) {
            ret = BN_usub(r, a, b);
        } else if (cmp_res < 0) {
            r_neg = !b->neg;
            ret = BN_usub(r, b, a);
        } else {
            r_neg = 0;
            BN_zero(r);
            ret = 1;
        }
    }
    r->neg = r_neg;
    return ret;
}

}  // extern "C"

// Shifts by one bit and by any number of bits, with the fixed-top forms
// whose work does not depend on the values or on the shift within a word.
//
// Constant time in the values for the fixed-top shifts; the other forms trim
// the result by its value.

#include "bn_local.h"

namespace {

// All ones when the bit shift lb is non-zero, from rb = (BN_BITS2 - lb) mod
// BN_BITS2 without a branch: so no shift by a whole word ever happens.
inline BN_ULONG neighbour_mask(unsigned int rb) {
    BN_ULONG m = static_cast<BN_ULONG>(0) - rb;
    return m | (m >> 8);
}

}  // namespace

extern "C" {

int BN_lshift1(BIGNUM *r, const BIGNUM *a) {
    if (r != a) {
        r->neg = a->neg;
        if (!bn_wexpand(r, a->top + 1)) return 0;
        r->top = a->top;
    } else {
        if (!bn_wexpand(r, a->top + 1)) return 0;
    }
    const BN_ULONG *ap = a->d;
    BN_ULONG *rp = r->d, c = 0;
    for (int i = 0; i < a->top; i++) {
        BN_ULONG t = *(ap++);
        *(rp++) = (t << 1) | c;
        c = t >> (BN_BITS2 - 1);
    }
    *rp = c;
    r->top += static_cast<int>(c);
    return 1;
}

int BN_rshift1(BIGNUM *r, const BIGNUM *a) {
    if (BN_is_zero(a)) {
        BN_zero(r);
        return 1;
    }
    int i = a->top;
    const BN_ULONG *ap = a->d;
    if (a != r) {
        if (!bn_wexpand(r, i)) return 0;
        r->neg = a->neg;
    }
    BN_ULONG *rp = r->d;
    r->top = i;
    BN_ULONG t = ap[--i];
    rp[i] = t >> 1;
    BN_ULONG c = t << (BN_BITS2 - 1);
    r->top -= (t == 1);
    while (i > 0) {
        t = ap[--i];
        rp[i] = (t >> 1) | c;
        c = t << (BN_BITS2 - 1);
    }
    if (!r->top) r->neg = 0;
    return 1;
}

int BN_lshift(BIGNUM *r, const BIGNUM *a, int n) {
    if (n < 0) {
        BN_RAISE(BN_R_INVALID_SHIFT);
        return 0;
    }
    int ret = bn_lshift_fixed_top(r, a, n);
    bn_correct_top(r);
    return ret;
}

int BN_rshift(BIGNUM *r, const BIGNUM *a, int n) {
    if (n < 0) {
        BN_RAISE(BN_R_INVALID_SHIFT);
        return 0;
    }
    int ret = bn_rshift_fixed_top(r, a, n);
    bn_correct_top(r);
    return ret;
}

}  // extern "C"

int bn_lshift_fixed_top(BIGNUM *r, const BIGNUM *a, int n) {
    int nw = n / BN_BITS2;
    if (!bn_wexpand(r, a->top + nw + 1)) return 0;
    unsigned int lb = static_cast<unsigned int>(n) % BN_BITS2;
    unsigned int rb = (BN_BITS2 - lb) % BN_BITS2;
    BN_ULONG rmask = neighbour_mask(rb);
    if (a->top != 0) {
        const BN_ULONG *f = a->d;
        BN_ULONG *t = &r->d[nw];
        BN_ULONG l = f[a->top - 1];
        t[a->top] = (l >> rb) & rmask;
        for (int i = a->top - 1; i > 0; i--) {
            BN_ULONG m = l << lb;
            l = f[i - 1];
            t[i] = m | ((l >> rb) & rmask);
        }
        t[0] = l << lb;
    } else {
        r->d[nw] = 0;
    }
    if (nw != 0) memset(r->d, 0, sizeof(*r->d) * static_cast<size_t>(nw));
    r->neg = a->neg;
    r->top = a->top + nw + 1;
    return 1;
}

int bn_rshift_fixed_top(BIGNUM *r, const BIGNUM *a, int n) {
    int nw = n / BN_BITS2;
    if (nw >= a->top) {
        BN_zero(r);
        return 1;
    }
    unsigned int rb = static_cast<unsigned int>(n) % BN_BITS2;
    unsigned int lb = (BN_BITS2 - rb) % BN_BITS2;
    BN_ULONG mask = neighbour_mask(lb);
    int top = a->top - nw;
    if (r != a && !bn_wexpand(r, top)) return 0;
    BN_ULONG *t = &r->d[0];
    const BN_ULONG *f = &a->d[nw];
    BN_ULONG l = f[0];
    int i;
    for (i = 0; i < top - 1; i++) {
        BN_ULONG m = f[i + 1];
        t[i] = (l >> rb) | ((m << lb) & mask);
        l = m;
    }
    t[i] = l >> rb;
    r->neg = a->neg;
    r->top = top;
    return 1;
}

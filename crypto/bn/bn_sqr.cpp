// Squares: comba for 4 and 8 words, the schoolbook square (cross products
// once, doubled, plus the squares of the words) and Karatsuba squaring for
// power-of-two lengths from 16 words.
//
// Not constant time: Karatsuba squaring branches on a comparison of the halves;
// the comba and schoolbook squares follow the word counts only.

#include "bn_local.h"

void bn_sqr_normal(BN_ULONG *r, const BN_ULONG *a, int n, BN_ULONG *tmp) {
    int max = n * 2;
    const BN_ULONG *ap = a;
    BN_ULONG *rp = r;
    rp[0] = rp[max - 1] = 0;
    rp++;
    int j = n;
    if (--j > 0) {
        ap++;
        rp[j] = bn_mul_words(rp, ap, j, ap[-1]);
        rp += 2;
    }
    for (int i = n - 2; i > 0; i--) {
        j--;
        ap++;
        rp[j] = bn_mul_add_words(rp, ap, j, ap[-1]);
        rp += 2;
    }
    bn_add_words(r, r, r, max);
    bn_sqr_words(tmp, a, n);
    bn_add_words(r, r, tmp, max);
}

namespace {

// Karatsuba squares over the word routines f.
void sqr_recursive(const bn_word_fns &f, BN_ULONG *r, const BN_ULONG *a, int n2, BN_ULONG *t) {
    int n = n2 / 2;
    if (n2 < f.sqr_recursive_from) {
        if (n2 == 4)
            bn_sqr_comba4(r, a);
        else if (n2 == 8)
            f.sqr_comba8(r, a);
        else
            f.sqr_normal(r, a, n2, t);
        return;
    }
    int c1 = bn_cmp_words(a, &a[n], n);
    bool zero = false;
    if (c1 > 0)
        bn_sub_words(t, a, &a[n], n);
    else if (c1 < 0)
        bn_sub_words(t, &a[n], a, n);
    else
        zero = true;
    BN_ULONG *p = &t[n2 * 2];
    if (!zero)
        sqr_recursive(f, &t[n2], t, n, p);
    else
        memset(&t[n2], 0, sizeof(BN_ULONG) * static_cast<size_t>(n2));
    sqr_recursive(f, r, a, n, p);
    sqr_recursive(f, &r[n2], &a[n], n, p);
    // low + high - (lo - hi)^2 = 2 lo hi, added at word n.
    int c = static_cast<int>(bn_add_words(t, r, &r[n2], n2));
    c -= static_cast<int>(bn_sub_words(&t[n2], t, &t[n2], n2));
    c += static_cast<int>(bn_add_words(&r[n], &r[n], &t[n2], n2));
    if (c) {
        BN_ULONG *q = &r[n + n2];
        BN_ULONG ln = *q + static_cast<BN_ULONG>(c);
        *q = ln;
        if (ln < static_cast<BN_ULONG>(c)) {
            do {
                q++;
                ln = *q + 1;
                *q = ln;
            } while (ln == 0);
        }
    }
}

}  // namespace

void bn_sqr_recursive(BN_ULONG *r, const BN_ULONG *a, int n2, BN_ULONG *t) {
    sqr_recursive(bn_words_generic(), r, a, n2, t);
}

int bn_sqr_fixed_top(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    int al = a->top;
    if (al <= 0) {
        r->top = 0;
        r->neg = 0;
        return 1;
    }
    vnr_bn::Frame frame(ctx);
    BIGNUM *rr = (a != r) ? r : frame.get();
    if (!rr) return 0;
    int max = 2 * al;
    if (!bn_wexpand(rr, max)) return 0;
    const bn_word_fns &f = vnr_bn::ctx_words(ctx);
    if (al == 4) {
        bn_sqr_comba4(rr->d, a->d);
    } else if (al == 8) {
        f.sqr_comba8(rr->d, a->d);
    } else if (al < 16) {
        BN_ULONG t[32];
        f.sqr_normal(rr->d, a->d, al, t);
    } else {
        // Scratch for the recursion or the words' squares.
        BIGNUM *tmp = frame.get();
        if (!tmp) return 0;
        int j = 1 << (BN_num_bits_word(static_cast<BN_ULONG>(al)) - 1);
        if (al == j && al >= f.sqr_recursive_from) {
            if (!bn_wexpand(tmp, al * 4)) return 0;
            sqr_recursive(f, rr->d, a->d, al, tmp->d);
        } else {
            if (!bn_wexpand(tmp, max)) return 0;
            f.sqr_normal(rr->d, a->d, al, tmp->d);
        }
    }
    rr->neg = 0;
    rr->top = max;
    if (rr != r && !BN_copy(r, rr)) return 0;
    return 1;
}

extern "C" int BN_sqr(BIGNUM *r, const BIGNUM *a, BN_CTX *ctx) {
    int ret = bn_sqr_fixed_top(r, a, ctx);
    bn_correct_top(r);
    return ret;
}

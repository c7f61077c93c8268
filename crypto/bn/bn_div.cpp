// Long division with quotient and remainder (Knuth's algorithm D with a
// two-word estimate).  Every quotient word takes the same word operations
// (multiply, subtract, masked add-back), so the output sizes and the work
// depend only on the input sizes, apart from the estimate's correction.
//
// Not constant time: the quotient estimate's correction depends on the values;
// the rest of the work follows the word counts.

#include "bn_local.h"

using namespace vnr_bn;

namespace {

// Shifts the words of num left in place until its top word has its top bit
// set; returns the shift.  A shift of zero needs no special case: the bits
// carried between words are masked off.
int left_align(BIGNUM *num) {
    BN_ULONG *d = num->d;
    int top = num->top;
    unsigned int rshift = static_cast<unsigned int>(BN_num_bits_word(d[top - 1]));
    unsigned int lshift = BN_BITS2 - rshift;
    rshift %= BN_BITS2;
    BN_ULONG rmask = static_cast<BN_ULONG>(0) - rshift;
    rmask |= rmask >> 8;
    BN_ULONG m = 0;
    for (int i = 0; i < top; i++) {
        BN_ULONG n = d[i];
        d[i] = (n << lshift) | m;
        m = (n >> rshift) & rmask;
    }
    return static_cast<int>(lshift);
}

}  // namespace

int bn_div_fixed_top(BIGNUM *dv, BIGNUM *rm, const BIGNUM *num, const BIGNUM *divisor, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *res = dv ? dv : frame.get();
    BIGNUM *snum = frame.get();
    BIGNUM *sdiv = frame.get();
    if (!res || !snum || !sdiv) return 0;

    if (!BN_copy(sdiv, divisor)) return 0;
    int norm_shift = left_align(sdiv);
    sdiv->neg = 0;
    // snum gets one word more than num, so the first window always has room.
    if (!bn_lshift_fixed_top(snum, num, norm_shift)) return 0;

    int div_n = sdiv->top;
    int num_n = snum->top;
    if (num_n <= div_n) {
        if (!bn_wexpand(snum, div_n + 1)) return 0;
        memset(&snum->d[num_n], 0, static_cast<size_t>(div_n - num_n + 1) * sizeof(BN_ULONG));
        snum->top = num_n = div_n + 1;
    }
    int loop = num_n - div_n;
    BN_ULONG d0 = sdiv->d[div_n - 1];
    BN_ULONG d1 = (div_n == 1) ? 0 : sdiv->d[div_n - 2];

    int num_neg = num->neg;
    int res_neg = num_neg ^ divisor->neg;
    if (!bn_wexpand(res, loop)) return 0;
    res->neg = res_neg;
    res->top = loop;
    BN_ULONG *resp = &res->d[loop];

    // The window: div_n + 1 words of snum ending at wnumtop.
    BN_ULONG *wnum = &snum->d[loop];
    BN_ULONG *wnumtop = &snum->d[num_n - 1];
    const bn_word_fns &f = vnr_bn::ctx_words(ctx);
    for (int i = 0; i < loop; i++, wnumtop--) {
        BN_ULONG q;
        BN_ULONG n0 = wnumtop[0], n1 = wnumtop[-1];
        if (n0 == d0) {
            q = BN_MASK2;
        } else {
            BN_ULONG n2 = (div_n == 1) ? 0 : wnumtop[-2];
            q = bn_div_words(n0, n1, d0);
            BN_ULONG rem = n1 - q * d0;
            BN_ULLONG t2 = static_cast<BN_ULLONG>(d1) * q;
            for (;;) {
                if (t2 <= ((static_cast<BN_ULLONG>(rem) << BN_BITS2) | n2)) break;
                q--;
                rem += d0;
                if (rem < d0) break;  // the remainder overflowed
                t2 -= d1;
            }
        }
        // The window less q times the divisor; l0 the borrow out of its top.
        wnum--;
        BN_ULONG owed = f.mul_sub_words(wnum, sdiv->d, div_n, q);
        BN_ULONG wtop = wnum[div_n];
        wnum[div_n] = wtop - owed;
        BN_ULONG l0 = static_cast<BN_ULONG>(wtop < owed);
        q -= l0;
        // Add the divisor back under a mask: the same steps whether the
        // estimate was one too large or not.
        BN_ULONG mask = static_cast<BN_ULONG>(0) - l0;
        BN_ULLONG back = 0;
        for (int j = 0; j < div_n; j++) {
            back += static_cast<BN_ULLONG>(wnum[j]) + (sdiv->d[j] & mask);
            wnum[j] = lw(back);
            back >>= BN_BITS2;
        }
        (*wnumtop) += lw(back);
        *--resp = q;
    }
    snum->neg = num_neg;
    snum->top = div_n;
    if (rm && !bn_rshift_fixed_top(rm, snum, norm_shift)) return 0;
    return 1;
}

extern "C" int BN_div(BIGNUM *dv, BIGNUM *rm, const BIGNUM *num, const BIGNUM *divisor, BN_CTX *ctx) {
    if (BN_is_zero(divisor)) {
        BN_RAISE(BN_R_DIV_BY_ZERO);
        return 0;
    }
    // A divisor with a zero top word in use (a fixed-top value) is refused.
    if (divisor->d[divisor->top - 1] == 0) {
        BN_RAISE(BN_R_NOT_INITIALIZED);
        return 0;
    }
    int ret = bn_div_fixed_top(dv, rm, num, divisor, ctx);
    if (ret) {
        if (dv) bn_correct_top(dv);
        if (rm) bn_correct_top(rm);
    }
    return ret;
}

// Division by a fixed divisor through a cached reciprocal floor(2^k / N).
//
// Not constant time: the reciprocal division's corrections follow the values.

#include "bn_local.h"

using namespace vnr_bn;

// For a context in the caller's own storage: flags stays 0, so BN_RECP_CTX_free releases the two
// numbers but not the struct.
void BN_RECP_CTX_init(BN_RECP_CTX *recp) {
    memset(recp, 0, sizeof(*recp));
    bn_init(&recp->N);
    bn_init(&recp->Nr);
}

extern "C" {

BN_RECP_CTX *BN_RECP_CTX_new(void) {
    auto *ret = static_cast<BN_RECP_CTX *>(VNR_zalloc(sizeof(BN_RECP_CTX)));
    if (!ret) return nullptr;
    bn_init(&ret->N);
    bn_init(&ret->Nr);
    ret->flags = BN_FLG_MALLOCED;
    return ret;
}

void BN_RECP_CTX_free(BN_RECP_CTX *recp) {
    if (!recp) return;
    BN_free(&recp->N);
    BN_free(&recp->Nr);
    if (recp->flags & BN_FLG_MALLOCED) VNR_free(recp);
}

int BN_RECP_CTX_set(BN_RECP_CTX *recp, const BIGNUM *d, BN_CTX *) {
    if (BN_is_zero(d) || !BN_copy(&recp->N, d)) return 0;
    BN_zero(&recp->Nr);
    recp->num_bits = BN_num_bits(d);
    // Zero marks the reciprocal as not yet computed. BN_div_recp never asks for a shift below 2,
    // so the first division that needs Nr fills it in.
    recp->shift = 0;
    return 1;
}

// Returns len, which the caller keeps as the shift, or -1 on failure.
int BN_reciprocal(BIGNUM *r, const BIGNUM *m, int len, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *t = frame.get();
    if (!t) return -1;
    if (!BN_set_bit(t, len)) return -1;
    if (!BN_div(r, nullptr, t, m, ctx)) return -1;
    return len;
}

int BN_div_recp(BIGNUM *dv, BIGNUM *rem, const BIGNUM *m, BN_RECP_CTX *recp, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *d = dv ? dv : frame.get();
    BIGNUM *r = rem ? rem : frame.get();
    BIGNUM *a = frame.get();
    BIGNUM *b = frame.get();
    if (!a || !b || !d || !r) return 0;

    if (BN_ucmp(m, &recp->N) < 0) {
        BN_zero(d);
        return BN_copy(r, m) ? 1 : 0;
    }
    // The reciprocal needs at least twice the divisor's bits.
    int i = BN_num_bits(m);
    // With a 100-bit N, dividends of up to 200 bits share shift 200; one of 230 bits recomputes
    // Nr, and so does the next short one.
    int j = recp->num_bits << 1;
    if (j > i) i = j;
    if (i != recp->shift) recp->shift = BN_reciprocal(&recp->Nr, &recp->N, i, ctx);
    if (recp->shift == -1) return 0;

    // d = floor(floor(m / 2^nb) * Nr / 2^(i - nb)): at most the quotient.
    if (!BN_rshift(a, m, recp->num_bits)) return 0;
    // With N = 7 and m = 45: i = 6, Nr = 9, a = 5, b = 45, d = 5. The remainder 45 - 35 = 10 then
    // takes one correction, giving 6 and 3.
    if (!BN_mul(b, a, &recp->Nr, ctx)) return 0;
    if (!BN_rshift(d, b, i - recp->num_bits)) return 0;
    d->neg = 0;
    if (!BN_mul(b, &recp->N, d, ctx)) return 0;
    if (!BN_usub(r, m, b)) return 0;
    r->neg = 0;
    j = 0;
    while (BN_ucmp(r, &recp->N) >= 0) {
        // Three corrections are allowed; needing a fourth is an error.
        if (j++ > 2) {
            BN_RAISE(BN_R_BAD_RECIPROCAL);
            return 0;
        }
        if (!BN_usub(r, r, &recp->N)) return 0;
        if (!BN_add_word(d, 1)) return 0;
    }
    r->neg = BN_is_zero(r) ? 0 : m->neg;
    d->neg = m->neg ^ recp->N.neg;
    return 1;
}

// A null y just reduces x. The remainder is not shifted into the non-negative range, so a negative
// product can give a negative r.
int BN_mod_mul_reciprocal(BIGNUM *r, const BIGNUM *x, const BIGNUM *y, BN_RECP_CTX *recp, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *a = frame.get();
    if (!a) return 0;
    const BIGNUM *ca;
    if (y) {
        if (x == y) {
            if (!BN_sqr(a, x, ctx)) return 0;
        } else {
            if (!BN_mul(a, x, y, ctx)) return 0;
        }
        ca = a;
    } else {
        ca = x;
    }
    return BN_div_recp(nullptr, r, ca, recp, ctx);
}

}  // extern "C"

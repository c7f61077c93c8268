// Montgomery arithmetic: the context of a modulus (R = 2^(word size times
// the modulus's words), R^2 mod N and -N^-1 mod 2^64), its locked lazy
// set-up, conversion into and out of Montgomery form and the Montgomery
// product, word-level where the operands have the modulus's word count.
//
// Constant time in the values for the Montgomery product and reduction
// (branch-free final subtraction); the set-up's division follows the modulus.

#include "bn_local.h"

#include "dravik/crypto_threads.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"

using namespace vnr_bn;

namespace {

// The word-level routines take moduli of up to this many words.
constexpr int kSoftLimit = 1024;

}  // namespace

void BN_MONT_CTX_init(BN_MONT_CTX *ctx) {
    ctx->ri = 0;
    bn_init(&ctx->RR);
    bn_init(&ctx->N);
    bn_init(&ctx->Ni);
    ctx->n0[0] = ctx->n0[1] = 0;
    ctx->flags = 0;
    ctx->words = nullptr;
}

namespace {

// The context's word routines; a context never set up takes the opener's.
const bn_word_fns &words_of(const BN_MONT_CTX *mont) { return mont->words ? *mont->words : bn_words(); }

}  // namespace

int bn_from_montgomery_word(BIGNUM *ret, BIGNUM *r, BN_MONT_CTX *mont) {
    BIGNUM *n = &mont->N;
    int nl = n->top;
    if (nl == 0) {
        ret->top = 0;
        return 1;
    }
    int max = 2 * nl;
    if (!bn_wexpand(r, max)) return 0;
    r->neg ^= n->neg;
    BN_ULONG *np = n->d, *rp = r->d;
    // Clear the words at and above top without a branch on top.
    int rtop = r->top;
    for (int i = 0; i < max; i++) {
        BN_ULONG v = static_cast<BN_ULONG>(0) -
                     static_cast<BN_ULONG>(ct::mask_lt(static_cast<unsigned int>(i), static_cast<unsigned int>(rtop)) & 1u);
        rp[i] &= v;
    }
    r->top = max;
    BN_ULONG n0 = mont->n0[0];
    BN_ULONG carry = 0;
    const bn_word_fns &f = words_of(mont);
    for (int i = 0; i < nl; i++, rp++) {
        BN_ULONG v = f.mul_add_words(rp, np, nl, rp[0] * n0);
        v = v + carry + rp[nl];
        carry |= (v != rp[nl]);
        carry &= (v <= rp[nl]);
        rp[nl] = v;
    }
    if (!bn_wexpand(ret, nl)) return 0;
    ret->top = nl;
    ret->neg = r->neg;
    rp = ret->d;
    // The upper half of r, minus N unless that borrows.
    BN_ULONG *ap = &r->d[nl];
    carry -= bn_sub_words(rp, ap, np, nl);
    for (int i = 0; i < nl; i++) {
        rp[i] = ct::select(carry, ap[i], rp[i]);
        ap[i] = 0;
    }
    return 1;
}

int bn_from_mont_fixed_top(BIGNUM *ret, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx) {
    Frame frame(ctx);
    BIGNUM *t = frame.get();
    if (!t || !BN_copy(t, a)) return 0;
    return bn_from_montgomery_word(ret, t, mont);
}

int bn_mul_mont_fixed_top(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_MONT_CTX *mont, BN_CTX *ctx) {
    int num = mont->N.top;
    if (num > 1 && num <= kSoftLimit && a->top == num && b->top == num) {
        if (!bn_wexpand(r, num)) return 0;
        if (words_of(mont).mul_mont(r->d, a->d, b->d, mont->N.d, mont->n0, num)) {
            r->neg = a->neg ^ b->neg;
            r->top = num;
            return 1;
        }
    }
    if (a->top + b->top > 2 * num) return 0;
    Frame frame(ctx);
    BIGNUM *tmp = frame.get();
    if (!tmp) return 0;
    if (a == b) {
        if (!bn_sqr_fixed_top(tmp, a, ctx)) return 0;
    } else {
        if (!bn_mul_fixed_top(tmp, a, b, ctx)) return 0;
    }
    return bn_from_montgomery_word(r, tmp, mont);
}

int bn_to_mont_fixed_top(BIGNUM *r, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx) {
    return bn_mul_mont_fixed_top(r, a, &mont->RR, mont, ctx);
}

int vnr_bn_mont_ctx_set(BN_MONT_CTX *ctx, const BIGNUM *modulus, int ri, const unsigned char *rr, size_t rrlen,
                        uint32_t nlo, uint32_t nhi) {
    if (rrlen > 0x7fffffff) return 0;
    if (!BN_copy(&ctx->N, modulus)) return 0;
    if (!BN_bin2bn(rr, static_cast<int>(rrlen), &ctx->RR)) return 0;
    ctx->ri = ri;
#if BN_BITS2 == 32
    ctx->n0[0] = nlo;
    ctx->n0[1] = nhi;
#else
    ctx->n0[0] = (static_cast<BN_ULONG>(nhi) << 32) | nlo;
    ctx->n0[1] = 0;
#endif
    ctx->words = &bn_words();
    return 1;
}

int vnr_bn_mont_ctx_eq(const BN_MONT_CTX *m1, const BN_MONT_CTX *m2) {
    if (m1->ri != m2->ri) return 0;
    if (BN_cmp(&m1->RR, &m2->RR) != 0) return 0;
    if (m1->flags != m2->flags) return 0;
    if (m1->n0[0] != m2->n0[0]) return 0;
    if (m1->n0[1] != m2->n0[1]) return 0;
    return 1;
}

namespace {

// The rest of the set-up once n0 is known: the word routines and RR = R^2
// mod N, padded to the modulus's word count.
int mont_rr(BN_MONT_CTX *mont, BN_CTX *ctx) {
    mont->words = &bn_words();
    BN_zero(&mont->RR);
    if (!BN_set_bit(&mont->RR, mont->ri * 2)) return 0;
    if (!BN_div(nullptr, &mont->RR, &mont->RR, &mont->N, ctx)) return 0;
    int ntop = mont->N.top;
    if (!bn_wexpand(&mont->RR, ntop)) return 0;
    for (int i = mont->RR.top; i < ntop; i++) mont->RR.d[i] = 0;
    mont->RR.top = ntop;
    return 1;
}

}  // namespace

extern "C" {

BN_MONT_CTX *BN_MONT_CTX_new(void) {
    auto *ret = static_cast<BN_MONT_CTX *>(VNR_alloc(sizeof(BN_MONT_CTX)));
    if (!ret) return nullptr;
    BN_MONT_CTX_init(ret);
    ret->flags = BN_FLG_MALLOCED;
    return ret;
}

void BN_MONT_CTX_free(BN_MONT_CTX *mont) {
    if (!mont) return;
    BN_clear_free(&mont->RR);
    BN_clear_free(&mont->N);
    BN_clear_free(&mont->Ni);
    if (mont->flags & BN_FLG_MALLOCED) VNR_free(mont);
}

int BN_MONT_CTX_set(BN_MONT_CTX *mont, const BIGNUM *mod, BN_CTX *ctx) {
    if (BN_is_zero(mod)) return 0;
    Frame frame(ctx);
    BIGNUM *Ri = frame.get();
    if (!Ri) return 0;
    BIGNUM *R = &mont->RR;  // a temporary until RR itself is computed
    if (!BN_copy(&mont->N, mod)) return 0;
    if (BN_get_flags(mod, BN_FLG_CONSTTIME)) BN_set_flags(&mont->N, BN_FLG_CONSTTIME);
    mont->N.neg = 0;

    // -N^-1 mod 2^64 from the lowest 64 bits of the modulus.
    BN_ULONG buf[2] = {mod->d[0], 0};
    BIGNUM tmod;
    bn_init(&tmod);
    tmod.d = buf;
    tmod.dmax = 2;
    tmod.flags = BN_FLG_STATIC_DATA;
    if (BN_get_flags(mod, BN_FLG_CONSTTIME)) tmod.flags |= BN_FLG_CONSTTIME;
#if BN_BITS2 == 32
    buf[1] = mod->top > 1 ? mod->d[1] : 0;
    tmod.top = buf[1] != 0 ? 2 : (buf[0] != 0 ? 1 : 0);
#else
    tmod.top = buf[0] != 0 ? 1 : 0;
#endif
    mont->ri = (BN_num_bits(mod) + (BN_BITS2 - 1)) / BN_BITS2 * BN_BITS2;
    if (BN_is_odd(mod)) {
        // An odd modulus has an inverse modulo 2^64, found by Newton's
        // iteration (each step doubles the correct low bits: 3, 6, ..., 96):
        // the same n0 as the general route below, without its divisions.
        uint64_t n = buf[0];
#if BN_BITS2 == 32
        n |= static_cast<uint64_t>(buf[1]) << 32;
#endif
        uint64_t inv = n;  // correct to 3 bits: n * n = 1 mod 8
        for (int i = 0; i < 5; i++) inv *= 2 - n * inv;
        const uint64_t n0 = 0 - inv;
        mont->n0[0] = static_cast<BN_ULONG>(n0);
#if BN_BITS2 == 32
        mont->n0[1] = static_cast<BN_ULONG>(n0 >> 32);
#else
        mont->n0[1] = 0;
#endif
        return mont_rr(mont, ctx);
    }
    BN_zero(R);
    if (!BN_set_bit(R, 64)) return 0;
    if (BN_is_one(&tmod)) {
        BN_zero(Ri);
    } else if (!BN_mod_inverse(Ri, R, &tmod, ctx)) {
        return 0;
    }
    if (!BN_lshift(Ri, Ri, 64)) return 0;
    if (!BN_is_zero(Ri)) {
        if (!BN_sub_word(Ri, 1)) return 0;
    } else {
        // 2^64 - 1
        if (!bn_wexpand(Ri, 64 / BN_BITS2)) return 0;
        Ri->neg = 0;
        for (int i = 0; i < 64 / BN_BITS2; i++) Ri->d[i] = BN_MASK2;
        Ri->top = 64 / BN_BITS2;
    }
    if (!BN_div(Ri, nullptr, Ri, &tmod, ctx)) return 0;
    mont->n0[0] = Ri->top > 0 ? Ri->d[0] : 0;
#if BN_BITS2 == 32
    mont->n0[1] = Ri->top > 1 ? Ri->d[1] : 0;
#else
    mont->n0[1] = 0;
#endif

    return mont_rr(mont, ctx);
}

BN_MONT_CTX *BN_MONT_CTX_copy(BN_MONT_CTX *to, const BN_MONT_CTX *from) {
    if (to == from) return to;
    if (!BN_copy(&to->RR, &from->RR)) return nullptr;
    if (!BN_copy(&to->N, &from->N)) return nullptr;
    if (!BN_copy(&to->Ni, &from->Ni)) return nullptr;
    to->N.flags = (to->N.flags & ~BN_FLG_CONSTTIME) | (from->N.flags & BN_FLG_CONSTTIME);
    to->ri = from->ri;
    to->n0[0] = from->n0[0];
    to->n0[1] = from->n0[1];
    to->words = from->words;
    return to;
}

BN_MONT_CTX *BN_MONT_CTX_set_locked(BN_MONT_CTX **pmont, VNR_LOCK *lock, const BIGNUM *mod, BN_CTX *ctx) {
    {
        vnr::read_lock guard(lock);
        if (!guard) return nullptr;
        if (BN_MONT_CTX *ret = *pmont) return ret;
    }

    // Built without the lock; a task that loses the race frees its copy.
    vnr::handle<BN_MONT_CTX, BN_MONT_CTX_free> made(BN_MONT_CTX_new());
    if (!made || !BN_MONT_CTX_set(made.get(), mod, ctx)) return nullptr;
    vnr::write_lock guard(lock);
    if (!guard) return nullptr;
    if (!*pmont) *pmont = made.release();
    return *pmont;
}

int BN_mod_mul_montgomery(BIGNUM *r, const BIGNUM *a, const BIGNUM *b, BN_MONT_CTX *mont, BN_CTX *ctx) {
    int ret = bn_mul_mont_fixed_top(r, a, b, mont, ctx);
    bn_correct_top(r);
    return ret;
}

int BN_to_montgomery(BIGNUM *r, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx) {
    return BN_mod_mul_montgomery(r, a, &mont->RR, mont, ctx);
}

int BN_from_montgomery(BIGNUM *r, const BIGNUM *a, BN_MONT_CTX *mont, BN_CTX *ctx) {
    int ret = bn_from_mont_fixed_top(r, a, mont, ctx);
    bn_correct_top(r);
    return ret;
}

}  // extern "C"

// Blinding pairs (A = r^e, Ai = r^-1 mod m) that hide a value around a
// private-key operation: refreshed by squaring after each use and
// recreated from fresh randomness every 32 uses.
//
// Constant time as the operations it calls for a modulus with BN_FLG_CONSTTIME
// (the flag passes to the blinding's numbers); variable time otherwise.

#include "bn_local.h"

#include "dravik/crypto_threads.h"
#include "internal/frame.h"

namespace {

// Multiplies a number by A before a secret exponentiation and by Ai after it, so the
// exponentiation works on a masked value and the mask cancels in the result. The usual path is
// create_param, then convert, the caller's own operation, and invert. Convert moves the shared
// pair on before using it, so an invert without a saved Ai must come before the next convert.
// Convert and update take no lock themselves; callers sharing a pair use the lock functions.
constexpr int kCounter = 32;

}  // namespace

struct bn_blinding_st {
    BIGNUM *A;
    BIGNUM *Ai;
    BIGNUM *e;
    BIGNUM *mod;
    VNR_THREAD_ID tid;
    int counter;
    unsigned long flags;
    // Borrowed: free leaves it alone, so it must outlive the blinding. When set, A and Ai are held
    // in Montgomery form.
    BN_MONT_CTX *m_ctx;
    BN_BLINDING_exp_fn bn_mod_exp;
    VNR_LOCK *lock;
};

extern "C" {

BN_BLINDING *BN_BLINDING_new(const BIGNUM *A, const BIGNUM *Ai, BIGNUM *mod) {
    // Zeroed memory lets BN_BLINDING_free run on a half-built object when a copy below fails.
    auto *ret = static_cast<BN_BLINDING *>(VNR_zalloc(sizeof(BN_BLINDING)));
    if (!ret) return nullptr;
    ret->lock = CRYPTO_lock_create();
    if (!ret->lock) {
        BN_RAISE(ERR_R_CRYPTO_LIB);
        VNR_free(ret);
        return nullptr;
    }
    BN_BLINDING_set_current_thread(ret);
    if ((A && !(ret->A = BN_dup(A))) || (Ai && !(ret->Ai = BN_dup(Ai))) || !(ret->mod = BN_dup(mod))) {
        BN_BLINDING_free(ret);
        return nullptr;
    }
    if (BN_get_flags(mod, BN_FLG_CONSTTIME)) BN_set_flags(ret->mod, BN_FLG_CONSTTIME);
    // A fresh pair needs no refresh before its first use.
    ret->counter = -1;
    return ret;
}

void BN_BLINDING_free(BN_BLINDING *r) {
    if (!r) return;
    BN_clear_free(r->A);
    BN_clear_free(r->Ai);
    BN_free(r->e);
    BN_free(r->mod);
    CRYPTO_lock_destroy(r->lock);
    VNR_free(r);
}

int BN_BLINDING_update(BN_BLINDING *b, BN_CTX *ctx) {
    if (!b->A || !b->Ai) {
        BN_RAISE(BN_R_NOT_INITIALIZED);
        return 0;
    }
    int ret = 0;
    if (b->counter == -1) b->counter = 0;
    // A pair without e cannot be recreated, so at 32 it is squared like at any other count.
    if (++b->counter == kCounter && b->e && !(b->flags & BN_BLINDING_NO_RECREATE)) {
        // Null arguments keep the stored e, mod, exponentiation function and m_ctx; only r is
        // drawn afresh.
        if (BN_BLINDING_create_param(b, nullptr, nullptr, ctx, nullptr, nullptr)) ret = 1;
    } else if (!(b->flags & BN_BLINDING_NO_UPDATE)) {
        if (b->m_ctx) {
            // Squaring both keeps them matched: (r^e)^2 = (r^2)^e and (r^-1)^2 = (r^2)^-1. A
            // Montgomery product of two Montgomery-form values stays in that form.
            ret = bn_mul_mont_fixed_top(b->Ai, b->Ai, b->Ai, b->m_ctx, ctx) &&
                  bn_mul_mont_fixed_top(b->A, b->A, b->A, b->m_ctx, ctx);
        } else {
            ret = BN_mod_mul(b->Ai, b->Ai, b->Ai, b->mod, ctx) && BN_mod_mul(b->A, b->A, b->A, b->mod, ctx);
        }
    } else {
        ret = 1;
    }
    // Runs on failure and with updates turned off too, so the count stays below 32 between calls.
    if (b->counter == kCounter) b->counter = 0;
    return ret;
}

int BN_BLINDING_convert(BIGNUM *n, BN_BLINDING *b, BN_CTX *ctx) { return BN_BLINDING_convert_ex(n, nullptr, b, ctx); }

int BN_BLINDING_convert_ex(BIGNUM *n, BIGNUM *r, BN_BLINDING *b, BN_CTX *ctx) {
    if (!b->A || !b->Ai) {
        BN_RAISE(BN_R_NOT_INITIALIZED);
        return 0;
    }
    // The first convert only moves -1 to 0; the second squares at count 1, and the 33rd reaches 32
    // and recreates.
    if (b->counter == -1)
        b->counter = 0;
    else if (!BN_BLINDING_update(b, ctx))
        return 0;
    // Copied after the update, so r matches the A used below even if another convert later changes
    // the pair.
    if (r && !BN_copy(r, b->Ai)) return 0;
    // A carries the Montgomery factor and n does not, so the product's reduction cancels it and n
    // comes out in ordinary form.
    if (b->m_ctx) return BN_mod_mul_montgomery(n, n, b->A, b->m_ctx, ctx);
    return BN_mod_mul(n, n, b->A, b->mod, ctx);
}

int BN_BLINDING_invert(BIGNUM *n, BN_BLINDING *b, BN_CTX *ctx) { return BN_BLINDING_invert_ex(n, nullptr, b, ctx); }

int BN_BLINDING_invert_ex(BIGNUM *n, const BIGNUM *r, BN_BLINDING *b, BN_CTX *ctx) {
    if (!r && !(r = b->Ai)) {
        BN_RAISE(BN_R_NOT_INITIALIZED);
        return 0;
    }
    if (!b->m_ctx) return BN_mod_mul(n, n, r, b->mod, ctx);
    // n is widened to r's word count without a branch on n's value, so the
    // product takes the word-level path.
    if (n->dmax >= r->top) {
        unsigned int rtop = static_cast<unsigned int>(r->top), ntop = static_cast<unsigned int>(n->top);
        for (unsigned int i = 0; i < rtop; i++) {
            // Words at or above n's old top may hold stale data and are zeroed: with ntop 3 and
            // rtop 4, d[3] is cleared and top becomes 4.
            BN_ULONG mask = static_cast<BN_ULONG>(0) - static_cast<BN_ULONG>(vnr::ct::mask_lt(i, ntop) & 1u);
            n->d[i] &= mask;
        }
        // Selects the larger of the two tops, so an n longer than r keeps its length.
        unsigned int mask = vnr::ct::mask_lt(rtop, ntop);
        n->top = static_cast<int>((rtop & ~mask) | (ntop & mask));
    }
    int ret = bn_mul_mont_fixed_top(n, n, r, b->m_ctx, ctx);
    // The fixed-top product may keep leading zero words; top is normalised here before the caller
    // sees n.
    bn_correct_top_consttime(n);
    return ret;
}

int BN_BLINDING_is_current_thread(BN_BLINDING *b) { return CRYPTO_same_thread(CRYPTO_current_thread(), b->tid); }

void BN_BLINDING_set_current_thread(BN_BLINDING *b) { b->tid = CRYPTO_current_thread(); }

int BN_BLINDING_lock(BN_BLINDING *b) { return CRYPTO_lock_write(b->lock); }

int BN_BLINDING_unlock(BN_BLINDING *b) { return CRYPTO_lock_release(b->lock); }

unsigned long BN_BLINDING_get_flags(const BN_BLINDING *b) { return b->flags; }

void BN_BLINDING_set_flags(BN_BLINDING *b, unsigned long flags) { b->flags = flags; }

BN_BLINDING *BN_BLINDING_create_param(BN_BLINDING *b, const BIGNUM *e, BIGNUM *m, BN_CTX *ctx,
                                      BN_BLINDING_exp_fn bn_mod_exp, BN_MONT_CTX *m_ctx) {
    // With an existing b, m is ignored and the stored modulus is used.
    BN_BLINDING *ret = b ? b : BN_BLINDING_new(nullptr, nullptr, m);
    if (!ret) return nullptr;
    auto fail = [&]() -> BN_BLINDING * {
        // Only an object made here is freed; a caller's b stays the caller's on failure.
        if (!b) BN_BLINDING_free(ret);
        return nullptr;
    };
    if (!ret->A && !(ret->A = BN_new())) return fail();
    if (!ret->Ai && !(ret->Ai = BN_new())) return fail();
    if (e) {
        BN_free(ret->e);
        ret->e = BN_dup(e);
    }
    if (!ret->e) return fail();
    if (bn_mod_exp) ret->bn_mod_exp = bn_mod_exp;
    if (m_ctx) ret->m_ctx = m_ctx;

    // An A without an inverse modulo mod is drawn again, up to 33 times.
    int retry_counter = 32;
    for (;;) {
        int noinv = 0;
        if (!BN_priv_rand_range_ex(ret->A, ret->mod, 0, ctx)) return fail();
        // The inverse is taken while A is still the plain r; after the exponentiation below it
        // would give r^-e instead.
        if (int_bn_mod_inverse(ret->Ai, ret->A, ret->mod, ctx, &noinv)) break;
        if (!noinv) return fail();
        if (retry_counter-- == 0) {
            BN_RAISE(BN_R_TOO_MANY_ITERATIONS);
            return fail();
        }
    }
    if (ret->bn_mod_exp && ret->m_ctx) {
        if (!vnr_call(ret->bn_mod_exp, ret->A, ret->A, ret->e, ret->mod, ctx, ret->m_ctx)) return fail();
    } else {
        if (!BN_mod_exp(ret->A, ret->A, ret->e, ret->mod, ctx)) return fail();
    }
    // Both halves are converted last, since the inversion and exponentiation above work on
    // ordinary values.
    if (ret->m_ctx) {
        if (!bn_to_mont_fixed_top(ret->Ai, ret->Ai, ret->m_ctx, ctx) ||
            !bn_to_mont_fixed_top(ret->A, ret->A, ret->m_ctx, ctx))
            return fail();
    }
    return ret;
}

}  // extern "C"

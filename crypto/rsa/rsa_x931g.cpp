// ANSI X9.31 key derivation and generation: primes derived from the
// caller's (or random) Xp, Xq and auxiliary values, then
// d = e^-1 mod lcm(p-1, q-1) and the CRT values.
//
// Not constant time: X9.31 keys are made with plain numbers, as the
// standard's derivation steps follow the candidates; the scratch values are
// still wiped.

#include "dravik/err.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

using BnCtx = vnr::handle<BN_CTX, BN_CTX_free>;

}  // namespace

extern "C" {

int RSA_X931_derive_ex(RSA *rsa, BIGNUM *p1, BIGNUM *p2, BIGNUM *q1, BIGNUM *q2, const BIGNUM *Xp1,
                       const BIGNUM *Xp2, const BIGNUM *Xp, const BIGNUM *Xq1, const BIGNUM *Xq2, const BIGNUM *Xq,
                       const BIGNUM *e, BN_GENCB *cb) {
    if (!rsa) return 0;
    BnCtx ctx(BN_CTX_new_ex(rsa->libctx));
    if (!ctx) return 0;
    SecretFrame frame(ctx.get());
    BIGNUM *r0 = frame.get(), *r1 = frame.get(), *r2 = frame.get(), *r3 = frame.get();
    if (!r3) return 0;
    if (!rsa->e) {
        if (!e || !(rsa->e = BN_dup(e))) return 0;
    }
    e = rsa->e;
    if (Xp && !rsa->p) {
        rsa->p = BN_new();
        if (!rsa->p || !BN_X931_derive_prime_ex(rsa->p, p1, p2, Xp, Xp1, Xp2, e, ctx.get(), cb)) return 0;
    }
    if (Xq && !rsa->q) {
        rsa->q = BN_new();
        if (!rsa->q || !BN_X931_derive_prime_ex(rsa->q, q1, q2, Xq, Xq1, Xq2, e, ctx.get(), cb)) return 0;
    }
    // Only the parts that could be made were made.
    if (!rsa->p || !rsa->q) return 2;

    if (!ensure_plain(&rsa->n) || !BN_mul(rsa->n, rsa->p, rsa->q, ctx.get())) return 0;
    // lambda = lcm(p-1, q-1) in r0.
    if (!BN_sub(r1, rsa->p, BN_value_one()) || !BN_sub(r2, rsa->q, BN_value_one()) ||
        !BN_mul(r3, r1, r2, ctx.get()) || !BN_gcd(r0, r1, r2, ctx.get()) || !BN_div(r0, nullptr, r3, r0, ctx.get()))
        return 0;
    BnCtx ctx2(BN_CTX_new());
    if (!ctx2) return 0;
    if (!ensure_plain(&rsa->d) || !BN_mod_inverse(rsa->d, e, r0, ctx2.get())) return 0;
    if (!ensure_plain(&rsa->dmp1) || !BN_mod(rsa->dmp1, rsa->d, r1, ctx.get())) return 0;
    if (!ensure_plain(&rsa->dmq1) || !BN_mod(rsa->dmq1, rsa->d, r2, ctx.get())) return 0;
    if (!ensure_plain(&rsa->iqmp) || !BN_mod_inverse(rsa->iqmp, rsa->q, rsa->p, ctx2.get())) return 0;
    rsa->dirty_cnt++;
    return 1;
}

int RSA_X931_generate_key_ex(RSA *rsa, int bits, const BIGNUM *e, BN_GENCB *cb) {
    if (!rsa || !e) return 0;
    BnCtx ctx(BN_CTX_new_ex(rsa->libctx));
    if (!ctx) return 0;
    SecretFrame frame(ctx.get());
    BIGNUM *Xp = frame.get(), *Xq = frame.get();
    if (!Xq || !BN_X931_generate_Xpq(Xp, Xq, bits, ctx.get())) return 0;
    BN_clear_free(rsa->p);
    BN_clear_free(rsa->q);
    rsa->p = BN_new();
    rsa->q = BN_new();
    if (!rsa->p || !rsa->q) return 0;
    if (!BN_X931_generate_prime_ex(rsa->p, nullptr, nullptr, nullptr, nullptr, Xp, e, ctx.get(), cb) ||
        !BN_X931_generate_prime_ex(rsa->q, nullptr, nullptr, nullptr, nullptr, Xq, e, ctx.get(), cb))
        return 0;
    if (RSA_X931_derive_ex(rsa, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, e, cb) != 1)
        return 0;
    rsa->dirty_cnt++;
    return 1;
}

}  // extern "C"

// RSA key generation: the entry points, the multi-prime algorithm and the
// derivation of the CRT values from a list of primes (RFC 8017 section 3.2
// for the further primes and their coefficients).
//
// Constant time: the primes, d and every CRT value are secret; they are
// computed with BN_FLG_CONSTTIME operands and their temporaries wiped.  The
// generation loop branches on public facts only (a rejected candidate, the
// length of the modulus), which reveal nothing about the accepted primes.

#include "dravik/err.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/scope_exit.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

using BnCtx = vnr::handle<BN_CTX, BN_CTX_free>;
using BnStack = vnr::handle<VELNOR_SK, bn_stack_free>;

// The prime of index i: p, q, then the further primes' r.
BIGNUM *prime_slot(RSA *rsa, int i) {
    if (i == 0) return rsa->p;
    if (i == 1) return rsa->q;
    return prime_info_at(rsa, i - 2)->r;
}

bool push_copy(VELNOR_SK *sk, const BIGNUM *b) {
    BIGNUM *c = BN_dup(b);
    if (!c) return false;
    BN_set_flags(c, BN_FLG_CONSTTIME);
    if (!VELNOR_sk_append(sk, c)) {
        BN_clear_free(c);
        return false;
    }
    return true;
}

// Replaces the further-prime list by primes - 2 fresh records.
bool new_prime_list(RSA *rsa, int primes) {
    VELNOR_SK *list = VELNOR_sk_create_reserved(nullptr, primes - 2);
    if (!list) return false;
    for (int i = 2; i < primes; i++) {
        RSA_PRIME_INFO *pinfo = vnr_rsa_multip_info_new();
        if (!pinfo || !VELNOR_sk_append(list, pinfo)) {
            vnr_rsa_multip_info_free(pinfo);
            VELNOR_sk_destroy_all(list, [](void *x) { vnr_rsa_multip_info_free(static_cast<RSA_PRIME_INFO *>(x)); });
            return false;
        }
    }
    drop_prime_list(rsa);
    rsa->prime_infos = list;
    rsa->version = RSA_ASN1_VERSION_MULTI;
    return true;
}

enum class Gen { ok, failed, bn_error };

// Generates the primes and n (steps 5 and 6 of the algorithm); cnt counts
// the rejections of the whole run for the progress reports.
Gen generate_primes(RSA *rsa, int bits, int primes, const BIGNUM *e, VELNOR_SK *factors, BN_CTX *ctx,
                    BN_GENCB *cb, BIGNUM *r1, BIGNUM *r2) {
    const int quo = bits / primes, rmd = bits % primes;
    int bitse = 0, n_rejects = 0;
    for (int i = 0; i < primes; i++) {
        const int target = quo + (i < rmd ? 1 : 0);
        BIGNUM *prime = prime_slot(rsa, i);
        int adj = 0, retries = 0;
        for (;;) {
            if (!BN_generate_prime_ex2(prime, target + adj, 0, nullptr, nullptr, cb, ctx)) return Gen::bn_error;
            bool repeated = false;
            for (int j = 0; j < i; j++) repeated = repeated || BN_cmp(prime, prime_slot(rsa, j)) == 0;
            if (repeated) continue;
            // gcd(prime - 1, e) = 1 exactly when prime - 1 is invertible mod e.
            if (!BN_sub(r2, prime, BN_value_one())) return Gen::bn_error;
            ERR_place_mark();
            BN_set_flags(r2, BN_FLG_CONSTTIME);
            if (BN_mod_inverse(r1, r2, e, ctx) == nullptr) {
                const uint32_t code = ERR_peek_newest_code();
                if (vnr_err_code_lib(code) != ERR_LIB_BN || vnr_err_code_reason(code) != BN_R_NO_INVERSE) {
                    ERR_drop_mark();
                    return Gen::bn_error;
                }
                ERR_unwind_to_mark();
                if (!BN_GENCB_call(cb, 2, n_rejects++)) return Gen::failed;
                continue;
            }
            ERR_drop_mark();
            bitse += target;
            if (i == 0) {
                if (!BN_GENCB_call(cb, 3, 0)) return Gen::failed;
                if (!push_copy(factors, prime)) return Gen::bn_error;
                break;
            }
            if (!BN_mul(r1, i == 1 ? rsa->p : rsa->n, i == 1 ? rsa->q : prime, ctx)) return Gen::bn_error;
            // The modulus so far must start with 1001 to 1111, so that the
            // product of all the primes has exactly the requested length.
            if (!BN_rshift(r2, r1, bitse - 4)) return Gen::bn_error;
            const BN_ULONG top = BN_get_word(r2);
            if (top < 9 || top > 15) {
                bitse -= target;
                if (!BN_GENCB_call(cb, 2, n_rejects++)) return Gen::failed;
                if (primes > 4) {
                    adj += top < 9 ? 1 : -1;
                } else if (retries == 4) {
                    // Start again from the first prime.
                    i = -1;
                    bitse = 0;
                    while (VELNOR_sk_count(factors) > 0)
                        BN_clear_free(static_cast<BIGNUM *>(VELNOR_sk_take_last(factors)));
                    break;
                } else {
                    retries++;
                }
                continue;
            }
            if (i >= 2) {
                RSA_PRIME_INFO *pinfo = prime_info_at(rsa, i - 2);
                if (!BN_copy(pinfo->pp, rsa->n)) return Gen::bn_error;
            }
            if (!BN_copy(rsa->n, r1)) return Gen::bn_error;
            if (!BN_GENCB_call(cb, 3, i)) return Gen::failed;
            if (!push_copy(factors, prime)) return Gen::bn_error;
            break;
        }
    }
    return Gen::ok;
}

int multiprime_keygen(RSA *rsa, int bits, int primes, const BIGNUM *e_value, BN_GENCB *cb) {
    if (bits < RSA_MIN_MODULUS_BITS) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL, 0);
    if (!e_value) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_BAD_E_VALUE, 0);
    if (!vnr_rsa_check_public_exponent(e_value)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE, 0);
    if (primes < RSA_DEFAULT_PRIME_NUM || primes > vnr_rsa_multip_cap(bits))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_KEY_PRIME_NUM_INVALID, 0);

    BnStack factors(VELNOR_sk_create_empty()), exps(VELNOR_sk_create_empty()), coeffs(VELNOR_sk_create_empty());
    BnCtx ctx(BN_CTX_new_ex(rsa->libctx));
    if (!factors || !exps || !coeffs || !ctx) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
    SecretFrame frame(ctx.get());
    BIGNUM *r0 = frame.get(), *r1 = frame.get(), *r2 = frame.get();
    if (!r2) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);

    rsa->dirty_cnt++;
    if (!ensure_plain(&rsa->n) || !ensure_plain(&rsa->e) || !ensure_secret(&rsa->d) || !ensure_secret(&rsa->p) ||
        !ensure_secret(&rsa->q))
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
    if (primes == 2) drop_prime_list(rsa);
    if (primes > 2 && !new_prime_list(rsa, primes)) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
    if (!BN_copy(rsa->e, e_value)) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);

    switch (generate_primes(rsa, bits, primes, e_value, factors.get(), ctx.get(), cb, r1, r2)) {
    case Gen::ok:
        break;
    case Gen::failed:
    case Gen::bn_error:
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
    }
    if (BN_cmp(rsa->p, rsa->q) < 0) {
        BN_swap(rsa->p, rsa->q);
        void *first = VELNOR_sk_remove_at(factors.get(), 0);
        if (!VELNOR_sk_insert(factors.get(), first, 1)) {
            BN_clear_free(static_cast<BIGNUM *>(first));
            VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
        }
    }

    // d = e^-1 mod (p-1)(q-1)(r3-1)...; each r - 1 waits in the record's d.
    if (!BN_sub(r1, rsa->p, BN_value_one()) || !BN_sub(r2, rsa->q, BN_value_one()) || !BN_mul(r0, r1, r2, ctx.get()))
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
    for (int i = 0; i < primes - 2; i++) {
        RSA_PRIME_INFO *pinfo = prime_info_at(rsa, i);
        if (!BN_sub(pinfo->d, pinfo->r, BN_value_one()) || !BN_mul(r0, r0, pinfo->d, ctx.get()))
            VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
    }
    BN_set_flags(r0, BN_FLG_CONSTTIME);
    if (!BN_mod_inverse(rsa->d, rsa->e, r0, ctx.get())) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);

    if (!vnr_rsa_multiprime_derive(rsa, bits, primes, rsa->e, factors.get(), exps.get(), coeffs.get()))
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);

    // The derived values go into the key; the stacks keep what is left and
    // wipe it.
    BN_clear_free(rsa->dmp1);
    rsa->dmp1 = static_cast<BIGNUM *>(VELNOR_sk_take_first(exps.get()));
    BN_clear_free(rsa->dmq1);
    rsa->dmq1 = static_cast<BIGNUM *>(VELNOR_sk_take_first(exps.get()));
    BN_clear_free(rsa->iqmp);
    rsa->iqmp = static_cast<BIGNUM *>(VELNOR_sk_take_first(coeffs.get()));
    for (int i = 0; i < primes - 2; i++) {
        RSA_PRIME_INFO *pinfo = prime_info_at(rsa, i);
        if (!BN_copy(pinfo->r, bn_at(factors.get(), i + 2)) || !BN_copy(pinfo->d, bn_at(exps.get(), i)) ||
            !BN_copy(pinfo->t, bn_at(coeffs.get(), i)))
            VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, 0);
    }
    return 1;
}

}  // namespace

int vnr_rsa_multiprime_derive(RSA *rsa, int bits, int primes, BIGNUM *e, VELNOR_SK *factors, VELNOR_SK *exps,
                              VELNOR_SK *coeffs) {
    (void)bits;
    if (!rsa || !rsa->d || !e || !factors || !exps || !coeffs || primes < 2 || VELNOR_sk_count(factors) != primes)
        return 0;
    BnCtx ctx(BN_CTX_new_ex(rsa->libctx));
    BnStack products(VELNOR_sk_create_empty()), minus_one(VELNOR_sk_create_empty());
    if (!ctx || !products || !minus_one) return 0;
    SecretFrame frame(ctx.get());
    BIGNUM *r1 = frame.get(), *r2 = frame.get();
    if (!r2) return 0;
    const BIGNUM *p = bn_at(factors, 0), *q = bn_at(factors, 1);

    // gcd(p - 1, e) = 1: p - 1 is invertible mod e.
    if (!BN_sub(r2, p, BN_value_one()) || !BN_mod_inverse(r1, r2, e, ctx.get())) return 0;
    // The products of the primes before each further prime.
    BIGNUM *prod = secret_new();
    if (!prod || !BN_mul(prod, p, q, ctx.get()) || !VELNOR_sk_append(products.get(), prod)) {
        BN_clear_free(prod);
        return 0;
    }
    for (int i = 2; i < primes; i++) {
        BIGNUM *next = secret_new();
        if (!next || !BN_mul(next, bn_at(products.get(), i - 2), bn_at(factors, i), ctx.get()) ||
            !VELNOR_sk_append(products.get(), next)) {
            BN_clear_free(next);
            return 0;
        }
        BIGNUM *rm1 = secret_new();
        if (!rm1 || !BN_sub(rm1, bn_at(factors, i), BN_value_one()) || !VELNOR_sk_append(minus_one.get(), rm1)) {
            BN_clear_free(rm1);
            return 0;
        }
    }

    // Appends x mod m (or x^-1 mod m) to out; out owns the new number.
    auto append = [&](VELNOR_SK *out, const BIGNUM *x, const BIGNUM *m, bool inverse) {
        BIGNUM *v = secret_new();
        if (!v) return false;
        const bool ok = inverse ? BN_mod_inverse(v, x, m, ctx.get()) != nullptr : BN_mod(v, x, m, ctx.get()) != 0;
        if (!ok || !VELNOR_sk_append(out, v)) {
            BN_clear_free(v);
            return false;
        }
        return true;
    };
    const int exps0 = VELNOR_sk_count(exps), coeffs0 = VELNOR_sk_count(coeffs);
    vnr::scope_exit undo([&] {
        while (VELNOR_sk_count(exps) > exps0) BN_clear_free(static_cast<BIGNUM *>(VELNOR_sk_take_last(exps)));
        while (VELNOR_sk_count(coeffs) > coeffs0) BN_clear_free(static_cast<BIGNUM *>(VELNOR_sk_take_last(coeffs)));
    });
    BIGNUM *d = rsa->d;
    if (!BN_sub(r1, p, BN_value_one()) || !append(exps, d, r1, false)) return 0;
    if (!BN_sub(r2, q, BN_value_one()) || !append(exps, d, r2, false)) return 0;
    for (int i = 2; i < primes; i++)
        if (!append(exps, d, bn_at(minus_one.get(), i - 2), false)) return 0;
    if (!append(coeffs, q, p, true)) return 0;
    for (int i = 2; i < primes; i++)
        if (!append(coeffs, bn_at(products.get(), i - 2), bn_at(factors, i), true)) return 0;
    undo.release();
    return 1;
}

extern "C" {

int RSA_generate_multi_prime_key(RSA *rsa, int bits, int primes, BIGNUM *e_value, BN_GENCB *cb) {
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    const RSA_METHOD *meth = rsa->meth;
    // An application's slots are native or 68k code (vnr::callback decides).
    if (meth && meth->rsa_multi_prime_keygen) return meth->rsa_multi_prime_keygen(rsa, bits, primes, e_value, cb);
    if (meth && meth->rsa_keygen) return primes == 2 ? meth->rsa_keygen(rsa, bits, e_value, cb) : 0;
    // SP 800-56B for two-prime keys of at least 2048 bits with an unset or
    // large exponent; it runs its own pairwise test.
    if (primes == 2 && bits >= 2048 && (!e_value || BN_num_bits(e_value) > 16))
        return vnr_rsa_sp800_56b_generate_key(rsa, bits, e_value, cb);
    return multiprime_keygen(rsa, bits, primes, e_value, cb);
}

int RSA_generate_key_ex(RSA *rsa, int bits, BIGNUM *e_value, BN_GENCB *cb) {
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (rsa->meth && rsa->meth->rsa_keygen) return rsa->meth->rsa_keygen(rsa, bits, e_value, cb);
    return RSA_generate_multi_prime_key(rsa, bits, RSA_DEFAULT_PRIME_NUM, e_value, cb);
}

RSA *RSA_generate_key(int bits, unsigned long e_word, void (*callback)(int, int, void *), void *cb_arg) {
    vnr::handle<BN_GENCB, BN_GENCB_free> cb(BN_GENCB_new());
    vnr::handle<RSA, RSA_free> rsa(RSA_new());
    vnr::handle<BIGNUM, BN_free> e(BN_new());
    if (!cb || !rsa || !e) return nullptr;
    // The exponent is the low 32 bits of e_word.
    for (int i = 0; i < 32; i++)
        if ((e_word >> i) & 1 && !BN_set_bit(e.get(), i)) return nullptr;
    BN_GENCB_set_old(cb.get(), callback, cb_arg);
    if (!RSA_generate_key_ex(rsa.get(), bits, e.get(), cb.get())) return nullptr;
    return rsa.release();
}

}  // extern "C"

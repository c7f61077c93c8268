// The classic check of a whole RSA key pair, two-prime or multi-prime
// (RFC 8017 sections 3.1 and 3.2): every defect found is queued, and the
// check goes on to the next condition; a failed computation ends it with -1.
//
// Constant time: the computations over the primes, d and the CRT values
// use BN_FLG_CONSTTIME temporaries, which are wiped; which conditions fail
// is the public result of the check.

#include "dravik/err.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

using BnCtx = vnr::handle<BN_CTX, BN_CTX_free>;

// 1 when w is prime, 0 when not, -1 when the test could not run.
int is_prime(const BIGNUM *w, BN_CTX *ctx, BN_GENCB *cb) {
    const int r = BN_check_prime(w, ctx, cb);
    return r < 0 ? -1 : r;
}

// Out of line, so that the burn of validate_keypair_multiprime covers its
// frame as well.
[[gnu::noinline]] int check_keypair(const RSA *key, BN_GENCB *cb) {
    if (!key->p || !key->q || !key->n || !key->e || !key->d)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_VALUE_MISSING, 0);
    const int ex_primes = further_primes(key);
    if (key->version == RSA_ASN1_VERSION_MULTI &&
        (ex_primes < 1 || ex_primes + 2 > vnr_rsa_multip_cap(BN_num_bits(key->n))))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_MULTI_PRIME_KEY, 0);

    BnCtx ctx(BN_CTX_new_ex(key->libctx));
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, -1);
    SecretFrame frame(ctx.get());
    BIGNUM *i = frame.get(), *j = frame.get(), *k = frame.get(), *l = frame.get(), *m = frame.get();
    if (!m) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, -1);

    int ret = 1;
    if (BN_is_one(key->e)) {
        VNR_RAISE(ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        ret = 0;
    }
    if (!BN_is_odd(key->e)) {
        VNR_RAISE(ERR_LIB_RSA, RSA_R_BAD_E_VALUE);
        ret = 0;
    }

    // The primes.
    int r = is_prime(key->p, ctx.get(), cb);
    if (r < 0) return -1;
    if (r == 0) {
        VNR_RAISE(ERR_LIB_RSA, RSA_R_P_NOT_PRIME);
        ret = 0;
    }
    r = is_prime(key->q, ctx.get(), cb);
    if (r < 0) return -1;
    if (r == 0) {
        VNR_RAISE(ERR_LIB_RSA, RSA_R_Q_NOT_PRIME);
        ret = 0;
    }
    for (int idx = 0; idx < ex_primes; idx++) {
        r = is_prime(prime_info_at(key, idx)->r, ctx.get(), cb);
        if (r < 0) return -1;
        if (r == 0) {
            VNR_RAISE(ERR_LIB_RSA, RSA_R_MP_R_NOT_PRIME);
            ret = 0;
        }
    }

    // n = p * q * r3 * ...
    if (!BN_mul(i, key->p, key->q, ctx.get())) return -1;
    for (int idx = 0; idx < ex_primes; idx++)
        if (!BN_mul(i, i, prime_info_at(key, idx)->r, ctx.get())) return -1;
    if (BN_cmp(i, key->n) != 0) {
        VNR_RAISE(ERR_LIB_RSA, ex_primes ? RSA_R_N_DOES_NOT_EQUAL_PRODUCT_OF_PRIMES : RSA_R_N_DOES_NOT_EQUAL_P_Q);
        ret = 0;
    }

    // d * e = 1 mod lambda(n), lambda the lcm of every prime minus one.
    if (!BN_sub(i, key->p, BN_value_one()) || !BN_sub(j, key->q, BN_value_one()) || !BN_mul(l, i, j, ctx.get()) ||
        !BN_gcd(m, i, j, ctx.get()) || !BN_div(k, nullptr, l, m, ctx.get()))
        return -1;
    for (int idx = 0; idx < ex_primes; idx++) {
        if (!BN_sub(j, prime_info_at(key, idx)->r, BN_value_one()) || !BN_mul(l, k, j, ctx.get()) ||
            !BN_gcd(m, k, j, ctx.get()) || !BN_div(k, nullptr, l, m, ctx.get()))
            return -1;
    }
    if (!BN_mod_mul(i, key->d, key->e, k, ctx.get())) return -1;
    if (!BN_is_one(i)) {
        VNR_RAISE(ERR_LIB_RSA, RSA_R_D_E_NOT_CONGRUENT_TO_1);
        ret = 0;
    }

    if (key->dmp1 && key->dmq1 && key->iqmp) {
        if (!BN_sub(i, key->p, BN_value_one()) || !BN_mod(j, key->d, i, ctx.get())) return -1;
        if (BN_cmp(j, key->dmp1) != 0) {
            VNR_RAISE(ERR_LIB_RSA, RSA_R_DMP1_NOT_CONGRUENT_TO_D);
            ret = 0;
        }
        if (!BN_sub(i, key->q, BN_value_one()) || !BN_mod(j, key->d, i, ctx.get())) return -1;
        if (BN_cmp(j, key->dmq1) != 0) {
            VNR_RAISE(ERR_LIB_RSA, RSA_R_DMQ1_NOT_CONGRUENT_TO_D);
            ret = 0;
        }
        // Without an inverse (p and q not coprime) iqmp cannot be one.
        ERR_place_mark();
        const bool inverted = BN_mod_inverse(i, key->q, key->p, ctx.get()) != nullptr;
        ERR_unwind_to_mark();
        if (!inverted || BN_cmp(i, key->iqmp) != 0) {
            VNR_RAISE(ERR_LIB_RSA, RSA_R_IQMP_NOT_INVERSE_OF_Q);
            ret = 0;
        }
    }

    for (int idx = 0; idx < ex_primes; idx++) {
        const RSA_PRIME_INFO *pinfo = prime_info_at(key, idx);
        if (!BN_sub(i, pinfo->r, BN_value_one()) || !BN_mod(j, key->d, i, ctx.get())) return -1;
        if (BN_cmp(j, pinfo->d) != 0) {
            VNR_RAISE(ERR_LIB_RSA, RSA_R_MP_EXPONENT_NOT_CONGRUENT_TO_D);
            ret = 0;
        }
        // The product of the primes before this one.
        if (!BN_mul(l, key->p, key->q, ctx.get())) return -1;
        for (int before = 0; before < idx; before++)
            if (!BN_mul(l, l, prime_info_at(key, before)->r, ctx.get())) return -1;
        // An inverse that does not exist is a defect of the key, not a
        // failed computation.
        ERR_place_mark();
        const bool inverted = BN_mod_inverse(i, l, pinfo->r, ctx.get()) != nullptr;
        ERR_unwind_to_mark();
        if (!inverted || BN_cmp(i, pinfo->t) != 0) {
            VNR_RAISE(ERR_LIB_RSA, RSA_R_MP_COEFFICIENT_NOT_INVERSE_OF_R);
            ret = 0;
        }
    }
    return ret;
}

// The check, then a wipe of the stack its callees used: the primality
// tests of p and q leave words of the primes in the frames below (spilled
// by the Montgomery and division routines, varying with the random bases),
// which go some 2 KiB deep in an optimised build.
int validate_keypair_multiprime(const RSA *key, BN_GENCB *cb) {
    const int r = check_keypair(key, cb);
    vnr_burn_stack(vnr_burn_depth(4096));
    return r;
}

}  // namespace

extern "C" {

int RSA_check_key_ex(const RSA *key, BN_GENCB *cb) {
    if (!key) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    return validate_keypair_multiprime(key, cb);
}

int RSA_check_key(const RSA *key) { return RSA_check_key_ex(key, nullptr); }

}  // extern "C"

int vnr_rsa_validate_pairwise(const RSA *rsa) { return rsa && validate_keypair_multiprime(rsa, nullptr) > 0; }

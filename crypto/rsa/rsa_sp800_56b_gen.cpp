// Two-prime key generation by NIST SP 800-56B revision 2 section 6.3.1
// (RSAKPG1-basic) with FIPS 186-4 appendix B.3.3 probable primes, the
// derivation of d and the CRT values from p and q, and the pairwise
// consistency test of section 6.4.1.1.
//
// Constant time: p, q, d, the CRT values and the lcm are computed with
// BN_FLG_CONSTTIME operands; the auxiliary values Xp and Xq and every
// temporary are wiped.  The loops repeat on public events only (a pair too
// close together, a d too short).

#include "dravik/err.h"
#include "dravik/rand.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/bn.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/scope_exit.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

using BnCtx = vnr::handle<BN_CTX, BN_CTX_free>;

}  // namespace

int vnr_rsa_fips186_4_gen_prob_primes(RSA *rsa, void *test, int nbits, const BIGNUM *e, BN_CTX *ctx,
                                      BN_GENCB *cb) {
    (void)test;
    if (nbits < RSA_FIPS1864_MIN_KEYGEN_KEYSIZE) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_KEY_SIZE_TOO_SMALL, 0);
    if (!vnr_rsa_check_public_exponent(e)) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PUB_EXPONENT_OUT_OF_RANGE, 0);
    SecretFrame frame(ctx);
    BIGNUM *tmp = frame.get(), *Xpo = frame.get(), *Xqo = frame.get();
    if (!Xqo) return 0;
    if (!ensure_secret(&rsa->p) || !ensure_secret(&rsa->q)) return 0;
    vnr::scope_exit undo([&] {
        BN_clear_free(rsa->p);
        BN_clear_free(rsa->q);
        rsa->p = rsa->q = nullptr;
    });
    // The primes take nbits / 2 bits each, and p one more for an odd nbits
    // (as the multi-prime split gives the first primes the remainder): with
    // each prime above sqrt(2) times 2^(its length - 1), n has exactly
    // nbits bits.
    const int pbits = (nbits + 1) >> 1, qbits = nbits >> 1;
    if (!vnr_bn_rsa_fips186_4_gen_prob_primes_bits(rsa->p, Xpo, nullptr, nullptr, nullptr, nullptr, nullptr, nbits,
                                                   pbits, e, ctx, cb))
        return 0;
    for (;;) {
        if (!vnr_bn_rsa_fips186_4_gen_prob_primes_bits(rsa->q, Xqo, nullptr, nullptr, nullptr, nullptr, nullptr,
                                                       nbits, qbits, e, ctx, cb))
            return 0;
        // B.3.3 step 5.4 for Xp, Xq and step 5.5 for p, q.
        int ok = vnr_rsa_check_pminusq_diff(tmp, Xpo, Xqo, nbits);
        if (ok < 0) return 0;
        if (ok == 0) continue;
        ok = vnr_rsa_check_pminusq_diff(tmp, rsa->p, rsa->q, nbits);
        if (ok < 0) return 0;
        if (ok > 0) break;
    }
    rsa->dirty_cnt++;
    undo.release();
    return 1;
}

int vnr_rsa_sp800_56b_derive_params_from_pq(RSA *rsa, int nbits, const BIGNUM *e, BN_CTX *ctx) {
    int ret = -1;
    vnr::scope_exit clear_outputs([&] {
        if (ret == 1) return;
        BN_free(rsa->e);
        BN_clear_free(rsa->d);
        BN_free(rsa->n);
        BN_clear_free(rsa->iqmp);
        BN_clear_free(rsa->dmq1);
        BN_clear_free(rsa->dmp1);
        rsa->e = rsa->d = rsa->n = rsa->iqmp = rsa->dmq1 = rsa->dmp1 = nullptr;
    });
    SecretFrame frame(ctx);
    BIGNUM *p1 = frame.get(), *q1 = frame.get(), *lcm = frame.get(), *p1q1 = frame.get(), *gcd = frame.get();
    if (!gcd || !rsa->p || !rsa->q) return ret;
    if (vnr_rsa_get_lcm(ctx, rsa->p, rsa->q, lcm, gcd, p1, q1, p1q1) != 1) return ret;
    if (e) {
        if (rsa->e ? !BN_copy(rsa->e, e) : !(rsa->e = BN_dup(e))) return ret;
    }
    if (!rsa->e) return ret;
    // 6.3.1.1 step 3: d = e^-1 mod lcm(p-1, q-1), and it must exceed
    // 2^(nbits/2).
    BN_clear_free(rsa->d);
    rsa->d = secret_new();
    if (!rsa->d || !BN_mod_inverse(rsa->d, rsa->e, lcm, ctx)) return ret;
    if (BN_num_bits(rsa->d) <= (nbits >> 1)) {
        ret = 0;
        return ret;
    }
    if (!ensure_plain(&rsa->n) || !BN_mul(rsa->n, rsa->p, rsa->q, ctx)) return ret;
    if (!ensure_secret(&rsa->dmp1) || !BN_mod(rsa->dmp1, rsa->d, p1, ctx)) return ret;
    if (!ensure_secret(&rsa->dmq1) || !BN_mod(rsa->dmq1, rsa->d, q1, ctx)) return ret;
    BN_clear_free(rsa->iqmp);
    rsa->iqmp = secret_new();
    if (!rsa->iqmp || !BN_mod_inverse(rsa->iqmp, rsa->q, rsa->p, ctx)) return ret;
    rsa->dirty_cnt++;
    ret = 1;
    return ret;
}

int vnr_rsa_sp800_56b_pairwise_test(RSA *rsa, BN_CTX *ctx) {
    SecretFrame frame(ctx);
    BIGNUM *k = frame.get(), *tmp = frame.get();
    int ok = tmp && BN_set_word(k, 2) && BN_mod_exp(tmp, k, rsa->e, rsa->n, ctx) &&
             BN_mod_exp(tmp, tmp, rsa->d, rsa->n, ctx) && BN_cmp(k, tmp) == 0;
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_PAIRWISE_TEST_FAILURE, 0);
    return 1;
}

int vnr_rsa_sp800_56b_generate_key(RSA *rsa, int nbits, const BIGNUM *efixed, BN_GENCB *cb) {
    // Secret values come from the private generator: without one there is
    // no key.
    if (!RAND_get0_private(rsa->libctx)) return 0;
    BnCtx ctx(BN_CTX_new_ex(rsa->libctx));
    if (!ctx) return 0;
    vnr::handle<BIGNUM, BN_free> made_e;
    const BIGNUM *e = efixed;
    if (!e) {
        made_e.reset(BN_new());
        if (!made_e || !BN_set_word(made_e.get(), RSA_F4)) return 0;
        e = made_e.get();
    }
    drop_prime_list(rsa);
    for (;;) {
        if (!vnr_rsa_fips186_4_gen_prob_primes(rsa, nullptr, nbits, e, ctx.get(), cb)) return 0;
        if (BN_cmp(rsa->p, rsa->q) < 0) BN_swap(rsa->p, rsa->q);
        const int rc = vnr_rsa_sp800_56b_derive_params_from_pq(rsa, nbits, e, ctx.get());
        if (rc < 0) return 0;
        if (rc > 0) break;
    }
    return vnr_rsa_sp800_56b_pairwise_test(rsa, ctx.get());
}


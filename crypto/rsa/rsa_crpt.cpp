// The operations that forward to the key's method, and the blinding records
// of a key (RFC 8017 5.1.2 note: the input of a private operation is
// blinded by r^e and the result unblinded by r^-1).
//
// Variable time: the blinding set-up computes with public values and the
// blinding record's own constant-time paths.

#include "internal/err.h"
#include "internal/lock_guard.h"
#include "internal/scope_exit.h"
#include "rsa_local.h"

namespace {

// An application's method may leave a slot empty (RSA_meth_new makes every
// slot empty): the operation then fails instead of calling nothing.
int forward(const vnr::callback<RSA_crypt_fn> &slot, int flen, const unsigned char *from, unsigned char *to,
            RSA *rsa, int padding, const char *func) {
    if (!slot) {
        VNR_RAISE_IN(func, ERR_LIB_RSA, ERR_R_SHOULD_NOT_HAVE_BEEN_CALLED);
        return -1;
    }
    return slot(flen, from, to, rsa, padding);
}

}  // namespace

BN_BLINDING *vnr_rsa_get_blinding(RSA *rsa, int *local, BN_CTX *ctx) {
    // A read lock and a write lock are the same mutex here: one section.
    vnr::write_lock guard(vnr_rsa_lock(rsa));
    if (!guard) return nullptr;
    if (!rsa->blinding && !(rsa->blinding = RSA_setup_blinding(rsa, ctx))) return nullptr;
    if (BN_BLINDING_is_current_thread(rsa->blinding)) {
        *local = 1;
        return rsa->blinding;
    }
    *local = 0;
    if (!rsa->mt_blinding) rsa->mt_blinding = RSA_setup_blinding(rsa, ctx);
    return rsa->mt_blinding;
}

extern "C" {

int RSA_public_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    return forward(rsa->meth->rsa_pub_enc, flen, from, to, rsa, padding, __func__);
}

int RSA_private_encrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    return forward(rsa->meth->rsa_priv_enc, flen, from, to, rsa, padding, __func__);
}

int RSA_private_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    return forward(rsa->meth->rsa_priv_dec, flen, from, to, rsa, padding, __func__);
}

int RSA_public_decrypt(int flen, const unsigned char *from, unsigned char *to, RSA *rsa, int padding) {
    return forward(rsa->meth->rsa_pub_dec, flen, from, to, rsa, padding, __func__);
}

BN_BLINDING *RSA_setup_blinding(RSA *rsa, BN_CTX *in_ctx) {
    BN_CTX *ctx = in_ctx ? in_ctx : BN_CTX_new_ex(rsa->libctx);
    if (!ctx) return nullptr;
    BN_CTX_start(ctx);
    BIGNUM *computed_e = nullptr;
    vnr::scope_exit done([&] {
        BN_CTX_end(ctx);
        if (!in_ctx) BN_CTX_free(ctx);
        BN_free(computed_e);
    });
    BIGNUM *phi = BN_CTX_get(ctx);
    if (!phi) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, nullptr);
    const BIGNUM *e = rsa->e;
    if (!e && rsa->d && rsa->p && rsa->q) {
        // e = d^-1 mod (p-1)(q-1) for a key stored without its public
        // exponent.
        BIGNUM *p1 = BN_CTX_get(ctx), *q1 = BN_CTX_get(ctx);
        if (p1 && q1 && BN_sub(p1, rsa->p, BN_value_one()) && BN_sub(q1, rsa->q, BN_value_one()) &&
            BN_mul(phi, p1, q1, ctx))
            e = computed_e = BN_mod_inverse(nullptr, rsa->d, phi, ctx);
    }
    if (!e) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_NO_PUBLIC_EXPONENT, nullptr);
    BIGNUM n;
    bn_init(&n);
    BN_with_flags(&n, rsa->n, BN_FLG_CONSTTIME);
    BN_BLINDING *ret = BN_BLINDING_create_param(nullptr, e, &n, ctx, rsa->meth->bn_mod_exp.get(), rsa->method_mod_n);
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_BN_LIB, nullptr);
    BN_BLINDING_set_current_thread(ret);
    return ret;
}

int RSA_blinding_on(RSA *rsa, BN_CTX *ctx) {
    if (rsa->blinding) RSA_blinding_off(rsa);
    rsa->blinding = RSA_setup_blinding(rsa, ctx);
    if (!rsa->blinding) return 0;
    rsa->flags |= RSA_FLAG_BLINDING;
    rsa->flags &= ~RSA_FLAG_NO_BLINDING;
    return 1;
}

void RSA_blinding_off(RSA *rsa) {
    BN_BLINDING_free(rsa->blinding);
    rsa->blinding = nullptr;
    rsa->flags &= ~RSA_FLAG_BLINDING;
    rsa->flags |= RSA_FLAG_NO_BLINDING;
}

}  // extern "C"

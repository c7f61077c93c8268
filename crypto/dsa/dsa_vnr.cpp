// The built-in DSA method (FIPS 186-4 section 4.6 signing, 4.7
// verification): the nonce k drawn uniformly, mixed with the key and digest,
// or derived by RFC 6979; k forced to a fixed bit length; k^-1 by Fermat's
// little theorem; the private value blinded in the computation of s; up
// to ten attempts.  Verification checks the ranges of r and s and
// computes g^u1 y^u2 mod p in one simultaneous exponentiation.
//
// Constant time for the private value and the nonce: k is drawn in
// fixed-top form and raised with the constant-time exponentiation, k^-1 is
// a constant-time exponentiation, and x enters s only multiplied by a
// fresh blinding value.  The retry when r or s is zero depends on public
// values.  Variable time in verification, whose inputs are public.

#include "internal/bn.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"

namespace {

BN_MONT_CTX *cached_mont_p(DSA *dsa, BN_CTX *ctx) {
    if (!(dsa->flags & DSA_FLAG_CACHE_MONT_P)) return nullptr;
    return BN_MONT_CTX_set_locked(&dsa->method_mont_p, dsa->lock, dsa->params.p, ctx);
}

// The set-up steps after the checks; 0 on any failure.
int sign_setup_inner(DSA *dsa, BN_CTX *ctx, BIGNUM **kinvp, BIGNUM *rout, const unsigned char *dgst, int dlen,
                     unsigned int nonce_type, const char *digestname, VNR_LIB_CTX *libctx, const char *propq) {
    const BIGNUM *q = dsa->params.q;
    const int q_bits = BN_num_bits(q);
    const int q_words = bn_get_top(q);
    if (q_bits < 128) return 0;
    vnr_bn_frame f(ctx);
    BIGNUM *k = BN_CTX_get(ctx), *l = BN_CTX_get(ctx), *r = BN_CTX_get(ctx), *e = BN_CTX_get(ctx);
    BIGNUM *kinv = BN_new();
    if (!e || !kinv || !bn_wexpand(k, q_words + 2) || !bn_wexpand(l, q_words + 2)) {
        BN_free(kinv);
        return 0;
    }
    int ok = 0;
    for (;;) {
        int drawn;
        if (!dgst)
            drawn = vnr_bn_priv_rand_range_fixed_top(k, q, 0, ctx);
        else if (nonce_type == 1)
            drawn = vnr_gen_deterministic_nonce_rfc6979(k, q, dsa->priv_key, dgst, static_cast<size_t>(dlen),
                                                        digestname, libctx, propq);
        else
            drawn = vnr_bn_gen_dsa_nonce_fixed_top(k, q, dsa->priv_key, dgst, static_cast<size_t>(dlen), ctx);
        if (!drawn) break;
        if (vnr_bn_is_word_fixed_top(k, 0)) continue;
        ok = 1;
        break;
    }
    if (ok) {
        ok = 0;
        BN_set_flags(k, BN_FLG_CONSTTIME);
        BN_set_flags(l, BN_FLG_CONSTTIME);
        BN_MONT_CTX *mont = cached_mont_p(dsa, ctx);
        // k + q when that has bits(q) + 1 bits, else k + 2q: the exponent's
        // length never depends on k.
        if ((!(dsa->flags & DSA_FLAG_CACHE_MONT_P) || mont) && BN_add(l, k, q) && BN_add(k, l, q)) {
            BN_consttime_swap(static_cast<BN_ULONG>(BN_is_bit_set(l, q_bits)), k, l, q_words + 2);
            const int exp_ok = dsa->meth->bn_mod_exp
                                   ? dsa->meth->bn_mod_exp(dsa, r, dsa->params.g, k, dsa->params.p, ctx, mont)
                                   : BN_mod_exp_mont(r, dsa->params.g, k, dsa->params.p, ctx, mont);
            // k^-1 = k^(q-2) mod q.
            if (exp_ok && BN_mod(r, r, q, ctx) && BN_copy(e, q) && BN_sub_word(e, 2) &&
                BN_mod_exp_mont(kinv, k, e, q, ctx, nullptr) && BN_copy(rout, r))
                ok = 1;
        }
    }
    BN_clear(k);
    BN_clear(l);
    if (!ok) {
        BN_clear_free(kinv);
        return 0;
    }
    BN_clear_free(*kinvp);
    *kinvp = kinv;
    return 1;
}

}  // namespace

int vnr_dsa_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM *r, const unsigned char *dgst,
                       int dlen, unsigned int nonce_type, const char *digestname, VNR_LIB_CTX *libctx,
                       const char *propq) {
    if (!dsa->params.p || !dsa->params.q || !dsa->params.g) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return 0;
    }
    if (BN_is_zero(dsa->params.p) || BN_is_negative(dsa->params.p) || BN_is_zero(dsa->params.q) ||
        BN_is_negative(dsa->params.q) || BN_is_zero(dsa->params.g) || BN_is_negative(dsa->params.g)) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_INVALID_PARAMETERS);
        return 0;
    }
    if (!dsa->priv_key) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_MISSING_PRIVATE_KEY);
        return 0;
    }
    BN_CTX *ctx = ctx_in ? ctx_in : BN_CTX_new_ex(nullptr);
    const int ok = ctx && sign_setup_inner(dsa, ctx, kinvp, r, dgst, dlen, nonce_type, digestname, libctx, propq);
    if (!ctx_in) BN_CTX_free(ctx);
    if (!ok) VNR_RAISE(ERR_LIB_DSA, ERR_R_BN_LIB);
    return ok;
}

DSA_SIG *vnr_dsa_do_sign_int(const unsigned char *dgst, int dlen, DSA *dsa, unsigned int nonce_type,
                             const char *digestname, VNR_LIB_CTX *libctx, const char *propq) {
    if (!dsa->params.p || !dsa->params.q || !dsa->params.g) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return nullptr;
    }
    if (!dsa->priv_key) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_MISSING_PRIVATE_KEY);
        return nullptr;
    }
    if (dlen < 0) return nullptr;
    DSA_SIG *ret = DSA_SIG_new();
    BN_CTX *ctx = BN_CTX_new_ex(dsa->libctx);
    if (!ret || !ctx) {
        DSA_SIG_free(ret);
        BN_CTX_free(ctx);
        return nullptr;
    }
    ret->r = BN_new();
    ret->s = BN_new();
    BIGNUM *kinv = nullptr;
    const BIGNUM *q = dsa->params.q;
    int reason = ERR_R_BN_LIB;
    bool done = false;
    BN_CTX_start(ctx);
    BIGNUM *m = BN_CTX_get(ctx), *blind = BN_CTX_get(ctx), *blindm = BN_CTX_get(ctx), *tmp = BN_CTX_get(ctx);
    if (ret->r && ret->s && tmp) {
        // The digest's leading bytes up to the length of q.
        const int qbytes = BN_num_bytes(q);
        const int mlen = dlen > qbytes ? qbytes : dlen;
        BIGNUM *r = ret->r, *s = ret->s;
        for (int attempt = 0; attempt < 10 && !done; attempt++) {
            if (!vnr_dsa_sign_setup(dsa, ctx, &kinv, r, dgst, dlen, nonce_type, digestname, libctx, propq) ||
                !BN_bin2bn(dgst, mlen, m))
                break;
            bool drawn = false;
            while (!drawn && BN_priv_rand_ex(blind, BN_num_bits(q) - 1, -1, 0, 0, ctx)) drawn = !BN_is_zero(blind);
            if (!drawn) break;
            BN_set_flags(blind, BN_FLG_CONSTTIME);
            BN_set_flags(blindm, BN_FLG_CONSTTIME);
            BN_set_flags(tmp, BN_FLG_CONSTTIME);
            // s = k^-1 (m + x r) mod q, computed as blind^-1 k^-1 (blind x r
            // + blind m): x never meets an unblinded operand.
            if (!BN_mod_mul(tmp, blind, dsa->priv_key, q, ctx) || !BN_mod_mul(tmp, tmp, r, q, ctx) ||
                !BN_mod_mul(blindm, blind, m, q, ctx) || !BN_mod_add_quick(s, tmp, blindm, q) ||
                !BN_mod_mul(s, s, kinv, q, ctx) || !BN_mod_inverse(blind, blind, q, ctx) ||
                !BN_mod_mul(s, s, blind, q, ctx))
                break;
            if (BN_is_zero(r) || BN_is_zero(s)) {
                if (attempt == 9) reason = DSA_R_TOO_MANY_RETRIES;
                continue;
            }
            done = true;
        }
    }
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    BN_clear_free(kinv);
    if (!done) {
        VNR_RAISE(ERR_LIB_DSA, reason);
        DSA_SIG_free(ret);
        return nullptr;
    }
    return ret;
}

namespace {

DSA_SIG *dsa_do_sign(const unsigned char *dgst, int dlen, DSA *dsa) {
    return vnr_dsa_do_sign_int(dgst, dlen, dsa, 0, nullptr, nullptr, nullptr);
}

int dsa_sign_setup_no_digest(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp) {
    BIGNUM *r = BN_new();
    const int ok = r && vnr_dsa_sign_setup(dsa, ctx_in, kinvp, r, nullptr, 0, 0, nullptr, nullptr, nullptr);
    if (!ok) {
        BN_free(r);
        return 0;
    }
    BN_clear_free(*rp);
    *rp = r;
    return 1;
}

int dsa_do_verify(const unsigned char *dgst, int dgst_len, DSA_SIG *sig, DSA *dsa) {
    const BIGNUM *p = dsa->params.p, *q = dsa->params.q, *g = dsa->params.g;
    if (!p || !q || !g) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return -1;
    }
    const int q_bits = BN_num_bits(q);
    if (q_bits != 160 && q_bits != 224 && q_bits != 256) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_BAD_Q_VALUE);
        return -1;
    }
    if (BN_num_bits(p) > DSA_MAX_MODULUS_BITS) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_MODULUS_TOO_LARGE);
        return -1;
    }
    // A key without its public value cannot verify.
    if (!dsa->pub_key) {
        VNR_RAISE(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS);
        return -1;
    }
    const BIGNUM *r = sig->r, *s = sig->s;
    if (!r || !s || BN_is_zero(r) || BN_is_negative(r) || BN_ucmp(r, q) >= 0 || BN_is_zero(s) ||
        BN_is_negative(s) || BN_ucmp(s, q) >= 0)
        return 0;
    if (dgst_len < 0) return -1;
    BN_CTX *ctx = BN_CTX_new_ex(dsa->libctx);
    if (!ctx) {
        VNR_RAISE(ERR_LIB_DSA, ERR_R_BN_LIB);
        return -1;
    }
    int ret = -1;
    {
        vnr_bn_frame f(ctx);
        BIGNUM *u1 = BN_CTX_get(ctx), *u2 = BN_CTX_get(ctx), *t1 = BN_CTX_get(ctx);
        const int qbytes = q_bits / 8;
        const int mlen = dgst_len > qbytes ? qbytes : dgst_len;
        if (t1 && BN_mod_inverse(u2, s, q, ctx) && BN_bin2bn(dgst, mlen, u1) && BN_mod_mul(u1, u1, u2, q, ctx) &&
            BN_mod_mul(u2, r, u2, q, ctx)) {
            BN_MONT_CTX *mont = cached_mont_p(dsa, ctx);
            if (!(dsa->flags & DSA_FLAG_CACHE_MONT_P) || mont) {
                const int exp_ok =
                    dsa->meth->dsa_mod_exp
                        ? dsa->meth->dsa_mod_exp(dsa, t1, g, u1, dsa->pub_key, u2, p, ctx, mont)
                        : BN_mod_exp2_mont(t1, g, u1, dsa->pub_key, u2, p, ctx, mont);
                if (exp_ok && BN_mod(u1, t1, q, ctx)) ret = BN_ucmp(u1, r) == 0;
            }
        }
    }
    BN_CTX_free(ctx);
    if (ret < 0) VNR_RAISE(ERR_LIB_DSA, ERR_R_BN_LIB);
    return ret;
}

int dsa_init(DSA *dsa) {
    dsa->flags |= DSA_FLAG_CACHE_MONT_P;
    dsa->dirty_cnt++;
    return 1;
}

int dsa_finish(DSA *dsa) {
    BN_MONT_CTX_free(dsa->method_mont_p);
    dsa->method_mont_p = nullptr;
    return 1;
}

constexpr DSA_METHOD kBuiltin = {
    const_cast<char *>("Velnor DSA method"),
    dsa_do_sign,
    dsa_sign_setup_no_digest,
    dsa_do_verify,
    nullptr,
    nullptr,
    dsa_init,
    dsa_finish,
    DSA_FLAG_FIPS_METHOD,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

extern "C" const DSA_METHOD *DSA_builtin_method(void) { return &kBuiltin; }

// The built-in DSA method (FIPS 186-4 section 4.6 signing, 4.7
// verification): the nonce k drawn uniformly, mixed with the key and digest,
// or derived by RFC 6979; k forced to a fixed bit length; k^-1 by Fermat's
// little theorem; the private value blinded in the computation of s; up
// to ten attempts.  Verification checks the ranges of r and s and
// computes g^u1 y^u2 mod p in one simultaneous exponentiation.
//
// Constant time in the private value and the nonce: k is drawn at q's word
// count, lengthened to k + q or k + 2q by word additions and a masked swap,
// and raised over a fixed bits(q) + 1 bits, by the key's comb table of g
// (internal/bn_comb.h: a whole-table masked read per column) or, for a key
// that keeps no tables, the constant-time exponentiation; k^-1 (of the
// set-up) and (blind k)^-1 (of signing) are constant-time Fermat
// exponentiations modulo q; s comes from Montgomery products and a masked
// modular sum at q's word count, with x only ever multiplied by a fresh
// blinding value.  Declassified: whether a drawn k is
// zero, g^k mod p once computed, and s.  Variable time in verification,
// whose inputs are public.

#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/scope_exit.h"

#include <string.h>

namespace {

BN_MONT_CTX *cached_mont_p(DSA *dsa, BN_CTX *ctx) {
    if (!(dsa->flags & DSA_FLAG_CACHE_MONT_P)) return nullptr;
    return BN_MONT_CTX_set_locked(&dsa->method_mont_p, dsa->lock, dsa->params.p, ctx);
}

// The key's comb table of g modulo p for exponents of bits bits, built on
// first use like the Montgomery context (a task that loses the race frees
// its copy); null with a failure when it cannot be built, and null with
// *failed false when the key keeps no tables or the kept one is of other
// numbers.
const vnr_bn_comb *cached_comb_g(DSA *dsa, int bits, BN_CTX *ctx, bool *failed) {
    *failed = false;
    if (!(dsa->flags & DSA_FLAG_CACHE_MONT_P)) return nullptr;
    const vnr_bn_comb *comb = nullptr;
    {
        vnr::read_lock guard(dsa->lock);
        if (!guard) {
            *failed = true;
            return nullptr;
        }
        comb = dsa->method_comb_g;
    }
    if (!comb) {
        vnr::handle<vnr_bn_comb, vnr_bn_comb_free> made(vnr_bn_comb_new(dsa->params.g, dsa->params.p, bits, ctx));
        vnr::write_lock guard(dsa->lock);
        if (!made || !guard) {
            *failed = true;
            return nullptr;
        }
        if (!dsa->method_comb_g) dsa->method_comb_g = made.release();
        comb = dsa->method_comb_g;
    }
    return vnr_bn_comb_matches(comb, dsa->params.g, dsa->params.p, bits) ? comb : nullptr;
}

// out = a over words words, fixed-top (leading zero words kept; a, which
// may be out, has at most that many): the fixed widths of the constant-time
// steps below, which otherwise follow the numbers' lengths.
bool pad_to(BIGNUM *out, const BIGNUM *a, int words) {
    const int top = a->top;
    if (top > words || !bn_wexpand(out, words)) return false;
    if (out != a && top > 0) memcpy(out->d, a->d, sizeof(BN_ULONG) * static_cast<size_t>(top));
    for (int i = top; i < words; i++) out->d[i] = 0;
    out->top = words;
    out->neg = 0;
    return true;
}

// a^-1 = a^(q-2) mod q by Fermat's little theorem, for 0 < a < q of q's word
// count: a constant-time exponentiation over the bits of q - 2 (public, the
// base secret), never the division or the extended Euclid of a general
// inverse.
bool fermat_inverse(BIGNUM *out, const BIGNUM *a, const BIGNUM *q, BIGNUM *e, BN_MONT_CTX *mont_q, BN_CTX *ctx) {
    return BN_copy(e, q) && BN_sub_word(e, 2) &&
           bn_mod_exp_mont_fixed_top_bits(out, a, e, BN_num_bits(e), q, ctx, mont_q);
}

// The set-up steps after the checks; 0 on any failure.  *kp receives k^-1,
// or with invert false k itself (below q), fixed-top at q's word count.
int sign_setup_inner(DSA *dsa, BN_CTX *ctx, BN_MONT_CTX *mont_q, bool invert, BIGNUM **kp, BIGNUM *rout,
                     const unsigned char *dgst, int dlen, unsigned int nonce_type, const char *digestname,
                     VNR_LIB_CTX *libctx, const char *propq) {
    const BIGNUM *q = dsa->params.q;
    const int q_bits = BN_num_bits(q);
    const int q_words = bn_get_top(q);
    if (q_bits < 128) return 0;
    // k + q and k + 2q are below 3q < 2^(bits(q) + 2): one word more than q
    // holds them; the exponent has bits(q) + 1 bits, exp_words words.
    const int sum_words = q_words + 1;
    const int exp_words = q_bits / BN_BITS2 + 1;
    vnr_bn_frame f(ctx);
    BIGNUM *k = BN_CTX_get(ctx), *l = BN_CTX_get(ctx), *r = BN_CTX_get(ctx), *e = BN_CTX_get(ctx);
    BIGNUM *qs = BN_CTX_get(ctx);
    vnr::handle<BIGNUM, BN_clear_free> kout(BN_new());
    vnr::scope_exit wipe([&] {
        BN_clear(k);
        BN_clear(l);
    });
    if (!qs || !kout || !bn_wexpand(k, sum_words) || !bn_wexpand(l, sum_words) || !pad_to(qs, q, sum_words))
        return 0;
    for (;;) {
        int drawn;
        if (!dgst)
            drawn = vnr_bn_priv_rand_range_fixed_top(k, q, 0, ctx);
        else if (nonce_type == 1)
            drawn = vnr_gen_deterministic_nonce_rfc6979(k, q, dsa->priv_key, dgst, static_cast<size_t>(dlen),
                                                        digestname, libctx, propq);
        else
            drawn = vnr_bn_gen_dsa_nonce_fixed_top(k, q, dsa->priv_key, dgst, static_cast<size_t>(dlen), ctx);
        if (!drawn) return 0;
        // Whether k is zero is public: a zero k is only ever drawn again.
        if (!vnr::ct::declassify(vnr_bn_is_word_fixed_top(k, 0))) break;
    }
    BN_set_flags(k, BN_FLG_CONSTTIME);
    BN_set_flags(l, BN_FLG_CONSTTIME);
    BN_set_flags(kout.get(), BN_FLG_CONSTTIME);
    // k^-1 (or k) from k < q itself, before k is lengthened.
    if (!pad_to(k, k, q_words) ||
        !(invert ? fermat_inverse(kout.get(), k, q, e, mont_q, ctx) : pad_to(kout.get(), k, q_words)))
        return 0;
    BN_MONT_CTX *mont = cached_mont_p(dsa, ctx);
    if ((dsa->flags & DSA_FLAG_CACHE_MONT_P) && !mont) return 0;
    // l = k + q, k = l + q over fixed word counts; then k and l are swapped
    // when l has bit bits(q) set.  k is k + q when that has bits(q) + 1
    // bits, else k + 2q: the exponent's length never depends on k.
    BN_ULONG *kd = bn_get_words(k), *ld = bn_get_words(l);
    for (int i = q_words; i < sum_words; i++) kd[i] = 0;
    (void)bn_add_words(ld, kd, bn_get_words(qs), sum_words);
    (void)bn_add_words(kd, ld, bn_get_words(qs), sum_words);
    k->top = l->top = exp_words;
    BN_consttime_swap(static_cast<BN_ULONG>(BN_is_bit_set(l, q_bits)), k, l, sum_words);
    int exp_ok;
    if (dsa->meth->bn_mod_exp) {
        exp_ok = dsa->meth->bn_mod_exp(dsa, r, dsa->params.g, k, dsa->params.p, ctx, mont);
    } else {
        // g and p are the key's: its comb table, when it keeps one, takes
        // 43 columns for a 257-bit exponent where the windowed
        // exponentiation takes 257 squarings and 65 products.
        bool failed;
        const vnr_bn_comb *comb = cached_comb_g(dsa, q_bits + 1, ctx, &failed);
        if (failed) return 0;
        exp_ok = comb ? vnr_bn_comb_exp(r, comb, k, q_bits + 1, ctx)
                      : bn_mod_exp_mont_fixed_top_bits(r, dsa->params.g, k, q_bits + 1, dsa->params.p, ctx, mont);
    }
    if (!exp_ok) return 0;
    // g^k mod p is public from here: r is computed from it alone, and it
    // gives k away only through a discrete logarithm.
    vnr::ct::declassify(&r->top, sizeof r->top);
    vnr::ct::declassify(bn_get_words(r), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(r)));
    bn_correct_top(r);
    if (!BN_mod(r, r, q, ctx) || !BN_copy(rout, r)) return 0;
    BN_clear_free(*kp);
    *kp = kout.release();
    return 1;
}

// The checks of the set-up, then the set-up; mont_q is the Montgomery
// context of q, or null for one made here.
int sign_setup(DSA *dsa, BN_CTX *ctx_in, BN_MONT_CTX *mont_q, bool invert, BIGNUM **kp, BIGNUM *r,
               const unsigned char *dgst, int dlen, unsigned int nonce_type, const char *digestname,
               VNR_LIB_CTX *libctx, const char *propq) {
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
    vnr::handle<BN_MONT_CTX, BN_MONT_CTX_free> made;
    if (ctx && !mont_q && BN_is_odd(dsa->params.q)) {
        made.reset(BN_MONT_CTX_new());
        if (made && BN_MONT_CTX_set(made.get(), dsa->params.q, ctx)) mont_q = made.get();
    }
    const int ok = ctx && mont_q &&
                   sign_setup_inner(dsa, ctx, mont_q, invert, kp, r, dgst, dlen, nonce_type, digestname, libctx, propq);
    if (!ctx_in) BN_CTX_free(ctx);
    if (!ok) VNR_RAISE(ERR_LIB_DSA, ERR_R_BN_LIB);
    return ok;
}

// s = k^-1 (m + x r) mod q, computed as (blind k)^-1 (blind x r + blind m)
// so that x never meets an unblinded operand (and one inversion serves k
// and the blinding value): Montgomery products modulo q on numbers of q's
// word count (x, m and r may be up to that many words, not necessarily
// below q: a product of one number below R and one below q is reduced by
// the product's final subtraction).
bool compute_s(BIGNUM *s, const BIGNUM *x, const BIGNUM *m, const BIGNUM *r, const BIGNUM *k, BIGNUM *blind,
               const BIGNUM *q, BN_MONT_CTX *mont_q, BN_CTX *ctx) {
    const int n = bn_get_top(q);
    vnr_bn_frame f(ctx);
    BIGNUM *xp = BN_CTX_get(ctx), *mp = BN_CTX_get(ctx), *rp = BN_CTX_get(ctx), *bm = BN_CTX_get(ctx);
    BIGNUM *t = BN_CTX_get(ctx), *u = BN_CTX_get(ctx), *e = BN_CTX_get(ctx);
    if (!e) return false;
    vnr::scope_exit wipe([&] {
        for (BIGNUM *v : {xp, bm, t, u}) BN_clear(v);
    });
    return pad_to(xp, x, n) && pad_to(mp, m, n) && pad_to(rp, r, n) && pad_to(blind, blind, n) &&
           // bm = blind R; t = blind x r; u = blind m; t = blind (x r + m).
           bn_to_mont_fixed_top(bm, blind, mont_q, ctx) && bn_mul_mont_fixed_top(t, bm, xp, mont_q, ctx) &&
           bn_to_mont_fixed_top(u, rp, mont_q, ctx) && bn_mul_mont_fixed_top(t, t, u, mont_q, ctx) &&
           bn_mul_mont_fixed_top(u, bm, mp, mont_q, ctx) && bn_mod_add_fixed_top(t, t, u, q) &&
           // u = (blind k)^-1 R; s = t u R^-1.
           bn_mul_mont_fixed_top(u, bm, k, mont_q, ctx) && fermat_inverse(u, u, q, e, mont_q, ctx) &&
           bn_to_mont_fixed_top(u, u, mont_q, ctx) && bn_mul_mont_fixed_top(s, t, u, mont_q, ctx);
}

}  // namespace

int vnr_dsa_sign_setup(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM *r, const unsigned char *dgst,
                       int dlen, unsigned int nonce_type, const char *digestname, VNR_LIB_CTX *libctx,
                       const char *propq) {
    return sign_setup(dsa, ctx_in, nullptr, true, kinvp, r, dgst, dlen, nonce_type, digestname, libctx, propq);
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
    BIGNUM *k = nullptr;
    const BIGNUM *q = dsa->params.q;
    int reason = ERR_R_BN_LIB;
    bool done = false;
    vnr::handle<BN_MONT_CTX, BN_MONT_CTX_free> mont_q(BN_MONT_CTX_new());
    BN_CTX_start(ctx);
    BIGNUM *m = BN_CTX_get(ctx), *blind = BN_CTX_get(ctx);
    // q odd and not negative (else the set-up refuses the parameters).
    if (ret->r && ret->s && blind && mont_q &&
        (!BN_is_odd(q) || BN_is_negative(q) || BN_MONT_CTX_set(mont_q.get(), q, ctx))) {
        // The digest's leading bytes up to the length of q.
        const int qbytes = BN_num_bytes(q);
        const int mlen = dlen > qbytes ? qbytes : dlen;
        BIGNUM *r = ret->r, *s = ret->s;
        BN_MONT_CTX *mq = BN_is_odd(q) && !BN_is_negative(q) ? mont_q.get() : nullptr;
        for (int attempt = 0; attempt < 10 && !done; attempt++) {
            if (!sign_setup(dsa, ctx, mq, false, &k, r, dgst, dlen, nonce_type, digestname, libctx, propq) ||
                !BN_bin2bn(dgst, mlen, m))
                break;
            bool drawn = false;
            while (!drawn && BN_priv_rand_ex(blind, BN_num_bits(q) - 1, -1, 0, 0, ctx)) drawn = !BN_is_zero(blind);
            if (!drawn) break;
            BN_set_flags(blind, BN_FLG_CONSTTIME);
            if (!compute_s(s, dsa->priv_key, m, r, k, blind, q, mq, ctx)) break;
            // s is the signature's, public once computed.
            vnr::ct::declassify(bn_get_words(s), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(s)));
            bn_correct_top(s);
            if (BN_is_zero(r) || BN_is_zero(s)) {
                if (attempt == 9) reason = DSA_R_TOO_MANY_RETRIES;
                continue;
            }
            done = true;
        }
        BN_clear(blind);
    }
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    BN_clear_free(k);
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
    // The caller's k^-1 is an ordinary number.
    bn_correct_top_consttime(*kinvp);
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
    vnr_bn_comb_free(dsa->method_comb_g);
    dsa->method_comb_g = nullptr;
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

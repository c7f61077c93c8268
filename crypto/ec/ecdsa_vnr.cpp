// ECDSA (ANSI X9.62 7.3 and 7.4, SEC 1 4.1.3 and 4.1.4): the built-in key
// method's signing and verification, the group-method slot functions that
// do the arithmetic, and the deterministic entry of the providers.  The
// nonce is uniform (no digest), hedged with the key and the digest, or
// that of RFC 6979 section 3.2; a zero r or s draws a new one, at most ten
// times for s.
//
// Constant time in the private scalar and the nonce: k is drawn at a fixed
// width (bits(n) + 1 bits of room) by the fixed-top generators, tested for
// zero on that width, enters only the generator ladder and is inverted by
// a Fermat exponentiation in the order's Montgomery context (P-256 and
// P-384 on x86-64: the group's order row, constant-time divsteps); s comes
// from Montgomery products and a masked modular sum at the order's word
// count (or the order row's), normalised only at the end.  Declassified: whether a drawn k is zero,
// the point kG once computed (r is its x coordinate, and kG gives k away
// only through a discrete logarithm), and s.  Variable time in
// verification, whose inputs are public.

#include "ec_local.h"

#include "internal/ct.h"
#include "internal/dsa.h"
#include "internal/handle.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

using bn_owner = vnr::handle<BIGNUM, BN_clear_free>;

// The stack a signature's arithmetic runs in (the ladder's and the
// exponentiation's frames included).
constexpr size_t kBurnDepth = 4 * kVnrBurnDefault;

// out = a over words words, fixed-top (leading zero words kept; a, which
// may be out, has at most that many).
bool pad_to(BIGNUM *out, const BIGNUM *a, int words) {
    if (a->top > words || !bn_wexpand(out, words)) return false;
    if (out != a) {
        if (!bn_copy_words(out->d, a, words)) return false;
    } else {
        for (int i = a->top; i < words; i++) out->d[i] = 0;
    }
    out->top = words;
    out->neg = 0;
    return true;
}

// The digest as the integer of X9.62 7.3.e and SEC 1 4.1.3 step 5: its
// leftmost bits(n) bits, not reduced modulo n.  *dlen becomes the length
// read.
bool digest_to_m(BIGNUM *m, const unsigned char *dgst, int *dlen, int order_bits) {
    if (*dlen < 0) return false;
    const bool longer = 8 * static_cast<long long>(*dlen) > order_bits;
    if (longer) *dlen = (order_bits + 7) / 8;
    if (!BN_bin2bn(dgst, *dlen, m)) return false;
    return !longer || 8 * *dlen <= order_bits || BN_rshift(m, m, 8 - (order_bits & 7));
}

// The nonce set-up: k^-1 mod n into *kinvp and r = x(kG) mod n into *rp
// (what they held freed).  Without a digest k is uniform in [1, n); with
// one, nonce_type 1 is RFC 6979's k and any other the hedged k of the key
// and the digest.
int ecdsa_sign_setup(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp, const unsigned char *dgst,
                     int dlen, unsigned int nonce_type, const char *digestname, VNR_LIB_CTX *libctx,
                     const char *propq) {
    if (!eckey || !eckey->group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    const EC_GROUP *group = eckey->group;
    const BIGNUM *priv = eckey->priv_key;
    if (!priv) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY, 0);
    if (!EC_KEY_can_sign(eckey)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING, 0);
    vnr_ec::scratch sc(ctx_in, eckey->libctx);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    BN_CTX *ctx = sc.get();
    bn_owner k(BN_secure_new()), kinv(BN_secure_new()), r(BN_new()), X(BN_new());
    if (!k || !kinv || !r || !X) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    vnr::handle<EC_POINT, EC_POINT_free> tmp(EC_POINT_new(group));
    if (!tmp) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (!order) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    // Too short an order to sign with (silent: the signer reports).
    const int bits = BN_num_bits(order);
    if (bits <= 63) return 0;
    // Room for bits(n) + 1 bits before any secret enters: no length of k,
    // r or X follows its value.
    const int words = bits / BN_BITS2 + 1;
    if (!bn_wexpand(k.get(), words) || !bn_wexpand(r.get(), words) || !bn_wexpand(X.get(), words)) return 0;
    BN_set_flags(k.get(), BN_FLG_CONSTTIME);
    BN_set_flags(kinv.get(), BN_FLG_CONSTTIME);
    for (;;) {
        int drawn;
        if (!dgst)
            drawn = vnr_bn_priv_rand_range_fixed_top(k.get(), order, 0, ctx);
        else if (nonce_type == 1)
            drawn = vnr_gen_deterministic_nonce_rfc6979(k.get(), order, priv, dgst, static_cast<size_t>(dlen),
                                                        digestname, libctx, propq);
        else
            drawn = vnr_bn_gen_dsa_nonce_fixed_top(k.get(), order, priv, dgst, static_cast<size_t>(dlen), ctx);
        if (!drawn) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_RANDOM_NUMBER_GENERATION_FAILED, 0);
        // Whether k is zero is public: a zero k is only ever drawn again.
        if (vnr::ct::declassify(vnr_bn_is_word_fixed_top(k.get(), 0))) continue;
        if (!EC_POINT_mul(group, tmp.get(), k.get(), nullptr, nullptr, ctx))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        vnr_ec::declassify_point(tmp.get());
        if (!EC_POINT_get_affine_coordinates(group, tmp.get(), X.get(), nullptr, ctx))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        if (!BN_nnmod(r.get(), X.get(), order, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
        if (!BN_is_zero(r.get())) break;
    }
    if (!vnr_ec_group_do_inverse_ord(group, kinv.get(), k.get(), ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    BN_clear_free(*kinvp);
    BN_clear_free(*rp);
    *kinvp = kinv.release();
    *rp = r.release();
    return 1;
}

// s = kinv (m + r d) mod n over the order's word count: r R, then
// (r R) d R^-1 = r d, the masked sum r d + m (m below 2^bits(n), reduced by
// the products that follow), its Montgomery form, and the product with kinv
// that leaves the Montgomery form.
bool compute_s(BIGNUM *s, const BIGNUM *r, const BIGNUM *d, const BIGNUM *m, const BIGNUM *kinv,
               const EC_GROUP *group, BN_CTX *ctx) {
    if (group->fast_ord != nullptr) {
        const int done = group->fast_ord->sign_s(group, s, r, d, m, kinv);
        if (done >= 0) return done == 1;
    }
    const BIGNUM *order = group->order;
    BN_MONT_CTX *mont = group->mont_data;
    if (!mont) return false;
    const int n = order->top;
    vnr_ec::frame f(ctx);
    BIGNUM *rp = BN_CTX_get(ctx), *dp = BN_CTX_get(ctx), *mp = BN_CTX_get(ctx), *kp = BN_CTX_get(ctx);
    BIGNUM *t = BN_CTX_get(ctx);
    if (!t) return false;
    struct wipe {
        BIGNUM *const *v;
        ~wipe() {
            for (int i = 0; i < 3; i++) BN_clear(v[i]);
        }
    };
    BIGNUM *secrets[3] = {dp, kp, t};
    wipe w{secrets};
    for (BIGNUM *v : secrets) BN_set_flags(v, BN_FLG_CONSTTIME);
    if (!pad_to(rp, r, n) || !pad_to(dp, d, n) || !pad_to(mp, m, n) || !pad_to(kp, kinv, n) ||
        !bn_to_mont_fixed_top(t, rp, mont, ctx) || !bn_mul_mont_fixed_top(t, t, dp, mont, ctx) ||
        !bn_mod_add_fixed_top(t, t, mp, order) || !bn_to_mont_fixed_top(t, t, mont, ctx) ||
        !bn_mul_mont_fixed_top(s, t, kp, mont, ctx))
        return false;
    // s is the signature's, public once computed.
    vnr::ct::declassify(bn_get_words(s), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(s)));
    bn_correct_top(s);
    return true;
}

}  // namespace

// ---- Group-method slot functions ------------------------------------------------

int vnr_ecdsa_simple_sign_setup(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp) {
    vnr::scope_exit burn([] { vnr_burn_stack(kBurnDepth); });
    if (!ecdsa_sign_setup(eckey, ctx_in, kinvp, rp, nullptr, 0, 0, nullptr, nullptr, nullptr)) return 0;
    // The caller's kinv is an ordinary number (its length set in constant
    // time); within signing it stays at the order's word count.
    bn_correct_top_consttime(*kinvp);
    return 1;
}

ECDSA_SIG *vnr_ecdsa_simple_sign_sig(const unsigned char *dgst, int dgst_len, const BIGNUM *in_kinv,
                                     const BIGNUM *in_r, EC_KEY *eckey) {
    const EC_GROUP *group = eckey->group;
    const BIGNUM *priv = eckey->priv_key;
    if (!group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!priv) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY, nullptr);
    if (!EC_KEY_can_sign(eckey)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING, nullptr);
    // The word-level Montgomery products, the inversion and the ladder
    // below keep words of kinv and of the nonce in spill slots of their
    // frames: the stack they used is wiped once the signature is made.
    vnr::scope_exit burn([] { vnr_burn_stack(kBurnDepth); });
    vnr::handle<ECDSA_SIG, ECDSA_SIG_free> ret(ECDSA_SIG_new());
    if (!ret) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ECDSA_LIB, nullptr);
    ret->r = BN_new();
    ret->s = BN_new();
    vnr_ec::scratch sc(nullptr, eckey->libctx);
    bn_owner m(BN_new());
    if (!ret->r || !ret->s || !sc || !m) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (!order) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, nullptr);
    int dlen = dgst_len;
    if (!digest_to_m(m.get(), dgst, &dlen, BN_num_bits(order))) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
    const bool given = in_kinv != nullptr && in_r != nullptr;
    BIGNUM *kinv = nullptr;  // the set-up's, replaced (and freed) by each new set-up
    vnr::scope_exit free_kinv([&] { BN_clear_free(kinv); });
    for (int attempt = 1;; attempt++) {
        const BIGNUM *ck = in_kinv;
        if (given) {
            if (!BN_copy(ret->r, in_r)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
        } else {
            if (!ecdsa_sign_setup(eckey, sc.get(), &kinv, &ret->r, dgst, dlen, 0, nullptr, nullptr, nullptr))
                VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ECDSA_LIB, nullptr);
            ck = kinv;
        }
        if (!compute_s(ret->s, ret->r, priv, m.get(), ck, group, sc.get()))
            VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, nullptr);
        if (!BN_is_zero(ret->s)) return ret.release();
        // A zero s: the caller's values cannot give a signature; a nonce
        // of our own is drawn again, ten times in all.
        if (given) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_NEED_NEW_SETUP_VALUES, nullptr);
        if (attempt == 10) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_TOO_MANY_RETRIES, nullptr);
    }
}

int vnr_ecdsa_simple_verify_sig(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig, EC_KEY *eckey) {
    if (!eckey || !eckey->group || !eckey->pub_key || !sig || !sig->r || !sig->s)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PARAMETERS, -1);
    const EC_GROUP *group = eckey->group;
    if (!EC_KEY_can_sign(eckey)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_SIGNING, -1);
    vnr_ec::scratch sc(nullptr, eckey->libctx);
    if (!sc) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, -1);
    BN_CTX *ctx = sc.get();
    vnr_ec::frame f(ctx);
    BIGNUM *u1 = BN_CTX_get(ctx), *u2 = BN_CTX_get(ctx), *m = BN_CTX_get(ctx), *X = BN_CTX_get(ctx);
    if (!X) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, -1);
    const BIGNUM *order = EC_GROUP_get0_order(group);
    if (!order) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, -1);
    const BIGNUM *r = sig->r, *s = sig->s;
    if (BN_is_zero(r) || BN_is_negative(r) || BN_ucmp(r, order) >= 0 || BN_is_zero(s) || BN_is_negative(s) ||
        BN_ucmp(s, order) >= 0)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_BAD_SIGNATURE, 0);
    int dlen = dgst_len;
    if (!vnr_ec_group_do_inverse_ord(group, u2, s, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, -1);
    bn_correct_top(u2);
    if (!digest_to_m(m, dgst, &dlen, BN_num_bits(order)) ||
        !BN_mod_mul(u1, m, u2, order, ctx) || !BN_mod_mul(u2, r, u2, order, ctx))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, -1);
    // u1 G + u2 Q; a result at infinity has no x and fails here.
    vnr::handle<EC_POINT, EC_POINT_free> P(EC_POINT_new(group));
    if (!P || !EC_POINT_mul(group, P.get(), u1, eckey->pub_key, u2, ctx) ||
        !EC_POINT_get_affine_coordinates(group, P.get(), X, nullptr, ctx))
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, -1);
    if (!BN_nnmod(u1, X, order, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, -1);
    return BN_ucmp(u1, r) == 0;
}

// ---- The built-in key method's operations -------------------------------------

int vnr_ecdsa_sign(int, const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                   const BIGNUM *kinv, const BIGNUM *r, EC_KEY *eckey) {
    if (!sig && (!kinv || !r)) {
        *siglen = static_cast<unsigned int>(ECDSA_size(eckey));
        return 1;
    }
    ECDSA_SIG *s = ECDSA_do_sign_ex(dgst, dlen, kinv, r, eckey);
    if (!s) {
        *siglen = 0;
        return 0;
    }
    unsigned char *p = sig;
    const int len = i2d_ECDSA_SIG(s, sig ? &p : nullptr);
    ECDSA_SIG_free(s);
    if (len < 0) {
        *siglen = 0;
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ECDSA_LIB, 0);
    }
    *siglen = static_cast<unsigned int>(len);
    return 1;
}

int vnr_ecdsa_sign_setup(EC_KEY *eckey, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp) {
    if (!eckey->group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!eckey->group->meth->ecdsa_nonce_setup) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA, 0);
    return eckey->group->meth->ecdsa_nonce_setup(eckey, ctx_in, kinvp, rp);
}

ECDSA_SIG *vnr_ecdsa_sign_sig(const unsigned char *dgst, int dgst_len, const BIGNUM *in_kinv, const BIGNUM *in_r,
                              EC_KEY *eckey) {
    if (!eckey->group) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!eckey->group->meth->ecdsa_sign_sig)
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA, nullptr);
    return eckey->group->meth->ecdsa_sign_sig(dgst, dgst_len, in_kinv, in_r, eckey);
}

int vnr_ecdsa_verify_sig(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig, EC_KEY *eckey) {
    if (!eckey->group) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PARAMETERS, -1);
    if (!eckey->group->meth->ecdsa_verify_sig) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDSA, 0);
    return eckey->group->meth->ecdsa_verify_sig(dgst, dgst_len, sig, eckey);
}

// Only the canonical DER encoding of a signature is checked: another
// encoding of the same (r, s) is an error, not a signature.
int vnr_ecdsa_verify(int, const unsigned char *dgst, int dgst_len, const unsigned char *sigbuf, int sig_len,
                     EC_KEY *eckey) {
    vnr::handle<ECDSA_SIG, ECDSA_SIG_free> s(ECDSA_SIG_new());
    if (!s) return -1;
    ECDSA_SIG *sp = s.get();
    const unsigned char *p = sigbuf;
    // SEC 1 4.1.4 takes (r, s) from their DER form and nothing else: a
    // signature that does not decode, or whose decoding does not re-encode
    // to the very bytes given (trailing bytes, a long-form or non-minimal
    // length), is an error, not a signature that fails to verify.
    if (!d2i_ECDSA_SIG(&sp, &p, sig_len)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, -1);
    unsigned char *der = nullptr;
    const int derlen = i2d_ECDSA_SIG(s.get(), &der);
    const bool same = derlen == sig_len && derlen > 0 && memcmp(sigbuf, der, static_cast<size_t>(derlen)) == 0;
    if (der) VNR_clear_free(der, derlen > 0 ? static_cast<size_t>(derlen) : 0);
    if (derlen <= 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, -1);
    if (!same) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_ENCODING, -1);
    return ECDSA_do_verify(dgst, dgst_len, s.get(), eckey);
}

// ---- The deterministic entry ------------------------------------------------------

int vnr_ecdsa_deterministic_sign(const unsigned char *dgst, int dlen, unsigned char *sig, unsigned int *siglen,
                                 EC_KEY *eckey, unsigned int nonce_type, const char *digestname,
                                 VNR_LIB_CTX *libctx, const char *propq) {
    if (!sig) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!digestname) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_INVALID_DIGEST, 0);
    *siglen = 0;
    vnr::scope_exit burn([] { vnr_burn_stack(kBurnDepth); });
    BIGNUM *kinv_raw = nullptr, *r_raw = nullptr;
    const int ok = ecdsa_sign_setup(eckey, nullptr, &kinv_raw, &r_raw, dgst, dlen, nonce_type, digestname, libctx,
                                    propq);
    bn_owner kinv(kinv_raw), r(r_raw);
    if (!ok) return 0;
    ECDSA_SIG *s = ECDSA_do_sign_ex(dgst, dlen, kinv.get(), r.get(), eckey);
    if (!s) return 0;
    unsigned char *p = sig;
    const int len = i2d_ECDSA_SIG(s, &p);
    ECDSA_SIG_free(s);
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_ECDSA_LIB, 0);
    *siglen = static_cast<unsigned int>(len);
    return 1;
}

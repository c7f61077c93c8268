// SM2 digital signatures (GB/T 32918.2-2016, sections 5 to 7): the
// identifier digest Z of the signer, the signature {r, s} of a message hash
// e, its check, and the private-key range 1 <= d <= n - 2 that SM2 keys
// need (s divides by 1 + d).
//
// Constant time in the private scalar d and the nonce k: k is drawn at the
// order's word count and enters only the generator multiplication kG (the
// constant-time ladder); s = (1 + d)^-1 (k - r d) mod n comes from a
// Fermat inversion, Montgomery products and masked modular sums at the
// order's word count.  Declassified: whether d lies in its range, whether
// r + k = n, and s.  Variable time in verification and in Z, whose inputs
// are public.

#include "sm2_local.h"

#include <string.h>

#include "internal/ct.h"
#include "internal/scope_exit.h"

namespace {

using namespace vnr_sm2;
using bn_ptr = vnr::handle<BIGNUM, BN_free>;
using sig_ptr = vnr::handle<ECDSA_SIG, ECDSA_SIG_free>;

// out = a laid out over exactly words words (leading zero words kept), for
// the fixed-width steps below; false when a has more words.
bool widen(BIGNUM *out, const BIGNUM *a, int words) {
    const int top = bn_get_top(a);
    if (top > words || !bn_wexpand(out, words)) return false;
    BN_ULONG *od = bn_get_words(out);
    if (out != a && top > 0) memcpy(od, bn_get_words(a), sizeof(BN_ULONG) * static_cast<size_t>(top));
    for (int i = top; i < words; i++) od[i] = 0;
    out->top = words;
    out->neg = 0;
    return true;
}

// Whether 1 <= d <= n - 2, without a branch on d: d is laid out at n's word
// count, and the borrow of (n - 2) - d and the zero test of d decide.  Only
// the answer is public.
bool in_sm2_range(const BIGNUM *d, const BIGNUM *n, BN_CTX *ctx) {
    const int words = bn_get_top(n);
    if (BN_is_negative(d) || bn_get_top(d) > words || BN_num_bits(n) < 3) return false;
    vnr_ec::frame f(ctx);
    BIGNUM *dw = BN_CTX_get(ctx), *lim = BN_CTX_get(ctx), *diff = BN_CTX_get(ctx);
    if (!diff || !BN_copy(lim, n) || !BN_sub_word(lim, 2) || !widen(lim, lim, words) || !widen(dw, d, words) ||
        !bn_wexpand(diff, words))
        return false;
    vnr::scope_exit wipe([&] {
        BN_clear(dw);
        BN_clear(diff);
    });
    const BN_ULONG borrow = bn_sub_words(bn_get_words(diff), bn_get_words(lim), bn_get_words(dw), words);
    const BN_ULONG bad = borrow | static_cast<BN_ULONG>(vnr_bn_is_word_fixed_top(dw, 0));
    return vnr::ct::declassify(bad) == 0;
}

// The signature of e (section 6.1, steps A3 to A7), or null.
ECDSA_SIG *sig_gen(const EC_KEY *key, const BIGNUM *e) {
    const BIGNUM *d = key->priv_key;
    const EC_GROUP *group = key->group;
    if (!group || !d) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    const BIGNUM *n = EC_GROUP_get0_order(group);
    BN_MONT_CTX *mont = group->mont_data;
    if (!n || BN_is_zero(n) || !mont) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, nullptr);
    const int words = bn_get_top(n);
    point_ptr kg(EC_POINT_new(group));
    if (!kg) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, nullptr);
    vnr_ec::scratch ctx(nullptr, key->libctx, true);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, nullptr);
    vnr_ec::frame f(ctx.get());
    BIGNUM *k = BN_CTX_get(ctx.get()), *rk = BN_CTX_get(ctx.get()), *x1 = BN_CTX_get(ctx.get());
    BIGNUM *tmp = BN_CTX_get(ctx.get()), *dw = BN_CTX_get(ctx.get()), *inv = BN_CTX_get(ctx.get());
    BIGNUM *u = BN_CTX_get(ctx.get());
    bn_ptr r(BN_new()), s(BN_new());
    if (!u || !r || !s) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, nullptr);
    vnr::scope_exit wipe([&] {
        for (BIGNUM *v : {k, rk, tmp, dw, inv, u}) BN_clear(v);
    });
    // A scalar outside 1 .. n - 2 makes 1 + d zero or unusable: s would be
    // zero at every attempt.
    if (!in_sm2_range(d, n, ctx.get())) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_PRIVATE_KEY, nullptr);
    for (BIGNUM *v : {k, rk, tmp, dw, inv, u}) BN_set_flags(v, BN_FLG_CONSTTIME);
    // (1 + d)^-1 does not change between attempts.
    if (!widen(dw, d, words) || !bn_mod_add_fixed_top(tmp, dw, BN_value_one(), n) ||
        !vnr_ec_group_do_inverse_ord(group, inv, tmp, ctx.get()) || !bn_to_mont_fixed_top(inv, inv, mont, ctx.get()))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, nullptr);
    for (;;) {
        if (!vnr_bn_priv_rand_range_fixed_top(k, n, 0, ctx.get()))
            VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, nullptr);
        // r = (e + x1) mod n; x1 is public with r.  A zero k gives the point
        // at infinity, which has no affine x.
        if (!EC_POINT_mul(group, kg.get(), k, nullptr, nullptr, ctx.get()) ||
            !EC_POINT_get_affine_coordinates(group, kg.get(), x1, nullptr, ctx.get()) ||
            !BN_mod_add(r.get(), e, x1, n, ctx.get()))
            VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, nullptr);
        if (BN_is_zero(r.get())) continue;
        // r + k = n (with r, k below n: their sum is 0 mod n) starts again.
        if (!bn_mod_add_fixed_top(rk, r.get(), k, n)) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, nullptr);
        if (vnr::ct::declassify(vnr_bn_is_word_fixed_top(rk, 0))) continue;
        // s = (1 + d)^-1 (k - r d) mod n: r brought into Montgomery form and
        // multiplied by d gives r d mod n; the last product takes (1 + d)^-1
        // out of it.
        if (!bn_to_mont_fixed_top(u, r.get(), mont, ctx.get()) || !bn_mul_mont_fixed_top(u, u, dw, mont, ctx.get()) ||
            !bn_mod_sub_fixed_top(tmp, k, u, n) || !bn_mul_mont_fixed_top(s.get(), inv, tmp, mont, ctx.get()))
            VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, nullptr);
        vnr::ct::declassify(bn_get_words(s.get()), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(s.get())));
        bn_correct_top(s.get());
        if (BN_is_zero(s.get())) continue;
        sig_ptr sig(ECDSA_SIG_new());
        if (!sig) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_ECDSA_LIB, nullptr);
        ECDSA_SIG_set0(sig.get(), r.release(), s.release());
        return sig.release();
    }
}

// The check of a signature over e (section 7.1): 1 valid, 0 otherwise.
int sig_verify(const EC_KEY *key, const ECDSA_SIG *sig, const BIGNUM *e) {
    const EC_GROUP *group = key->group;
    const BIGNUM *n = group ? EC_GROUP_get0_order(group) : nullptr;
    if (!n || !key->pub_key) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr_ec::scratch ctx(nullptr, key->libctx);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    vnr_ec::frame f(ctx.get());
    BIGNUM *t = BN_CTX_get(ctx.get()), *x1 = BN_CTX_get(ctx.get());
    if (!x1) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    point_ptr pt(EC_POINT_new(group));
    if (!pt) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, 0);
    const BIGNUM *r = nullptr, *s = nullptr;
    ECDSA_SIG_get0(sig, &r, &s);
    // B1, B2: r and s in [1, n - 1] (signed comparisons: negatives fail).
    if (BN_cmp(r, BN_value_one()) < 0 || BN_cmp(s, BN_value_one()) < 0 || BN_cmp(n, r) <= 0 || BN_cmp(n, s) <= 0)
        VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_BAD_SIGNATURE, 0);
    // B5: t = (r + s) mod n, not zero.
    if (!BN_mod_add(t, r, s, n, ctx.get())) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    if (BN_is_zero(t)) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_BAD_SIGNATURE, 0);
    // B6, B7: (x1, y1) = s G + t P; R = (e + x1) mod n must equal r.
    if (!EC_POINT_mul(group, pt.get(), s, key->pub_key, t, ctx.get()) ||
        !EC_POINT_get_affine_coordinates(group, pt.get(), x1, nullptr, ctx.get()))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, 0);
    if (!BN_mod_add(t, e, x1, n, ctx.get())) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    return BN_cmp(r, t) == 0 ? 1 : 0;
}

// e = H(Z || message) as a number, or null.
BIGNUM *compute_msg_hash(const EVP_MD *digest, const EC_KEY *key, const unsigned char *id, size_t id_len,
                         const unsigned char *msg, size_t msg_len) {
    const int md_size = EVP_MD_get_size(digest);
    if (md_size <= 0) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_DIGEST, nullptr);
    md_ctx_ptr hash(EVP_MD_CTX_new());
    if (!hash) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, nullptr);
    unsigned char z[EVP_MAX_MD_SIZE] = {};
    if (static_cast<size_t>(md_size) > sizeof z) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_DIGEST, nullptr);
    md_ptr fetched(EVP_MD_fetch(key->libctx, EVP_MD_get0_name(digest), key->propq));
    if (!fetched) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, nullptr);
    if (!vnr_sm2_compute_z_digest(z, fetched.get(), id, id_len, key)) return nullptr;
    if (!EVP_DigestInit(hash.get(), fetched.get()) || !EVP_DigestUpdate(hash.get(), z, static_cast<size_t>(md_size)) ||
        !EVP_DigestUpdate(hash.get(), msg, msg_len) || !EVP_DigestFinal(hash.get(), z, nullptr))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, nullptr);
    BIGNUM *e = BN_bin2bn(z, md_size, nullptr);
    if (!e) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, nullptr);
    return e;
}

// Feeds v as an unsigned big-endian number of exactly len bytes through buf.
bool feed_padded(EVP_MD_CTX *hash, const BIGNUM *v, unsigned char *buf, int len) {
    return BN_bn2binpad(v, buf, len) == len && EVP_DigestUpdate(hash, buf, static_cast<size_t>(len));
}

}  // namespace

// Z = H(ENTL || ID || a || b || xG || yG || xA || yA) (section 5.5), each
// coordinate and coefficient as ceil(bits(p) / 8) bytes.
int vnr_sm2_compute_z_digest(unsigned char *out, const EVP_MD *digest, const unsigned char *id, size_t id_len,
                             const EC_KEY *key) {
    const EC_GROUP *group = key->group;
    const EC_POINT *pub = key->pub_key;
    if (!pub || !group) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER, 0);
    md_ctx_ptr hash(EVP_MD_CTX_new());
    if (!hash) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, 0);
    vnr_ec::scratch ctx(nullptr, key->libctx);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    vnr_ec::frame f(ctx.get());
    BIGNUM *p = BN_CTX_get(ctx.get()), *a = BN_CTX_get(ctx.get()), *b = BN_CTX_get(ctx.get());
    BIGNUM *xg = BN_CTX_get(ctx.get()), *yg = BN_CTX_get(ctx.get());
    BIGNUM *xa = BN_CTX_get(ctx.get()), *ya = BN_CTX_get(ctx.get());
    if (!ya) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, 0);
    if (!EVP_DigestInit(hash.get(), digest)) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, 0);
    if (id_len > kSm2MaxIdLength) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_ID_TOO_LARGE, 0);
    const size_t entl = id_len * 8;
    const unsigned char entl_bytes[2] = {static_cast<unsigned char>(entl >> 8), static_cast<unsigned char>(entl)};
    if (!EVP_DigestUpdate(hash.get(), entl_bytes, 2) || (id_len > 0 && !EVP_DigestUpdate(hash.get(), id, id_len)))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EVP_LIB, 0);
    if (!EC_GROUP_get_curve(group, p, a, b, ctx.get())) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_EC_LIB, 0);
    const int p_bytes = BN_num_bytes(p);
    if (p_bytes <= 0) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    bytes_ptr buf(static_cast<unsigned char *>(VNR_zalloc(static_cast<size_t>(p_bytes))));
    if (!buf) return 0;
    unsigned int len = 0;
    if (!feed_padded(hash.get(), a, buf.get(), p_bytes) || !feed_padded(hash.get(), b, buf.get(), p_bytes) ||
        !EC_POINT_get_affine_coordinates(group, EC_GROUP_get0_generator(group), xg, yg, ctx.get()) ||
        !feed_padded(hash.get(), xg, buf.get(), p_bytes) || !feed_padded(hash.get(), yg, buf.get(), p_bytes) ||
        !EC_POINT_get_affine_coordinates(group, pub, xa, ya, ctx.get()) ||
        !feed_padded(hash.get(), xa, buf.get(), p_bytes) || !feed_padded(hash.get(), ya, buf.get(), p_bytes) ||
        !EVP_DigestFinal(hash.get(), out, &len))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, 0);
    return 1;
}

ECDSA_SIG *vnr_sm2_do_sign(const EC_KEY *key, const EVP_MD *digest, const unsigned char *id, size_t id_len,
                           const unsigned char *msg, size_t msg_len) {
    bn_ptr e(compute_msg_hash(digest, key, id, id_len, msg, msg_len));
    if (!e) return nullptr;
    return sig_gen(key, e.get());
}

int vnr_sm2_do_verify(const EC_KEY *key, const EVP_MD *digest, const ECDSA_SIG *sig, const unsigned char *id,
                      size_t id_len, const unsigned char *msg, size_t msg_len) {
    bn_ptr e(compute_msg_hash(digest, key, id, id_len, msg, msg_len));
    if (!e) return 0;
    return sig_verify(key, sig, e.get());
}

int vnr_sm2_internal_sign(const unsigned char *dgst, int dgstlen, unsigned char *sig, unsigned int *siglen,
                          EC_KEY *key) {
    if (!sig) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER, -1);
    bn_ptr e(BN_bin2bn(dgst, dgstlen, nullptr));
    if (!e) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, -1);
    sig_ptr s(sig_gen(key, e.get()));
    if (!s) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, -1);
    // The caller's buffer holds ECDSA_size bytes; its pointer does not move.
    unsigned char *p = sig;
    const int len = i2d_ECDSA_SIG(s.get(), &p);
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_INTERNAL_ERROR, -1);
    *siglen = static_cast<unsigned int>(len);
    return 1;
}

int vnr_sm2_internal_verify(const unsigned char *dgst, int dgstlen, const unsigned char *sig, int siglen,
                            EC_KEY *key) {
    sig_ptr s(ECDSA_SIG_new());
    if (!s) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_ECDSA_LIB, -1);
    ECDSA_SIG *into = s.get();
    const unsigned char *p = sig;
    if (!d2i_ECDSA_SIG(&into, &p, siglen)) VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_ENCODING, -1);
    // Only the canonical encoding is accepted: the signature written again
    // must be the given bytes, all of them.
    unsigned char *der = nullptr;
    const int derlen = i2d_ECDSA_SIG(s.get(), &der);
    bytes_ptr der_owner(der);
    if (derlen != siglen || memcmp(sig, der, static_cast<size_t>(derlen)) != 0)
        VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_ENCODING, -1);
    bn_ptr e(BN_bin2bn(dgst, dgstlen, nullptr));
    if (!e) VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_BN_LIB, -1);
    return sig_verify(key, s.get(), e.get());
}

int vnr_sm2_key_private_check(const EC_KEY *key) {
    if (!key || !key->group || !key->priv_key || !EC_GROUP_get0_order(key->group))
        VNR_RAISE_RETURN(ERR_LIB_SM2, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr_ec::scratch ctx(nullptr, key->libctx, true);
    if (!ctx) return 0;
    if (!in_sm2_range(key->priv_key, EC_GROUP_get0_order(key->group), ctx.get()))
        VNR_RAISE_RETURN(ERR_LIB_SM2, SM2_R_INVALID_PRIVATE_KEY, 0);
    return 1;
}

// Elliptic-curve Diffie-Hellman (SEC 1, 3.3.1 and, with the cofactor, 3.3.2):
// the shared secret is the affine x coordinate of d * Q (or h * d * Q),
// written big-endian and left-padded to the field's byte length.
//
// Constant time in the private scalar and the shared secret, with or
// without the cofactor: the product is the scalar ladder's (one secret
// scalar and one point through EC_POINT_mul), the cofactor's product with
// the scalar keeps a public word count, and the x coordinate is decoded
// and written at the field's fixed length.  Variable time on a binary
// curve whose polynomial the ladder's fixed-width field does not take
// (none of the built-in curves).
// The cofactor product and the x coordinate are wiped, the result point
// freed with wiping.

#include "ec_local.h"

#include "dravik/ec.h"
#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/handle.h"
#include "internal/scope_exit.h"

int vnr_ecdh_compute_key(unsigned char **psec, size_t *pseclen, const EC_POINT *pub_key, const EC_KEY *ecdh) {
    if (!ecdh->group->meth->ecdh_compute_key) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_CURVE_DOES_NOT_SUPPORT_ECDH, 0);
    return ecdh->group->meth->ecdh_compute_key(psec, pseclen, pub_key, ecdh);
}

int vnr_ecdh_simple_compute_key(unsigned char **pout, size_t *poutlen, const EC_POINT *pub_key,
                                const EC_KEY *ecdh) {
    vnr_ec::scratch sc(nullptr, vnr_ec_key_get_libctx(ecdh), true);
    if (!sc) return 0;
    BN_CTX *ctx = sc.get();
    vnr_ec::frame fr(ctx);
    BIGNUM *x = BN_CTX_get(ctx);
    if (!x) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    // x holds the cofactor product and then the shared secret.
    vnr::scope_exit clear_x([&] { BN_clear(x); });

    const BIGNUM *priv = EC_KEY_get0_private_key(ecdh);
    if (!priv) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_MISSING_PRIVATE_KEY, 0);
    const EC_GROUP *group = EC_KEY_get0_group(ecdh);

    // SEC 1, 3.3.2: the cofactor variant multiplies the private scalar by h
    // (an unreduced product; the ladder pads it to its fixed length).
    // A cofactor of 1 (public) leaves the scalar as it is.  The product is
    // not normalised, which would follow the secret's top words: it is
    // below n h, so its words from those of 2^(bits(n) + bits(h)) up are
    // zero, and that public count is its top (the ladder, reading its
    // length from the top word, then sees no more bits than n h has).
    if (EC_KEY_get_flags(ecdh) & EC_KEY_FLAG_COFACTOR_ECDH) {
        if (!EC_GROUP_get_cofactor(group, x, nullptr)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
        if (!BN_is_one(x)) {
            const int words = (BN_num_bits(EC_GROUP_get0_order(group)) + BN_num_bits(x) + BN_BITS2 - 1) / BN_BITS2;
            if (!bn_mul_fixed_top(x, x, priv, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
            if (bn_get_top(x) > words) x->top = words;
            priv = x;
        }
    }

    vnr::handle<EC_POINT, EC_POINT_clear_free> tmp(EC_POINT_new(group));
    if (!tmp) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_EC_LIB, 0);
    if (!EC_POINT_mul(group, tmp.get(), nullptr, pub_key, priv, ctx))
        VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_ARITHMETIC_FAILURE, 0);
    if (!vnr_ec::product_affine(group, tmp.get(), x, nullptr, ctx)) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_POINT_ARITHMETIC_FAILURE, 0);

    const size_t buflen = static_cast<size_t>((EC_GROUP_get_degree(group) + 7) / 8);
    unsigned char *buf = static_cast<unsigned char *>(VNR_alloc(buflen));
    if (!buf) return 0;
    // Written at the fixed length, so the leading zero bytes do not change
    // the path taken; a coordinate is below the field size, and one that
    // does not fit is an internal fault.
    const int written = BN_bn2binpad(x, buf, static_cast<int>(buflen));
    if (written != static_cast<int>(buflen)) {
        VNR_clear_free(buf, buflen);
        if (written < 0) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_INTERNAL_ERROR, 0);
        VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_BN_LIB, 0);
    }
    *pout = buf;
    *poutlen = buflen;
    return 1;
}

// Checks of DSA parameters and keys: a quick pre-check of the sizes (p and
// q present, p at most 10000 bits, q shorter than p), then the FIPS 186-4
// parameter validation (simple or full), the public-value checks of
// SP 800-56A section 5.6.2.3 (full or partial), the private-value range
// [1, q - 1] and the pairwise consistency g^x mod p = y.
//
// Variable time: the parameters and the public value are public; the
// private value is only compared with its bounds, and raised through the
// constant-time exponentiation in the pairwise check.

#include "internal/bn.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"
#include "internal/handle.h"

int dsa_precheck_params(const DSA *dsa, int *ret) {
    const BIGNUM *p = dsa->params.p, *q = dsa->params.q;
    int reason = 0;
    if (!p || !q)
        reason = DSA_R_BAD_FFC_PARAMETERS;
    else if (BN_num_bits(p) > DSA_MAX_MODULUS_BITS)
        reason = DSA_R_MODULUS_TOO_LARGE;
    else if (BN_num_bits(q) >= BN_num_bits(p))
        reason = DSA_R_BAD_Q_VALUE;
    if (reason == 0) return 1;
    VNR_RAISE(ERR_LIB_DSA, reason);
    *ret = FFC_CHECK_MISSING_PQ;
    return 0;
}

int vnr_dsa_check_params(const DSA *dsa, int checktype, int *ret) {
    if (!dsa_precheck_params(dsa, ret)) return 0;
    if (checktype == VNR_DSA_CHECK_SIMPLE)
        return vnr_ffc_params_simple_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, ret);
    return vnr_ffc_params_full_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, ret);
}

int vnr_dsa_check_pub_key(const DSA *dsa, const BIGNUM *pub_key, int *ret) {
    if (!dsa_precheck_params(dsa, ret)) return 0;
    return vnr_ffc_validate_public_key(&dsa->params, pub_key, ret) && *ret == 0;
}

int vnr_dsa_check_pub_key_partial(const DSA *dsa, const BIGNUM *pub_key, int *ret) {
    if (!dsa_precheck_params(dsa, ret)) return 0;
    return vnr_ffc_validate_public_key_partial(&dsa->params, pub_key, ret) && *ret == 0;
}

int vnr_dsa_check_priv_key(const DSA *dsa, const BIGNUM *priv_key, int *ret) {
    *ret = 0;
    if (!dsa_precheck_params(dsa, ret)) return 0;
    return vnr_ffc_validate_private_key(dsa->params.q, priv_key, ret);
}

int vnr_dsa_check_pairwise(const DSA *dsa) {
    int bits = 0;
    if (!dsa_precheck_params(dsa, &bits)) return 0;
    if (!dsa->params.g || !dsa->priv_key || !dsa->pub_key) return 0;
    vnr::handle<BN_CTX, BN_CTX_free> ctx(BN_CTX_new_ex(dsa->libctx));
    vnr::handle<BIGNUM, BN_free> pub(BN_new());
    if (!ctx || !pub) return 0;
    // g^x is public once computed (the key's public value when the check
    // passes).
    return vnr_dsa_generate_public_key(ctx.get(), dsa, dsa->priv_key, pub.get()) &&
                   (vnr_bn_declassify(pub.get()), BN_cmp(pub.get(), dsa->pub_key) == 0)
               ? 1
               : 0;
}

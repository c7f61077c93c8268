// Finite-field keys: the private value by the testing-candidates method of
// SP 800-56A rev. 3 section 5.6.1.1.4, and the range and subgroup checks
// of public (section 5.6.2.3.1) and private values.
//
// Constant time: the private value is drawn as a fixed-width random
// number; the comparison with M tells only whether a candidate is
// rejected.  Variable time: the public-value checks (public inputs).

#include "internal/bn.h"
#include "internal/ffc.h"

int vnr_ffc_generate_private_key(BN_CTX *ctx, const FFC_PARAMS *params, int N, int s, BIGNUM *priv) {
    if (s == 0 || !params->q) return 0;
    if (N == 0) N = params->keylength ? params->keylength : 2 * s;
    const int qbits = BN_num_bits(params->q);
    if (N < 2 * s || N > qbits) return 0;
    BIGNUM *two_powN = BN_new();
    BIGNUM *m = nullptr;
    int ok = 0;
    if (two_powN && BN_set_word(two_powN, 1) && BN_lshift(two_powN, two_powN, N)) {
        // M = min(2^N, q); x = c + 1 for c in [0, 2^N), until x < M.
        m = BN_cmp(two_powN, params->q) > 0 ? params->q : two_powN;
        for (;;) {
            if (!BN_priv_rand_ex(priv, N, -1, 0, 0, ctx) || !BN_add_word(priv, 1))
                break;
            if (BN_cmp(priv, m) < 0) {
                ok = 1;
                break;
            }
        }
    }
    BN_free(two_powN);
    return ok;
}

int vnr_ffc_validate_public_key_partial(const FFC_PARAMS *params, const BIGNUM *pub_key, int *ret) {
    *ret = 0;
    if (!params || !pub_key || !params->p) {
        *ret = FFC_ERROR_PASSED_NULL_PARAM;
        return 1;
    }
    BN_CTX *ctx = BN_CTX_new_ex(nullptr);
    if (!ctx) return 0;
    BN_CTX_start(ctx);
    BIGNUM *tmp = BN_CTX_get(ctx);
    int ok = 0;
    if (tmp && BN_set_word(tmp, 1)) {
        // 1 < y < p - 1.
        if (BN_cmp(pub_key, tmp) <= 0) *ret |= FFC_ERROR_PUBKEY_TOO_SMALL;
        if (BN_copy(tmp, params->p) && BN_sub_word(tmp, 1)) {
            if (BN_cmp(pub_key, tmp) >= 0) *ret |= FFC_ERROR_PUBKEY_TOO_LARGE;
            ok = 1;
        }
    }
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    return ok;
}

int vnr_ffc_validate_public_key(const FFC_PARAMS *params, const BIGNUM *pub_key, int *ret) {
    if (!vnr_ffc_validate_public_key_partial(params, pub_key, ret)) return 0;
    if (*ret != 0 || !params->q) return 1;
    BN_CTX *ctx = BN_CTX_new_ex(nullptr);
    if (!ctx) return 0;
    BN_CTX_start(ctx);
    BIGNUM *tmp = BN_CTX_get(ctx);
    int ok = 0;
    // y^q = 1 (mod p): y lies in the subgroup of order q.
    if (tmp && BN_mod_exp(tmp, pub_key, params->q, params->p, ctx)) {
        if (!BN_is_one(tmp)) *ret |= FFC_ERROR_PUBKEY_INVALID;
        ok = 1;
    }
    BN_CTX_end(ctx);
    BN_CTX_free(ctx);
    return ok;
}

int vnr_ffc_validate_private_key(const BIGNUM *upper, const BIGNUM *priv, int *ret) {
    *ret = 0;
    if (!priv || !upper) {
        *ret = FFC_ERROR_PASSED_NULL_PARAM;
        return 0;
    }
    // Without a branch on the private key's words; which bound it misses is
    // told only once it is known to miss one (the verdict is public).
    const int in_range = vnr_bn_ct_in_range_from_one(priv, upper);
    if (in_range < 0) return 0;
    if (in_range) return 1;
    *ret |= BN_cmp(priv, BN_value_one()) < 0 ? FFC_ERROR_PRIVKEY_TOO_SMALL : FFC_ERROR_PRIVKEY_TOO_LARGE;
    return 0;
}

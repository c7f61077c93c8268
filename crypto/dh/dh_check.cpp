// Checks of DH parameters and keys: the quick parameter check (p odd, g in
// [2, p - 2], the size of p), the full check (g generates the subgroup of
// order q, q prime and dividing p - 1, j = (p - 1) / q, p prime and, without
// q, a safe prime), the public-value checks of SP 800-56A section 5.6.2.3,
// the private-value range and the pairwise consistency of a key pair; the
// _ex forms put one reason on the queue for each result bit.
//
// Variable time: the parameters and public values are public; the private
// value is only compared with its bounds (vnr_dh_check_priv_key) and
// raised through the key's constant-time path (vnr_dh_check_pairwise).

#include "internal/bn.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"

namespace {

// One reason for each bit set, in the order of the table.
struct bit_reason {
    int bit, reason;
};

template <size_t N>
int raise_bits(int flags, const bit_reason (&table)[N]) {
    for (const bit_reason &r : table)
        if (flags & r.bit) VNR_RAISE(ERR_LIB_DH, r.reason);
    return flags == 0;
}

constexpr bit_reason kParamsReasons[] = {
    {DH_CHECK_P_NOT_PRIME, DH_R_CHECK_P_NOT_PRIME},
    {DH_NOT_SUITABLE_GENERATOR, DH_R_NOT_SUITABLE_GENERATOR},
    {DH_MODULUS_TOO_SMALL, DH_R_MODULUS_TOO_SMALL},
    {DH_MODULUS_TOO_LARGE, DH_R_MODULUS_TOO_LARGE},
};

constexpr bit_reason kCheckReasons[] = {
    {DH_NOT_SUITABLE_GENERATOR, DH_R_NOT_SUITABLE_GENERATOR},
    {DH_CHECK_Q_NOT_PRIME, DH_R_CHECK_Q_NOT_PRIME},
    {DH_CHECK_INVALID_Q_VALUE, DH_R_CHECK_INVALID_Q_VALUE},
    {DH_CHECK_INVALID_J_VALUE, DH_R_CHECK_INVALID_J_VALUE},
    {DH_UNABLE_TO_CHECK_GENERATOR, DH_R_UNABLE_TO_CHECK_GENERATOR},
    {DH_CHECK_P_NOT_PRIME, DH_R_CHECK_P_NOT_PRIME},
    {DH_CHECK_P_NOT_SAFE_PRIME, DH_R_CHECK_P_NOT_SAFE_PRIME},
    {DH_MODULUS_TOO_SMALL, DH_R_MODULUS_TOO_SMALL},
    {DH_MODULUS_TOO_LARGE, DH_R_MODULUS_TOO_LARGE},
};

constexpr bit_reason kPubKeyReasons[] = {
    {DH_CHECK_PUBKEY_TOO_SMALL, DH_R_CHECK_PUBKEY_TOO_SMALL},
    {DH_CHECK_PUBKEY_TOO_LARGE, DH_R_CHECK_PUBKEY_TOO_LARGE},
    {DH_CHECK_PUBKEY_INVALID, DH_R_CHECK_PUBKEY_INVALID},
};

// The checks of DH_check over q: g generates the subgroup of order q, q is
// prime, q divides p - 1 and j is the cofactor; 0 on failure.
int check_subgroup(const DH *dh, BN_CTX *ctx, BIGNUM *t1, BIGNUM *t2, int *ret) {
    const BIGNUM *p = dh->params.p, *q = dh->params.q, *g = dh->params.g;
    if (BN_ucmp(p, q) <= 0) {
        *ret |= DH_CHECK_INVALID_Q_VALUE;
        return 1;
    }
    if (BN_cmp(g, BN_value_one()) <= 0 || BN_cmp(g, p) >= 0) {
        *ret |= DH_NOT_SUITABLE_GENERATOR;
    } else {
        // g^q = 1 (mod p).
        if (!BN_mod_exp(t1, g, q, p, ctx)) return 0;
        if (!BN_is_one(t1)) *ret |= DH_NOT_SUITABLE_GENERATOR;
    }
    const int r = BN_check_prime(q, ctx, nullptr);
    if (r < 0) return 0;
    if (r == 0) *ret |= DH_CHECK_Q_NOT_PRIME;
    if (!BN_div(t1, t2, p, q, ctx)) return 0;
    if (!BN_is_one(t2)) *ret |= DH_CHECK_INVALID_Q_VALUE;
    if (dh->params.j && BN_cmp(dh->params.j, t1) != 0) *ret |= DH_CHECK_INVALID_J_VALUE;
    return 1;
}

}  // namespace

extern "C" int DH_check_params(const DH *dh, int *ret) {
    *ret = 0;
    const BIGNUM *p = dh->params.p, *g = dh->params.g;
    if (!p || !g) return 0;
    BN_CTX *ctx = BN_CTX_new_ex(dh->libctx);
    if (!ctx) return 0;
    int ok = 0;
    {
        vnr_bn_frame f(ctx);
        BIGNUM *tmp = BN_CTX_get(ctx);
        if (tmp) {
            if (!BN_is_odd(p)) *ret |= DH_CHECK_P_NOT_PRIME;
            if (BN_is_negative(g) || BN_is_zero(g) || BN_is_one(g)) *ret |= DH_NOT_SUITABLE_GENERATOR;
            if (BN_copy(tmp, p) && BN_sub_word(tmp, 1)) {
                if (BN_cmp(g, tmp) >= 0) *ret |= DH_NOT_SUITABLE_GENERATOR;
                if (BN_num_bits(p) < DH_MIN_MODULUS_BITS) *ret |= DH_MODULUS_TOO_SMALL;
                if (BN_num_bits(p) > DH_MAX_MODULUS_BITS) *ret |= DH_MODULUS_TOO_LARGE;
                ok = 1;
            }
        }
    }
    BN_CTX_free(ctx);
    return ok;
}

extern "C" int DH_check_params_ex(const DH *dh) {
    int flags = 0;
    if (!DH_check_params(dh, &flags)) return 0;
    return raise_bits(flags, kParamsReasons);
}

extern "C" int DH_check(const DH *dh, int *ret) {
    *ret = 0;
    // A named group is known good.
    if (dh->params.nid != 0) return 1;
    if (dh->params.p && BN_num_bits(dh->params.p) > DH_CHECK_MAX_MODULUS_BITS) {
        VNR_RAISE(ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE);
        *ret = DH_MODULUS_TOO_LARGE | DH_CHECK_P_NOT_PRIME;
        return 0;
    }
    if (!DH_check_params(dh, ret)) return 0;
    BN_CTX *ctx = BN_CTX_new_ex(dh->libctx);
    if (!ctx) return 0;
    int ok = 0;
    {
        vnr_bn_frame f(ctx);
        BIGNUM *t1 = BN_CTX_get(ctx), *t2 = BN_CTX_get(ctx);
        if (t2 && (!dh->params.q || check_subgroup(dh, ctx, t1, t2, ret))) {
            const int r = BN_check_prime(dh->params.p, ctx, nullptr);
            if (r == 0) {
                *ret |= DH_CHECK_P_NOT_PRIME;
                ok = 1;
            } else if (r > 0 && !dh->params.q) {
                // A safe prime: (p - 1) / 2 is prime too.
                int r2 = -1;
                if (BN_rshift1(t1, dh->params.p)) r2 = BN_check_prime(t1, ctx, nullptr);
                if (r2 == 0) *ret |= DH_CHECK_P_NOT_SAFE_PRIME;
                ok = r2 >= 0;
            } else {
                ok = r > 0;
            }
        }
    }
    BN_CTX_free(ctx);
    return ok;
}

extern "C" int DH_check_ex(const DH *dh) {
    int flags = 0;
    if (!DH_check(dh, &flags)) return 0;
    return raise_bits(flags, kCheckReasons);
}

extern "C" int DH_check_pub_key(const DH *dh, const BIGNUM *pub_key, int *ret) {
    const BIGNUM *p = dh->params.p, *q = dh->params.q;
    if (p && BN_num_bits(p) > DH_CHECK_MAX_MODULUS_BITS) {
        VNR_RAISE(ERR_LIB_DH, DH_R_MODULUS_TOO_LARGE);
        *ret = DH_MODULUS_TOO_LARGE | DH_CHECK_PUBKEY_INVALID;
        return 0;
    }
    if (p && q && BN_ucmp(p, q) < 0) {
        *ret |= DH_CHECK_PUBKEY_INVALID | DH_CHECK_INVALID_Q_VALUE;
        return 1;
    }
    return vnr_ffc_validate_public_key(&dh->params, pub_key, ret);
}

extern "C" int DH_check_pub_key_ex(const DH *dh, const BIGNUM *pub_key) {
    int flags = 0;
    if (!DH_check_pub_key(dh, pub_key, &flags)) return 0;
    return raise_bits(flags, kPubKeyReasons);
}

int vnr_dh_check_pub_key_partial(const DH *dh, const BIGNUM *pub_key, int *ret) {
    return vnr_ffc_validate_public_key_partial(&dh->params, pub_key, ret) && *ret == 0;
}

int vnr_dh_check_priv_key(const DH *dh, const BIGNUM *priv_key, int *ret) {
    *ret = 0;
    const BIGNUM *p = dh->params.p, *q = dh->params.q;
    if (q) {
        // The bound is q, or 2^length when a named group's length is
        // shorter.
        BIGNUM *two_pow = nullptr;
        const BIGNUM *upper = q;
        if (dh->params.nid != 0 && dh->length > 0) {
            two_pow = BN_new();
            if (!two_pow || !BN_lshift(two_pow, BN_value_one(), dh->length)) {
                BN_free(two_pow);
                return 0;
            }
            if (BN_cmp(two_pow, q) < 0) upper = two_pow;
        }
        const int ok = vnr_ffc_validate_private_key(upper, priv_key, ret);
        BN_free(two_pow);
        return ok;
    }
    if (!p || !priv_key) return 0;
    const int bits = BN_num_bits(priv_key);
    if (dh->length == 0) return bits > 1 && bits <= BN_num_bits(p) - 1 ? 1 : 0;
    return bits == dh->length ? 1 : 0;
}

int vnr_dh_check_pairwise(const DH *dh) {
    if (!dh->params.p || !dh->params.g || !dh->priv_key || !dh->pub_key) return 0;
    BN_CTX *ctx = BN_CTX_new_ex(dh->libctx);
    if (!ctx) return 0;
    BIGNUM *pub = BN_new();
    // g^x is public once computed: the key's public value when the check
    // passes, and the comparison's verdict is the check's result.
    const int ok = pub && vnr_dh_generate_public_key(ctx, dh, dh->priv_key, pub) &&
                   (vnr_bn_declassify(pub), BN_cmp(pub, dh->pub_key) == 0);
    BN_free(pub);
    BN_CTX_free(ctx);
    return ok;
}

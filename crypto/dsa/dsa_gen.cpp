// DSA parameter generation (FIPS 186-4 appendix A.1.1.2 from 2048 bits or
// a seed longer than 20 bytes, else FIPS 186-2) and key generation
// (SP 800-56A private value in [1, q - 1], y = g^x mod p).
//
// Constant time for the private value: x is drawn as a fixed-width number
// and raised with the constant-time exponentiation.

#include "internal/bn.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"

int vnr_dsa_generate_ffc_parameters(DSA *dsa, int type, int pbits, int qbits, BN_GENCB *cb) {
    int res = 0;
    const int ret = type == 1 ? vnr_ffc_params_fips186_2_generate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA,
                                                                    static_cast<size_t>(pbits),
                                                                    static_cast<size_t>(qbits), &res, cb)
                              : vnr_ffc_params_fips186_4_generate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA,
                                                                    static_cast<size_t>(pbits),
                                                                    static_cast<size_t>(qbits), &res, cb);
    if (ret > 0) dsa->dirty_cnt++;
    return ret;
}

extern "C" int DSA_generate_parameters_ex(DSA *dsa, int bits, const unsigned char *seed_in, int seed_len,
                                          int *counter_ret, unsigned long *h_ret, BN_GENCB *cb) {
    if (dsa->meth->dsa_paramgen)
        return dsa->meth->dsa_paramgen(dsa, bits, seed_in, seed_len, counter_ret, h_ret, cb);
    if (bits < 0 || seed_len < 0) return 0;
    if (seed_in && !vnr_ffc_params_set_validate_params(&dsa->params, seed_in, static_cast<size_t>(seed_len), -1))
        return 0;
    // FIPS 186-4 from 2048 bits or with a longer seed; FIPS 186-2 below.
    const int ret = (bits >= 2048 || seed_len > 20) ? vnr_dsa_generate_ffc_parameters(dsa, 0, bits, 0, cb)
                                                    : vnr_dsa_generate_ffc_parameters(dsa, 1, bits, 160, cb);
    if (ret <= 0) return 0;
    if (counter_ret) *counter_ret = dsa->params.pcounter;
    if (h_ret) *h_ret = static_cast<unsigned long>(dsa->params.h);
    return 1;
}

int vnr_dsa_generate_public_key(BN_CTX *ctx, const DSA *dsa, const BIGNUM *priv_key, BIGNUM *pub_key) {
    // x only through a constant-time alias.
    BIGNUM prk;
    bn_init(&prk);
    BN_with_flags(&prk, priv_key, BN_FLG_CONSTTIME);
    return BN_mod_exp(pub_key, dsa->params.g, &prk, dsa->params.p, ctx);
}

extern "C" int DSA_generate_key(DSA *dsa) {
    if (dsa->meth->dsa_keygen) return dsa->meth->dsa_keygen(dsa);
    BN_CTX *ctx = BN_CTX_new_ex(dsa->libctx);
    if (!ctx) return 0;
    BIGNUM *priv_key = dsa->priv_key ? dsa->priv_key : BN_secure_new();
    BIGNUM *pub_key = nullptr;
    int ok = 0;
    if (priv_key && vnr_ffc_params_simple_validate(dsa->libctx, &dsa->params, FFC_PARAM_TYPE_DSA, nullptr) &&
        vnr_ffc_generate_private_key(ctx, &dsa->params, BN_num_bits(dsa->params.q), 80, priv_key)) {
        pub_key = dsa->pub_key ? dsa->pub_key : BN_new();
        if (pub_key && vnr_dsa_generate_public_key(ctx, dsa, priv_key, pub_key)) {
            BN_set_flags(priv_key, BN_FLG_CONSTTIME);
            dsa->priv_key = priv_key;
            dsa->pub_key = pub_key;
            dsa->dirty_cnt++;
            ok = 1;
        }
    }
    if (!ok) {
        if (pub_key != dsa->pub_key) BN_free(pub_key);
        if (priv_key != dsa->priv_key) BN_clear_free(priv_key);
    }
    BN_CTX_free(ctx);
    return ok;
}

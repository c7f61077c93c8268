// The ECDSA signing front ends: each calls one operation of the key's
// method record (which may be an application's, called as native or 68k
// code).
//
// No secret inputs of its own: the key method does the arithmetic.

#include "ec_local.h"

#include "internal/callback.h"

extern "C" ECDSA_SIG *ECDSA_do_sign(const unsigned char *dgst, int dgst_len, EC_KEY *eckey) {
    return ECDSA_do_sign_ex(dgst, dgst_len, nullptr, nullptr, eckey);
}

extern "C" ECDSA_SIG *ECDSA_do_sign_ex(const unsigned char *dgst, int dgstlen, const BIGNUM *kinv, const BIGNUM *rp,
                                       EC_KEY *eckey) {
    if (!eckey) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!eckey->meth->sign_sig) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, nullptr);
    return vnr_call(eckey->meth->sign_sig, dgst, dgstlen, kinv, rp, eckey);
}

extern "C" int ECDSA_sign(int type, const unsigned char *dgst, int dgstlen, unsigned char *sig, unsigned int *siglen,
                          EC_KEY *eckey) {
    return ECDSA_sign_ex(type, dgst, dgstlen, sig, siglen, nullptr, nullptr, eckey);
}

extern "C" int ECDSA_sign_ex(int type, const unsigned char *dgst, int dgstlen, unsigned char *sig,
                             unsigned int *siglen, const BIGNUM *kinv, const BIGNUM *rp, EC_KEY *eckey) {
    if (!eckey) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!eckey->meth->sign) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
    return vnr_call(eckey->meth->sign, type, dgst, dgstlen, sig, siglen, kinv, rp, eckey);
}

extern "C" int ECDSA_sign_setup(EC_KEY *eckey, BN_CTX *ctx, BIGNUM **kinv, BIGNUM **rp) {
    if (!eckey) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!eckey->meth->sign_setup) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
    return vnr_call(eckey->meth->sign_setup, eckey, ctx, kinv, rp);
}

// ECDSA: not built yet; every operation refuses.
#include "ec_local.h"

int vnr_ecdsa_sign(int, const unsigned char *, int, unsigned char *, unsigned int *siglen, const BIGNUM *,
                   const BIGNUM *, EC_KEY *) {
    if (siglen) *siglen = 0;
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
}
int vnr_ecdsa_sign_setup(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
}
ECDSA_SIG *vnr_ecdsa_sign_sig(const unsigned char *, int, const BIGNUM *, const BIGNUM *, EC_KEY *) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, nullptr);
}
int vnr_ecdsa_verify(int, const unsigned char *, int, const unsigned char *, int, EC_KEY *) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, -1);
}
int vnr_ecdsa_verify_sig(const unsigned char *, int, const ECDSA_SIG *, EC_KEY *) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, -1);
}
int vnr_ecdsa_simple_sign_setup(EC_KEY *, BN_CTX *, BIGNUM **, BIGNUM **) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
}
ECDSA_SIG *vnr_ecdsa_simple_sign_sig(const unsigned char *, int, const BIGNUM *, const BIGNUM *, EC_KEY *) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, nullptr);
}
int vnr_ecdsa_simple_verify_sig(const unsigned char *, int, const ECDSA_SIG *, EC_KEY *) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, -1);
}

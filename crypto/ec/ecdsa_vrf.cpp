// The ECDSA verification front ends: each calls one operation of the key's
// method record.  1 valid, 0 a well-formed signature that does not verify,
// -1 an error.
//
// No secret inputs: signatures, digests and public keys.

#include "ec_local.h"

#include "internal/callback.h"

extern "C" int ECDSA_do_verify(const unsigned char *dgst, int dgst_len, const ECDSA_SIG *sig, EC_KEY *eckey) {
    if (!eckey) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (!eckey->meth->verify_sig) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, -1);
    return vnr_call(eckey->meth->verify_sig, dgst, dgst_len, sig, eckey);
}

extern "C" int ECDSA_verify(int type, const unsigned char *dgst, int dgstlen, const unsigned char *sig, int siglen,
                            EC_KEY *eckey) {
    if (!eckey) VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (!eckey->meth->verify) VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, -1);
    return vnr_call(eckey->meth->verify, type, dgst, dgstlen, sig, siglen, eckey);
}

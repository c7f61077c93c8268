// ECDH: not built yet; the computation refuses.
#include "ec_local.h"

int vnr_ecdh_compute_key(unsigned char **, size_t *, const EC_POINT *, const EC_KEY *) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
}
int vnr_ecdh_simple_compute_key(unsigned char **, size_t *, const EC_POINT *, const EC_KEY *) {
    VNR_RAISE_RETURN(ERR_LIB_EC, EC_R_OPERATION_NOT_SUPPORTED, 0);
}

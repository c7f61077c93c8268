// Stand-in for the EC key encapsulation's key derivation (see
// internal/ec_kem.h), until the built-in providers' KEMs exist: it
// derives nothing, so EC key generation from input keying material fails
// cleanly.
//
// Owner: providers/implementations/kem/ec_kem.cpp

#include "internal/ec_kem.h"

#include "dravik/err.h"
#include "internal/err.h"

int vnr_ec_dhkem_derive_private(EC_KEY *, BIGNUM *, const unsigned char *, size_t) {
    VNR_RAISE_RETURN(ERR_LIB_EC, ERR_R_UNSUPPORTED, 0);
}

// Stand-in for the X25519 and X448 key encapsulation's key derivation (see
// internal/ecx_kem.h), until the built-in providers' KEMs exist: it
// derives nothing, so X25519 and X448 key generation from input keying
// material fails cleanly.
//
// Owner: providers/implementations/kem/ecx_kem.cpp

#include "internal/ecx_kem.h"

#include "dravik/err.h"
#include "internal/err.h"

int vnr_ecx_dhkem_derive_private(ECX_KEY *, unsigned char *, const unsigned char *, size_t) {
    VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_UNSUPPORTED, 0);
}

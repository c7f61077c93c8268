// The HPKE DeriveKeyPair of the NIST curves (RFC 9180, 7.1.3), which EC
// key generation from input keying material calls
// (providers/implementations/kem/ec_kem.cpp).
#pragma once

#include "dravik/bn.h"
#include "dravik/ec.h"

#include <stddef.h>

// 1 success, 0 failure, -2 when the key's curve has no HPKE KEM.
int vnr_ec_dhkem_derive_private(EC_KEY *key, BIGNUM *priv, const unsigned char *ikm, size_t ikmlen);

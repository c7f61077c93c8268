// The HPKE DeriveKeyPair of the NIST curves (RFC 9180, 7.1.3), which EC
// key generation from input keying material and the providers' EC DHKEM
// call (crypto/ec/ec_dhkem.cpp).
#pragma once

#include "dravik/bn.h"
#include "dravik/ec.h"

#include <stddef.h>

struct VNR_HPKE_KEM_INFO;

// The HPKE KEM row of a key's curve: null when it has none.
const VNR_HPKE_KEM_INFO *vnr_ec_dhkem_kem_info(const EC_KEY *key);

// 1 success, 0 failure, -2 when the key's curve has no HPKE KEM.
int vnr_ec_dhkem_derive_private(EC_KEY *key, BIGNUM *priv, const unsigned char *ikm, size_t ikmlen);

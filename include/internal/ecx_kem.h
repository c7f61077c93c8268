// The HPKE DeriveKeyPair of X25519 and X448 (RFC 9180, 7.1.3), which the
// X25519 and X448 key managers' generation from input keying material
// calls (providers/implementations/kem/ecx_kem.cpp).
#pragma once

#include "internal/ecx.h"

#include <stddef.h>

// Writes the key's private key (its key length, unclamped) derived from
// ikm into privout; 1 success, 0 failure.
int vnr_ecx_dhkem_derive_private(ECX_KEY *ecx, unsigned char *privout, const unsigned char *ikm, size_t ikmlen);

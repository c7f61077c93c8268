// The portable GHASH routines of the GCM mode (4-bit table), exported for
// the other users of GF(2^128) multiplication (POLYVAL of GCM-SIV).
#pragma once

#include "dravik/modes.h"

extern "C" {

// Builds the 16-entry table from the hash key H (high half first).
void vnr_gcm_init_4bit(GCM128_U128 Htable[16], const uint64_t H[2]);
// Xi = Xi * H.
void vnr_gcm_gmult_4bit(unsigned char Xi[16], const GCM128_U128 Htable[16]);
// For each 16-byte block of in (len a positive multiple of 16):
// Xi = (Xi ^ block) * H.
void vnr_gcm_ghash_4bit(unsigned char Xi[16], const GCM128_U128 Htable[16], const unsigned char *in, size_t len);

}  // extern "C"

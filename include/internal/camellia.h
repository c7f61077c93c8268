// The Camellia core's internal routines and its block and CBC functions in
// the generic modes' forms (the key record passed as an opaque pointer).
#pragma once

#include "dravik/camellia.h"

#include <cstddef>
#include <cstdint>

// Fills the 68-word subkey table from a key of bits 128, 192 or 256;
// returns the number of six-round groups (3 or 4).
int vnr_camellia_keygen(int bits, const unsigned char *key, uint32_t *k);
void vnr_camellia_encrypt_block(int grand_rounds, const unsigned char *in, const uint32_t *k, unsigned char *out);
void vnr_camellia_decrypt_block(int grand_rounds, const unsigned char *in, const uint32_t *k, unsigned char *out);

// block128_f and cbc128_f forms over a CAMELLIA_KEY.
void vnr_camellia_encrypt_f(const unsigned char *in, unsigned char *out, const void *key);
void vnr_camellia_decrypt_f(const unsigned char *in, unsigned char *out, const void *key);
void vnr_camellia_cbc_f(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                        unsigned char ivec[16], int enc);

// Stand-in for the legacy glue of the other ciphers of 128-bit blocks
// (ARIA, Camellia, SM4): every function refuses (see
// crypto/evp/cipher_glue.h).
//
// Owner: crypto/evp/e_aria_camellia_sm4.cpp

#include "../evp/cipher_glue.h"

VNR_CIPHER_GLUE_OTHER(VNR_GLUE_STANDIN)

// Stand-in for the legacy glue of the other ciphers (ARIA, Camellia, SM4,
// SEED, Blowfish, CAST5, IDEA, DES, triple DES, DESX, RC2, RC4,
// RC4-HMAC-MD5, RC5): every function refuses (see crypto/evp/cipher_glue.h).
//
// Owner: crypto/evp/e_des.cpp

#include "../evp/cipher_glue.h"

VNR_CIPHER_GLUE_OTHER(VNR_GLUE_STANDIN)

// Stand-in for the legacy ChaCha20 and ChaCha20-Poly1305 glue: every function
// refuses (see crypto/evp/cipher_glue.h).
//
// Owner: crypto/evp/e_chacha20_poly1305.cpp

#include "../evp/cipher_glue.h"

VNR_CIPHER_GLUE_CHACHA(VNR_GLUE_STANDIN)

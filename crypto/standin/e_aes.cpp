// Stand-in for the legacy AES glue (basic modes, XTS, key wrap, OCB): every
// function refuses (see crypto/evp/cipher_glue.h).
//
// Owner: crypto/evp/e_aes.cpp

#include "../evp/cipher_glue.h"

VNR_CIPHER_GLUE_AES(VNR_GLUE_STANDIN)

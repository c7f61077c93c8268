// Stand-in for the legacy AES-XTS and AES-OCB glue, until the XTS and OCB
// modes are part of the library: every function refuses (see
// crypto/evp/cipher_glue.h).
//
// Owner: crypto/evp/e_aes_xts_ocb.cpp

#include "../evp/cipher_glue.h"

VNR_CIPHER_GLUE_AES_XTS_OCB(VNR_GLUE_STANDIN)

// Stand-in for the legacy GCM and CCM glue of AES and ARIA: every function
// refuses (see crypto/evp/cipher_glue.h).
//
// Owner: crypto/evp/e_gcm_ccm.cpp

#include "../evp/cipher_glue.h"

VNR_CIPHER_GLUE_GCM_CCM(VNR_GLUE_STANDIN)

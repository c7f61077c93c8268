// Stand-in for the legacy GCM and CCM glue of ARIA: every function refuses
// (see crypto/evp/cipher_glue.h).  The ARIA core brings it, beside the AES
// members in crypto/evp/e_gcm_ccm.cpp.
//
// Owner: crypto/aria/

#include "../evp/cipher_glue.h"

VNR_CIPHER_GLUE_ARIA_GCM_CCM(VNR_GLUE_STANDIN)

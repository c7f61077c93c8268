// Stand-in for the legacy GCM and CCM glue of AES and ARIA.
#include "cipher_glue_standin.h"

VNR_CIPHER_GLUE_GCM_CCM(VNR_GLUE_STANDIN)

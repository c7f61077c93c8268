// Stand-in for the legacy AES glue (basic modes, XTS, key wrap, OCB).
#include "cipher_glue_standin.h"

VNR_CIPHER_GLUE_AES(VNR_GLUE_STANDIN)

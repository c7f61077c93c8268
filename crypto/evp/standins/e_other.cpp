// Stand-in for the legacy glue of the other ciphers.
#include "cipher_glue_standin.h"

VNR_CIPHER_GLUE_OTHER(VNR_GLUE_STANDIN)

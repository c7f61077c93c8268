// Stand-in for the legacy ChaCha20 and ChaCha20-Poly1305 glue.
#include "cipher_glue_standin.h"

VNR_CIPHER_GLUE_CHACHA(VNR_GLUE_STANDIN)

// Stand-in for the decoders: there is no cache of decoder chains yet, so
// there is nothing to empty.  Replaced by the decoder framework.

#include "internal/evp_seams.h"

void vnr_decoder_cache_flush(VNR_LIB_CTX *) {}

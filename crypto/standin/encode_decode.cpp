// Stand-in for the decoders (see internal/encode_decode.h): there
// is no cache of decoder chains yet, so there is nothing to empty.
//
// Owner: crypto/encode_decode/

#include "internal/encode_decode.h"

void vnr_decoder_cache_flush(VNR_LIB_CTX *) {}

// Stand-in header: crypto/standin/encode_decode.cpp
//
// Stand-in for the decoders: the one call the symmetric front end makes when a
// context's default query changes.  The decoder framework replaces
// crypto/standin/encode_decode.cpp and this header with its own at this path.
#pragma once

#include "dravik/core.h"

// Empties the context's cache of decoder chains.
void vnr_decoder_cache_flush(VNR_LIB_CTX *libctx);

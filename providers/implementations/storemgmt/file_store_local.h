// The wrapping decoders of the "file" store loader: three decoders named
// "obj" that read one raw DER object, one Microsoft key blob or one PVK file
// and hand it on unchanged as an object abstraction, so that the decoding
// chain of a store ends in them whatever the file holds.  The table is the
// loader's own: no provider offers it.
#pragma once

#include "dravik/core.h"

// "obj" reading DER, MSBLOB and PVK, in that order, ended by an empty row.
extern const VNR_ALGORITHM vnr_file_store_obj_decoders[];

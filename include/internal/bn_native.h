// A reader of unsigned magnitudes stored in the processor's own byte order
// (the form of an unsigned integer typed parameter), for the key imports
// that read many of them.
#pragma once

#include "dravik/bn.h"

#include <cstddef>

// The len-byte magnitude at s, in native order, into ret (a new number when
// ret is null, freed again on failure); null when it does not fit or
// memory runs out.  The same value as BN_native2bn, in one pass over the
// words: the leading zero bytes are counted from the top and the count
// stops at the first non-zero word.  The length of a number is public
// (its word count and bit length show it anyway), and only the zero words
// above the value decide where the count stops: the bytes of the value
// itself are read the same way whatever they hold.
BIGNUM *vnr_bn_native_magnitude_to_bn(const unsigned char *s, size_t len, BIGNUM *ret);


// The same into a number that already has room for every word of the len
// bytes (dmax at least ceil(len / BN_BYTES), as numbers given words in a
// block have): nothing is allocated, and the words above the value up to
// dmax are zeroed.
void vnr_bn_native_magnitude_into(const unsigned char *s, size_t len, BIGNUM *ret);

// What the MSBLOB and PVK decoders share: the key they pass on, by
// reference, as a key object of the descriptor's type, and its export
// through the key manager of that type.
#pragma once

#include "dravik/core.h"
#include "dravik/params.h"
#include "internal/dispatch.h"

#include <cstddef>

// A key record of one family, freed or given the provider's library
// context.
using ms2key_free_fn = void (*)(void *key);
using ms2key_adjust_fn = void (*)(void *key, VNR_LIB_CTX *libctx);

// Hands the key to the data callback as the object list "type" 2 (a key),
// "data-type" keytype and "reference" the address of *key (the size of a
// pointer; a consumer that takes the key over clears *key), and returns the
// callback's result.
int ms2key_pass_on(void **key, const char *keytype, vnr::func::decoder_data_cb data_cb, void *data_cbarg);


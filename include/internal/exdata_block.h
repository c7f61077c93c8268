// The extra-data registry of one library context, and the block of the
// opener's global area that holds the default context's registry until the
// library contexts exist.
#pragma once

#include "dravik/crypto_threads.h"

#include "dravik/stack.h"

#include <stdint.h>


struct CRYPTO_EXTRA_DATA_REGISTRY {
    VNR_LOCK *lock = nullptr;
    VELNOR_SK *lists[18] = {};
};

struct vnr_lib_ctx_st;

struct vnr_exdata_block {
    CRYPTO_EXTRA_DATA_REGISTRY default_registry;
    int default_made = 0;
    // One bit a class, set (and never cleared) when any library context of
    // the opener first hands out an index of that class: while a class's bit
    // is clear its objects have no callbacks to run, and making and freeing
    // one need not find its context's registry.
    uint32_t listed_classes = 0;
    // The registry of a library context (NULL: the default context), as the
    // context registers the call at start-up (vnr_exdata_set_registry_of;
    // null until then).
    CRYPTO_EXTRA_DATA_REGISTRY *(*registry_of)(vnr_lib_ctx_st *ctx) = nullptr;
};

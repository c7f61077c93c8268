// The extra-data registry of one library context, and the block of the
// opener's global area that holds the default context's registry until the
// library contexts exist.
#pragma once

#include "dravik/crypto_threads.h"

#include "dravik/stack.h"


struct CRYPTO_EXTRA_DATA_REGISTRY {
    VNR_LOCK *lock = nullptr;
    VELNOR_SK *lists[18] = {};
};

struct vnr_exdata_block {
    CRYPTO_EXTRA_DATA_REGISTRY default_registry;
    int default_made = 0;
};

// The store framework's block of the opener's global area: the registry of
// loaders registered under a URI scheme (a hash table created on first use)
// and its lock, created once per opener.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/lhash.h"

struct vnr_store_block {
    VELNOR_LH *loaders = nullptr;
    VNR_LOCK *loaders_lock = nullptr;
    int loaders_lock_made = 0;
    VNR_ONCE loaders_once = VNR_ONCE_STATIC_INIT;
};

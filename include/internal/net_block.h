// The socket layer's block of the opener's global area: the lock that
// serialises name lookups (whose results live in the socket library's static
// storage), its run-once control and the fallback address of lookups without
// a host.
#pragma once

#include "dravik/crypto_threads.h"

#include <stdint.h>

struct vnr_net_block {
    VNR_LOCK *lookup_lock = nullptr;
    VNR_ONCE lookup_once = VNR_ONCE_STATIC_INIT;
    int lookup_lock_ok = 0;
    uint32_t fallback_address = 0;
};

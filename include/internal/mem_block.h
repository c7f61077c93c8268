// The allocator's block of the opener's global area.
#pragma once

#include "dravik/crypto.h"
#include "internal/callback.h"

struct vnr_mem_block {
    // The application's functions (NULL: the built-in ones).
    vnr::callback<CRYPTO_alloc_fn> alloc;
    vnr::callback<CRYPTO_resize_fn> resize;
    vnr::callback<CRYPTO_dealloc_fn> dealloc;
    int customisable = 1;                // cleared by the first built-in allocation
};

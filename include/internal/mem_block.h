// The allocator's block of the opener's global area.
#pragma once

#include "dravik/crypto.h"

struct vnr_mem_block {
    CRYPTO_alloc_fn alloc = nullptr;     // NULL: the built-in function
    CRYPTO_resize_fn resize = nullptr;   // NULL: the built-in function
    CRYPTO_dealloc_fn dealloc = nullptr; // NULL: the built-in function
    int customisable = 1;                // cleared by the first built-in allocation
};

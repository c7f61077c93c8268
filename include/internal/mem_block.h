// The allocator's block of the opener's global area, and the block cache
// every registered task keeps in its record.
#pragma once

#include "dravik/crypto.h"
#include "internal/callback.h"
#include "platform/exec.h"

struct vnr_mem_block {
    // The application's functions (NULL: the built-in ones).
    vnr::callback<CRYPTO_alloc_fn> alloc;
    vnr::callback<CRYPTO_resize_fn> resize;
    vnr::callback<CRYPTO_dealloc_fn> dealloc;
    int customisable = 1;                // cleared by the first built-in allocation
};

// Freed blocks of up to 4 KiB, kept by size class for the task that freed
// them, so that its next allocation of that class takes no lock and calls
// no pool function.  The blocks stay pool blocks of the opener (the pool
// frees them at the opener's last Close at the latest); a task's cache goes
// back to the pool when the task unregisters.
#define VNR_MEM_CLASSES 28

struct vnr_block_cache {
    void *head[VNR_MEM_CLASSES];      // linked through the blocks' headers
    uint16 count[VNR_MEM_CLASSES];
};

// Returns every block of a cache to the pool it came from.
void vnr_mem_cache_release(vnr_block_cache *cache, ExecIFace *exec, APTR pool);

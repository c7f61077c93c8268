// The initialisation steps and thread-stop handlers as the error layer uses
// them.
#pragma once

#include "internal/err_block.h"

#include <cstdint>

// Option bits of the initialisation.
#define VNR_INIT_LOAD_CRYPTO_STRINGS 0x2ull
#define VNR_INIT_BASE_ONLY 0x40000ull

// Runs the initialisation steps that options ask for; 1 on success.
int vnr_init_crypto(uint64_t options);

// Registers a stop handler of the calling task: function(argument) runs
// when the task stops using the library.  index names the owner.
int vnr_thread_add_stop_handler(void *index, void *argument, vnr_thread_stop_fn function);

// RIPEMD-160's compression function.
#pragma once

#include "dravik/ripemd.h"

#include <cstddef>

// Here blocks counts whole 64-byte blocks, not bytes: 128 input bytes are 2.
void ripemd160_block_data_order(RIPEMD160_CTX *c, const void *in, size_t blocks);

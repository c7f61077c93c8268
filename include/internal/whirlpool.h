// Whirlpool's compression function.
#pragma once

#include "dravik/whirlpool.h"

#include <cstddef>

// Compresses consecutive 64-byte blocks at any alignment into the state.
void whirlpool_block(WHIRLPOOL_CTX *c, const void *in, size_t blocks);

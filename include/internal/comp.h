// The compression context record.
#pragma once

#include "dravik/comp.h"

struct comp_ctx_st {
    COMP_METHOD *meth;
    // Unsigned 32-bit, like the next three: adding 1 to 4294967295 gives 0.
    uint32_t compress_in;
    uint32_t compress_out;
    uint32_t expand_in;
    uint32_t expand_out;
    void *data;
};

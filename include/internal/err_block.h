// The error layer's block of the opener's global area.
//
// Until the per-task error queue exists this is a small per-opener ring of
// the most recent entries, enough for the allocator to report failures.
#pragma once

#include <stdint.h>

struct vnr_err_seam_entry {
    uint32_t code;
    const char *file;
    int line;
    const char *func;
};

struct vnr_err_block {
    vnr_err_seam_entry ring[16] = {};
    int top = 0;
    int bottom = 0;
};

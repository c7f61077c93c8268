// The error texts' block of the opener's global area: the text table (a
// linear hash table of registered items keyed by code), its lock, the
// dynamic library counter and the shared buffer of ERR_code_to_text.
#pragma once

#include "dravik/crypto_threads.h"

#include <stdint.h>

struct velnor_lhash_st;

struct vnr_errtext_block {
    int once = 0;
    int usable = 0;
    VNR_LOCK *lock = nullptr;
    velnor_lhash_st *table = nullptr;
    int next_library = 128;
    char code_text[256] = {};
};

// The object database's per-opener state: the table of objects added at run
// time, the object name registry and the run-time signature triples.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"

#include <stdint.h>

struct vnr_objects_block {
    // Objects added at run time: the hash table (absent until the first
    // addition), its lock made once, and the next free id.
    VELNOR_LH *added = nullptr;
    VNR_LOCK *added_lock = nullptr;
    int added_lock_made = 0;
    VNR_ONCE added_once = VNR_ONCE_STATIC_INIT;
    int32_t next_nid = 1487;

    // The name registry.
    VELNOR_LH *names = nullptr;
    VNR_LOCK *names_lock = nullptr;
    VNR_ONCE names_once = VNR_ONCE_STATIC_INIT;
    int names_ready = 0;
    VELNOR_SK *name_funcs = nullptr;
    int names_next_type = 7;
    int names_removing = 0;

    // Signature triples added at run time, by signature id and for the
    // reverse lookup, and their lock made once.
    VELNOR_SK *sig_app = nullptr;
    VELNOR_SK *sigx_app = nullptr;
    VNR_LOCK *sig_lock = nullptr;
    VNR_ONCE sig_once = VNR_ONCE_STATIC_INIT;
    int sig_lock_made = 0;
};

// The random layer's block of the opener's area: the legacy random method
// and the engine that supplied it, with their locks and one-time set-up.
#pragma once

#include "dravik/crypto_threads.h"

struct rand_meth_st;
struct engine_st;

struct vnr_rand_block {
    const rand_meth_st *method = nullptr;  // installed; read without the lock once set
    engine_st *funct_ref = nullptr;        // the engine that supplied it (functional reference)
    VNR_LOCK *meth_lock = nullptr;
    VNR_LOCK *engine_lock = nullptr;
    VNR_ONCE init_once = VNR_ONCE_STATIC_INIT;
    int init_ok = 0;
    int inited = 0;
};

// The error layer's block of the opener's global area: the thread-local key
// whose per-task value is the task's error queue, and its set-up state.
#pragma once

#include "dravik/crypto_threads.h"

struct vnr_err_block {
    VNR_TLS_KEY key = nullptr;
    VNR_ONCE key_once = VNR_ONCE_STATIC_INIT;
    int key_created = 0;
    int key_usable = 0;
    // Serialises queue creation and shelving, and lets a task that raises
    // while it is setting its own key value see that it is doing so.
    void *create_mutex = nullptr;
    int create_depth = 0;
};

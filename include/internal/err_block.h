// The error layer's block of the opener's global area: the thread-local key
// whose per-task value is the task's error queue, and its set-up state.
#pragma once

#include "dravik/crypto_threads.h"

typedef void (*vnr_thread_stop_fn)(void *argument);

// Stop handlers kept until the thread-stop registry exists: each runs, for
// the stopping task, when a task unregisters.
#define VNR_STOP_SEAM_HANDLERS 4
struct vnr_stop_seam_handler {
    void *index;
    void *argument;
    vnr_thread_stop_fn function;
};

struct vnr_err_block {
    VNR_TLS_KEY key = nullptr;
    VNR_ONCE key_once = VNR_ONCE_STATIC_INIT;
    int key_created = 0;
    int key_usable = 0;
    // Serialises queue creation and shelving, and lets a task that raises
    // while it is setting its own key value see that it is doing so.
    void *create_mutex = nullptr;
    int create_depth = 0;
    vnr_stop_seam_handler stop_handlers[VNR_STOP_SEAM_HANDLERS] = {};
    int stop_handler_count = 0;
};

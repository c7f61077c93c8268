// The initialisation's block of the opener's global area: the steps done,
// their run-once controls and results, the exit handlers, the thread-stop
// registry, the processor capability word and the information texts.
#pragma once

#include "internal/callback.h"

#include "dravik/crypto_threads.h"

#include "dravik/stack.h"

#include <stdint.h>

struct VELNOR_INIT_SETTINGS;
struct vnr_lib_ctx_st;

struct vnr_exit_handler {
    vnr::callback<void (*)(void)> handler;  // the application's, its kind kept
    vnr_exit_handler *next;
};

// One run-once control word and its result.
struct vnr_init_step {
    int once = 0;
    int result = 0;
};

enum vnr_init_step_id {
    VNR_STEP_BASE,
    VNR_STEP_EXIT_REGISTRATION,
    VNR_STEP_NO_DELETE,
    VNR_STEP_CRYPTO_TEXTS,
    VNR_STEP_TLS_TEXTS,
    VNR_STEP_CIPHERS,
    VNR_STEP_DIGESTS,
    VNR_STEP_FORK_HANDLERS,
    VNR_STEP_CONFIG,
    VNR_STEP_ASYNC,
    VNR_STEP_ENGINE_SOFTWARE,
    VNR_STEP_ENGINE_0200,
    VNR_STEP_ENGINE_DYNAMIC,
    VNR_STEP_ENGINE_4000,
    VNR_STEP_COUNT
};

struct vnr_init_block {
    uint64_t done = 0;
    VNR_LOCK *done_lock = nullptr;
    VNR_LOCK *init_lock = nullptr;
    int base_inited = 0;
    // The task running the base step: a request from inside it (an error
    // raised while the step allocates) finds the library not ready.
    VNR_THREAD_ID base_runner = nullptr;
    int stopped = 0;
    vnr_init_step steps[VNR_STEP_COUNT] = {};
    const VELNOR_INIT_SETTINGS *config_settings = nullptr;
    VNR_TLS_KEY config_marker = nullptr;
    vnr_exit_handler *exit_handlers = nullptr;

    // Thread-stop handlers: the key whose per-task value is the task's
    // handler list (the marker -1 once the registry was cleaned up), and the
    // registry of every task's list.
    VNR_TLS_KEY stop_key = nullptr;
    int stop_key_gone = 0;
    int registry_once = 0;
    int registry_made = 0;
    VNR_LOCK *registry_lock = nullptr;
    VELNOR_SK *registry = nullptr;
    // A library context argument resolved (NULL: the default context), as
    // the contexts register the call at start-up
    // (vnr_thread_set_context_resolver; null until then).
    vnr_lib_ctx_st *(*resolve_context)(vnr_lib_ctx_st *ctx) = nullptr;

    // Processor capabilities and the information texts.
    uint32_t cpu_caps = 0;
    uint64_t x86_caps = 0;  // internal/cpu_caps.h
    uint64_t caps_off = 0;
    int info_once = 0;
    int info_made = 0;
    char cpu_text[128] = {};
    char seed_text[512] = {};
};

// The library contexts' block of the opener's global area: the global
// default context and the key of the tasks' own defaults.
#pragma once

#include "internal/context.h"

#include <cstdint>

struct vnr_core_seed_calls;

struct vnr_context_block {
    vnr_lib_ctx_st default_ctx;
    VNR_ONCE default_once = 0;
    int default_result = 0;
    int global_default_ready = 0;
    VNR_TLS_KEY default_key = nullptr;
    // Seed word of the method stores' cache half-drop, shared by all stores.
    uint32_t store_seed = 1;
    // The random generators' entropy and nonce calls that the core's
    // dispatch table offers the providers, as the generators registered
    // them at start-up (null until then).
    const vnr_core_seed_calls *seed_calls = nullptr;
};

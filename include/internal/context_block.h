// The library contexts' block of the opener's global area: the global
// default context and the key of the tasks' own defaults.
#pragma once

#include "internal/context.h"

#include <cstdint>

struct vnr_core_rand_calls;

struct vnr_context_block {
    vnr_lib_ctx_st default_ctx;
    VNR_ONCE default_once = 0;
    int default_result = 0;
    int global_default_ready = 0;
    VNR_TLS_KEY default_key = nullptr;
    // Seed word of the method stores' cache half-drop, shared by all stores.
    uint32_t store_seed = 1;
    // The random generators' calls that the core makes (the entropy and
    // nonce calls its dispatch table offers the providers, the checks of a
    // provider of random bytes), as the generators registered them at
    // start-up (null until then).
    const vnr_core_rand_calls *rand_calls = nullptr;
    // The front ends' legacy cipher and digest type lists that a new name
    // map imports, as the front ends registered them at start-up
    // (vnr_namemap_set_legacy_types; null until then).
    void (*legacy_cipher_types)(void (*fn)(int type, void *arg), void *arg) = nullptr;
    void (*legacy_digest_types)(void (*fn)(int type, void *arg), void *arg) = nullptr;
    // The front end's setting of a context's default properties, through
    // which a child context takes its parent's (registered at start-up by
    // vnr_provider_child_set_default_properties; null until then).
    int (*child_default_properties)(vnr_lib_ctx_st *ctx, const char *propq, int loadconfig, int mirrored) = nullptr;
    // The decoders' emptying of a context's cache of decoding chains, run
    // when a provider comes or goes and when the default query changes
    // (registered by the decoders when they make a context's cache, with
    // vnr_core_set_decoder_cache_flush; null until then).
    int (*decoder_cache_flush)(vnr_lib_ctx_st *ctx) = nullptr;
};

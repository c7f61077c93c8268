// The configuration layer's block of the opener's global area.
#pragma once

struct velnor_stack_st;
struct conf_method_st;
struct vnr_rcu_lock_st;
struct vnr_ssl_conf_set_st;
struct vnr_lib_ctx_st;

struct vnr_conf_block {
    // The method of the table-based operations' temporary objects.
    conf_method_st *table_method = nullptr;
    // Module registry and instance list under one lock, made once.
    velnor_stack_st *modules = nullptr;
    velnor_stack_st *instances = nullptr;
    vnr_rcu_lock_st *module_lock = nullptr;
    int module_lock_once = 0;
    int module_lock_ok = 0;
    // The built-in registration, once per opener, and the adders of the
    // built-in modules of the layers above, as their owners registered them
    // at start-up.
    int builtin_once = 0;
    int (*builtin_adders[8])(void) = {};
    int builtin_adder_count = 0;
    // Set when the initialisation step has loaded (or skipped) the file.
    int configured = 0;
    // The command sets of the "ssl_conf" module.
    vnr_ssl_conf_set_st *ssl_sets = nullptr;
    unsigned long ssl_set_count = 0;
    // A library context's diagnostics flag of the configuration (kept by
    // the context), read and set through the calls the contexts register at
    // start-up (vnr_conf_set_diagnostics_calls; null until then).
    int (*get_diagnostics)(vnr_lib_ctx_st *ctx) = nullptr;
    void (*set_diagnostics)(vnr_lib_ctx_st *ctx, int value) = nullptr;
};

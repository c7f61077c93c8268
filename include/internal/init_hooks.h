// What the components' start-up and stop hooks (vnr_component's INIT and
// STOP rows, run by crypto/init.cpp in the order of their ranks) use of the
// initialisation: each option's step runs at most once per opener under its
// run-once control word (internal/init_block.h).
#pragma once

#include "dravik/init.h"
#include "internal/init_block.h"

#include <stddef.h>
#include <stdint.h>

// Runs the routine of step `id` once per opener when `opts` asks for `bit`;
// false when the step ran (now or before) and failed.  A hook asks for a
// not-loading variant before its loading variant, so that whichever runs
// first decides for the life of the opener.
bool vnr_init_run_step(uint64_t opts, uint64_t bit, vnr_init_step_id id, void (*routine)(void));
// A step with two variants: the not-loading one (`no_bit`, `no_routine`) and
// the loading one (`bit`, `routine`).
struct vnr_init_variants {
    vnr_init_step_id id;
    uint64_t no_bit;
    void (*no_routine)(void);
    uint64_t bit;
    void (*routine)(void);
};
// Runs the steps in order, each not-loading variant before its loading
// variant, so that whichever runs first decides for the life of the opener.
template <size_t N>
bool vnr_init_run_variants(uint64_t opts, const vnr_init_variants (&steps)[N]) {
    for (const vnr_init_variants &s : steps)
        if (!vnr_init_run_step(opts, s.no_bit, s.id, s.no_routine) || !vnr_init_run_step(opts, s.bit, s.id, s.routine))
            return false;
    return true;
}
// Sets step `id`'s result, from its routine: non-zero when it succeeded.
void vnr_init_step_result(vnr_init_step_id id, int result);
// Whether step `id` ran and succeeded.
bool vnr_init_step_succeeded(vnr_init_step_id id);

// The configuration step (VNR_STEP_CONFIG): runs `plain` once per opener, or
// `with_settings` under the initialisation lock when settings are given
// (the routine finds them with vnr_init_config_settings); true when the
// configuration is loaded, or is being loaded by the calling task.
bool vnr_init_config_step(const VELNOR_INIT_SETTINGS *settings, void (*plain)(void), void (*with_settings)(void));
const VELNOR_INIT_SETTINGS *vnr_init_config_settings(void);

// A call a higher layer registers at start-up (its INIT hook, in the base
// step) into a lower layer's block: the slot as registered, after running
// the base step when nothing has registered it yet; null when the base step
// cannot run (after the shutdown).
template <typename T>
T vnr_registered(const T &slot) {
    if (!slot) (void)VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);
    return slot;
}

// A library context argument resolved (NULL: the default context).
VNR_LIB_CTX *vnr_lib_ctx_resolve(VNR_LIB_CTX *ctx);
// The contexts' resolution of a context argument, through which a thread's
// stop finds the default context; registered by the contexts at start-up.
void vnr_thread_set_context_resolver(VNR_LIB_CTX *(*resolve)(VNR_LIB_CTX *ctx));

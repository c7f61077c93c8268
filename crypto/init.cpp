// Library-wide initialisation and shutdown of an opener.
//
// Every step runs at most once per opener under its run-once control word
// and only when an option bit asks for it; the done set records which
// options were handled so that repeated calls return at once.  After the
// shutdown the opener refuses initialisation until it is opened afresh.

#include "dravik/init.h"
#include "dravik/version.h"

#include "internal/area.h"
#include "internal/err.h"
#include "internal/errtext.h"
#include "internal/frame.h"
#include "internal/cpu_caps.h"
#include "internal/init.h"
#include "internal/init_hooks.h"
#include "internal/lock_guard.h"
#include "internal/threads.h"
#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/err.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

namespace {

void *const kLoadingMarker = reinterpret_cast<void *>(~uintptr_t(0));

vnr_init_block &ib() { return vnr_g().init; }
vnr_init_step &step(vnr_init_step_id id) { return ib().steps[id]; }

// Runs a step's routine once; the step succeeded when its result is set.
bool run(vnr_init_step_id id, void (*routine)(void)) {
    CRYPTO_once_run(&step(id).once, routine);
    return step(id).result != 0;
}

void ok_routine(vnr_init_step_id id) { step(id).result = 1; }

void exit_registration(void) { ok_routine(VNR_STEP_EXIT_REGISTRATION); }
void no_delete(void) { ok_routine(VNR_STEP_NO_DELETE); }

void no_crypto_texts(void) { ok_routine(VNR_STEP_CRYPTO_TEXTS); }
void crypto_texts(void) {
    // Errors raised while the texts are loaded must not create or fill the
    // calling task's queue.
    void *saved = nullptr;
    int r = 0;
    if (vnr_err_shelve_queue(&saved)) {
        r = vnr_err_load_all_strings();
        vnr_err_unshelve_queue(saved);
    }
    step(VNR_STEP_CRYPTO_TEXTS).result = r;
}

void no_tls_texts(void) { ok_routine(VNR_STEP_TLS_TEXTS); }
void tls_texts(void) { step(VNR_STEP_TLS_TEXTS).result = vnr_tls_load_error_texts(); }

void no_ciphers(void) { ok_routine(VNR_STEP_CIPHERS); }
void ciphers(void) {
    vnr_add_all_ciphers();
    ok_routine(VNR_STEP_CIPHERS);
}

void no_digests(void) { ok_routine(VNR_STEP_DIGESTS); }
void digests(void) {
    vnr_add_all_digests();
    ok_routine(VNR_STEP_DIGESTS);
}

void fork_handlers(void) { step(VNR_STEP_FORK_HANDLERS).result = vnr_fork_handlers_init(); }

void no_config(void) {
    vnr_config_skip();
    ok_routine(VNR_STEP_CONFIG);
}
void config(void) { step(VNR_STEP_CONFIG).result = vnr_config_load_once(nullptr); }
void config_with_settings(void) { step(VNR_STEP_CONFIG).result = vnr_config_load_once(ib().config_settings); }

void async_step(void) {
    int r = async_init();
    step(VNR_STEP_ASYNC).result = r;
    if (r) ib().async_inited = 1;
}

void engine_software(void) {
    vnr_rsa_offer_engine_method();
    vnr_dsa_offer_engine_method();
    vnr_ec_offer_engine_method();
    vnr_dh_offer_engine_method();
    engine_load_software();
    ok_routine(VNR_STEP_ENGINE_SOFTWARE);
}
void engine_0200(void) {
    engine_load_reserved_a();
    ok_routine(VNR_STEP_ENGINE_0200);
}
void engine_dynamic(void) {
    engine_load_dynamic();
    ok_routine(VNR_STEP_ENGINE_DYNAMIC);
}
void engine_4000(void) {
    engine_load_reserved_b();
    ok_routine(VNR_STEP_ENGINE_4000);
}

// A step that runs when its option bit is asked for.
struct conditional {
    uint64_t bit;
    vnr_init_step_id id;
    void (*routine)(void);
};
// A not-loading variant comes before its loading variant: whichever
// runs first decides for the life of the opener.
constexpr conditional kBeforeConfig[] = {
    {VELNOR_INIT_NO_LOAD_CRYPTO_STRINGS, VNR_STEP_CRYPTO_TEXTS, no_crypto_texts},
    {VELNOR_INIT_LOAD_CRYPTO_STRINGS, VNR_STEP_CRYPTO_TEXTS, crypto_texts},
    {VELNOR_INIT_NO_LOAD_SSL_STRINGS, VNR_STEP_TLS_TEXTS, no_tls_texts},
    {VELNOR_INIT_LOAD_SSL_STRINGS, VNR_STEP_TLS_TEXTS, tls_texts},
    {VELNOR_INIT_NO_ADD_ALL_CIPHERS, VNR_STEP_CIPHERS, no_ciphers},
    {VELNOR_INIT_ADD_ALL_CIPHERS, VNR_STEP_CIPHERS, ciphers},
    {VELNOR_INIT_NO_ADD_ALL_DIGESTS, VNR_STEP_DIGESTS, no_digests},
    {VELNOR_INIT_ADD_ALL_DIGESTS, VNR_STEP_DIGESTS, digests},
    {VELNOR_INIT_ATFORK, VNR_STEP_FORK_HANDLERS, fork_handlers},
    {VELNOR_INIT_NO_LOAD_CONFIG, VNR_STEP_CONFIG, no_config},
};

constexpr conditional kAfterConfig[] = {
    {VELNOR_INIT_ASYNC, VNR_STEP_ASYNC, async_step},
    {VELNOR_INIT_ENGINE_SOFTWARE, VNR_STEP_ENGINE_SOFTWARE, engine_software},
    {VELNOR_INIT_ENGINE_STEP_0200, VNR_STEP_ENGINE_0200, engine_0200},
    {VELNOR_INIT_ENGINE_DYNAMIC, VNR_STEP_ENGINE_DYNAMIC, engine_dynamic},
    {VELNOR_INIT_ENGINE_STEP_4000, VNR_STEP_ENGINE_4000, engine_4000},
};

void raise_init_fail() {
    ERR_start_entry();
    ERR_set_location("crypto/init", __LINE__, "VELNOR_init_crypto");
    ERR_set_reason(ERR_LIB_CRYPTO, 0xC0105, nullptr);
}

bool config_step(const VELNOR_INIT_SETTINGS *settings) {
    vnr_init_block &b = ib();
    // A configuration being loaded may itself initialise the library.
    if (CRYPTO_tls_get(&b.config_marker) == kLoadingMarker) return true;
    if (!CRYPTO_tls_set(&b.config_marker, kLoadingMarker)) return false;
    if (settings) {
        vnr::write_lock guard(b.init_lock);
        b.config_settings = settings;
        CRYPTO_once_run(&step(VNR_STEP_CONFIG).once, config_with_settings);
        b.config_settings = nullptr;
    } else {
        CRYPTO_once_run(&step(VNR_STEP_CONFIG).once, config);
    }
    return step(VNR_STEP_CONFIG).result > 0;
}

}  // namespace

namespace {

void base_steps() {
    vnr_init_block &b = ib();
    b.done_lock = CRYPTO_lock_create();
    if (!b.done_lock) return;
    // A step that fails undoes all of them.
    vnr::scope_exit undo([&] {
        CRYPTO_tls_key_destroy(&b.stop_key);
        CRYPTO_lock_destroy(b.init_lock);
        b.init_lock = nullptr;
        CRYPTO_lock_destroy(b.done_lock);
        b.done_lock = nullptr;
    });
    b.init_lock = CRYPTO_lock_create();
    if (!b.init_lock) return;
    VELNOR_cpu_probe();
    vnr_cpu_caps_init();
    if (!vnr_thread_keys_init()) return;
    if (!CRYPTO_tls_key_create(&b.config_marker, nullptr)) return;
    undo.release();
    b.base_inited = 1;
    step(VNR_STEP_BASE).result = 1;
}

}  // namespace

void vnr_init_base_once(void) {
    vnr_init_block &b = ib();
    __atomic_store_n(&b.base_runner, CRYPTO_current_thread(), __ATOMIC_RELEASE);
    base_steps();
    __atomic_store_n(&b.base_runner, static_cast<VNR_THREAD_ID>(nullptr), __ATOMIC_RELEASE);
}

extern "C" {

int VELNOR_init_crypto(uint64_t opts, const VELNOR_INIT_SETTINGS *settings) {
    vnr_init_block &b = ib();
    if (b.stopped) {
        if (!(opts & VELNOR_INIT_BASE_ONLY)) raise_init_fail();
        return 0;
    }
    // Other tasks wait for the base step in the run-once call.
    VNR_THREAD_ID runner = __atomic_load_n(&b.base_runner, __ATOMIC_ACQUIRE);
    if (runner && runner == CRYPTO_current_thread()) return 0;
    if (!run(VNR_STEP_BASE, vnr_init_base_once)) return 0;
    if (opts & VELNOR_INIT_BASE_ONLY) return 1;

    uint64_t done = 0;
    if (!CRYPTO_locked_load64(&b.done, &done, b.done_lock)) return 0;
    if ((done & opts) == opts) return 1;

    // Bit 0x80000 selects the other exit-registration variant; on this
    // platform both register nothing and share the control word.
    if (!run(VNR_STEP_EXIT_REGISTRATION, exit_registration)) return 0;
    if (!run(VNR_STEP_NO_DELETE, no_delete)) return 0;

    for (const conditional &c : kBeforeConfig)
        if ((opts & c.bit) && !run(c.id, c.routine)) return 0;

    if ((opts & VELNOR_INIT_LOAD_CONFIG) && !config_step(settings)) return 0;

    for (const conditional &c : kAfterConfig)
        if ((opts & c.bit) && !run(c.id, c.routine)) return 0;
    if (opts & VELNOR_INIT_ENGINE_ALL_BUILTIN) ENGINE_register_all_engines();

    uint64_t now = 0;
    return CRYPTO_locked_or64(&b.done, opts, &now, b.done_lock);
}

int VELNOR_atexit(void (*handler)(void)) {
    auto *n = static_cast<vnr_exit_handler *>(VNR_alloc(sizeof(vnr_exit_handler)));
    if (!n) return 0;
    n->handler = vnr::outside(handler);
    // Tasks may register concurrently once the locks exist.
    vnr_init_block &b = ib();
    vnr::write_lock guard(b.base_inited ? b.done_lock : nullptr);
    n->next = b.exit_handlers;
    b.exit_handlers = n;
    return 1;
}

// Releases, at the opener's last Close or when the application asks, what
// the initialisation steps made, in the reverse order of their dependencies.
void VELNOR_shutdown(void) {
    vnr_init_block &b = ib();
    if (!b.base_inited || b.stopped) return;
    b.stopped = 1;

    VELNOR_thread_end();

    while (vnr_exit_handler *n = b.exit_handlers) {
        b.exit_handlers = n->next;
        n->handler();
        VNR_free(n);
    }

    CRYPTO_lock_destroy(b.done_lock);
    b.done_lock = nullptr;
    CRYPTO_lock_destroy(b.init_lock);
    b.init_lock = nullptr;
    CRYPTO_tls_key_destroy(&b.config_marker);

    vnr_comp_zlib_cleanup();
    vnr_comp_brotli_cleanup();
    vnr_comp_zstd_cleanup();

    if (b.async_inited) async_deinit();

    vnr_rand_cleanup_int();
    vnr_config_modules_free();
    ASN1_STRING_TABLE_free_all();
    engine_cleanup_all();
    vnr_store_cleanup();
    vnr_lib_ctx_default_deinit();
    vnr_thread_cleanup();
    bio_library_cleanup();
    vnr_evp_cleanup();
    vnr_obj_cleanup();
    vnr_err_strings_cleanup();
    vnr_secure_heap_cleanup();
    VNR_CMP_log_close();
    vnr_trace_cleanup();

    b.base_inited = 0;
}

}  // extern "C"

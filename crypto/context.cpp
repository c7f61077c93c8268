// Library contexts.
//
// A context is only a holder: each part is made and destroyed by the
// subsystem that owns it, in a fixed order, and other code reaches a part by
// its index.  The global default context is a record in the opener's global
// area, set up on first need; every task may choose its own default, held
// under a thread-local key.

#include "internal/context.h"

#include "dravik/init.h"

#include "internal/area.h"
#include "internal/context_parts.h"
#include "internal/context_part_table.h"
#include "internal/conf.h"
#include "internal/err.h"
#include "internal/exdata.h"
#include "internal/frame.h"
#include "internal/init_hook_table.h"
#include "internal/init_hooks.h"
#include "internal/mem.h"
#include "internal/property.h"
#include "internal/provider_child.h"
#include "internal/provider_conf.h"
#include "internal/rand.h"
#include "internal/scope_exit.h"
#include "internal/self_test.h"

#include <array>
#include <cstring>

namespace {

vnr_context_block &cb() { return vnr_g().context; }

typedef void *(*part_new_fn)(VNR_LIB_CTX *);
typedef void (*part_free_fn)(void *);

// One part: its constructor and destructor, its place in the set-up and in
// the teardown (1 upward; 0 for an index that selects nothing), and whether
// a null result is kept without failing the set-up.
struct part_desc {
    part_new_fn make;
    part_free_fn destroy;
    int setup_rank;
    int teardown_rank;
    bool optional;
};

// The descriptor table, indexed by part: one row for each part a component
// declares (internal/context_part_table.h, generated).  Optional parts are
// set up after the required ones.
constexpr auto kParts = [] {
    std::array<part_desc, VNR_LIB_CTX_PART_COUNT> t{};
#define VNR_PART_ROW(name, make, destroy, setup, teardown, optional) \
    t[VNR_LIB_CTX_PART_##name] = {make, destroy, setup, teardown, optional};
    VNR_LIB_CTX_PART_ROWS(VNR_PART_ROW)
#undef VNR_PART_ROW
    return t;
}();

// The part indices in the order of a rank.
template <int part_desc::*Rank>
constexpr auto order_by() {
    std::array<int, VNR_LIB_CTX_PART_COUNT> order{};
    int n = 0;
    for (int rank = 1; rank <= VNR_LIB_CTX_PART_COUNT; ++rank)
        for (int i = 0; i < VNR_LIB_CTX_PART_COUNT; ++i)
            if (kParts[i].*Rank == rank) order[n++] = i;
    for (; n < VNR_LIB_CTX_PART_COUNT; ++n) order[n] = -1;
    return order;
}

constexpr auto kSetup = order_by<&part_desc::setup_rank>();
constexpr auto kTeardown = order_by<&part_desc::teardown_rank>();

// Every row has a place in both orders, and no two rows share a place.
constexpr bool table_ok() {
    int rows = 0, placed = 0, torn = 0;
    for (const auto &p : kParts) {
        if ((p.setup_rank > 0) != (p.teardown_rank > 0)) return false;
        rows += p.setup_rank > 0;
    }
    for (int i : kSetup) placed += i >= 0;
    for (int i : kTeardown) torn += i >= 0;
    return rows == placed && rows == torn;
}
static_assert(table_ok(), "every part has one place in the set-up and one in the teardown");

bool selects_part(int index) { return index >= 0 && index < VNR_LIB_CTX_PART_COUNT && kParts[index].setup_rank > 0; }

int extra_data_init(VNR_LIB_CTX *c) { return vnr_crypto_extra_data_init(c); }

void extra_data_cleanup(VNR_LIB_CTX *c) { vnr_crypto_extra_data_cleanup(c); }

void deinit_parts(VNR_LIB_CTX *c) {
    for (int index : kTeardown) {
        if (index < 0) break;
        if (void *&slot = c->parts[index]) {
            kParts[index].destroy(slot);
            slot = nullptr;
        }
    }
}

// Sets up the parts whose optional flag is as given, in set-up order.
bool init_parts(VNR_LIB_CTX *c, bool optional) {
    for (int index : kSetup) {
        if (index < 0) break;
        const part_desc &p = kParts[index];
        if (p.optional != optional) continue;
        c->parts[index] = p.make(c);
        if (!c->parts[index] && !optional) return false;
    }
    return true;
}

int context_init(VNR_LIB_CTX *c) {
    bool exdata_done = false;
    if (!CRYPTO_tls_key_create(&c->context_rcu_key, nullptr)) return 0;
    // A step that fails undoes what the others made and leaves the record
    // empty.
    vnr::scope_exit undo([&] {
        deinit_parts(c);
        if (exdata_done) extra_data_cleanup(c);
        CRYPTO_lock_destroy(c->lock);
        CRYPTO_tls_key_destroy(&c->context_rcu_key);
        *c = vnr_lib_ctx_st{};
    });
    c->lock = CRYPTO_lock_create();
    if (!c->lock) return 0;
    if (!extra_data_init(c)) return 0;
    exdata_done = true;
    if (!init_parts(c, false)) return 0;
    undo.release();
    init_parts(c, true);
    return 1;
}

bool default_exists(vnr_context_block &b) { return __atomic_load_n(&b.global_default_ready, __ATOMIC_ACQUIRE) != 0; }

void default_setup() {
    vnr_context_block &b = cb();
    if (!CRYPTO_tls_key_create(&b.default_key, nullptr)) {
        b.default_result = 0;
        return;
    }
    if (!context_init(&b.default_ctx)) {
        CRYPTO_tls_key_destroy(&b.default_key);
        b.default_result = 0;
        return;
    }
    b.default_result = 1;
    __atomic_store_n(&b.global_default_ready, 1, __ATOMIC_RELEASE);
}

bool default_ready() {
    vnr_context_block &b = cb();
    // The base initialisation comes first, so that the opener's shutdown
    // tears the default context down again.
    // The flag is read before the run-once call that orders the set-up's
    // writes, so it is read atomically.
    if (!default_exists(b) && !VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr)) return false;
    if (!CRYPTO_once_run(&b.default_once, default_setup)) return false;
    return b.default_result != 0;
}

// The calling task's own default, or NULL.
VNR_LIB_CTX *task_default() {
    if (!default_ready()) return nullptr;
    return static_cast<VNR_LIB_CTX *>(CRYPTO_tls_get(&cb().default_key));
}

VNR_LIB_CTX *global_default() {
    vnr_context_block &b = cb();
    return default_exists(b) ? &b.default_ctx : nullptr;
}

// The task's default, else the global default while it exists.
VNR_LIB_CTX *current_default() {
    VNR_LIB_CTX *t = task_default();
    return t ? t : global_default();
}

}  // namespace

VNR_LIB_CTX *vnr_lib_ctx_resolve(VNR_LIB_CTX *ctx) { return ctx ? ctx : current_default(); }

int vnr_lib_ctx_is_default(VNR_LIB_CTX *ctx) {
    if (!ctx) return 1;
    VNR_LIB_CTX *d = current_default();
    return d != nullptr && d == ctx;
}

int vnr_lib_ctx_is_global_default(VNR_LIB_CTX *ctx) {
    if (!ctx) ctx = vnr_lib_ctx_resolve(nullptr);
    return ctx != nullptr && ctx == &cb().default_ctx;
}

int vnr_lib_ctx_is_child(VNR_LIB_CTX *ctx) {
    ctx = vnr_lib_ctx_resolve(ctx);
    return ctx ? ctx->is_child : 0;
}

void *vnr_lib_ctx_get_data(VNR_LIB_CTX *ctx, int index) {
    ctx = vnr_lib_ctx_resolve(ctx);
    if (!ctx) return nullptr;
    if (!selects_part(index)) return nullptr;
    if (index == VNR_LIB_CTX_PART_COMPRESSION_METHODS) return &ctx->parts[index];
    return ctx->parts[index];
}

CRYPTO_EXTRA_DATA_REGISTRY *vnr_lib_ctx_get_ex_data_global(VNR_LIB_CTX *ctx) {
    ctx = vnr_lib_ctx_resolve(ctx);
    return ctx ? &ctx->extra_data : nullptr;
}

VNR_TLS_KEY *vnr_lib_ctx_get_rcukey(VNR_LIB_CTX *ctx) {
    ctx = vnr_lib_ctx_resolve(ctx);
    return ctx ? &ctx->context_rcu_key : nullptr;
}

int vnr_lib_ctx_read_lock(VNR_LIB_CTX *ctx) {
    ctx = vnr_lib_ctx_resolve(ctx);
    return ctx ? CRYPTO_lock_read(ctx->lock) : 0;
}

int vnr_lib_ctx_write_lock(VNR_LIB_CTX *ctx) {
    ctx = vnr_lib_ctx_resolve(ctx);
    return ctx ? CRYPTO_lock_write(ctx->lock) : 0;
}

int vnr_lib_ctx_unlock(VNR_LIB_CTX *ctx) {
    ctx = vnr_lib_ctx_resolve(ctx);
    return ctx ? CRYPTO_lock_release(ctx->lock) : 0;
}

const char *vnr_lib_ctx_describe(VNR_LIB_CTX *ctx) {
    VNR_LIB_CTX *t = task_default();
    VNR_LIB_CTX *g = global_default();
    if (ctx && ctx == &cb().default_ctx) return "Global default library context";
    if (!ctx) {
        if (!t && g) return "Global default library context";
        return "Thread-local default library context";
    }
    if (ctx == t) return "Thread-local default library context";
    return "Non-default library context";
}

void vnr_release_default_drbg_ctx(void) {
    VNR_LIB_CTX *g = global_default();
    if (!g || !g->parts[VNR_LIB_CTX_PART_RANDOM]) return;
    kParts[VNR_LIB_CTX_PART_RANDOM].destroy(g->parts[VNR_LIB_CTX_PART_RANDOM]);
    g->parts[VNR_LIB_CTX_PART_RANDOM] = nullptr;
}

// The start-up hook (crypto/CMakeLists.txt's INIT row, the first): in the
// base step, the calls through which the runtime and the configuration below
// reach what a context keeps are registered with them: the extra-data
// registry, the resolution of a context argument for a thread's stop, and
// the configuration's diagnostics flag; and the providers' configuration
// module.
int vnr_core_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) {
        vnr_exdata_set_registry_of(vnr_lib_ctx_get_ex_data_global);
        vnr_thread_set_context_resolver(vnr_lib_ctx_resolve);
        vnr_conf_set_diagnostics_calls(VNR_LIB_CTX_get_conf_diagnostics, VNR_LIB_CTX_set_conf_diagnostics);
        // The "providers" configuration module.
        return vnr_conf_register_builtin_module(vnr_provider_add_conf_module);
    }
    return 1;
}

void vnr_lib_ctx_default_deinit(void) {
    vnr_context_block &b = cb();
    if (!default_exists(b)) return;
    VNR_LIB_CTX *c = &b.default_ctx;
    vnr_ctx_run_stop_handlers(c);
    deinit_parts(c);
    extra_data_cleanup(c);
    CRYPTO_lock_destroy(c->lock);
    c->lock = nullptr;
    CRYPTO_tls_key_destroy(&c->context_rcu_key);
    CRYPTO_tls_key_destroy(&b.default_key);
    __atomic_store_n(&b.global_default_ready, 0, __ATOMIC_RELEASE);
}

extern "C" {

VNR_LIB_CTX *VNR_LIB_CTX_new(void) {
    auto *c = static_cast<VNR_LIB_CTX *>(VNR_zalloc(sizeof(VNR_LIB_CTX)));
    if (!c) return nullptr;
    if (!context_init(c)) {
        VNR_free(c);
        return nullptr;
    }
    return c;
}

VNR_LIB_CTX *VNR_LIB_CTX_new_from_dispatch(const VNR_CORE_HANDLE *, const VNR_DISPATCH *in) {
    VNR_LIB_CTX *c = VNR_LIB_CTX_new();
    if (!c) return nullptr;
    if (!vnr_bio_init_core(c, in)) {
        VNR_LIB_CTX_free(c);
        return nullptr;
    }
    return c;
}

VNR_LIB_CTX *VNR_LIB_CTX_new_child(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in) {
    VNR_LIB_CTX *c = VNR_LIB_CTX_new_from_dispatch(handle, in);
    if (!c) return nullptr;
    if (!vnr_provider_init_as_child(c, handle, in)) {
        VNR_LIB_CTX_free(c);
        return nullptr;
    }
    c->is_child = 1;
    return c;
}

int VNR_LIB_CTX_load_config(VNR_LIB_CTX *ctx, const char *config_file) {
    return vnr_ctx_load_config(ctx, config_file) > 0 ? 1 : 0;
}

void VNR_LIB_CTX_free(VNR_LIB_CTX *ctx) {
    if (!ctx || ctx == current_default() || ctx == &cb().default_ctx) return;
    if (ctx->is_child) vnr_ctx_child_unlink(ctx);
    vnr_ctx_run_stop_handlers(ctx);
    deinit_parts(ctx);
    extra_data_cleanup(ctx);
    CRYPTO_lock_destroy(ctx->lock);
    ctx->lock = nullptr;
    CRYPTO_tls_key_destroy(&ctx->context_rcu_key);
    VNR_free(ctx);
}

VNR_LIB_CTX *VNR_LIB_CTX_get0_global_default(void) {
    if (!default_ready()) return nullptr;
    return global_default();
}

VNR_LIB_CTX *VNR_LIB_CTX_set_thread_default(VNR_LIB_CTX *ctx) {
    VNR_LIB_CTX *previous = current_default();
    if (!previous) return nullptr;
    if (ctx) {
        void *value = ctx == &cb().default_ctx ? nullptr : ctx;
        CRYPTO_tls_set(&cb().default_key, value);
    }
    return previous;
}

void *VNR_LIB_CTX_get_data(VNR_LIB_CTX *ctx, int index) { return vnr_lib_ctx_get_data(ctx, index); }

int VNR_LIB_CTX_get_conf_diagnostics(VNR_LIB_CTX *ctx) {
    ctx = vnr_lib_ctx_resolve(ctx);
    return ctx ? ctx->diagnostics_setting : 0;
}

void VNR_LIB_CTX_set_conf_diagnostics(VNR_LIB_CTX *ctx, int value) {
    ctx = vnr_lib_ctx_resolve(ctx);
    if (ctx) ctx->diagnostics_setting = value;
}

}  // extern "C"

// Child providers: a child context mirrors the activated providers of its
// parent, learning of them only through the core dispatch table it got.

#include "internal/provider_child.h"

#include "internal/area.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/init_hooks.h"
#include "internal/dispatch.h"
#include "internal/frame.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/provider.h"

namespace {

// Keeps the providers of a child library context in step with those of its parent.
// vnr_provider_init_as_child collects the parent's functions and registers three callbacks,
// through which the parent announces activated providers, removed providers and changes of the
// default query. A mirrored provider has no implementation of its own: vnr_child_provider_init
// borrows the context and dispatch table of the parent's provider. Reference and activation
// changes made in the child pass up through prov_up_ref and prov_free.
struct child_prov_globals {
    // The handle received at set-up. It goes back to the parent on deregistration, and it marks
    // the one provider whose counts are not passed up.
    const VNR_CORE_HANDLE *handle;
    // The parent provider being mirrored at the moment. It carries the handle from create_child_cb
    // to vnr_child_provider_init, which is itself called with the child provider's handle, and it
    // is meaningful only while lock is held.
    const VNR_CORE_HANDLE *mirrored;
    VNR_LOCK *lock;
    // The parent core's functions, with their kinds decided when its
    // dispatch table was handed in.
    vnr::callback<VNR_LIB_CTX *(*)(const VNR_CORE_HANDLE *)> get_libctx;
    vnr::callback<int (*)(const VNR_CORE_HANDLE *, vnr_child_create_fn, vnr_child_remove_fn,
                          vnr_child_global_props_fn, void *)>
        register_child;
    vnr::callback<void (*)(const VNR_CORE_HANDLE *)> deregister_child;
    vnr::callback<const char *(*)(const VNR_CORE_HANDLE *)> prov_name;
    vnr::callback<void *(*)(const VNR_CORE_HANDLE *)> prov_ctx;
    vnr::callback<const VNR_DISPATCH *(*)(const VNR_CORE_HANDLE *)> prov_dispatch;
    vnr::callback<int (*)(const VNR_CORE_HANDLE *, int)> prov_up_ref;
    vnr::callback<int (*)(const VNR_CORE_HANDLE *, int)> prov_free;
};

child_prov_globals *part_of(VNR_LIB_CTX *ctx) {
    return static_cast<child_prov_globals *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_CHILD_PROVIDER));
}

int create_child_cb(const VNR_CORE_HANDLE *parent, void *cbdata) {
    auto *ctx = static_cast<VNR_LIB_CTX *>(cbdata);
    child_prov_globals *g = part_of(ctx);
    if (!g) return 0;
    vnr::write_lock guard(g->lock);
    if (!guard) return 0;
    const char *name = g->prov_name(parent);
    // Set before the activation below, which runs vnr_child_provider_init on this same call path.
    // The lock keeps two notifications from mixing up their handles.
    g->mirrored = parent;
    int ret = 0;
    // The found reference is dropped at once, so the activation relies on the store's own
    // reference. With aschild set, a provider that the child loaded itself is left alone and
    // counts as success.
    if (VNR_PROVIDER *cprov = vnr_provider_find(ctx, name, 1)) {
        vnr_provider_free(cprov);
        ret = vnr_provider_activate(cprov, 0, 1);
    } else if ((cprov = vnr_provider_new(ctx, name, vnr_child_provider_init, nullptr))) {
        // The order matters: activation initialises the provider, then the child mark and parent
        // handle are set, and only then does the store make it visible to other threads.
        if (!vnr_provider_activate(cprov, 0, 0)) {
            vnr_provider_free(cprov);
        } else if (!vnr_provider_set_child(cprov, parent) || !vnr_provider_add_to_store(cprov, nullptr, 0)) {
            vnr_provider_deactivate(cprov, 0);
            vnr_provider_free(cprov);
        } else {
            ret = 1;
        }
    }
    return ret;
}

int remove_child_cb(const VNR_CORE_HANDLE *parent, void *cbdata) {
    auto *ctx = static_cast<VNR_LIB_CTX *>(cbdata);
    child_prov_globals *g = part_of(ctx);
    if (!g) return 0;
    const char *name = g->prov_name(parent);
    VNR_PROVIDER *cprov = vnr_provider_find(ctx, name, 1);
    if (!cprov) return 0;
    vnr_provider_free(cprov);
    // A provider of the same name that the child loaded itself is not a mirror, so the parent's
    // removal leaves it active.
    if (!vnr_provider_is_child(cprov)) return 1;
    return vnr_provider_deactivate(cprov, 1);
}

// The parent's default query is mirrored into the child, unless the
// child's own was set.
// The front end's setting runs through the call it registered at start-up.
int global_props_cb(const char *props, void *cbdata) {
    const auto set = vnr_registered(vnr_g().context.child_default_properties);
    if (!set) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_INIT_FAIL, 0);
    return set(static_cast<VNR_LIB_CTX *>(cbdata), props, 0, 1);
}

}  // namespace

// The part starts zeroed and stays so in a context that is not set up as a child.
void *vnr_child_provider_part_new(VNR_LIB_CTX *) { return VNR_zalloc(sizeof(child_prov_globals)); }

void vnr_child_provider_part_free(void *part) {
    auto *g = static_cast<child_prov_globals *>(part);
    if (!g) return;
    CRYPTO_lock_destroy(g->lock);
    VNR_free(g);
}

int vnr_provider_init_as_child(VNR_LIB_CTX *ctx, const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in) {
    if (!ctx) return 0;
    child_prov_globals *g = part_of(ctx);
    if (!g) return 0;
    g->handle = handle;
    // The table ends at function id 0. Unknown ids are skipped, so a parent offering more
    // functions still works.
    for (; in && in->function_id != 0; ++in) {
        switch (in->function_id) {
        case VNR_FUNC_CORE_GET_LIBCTX:
            vnr::adopt(g->get_libctx, vnr::dispatch_fn<vnr::func::CORE_GET_LIBCTX>(in));
            break;
        case VNR_FUNC_PROVIDER_REGISTER_CHILD_CB:
            vnr::adopt(g->register_child, vnr::dispatch_fn<vnr::func::PROVIDER_REGISTER_CHILD_CB>(in));
            break;
        case VNR_FUNC_PROVIDER_DEREGISTER_CHILD_CB:
            vnr::adopt(g->deregister_child, vnr::dispatch_fn<vnr::func::PROVIDER_DEREGISTER_CHILD_CB>(in));
            break;
        case VNR_FUNC_PROVIDER_NAME: vnr::adopt(g->prov_name, vnr::dispatch_fn<vnr::func::PROVIDER_NAME>(in)); break;
        case VNR_FUNC_PROVIDER_GET0_PROVIDER_CTX:
            vnr::adopt(g->prov_ctx, vnr::dispatch_fn<vnr::func::PROVIDER_GET0_PROVIDER_CTX>(in));
            break;
        case VNR_FUNC_PROVIDER_GET0_DISPATCH:
            vnr::adopt(g->prov_dispatch, vnr::dispatch_fn<vnr::func::PROVIDER_GET0_DISPATCH>(in));
            break;
        case VNR_FUNC_PROVIDER_UP_REF:
            vnr::adopt(g->prov_up_ref, vnr::dispatch_fn<vnr::func::PROVIDER_UP_REF>(in));
            break;
        case VNR_FUNC_PROVIDER_FREE: vnr::adopt(g->prov_free, vnr::dispatch_fn<vnr::func::PROVIDER_FREE>(in)); break;
        default: break;
        }
    }
    // deregister_child is left out of this test because it may be absent;
    // vnr_provider_deinit_child checks for it. Functions that are called later without a check
    // have to be present here.
    if (!g->get_libctx || !g->register_child || !g->prov_name || !g->prov_ctx || !g->prov_dispatch ||
        !g->prov_up_ref || !g->prov_free)
        return 0;
    // The lock must exist before the registration, since the parent calls create_child_cb for its
    // active providers from within register_child.
    g->lock = CRYPTO_lock_create();
    if (!g->lock) return 0;
    return g->register_child(handle, create_child_cb, remove_child_cb, global_props_cb, ctx) != 0;
}

void vnr_provider_deinit_child(VNR_LIB_CTX *ctx) {
    child_prov_globals *g = part_of(ctx);
    if (g && g->deregister_child) g->deregister_child(g->handle);
}

int vnr_child_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                            void **provctx) {
    vnr::callback<VNR_LIB_CTX *(*)(const VNR_CORE_HANDLE *)> get_libctx;
    for (; in && in->function_id != 0; ++in)
        if (in->function_id == VNR_FUNC_CORE_GET_LIBCTX)
            vnr::adopt(get_libctx, vnr::dispatch_fn<vnr::func::CORE_GET_LIBCTX>(in));
    if (!get_libctx) return 0;
    // The handle belongs to the new provider in the child, so this yields the child context, whose
    // part holds the parent's functions.
    VNR_LIB_CTX *ctx = get_libctx(handle);
    child_prov_globals *g = part_of(ctx);
    if (!g) return 0;
    *provctx = g->prov_ctx(g->mirrored);
    *out = g->prov_dispatch(g->mirrored);
    return 1;
}

int vnr_provider_up_ref_parent(VNR_PROVIDER *prov, int activate) {
    child_prov_globals *g = part_of(vnr_provider_get_libctx(prov));
    if (!g) return 0;
    const VNR_CORE_HANDLE *parent = vnr_provider_get_parent(prov);
    // The provider whose handle set up this context is not counted. Counting it would form a
    // cycle, with the child context holding the provider it was set up through.
    if (parent == g->handle) return 1;
    return g->prov_up_ref(parent, activate);
}

int vnr_provider_free_parent(VNR_PROVIDER *prov, int deactivate) {
    child_prov_globals *g = part_of(vnr_provider_get_libctx(prov));
    if (!g) return 0;
    const VNR_CORE_HANDLE *parent = vnr_provider_get_parent(prov);
    // The same exception as in vnr_provider_up_ref_parent, so that the counts taken and given back
    // stay equal.
    if (parent == g->handle) return 1;
    return g->prov_free(parent, deactivate);
}

// Fills the slot that global_props_cb reads. Until this has run, that callback raises an error and
// returns 0.
void vnr_provider_child_set_default_properties(vnr_child_default_properties_fn fn) {
    vnr_g().context.child_default_properties = fn;
}

// Store loaders an application registers under a URI scheme: the loader
// record with its setters and getters, and the opener's registry, a hash
// table keyed by scheme (compared byte by byte, with case) under one lock
// made once per opener.  The registry only points to the loaders; the
// application keeps them and gets them back when it unregisters them.
//
// Not constant time: schemes and loaders are public.

#include "internal/store.h"

#include "dravik/err.h"
#include "dravik/init.h"
#include "dravik/storeerr.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/store_block.h"

#include <cstring>

namespace {

vnr_store_block &blk() { return vnr_g().store; }

uint32_t loader_hash(const void *v) { return VELNOR_lh_string_hash(static_cast<const VNR_STORE_LOADER *>(v)->scheme); }

int loader_cmp(const void *a, const void *b) {
    return std::strcmp(static_cast<const VNR_STORE_LOADER *>(a)->scheme,
                       static_cast<const VNR_STORE_LOADER *>(b)->scheme);
}

void make_lock() {
    vnr_store_block &b = blk();
    b.loaders_lock = CRYPTO_lock_create();
    b.loaders_lock_made = b.loaders_lock != nullptr;
}

// The registry lock, made on first use (NULL when it could not be made).
// The library is started first, so that its stop tears the registry down.
VNR_LOCK *registry_lock() {
    if (!VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr)) return nullptr;
    vnr_store_block &b = blk();
    if (!CRYPTO_once_run(&b.loaders_once, make_lock) || !b.loaders_lock_made) return nullptr;
    return b.loaders_lock;
}

// A registered loader's function, its kind asked of exec once.
template <auto Slot, class F>
int set_slot(VNR_STORE_LOADER *l, F f) {
    l->*Slot = vnr::outside(f);
    return 1;
}

// RFC 3986 section 3.1: scheme = ALPHA *( ALPHA / DIGIT / "+" / "-" / "." ).
// The empty scheme passes: a loader may be registered for it.
bool scheme_ok(const char *s) {
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (*s == '\0') return true;
    if (!alpha(*s)) return false;
    for (++s; *s != '\0'; ++s) {
        const char c = *s;
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

}  // namespace

int vnr_store_register_loader_int(VNR_STORE_LOADER *loader) {
    if (!scheme_ok(loader->scheme)) {
        VNR_RAISE_DATA(ERR_LIB_STORE, VNR_STORE_R_INVALID_SCHEME, "scheme=%s", loader->scheme);
        return 0;
    }
    if (!loader->open || !loader->load || !loader->eof || !loader->error || !loader->closefn)
        VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_LOADER_INCOMPLETE, 0);
    VNR_LOCK *lock = registry_lock();
    if (lock == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, ERR_R_CRYPTO_LIB, 0);
    vnr::write_lock guard(lock);
    if (!guard) return 0;
    vnr_store_block &b = blk();
    if (b.loaders == nullptr && (b.loaders = VELNOR_lh_create(loader_hash, loader_cmp)) == nullptr) return 0;
    // A loader of the same scheme is replaced; it stays its owner's.
    (void)VELNOR_lh_add(b.loaders, loader);
    return VELNOR_lh_failed(b.loaders) ? 0 : 1;
}

namespace {

enum class registry_op { lookup, remove };

// The loader of the scheme, looked up or taken out; every failure's reason
// is raised by the caller under its own name, so *reason says which.
VNR_STORE_LOADER *registry_find(const char *scheme, registry_op op, int *reason) {
    *reason = 0;
    VNR_LOCK *lock = registry_lock();
    if (lock == nullptr) {
        *reason = ERR_R_CRYPTO_LIB;
        return nullptr;
    }
    vnr::write_lock guard(lock);
    if (!guard) return nullptr;
    vnr_store_block &b = blk();
    if (b.loaders == nullptr && (b.loaders = VELNOR_lh_create(loader_hash, loader_cmp)) == nullptr) {
        *reason = ERR_R_INTERNAL_ERROR;
        return nullptr;
    }
    VNR_STORE_LOADER key{};
    key.scheme = scheme;
    void *found = op == registry_op::lookup ? VELNOR_lh_lookup(b.loaders, &key) : VELNOR_lh_remove(b.loaders, &key);
    if (found == nullptr) *reason = VNR_STORE_R_UNREGISTERED_SCHEME;
    return static_cast<VNR_STORE_LOADER *>(found);
}

}  // namespace

const VNR_STORE_LOADER *vnr_store_get0_loader_int(const char *scheme) {
    int reason = 0;
    const VNR_STORE_LOADER *l = registry_find(scheme, registry_op::lookup, &reason);
    if (reason == VNR_STORE_R_UNREGISTERED_SCHEME)
        VNR_RAISE_DATA(ERR_LIB_STORE, reason, "scheme=%s", scheme);
    else if (reason != 0)
        VNR_RAISE(ERR_LIB_STORE, reason);
    return l;
}

VNR_STORE_LOADER *vnr_store_unregister_loader_int(const char *scheme) {
    int reason = 0;
    VNR_STORE_LOADER *l = registry_find(scheme, registry_op::remove, &reason);
    if (reason == VNR_STORE_R_UNREGISTERED_SCHEME)
        VNR_RAISE_DATA(ERR_LIB_STORE, reason, "scheme=%s", scheme);
    else if (reason != 0)
        VNR_RAISE(ERR_LIB_STORE, reason);
    return l;
}

void vnr_store_destroy_loaders_int(void) {
    vnr_store_block &b = blk();
    VELNOR_lh_destroy(b.loaders);
    b.loaders = nullptr;
    CRYPTO_lock_destroy(b.loaders_lock);
    b.loaders_lock = nullptr;
    b.loaders_lock_made = 0;
    b.loaders_once = VNR_ONCE_STATIC_INIT;
}

extern "C" {

VNR_STORE_LOADER *VNR_STORE_LOADER_new(ENGINE *e, const char *scheme) {
    if (scheme == nullptr) VNR_RAISE_RETURN(ERR_LIB_STORE, VNR_STORE_R_INVALID_SCHEME, nullptr);
    auto *l = static_cast<VNR_STORE_LOADER *>(VNR_zalloc(sizeof(VNR_STORE_LOADER)));
    if (l == nullptr) return nullptr;
    l->engine = e;
    l->scheme = scheme;
    return l;
}

const ENGINE *VNR_STORE_LOADER_get0_engine(const VNR_STORE_LOADER *loader) { return loader->engine; }
const char *VNR_STORE_LOADER_get0_scheme(const VNR_STORE_LOADER *loader) { return loader->scheme; }

int VNR_STORE_LOADER_set_open(VNR_STORE_LOADER *l, VNR_STORE_open_fn f) { return set_slot<&VNR_STORE_LOADER::open>(l, f); }
int VNR_STORE_LOADER_set_open_ex(VNR_STORE_LOADER *l, VNR_STORE_open_ex_fn f) { return set_slot<&VNR_STORE_LOADER::open_ex>(l, f); }
int VNR_STORE_LOADER_set_attach(VNR_STORE_LOADER *l, VNR_STORE_attach_fn f) { return set_slot<&VNR_STORE_LOADER::attach>(l, f); }
int VNR_STORE_LOADER_set_ctrl(VNR_STORE_LOADER *l, VNR_STORE_ctrl_fn f) { return set_slot<&VNR_STORE_LOADER::ctrl>(l, f); }
int VNR_STORE_LOADER_set_expect(VNR_STORE_LOADER *l, VNR_STORE_expect_fn f) { return set_slot<&VNR_STORE_LOADER::expect>(l, f); }
int VNR_STORE_LOADER_set_find(VNR_STORE_LOADER *l, VNR_STORE_find_fn f) { return set_slot<&VNR_STORE_LOADER::find>(l, f); }
int VNR_STORE_LOADER_set_load(VNR_STORE_LOADER *l, VNR_STORE_load_fn f) { return set_slot<&VNR_STORE_LOADER::load>(l, f); }
int VNR_STORE_LOADER_set_eof(VNR_STORE_LOADER *l, VNR_STORE_eof_fn f) { return set_slot<&VNR_STORE_LOADER::eof>(l, f); }
int VNR_STORE_LOADER_set_error(VNR_STORE_LOADER *l, VNR_STORE_error_fn f) { return set_slot<&VNR_STORE_LOADER::error>(l, f); }
int VNR_STORE_LOADER_set_close(VNR_STORE_LOADER *l, VNR_STORE_close_fn f) { return set_slot<&VNR_STORE_LOADER::closefn>(l, f); }

int VNR_STORE_register_loader(VNR_STORE_LOADER *loader) { return vnr_store_register_loader_int(loader); }

VNR_STORE_LOADER *VNR_STORE_unregister_loader(const char *scheme) { return vnr_store_unregister_loader_int(scheme); }

// Runs without the registry lock: the caller must not register or
// unregister loaders meanwhile.
int VNR_STORE_do_all_loaders(void (*do_function)(const VNR_STORE_LOADER *loader, void *do_arg), void *do_arg) {
    vnr_store_block &b = blk();
    if (b.loaders == nullptr && VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr))
        b.loaders = VELNOR_lh_create(loader_hash, loader_cmp);
    if (b.loaders == nullptr) return 1;
    struct walk {
        vnr::callback<void (*)(const VNR_STORE_LOADER *, void *)> fn;
        void *arg;
    } w{vnr::outside(do_function), do_arg};
    VELNOR_lh_for_each_arg(
        b.loaders,
        [](void *v, void *a) {
            auto *wk = static_cast<walk *>(a);
            wk->fn(static_cast<const VNR_STORE_LOADER *>(v), wk->arg);
        },
        &w);
    return 1;
}

}  // extern "C"

// The provider core: provider objects with their references, activation
// counts and operation bits, the per-context provider store with its
// declared providers and fallback provider, and the walk over activated
// providers.
//
// Lock order: the store lock before a provider's state lock; the
// activation lock only inside the locked additions; the operation-bit lock
// and the search-path lock are leaves.

#include "internal/provider.h"

#include "dravik/crypto_str.h"
#include "dravik/dso.h"
#include "dravik/err.h"
#include "dravik/init.h"
#include "internal/area.h"
#include "internal/context.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/init.h"
#include "internal/init_hooks.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/method_store.h"
#include "internal/provider_child.h"
#include "internal/str.h"

#include <cstring>
#include <span>

// The common reasons a module load raises.
#define VNR_ERR_R_DSO_LIB (ERR_LIB_DSO | ERR_REASON_FLAG_COMMON)

// Implements provider objects and the per-context store that holds them. A new provider is
// created, activated and then added to the store, in that order, because provider_activate
// initialises only a provider without a store. References keep an object alive, while a separate
// activation count says whether it is in use. When a provider becomes active or inactive, cached
// methods are dropped, and child contexts hear of it through the callbacks they registered.
struct vnr_child_cb {
    // The provider that registered the callbacks. vnr_provider_deregister_child_cb finds the entry
    // by it.
    const VNR_PROVIDER *prov;
    vnr::callback<vnr_child_create_fn> create_cb;
    vnr::callback<vnr_child_remove_fn> remove_cb;
    vnr::callback<vnr_child_global_props_fn> global_props_cb;
    void *cbdata;
};

// One per library context. lock guards the provider list, the child callbacks, the declarations
// and the fallback flag, while search_path has a lock of its own.
struct VNR_PROVIDER_STORE {
    VNR_LIB_CTX *libctx;
    // Owns one reference to the providers in it. Names are unique here as far as
    // vnr_provider_add_to_store is used, since it looks for the name first.
    VELNOR_SK *providers;
    VELNOR_SK *child_cbs;
    VNR_LOCK *search_path_lock;
    VNR_LOCK *lock;
    char *search_path;
    // A growing array that owns the names, paths and parameter lists of its entries.
    VNR_PROVIDER_INFO *declared;
    int declared_count;
    int declared_capacity;
    // Set when the store is created. It is cleared once the fallbacks are active, by
    // vnr_provider_disable_fallback_loading, or when a provider is added without retain_fallbacks.
    unsigned fallbacks_enabled : 1;
    // Tells the cache clean-up to do nothing while the store is taken apart.
    unsigned being_freed : 1;
};

namespace {

void infopair_free(void *p) {
    auto *pair = static_cast<INFOPAIR *>(p);
    if (!pair) return;
    VNR_free(pair->name);
    VNR_free(pair->value);
    VNR_free(pair);
}

// Duplicates both texts and keeps a null one null. If a duplicate fails, the half-made pair is
// freed.
INFOPAIR *infopair_copy(const INFOPAIR *src) {
    auto *d = static_cast<INFOPAIR *>(VNR_zalloc(sizeof(INFOPAIR)));
    if (!d) return nullptr;
    if ((src->name && !(d->name = VNR_strdup(src->name))) || (src->value && !(d->value = VNR_strdup(src->value)))) {
        infopair_free(d);
        return nullptr;
    }
    return d;
}

void *infopair_copy_void(const void *p) { return infopair_copy(static_cast<const INFOPAIR *>(p)); }

// Appends a pair holding copies of both texts and creates the list on first use. Existing names
// are not looked for, so a list may hold a name twice and readers must decide which one counts. A
// null value is not taken for a failed copy.
int infopair_add(VELNOR_SK **list, const char *name, const char *value) {
    auto *pair = static_cast<INFOPAIR *>(VNR_zalloc(sizeof(INFOPAIR)));
    if (!pair) return 0;
    pair->name = VNR_strdup(name);
    pair->value = VNR_strdup(value);
    if (!pair->name || (value && !pair->value)) {
        infopair_free(pair);
        return 0;
    }
    if ((*list || (*list = VELNOR_sk_create_empty())) && VELNOR_sk_append(*list, pair)) return 1;
    infopair_free(pair);
    VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB, 0);
}

// The arguments point at list elements that are themselves provider pointers, hence the double
// indirection.
int provider_name_compare(const void *a, const void *b) {
    const auto *x = *static_cast<const VNR_PROVIDER *const *>(a);
    const auto *y = *static_cast<const VNR_PROVIDER *const *>(b);
    return std::strcmp(x->name, y->name);
}

// The built-in providers, from the table the build generates from their
// declarations (providers/CMakeLists.txt).
std::span<const vnr_builtin_provider> builtin_providers() {
    // The table ends with an entry whose name is null, which is not counted.
    size_t n = 0;
    while (vnr_builtin_providers[n].name != nullptr) ++n;
    return {vnr_builtin_providers, n};
}

// result receives the count after the change. Callers recognise the first activation by 1 and the
// last deactivation by 0.
bool locked_add(VNR_PROVIDER *prov, int amount, int *result) {
    return CRYPTO_locked_add(&prov->activations, amount, result, prov->activation_lock) != 0;
}

VNR_METHOD_STORE *method_store(VNR_LIB_CTX *ctx, int index) {
    return static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(ctx, index));
}

// Both the cache flush and the removal of a provider's methods go through these four stores.
constexpr int kStoreParts[] = {VNR_LIB_CTX_PART_METHOD_STORE, VNR_LIB_CTX_PART_ENCODER_STORE,
                               VNR_LIB_CTX_PART_DECODER_STORE, VNR_LIB_CTX_PART_STORE_LOADER_STORE};

}  // namespace

// Raises an error if the context has no store. provider_deactivate reads the part directly
// instead, because it also works without a store.
static VNR_PROVIDER_STORE *get_provider_store(VNR_LIB_CTX *ctx) {
    auto *store = static_cast<VNR_PROVIDER_STORE *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_PROVIDER_STORE));
    if (!store) VNR_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    return store;
}

namespace {

// The return value says whether the flag could be read; the flag itself comes back through
// freeing.
bool store_being_freed(VNR_PROVIDER *prov, bool *freeing) {
    VNR_PROVIDER_STORE *store = get_provider_store(prov->libctx);
    if (!store) return false;
    vnr::read_lock guard(store->lock);
    if (!guard) return false;
    *freeing = store->being_freed;
    return true;
}

// A newly active provider may be a better match than the one a cached lookup settled on, so the
// cached results have to go.
int provider_flush_store_cache(VNR_PROVIDER *prov) {
    bool freeing = false;
    if (!store_being_freed(prov, &freeing)) return 0;
    // While the store is being freed the method stores are left alone, and the call counts as
    // done.
    if (freeing) return 1;
    // A failure in one store is remembered but does not keep the others from being flushed.
    int ok = 1;
    for (int part : kStoreParts)
        if (!vnr_method_store_flush_cache(method_store(prov->libctx, part))) ok = 0;
    // A cached decoding chain is made of the decoders of the providers
    // active when it was built.
    (void)vnr_core_decoder_cache_flush(prov->libctx);
    return ok;
}

// Goes further than provider_flush_store_cache: the provider's own methods leave the stores. The
// operation bits are emptied too, so bits set before a deactivation are not seen after the next
// activation.
int provider_remove_store_methods(VNR_PROVIDER *prov) {
    bool freeing = false;
    if (!store_being_freed(prov, &freeing)) return 0;
    if (freeing) return 1;
    {
        vnr::write_lock guard(prov->opbits_lock);
        if (!guard) return 0;
        VNR_free(prov->operation_bits);
        prov->operation_bits = nullptr;
        prov->operation_bits_sz = 0;
    }
    int ok = 1;
    for (int part : kStoreParts)
        if (!vnr_method_store_remove_provider(method_store(prov->libctx, part), prov)) ok = 0;
    (void)vnr_core_decoder_cache_flush(prov->libctx);
    return ok;
}

// Announces prov to the registered child contexts. The remaining callbacks still run after one
// fails, but a single failure makes the result 0. prov->store must be set, and both callers hold
// the store lock, which keeps the callback list steady.
int create_provider_children(VNR_PROVIDER *prov) {
    VNR_PROVIDER_STORE *store = prov->store;
    int ok = 1;
    for (int i = 0; i < VELNOR_sk_count(store->child_cbs); ++i) {
        auto *cb = static_cast<vnr_child_cb *>(VELNOR_sk_get(store->child_cbs, i));
        ok &= cb->create_cb(reinterpret_cast<const VNR_CORE_HANDLE *>(prov), cb->cbdata) != 0;
    }
    return ok;
}

// Whether an entry point is one of the built-in providers'.
bool is_builtin_entry(VNR_provider_init_fn *init) {
    for (const auto &p : builtin_providers())
        if (p.init == init) return true;
    return false;
}

// Builds a provider with one reference that belongs to the caller. The parameter list is copied
// deep, so the caller keeps its own. libctx and error_library are left for the caller to set
// before the activation, which uses both.
VNR_PROVIDER *provider_new(const char *name, VNR_provider_init_fn *init, VELNOR_SK *parameters) {
    auto *prov = static_cast<VNR_PROVIDER *>(VNR_zalloc(sizeof(VNR_PROVIDER)));
    if (!prov) return nullptr;
    prov->references.init(1);
    prov->activation_lock = CRYPTO_lock_create();
    prov->opbits_lock = CRYPTO_lock_create();
    prov->state_lock = CRYPTO_lock_create();
    prov->parameters = parameters ? VELNOR_sk_copy_deep(parameters, infopair_copy_void, infopair_free)
                                  : VELNOR_sk_create_empty();
    // The checks are done together, and vnr_provider_free takes the half-built object apart. As
    // the memory starts zeroed, initialised is 0 and no teardown runs.
    if (!prov->activation_lock || !prov->opbits_lock || !prov->state_lock || !prov->parameters) {
        vnr_provider_free(prov);
        VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB, nullptr);
    }
    prov->name = VNR_strdup(name);
    if (!prov->name) {
        vnr_provider_free(prov);
        return nullptr;
    }
    // An entry point found in the built-in table is wrapped as the library's own, another one as
    // an outside function. Without an init function the entry point is empty, which provider_init
    // takes as the sign to load a module.
    prov->own_code = is_builtin_entry(init);
    prov->entry_point = prov->own_code ? vnr::callback<VNR_provider_init_fn *>::own(init) : vnr::outside(init);
    return prov;
}

// Loads the provider's module through the shared-object layer.  That layer
// has only its null method on this platform, so this always ends with the
// "name=%s" error once the handle is gone.
bool load_module(VNR_PROVIDER *prov) {
    if (!prov->module) {
        DSO *dso = DSO_new();
        if (!dso) return false;
        VNR_PROVIDER_STORE *store = get_provider_store(prov->libctx);
        if (!store) {
            DSO_free(dso);
            return false;
        }
        // The path is copied under its lock, because setting a new search path frees the old text.
        char *dir = nullptr;
        {
            vnr::read_lock guard(store->search_path_lock);
            if (guard && store->search_path) dir = VNR_strdup(store->search_path);
        }
        if (!dir) {
            // The environment is asked only when the store yielded no path, and the fixed default
            // comes last.
            const char *env = vnr_safe_getenv("VELNOR_MODULES");
            dir = VNR_strdup(env ? env : "Dravik:modules");
        }
        DSO_ctrl(dso, DSO_CTRL_SET_FLAGS, DSO_FLAG_EXT_ONLY, nullptr);
        // A configured path is taken as the file name; otherwise the name is converted into one.
        char *file = prov->path ? VNR_strdup(prov->path) : DSO_convert_filename(dso, prov->name);
        char *merged = file && dir ? DSO_merge(dso, file, dir) : nullptr;
        if (!merged || !DSO_load(dso, merged, nullptr, 0)) {
            DSO_free(dso);
            dso = nullptr;
        }
        VNR_free(merged);
        VNR_free(file);
        VNR_free(dir);
        prov->module = dso;
    }
    if (!prov->module) {
        VNR_RAISE_DATA(ERR_LIB_CRYPTO, VNR_ERR_R_DSO_LIB, "name=%s", prov->name);
        return false;
    }
    prov->entry_point = vnr::outside(
        reinterpret_cast<VNR_provider_init_fn *>(DSO_bind_func(static_cast<DSO *>(prov->module), "VNR_provider_init")));
    if (!prov->entry_point) {
        VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_UNSUPPORTED, "name=%s, provider has no provider init function", prov->name);
        return false;
    }
    return true;
}

// F is deduced from the slot alone. The type_identity_t wrapper keeps fn out of the deduction, so
// a function of the wrong type does not compile.
template <typename F>
void adopt(const VNR_PROVIDER *prov, vnr::callback<F> &slot, std::type_identity_t<F> fn) {
    slot = vnr_provider_function<F>(prov, fn);
}

// Runs the entry point, which receives this provider as its handle along with the core's dispatch
// table, and gives back its own table and context. A provider that is already initialised is
// refused with an error, since a second run would overwrite the context in use.
int provider_init(VNR_PROVIDER *prov) {
    if (prov->initialised) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, 0);
    if (!prov->entry_point && !load_module(prov)) return 0;
    const VNR_DISPATCH *out = nullptr;
    void *provctx = nullptr;
    if (!prov->entry_point(reinterpret_cast<const VNR_CORE_HANDLE *>(prov), vnr_core_dispatch_table(), &out,
                           &provctx)) {
        VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_INIT_FAIL, "name=%s", prov->name);
        return 0;
    }
    prov->provctx = provctx;
    prov->dispatch = out;
    // Kept local, unlike the other slots, because the reason table is copied below and the
    // function is not needed again.
    vnr::callback<const ERR_TEXT_ITEM *(*)(void *)> reason_strings;
    for (const VNR_DISPATCH *d = out; d && d->function_id != 0; ++d) {
        switch (d->function_id) {
        case VNR_FUNC_PROVIDER_TEARDOWN:
            adopt(prov, prov->teardown, vnr::dispatch_fn<vnr::func::PROVIDER_TEARDOWN>(d));
            break;
        case VNR_FUNC_PROVIDER_GETTABLE_PARAMS:
            adopt(prov, prov->gettable_params, vnr::dispatch_fn<vnr::func::PROVIDER_GETTABLE_PARAMS>(d));
            break;
        case VNR_FUNC_PROVIDER_GET_PARAMS:
            adopt(prov, prov->get_params, vnr::dispatch_fn<vnr::func::PROVIDER_GET_PARAMS>(d));
            break;
        case VNR_FUNC_PROVIDER_SELF_TEST:
            adopt(prov, prov->self_test, vnr::dispatch_fn<vnr::func::PROVIDER_SELF_TEST>(d));
            break;
        case VNR_FUNC_PROVIDER_RANDOM_BYTES:
            adopt(prov, prov->random_bytes, vnr::dispatch_fn<vnr::func::PROVIDER_RANDOM_BYTES>(d));
            break;
        case VNR_FUNC_PROVIDER_GET_CAPABILITIES:
            adopt(prov, prov->get_capabilities, vnr::dispatch_fn<vnr::func::PROVIDER_GET_CAPABILITIES>(d));
            break;
        case VNR_FUNC_PROVIDER_GET_REASON_STRINGS:
            adopt(prov, reason_strings, vnr::dispatch_fn<vnr::func::PROVIDER_GET_REASON_STRINGS>(d));
            break;
        case VNR_FUNC_PROVIDER_QUERY_OPERATION:
            adopt(prov, prov->query_operation, vnr::dispatch_fn<vnr::func::PROVIDER_QUERY_OPERATION>(d));
            break;
        case VNR_FUNC_PROVIDER_UNQUERY_OPERATION:
            adopt(prov, prov->unquery_operation, vnr::dispatch_fn<vnr::func::PROVIDER_UNQUERY_OPERATION>(d));
            break;
        default: break;
        }
    }
    if (reason_strings) {
        const ERR_TEXT_ITEM *items = reason_strings(prov->provctx);
        size_t count = 0;
        // Codes must arrive with bit 31 and bits 23 to 30 clear, as the library number is kept in
        // that upper part. Code 5 passes, while 0x00800005 has bit 23 set and fails the
        // initialisation.
        for (; items && items[count].code != 0; ++count)
            if ((items[count].code & 0x80000000u) || ((items[count].code >> 23) & 0xFF) != 0) return 0;
        // Two more than the count: a leading entry for the provider's name and a zeroed one that
        // ends the table. Three reasons take five entries.
        auto *texts = static_cast<ERR_TEXT_ITEM *>(VNR_zalloc((count + 2) * sizeof(ERR_TEXT_ITEM)));
        if (!texts) return 0;
        // The library number goes into bits 23 to 30, so number 130 gives 0x41000000. The text of
        // this entry is prov->name itself, not a copy, so the name must outlive the registration.
        texts[0].code = static_cast<uint32_t>(prov->error_library & 0xFF) << 23;
        texts[0].text = prov->name;
        for (size_t i = 0; i < count; ++i) texts[i + 1] = items[i];
        prov->error_texts = texts;
        ERR_register_library_strings(prov->error_library, texts);
    }
    prov->initialised = 1;
    return 1;
}

// A provider of random bytes that loads or unloads, checked by the random
// generators' call that they registered at start-up (a check that cannot be
// had fails).
bool random_provider_check(VNR_PROVIDER *prov, int (*const vnr_core_rand_calls::*check)(VNR_LIB_CTX *, VNR_PROVIDER *)) {
    const vnr_core_rand_calls *calls = vnr_registered(vnr_g().context.rand_calls);
    return calls && (calls->*check)(prov->libctx, prov);
}

// Returns the new activation count, or -1 on failure. A provider without a store is not shared
// yet, so it is initialised here and no lock is taken. A stored one was initialised earlier and
// gains a count under the locks.
int provider_activate(VNR_PROVIDER *prov, bool lock, bool upcalls) {
    VNR_PROVIDER_STORE *store = nullptr;
    if (!prov->store) {
        lock = false;
        if (!provider_init(prov)) return -1;
    } else {
        store = prov->store;
    }
    // A provider of random bytes may be the one the context is configured
    // to draw all its random bytes from.
    if (prov->random_bytes && !random_provider_check(prov, &vnr_core_rand_calls::check_random_provider_on_load))
        return -1;
    // The parent is called before the locks here are taken, since it may need locks of its own. If
    // either lock then cannot be had, the parent's count is given back.
    if (upcalls && prov->is_child && !vnr_provider_up_ref_parent(prov, 1)) return -1;
    vnr::read_lock store_guard(lock ? store->lock : nullptr);
    if (lock && !store_guard) {
        if (upcalls && prov->is_child) vnr_provider_free_parent(prov, 1);
        return -1;
    }
    vnr::write_lock state_guard(lock ? prov->state_lock : nullptr);
    if (lock && !state_guard) {
        store_guard.unlock();
        if (upcalls && prov->is_child) vnr_provider_free_parent(prov, 1);
        return -1;
    }
    int count = -1;
    bool ok = locked_add(prov, 1, &count);
    if (ok) {
        prov->activated = 1;
        // Children are told on the step from 0 to 1, and only for a stored provider. For a new one
        // vnr_provider_add_to_store does it later.
        if (count == 1 && prov->store) ok = create_provider_children(prov) != 0;
    }
    return ok ? count : -1;
}

// Returns the remaining count, or -1 on failure. With two activations the first call returns 1 and
// leaves the provider active; the second returns 0, clears activated and, with removechildren, has
// the child contexts drop their mirrors.
int provider_deactivate(VNR_PROVIDER *prov, bool upcalls, bool removechildren) {
    if (!prov) return -1;
    if (prov->random_bytes && !random_provider_check(prov, &vnr_core_rand_calls::check_random_provider_on_unload))
        return -1;
    VNR_PROVIDER_STORE *store = static_cast<VNR_PROVIDER_STORE *>(
        vnr_lib_ctx_get_data(prov->libctx, VNR_LIB_CTX_PART_PROVIDER_STORE));
    bool lock = store != nullptr;
    vnr::read_lock store_guard(lock ? store->lock : nullptr);
    if (lock && !store_guard) return -1;
    vnr::write_lock state_guard(lock ? prov->state_lock : nullptr);
    if (lock && !state_guard) return -1;
    int count = 0;
    if (!locked_add(prov, -1, &count)) return -1;
    bool free_parent = false;
    if (count < 1) {
        prov->activated = 0;
        if (removechildren && store)
            for (int i = 0; i < VELNOR_sk_count(store->child_cbs); ++i) {
                auto *cb = static_cast<vnr_child_cb *>(VELNOR_sk_get(store->child_cbs, i));
                cb->remove_cb(reinterpret_cast<const VNR_CORE_HANDLE *>(prov), cb->cbdata);
            }
    } else {
        // A mirrored provider got its first activation from the parent without an upcall, and
        // direct loads in the child added one each. Going from 2 to 1 therefore gives one back to
        // the parent, while going from 1 to 0 passes nothing up.
        free_parent = upcalls && prov->is_child;
    }
    // Both locks are released before the call to the parent, which may take locks of its own.
    state_guard.unlock();
    store_guard.unlock();
    if (free_parent) vnr_provider_free_parent(prov, 1);
    return count;
}

// With several declarations of one name the first is used. The caller must hold the store lock
// while it uses the result, which points into an array that a later declaration may move.
VNR_PROVIDER_INFO *find_declared(VNR_PROVIDER_STORE *store, const char *name) {
    for (int i = 0; i < store->declared_count; ++i)
        if (std::strcmp(store->declared[i].name, name) == 0) return &store->declared[i];
    return nullptr;
}

int provider_activate_fallbacks(VNR_PROVIDER_STORE *store) {
    {
        // A quick look under the read lock serves the common case. The flag is tested again under
        // the write lock, since another thread may have activated the fallbacks in between.
        vnr::read_lock guard(store->lock);
        if (!guard) return 0;
        if (!store->fallbacks_enabled) return 1;
    }
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    if (!store->fallbacks_enabled) return 1;
    int activated = 0;
    for (const auto &p : builtin_providers()) {
        if (!p.fallback) continue;
        VNR_PROVIDER_INFO *decl = find_declared(store, p.name);
        VNR_PROVIDER *prov = provider_new(p.name, p.init, decl ? decl->parameters : nullptr);
        if (!prov) return 0;
        prov->libctx = store->libctx;
        prov->error_library = ERR_next_library_number();
        // The store lock is already held for writing here. As prov has no store yet, the call
        // initialises it and takes no lock; the store pointer is set afterwards.
        if (provider_activate(prov, false, false) < 0) {
            vnr_provider_free(prov);
            return 0;
        }
        prov->store = store;
        if (!VELNOR_sk_append(store->providers, prov)) {
            vnr_provider_free(prov);
            return 0;
        }
        ++activated;
    }
    // The flag is cleared only after at least one fallback became active. If the built-in table
    // marks none, the result is 0 and the flag stays set.
    if (activated > 0) store->fallbacks_enabled = 0;
    return activated > 0 ? 1 : 0;
}

void provider_deactivate_free(void *p) {
    auto *prov = static_cast<VNR_PROVIDER *>(p);
    // Drops the activation that may be left, so that the deactivation work is done while the
    // provider still exists.
    if (prov->activated) vnr_provider_deactivate(prov, 1);
    vnr_provider_free(prov);
}

}  // namespace

// ---- provider objects ------------------------------------------------------------

int vnr_provider_up_ref(VNR_PROVIDER *prov) {
    if (!prov) return 0;
    int ref = prov->references.up();
    // In a child, an added reference is matched by one on the parent's provider, which must stay
    // alive as long as its context is borrowed.
    if (prov->is_child && !vnr_provider_up_ref_parent(prov, 0)) {
        vnr_provider_free(prov);
        return 0;
    }
    return ref;
}

void vnr_provider_free(VNR_PROVIDER *prov) {
    if (!prov) return;
    int ref = prov->references.down();
    if (ref > 0) {
        // Gives back the parent reference that vnr_provider_up_ref took. The initial reference
        // took none, so dropping the last one does not come through here.
        if (prov->is_child) vnr_provider_free_parent(prov, 0);
        return;
    }
    if (prov->initialised) {
        // The teardown has to run before DSO_free below, because its code may live in the module.
        vnr_provider_teardown(prov);
        if (prov->error_texts) {
            // Must happen before prov->name is freed, since the first of these texts points at it.
            ERR_unregister_strings(prov->error_library, prov->error_texts);
            VNR_free(prov->error_texts);
        }
        VNR_free(prov->operation_bits);
        prov->operation_bits = nullptr;
        prov->operation_bits_sz = 0;
        prov->initialised = 0;
    }
    vnr_thread_deregister(prov);
    DSO_free(static_cast<DSO *>(prov->module));
    VNR_free(prov->name);
    VNR_free(prov->path);
    VELNOR_sk_destroy_all(prov->parameters, infopair_free);
    CRYPTO_lock_destroy(prov->opbits_lock);
    CRYPTO_lock_destroy(prov->state_lock);
    CRYPTO_lock_destroy(prov->activation_lock);
    VNR_free(prov);
}

int vnr_provider_activate(VNR_PROVIDER *prov, int upcalls, int aschild) {
    if (!prov) return 0;
    // The parent's notifications come with aschild set. A provider that is not a mirror ignores
    // them and reports success.
    if (aschild && !prov->is_child) return 1;
    int count = provider_activate(prov, true, upcalls != 0);
    if (count < 0) return 0;
    // Cached lookups go stale only when the provider becomes active. A further activation, say
    // from 1 to 2, leaves them valid and flushes nothing.
    return count == 1 ? provider_flush_store_cache(prov) : 1;
}

int vnr_provider_deactivate(VNR_PROVIDER *prov, int removechildren) {
    if (!prov) return 0;
    int count = provider_deactivate(prov, true, removechildren != 0);
    if (count < 0) return 0;
    // The methods are removed with the last activation. While others remain the provider stays
    // usable, and the call simply succeeds.
    return count == 0 ? provider_remove_store_methods(prov) : 1;
}

int vnr_provider_set_module_path(VNR_PROVIDER *prov, const char *path) {
    char *copy = nullptr;
    // The copy is made before the old path is freed, so a failure leaves the provider as it was. A
    // null path clears the setting, and load_module then works from the name.
    if (path && !(copy = VNR_strdup(path))) return 0;
    VNR_free(prov->path);
    prov->path = copy;
    return 1;
}

int vnr_provider_set_child(VNR_PROVIDER *prov, const VNR_CORE_HANDLE *handle) {
    // The handle is stored without raising a count on the parent's provider.
    prov->handle = handle;
    prov->is_child = 1;
    return 1;
}

int vnr_provider_is_child(const VNR_PROVIDER *prov) { return prov && prov->is_child; }

const VNR_CORE_HANDLE *vnr_provider_get_parent(const VNR_PROVIDER *prov) { return prov->handle; }

const VNR_ALGORITHM *vnr_provider_query_operation(const VNR_PROVIDER *prov, int operation_id, int *no_cache) {
    if (!prov || !prov->query_operation) return nullptr;
    return prov->query_operation(prov->provctx, operation_id, no_cache);
}

void vnr_provider_unquery_operation(const VNR_PROVIDER *prov, int operation_id, const VNR_ALGORITHM *algs) {
    if (prov && prov->unquery_operation) prov->unquery_operation(prov->provctx, operation_id, algs);
}

const VNR_PARAM *vnr_provider_gettable_params(const VNR_PROVIDER *prov) {
    return prov && prov->gettable_params ? prov->gettable_params(prov->provctx) : nullptr;
}

int vnr_provider_get_params(const VNR_PROVIDER *prov, VNR_PARAM *params) {
    return prov && prov->get_params ? prov->get_params(prov->provctx, params) : 0;
}

int vnr_provider_get_capabilities(const VNR_PROVIDER *prov, const char *capability, VNR_CALLBACK *cb, void *arg) {
    // A provider without this function has no capabilities to report, which counts as success; cb
    // is not called.
    if (!prov || !prov->get_capabilities) return 1;
    return prov->get_capabilities(prov->provctx, capability, cb, arg);
}

int vnr_provider_self_test(const VNR_PROVIDER *prov) {
    // Having no self test counts as passing.
    if (!prov || !prov->self_test) return 1;
    int ret = prov->self_test(prov->provctx);
    // After a failed test the provider's methods leave the method stores, so they are not served
    // from there any longer. The provider itself stays active.
    if (ret == 0) provider_remove_store_methods(const_cast<VNR_PROVIDER *>(prov));
    return ret;
}

int vnr_provider_random_bytes(const VNR_PROVIDER *prov, int which, void *buf, size_t n, unsigned int strength) {
    if (!prov || !prov->random_bytes) return 0;
    return prov->random_bytes(prov->provctx, which, buf, n, strength);
}

void vnr_provider_teardown(const VNR_PROVIDER *prov) {
    // A child borrows provctx from the parent's provider, so it must not tear it down. Doing so
    // would end a context that the parent still uses.
    if (prov->teardown && !prov->is_child) prov->teardown(prov->provctx);
}

VNR_LIB_CTX *vnr_provider_get_libctx(const VNR_PROVIDER *prov) { return prov ? prov->libctx : nullptr; }
void *vnr_provider_get_ctx(const VNR_PROVIDER *prov) { return prov ? prov->provctx : nullptr; }
const VNR_DISPATCH *vnr_provider_get0_dispatch(const VNR_PROVIDER *prov) { return prov ? prov->dispatch : nullptr; }
const char *vnr_provider_get0_name(const VNR_PROVIDER *prov) { return prov ? prov->name : nullptr; }
void *vnr_provider_module(const VNR_PROVIDER *prov) { return prov ? prov->module : nullptr; }
const char *vnr_provider_module_path(const VNR_PROVIDER *prov) {
    return prov ? DSO_get_filename(static_cast<DSO *>(prov->module)) : nullptr;
}

int vnr_provider_set_operation_bit(VNR_PROVIDER *prov, size_t bitnum) {
    size_t byte = bitnum / 8;
    vnr::write_lock guard(prov->opbits_lock);
    if (!guard) return 0;
    // Bit 19 lies in byte 2 with mask 0x08. An array of one byte therefore grows to three, and the
    // two new bytes are zeroed so that the other new bits read as unset.
    if (prov->operation_bits_sz <= byte) {
        auto *bits = static_cast<unsigned char *>(VNR_realloc(prov->operation_bits, byte + 1));
        if (!bits) return 0;
        std::memset(bits + prov->operation_bits_sz, 0, byte + 1 - prov->operation_bits_sz);
        prov->operation_bits = bits;
        prov->operation_bits_sz = byte + 1;
    }
    prov->operation_bits[byte] |= static_cast<unsigned char>(1u << (bitnum % 8));
    return 1;
}

int vnr_provider_test_operation_bit(VNR_PROVIDER *prov, size_t bitnum, int *result) {
    if (!result) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    *result = 0;
    vnr::read_lock guard(prov->opbits_lock);
    if (!guard) return 0;
    size_t byte = bitnum / 8;
    // A bit beyond the array counts as unset, and the call still succeeds.
    if (byte < prov->operation_bits_sz) *result = (prov->operation_bits[byte] >> (bitnum % 8)) & 1;
    return 1;
}

// ---- the provider store -------------------------------------------------------------

void *vnr_provider_store_new(VNR_LIB_CTX *ctx) {
    auto *store = static_cast<VNR_PROVIDER_STORE *>(VNR_zalloc(sizeof(VNR_PROVIDER_STORE)));
    if (!store) return nullptr;
    store->providers = VELNOR_sk_create(provider_name_compare);
    store->search_path_lock = CRYPTO_lock_create();
    store->child_cbs = VELNOR_sk_create_empty();
    store->lock = CRYPTO_lock_create();
    store->libctx = ctx;
    store->fallbacks_enabled = 1;
    // vnr_provider_store_free also takes apart a store with some parts missing, hence its test for
    // a null provider list.
    if (!store->providers || !store->search_path_lock || !store->child_cbs || !store->lock) {
        vnr_provider_store_free(store);
        return nullptr;
    }
    return store;
}

void vnr_provider_store_free(void *p) {
    auto *store = static_cast<VNR_PROVIDER_STORE *>(p);
    if (!store) return;
    // Set first, so that the deactivations below leave the method stores alone.
    store->being_freed = 1;
    VNR_free(store->search_path);
    if (store->providers) {
        // Deactivating a provider reads the store through the context, so
        // the list is emptied one provider at a time.
        while (VELNOR_sk_count(store->providers) > 0)
            provider_deactivate_free(VELNOR_sk_take_last(store->providers));
        VELNOR_sk_destroy(store->providers);
    }
    // The provider loop above may still call remove_cb through these entries, so they are freed
    // after it.
    for (int i = 0; i < VELNOR_sk_count(store->child_cbs); ++i) VNR_free(VELNOR_sk_get(store->child_cbs, i));
    VELNOR_sk_destroy(store->child_cbs);
    CRYPTO_lock_destroy(store->lock);
    CRYPTO_lock_destroy(store->search_path_lock);
    for (int i = 0; i < store->declared_count; ++i) vnr_provider_info_clear(&store->declared[i]);
    VNR_free(store->declared);
    VNR_free(store);
}

VNR_PROVIDER *vnr_provider_find(VNR_LIB_CTX *ctx, const char *name, int noconfig) {
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    if (!store || !name) return nullptr;
    // Done before the lock is taken, because loading a configuration activates providers and needs
    // the store lock itself. Callers inside such a load pass noconfig to avoid coming back here.
    if (!noconfig && vnr_lib_ctx_is_default(ctx)) VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr);
    vnr::write_lock guard(store->lock);
    if (!guard) return nullptr;
    VNR_PROVIDER *found = nullptr;
    for (int i = 0; i < VELNOR_sk_count(store->providers); ++i) {
        auto *prov = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(store->providers, i));
        if (std::strcmp(prov->name, name) == 0) {
            found = prov;
            break;
        }
    }
    guard.unlock();
    // The caller receives a reference of its own and gives it back with vnr_provider_free.
    if (found && !vnr_provider_up_ref(found)) return nullptr;
    return found;
}

// Creates a provider without activating or storing it. If init_function is given, neither the
// built-in table nor the declarations are consulted. Otherwise a built-in name brings its own init
// function, and a declaration of that name can add only parameters. For other names the
// declaration supplies the init function and the path as well.
VNR_PROVIDER *vnr_provider_new(VNR_LIB_CTX *ctx, const char *name, VNR_provider_init_fn *init_function,
                               const VNR_PARAM *params) {
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    if (!store || !name) return nullptr;
    VNR_PROVIDER_INFO tmpl{};
    VELNOR_SK *owned_params = nullptr;
    if (init_function) {
        tmpl.init = init_function;
    } else {
        bool builtin = false;
        for (const auto &p : builtin_providers())
            if (std::strcmp(p.name, name) == 0) {
                tmpl.name = const_cast<char *>(p.name);
                tmpl.init = p.init;
                tmpl.is_fallback = p.fallback;
                builtin = true;
                break;
            }
        vnr::read_lock guard(store->lock);
        if (!guard) return nullptr;
        if (VNR_PROVIDER_INFO *decl = find_declared(store, name)) {
            if (!builtin) tmpl = *decl;
            // Parameters passed by the caller replace the declared ones; the two sets are not
            // merged.
            if (!params && decl->parameters) {
                owned_params = VELNOR_sk_copy_deep(decl->parameters, infopair_copy_void, infopair_free);
                if (!owned_params) return nullptr;
            }
        }
    }
    if (params) {
        if (!owned_params && !(owned_params = VELNOR_sk_create_empty())) return nullptr;
        for (const VNR_PARAM *p = params; p->key; ++p) {
            // Settings are kept as text pairs, so parameters of other types are skipped without an
            // error.
            if (p->data_type != VNR_PARAM_UTF8_STRING) continue;
            if (!infopair_add(&owned_params, p->key, static_cast<const char *>(p->data))) {
                VELNOR_sk_destroy_all(owned_params, infopair_free);
                return nullptr;
            }
        }
    }
    VNR_PROVIDER *prov = provider_new(name, tmpl.init, owned_params);
    // provider_new has made its own deep copy, so this list is freed on success and failure alike.
    VELNOR_sk_destroy_all(owned_params, infopair_free);
    if (!prov) return nullptr;
    if (tmpl.path && !vnr_provider_set_module_path(prov, tmpl.path)) {
        vnr_provider_free(prov);
        return nullptr;
    }
    prov->libctx = ctx;
    // A number drawn for this provider, under which provider_init registers its reason texts.
    prov->error_library = ERR_next_library_number();
    return prov;
}

// The store takes over the caller's reference to prov. If actualprov is given, it receives a
// further one, so a provider fresh from vnr_provider_new then has two: one for the store and one
// for the caller. If the name is already stored, actualprov gets the stored provider, and prov is
// deactivated and released.
int vnr_provider_add_to_store(VNR_PROVIDER *prov, VNR_PROVIDER **actualprov, int retain_fallbacks) {
    if (actualprov) *actualprov = nullptr;
    VNR_PROVIDER_STORE *store = get_provider_store(prov->libctx);
    if (!store) return 0;
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    VNR_PROVIDER *actual = nullptr;
    for (int i = 0; i < VELNOR_sk_count(store->providers); ++i) {
        auto *p = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(store->providers, i));
        if (std::strcmp(p->name, prov->name) == 0) {
            actual = p;
            break;
        }
    }
    if (!actual) {
        if (!VELNOR_sk_append(store->providers, prov)) return 0;
        // Set before the children are told, because create_provider_children reaches the callbacks
        // through it. If a child refuses, both the list entry and this pointer are undone.
        prov->store = store;
        if (!create_provider_children(prov)) {
            VELNOR_sk_remove_item(store->providers, prov);
            prov->store = nullptr;
            return 0;
        }
        // Adding a provider explicitly turns the automatic fallbacks off unless the caller asked
        // to keep them. Finding the name already stored leaves the flag as it was.
        if (!retain_fallbacks) store->fallbacks_enabled = 0;
        actual = prov;
    }
    // Released before the steps below, because provider_deactivate takes the same lock for
    // reading.
    guard.unlock();
    if (actualprov) {
        if (!vnr_provider_up_ref(actual)) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_CRYPTO_LIB, 0);
        *actualprov = actual;
    }
    if (actual != prov) {
        // prov was activated before the add, so that activation is taken back. The children are
        // not told, since a mirror of this name belongs to the stored provider.
        if (provider_deactivate(prov, true, false) == 0) provider_remove_store_methods(prov);
        vnr_provider_free(prov);
    }
    return 1;
}

// On success the store owns the texts and the parameter list in entry, as only the struct is
// copied, and the caller must not clear it. On failure they stay with the caller.
int vnr_provider_info_add_to_store(VNR_LIB_CTX *ctx, VNR_PROVIDER_INFO *entry) {
    if (!entry || !entry->name) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    if (!store) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, 0);
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    if (store->declared_count == store->declared_capacity) {
        // Room is added ten entries at a time: 0, 10, 20. The new pointer and capacity are
        // recorded only after the reallocation succeeded, so a failure leaves the old array
        // usable.
        int cap = store->declared_capacity + 10;
        auto *grown = static_cast<VNR_PROVIDER_INFO *>(
            VNR_realloc(store->declared, sizeof(VNR_PROVIDER_INFO) * static_cast<size_t>(cap)));
        if (!grown) return 0;
        store->declared = grown;
        store->declared_capacity = cap;
    }
    store->declared[store->declared_count++] = *entry;
    return 1;
}

int vnr_provider_info_add_parameter(VNR_PROVIDER_INFO *entry, const char *name, const char *value) {
    return infopair_add(&entry->parameters, name, value);
}

// Frees what the entry owns, not the entry itself. The pointers are reset so that none is left
// dangling.
void vnr_provider_info_clear(VNR_PROVIDER_INFO *entry) {
    VNR_free(entry->name);
    VNR_free(entry->path);
    VELNOR_sk_destroy_all(entry->parameters, infopair_free);
    entry->name = entry->path = nullptr;
    entry->parameters = nullptr;
}

int vnr_provider_disable_fallback_loading(VNR_LIB_CTX *ctx) {
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    if (!store) return 0;
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    // Fallbacks that are already active stay active; only a later automatic activation is
    // prevented.
    store->fallbacks_enabled = 0;
    return 1;
}

int vnr_provider_activate_fallbacks_of(VNR_LIB_CTX *ctx) {
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    return store ? provider_activate_fallbacks(store) : 0;
}

// Calls cb for the providers that are active when the walk begins and stops at the first 0. It
// works on a copy of the list with counts of its own, so providers may be loaded or unloaded
// meanwhile.
int vnr_provider_doall_activated(VNR_LIB_CTX *ctx, int (*cb)(VNR_PROVIDER *provider, void *cbdata), void *cbdata) {
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    if (vnr_lib_ctx_is_default(ctx)) VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr);
    // A context without a store has nothing to visit, which counts as success.
    if (!store) return 1;
    if (!provider_activate_fallbacks(store)) return 0;
    vnr::read_lock store_guard(store->lock);
    if (!store_guard) return 0;
    VELNOR_SK *copy = VELNOR_sk_copy(store->providers);
    if (!copy) return 0;
    int ret = 1;
    int held = VELNOR_sk_count(copy);
    int failed_at = -1;
    // Runs backwards, so removing an inactive entry does not shift those still to be visited.
    for (int i = held - 1; i >= 0; --i) {
        auto *prov = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(copy, i));
        vnr::read_lock state_guard(prov->state_lock);
        if (!state_guard) {
            failed_at = i;
            ret = 0;
            break;
        }
        if (prov->activated) {
            // The reference keeps the provider alive and the activation keeps it in use during the
            // walk. Both counts are raised directly, without a call to a parent while the locks
            // are held.
            prov->references.up();
            int count;
            if (!locked_add(prov, 1, &count)) {
                prov->references.down();
                failed_at = i;
                ret = 0;
                break;
            }
        } else {
            VELNOR_sk_remove_at(copy, i);
        }
    }
    // The copied providers now carry their own counts, so the store lock can go. The callbacks
    // then run without it and may call functions that take it.
    store_guard.unlock();
    if (failed_at >= 0) {
        // The providers up to the failure point were not counted: they leave
        // the copy, the counted ones get their counts back below.
        for (int i = failed_at; i >= 0; --i) VELNOR_sk_remove_at(copy, i);
    } else {
        auto fn = vnr::outside(cb);
        for (int i = 0; i < VELNOR_sk_count(copy); ++i) {
            auto *prov = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(copy, i));
            if (!fn(prov, cbdata)) {
                ret = 0;
                break;
            }
        }
    }
    for (int i = 0; i < VELNOR_sk_count(copy); ++i) {
        auto *prov = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(copy, i));
        int count;
        if (!locked_add(prov, -1, &count)) {
            ret = 0;
            continue;
        }
        // If the provider was unloaded during the walk, the count falls here from 1 to 0. It is
        // put back to 1 and taken down again by provider_deactivate, which also clears activated
        // and tells the children.
        if (count < 1) {
            if (!locked_add(prov, 1, &count))
                ret = 0;
            else
                provider_deactivate(prov, false, true);
        }
        // No clean-up follows this drop; it relies on another reference, such as the store's,
        // still being held.
        prov->references.down();
    }
    VELNOR_sk_destroy(copy);
    return ret;
}

// Brings a child context up to date and registers it in one step. The store lock is held for
// writing throughout, so no provider can be added or change its activation between the first
// announcements and the new entry in child_cbs. The callbacks run under that lock and must not
// call anything that takes it again.
int vnr_provider_register_child_cb(const VNR_CORE_HANDLE *handle, vnr_child_create_fn create_cb,
                                   vnr_child_remove_fn remove_cb, vnr_child_global_props_fn global_props_cb,
                                   void *cbdata) {
    auto *thisprov = reinterpret_cast<const VNR_PROVIDER *>(handle);
    VNR_PROVIDER_STORE *store = get_provider_store(thisprov->libctx);
    if (!store) return 0;
    auto *cb = static_cast<vnr_child_cb *>(VNR_zalloc(sizeof(vnr_child_cb)));
    if (!cb) return 0;
    *cb = {thisprov, vnr::outside(create_cb), vnr::outside(remove_cb), vnr::outside(global_props_cb), cbdata};
    vnr::write_lock guard(store->lock);
    if (!guard) {
        VNR_free(cb);
        return 0;
    }
    // The parent's default query as text, rendered under its lock and
    // passed on after.
    struct rendering {
        VNR_LIB_CTX *libctx;
        char *text;
    } r{thisprov->libctx, nullptr};
    vnr_global_properties_read(
        thisprov->libctx, 0,
        [](const VNR_PROPERTY_LIST *list, void *arg) -> int {
            auto *out = static_cast<rendering *>(arg);
            // The first call has no buffer and yields the size; the second writes the text.
            // Without a list no text is made, and global_props_cb is not called.
            size_t sz = list ? vnr_property_list_to_text(out->libctx, list, nullptr, 0) : 0;
            out->text = static_cast<char *>(sz ? VNR_alloc(sz) : nullptr);
            if (out->text) vnr_property_list_to_text(out->libctx, list, out->text, sz);
            return 1;
        },
        &r);
    if (r.text) {
        cb->global_props_cb(r.text, cbdata);
        VNR_free(r.text);
    }
    int n = VELNOR_sk_count(store->providers), i = 0;
    bool ok = true;
    for (; i < n; ++i) {
        auto *prov = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(store->providers, i));
        bool activated;
        {
            vnr::read_lock state_guard(prov->state_lock);
            if (!state_guard) {
                ok = false;
                break;
            }
            // Copied out so that the state lock is free again when create_cb runs. The store lock
            // still keeps the value from changing.
            activated = prov->activated;
        }
        if (activated && !cb->create_cb(reinterpret_cast<const VNR_CORE_HANDLE *>(prov), cbdata)) {
            ok = false;
            break;
        }
    }
    int ret = 0;
    if (ok && VELNOR_sk_append(store->child_cbs, cb)) {
        ret = 1;
    } else {
        // The undo includes the provider at which the loop stopped: a failure at index 2 gives
        // remove_cb for 2, 1 and 0. If only the append failed, i equals n and is set back to the
        // last index.
        if (ok) i = n - 1;
        for (; i >= 0; --i) {
            auto *prov = static_cast<VNR_PROVIDER *>(VELNOR_sk_get(store->providers, i));
            cb->remove_cb(reinterpret_cast<const VNR_CORE_HANDLE *>(prov), cbdata);
        }
        VNR_free(cb);
    }
    return ret;
}

void vnr_provider_deregister_child_cb(const VNR_CORE_HANDLE *handle) {
    auto *thisprov = reinterpret_cast<const VNR_PROVIDER *>(handle);
    VNR_PROVIDER_STORE *store = get_provider_store(thisprov->libctx);
    if (!store) return;
    vnr::write_lock guard(store->lock);
    if (!guard) return;
    for (int i = 0; i < VELNOR_sk_count(store->child_cbs); ++i) {
        auto *cb = static_cast<vnr_child_cb *>(VELNOR_sk_get(store->child_cbs, i));
        // Removes the entry without calling remove_cb, so the mirrors already made in the child
        // stay as they are.
        if (cb->prov == thisprov) {
            VELNOR_sk_remove_at(store->child_cbs, i);
            VNR_free(cb);
            break;
        }
    }
}

int vnr_provider_notify_default_properties(VNR_LIB_CTX *ctx, const char *props) {
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    if (!store) return 0;
    vnr::read_lock guard(store->lock);
    if (!guard) return 0;
    for (int i = 0; i < VELNOR_sk_count(store->child_cbs); ++i) {
        auto *cb = static_cast<vnr_child_cb *>(VELNOR_sk_get(store->child_cbs, i));
        // Runs with the store lock held for reading. The callback's result is ignored, so one
        // failing child does not keep the others from getting the new query.
        cb->global_props_cb(props, cb->cbdata);
    }
    return 1;
}

// ---- search path and public declarations ----------------------------------------

extern "C" {

int VNR_PROVIDER_set_default_search_path(VNR_LIB_CTX *ctx, const char *path) {
    char *copy = nullptr;
    // The copy is made first, so a failed allocation leaves the current path in place. A null path
    // clears the setting, and load_module then turns to the environment or its default.
    if (path && !(copy = VNR_strdup(path))) return 0;
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    vnr::write_lock guard(store ? store->search_path_lock : nullptr);
    if (!guard) {
        VNR_free(copy);
        return 0;
    }
    VNR_free(store->search_path);
    store->search_path = copy;
    return 1;
}

const char *VNR_PROVIDER_get0_default_search_path(VNR_LIB_CTX *ctx) {
    VNR_PROVIDER_STORE *store = get_provider_store(ctx);
    if (!store) return nullptr;
    vnr::read_lock guard(store->search_path_lock);
    if (!guard) return nullptr;
    // The text still belongs to the store, and the next VNR_PROVIDER_set_default_search_path call
    // frees it, so a caller that needs it longer has to copy it.
    return store->search_path;
}

int VNR_PROVIDER_add_conf_parameter(VNR_PROVIDER *prov, const char *name, const char *value) {
    // The list changes without a lock, so parameters should be added before the provider is shared
    // with other threads.
    return prov ? infopair_add(&prov->parameters, name, value) : 0;
}

int VNR_PROVIDER_get_conf_parameters(const VNR_PROVIDER *prov, VNR_PARAM params[]) {
    if (!prov) return 0;
    for (int i = 0; i < VELNOR_sk_count(prov->parameters); ++i) {
        auto *pair = static_cast<INFOPAIR *>(VELNOR_sk_get(prov->parameters, i));
        // Fills the entries the caller named in params and passes over the other settings. For a
        // repeated name the last pair is the one left in place.
        if (VNR_PARAM *p = VNR_PARAM_find(params, pair->name))
            if (!VNR_PARAM_set_utf8_ptr(p, pair->value)) return 0;
    }
    return 1;
}

}  // extern "C"

// The provider public interface: loading, unloading, declaring, listing and
// querying providers, over the provider core.

#include "internal/provider.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"

#include <cstring>

extern "C" {

// Loading finds or creates a provider, activates it and, when it is new, adds it to the store; the
// caller ends up with a reference and one activation. VNR_PROVIDER_unload gives both back, so a
// successful load needs its own unload. VNR_PROVIDER_load_ex switches the fallback providers off
// first, while the try_load calls leave that to retain_fallbacks, which counts only when a new
// provider enters the store. The remaining functions query a provider through the core, read its
// settings or declare a built-in one for later loads.
VNR_PROVIDER *VNR_PROVIDER_try_load_ex(VNR_LIB_CTX *ctx, const char *name, VNR_PARAM *params, int retain_fallbacks) {
    // The 0 lets the default context load its configuration first, which may itself bring this
    // provider into the store.
    VNR_PROVIDER *prov = vnr_provider_find(ctx, name, 0);
    bool isnew = false;
    if (!prov) {
        prov = vnr_provider_new(ctx, name, nullptr, params);
        if (!prov) return nullptr;
        isnew = true;
    }
    // Activation comes before the store insertion, so a new provider is initialised before other
    // threads can find it. A found one is already initialised and gains a count.
    if (!vnr_provider_activate(prov, 1, 0)) {
        vnr_provider_free(prov);
        return nullptr;
    }
    VNR_PROVIDER *actual = prov;
    if (isnew) {
        if (!vnr_provider_add_to_store(prov, &actual, retain_fallbacks)) {
            vnr_provider_deactivate(prov, 1);
            vnr_provider_free(prov);
            return nullptr;
        }
        // Another thread may have stored the same name first. The add then dropped prov with its
        // activation and returned the stored provider, which still needs an activation for this
        // caller.
        if (actual != prov && !vnr_provider_activate(actual, 1, 0)) {
            vnr_provider_free(actual);
            return nullptr;
        }
    }
    return actual;
}

VNR_PROVIDER *VNR_PROVIDER_try_load(VNR_LIB_CTX *ctx, const char *name, int retain_fallbacks) {
    return VNR_PROVIDER_try_load_ex(ctx, name, nullptr, retain_fallbacks);
}

VNR_PROVIDER *VNR_PROVIDER_load_ex(VNR_LIB_CTX *ctx, const char *name, VNR_PARAM *params) {
    if (!vnr_provider_disable_fallback_loading(ctx)) return nullptr;
    return VNR_PROVIDER_try_load_ex(ctx, name, params, 0);
}

VNR_PROVIDER *VNR_PROVIDER_load(VNR_LIB_CTX *ctx, const char *name) { return VNR_PROVIDER_load_ex(ctx, name, nullptr); }

int VNR_PROVIDER_unload(VNR_PROVIDER *prov) {
    // The activation goes before the reference, since the free may destroy the provider. If the
    // deactivation fails, the caller still holds its reference.
    if (!vnr_provider_deactivate(prov, 1)) return 0;
    vnr_provider_free(prov);
    return 1;
}

int VNR_PROVIDER_available(VNR_LIB_CTX *ctx, const char *name) {
    // A context that has loaded nothing can still answer 1 for a fallback provider, because the
    // fallbacks are activated before the lookup.
    if (!vnr_provider_activate_fallbacks_of(ctx)) return 0;
    VNR_PROVIDER *prov = vnr_provider_find(ctx, name, 0);
    if (!prov) return 0;
    int available = 0;
    {
        vnr::read_lock guard(prov->state_lock);
        if (guard) available = prov->activated;
    }
    vnr_provider_free(prov);
    return available;
}

int VNR_PROVIDER_do_all(VNR_LIB_CTX *ctx, VNR_PROVIDER_do_all_fn cb, void *cbdata) {
    return vnr_provider_doall_activated(ctx, cb, cbdata);
}

int VNR_PROVIDER_add_builtin(VNR_LIB_CTX *ctx, const char *name, VNR_provider_init_fn *init_fn) {
    if (!name || !init_fn) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    VNR_PROVIDER_INFO entry{};
    size_t n = std::strlen(name) + 1;
    entry.name = static_cast<char *>(VNR_alloc(n));
    if (!entry.name) return 0;
    std::memcpy(entry.name, name, n);
    entry.init = init_fn;
    // A successful add takes over the name by a plain struct copy, so entry is cleared only on
    // failure. Clearing it after success would leave the store with a freed name.
    if (!vnr_provider_info_add_to_store(ctx, &entry)) {
        vnr_provider_info_clear(&entry);
        return 0;
    }
    return 1;
}

int VNR_PROVIDER_conf_get_bool(const VNR_PROVIDER *prov, const char *name, int default_value) {
    if (!prov || !name) return default_value;
    const char *value = nullptr;
    // The scan runs to the end, so the last value of a repeated name wins: debug=1 followed by
    // debug=off gives 0.
    for (int i = 0; i < VELNOR_sk_count(prov->parameters); ++i) {
        auto *pair = static_cast<INFOPAIR *>(VELNOR_sk_get(prov->parameters, i));
        if (std::strcmp(pair->name, name) == 0) value = pair->value;
    }
    if (!value) return default_value;
    if (std::strcmp(value, "1") == 0 || VELNOR_compare_nocase(value, "yes") == 0 ||
        VELNOR_compare_nocase(value, "true") == 0 || VELNOR_compare_nocase(value, "on") == 0)
        return 1;
    if (std::strcmp(value, "0") == 0 || VELNOR_compare_nocase(value, "no") == 0 ||
        VELNOR_compare_nocase(value, "false") == 0 || VELNOR_compare_nocase(value, "off") == 0)
        return 0;
    return default_value;
}

const VNR_PARAM *VNR_PROVIDER_gettable_params(const VNR_PROVIDER *prov) { return vnr_provider_gettable_params(prov); }
int VNR_PROVIDER_get_params(const VNR_PROVIDER *prov, VNR_PARAM params[]) { return vnr_provider_get_params(prov, params); }
int VNR_PROVIDER_self_test(const VNR_PROVIDER *prov) { return vnr_provider_self_test(prov); }
int VNR_PROVIDER_get_capabilities(const VNR_PROVIDER *prov, const char *capability, VNR_CALLBACK *cb, void *arg) {
    return vnr_provider_get_capabilities(prov, capability, cb, arg);
}
const VNR_ALGORITHM *VNR_PROVIDER_query_operation(const VNR_PROVIDER *prov, int operation_id, int *no_cache) {
    return vnr_provider_query_operation(prov, operation_id, no_cache);
}
void VNR_PROVIDER_unquery_operation(const VNR_PROVIDER *prov, int operation_id, const VNR_ALGORITHM *algs) {
    vnr_provider_unquery_operation(prov, operation_id, algs);
}
void *VNR_PROVIDER_get_ctx(const VNR_PROVIDER *prov) { return vnr_provider_get_ctx(prov); }
const VNR_DISPATCH *VNR_PROVIDER_get0_dispatch(const VNR_PROVIDER *prov) { return vnr_provider_get0_dispatch(prov); }
const char *VNR_PROVIDER_get0_name(const VNR_PROVIDER *prov) { return vnr_provider_get0_name(prov); }

}  // extern "C"

// The null provider ("null"): offers nothing.  Loading it keeps the
// fallback provider from being activated.  Its provider context is the core
// handle itself.

#include "prov/providercommon.h"

namespace {

const VNR_PARAM *null_gettable_params(void *) { return vnr_prov_gettable_params(); }

int null_get_params(void *provctx, VNR_PARAM params[]) {
    return vnr_prov_get_params(params, "Velnor Null Provider", vnr_prov_is_running(provctx));
}

const VNR_ALGORITHM *null_query(void *, int, int *no_cache) {
    if (no_cache) *no_cache = 0;
    return nullptr;
}

const VNR_DISPATCH kNullDispatch[] = {
    VNR_FN(PROVIDER_GETTABLE_PARAMS, null_gettable_params),
    VNR_FN(PROVIDER_GET_PARAMS, null_get_params),
    VNR_FN(PROVIDER_QUERY_OPERATION, null_query),
    {0, nullptr},
};

}  // namespace

int vnr_null_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *, const VNR_DISPATCH **out,
                           void **provctx) {
    *provctx = const_cast<VNR_CORE_HANDLE *>(handle);
    *out = kNullDispatch;
    return 1;
}

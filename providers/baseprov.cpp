// The base provider ("base"): encoders, decoders, the file store and the
// seed source, for programs that take their algorithms from elsewhere.

#include "internal/area.h"
#include "prov/bio.h"
#include "prov/providercommon.h"
#include "tables/decoders.h"
#include "tables/encoders.h"
#include "tables/rands.h"

namespace {

// Publishes the base provider's entry points and answers the core's queries with algorithm tables.
// Initialisation takes over the core's transport functions, starts the provider context and only
// then hands out the dispatch table. The core passes that context back to the calls in the table,
// and teardown stops it.
void base_teardown(void *provctx) { vnr_prov_stop_with_core(provctx); }

const VNR_PARAM *base_gettable_params(void *) { return vnr_prov_gettable_params(); }

int base_get_params(void *provctx, VNR_PARAM params[]) {
    return vnr_prov_get_params(params, "Velnor Base Provider", vnr_prov_is_running(provctx));
}

const VNR_ALGORITHM *base_query(void *, int operation_id, int *no_cache) {
    // Zero tells the core that it may keep the answer.
    if (no_cache) *no_cache = 0;
    switch (operation_id) {
    case VNR_PROV_OP_RAND: return vnr_base_rands;
    case VNR_PROV_OP_ENCODER: return vnr_base_encoders;
    case VNR_PROV_OP_DECODER: return vnr_base_decoders;
    case VNR_PROV_OP_STORE: return vnr_g().prov.base_stores;
    default: return nullptr;
    }
}

const VNR_DISPATCH kBaseDispatch[] = {
    VNR_FN(PROVIDER_TEARDOWN, base_teardown),
    VNR_FN(PROVIDER_GETTABLE_PARAMS, base_gettable_params),
    VNR_FN(PROVIDER_GET_PARAMS, base_get_params),
    VNR_FN(PROVIDER_QUERY_OPERATION, base_query),
    {0, nullptr},
};

}  // namespace

int vnr_base_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                           void **provctx) {
    if (!vnr_bio_prov_from_dispatch(in)) return 0;
    // A failure here returns before the out table is set, so a caller must not read it after a 0.
    if (!vnr_prov_start_with_core(handle, in, &vnr_g().prov.base_core_get_params, provctx)) return 0;
    *out = kBaseDispatch;
    return 1;
}

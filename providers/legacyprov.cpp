// The legacy provider ("legacy"): the old digests, ciphers and key
// derivations.  Its implementations fetch what they build on from a child
// library context of its own, which sees the parent's providers.

#include "dravik/context.h"
#include "prov/providercommon.h"
#include "tables/ciphers.h"
#include "tables/digests.h"
#include "tables/kdfs.h"

namespace {

// Frees the child library context while the provider context that holds its pointer still exists.
// The init function calls this on its failure path too, so a resource added here is released in
// both cases.
void legacy_teardown(void *provctx) {
    auto *ctx = static_cast<PROV_CTX *>(provctx);
    VNR_LIB_CTX_free(vnr_prov_ctx_get0_libctx(ctx));
    vnr_prov_ctx_free(ctx);
}

const VNR_PARAM *legacy_gettable_params(void *) { return vnr_prov_gettable_params(); }

int legacy_get_params(void *provctx, VNR_PARAM params[]) {
    return vnr_prov_get_params(params, "Velnor Legacy Provider", vnr_prov_is_running(provctx));
}

// Writes 0 to no_cache before the switch, so the caller gets a defined value even for an operation
// that has no table here and returns null.
const VNR_ALGORITHM *legacy_query(void *, int operation_id, int *no_cache) {
    if (no_cache) *no_cache = 0;
    switch (operation_id) {
    case VNR_PROV_OP_DIGEST: return vnr_legacy_digests;
    case VNR_PROV_OP_CIPHER: return vnr_legacy_ciphers;
    case VNR_PROV_OP_KDF: return vnr_legacy_kdfs;
    default: return nullptr;
    }
}

const VNR_DISPATCH kLegacyDispatch[] = {
    VNR_FN(PROVIDER_TEARDOWN, legacy_teardown),
    VNR_FN(PROVIDER_GETTABLE_PARAMS, legacy_gettable_params),
    VNR_FN(PROVIDER_GET_PARAMS, legacy_get_params),
    VNR_FN(PROVIDER_QUERY_OPERATION, legacy_query),
    {0, nullptr},
};

}  // namespace

int vnr_legacy_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                             void **provctx) {
    PROV_CTX *ctx = vnr_prov_ctx_new();
    *provctx = ctx;
    VNR_LIB_CTX *child = ctx ? VNR_LIB_CTX_new_child(handle, in) : nullptr;
    if (child) {
        // Ownership of the child passes to the provider context here; from now on legacy_teardown
        // is what frees it.
        vnr_prov_ctx_set0_libctx(ctx, child);
        vnr_prov_ctx_set0_handle(ctx, handle);
        *out = kLegacyDispatch;
        return 1;
    }
    VNR_LIB_CTX_free(child);
    // Reached when either context could not be made. The output pointer is cleared after the
    // teardown so that the caller is not left holding a freed context.
    legacy_teardown(ctx);
    *provctx = nullptr;
    return 0;
}

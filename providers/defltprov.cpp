// The default provider ("default"), the fallback provider: every built-in
// algorithm whose implementation exists, and the TLS capabilities.

#include "internal/area.h"
#include "prov/bio.h"
#include "prov/providercommon.h"
#include "prov/seeding.h"
#include "tables/asym_cipher.h"
#include "tables/ciphers.h"
#include "tables/decoders.h"
#include "tables/digests.h"
#include "tables/encoders.h"
#include "tables/kdfs.h"
#include "tables/kem.h"
#include "tables/keyexch.h"
#include "tables/keymgmt.h"
#include "tables/macs.h"
#include "tables/rands.h"
#include "tables/signature.h"
#include "tables/skeymgmt.h"
#include "tables/stores.h"

static_assert(vnr_default_capable_ciphers_rows + 1 == vnr_prov_exported_cipher_room,
              "the exported-cipher table has room for every capable row and the terminator");

namespace {

void default_teardown(void *provctx) { vnr_prov_stop_with_core(provctx); }

const VNR_PARAM *default_gettable_params(void *) { return vnr_prov_gettable_params(); }

int default_get_params(void *provctx, VNR_PARAM params[]) {
    return vnr_prov_get_params(params, "Velnor Default Provider", vnr_prov_is_running(provctx));
}

const VNR_ALGORITHM *default_query(void *, int operation_id, int *no_cache) {
    if (no_cache) *no_cache = 0;
    switch (operation_id) {
    case VNR_PROV_OP_DIGEST: return vnr_default_digests;
    case VNR_PROV_OP_CIPHER: return vnr_g().prov.exported_ciphers;
    case VNR_PROV_OP_MAC: return vnr_default_macs;
    case VNR_PROV_OP_KDF: return vnr_default_kdfs;
    case VNR_PROV_OP_RAND: return vnr_default_rands;
    case VNR_PROV_OP_KEYMGMT: return vnr_default_keymgmt;
    case VNR_PROV_OP_KEYEXCH: return vnr_default_keyexch;
    case VNR_PROV_OP_SIGNATURE: return vnr_default_signature;
    case VNR_PROV_OP_ASYM_CIPHER: return vnr_default_asym_cipher;
    case VNR_PROV_OP_KEM: return vnr_default_kem;
    case VNR_PROV_OP_SKEYMGMT: return vnr_default_skeymgmt;
    case VNR_PROV_OP_ENCODER: return vnr_default_encoders;
    case VNR_PROV_OP_DECODER: return vnr_default_decoders;
    case VNR_PROV_OP_STORE: return vnr_default_stores;
    default: return nullptr;
    }
}

const VNR_DISPATCH kDefaultDispatch[] = {
    VNR_FN(PROVIDER_TEARDOWN, default_teardown),
    VNR_FN(PROVIDER_GETTABLE_PARAMS, default_gettable_params),
    VNR_FN(PROVIDER_GET_PARAMS, default_get_params),
    VNR_FN(PROVIDER_QUERY_OPERATION, default_query),
    VNR_FN(PROVIDER_GET_CAPABILITIES, vnr_prov_get_capabilities),
    {0, nullptr},
};

}  // namespace

int vnr_default_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                              void **provctx) {
    if (!vnr_bio_prov_from_dispatch(in)) return 0;
    if (!vnr_prov_seeding_from_dispatch(in)) return 0;
    if (!vnr_prov_start_with_core(handle, in, &vnr_g().prov.default_core_get_params, provctx)) return 0;
    vnr_prov_cache_exported_algorithms(vnr_default_capable_ciphers, vnr_g().prov.exported_ciphers);
    *out = kDefaultDispatch;
    return 1;
}

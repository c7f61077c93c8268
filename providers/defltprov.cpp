// The default provider ("default"), the fallback provider: every built-in
// algorithm whose implementation exists, and the TLS capabilities.

#include "dravik/init.h"
#include "internal/area.h"
#include "prov/bio.h"
#include "prov/providercommon.h"
#include "prov/seeding.h"
#include "tables/ciphers.h"
#include "tables/decoders.h"
#include "tables/digests.h"
#include "tables/encoders.h"
#include "tables/kdfs.h"
#include "tables/macs.h"
#include "tables/rands.h"

// Starts the default provider and answers its queries. The init function checks and stores what
// the core supplies, builds the context, fills the exported-cipher table and only then hands out
// the dispatch table through which the core reaches the rest. Digests, MACs and similar operations
// come from fixed tables, while the key and store tables are read from the global area, where the
// register functions put them.
static_assert(vnr_default_capable_ciphers_rows + 1 == vnr_prov_exported_cipher_room,
              "the exported-cipher table has room for every capable row and the terminator");
// Registration and query both use the operation number less the first one as an index. The numbers
// 10 to 15 thus fill slots 0 to 5, and a gap or a reordering would break that.
static_assert(VNR_PROV_OP_KEYMGMT == vnr_prov_first_key_operation &&
                  VNR_PROV_OP_SKEYMGMT == vnr_prov_first_key_operation + vnr_prov_key_operations - 1,
              "the key operations are numbered one after another");

namespace {

void default_teardown(void *provctx) { vnr_prov_stop_with_core(provctx); }

const VNR_PARAM *default_gettable_params(void *) { return vnr_prov_gettable_params(); }

int default_get_params(void *provctx, VNR_PARAM params[]) {
    return vnr_prov_get_params(params, "Velnor Default Provider", vnr_prov_is_running(provctx));
}

// Clearing *no_cache tells the core that it may keep the answer. An unknown operation gives null.
const VNR_ALGORITHM *default_query(void *, int operation_id, int *no_cache) {
    if (no_cache) *no_cache = 0;
    switch (operation_id) {
    case VNR_PROV_OP_DIGEST: return vnr_default_digests;
    case VNR_PROV_OP_CIPHER: return vnr_g().prov.exported_ciphers;
    case VNR_PROV_OP_MAC: return vnr_default_macs;
    case VNR_PROV_OP_KDF: return vnr_default_kdfs;
    case VNR_PROV_OP_RAND: return vnr_default_rands;
    // The key layer's tables, as it registered them.
    case VNR_PROV_OP_KEYMGMT:
    case VNR_PROV_OP_KEYEXCH:
    case VNR_PROV_OP_SIGNATURE:
    case VNR_PROV_OP_ASYM_CIPHER:
    case VNR_PROV_OP_KEM:
    // For example, VNR_PROV_OP_KEM is 14 and reads slot 4. A slot nobody registered yields
    // whatever the global area started with.
    case VNR_PROV_OP_SKEYMGMT: return vnr_g().prov.default_key_tables[operation_id - vnr_prov_first_key_operation];
    case VNR_PROV_OP_ENCODER: return vnr_default_encoders;
    case VNR_PROV_OP_DECODER: return vnr_default_decoders;
    case VNR_PROV_OP_STORE: return vnr_g().prov.default_stores;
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

// Only the pointer is stored, so the table has to outlive its use by the provider. An encoder
// number such as 20 gives index 10 and is dropped.
void vnr_prov_register_default_key_table(int operation_id, const VNR_ALGORITHM *table) {
    const int i = operation_id - vnr_prov_first_key_operation;
    if (i >= 0 && i < vnr_prov_key_operations) vnr_g().prov.default_key_tables[i] = table;
}

void vnr_prov_register_store_tables(const VNR_ALGORITHM *default_table, const VNR_ALGORITHM *base_table) {
    vnr_g().prov.default_stores = default_table;
    vnr_g().prov.base_stores = base_table;
}

int vnr_default_provider_init(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, const VNR_DISPATCH **out,
                              void **provctx) {
    // The base step registers the key layer's tables (a provider may start
    // in a context made before any call asked for it); without them the
    // provider would start offering no key operation, so it does not start.
    if (!VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr)) return 0;
    // The transport and seeding functions are taken before the context is made, so a refusal here
    // leaves no context to free. Slots filled by then stay filled, which does not hinder a later
    // start with the same core.
    if (!vnr_bio_prov_from_dispatch(in)) return 0;
    if (!vnr_prov_seeding_from_dispatch(in)) return 0;
    if (!vnr_prov_start_with_core(handle, in, &vnr_g().prov.default_core_get_params, provctx)) return 0;
    // Has to run before the first query, which returns this table. It is filled once: a later
    // start finds the first row named and keeps the rows, so the capability tests are not
    // repeated.
    vnr_prov_cache_exported_algorithms(vnr_default_capable_ciphers, vnr_g().prov.exported_ciphers);
    *out = kDefaultDispatch;
    return 1;
}

// Entry points of subsystems that are not part of the library yet.
//
// The initialisation and the shutdown call into every subsystem.  Until a
// subsystem arrives, its entry point is here: a step that does nothing and
// succeeds.  A subsystem that brings its own definition removes the one here.
// (The reason-text loaders are generated: see crypto/err/reasons/.)

#include "internal/exdata.h"
#include "internal/init_hooks.h"

#include "internal/area.h"
#include "internal/err.h"

// ---- initialisation steps --------------------------------------------------------
void vnr_add_all_ciphers(void) {}
void vnr_add_all_digests(void) {}
int vnr_config_load_once(const VELNOR_INIT_SETTINGS *) { return 1; }

// ---- shutdown steps ------------------------------------------------------------------
void vnr_rand_cleanup(void) {}
void vnr_config_modules_free(void) {}
void vnr_store_cleanup(void) {}
void bio_library_cleanup(void) {}
void vnr_evp_cleanup(void) {}
void vnr_obj_cleanup(void) {}
void vnr_secure_heap_cleanup(void) {}
extern "C" void VNR_CMP_log_close(void) {}

// ---- the default library context -------------------------------------------------
// Stands for every context until library contexts exist: its extra-data
// registry is made on first use and released at shutdown.
VNR_LIB_CTX *vnr_lib_ctx_resolve(VNR_LIB_CTX *ctx) { return ctx; }

CRYPTO_EXTRA_DATA_REGISTRY *vnr_lib_ctx_get_ex_data_global(VNR_LIB_CTX *) {
    vnr_exdata_block &b = vnr_g().exdata;
    if (!b.default_made) {
        // Made by the initialisation, so that the shutdown releases it.
        if (!VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr)) return nullptr;
        b.default_made = 1;
        vnr_crypto_extra_data_init(nullptr);
    }
    return &b.default_registry;
}

void vnr_lib_ctx_default_deinit(void) {
    if (vnr_g().exdata.default_made) vnr_crypto_extra_data_cleanup(nullptr);
}

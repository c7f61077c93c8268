// What the initialisation steps and the shutdown call in other subsystems.
#pragma once

#include "dravik/init.h"

// Initialisation steps.
void vnr_add_all_ciphers(void);
void vnr_add_all_digests(void);
int vnr_config_load_once(const VELNOR_INIT_SETTINGS *settings);
void vnr_config_skip(void);
int async_init(void);
// The key families hand the engine layer their built-in methods, which
// the software engine then offers (internal/engine_offer.h).
void vnr_rsa_offer_engine_method(void);
void vnr_dsa_offer_engine_method(void);
void vnr_ec_offer_engine_method(void);
void vnr_dh_offer_engine_method(void);
void engine_load_software(void);
void engine_load_dynamic(void);
void engine_load_reserved_a(void);
void engine_load_reserved_b(void);
extern "C" int ENGINE_register_all_engines(void);

// Shutdown, in the order it runs them.
void vnr_comp_zlib_cleanup(void);
void vnr_comp_brotli_cleanup(void);
void vnr_comp_zstd_cleanup(void);
void async_deinit(void);
void vnr_rand_cleanup_int(void);
void vnr_config_modules_free(void);
void engine_cleanup_all(void);
void vnr_store_cleanup(void);
void vnr_lib_ctx_default_deinit(void);
void bio_library_cleanup(void);
void vnr_evp_cleanup(void);
void vnr_obj_cleanup(void);
extern "C" void ASN1_STRING_TABLE_free_all(void);
void vnr_secure_heap_cleanup(void);
extern "C" void VNR_CMP_log_close(void);
void vnr_trace_cleanup(void);

// A library context argument resolved (NULL: the default context).
VNR_LIB_CTX *vnr_lib_ctx_resolve(VNR_LIB_CTX *ctx);

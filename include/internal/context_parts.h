// The constructors and destructors of a library context's parts, as the
// context's set-up and teardown call them, and what the context needs of
// subsystems outside it.
#pragma once

#include "internal/context.h"

void *vnr_ctx_method_store_new(VNR_LIB_CTX *ctx);
void vnr_ctx_method_store_free(void *part);
void *vnr_ctx_provider_store_new(VNR_LIB_CTX *ctx);
void vnr_ctx_provider_store_free(void *part);
void *vnr_ctx_namemap_new(VNR_LIB_CTX *ctx);
void vnr_ctx_namemap_free(void *part);
void *vnr_ctx_core_transport_new(VNR_LIB_CTX *ctx);
void vnr_ctx_core_transport_free(void *part);
void *vnr_ctx_child_provider_new(VNR_LIB_CTX *ctx);
void vnr_ctx_child_provider_free(void *part);

// The compression-method list of the TLS layer: no method exists, so the
// built-in list is empty (NULL).
VELNOR_SK *vnr_ctx_compression_list_new(void);
void vnr_ctx_compression_list_free(VELNOR_SK *list);
void *vnr_ctx_compression_part_new(VNR_LIB_CTX *ctx);
void vnr_ctx_compression_part_free(void *part);

// The calling task's stop handlers registered for a context.
void vnr_ctx_run_stop_handlers(VNR_LIB_CTX *ctx);

// Cuts a child context's link to its parent.
void vnr_ctx_child_unlink(VNR_LIB_CTX *ctx);

// Loads a configuration file into the context through the configuration
// modules; the result of that load.
int vnr_ctx_load_config(VNR_LIB_CTX *ctx, const char *file);

// Fills the context's core-transport part from a core dispatch table.
int vnr_bio_init_core(VNR_LIB_CTX *ctx, const VNR_DISPATCH *in);

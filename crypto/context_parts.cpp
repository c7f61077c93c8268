// The part constructors of a library context, and the stand-ins for parts
// and services whose subsystems are not in this build yet.

#include "internal/context_parts.h"

#include "internal/mem.h"
#include "internal/method_store.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "internal/provider.h"
#include "internal/provider_child.h"
#include "dravik/init.h"
#include "dravik/conf.h"

namespace {

// A part whose owner has not landed: a small zeroed record.
struct placeholder_part {
    VNR_LIB_CTX *ctx;
};

}  // namespace

void *vnr_ctx_placeholder_part_new(VNR_LIB_CTX *ctx) {
    auto *p = static_cast<placeholder_part *>(VNR_zalloc(sizeof(placeholder_part)));
    if (p) p->ctx = ctx;
    return p;
}

void vnr_ctx_placeholder_part_free(void *part) { VNR_free(part); }

void *vnr_ctx_method_store_new(VNR_LIB_CTX *ctx) { return vnr_method_store_new(ctx); }
void vnr_ctx_method_store_free(void *part) { vnr_method_store_free(static_cast<VNR_METHOD_STORE *>(part)); }
void *vnr_ctx_provider_store_new(VNR_LIB_CTX *ctx) { return vnr_provider_store_new(ctx); }
void vnr_ctx_provider_store_free(void *part) { vnr_provider_store_free(part); }
void *vnr_ctx_namemap_new(VNR_LIB_CTX *ctx) { return vnr_namemap_stored_new(ctx); }
void vnr_ctx_namemap_free(void *part) { vnr_namemap_stored_free(static_cast<VNR_NAMEMAP *>(part)); }
void *vnr_ctx_child_provider_new(VNR_LIB_CTX *ctx) { return vnr_child_provider_part_new(ctx); }
void vnr_ctx_child_provider_free(void *part) { vnr_child_provider_part_free(part); }

VELNOR_SK *vnr_ctx_compression_list_new(void) { return nullptr; }
void vnr_ctx_compression_list_free(VELNOR_SK *list) { VELNOR_sk_destroy(list); }
void *vnr_ctx_compression_part_new(VNR_LIB_CTX *) { return vnr_ctx_compression_list_new(); }
void vnr_ctx_compression_part_free(void *part) { vnr_ctx_compression_list_free(static_cast<VELNOR_SK *>(part)); }

void vnr_ctx_run_stop_handlers(VNR_LIB_CTX *ctx) { VELNOR_thread_end_for_context(ctx); }

void vnr_ctx_child_unlink(VNR_LIB_CTX *ctx) { vnr_provider_deinit_child(ctx); }

// Loads a configuration file into the context and runs its modules.
int vnr_ctx_load_config(VNR_LIB_CTX *ctx, const char *file) {
    return CONF_modules_load_config_ex(ctx, file, nullptr, 0);
}

// The legacy key-method table is not in this build: the first use of a
// name map imports nothing from it.
void vnr_namemap_legacy_key_methods(void (*)(const vnr_namemap_legacy_key *, void *), void *) {}

// Internal side of the extra-data slots.
#pragma once

#include "dravik/extradata.h"
#include "internal/exdata_block.h"

int vnr_crypto_extra_data_init(VNR_LIB_CTX *ctx);
void vnr_crypto_extra_data_cleanup(VNR_LIB_CTX *ctx);
int vnr_crypto_get_ex_new_index_ex(VNR_LIB_CTX *ctx, int class_index, long argl, void *argp,
                                   CRYPTO_EXTRA_new_fn *new_fn, CRYPTO_EXTRA_dup_fn *dup_fn,
                                   CRYPTO_EXTRA_free_fn *free_fn, int priority);
int vnr_crypto_free_extra_data_index_ex(VNR_LIB_CTX *ctx, int class_index, int index);
int vnr_crypto_init_extra_data_ex(VNR_LIB_CTX *ctx, int class_index, void *object,
                                  CRYPTO_EXTRA_DATA *holder);
VNR_LIB_CTX *vnr_crypto_extra_data_get_lib_ctx(const CRYPTO_EXTRA_DATA *holder);

// The registry of a library context (NULL: the default context): the
// contexts own the registries, and register at start-up the call that finds
// one.
void vnr_exdata_set_registry_of(CRYPTO_EXTRA_DATA_REGISTRY *(*registry_of)(VNR_LIB_CTX *ctx));

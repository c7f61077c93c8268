// The library context's record, its part indices and the internal
// operations on it.
#pragma once

#include "dravik/context.h"
#include "dravik/crypto_threads.h"
#include "dravik/stack.h"
#include "internal/exdata_block.h"

// The parts of a library context, by the index vnr_lib_ctx_get_data takes:
// VNR_LIB_CTX_PART_<name> and VNR_LIB_CTX_PART_COUNT, generated from the
// parts the components declare (PART in their CMakeLists.txt, each with its
// constructor, destructor and place in set-up and teardown; the part table
// of crypto/context.cpp is made from the same declarations).
#include "internal/context_part_ids.h"

struct vnr_lib_ctx_st {
    VNR_LOCK *lock = nullptr;
    CRYPTO_EXTRA_DATA_REGISTRY extra_data;
    VNR_TLS_KEY context_rcu_key = nullptr;
    // The parts, by index; the compression-method list (index 21) is a
    // stack, whose address that index gives.
    void *parts[VNR_LIB_CTX_PART_COUNT] = {};
    int is_child = 0;
    int diagnostics_setting = 0;
};

VNR_LIB_CTX *vnr_lib_ctx_resolve(VNR_LIB_CTX *ctx);
int vnr_lib_ctx_is_default(VNR_LIB_CTX *ctx);
int vnr_lib_ctx_is_global_default(VNR_LIB_CTX *ctx);
int vnr_lib_ctx_is_child(VNR_LIB_CTX *ctx);
void *vnr_lib_ctx_get_data(VNR_LIB_CTX *ctx, int index);
CRYPTO_EXTRA_DATA_REGISTRY *vnr_lib_ctx_get_ex_data_global(VNR_LIB_CTX *ctx);
VNR_TLS_KEY *vnr_lib_ctx_get_rcukey(VNR_LIB_CTX *ctx);
int vnr_lib_ctx_read_lock(VNR_LIB_CTX *ctx);
int vnr_lib_ctx_write_lock(VNR_LIB_CTX *ctx);
int vnr_lib_ctx_unlock(VNR_LIB_CTX *ctx);
const char *vnr_lib_ctx_describe(VNR_LIB_CTX *ctx);
void vnr_release_default_drbg_ctx(void);
void vnr_lib_ctx_default_deinit(void);

// Parts whose owners are not part of this build yet: each is a small zeroed
// record, so that a context's parts are all present from set-up to teardown.
void *vnr_ctx_placeholder_part_new(VNR_LIB_CTX *ctx);
void vnr_ctx_placeholder_part_free(void *part);

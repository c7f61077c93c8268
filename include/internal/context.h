// The library context's record, its part indices and the internal
// operations on it.
#pragma once

#include "dravik/context.h"
#include "dravik/crypto_threads.h"
#include "dravik/stack.h"
#include "internal/exdata_block.h"

// The parts of a library context, by the index vnr_lib_ctx_get_data takes.
// Each has one row in the descriptor table of crypto/context.cpp (its
// constructor, destructor and place in set-up and teardown); a new part is
// one constant here and one row there.  Indices not listed select nothing.
enum vnr_lib_ctx_part : int {
    VNR_LIB_CTX_PART_METHOD_STORE = 0,
    VNR_LIB_CTX_PART_PROVIDER_STORE = 1,
    VNR_LIB_CTX_PART_PROPERTY_DEFINITIONS = 2,
    VNR_LIB_CTX_PART_PROPERTY_STRINGS = 3,
    VNR_LIB_CTX_PART_NAMEMAP = 4,
    VNR_LIB_CTX_PART_RANDOM = 5,
    VNR_LIB_CTX_PART_NONCE_LOCK = 6,
    VNR_LIB_CTX_PART_ENCODER_STORE = 10,
    VNR_LIB_CTX_PART_DECODER_STORE = 11,
    VNR_LIB_CTX_PART_SELF_TEST_CALLBACK = 12,
    VNR_LIB_CTX_PART_GLOBAL_PROPERTIES = 14,
    VNR_LIB_CTX_PART_STORE_LOADER_STORE = 15,
    VNR_LIB_CTX_PART_PROVIDER_CONF = 16,
    VNR_LIB_CTX_PART_CORE_TRANSPORT = 17,
    VNR_LIB_CTX_PART_CHILD_PROVIDER = 18,
    VNR_LIB_CTX_PART_DECODER_CACHE = 20,
    VNR_LIB_CTX_PART_COMPRESSION_METHODS = 21,
    VNR_LIB_CTX_PART_INDICATOR_CALLBACK = 22,
    VNR_LIB_CTX_PART_COUNT = 23,
};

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

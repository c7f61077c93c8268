// The library context's record, its part indices and the internal
// operations on it.
#pragma once

#include "dravik/context.h"
#include "dravik/crypto_threads.h"
#include "dravik/stack.h"
#include "internal/exdata_block.h"

#define VNR_LIB_CTX_PART_METHOD_STORE 0
#define VNR_LIB_CTX_PART_PROVIDER_STORE 1
#define VNR_LIB_CTX_PART_PROPERTY_DEFINITIONS 2
#define VNR_LIB_CTX_PART_PROPERTY_STRINGS 3
#define VNR_LIB_CTX_PART_NAMEMAP 4
#define VNR_LIB_CTX_PART_RANDOM 5
#define VNR_LIB_CTX_PART_NONCE_LOCK 6
#define VNR_LIB_CTX_PART_ENCODER_STORE 10
#define VNR_LIB_CTX_PART_DECODER_STORE 11
#define VNR_LIB_CTX_PART_SELF_TEST_CALLBACK 12
#define VNR_LIB_CTX_PART_GLOBAL_PROPERTIES 14
#define VNR_LIB_CTX_PART_STORE_LOADER_STORE 15
#define VNR_LIB_CTX_PART_PROVIDER_CONF 16
#define VNR_LIB_CTX_PART_CORE_TRANSPORT 17
#define VNR_LIB_CTX_PART_CHILD_PROVIDER 18
#define VNR_LIB_CTX_PART_DECODER_CACHE 20
#define VNR_LIB_CTX_PART_COMPRESSION_METHODS 21
#define VNR_LIB_CTX_PART_INDICATOR_CALLBACK 22


struct vnr_lib_ctx_st {
    VNR_LOCK *lock = nullptr;
    CRYPTO_EXTRA_DATA_REGISTRY extra_data;
    void *property_string_data = nullptr;  // 3
    void *evp_method_store = nullptr;      // 0
    void *provider_store = nullptr;        // 1
    void *namemap = nullptr;               // 4
    void *property_defns = nullptr;        // 2
    void *global_properties = nullptr;     // 14
    void *drbg = nullptr;                  // 5
    void *drbg_nonce = nullptr;            // 6
    VNR_TLS_KEY context_rcu_key = nullptr;
    void *provider_conf = nullptr;         // 16
    void *bio_core = nullptr;              // 17
    void *child_provider = nullptr;        // 18
    void *decoder_store = nullptr;         // 11
    void *decoder_cache = nullptr;         // 20
    void *encoder_store = nullptr;         // 10
    void *store_loader_store = nullptr;    // 15
    void *self_test_cb = nullptr;          // 12
    void *indicator_cb = nullptr;          // 22
    void *unused_part = nullptr;
    VELNOR_SK *compression_list = nullptr;  // 21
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

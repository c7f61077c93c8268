// The provider core: provider objects, the per-context provider store with
// its fallback provider, and the core dispatch table.
#pragma once

#include "internal/callback.h"
#include "internal/refcount.h"

#include "dravik/core.h"
#include "dravik/crypto_threads.h"
#include "dravik/errtext.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "dravik/stack.h"

#define VNR_FUNC_PROVIDER_TEARDOWN 1024
#define VNR_FUNC_PROVIDER_GETTABLE_PARAMS 1025
#define VNR_FUNC_PROVIDER_GET_PARAMS 1026
#define VNR_FUNC_PROVIDER_QUERY_OPERATION 1027
#define VNR_FUNC_PROVIDER_UNQUERY_OPERATION 1028
#define VNR_FUNC_PROVIDER_GET_REASON_STRINGS 1029
#define VNR_FUNC_PROVIDER_GET_CAPABILITIES 1030
#define VNR_FUNC_PROVIDER_SELF_TEST 1031
#define VNR_FUNC_PROVIDER_RANDOM_BYTES 1032

#define VNR_FUNC_CORE_GETTABLE_PARAMS 1
#define VNR_FUNC_CORE_GET_PARAMS 2
#define VNR_FUNC_CORE_THREAD_START 3
#define VNR_FUNC_CORE_GET_LIBCTX 4
#define VNR_FUNC_CORE_START_ERROR 5
#define VNR_FUNC_CORE_SET_ERROR_LOCATION 6
#define VNR_FUNC_CORE_VSET_ERROR_REASON 7
#define VNR_FUNC_CORE_PLACE_ERROR_MARK 8
#define VNR_FUNC_CORE_DROP_ERROR_MARK 9
#define VNR_FUNC_CORE_UNWIND_TO_ERROR_MARK 10
#define VNR_FUNC_CORE_OBJ_ADD_SIGID 11
#define VNR_FUNC_CORE_OBJ_CREATE 12
#define VNR_FUNC_CRYPTO_ALLOC 20
#define VNR_FUNC_CRYPTO_ALLOC_ZEROED 21
#define VNR_FUNC_CRYPTO_DEALLOC 22
#define VNR_FUNC_CRYPTO_DEALLOC_WIPED 23
#define VNR_FUNC_CRYPTO_RESIZE 24
#define VNR_FUNC_CRYPTO_RESIZE_WIPED 25
#define VNR_FUNC_CRYPTO_SECHEAP_ALLOC 26
#define VNR_FUNC_CRYPTO_SECHEAP_ALLOC_ZEROED 27
#define VNR_FUNC_CRYPTO_SECHEAP_DEALLOC 28
#define VNR_FUNC_CRYPTO_SECHEAP_DEALLOC_WIPED 29
#define VNR_FUNC_CRYPTO_SECHEAP_CONTAINS 30
#define VNR_FUNC_VELNOR_WIPE 31
#define VNR_FUNC_INDICATOR_CB 95
#define VNR_FUNC_CLEANUP_USER_ENTROPY 96
#define VNR_FUNC_CLEANUP_USER_NONCE 97
#define VNR_FUNC_GET_USER_ENTROPY 98
#define VNR_FUNC_GET_USER_NONCE 99
#define VNR_FUNC_SELF_TEST_CB 100
#define VNR_FUNC_GET_ENTROPY 101
#define VNR_FUNC_CLEANUP_ENTROPY 102
#define VNR_FUNC_GET_NONCE 103
#define VNR_FUNC_CLEANUP_NONCE 104
#define VNR_FUNC_PROVIDER_REGISTER_CHILD_CB 105
#define VNR_FUNC_PROVIDER_DEREGISTER_CHILD_CB 106
#define VNR_FUNC_PROVIDER_NAME 107
#define VNR_FUNC_PROVIDER_GET0_PROVIDER_CTX 108
#define VNR_FUNC_PROVIDER_GET0_DISPATCH 109
#define VNR_FUNC_PROVIDER_UP_REF 110
#define VNR_FUNC_PROVIDER_FREE 111

struct VNR_PROVIDER_STORE;

struct INFOPAIR {
    char *name;
    char *value;
};

struct VNR_PROVIDER_INFO {
    char *name;
    char *path;
    VNR_provider_init_fn *init;
    VELNOR_SK *parameters;
    unsigned is_fallback;
};

typedef int (*vnr_child_create_fn)(const VNR_CORE_HANDLE *provider, void *cbdata);
typedef int (*vnr_child_remove_fn)(const VNR_CORE_HANDLE *provider, void *cbdata);
typedef int (*vnr_child_global_props_fn)(const char *props, void *cbdata);

struct vnr_provider_st {
    unsigned initialised : 1;
    unsigned activated : 1;
    VNR_LOCK *state_lock;
    vnr::refcount references;
    VNR_LOCK *activation_lock;
    int activations;
    char *name;
    char *path;
    void *module;
    // The entry point and the provider's functions, each with its kind: a
    // built-in provider's are the library's own, an added provider's are
    // decided when its dispatch table is handed in.
    vnr::callback<VNR_provider_init_fn *> entry_point;
    VELNOR_SK *parameters;
    VNR_LIB_CTX *libctx;
    VNR_PROVIDER_STORE *store;
    int error_library;
    ERR_TEXT_ITEM *error_texts;
    vnr::callback<void (*)(void *)> teardown;
    vnr::callback<const VNR_PARAM *(*)(void *)> gettable_params;
    vnr::callback<int (*)(void *, VNR_PARAM *)> get_params;
    vnr::callback<int (*)(void *, const char *, VNR_CALLBACK *, void *)> get_capabilities;
    vnr::callback<int (*)(void *)> self_test;
    vnr::callback<int (*)(void *, int, void *, size_t, unsigned int)> random_bytes;
    vnr::callback<const VNR_ALGORITHM *(*)(void *, int, int *)> query_operation;
    vnr::callback<void (*)(void *, int, const VNR_ALGORITHM *)> unquery_operation;
    unsigned char *operation_bits;
    size_t operation_bits_sz;
    VNR_LOCK *opbits_lock;
    const VNR_CORE_HANDLE *handle;
    unsigned is_child : 1;
    void *provctx;
    const VNR_DISPATCH *dispatch;
    // 1 for the built-in providers, whose code is the library's own.
    unsigned own_code : 1;
};

// A function of a provider's dispatch table, read at its number's type
// (vnr::dispatch_fn), with its kind: the library's own for a built-in
// provider, else asked of exec now.  Front ends keep the result in their
// method records.
template <typename F>
vnr::callback<F> vnr_provider_function(const VNR_PROVIDER *prov, F fn) {
    return prov && prov->own_code ? vnr::callback<F>::own(fn) : vnr::outside(fn);
}

// The core dispatch table every provider receives.
const VNR_DISPATCH *vnr_core_dispatch_table(void);

int vnr_provider_up_ref(VNR_PROVIDER *prov);
void vnr_provider_free(VNR_PROVIDER *prov);
int vnr_provider_activate(VNR_PROVIDER *prov, int upcalls, int aschild);
int vnr_provider_deactivate(VNR_PROVIDER *prov, int removechildren);
int vnr_provider_set_module_path(VNR_PROVIDER *prov, const char *path);
int vnr_provider_set_child(VNR_PROVIDER *prov, const VNR_CORE_HANDLE *handle);
int vnr_provider_is_child(const VNR_PROVIDER *prov);
const VNR_CORE_HANDLE *vnr_provider_get_parent(const VNR_PROVIDER *prov);
const VNR_ALGORITHM *vnr_provider_query_operation(const VNR_PROVIDER *prov, int operation_id, int *no_cache);
void vnr_provider_unquery_operation(const VNR_PROVIDER *prov, int operation_id, const VNR_ALGORITHM *algs);
const VNR_PARAM *vnr_provider_gettable_params(const VNR_PROVIDER *prov);
int vnr_provider_get_params(const VNR_PROVIDER *prov, VNR_PARAM *params);
int vnr_provider_get_capabilities(const VNR_PROVIDER *prov, const char *capability, VNR_CALLBACK *cb, void *arg);
int vnr_provider_self_test(const VNR_PROVIDER *prov);
int vnr_provider_random_bytes(const VNR_PROVIDER *prov, int which, void *buf, size_t n, unsigned int strength);
void vnr_provider_teardown(const VNR_PROVIDER *prov);
VNR_LIB_CTX *vnr_provider_get_libctx(const VNR_PROVIDER *prov);
void *vnr_provider_get_ctx(const VNR_PROVIDER *prov);
const VNR_DISPATCH *vnr_provider_get0_dispatch(const VNR_PROVIDER *prov);
const char *vnr_provider_get0_name(const VNR_PROVIDER *prov);
void *vnr_provider_module(const VNR_PROVIDER *prov);
const char *vnr_provider_module_path(const VNR_PROVIDER *prov);
int vnr_provider_set_operation_bit(VNR_PROVIDER *prov, size_t bitnum);
int vnr_provider_test_operation_bit(VNR_PROVIDER *prov, size_t bitnum, int *result);

// The provider store.
void *vnr_provider_store_new(VNR_LIB_CTX *ctx);
void vnr_provider_store_free(void *store);
VNR_PROVIDER *vnr_provider_find(VNR_LIB_CTX *ctx, const char *name, int noconfig);
VNR_PROVIDER *vnr_provider_new(VNR_LIB_CTX *ctx, const char *name, VNR_provider_init_fn *init_function,
                               const VNR_PARAM *params);
int vnr_provider_add_to_store(VNR_PROVIDER *prov, VNR_PROVIDER **actualprov, int retain_fallbacks);
int vnr_provider_info_add_to_store(VNR_LIB_CTX *ctx, VNR_PROVIDER_INFO *entry);
int vnr_provider_info_add_parameter(VNR_PROVIDER_INFO *entry, const char *name, const char *value);
void vnr_provider_info_clear(VNR_PROVIDER_INFO *entry);
int vnr_provider_disable_fallback_loading(VNR_LIB_CTX *ctx);
int vnr_provider_doall_activated(VNR_LIB_CTX *ctx, int (*cb)(VNR_PROVIDER *provider, void *cbdata), void *cbdata);
int vnr_provider_register_child_cb(const VNR_CORE_HANDLE *handle, vnr_child_create_fn create_cb,
                                   vnr_child_remove_fn remove_cb, vnr_child_global_props_fn global_props_cb,
                                   void *cbdata);
void vnr_provider_deregister_child_cb(const VNR_CORE_HANDLE *handle);
int vnr_provider_notify_default_properties(VNR_LIB_CTX *ctx, const char *props);
// Activates the fallback provider of the context's store when it is due.
int vnr_provider_activate_fallbacks_of(VNR_LIB_CTX *ctx);

// The random generators' calls that the core makes, which the generators
// register at start-up: the entropy and nonce calls its dispatch table
// offers the providers (the seed callbacks of the provider's library
// context), and the checks of a provider of random bytes that loads or
// unloads against the source the context is configured to draw from.
struct vnr_core_rand_calls {
    size_t (*get_entropy)(VNR_LIB_CTX *ctx, unsigned char **pout, int entropy, size_t min_len, size_t max_len);
    size_t (*get_user_entropy)(VNR_LIB_CTX *ctx, unsigned char **pout, int entropy, size_t min_len, size_t max_len);
    void (*cleanup_entropy)(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);
    void (*cleanup_user_entropy)(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);
    size_t (*get_nonce)(VNR_LIB_CTX *ctx, unsigned char **pout, size_t min_len, size_t max_len, const void *salt,
                        size_t salt_len);
    size_t (*get_user_nonce)(VNR_LIB_CTX *ctx, unsigned char **pout, size_t min_len, size_t max_len,
                             const void *salt, size_t salt_len);
    void (*cleanup_nonce)(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);
    void (*cleanup_user_nonce)(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);
    int (*check_random_provider_on_load)(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov);
    int (*check_random_provider_on_unload)(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov);
};
void vnr_core_set_rand_calls(const vnr_core_rand_calls *calls);

// The decoders' cache of decoding chains, emptied whenever the set of
// decoders a context offers or its default query changes: the decoders
// register the call at start-up; 1 when nothing is registered.
void vnr_core_set_decoder_cache_flush(int (*flush)(VNR_LIB_CTX *ctx));
int vnr_core_decoder_cache_flush(VNR_LIB_CTX *ctx);

// The built-in providers the store starts by name: the table is generated
// by the build from the providers' declarations (providers/CMakeLists.txt),
// so that the store names none of their entry points.
struct vnr_builtin_provider {
    const char *name;
    VNR_provider_init_fn *init;
    bool fallback;  // activated when no provider was loaded explicitly
};
// The rows end with one whose name is null.  (No separate count: a small
// constant of its own would stand in the writable small-data section of the
// PowerPC build, where position-independent code has no read-only one.)
extern const vnr_builtin_provider vnr_builtin_providers[];

// The built-in providers' entry points (providers/).
VNR_provider_init_fn vnr_default_provider_init;
VNR_provider_init_fn vnr_legacy_provider_init;
VNR_provider_init_fn vnr_base_provider_init;
VNR_provider_init_fn vnr_null_provider_init;

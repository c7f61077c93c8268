// The MAC and key-derivation method records and contexts of the front end.
#pragma once

#include "dravik/evp.h"
#include "internal/callback.h"
#include "internal/refcount.h"

#include <cstddef>

typedef void *(*vnr_mac_newctx_fn)(void *provctx);
typedef void *(*vnr_mac_dupctx_fn)(void *algctx);
typedef void (*vnr_mac_freectx_fn)(void *algctx);
typedef int (*vnr_mac_init_fn)(void *algctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]);
typedef int (*vnr_mac_update_fn)(void *algctx, const unsigned char *data, size_t datalen);
typedef int (*vnr_mac_final_fn)(void *algctx, unsigned char *out, size_t *outl, size_t outsize);
typedef int (*vnr_mac_get_params_fn)(VNR_PARAM params[]);
typedef int (*vnr_mac_get_ctx_params_fn)(void *algctx, VNR_PARAM params[]);
typedef int (*vnr_mac_set_ctx_params_fn)(void *algctx, const VNR_PARAM params[]);
typedef const VNR_PARAM *(*vnr_mac_gettable_params_fn)(void *provctx);
typedef const VNR_PARAM *(*vnr_mac_ctx_params_fn)(void *algctx, void *provctx);
typedef int (*vnr_mac_init_skey_fn)(void *algctx, void *keydata, const VNR_PARAM params[]);

struct evp_mac_st {
    VNR_PROVIDER *prov;
    int name_id;
    char *type_name;
    const char *description;
    vnr::refcount refcnt;
    vnr::callback<vnr_mac_newctx_fn> newctx;
    vnr::callback<vnr_mac_dupctx_fn> dupctx;
    vnr::callback<vnr_mac_freectx_fn> freectx;
    vnr::callback<vnr_mac_init_fn> init;
    vnr::callback<vnr_mac_update_fn> update;
    vnr::callback<vnr_mac_final_fn> final;
    vnr::callback<vnr_mac_gettable_params_fn> gettable_params;
    vnr::callback<vnr_mac_ctx_params_fn> gettable_ctx_params;
    vnr::callback<vnr_mac_ctx_params_fn> settable_ctx_params;
    vnr::callback<vnr_mac_get_params_fn> get_params;
    vnr::callback<vnr_mac_get_ctx_params_fn> get_ctx_params;
    vnr::callback<vnr_mac_set_ctx_params_fn> set_ctx_params;
    vnr::callback<vnr_mac_init_skey_fn> init_skey;
};

struct evp_mac_ctx_st {
    EVP_MAC *meth;
    void *algctx;
    // The output size the final last asked the implementation for (0: ask
    // again), kept from one message to the next while the context restarts
    // with no key and no parameters and none were set since its last init;
    // saves the parameter query on every message of a reused context.
    size_t mac_size;
    bool params_set;  // parameters set since the last init
};

typedef void *(*vnr_kdf_newctx_fn)(void *provctx);
typedef void *(*vnr_kdf_dupctx_fn)(void *algctx);
typedef void (*vnr_kdf_freectx_fn)(void *algctx);
typedef void (*vnr_kdf_reset_fn)(void *algctx);
typedef int (*vnr_kdf_derive_fn)(void *algctx, unsigned char *key, size_t keylen, const VNR_PARAM params[]);
typedef const VNR_PARAM *(*vnr_kdf_gettable_params_fn)(void *provctx);
typedef const VNR_PARAM *(*vnr_kdf_ctx_params_fn)(void *algctx, void *provctx);
typedef int (*vnr_kdf_get_params_fn)(VNR_PARAM params[]);
typedef int (*vnr_kdf_get_ctx_params_fn)(void *algctx, VNR_PARAM params[]);
typedef int (*vnr_kdf_set_ctx_params_fn)(void *algctx, const VNR_PARAM params[]);

struct evp_kdf_st {
    VNR_PROVIDER *prov;
    int name_id;
    char *type_name;
    const char *description;
    vnr::refcount refcnt;
    vnr::callback<vnr_kdf_newctx_fn> newctx;
    vnr::callback<vnr_kdf_dupctx_fn> dupctx;
    vnr::callback<vnr_kdf_freectx_fn> freectx;
    vnr::callback<vnr_kdf_reset_fn> reset;
    vnr::callback<vnr_kdf_derive_fn> derive;
    vnr::callback<vnr_kdf_gettable_params_fn> gettable_params;
    vnr::callback<vnr_kdf_ctx_params_fn> gettable_ctx_params;
    vnr::callback<vnr_kdf_ctx_params_fn> settable_ctx_params;
    vnr::callback<vnr_kdf_get_params_fn> get_params;
    vnr::callback<vnr_kdf_get_ctx_params_fn> get_ctx_params;
    vnr::callback<vnr_kdf_set_ctx_params_fn> set_ctx_params;
};

struct evp_kdf_ctx_st {
    EVP_KDF *meth;
    void *algctx;
};

// Record construction of the generic fetch (operation 3 and 4).
void *evp_mac_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);
void *evp_kdf_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);
EVP_MAC *evp_mac_fetch_from_prov(VNR_PROVIDER *prov, const char *algorithm, const char *properties);

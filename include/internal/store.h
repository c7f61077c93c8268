// The store framework's records and the calls its files share: the loader
// record of both origins (registered under a scheme, or built from a
// provider's dispatch table), the session, the result record and the
// search criterion.  Every function that comes from outside (a registered
// loader's slots, a provider's functions, the post-processing callback) is
// kept with its kind, so a 68k function is called as one.
#pragma once

#include "dravik/stack.h"
#include "dravik/store.h"
#include "internal/callback.h"
#include "internal/dispatch.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/passphrase.h"
#include "internal/refcount.h"


struct vnr_store_loader_st {
    // Registered loaders.
    const char *scheme;
    ENGINE *engine;
    vnr::callback<VNR_STORE_open_fn> open;
    vnr::callback<VNR_STORE_attach_fn> attach;
    vnr::callback<VNR_STORE_ctrl_fn> ctrl;
    vnr::callback<VNR_STORE_expect_fn> expect;
    vnr::callback<VNR_STORE_find_fn> find;
    vnr::callback<VNR_STORE_load_fn> load;
    vnr::callback<VNR_STORE_eof_fn> eof;
    vnr::callback<VNR_STORE_error_fn> error;
    vnr::callback<VNR_STORE_close_fn> closefn;
    vnr::callback<VNR_STORE_open_ex_fn> open_ex;

    // Provider loaders.
    VNR_PROVIDER *prov;
    int scheme_id;
    const char *propdef;
    const char *description;
    vnr::refcount refcnt;
    vnr::callback<vnr::func::STORE_OPEN::pointer> p_open;
    vnr::callback<vnr::func::STORE_ATTACH::pointer> p_attach;
    vnr::callback<vnr::func::STORE_SETTABLE_CTX_PARAMS::pointer> p_settable_ctx_params;
    vnr::callback<vnr::func::STORE_SET_CTX_PARAMS::pointer> p_set_ctx_params;
    vnr::callback<vnr::func::STORE_LOAD::pointer> p_load;
    vnr::callback<vnr::func::STORE_EOF::pointer> p_eof;
    vnr::callback<vnr::func::STORE_CLOSE::pointer> p_close;
    vnr::callback<vnr::func::STORE_EXPORT_OBJECT::pointer> p_export_object;
    vnr::callback<vnr::func::STORE_DELETE::pointer> p_delete;
    vnr::callback<vnr::func::STORE_OPEN_EX::pointer> p_open_ex;
};

struct vnr_store_ctx_st {
    const VNR_STORE_LOADER *loader;  // the registered one, or fetched_loader
    VNR_STORE_LOADER *fetched_loader;  // one reference; NULL for a registered loader
    void *loader_ctx;
    vnr::callback<VNR_STORE_post_process_info_fn> post_process;
    void *post_process_data;
    int expected_type;
    char *properties;  // owned copy
    int loading;
    int error_flag;
    VELNOR_SK *cached_info;  // VNR_STORE_INFO records still to hand out
    VNR_PASSPHRASE_DATA pwdata;
};

struct vnr_store_info_st {
    int type;
    union {
        void *data;
        struct {
            char *name;
            char *desc;
        } name;
        EVP_PKEY *params;
        EVP_PKEY *pubkey;
        EVP_PKEY *pkey;
        X509 *x509;
        X509_CRL *crl;
    } _;
};

struct vnr_store_search_st {
    int search_type;
    X509_NAME *name;
    const ASN1_INTEGER *serial;
    const EVP_MD *digest;
    const unsigned char *string;
    size_t stringlength;
};

// An owned text of the library's allocator.
inline void vnr_store_text_free(char *p) { VNR_free(p); }
using vnr_store_text = vnr::handle<char, vnr_store_text_free>;
inline void vnr_store_bytes_free(unsigned char *p) { VNR_free(p); }

// The registry (store_register.cpp).
int vnr_store_register_loader_int(VNR_STORE_LOADER *loader);
const VNR_STORE_LOADER *vnr_store_get0_loader_int(const char *scheme);
VNR_STORE_LOADER *vnr_store_unregister_loader_int(const char *scheme);
void vnr_store_destroy_loaders_int(void);

// Provider loaders (store_meth.cpp).
int vnr_store_loader_get_number(const VNR_STORE_LOADER *loader);
int vnr_store_loader_store_cache_flush(VNR_LIB_CTX *libctx);
int vnr_store_loader_store_remove_all_provided(const VNR_PROVIDER *prov);

// Sessions (store_lib.cpp).
int vnr_store_close_it(VNR_STORE_CTX *ctx);
int vnr_store_loader_set_params(VNR_STORE_LOADER *loader, void *loader_ctx, const VNR_PARAM params[],
                                const char *propq);

// What a provider loader's result callback gets (store_result.cpp): the
// record it makes, and the session.
struct vnr_store_load_result_data {
    VNR_STORE_INFO *v;
    VNR_STORE_CTX *ctx;
};
int vnr_store_handle_load_result(const VNR_PARAM params[], void *arg);

// The library's stop hook: the registry torn down.
void vnr_store_cleanup_int(void);

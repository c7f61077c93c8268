// The records of the certificate store, its cache entries, lookups and
// lookup methods (crypto/x509/x509_lu.cpp, x509_meth.cpp).
//
// Callbacks and method slots come from callers (or are the library's own
// constants in a built-in method) and are kept as vnr::callback, their
// kind (native or 68k) decided when they are set.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/extradata.h"
#include "dravik/x509_store.h"
#include "internal/callback.h"

#include <cstdint>

struct x509_object_st {
    int32_t type;  // X509_LU_NONE, X509_LU_X509 or X509_LU_CRL
    union {
        void *ptr;
        X509 *x509;
        X509_CRL *crl;
    } data;  // the entry holds one reference
};

// Twelve slots in this order; any but the name may be empty.  A built-in
// method is a constant of its file; a caller's is made by
// X509_LOOKUP_meth_new, which owns the copy of the name.
struct x509_lookup_method_st {
    const char *name;
    vnr::callback<X509_LOOKUP_new_item_fn> new_item;
    vnr::callback<X509_LOOKUP_free_fn> free;
    vnr::callback<X509_LOOKUP_init_fn> init;
    vnr::callback<X509_LOOKUP_shutdown_fn> shutdown;
    vnr::callback<X509_LOOKUP_ctrl_fn> ctrl;
    vnr::callback<X509_LOOKUP_get_by_subject_fn> get_by_subject;
    vnr::callback<X509_LOOKUP_get_by_issuer_serial_fn> get_by_issuer_serial;
    vnr::callback<X509_LOOKUP_get_by_fingerprint_fn> get_by_fingerprint;
    vnr::callback<X509_LOOKUP_get_by_alias_fn> get_by_alias;
    vnr::callback<X509_LOOKUP_get_by_subject_ex_fn> get_by_subject_ex;
    vnr::callback<X509_LOOKUP_ctrl_ex_fn> ctrl_ex;
};

struct x509_lookup_st {
    int32_t init;  // zero at creation
    int32_t skip;  // set: every search passes this lookup over
    const X509_LOOKUP_METHOD *method;
    void *method_data;
    X509_STORE *store_ctx;  // the owning store, once added
};

// The twelve callbacks of a store and of a verification context, in their
// order; the record's fields of these names.
#define VNR_X509_VERIFY_CALLBACKS \
    vnr::callback<X509_STORE_CTX_verify_fn> verify; \
    vnr::callback<X509_STORE_CTX_verify_cb> verify_cb; \
    vnr::callback<X509_STORE_CTX_get_issuer_fn> get_issuer; \
    vnr::callback<X509_STORE_CTX_check_issued_fn> check_issued; \
    vnr::callback<X509_STORE_CTX_check_revocation_fn> check_revocation; \
    vnr::callback<X509_STORE_CTX_get_crl_fn> get_crl; \
    vnr::callback<X509_STORE_CTX_check_crl_fn> check_crl; \
    vnr::callback<X509_STORE_CTX_cert_crl_fn> cert_crl; \
    vnr::callback<X509_STORE_CTX_check_policy_fn> check_policy; \
    vnr::callback<X509_STORE_CTX_lookup_certs_fn> lookup_certs; \
    vnr::callback<X509_STORE_CTX_lookup_crls_fn> lookup_crls; \
    vnr::callback<X509_STORE_CTX_cleanup_fn> cleanup;

struct x509_store_st {
    int32_t cache;             // 1 from creation
    VELNOR_SK *objs;           // of X509_OBJECT, in the object order once sorted
    VELNOR_SK *get_cert_methods;  // of X509_LOOKUP, in the order added
    X509_VERIFY_PARAM *param;  // owned
    VNR_X509_VERIFY_CALLBACKS
    CRYPTO_EXTRA_DATA ex_data;  // class 4
    int32_t references;         // changed atomically
    VNR_LOCK *lock;             // guards objs
};

// Adds a certificate (crl 0) or a revocation list (crl 1) to the cache:
// 1 when added or already cached, 0 on failure (nothing raised).
int vnr_x509_store_add(X509_STORE *store, void *x, int crl);

// The store search of a verification context: the cache, then the lookups
// (on a miss, and always for revocation lists).  1 found (a reference
// taken for ret when it is non-null), 0 not found, -1 error.
int vnr_x509_store_ctx_get_by_subject(const X509_STORE_CTX *ctx, X509_LOOKUP_TYPE type, const X509_NAME *name,
                                      X509_OBJECT *ret);

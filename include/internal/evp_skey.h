// The symmetric key manager's record and the opaque symmetric key, with
// their internal calls: the fetch from one provider and the call-throughs
// (crypto/evp/skeymgmt_meth.cpp) and the making of an opaque key
// (crypto/evp/s_lib.cpp).  Also the slot type of every fetched method
// record: each slot is filled from a provider's dispatch table and may be
// 68k code, so it is a vnr::callback of the signature its function number
// stands for (internal/dispatch.h).
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/evp_skey.h"
#include "dravik/self_test.h"
#include "internal/callback.h"
#include "internal/dispatch.h"
#include "internal/refcount.h"
#include "internal/shared_count.h"

// The slot that holds a function of one dispatch number.
template <typename Func>
using evp_slot = vnr::callback<typename Func::pointer>;

struct evp_skeymgmt_st {
    int name_id;
    char *type_name;
    const char *description;
    VNR_PROVIDER *prov;
    vnr::shared_count refcnt;

    evp_slot<vnr::func::SKEYMGMT_IMP_SETTABLE_PARAMS> imp_settable_params;
    evp_slot<vnr::func::SKEYMGMT_IMPORT> import_fn;
    evp_slot<vnr::func::SKEYMGMT_EXPORT> export_fn;
    evp_slot<vnr::func::SKEYMGMT_GEN_SETTABLE_PARAMS> gen_settable_params;
    evp_slot<vnr::func::SKEYMGMT_GENERATE> generate;
    evp_slot<vnr::func::SKEYMGMT_GET_KEY_ID> get_key_id;
    evp_slot<vnr::func::SKEYMGMT_FREE> free;
};

// An opaque key: immutable once made, shared by counted references.  The
// lock is made with the key for its provider's and callers' use; the front
// end takes none.
struct evp_skey_st {
    vnr::refcount references;
    VNR_LOCK *lock;
    void *keydata;           // owned: freed through skeymgmt's free
    EVP_SKEYMGMT *skeymgmt;  // one counted reference
};

// evp_skey_alloc takes over the caller's reference on the key manager
// when it succeeds.
EVP_SKEYMGMT *evp_skeymgmt_fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties);
void *evp_skeymgmt_import(const EVP_SKEYMGMT *skeymgmt, int selection, const VNR_PARAM params[]);
void *evp_skeymgmt_generate(const EVP_SKEYMGMT *skeymgmt, const VNR_PARAM params[]);
int evp_skeymgmt_export(const EVP_SKEYMGMT *skeymgmt, void *keydata, int selection, VNR_CALLBACK *param_cb,
                        void *cbarg);
void evp_skeymgmt_freedata(const EVP_SKEYMGMT *skeymgmt, void *keydata);
EVP_SKEY *evp_skey_alloc(EVP_SKEYMGMT *skeymgmt);
EVP_SKEY *evp_skey_alloc_fetch(VNR_LIB_CTX *libctx, const char *skeymgmtname, const char *propquery);

// An opaque key's provider key data and the provider of its key manager.
void *vnr_skey_keydata(const EVP_SKEY *skey);
const VNR_PROVIDER *vnr_skey_provider(const EVP_SKEY *skey);

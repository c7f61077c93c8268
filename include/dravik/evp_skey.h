// Opaque symmetric keys: a secret key held by a provider, behind a handle
// (EVP_SKEY), with the key managers that hold such keys (EVP_SKEYMGMT,
// fetched like the other method records, operation 15).  Ciphers and MACs
// are initialised with them.
#ifndef DRAVIK_EVP_SKEY_H
#define DRAVIK_EVP_SKEY_H

#include "dravik/evp.h"
#include "dravik/params.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_skeymgmt_st EVP_SKEYMGMT;

// Selections of a symmetric key's transfers: the secret bytes alone, and
// everything the key manager holds.
#define VNR_SKEYMGMT_SELECT_SECRET_KEY 0x02
#define VNR_SKEYMGMT_SELECT_ALL 0x03
// The parameter that carries the raw secret (an octet string).
#define VNR_SKEY_PARAM_RAW_BYTES "raw-bytes"

EVP_SKEYMGMT *EVP_SKEYMGMT_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties);
void EVP_SKEYMGMT_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(EVP_SKEYMGMT *skeymgmt, void *arg), void *arg);
int EVP_SKEYMGMT_up_ref(EVP_SKEYMGMT *skeymgmt);
void EVP_SKEYMGMT_free(EVP_SKEYMGMT *skeymgmt);
const VNR_PROVIDER *EVP_SKEYMGMT_get0_provider(const EVP_SKEYMGMT *skeymgmt);
const char *EVP_SKEYMGMT_get0_name(const EVP_SKEYMGMT *skeymgmt);
const char *EVP_SKEYMGMT_get0_description(const EVP_SKEYMGMT *skeymgmt);
int EVP_SKEYMGMT_is_a(const EVP_SKEYMGMT *skeymgmt, const char *name);
int EVP_SKEYMGMT_names_do_all(const EVP_SKEYMGMT *skeymgmt, void (*fn)(const char *name, void *data), void *data);
const VNR_PARAM *EVP_SKEYMGMT_get0_imp_settable_params(const EVP_SKEYMGMT *skeymgmt);
const VNR_PARAM *EVP_SKEYMGMT_get0_gen_settable_params(const EVP_SKEYMGMT *skeymgmt);

EVP_SKEY *EVP_SKEY_import(VNR_LIB_CTX *libctx, const char *skeymgmtname, const char *propquery, int selection,
                          const VNR_PARAM *params);
EVP_SKEY *EVP_SKEY_import_raw_key(VNR_LIB_CTX *libctx, const char *skeymgmtname, const unsigned char *key,
                                  size_t keylen, const char *propquery);
EVP_SKEY *EVP_SKEY_generate(VNR_LIB_CTX *libctx, const char *skeymgmtname, const char *propquery,
                            const VNR_PARAM *params);
int EVP_SKEY_export(const EVP_SKEY *skey, int selection, int (*export_cb)(const VNR_PARAM params[], void *arg),
                    void *export_cbarg);
int EVP_SKEY_get0_raw_key(const EVP_SKEY *skey, const unsigned char **key, size_t *len);
const char *EVP_SKEY_get0_key_id(const EVP_SKEY *skey);
const char *EVP_SKEY_get0_skeymgmt_name(const EVP_SKEY *skey);
const char *EVP_SKEY_get0_provider_name(const EVP_SKEY *skey);
int EVP_SKEY_is_a(const EVP_SKEY *skey, const char *name);
int EVP_SKEY_up_ref(EVP_SKEY *skey);
void EVP_SKEY_free(EVP_SKEY *skey);
EVP_SKEY *EVP_SKEY_to_provider(EVP_SKEY *skey, VNR_LIB_CTX *libctx, VNR_PROVIDER *prov, const char *propquery);


#ifdef __cplusplus
}
#endif

#endif

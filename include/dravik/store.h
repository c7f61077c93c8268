// Stand-in header: crypto/standin/store.cpp
/* The store framework: sessions on store URIs that yield names,
 * certificates, revocation lists and keys one by one, with search
 * criteria.  Until the framework is built, opening a session fails: no
 * store loader is registered. */
#ifndef DRAVIK_STORE_H
#define DRAVIK_STORE_H

#include "dravik/params.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct ui_method_st UI_METHOD;
typedef struct X509_name_st X509_NAME;
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct vnr_store_ctx_st VNR_STORE_CTX;
typedef struct vnr_store_info_st VNR_STORE_INFO;
typedef struct vnr_store_search_st VNR_STORE_SEARCH;

/* Object types of VNR_STORE_INFO_get_type. */
#define VNR_STORE_INFO_NAME 1
#define VNR_STORE_INFO_PARAMS 2
#define VNR_STORE_INFO_PUBKEY 3
#define VNR_STORE_INFO_PKEY 4
#define VNR_STORE_INFO_CERT 5
#define VNR_STORE_INFO_CRL 6

typedef VNR_STORE_INFO *(*VNR_STORE_post_process_info_fn)(VNR_STORE_INFO *info, void *data);

VNR_STORE_CTX *VNR_STORE_open_ex(const char *uri, VNR_LIB_CTX *libctx, const char *propq,
                                 const UI_METHOD *ui_method, void *ui_data, const VNR_PARAM params[],
                                 VNR_STORE_post_process_info_fn post_process, void *post_process_data);
int VNR_STORE_find(VNR_STORE_CTX *ctx, const VNR_STORE_SEARCH *search);
VNR_STORE_INFO *VNR_STORE_load(VNR_STORE_CTX *ctx);
int VNR_STORE_eof(VNR_STORE_CTX *ctx);
int VNR_STORE_close_and_free(VNR_STORE_CTX *ctx);

int VNR_STORE_INFO_get_type(const VNR_STORE_INFO *info);
const char *VNR_STORE_INFO_get0_NAME(const VNR_STORE_INFO *info);
X509 *VNR_STORE_INFO_get0_CERT(const VNR_STORE_INFO *info);
X509_CRL *VNR_STORE_INFO_get0_CRL(const VNR_STORE_INFO *info);
void VNR_STORE_INFO_free(VNR_STORE_INFO *info);

VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_name(X509_NAME *name);
void VNR_STORE_SEARCH_free(VNR_STORE_SEARCH *search);

#ifdef __cplusplus
}
#endif

#endif

/* The store framework: sessions on store URIs (a path, or any scheme a
 * loader serves) that yield names, parameters, keys, certificates and
 * revocation lists one by one as typed result records, with search
 * criteria; and the store loaders, registered by an application under a
 * URI scheme or fetched from providers by scheme. */
#ifndef DRAVIK_STORE_H
#define DRAVIK_STORE_H

#include "dravik/params.h"

#include <stdarg.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Declares both sides of a store: the calls an application makes on a session, and the hooks a
   loader supplies to serve one. A session starts from a URI or from an existing BIO, may be
   narrowed by an expected type or a search criterion, and then hands out records until the end is
   reported. Each record pairs a type number with an untyped object, and the typed constructors and
   getters wrap that pair. On the loader side, an object is created for a scheme, given its hooks
   one by one and then registered. The structs are incomplete here, so all access goes through
   functions. */
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct vnr_provider_st VNR_PROVIDER;
typedef struct ui_method_st UI_METHOD;
typedef struct X509_name_st X509_NAME;
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_st EVP_MD;
typedef struct engine_st ENGINE;
typedef struct asn1_string_st ASN1_INTEGER;
typedef struct bio_st BIO;
/* The session an application holds. It is a different type from VNR_STORE_LOADER_CTX, which is
   what the hooks of a registered loader work on. */
typedef struct vnr_store_ctx_st VNR_STORE_CTX;
typedef struct vnr_store_info_st VNR_STORE_INFO;
typedef struct vnr_store_search_st VNR_STORE_SEARCH;
typedef struct vnr_store_loader_st VNR_STORE_LOADER;
/* A registered loader's own session object: opaque to the framework. */
typedef struct vnr_store_loader_ctx_st VNR_STORE_LOADER_CTX;

/* Object types of VNR_STORE_INFO_get_type and VNR_STORE_expect. */
#define VNR_STORE_INFO_NAME 1
/* Types 2, 3 and 4 all carry an EVP_PKEY, so the type number, not the pointer type, is what tells
   these records apart. */
#define VNR_STORE_INFO_PARAMS 2
#define VNR_STORE_INFO_PUBKEY 3
#define VNR_STORE_INFO_PKEY 4
#define VNR_STORE_INFO_CERT 5
#define VNR_STORE_INFO_CRL 6

/* Search types of VNR_STORE_SEARCH_get_type and VNR_STORE_supports_search. */
#define VNR_STORE_SEARCH_BY_NAME 1
#define VNR_STORE_SEARCH_BY_ISSUER_SERIAL 2
#define VNR_STORE_SEARCH_BY_KEY_FINGERPRINT 3
#define VNR_STORE_SEARCH_BY_ALIAS 4

/* Control commands of VNR_STORE_ctrl: 1 takes an int * (use secure memory). */
#define VNR_STORE_C_USE_SECMEM 1

/* The signature lets the callback hand back a record other than the one it received. The data
   pointer is untyped, so the callback and the code that opens the session must agree on what it
   points to. */
typedef VNR_STORE_INFO *(*VNR_STORE_post_process_info_fn)(VNR_STORE_INFO *info, void *data);

/* ---- sessions ---- */

VNR_STORE_CTX *VNR_STORE_open_ex(const char *uri, VNR_LIB_CTX *libctx, const char *propq,
                                 const UI_METHOD *ui_method, void *ui_data, const VNR_PARAM params[],
                                 VNR_STORE_post_process_info_fn post_process, void *post_process_data);
VNR_STORE_CTX *VNR_STORE_open(const char *uri, const UI_METHOD *ui_method, void *ui_data,
                              VNR_STORE_post_process_info_fn post_process, void *post_process_data);
/* Reads from a BIO in place of a URI, so the scheme that a URI would carry has to come as an
   argument of its own. */
VNR_STORE_CTX *VNR_STORE_attach(BIO *bp, const char *scheme, VNR_LIB_CTX *libctx, const char *propq,
                                const UI_METHOD *ui_method, void *ui_data, const VNR_PARAM params[],
                                VNR_STORE_post_process_info_fn post_process, void *post_process_data);
/* Needs a list already started with va_start. Once a callee has read from it with va_arg, the
   caller's copy is indeterminate and fit only for va_end. */
int VNR_STORE_vctrl(VNR_STORE_CTX *ctx, int cmd, va_list args);
/* The compiler cannot check what follows cmd. For command 1 pass the address of an int that holds
   the setting; passing the plain value 1 would have it read as an address. */
int VNR_STORE_ctrl(VNR_STORE_CTX *ctx, int cmd, ...);
/* Takes a single type number. The values are consecutive, not bit flags: 1 | 2 gives 3, which
   means VNR_STORE_INFO_PUBKEY and not names together with parameters. */
int VNR_STORE_expect(VNR_STORE_CTX *ctx, int expected_type);
/* Search types and object types are both plain ints starting at 1, so a mix-up compiles: 3 is a
   key fingerprint here but a public key in VNR_STORE_expect. */
int VNR_STORE_supports_search(VNR_STORE_CTX *ctx, int search_type);
int VNR_STORE_find(VNR_STORE_CTX *ctx, const VNR_STORE_SEARCH *search);
/* The pointer result has no room for a reason, so the end of the data and a failure are told apart
   through VNR_STORE_eof and VNR_STORE_error. */
VNR_STORE_INFO *VNR_STORE_load(VNR_STORE_CTX *ctx);
int VNR_STORE_eof(VNR_STORE_CTX *ctx);
int VNR_STORE_error(VNR_STORE_CTX *ctx);
int VNR_STORE_close_and_free(VNR_STORE_CTX *ctx);
int VNR_STORE_delete(const char *uri, VNR_LIB_CTX *libctx, const char *propq, const UI_METHOD *ui_method,
                     void *ui_data, const VNR_PARAM params[]);

/* ---- result records ---- */

VNR_STORE_INFO *VNR_STORE_INFO_new(int type, void *data);
VNR_STORE_INFO *VNR_STORE_INFO_new_NAME(char *name);
int VNR_STORE_INFO_set0_NAME_description(VNR_STORE_INFO *info, char *desc);
VNR_STORE_INFO *VNR_STORE_INFO_new_PARAMS(EVP_PKEY *params);
VNR_STORE_INFO *VNR_STORE_INFO_new_PUBKEY(EVP_PKEY *pubkey);
VNR_STORE_INFO *VNR_STORE_INFO_new_PKEY(EVP_PKEY *pkey);
VNR_STORE_INFO *VNR_STORE_INFO_new_CERT(X509 *x509);
VNR_STORE_INFO *VNR_STORE_INFO_new_CRL(X509_CRL *crl);

int VNR_STORE_INFO_get_type(const VNR_STORE_INFO *info);
/* The result is untyped, so the type argument must match the cast that follows: X509 for 5,
   X509_CRL for 6, EVP_PKEY for 2 to 4. */
void *VNR_STORE_INFO_get0_data(int type, const VNR_STORE_INFO *info);
const char *VNR_STORE_INFO_get0_NAME(const VNR_STORE_INFO *info);
char *VNR_STORE_INFO_get1_NAME(const VNR_STORE_INFO *info);
const char *VNR_STORE_INFO_get0_NAME_description(const VNR_STORE_INFO *info);
char *VNR_STORE_INFO_get1_NAME_description(const VNR_STORE_INFO *info);
EVP_PKEY *VNR_STORE_INFO_get0_PARAMS(const VNR_STORE_INFO *info);
EVP_PKEY *VNR_STORE_INFO_get1_PARAMS(const VNR_STORE_INFO *info);
EVP_PKEY *VNR_STORE_INFO_get0_PUBKEY(const VNR_STORE_INFO *info);
EVP_PKEY *VNR_STORE_INFO_get1_PUBKEY(const VNR_STORE_INFO *info);
EVP_PKEY *VNR_STORE_INFO_get0_PKEY(const VNR_STORE_INFO *info);
EVP_PKEY *VNR_STORE_INFO_get1_PKEY(const VNR_STORE_INFO *info);
X509 *VNR_STORE_INFO_get0_CERT(const VNR_STORE_INFO *info);
X509 *VNR_STORE_INFO_get1_CERT(const VNR_STORE_INFO *info);
X509_CRL *VNR_STORE_INFO_get0_CRL(const VNR_STORE_INFO *info);
X509_CRL *VNR_STORE_INFO_get1_CRL(const VNR_STORE_INFO *info);
const char *VNR_STORE_INFO_type_string(int type);
void VNR_STORE_INFO_free(VNR_STORE_INFO *info);

/* ---- search criteria (nothing is copied: the caller keeps the referenced
 * objects alive while the criterion is in use) ---- */

VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_name(X509_NAME *name);
/* Serial numbers are unique per issuer only, not across issuers, so the criterion needs both parts
   to single out a certificate. */
VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_issuer_serial(X509_NAME *name, const ASN1_INTEGER *serial);
/* The length is explicit because a fingerprint is binary and may contain zero bytes. It goes with
   the digest: a SHA-256 fingerprint is 32 bytes long. */
VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_key_fingerprint(const EVP_MD *digest, const unsigned char *bytes, size_t len);
VNR_STORE_SEARCH *VNR_STORE_SEARCH_by_alias(const char *alias);
void VNR_STORE_SEARCH_free(VNR_STORE_SEARCH *search);
int VNR_STORE_SEARCH_get_type(const VNR_STORE_SEARCH *criterion);
X509_NAME *VNR_STORE_SEARCH_get0_name(const VNR_STORE_SEARCH *criterion);
const ASN1_INTEGER *VNR_STORE_SEARCH_get0_serial(const VNR_STORE_SEARCH *criterion);
const unsigned char *VNR_STORE_SEARCH_get0_bytes(const VNR_STORE_SEARCH *criterion, size_t *length);
const char *VNR_STORE_SEARCH_get0_string(const VNR_STORE_SEARCH *criterion);
const EVP_MD *VNR_STORE_SEARCH_get0_digest(const VNR_STORE_SEARCH *criterion);

/* ---- registered loaders ---- */

typedef VNR_STORE_LOADER_CTX *(*VNR_STORE_open_fn)(const VNR_STORE_LOADER *loader, const char *uri,
                                                   const UI_METHOD *ui_method, void *ui_data);
typedef VNR_STORE_LOADER_CTX *(*VNR_STORE_open_ex_fn)(const VNR_STORE_LOADER *loader, const char *uri,
                                                      VNR_LIB_CTX *libctx, const char *propq,
                                                      const UI_METHOD *ui_method, void *ui_data);
typedef VNR_STORE_LOADER_CTX *(*VNR_STORE_attach_fn)(const VNR_STORE_LOADER *loader, BIO *bp, VNR_LIB_CTX *libctx,
                                                     const char *propq, const UI_METHOD *ui_method, void *ui_data);
/* Must fetch each argument with the type its command prescribes, which is int * for command 1; any
   other type is undefined behaviour. */
typedef int (*VNR_STORE_ctrl_fn)(VNR_STORE_LOADER_CTX *ctx, int cmd, va_list args);
typedef int (*VNR_STORE_expect_fn)(VNR_STORE_LOADER_CTX *ctx, int expected);
typedef int (*VNR_STORE_find_fn)(VNR_STORE_LOADER_CTX *ctx, const VNR_STORE_SEARCH *criteria);
/* The prompting method and its data arrive here as well as at opening, so a loader can ask for a
   pass phrase during a load without keeping them in its context. */
typedef VNR_STORE_INFO *(*VNR_STORE_load_fn)(VNR_STORE_LOADER_CTX *ctx, const UI_METHOD *ui_method, void *ui_data);
/* The context is the sole argument, so whatever the end-of-data answer depends on has to be kept
   in it by the load hook. */
typedef int (*VNR_STORE_eof_fn)(VNR_STORE_LOADER_CTX *ctx);
typedef int (*VNR_STORE_error_fn)(VNR_STORE_LOADER_CTX *ctx);
typedef int (*VNR_STORE_close_fn)(VNR_STORE_LOADER_CTX *ctx);

/* The hooks are not arguments here. Install them with the set functions before registering,
   because from then on the loader can be selected by its scheme. */
VNR_STORE_LOADER *VNR_STORE_LOADER_new(ENGINE *e, const char *scheme);
const ENGINE *VNR_STORE_LOADER_get0_engine(const VNR_STORE_LOADER *loader);
const char *VNR_STORE_LOADER_get0_scheme(const VNR_STORE_LOADER *loader);
int VNR_STORE_LOADER_set_open(VNR_STORE_LOADER *loader, VNR_STORE_open_fn open_function);
int VNR_STORE_LOADER_set_open_ex(VNR_STORE_LOADER *loader, VNR_STORE_open_ex_fn open_ex_function);
int VNR_STORE_LOADER_set_attach(VNR_STORE_LOADER *loader, VNR_STORE_attach_fn attach_function);
int VNR_STORE_LOADER_set_ctrl(VNR_STORE_LOADER *loader, VNR_STORE_ctrl_fn ctrl_function);
int VNR_STORE_LOADER_set_expect(VNR_STORE_LOADER *loader, VNR_STORE_expect_fn expect_function);
int VNR_STORE_LOADER_set_find(VNR_STORE_LOADER *loader, VNR_STORE_find_fn find_function);
int VNR_STORE_LOADER_set_load(VNR_STORE_LOADER *loader, VNR_STORE_load_fn load_function);
int VNR_STORE_LOADER_set_eof(VNR_STORE_LOADER *loader, VNR_STORE_eof_fn eof_function);
int VNR_STORE_LOADER_set_error(VNR_STORE_LOADER *loader, VNR_STORE_error_fn error_function);
int VNR_STORE_LOADER_set_close(VNR_STORE_LOADER *loader, VNR_STORE_close_fn close_function);
int VNR_STORE_register_loader(VNR_STORE_LOADER *loader);
VNR_STORE_LOADER *VNR_STORE_unregister_loader(const char *scheme);
/* This callback takes a const loader, while the one of VNR_STORE_LOADER_do_all_provided takes a
   non-const one, so the two function types are not interchangeable. */
int VNR_STORE_do_all_loaders(void (*do_function)(const VNR_STORE_LOADER *loader, void *do_arg), void *do_arg);

/* ---- provider loaders ---- */

VNR_STORE_LOADER *VNR_STORE_LOADER_fetch(VNR_LIB_CTX *libctx, const char *scheme, const char *properties);
int VNR_STORE_LOADER_up_ref(VNR_STORE_LOADER *loader);
void VNR_STORE_LOADER_free(VNR_STORE_LOADER *loader);
const VNR_PROVIDER *VNR_STORE_LOADER_get0_provider(const VNR_STORE_LOADER *loader);
const char *VNR_STORE_LOADER_get0_properties(const VNR_STORE_LOADER *loader);
const char *VNR_STORE_LOADER_get0_description(const VNR_STORE_LOADER *loader);
int VNR_STORE_LOADER_is_a(const VNR_STORE_LOADER *loader, const char *scheme);
void VNR_STORE_LOADER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(VNR_STORE_LOADER *loader, void *arg),
                                      void *arg);
/* Names come through a callback because a loader can have more than one; to test for a particular
   scheme, use VNR_STORE_LOADER_is_a. */
int VNR_STORE_LOADER_names_do_all(const VNR_STORE_LOADER *loader, void (*fn)(const char *name, void *data),
                                  void *data);

#ifdef __cplusplus
}
#endif

#endif

/* MACs and key derivations fetched from providers: the method records, the
 * contexts that run them and the one-shot MAC. */
#ifndef DRAVIK_EVP_MAC_H
#define DRAVIK_EVP_MAC_H

#include <stddef.h>

#include "dravik/core.h"
#include "dravik/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Declares the C interface to MACs and key derivations that providers supply. A caller fetches a
   reference-counted method record by algorithm name and properties, makes a context from it and
   runs the work on that context, so keys and data go to the context calls and not to the record. A
   MAC goes init, update in pieces, then final; a key derivation takes its input as parameters and
   gives its output in one derive call. The records and contexts are incomplete types here, so
   callers hold them by pointer and release them through the matching free function. */
typedef struct evp_mac_st EVP_MAC;
typedef struct evp_mac_ctx_st EVP_MAC_CTX;
typedef struct evp_kdf_st EVP_KDF;
typedef struct evp_kdf_ctx_st EVP_KDF_CTX;
typedef struct evp_skey_st EVP_SKEY;

typedef void (*EVP_MAC_provided_fn)(EVP_MAC *mac, void *arg);
typedef void (*EVP_KDF_provided_fn)(EVP_KDF *kdf, void *arg);
/* One callback type serves both MAC and key-derivation names. It returns void, so it cannot end
   the walk early or report a failure; anything it learns has to travel through data. */
typedef void (*EVP_MAC_KDF_names_fn)(const char *name, void *data);

/* ---- MAC records ---- */
EVP_MAC *EVP_MAC_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties);
int EVP_MAC_up_ref(EVP_MAC *mac);
void EVP_MAC_free(EVP_MAC *mac);
const VNR_PROVIDER *EVP_MAC_get0_provider(const EVP_MAC *mac);
const char *EVP_MAC_get0_name(const EVP_MAC *mac);
const char *EVP_MAC_get0_description(const EVP_MAC *mac);
int EVP_MAC_is_a(const EVP_MAC *mac, const char *name);
int EVP_MAC_names_do_all(const EVP_MAC *mac, EVP_MAC_KDF_names_fn fn, void *data);
void EVP_MAC_do_all_provided(VNR_LIB_CTX *libctx, EVP_MAC_provided_fn fn, void *arg);
int EVP_MAC_get_params(EVP_MAC *mac, VNR_PARAM params[]);
const VNR_PARAM *EVP_MAC_gettable_params(const EVP_MAC *mac);
const VNR_PARAM *EVP_MAC_gettable_ctx_params(const EVP_MAC *mac);
const VNR_PARAM *EVP_MAC_settable_ctx_params(const EVP_MAC *mac);

/* ---- MAC contexts ---- */
EVP_MAC_CTX *EVP_MAC_CTX_new(EVP_MAC *mac);
void EVP_MAC_CTX_free(EVP_MAC_CTX *ctx);
/* The source stays const and the copy needs its own EVP_MAC_CTX_free. This suits messages with a
   common start: init and update once, duplicate, then give each context its own ending. */
EVP_MAC_CTX *EVP_MAC_CTX_dup(const EVP_MAC_CTX *src);
EVP_MAC *EVP_MAC_CTX_get0_mac(EVP_MAC_CTX *ctx);
int EVP_MAC_CTX_get_params(EVP_MAC_CTX *ctx, VNR_PARAM params[]);
int EVP_MAC_CTX_set_params(EVP_MAC_CTX *ctx, const VNR_PARAM params[]);
const VNR_PARAM *EVP_MAC_CTX_gettable_params(EVP_MAC_CTX *ctx);
const VNR_PARAM *EVP_MAC_CTX_settable_params(EVP_MAC_CTX *ctx);
size_t EVP_MAC_CTX_get_mac_size(EVP_MAC_CTX *ctx);
size_t EVP_MAC_CTX_get_block_size(EVP_MAC_CTX *ctx);
int EVP_MAC_init(EVP_MAC_CTX *ctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]);
int EVP_MAC_init_SKEY(EVP_MAC_CTX *ctx, EVP_SKEY *skey, const VNR_PARAM params[]);
int EVP_MAC_update(EVP_MAC_CTX *ctx, const unsigned char *data, size_t datalen);
/* outsize is the room in out and *outl receives the length of the MAC, so the two must not be
   mixed up: an HMAC with SHA-256 reports 32 even when the caller offered 64. */
int EVP_MAC_final(EVP_MAC_CTX *ctx, unsigned char *out, size_t *outl, size_t outsize);
/* Has no length result because the caller picks the output length: outsize is the number of bytes
   wanted, not just the room available. */
int EVP_MAC_finalXOF(EVP_MAC_CTX *ctx, unsigned char *out, size_t outsize);
unsigned char *EVP_Q_mac(VNR_LIB_CTX *libctx, const char *name, const char *propq, const char *subalg,
                         const VNR_PARAM *params, const void *key, size_t keylen, const unsigned char *data,
                         size_t datalen, unsigned char *out, size_t outsize, size_t *outlen);

/* ---- key-derivation records ---- */
EVP_KDF *EVP_KDF_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties);
int EVP_KDF_up_ref(EVP_KDF *kdf);
void EVP_KDF_free(EVP_KDF *kdf);
const VNR_PROVIDER *EVP_KDF_get0_provider(const EVP_KDF *kdf);
const char *EVP_KDF_get0_name(const EVP_KDF *kdf);
const char *EVP_KDF_get0_description(const EVP_KDF *kdf);
int EVP_KDF_is_a(const EVP_KDF *kdf, const char *name);
int EVP_KDF_names_do_all(const EVP_KDF *kdf, EVP_MAC_KDF_names_fn fn, void *data);
void EVP_KDF_do_all_provided(VNR_LIB_CTX *libctx, EVP_KDF_provided_fn fn, void *arg);
int EVP_KDF_get_params(EVP_KDF *kdf, VNR_PARAM params[]);
const VNR_PARAM *EVP_KDF_gettable_params(const EVP_KDF *kdf);
const VNR_PARAM *EVP_KDF_gettable_ctx_params(const EVP_KDF *kdf);
const VNR_PARAM *EVP_KDF_settable_ctx_params(const EVP_KDF *kdf);

/* ---- key-derivation contexts ---- */
EVP_KDF_CTX *EVP_KDF_CTX_new(EVP_KDF *kdf);
void EVP_KDF_CTX_free(EVP_KDF_CTX *ctx);
EVP_KDF_CTX *EVP_KDF_CTX_dup(const EVP_KDF_CTX *src);
const EVP_KDF *EVP_KDF_CTX_kdf(EVP_KDF_CTX *ctx);
void EVP_KDF_CTX_reset(EVP_KDF_CTX *ctx);
size_t EVP_KDF_CTX_get_kdf_size(EVP_KDF_CTX *ctx);
/* keylen goes in by value: it is the number of bytes wanted, and no shorter length can be reported
   back. The int result is therefore the only sign of failure. */
int EVP_KDF_derive(EVP_KDF_CTX *ctx, unsigned char *key, size_t keylen, const VNR_PARAM params[]);
int EVP_KDF_CTX_get_params(EVP_KDF_CTX *ctx, VNR_PARAM params[]);
int EVP_KDF_CTX_set_params(EVP_KDF_CTX *ctx, const VNR_PARAM params[]);
const VNR_PARAM *EVP_KDF_CTX_gettable_params(EVP_KDF_CTX *ctx);
const VNR_PARAM *EVP_KDF_CTX_settable_params(EVP_KDF_CTX *ctx);

/* The KDF library has no reason texts of its own: does nothing, 1. */
int ERR_load_KDF_strings(void);

#ifdef __cplusplus
}
#endif

#endif

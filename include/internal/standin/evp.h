// Stand-in for crypto/evp: what the engines and the initialisation use of
// the legacy cipher and digest records and their contexts, of the key front
// end's method records, and the digest operations of the big numbers'
// private nonce (no digest can be fetched yet), with the front end's own
// names.  The records
// are opaque here (their layout is in evp_records.h, for the stand-in and
// its tests only).  The front end replaces crypto/standin/evp.cpp and these
// headers with its own.
#pragma once

#include "dravik/engine.h"

#include <cstddef>

typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_md_ctx_st EVP_MD_CTX;

typedef int (*vnr_cipher_init_fn)(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *iv,
                                  int enc);
typedef int (*vnr_cipher_do_fn)(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t inl);
typedef int (*vnr_md_init_fn)(EVP_MD_CTX *ctx);
typedef int (*vnr_md_update_fn)(EVP_MD_CTX *ctx, const void *data, size_t count);
typedef int (*vnr_md_final_fn)(EVP_MD_CTX *ctx, unsigned char *md);

#define EVP_CIPH_VARIABLE_LENGTH 0x8

extern "C" {

EVP_CIPHER *EVP_CIPHER_meth_create(int cipher_type, int block_size, int key_len);
void EVP_CIPHER_meth_destroy(EVP_CIPHER *cipher);
int EVP_CIPHER_meth_set_iv_len(EVP_CIPHER *cipher, int iv_len);
int EVP_CIPHER_meth_set_flags(EVP_CIPHER *cipher, unsigned long flags);
int EVP_CIPHER_meth_set_ctx_size(EVP_CIPHER *cipher, int ctx_size);
int EVP_CIPHER_meth_set_init(EVP_CIPHER *cipher, vnr_cipher_init_fn init);
int EVP_CIPHER_meth_set_cipher(EVP_CIPHER *cipher, vnr_cipher_do_fn do_cipher);
int EVP_CIPHER_get_type(const EVP_CIPHER *cipher);
int EVP_CIPHER_CTX_get_key_length(const EVP_CIPHER_CTX *ctx);
void *EVP_CIPHER_CTX_cipher_data(const EVP_CIPHER_CTX *ctx);

EVP_MD *EVP_MD_meth_create(int md_type, int pkey_type);
void EVP_MD_meth_destroy(EVP_MD *md);
int EVP_MD_meth_set_result_size(EVP_MD *md, int resultsize);
int EVP_MD_meth_set_block_size(EVP_MD *md, int blocksize);
int EVP_MD_meth_set_data_size(EVP_MD *md, int datasize);
int EVP_MD_meth_set_flags(EVP_MD *md, unsigned long flags);
int EVP_MD_meth_set_init(EVP_MD *md, vnr_md_init_fn init);
int EVP_MD_meth_set_update(EVP_MD *md, vnr_md_update_fn update);
int EVP_MD_meth_set_final(EVP_MD *md, vnr_md_final_fn final);
int EVP_MD_get_type(const EVP_MD *md);
void *EVP_MD_CTX_get0_md_data(const EVP_MD_CTX *ctx);

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
EVP_MD *EVP_MD_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
void EVP_MD_free(EVP_MD *md);
EVP_MD_CTX *EVP_MD_CTX_new(void);
void EVP_MD_CTX_free(EVP_MD_CTX *ctx);
int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl);
int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, size_t count);
int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size);

void EVP_PKEY_meth_release(EVP_PKEY_METHOD *pmeth);
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *ameth);
int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth);

}  // extern "C"

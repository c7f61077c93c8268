// What the engines use of subsystems that are not part of the library yet:
// the legacy cipher and digest records and their contexts, the default
// key-method records, the key front end's method release and PEM names,
// and the shared-object layer.  Each is
// built here in the least form the engines need and goes when its owner
// arrives (crypto/engine/eng_seams.cpp).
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

// The legacy records, as far as the engines reach into them.
struct evp_cipher_st {
    int nid;
    int block_size;
    int key_len;
    int iv_len;
    unsigned long flags;
    int origin;
    int refcnt;
    vnr_cipher_init_fn init;
    vnr_cipher_do_fn do_cipher;
    int ctx_size;
};

struct evp_cipher_ctx_st {
    const EVP_CIPHER *cipher;
    int key_len;
    int encrypt;
    void *cipher_data;
};

struct evp_md_st {
    int type;
    int pkey_type;
    int md_size;
    int block_size;
    int ctx_size;
    unsigned long flags;
    int origin;
    int refcnt;
    vnr_md_init_fn init;
    vnr_md_update_fn update;
    vnr_md_final_fn final;
};

struct evp_md_ctx_st {
    const EVP_MD *digest;
    void *md_data;
};

// A public-key ASN.1 method as far as its PEM name.
struct evp_pkey_asn1_method_st {
    int pkey_id;
    int pkey_base_id;
    unsigned long pkey_flags;
    char *pem_str;
    char *info;
};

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

const RSA_METHOD *RSA_default_method(void);
const DSA_METHOD *DSA_default_method(void);
const DH_METHOD *DH_default_method(void);
const EC_KEY_METHOD *EC_KEY_builtin_method(void);
const RAND_METHOD *RAND_builtin_method(void);

void EVP_PKEY_meth_release(EVP_PKEY_METHOD *pmeth);
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *ameth);
int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth);

}  // extern "C"

// The shared-object layer, until it is part of the library.
#if __has_include("dravik/dso.h")
#include "dravik/dso.h"
#define VNR_ENGINE_DSO_SEAM 0
#else
#define VNR_ENGINE_DSO_SEAM 1
extern "C" {
typedef struct dso_st DSO;
typedef struct dso_meth_st DSO_METHOD;
typedef void (*DSO_FUNC_TYPE)(void);
#define DSO_CTRL_GET_FLAGS 1
#define DSO_CTRL_SET_FLAGS 2
#define DSO_CTRL_OR_FLAGS 3
#define DSO_FLAG_NO_TRANSLATION 0x01
#define DSO_FLAG_EXT_ONLY 0x02
DSO *DSO_new(void);
int DSO_free(DSO *dso);
long DSO_ctrl(DSO *dso, int cmd, long larg, void *parg);
DSO *DSO_load(DSO *dso, const char *filename, DSO_METHOD *meth, int flags);
DSO_FUNC_TYPE DSO_bind_func(DSO *dso, const char *symname);
char *DSO_convert_filename(DSO *dso, const char *filename);
char *DSO_merge(DSO *dso, const char *filespec1, const char *filespec2);

}  // extern "C"
#endif

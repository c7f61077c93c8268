/* Extra-data slots: values that callers attach to library objects at
 * per-class indexes, with callbacks that run when an object of the class is
 * created, duplicated or freed. */
#ifndef DRAVIK_EXTRADATA_H
#define DRAVIK_EXTRADATA_H

#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

/* Object classes; 13, 15 and 16 belong to no object of the library and
 * are free for callers. */
#define CRYPTO_EXTRA_INDEX_SSL 0
#define CRYPTO_EXTRA_INDEX_SSL_CTX 1
#define CRYPTO_EXTRA_INDEX_SSL_SESSION 2
#define CRYPTO_EXTRA_INDEX_X509 3
#define CRYPTO_EXTRA_INDEX_X509_STORE 4
#define CRYPTO_EXTRA_INDEX_X509_STORE_CTX 5
#define CRYPTO_EXTRA_INDEX_DH 6
#define CRYPTO_EXTRA_INDEX_DSA 7
#define CRYPTO_EXTRA_INDEX_EC_KEY 8
#define CRYPTO_EXTRA_INDEX_RSA 9
#define CRYPTO_EXTRA_INDEX_ENGINE 10
#define CRYPTO_EXTRA_INDEX_UI 11
#define CRYPTO_EXTRA_INDEX_BIO 12
#define CRYPTO_EXTRA_INDEX_CALLER_13 13
#define CRYPTO_EXTRA_INDEX_UI_METHOD 14
#define CRYPTO_EXTRA_INDEX_CALLER_15 15
#define CRYPTO_EXTRA_INDEX_CALLER_16 16
#define CRYPTO_EXTRA_INDEX_EVP_PKEY 17
#define CRYPTO_EXTRA_INDEX__COUNT 18

/* The holder embedded in every object that carries extra data. */
typedef struct CRYPTO_EXTRA_DATA {
    VNR_LIB_CTX *ctx;
    VELNOR_SK *values;
} CRYPTO_EXTRA_DATA;

typedef void CRYPTO_EXTRA_new_fn(void *parent, void *value, CRYPTO_EXTRA_DATA *holder, int index,
                                 long argl, void *argp);
typedef void CRYPTO_EXTRA_free_fn(void *parent, void *value, CRYPTO_EXTRA_DATA *holder, int index,
                                  long argl, void *argp);
typedef int CRYPTO_EXTRA_dup_fn(CRYPTO_EXTRA_DATA *to, const CRYPTO_EXTRA_DATA *from, void **value,
                                int index, long argl, void *argp);

int CRYPTO_new_extra_data_index(int class_index, long argl, void *argp, CRYPTO_EXTRA_new_fn *new_fn,
                                CRYPTO_EXTRA_dup_fn *dup_fn, CRYPTO_EXTRA_free_fn *free_fn);
int CRYPTO_free_extra_data_index(int class_index, int index);
void *CRYPTO_get_extra_data(const CRYPTO_EXTRA_DATA *holder, int index);
int CRYPTO_set_ex_data(CRYPTO_EXTRA_DATA *holder, int index, void *value);
int CRYPTO_alloc_extra_data(int class_index, void *object, CRYPTO_EXTRA_DATA *holder, int index);
int CRYPTO_init_extra_data(int class_index, void *object, CRYPTO_EXTRA_DATA *holder);
int CRYPTO_copy_extra_data(int class_index, CRYPTO_EXTRA_DATA *to, const CRYPTO_EXTRA_DATA *from);
void CRYPTO_release_extra_data(int class_index, void *object, CRYPTO_EXTRA_DATA *holder);

#ifdef __cplusplus
}
#endif

#endif

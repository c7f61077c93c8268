/* HMAC (RFC 2104) over any digest of the digest front end, and the
 * one-shot HMAC. */
#ifndef DRAVIK_HMAC_H
#define DRAVIK_HMAC_H

#include <stddef.h>

#include "dravik/evp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct hmac_ctx_st HMAC_CTX;

/* The largest digest block size HMAC accepts. */
#define HMAC_MAX_MD_CBLOCK 144

HMAC_CTX *HMAC_CTX_new(void);
int HMAC_CTX_reset(HMAC_CTX *ctx);
void HMAC_CTX_free(HMAC_CTX *ctx);
int HMAC_CTX_copy(HMAC_CTX *dctx, HMAC_CTX *sctx);
void HMAC_CTX_set_flags(HMAC_CTX *ctx, unsigned long flags);
const EVP_MD *HMAC_CTX_get_md(const HMAC_CTX *ctx);
size_t HMAC_size(const HMAC_CTX *ctx);
int HMAC_Init_ex(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md, ENGINE *impl);
int HMAC_Init(HMAC_CTX *ctx, const void *key, int len, const EVP_MD *md);
int HMAC_Update(HMAC_CTX *ctx, const unsigned char *data, size_t len);
int HMAC_Final(HMAC_CTX *ctx, unsigned char *md, unsigned int *len);
unsigned char *HMAC(const EVP_MD *evp_md, const void *key, int key_len, const unsigned char *data, size_t data_len,
                    unsigned char *md, unsigned int *md_len);

#ifdef __cplusplus
}
#endif

#endif

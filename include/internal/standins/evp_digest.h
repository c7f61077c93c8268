// What the big-number code uses of the digest front end, which is not part
// of the library yet (crypto/standins/evp_digest.cpp stands in for it; its
// own declarations replace this header when it arrives).
#pragma once

#include <cstddef>

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;
typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;
typedef struct engine_st ENGINE;

extern "C" {
EVP_MD *EVP_MD_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties);
void EVP_MD_free(EVP_MD *md);
EVP_MD_CTX *EVP_MD_CTX_new(void);
void EVP_MD_CTX_free(EVP_MD_CTX *ctx);
int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl);
int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, size_t count);
int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size);
}

/* Compression methods and contexts.  No compression algorithm is available
 * on this platform: every algorithm getter returns NULL, and contexts can
 * only be made from method records that a caller supplies. */
#ifndef DRAVIK_COMP_H
#define DRAVIK_COMP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct comp_ctx_st COMP_CTX;

/* A compression method.  The compress and expand functions return the
 * number of bytes produced, or 0 or less on failure. */
typedef struct comp_method_st {
    int type; /* object-identifier number, 0 for none */
    const char *name;
    int (*init)(COMP_CTX *ctx);
    void (*finish)(COMP_CTX *ctx);
    int (*compress)(COMP_CTX *ctx, unsigned char *out, size_t olen, unsigned char *in, size_t ilen);
    int (*expand)(COMP_CTX *ctx, unsigned char *out, size_t olen, unsigned char *in, size_t ilen);
} COMP_METHOD;

/* Reasons of library 41. */
#define COMP_R_ZLIB_DEFLATE_ERROR 99
#define COMP_R_ZLIB_INFLATE_ERROR 100
#define COMP_R_ZLIB_NOT_SUPPORTED 101
#define COMP_R_BROTLI_DECODE_ERROR 102
#define COMP_R_BROTLI_ENCODE_ERROR 103
#define COMP_R_BROTLI_NOT_SUPPORTED 104
#define COMP_R_ZSTD_COMPRESS_ERROR 105
#define COMP_R_ZSTD_DECODE_ERROR 106
#define COMP_R_ZSTD_DECOMPRESS_ERROR 107
#define COMP_R_ZSTD_NOT_SUPPORTED 108

COMP_CTX *COMP_CTX_new(COMP_METHOD *meth);
void COMP_CTX_free(COMP_CTX *ctx);
const COMP_METHOD *COMP_CTX_get_method(const COMP_CTX *ctx);
int COMP_CTX_get_type(const COMP_CTX *ctx);
int COMP_get_type(const COMP_METHOD *meth);
const char *COMP_get_name(const COMP_METHOD *meth);
int COMP_compress_block(COMP_CTX *ctx, unsigned char *out, size_t olen, unsigned char *in, size_t ilen);
int COMP_expand_block(COMP_CTX *ctx, unsigned char *out, size_t olen, unsigned char *in, size_t ilen);

COMP_METHOD *COMP_get_zlib(void);
COMP_METHOD *COMP_get_zlib_b(void);
COMP_METHOD *COMP_get_zlib_c(void);
COMP_METHOD *COMP_get_brotli_a(void);
COMP_METHOD *COMP_get_brotli_b(void);
COMP_METHOD *COMP_get_brotli_c(void);
COMP_METHOD *COMP_get_zstd_a(void);
COMP_METHOD *COMP_get_zstd_b(void);
COMP_METHOD *COMP_get_zstd_c(void);

#ifdef __cplusplus
}
#endif

#endif

/* MD5 (RFC 1321): the low-level state and the one-shot. */
#ifndef DRAVIK_MD5_H
#define DRAVIK_MD5_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD5_DIGEST_LENGTH 16
#define MD5_CBLOCK 64

typedef struct MD5state_st {
    uint32_t h[4]; /* A, B, C, D */
    uint32_t bits_lo, bits_hi;
    uint32_t data[16];
    uint32_t num;
} MD5_CTX;

int MD5_Init(MD5_CTX *c);
int MD5_Update(MD5_CTX *c, const void *data, size_t len);
int MD5_Final(unsigned char *md, MD5_CTX *c);
void MD5_Transform(MD5_CTX *c, const unsigned char *block);
/* A null output selects the opener's static 16-byte buffer. */
unsigned char *MD5(const unsigned char *data, size_t len, unsigned char *md);

#ifdef __cplusplus
}
#endif

#endif

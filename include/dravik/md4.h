/* MD4 (RFC 1320): the low-level state and the one-shot. */
#ifndef DRAVIK_MD4_H
#define DRAVIK_MD4_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD4_DIGEST_LENGTH 16
#define MD4_CBLOCK 64

typedef struct MD4state_st {
    uint32_t h[4]; /* A, B, C, D */
    uint32_t bits_lo, bits_hi;
    uint32_t data[16];
    uint32_t num;
} MD4_CTX;

int MD4_Init(MD4_CTX *c);
int MD4_Update(MD4_CTX *c, const void *data, size_t len);
int MD4_Final(unsigned char *md, MD4_CTX *c);
void MD4_Transform(MD4_CTX *c, const unsigned char *block);
/* A null output selects the opener's static 16-byte buffer. */
unsigned char *MD4(const unsigned char *data, size_t len, unsigned char *md);

#ifdef __cplusplus
}
#endif

#endif

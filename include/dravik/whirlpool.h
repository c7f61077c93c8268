/* Whirlpool (ISO/IEC 10118-3, the 2003 tables): the low-level state, the
 * bit-granular update and the one-shot. */
#ifndef DRAVIK_WHIRLPOOL_H
#define DRAVIK_WHIRLPOOL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define WHIRLPOOL_DIGEST_LENGTH 64
#define WHIRLPOOL_BBLOCK 512 /* bits */
#define WHIRLPOOL_COUNTER (256 / 8)

typedef struct WHIRLPOOLstate_st {
    union {
        unsigned char c[WHIRLPOOL_DIGEST_LENGTH];
        uint64_t q[WHIRLPOOL_DIGEST_LENGTH / 8];
    } h;
    unsigned char data[WHIRLPOOL_BBLOCK / 8]; /* filled bit by bit, MSB first */
    uint32_t bitoff;                          /* bits held in data */
    uint32_t bitlen[8];                       /* 256-bit length, low word first */
} WHIRLPOOL_CTX;

int WHIRLPOOL_Init(WHIRLPOOL_CTX *c);
int WHIRLPOOL_Update(WHIRLPOOL_CTX *c, const void *data, size_t bytes);
/* Feeds a bit string stored right-aligned: the first byte contributes its
 * low (bits mod 8) bits when bits is not a multiple of 8. */
void WHIRLPOOL_BitUpdate(WHIRLPOOL_CTX *c, const void *data, size_t bits);
/* A null output finishes the state and returns 0. */
int WHIRLPOOL_Final(unsigned char *md, WHIRLPOOL_CTX *c);
/* A null output selects the opener's static 64-byte buffer. */
unsigned char *WHIRLPOOL(const void *data, size_t bytes, unsigned char *md);

#ifdef __cplusplus
}
#endif

#endif

/* RIPEMD-160 (ISO/IEC 10118-3): the low-level state and the one-shot. */
#ifndef DRAVIK_RIPEMD_H
#define DRAVIK_RIPEMD_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RIPEMD160_DIGEST_LENGTH 20
#define RIPEMD160_CBLOCK 64

typedef struct RIPEMD160state_st {
    uint32_t h[5]; /* A, B, C, D, E */
    uint32_t bits_lo, bits_hi;
    uint32_t data[16];
    uint32_t num;
} RIPEMD160_CTX;

int RIPEMD160_Init(RIPEMD160_CTX *c);
int RIPEMD160_Update(RIPEMD160_CTX *c, const void *data, size_t len);
int RIPEMD160_Final(unsigned char *md, RIPEMD160_CTX *c);
void RIPEMD160_Transform(RIPEMD160_CTX *c, const unsigned char *block);
/* A null output selects the opener's static 20-byte buffer. */
unsigned char *RIPEMD160(const unsigned char *data, size_t len, unsigned char *md);

#ifdef __cplusplus
}
#endif

#endif

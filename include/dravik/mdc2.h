/* MDC-2 (ISO/IEC 10118-2), the double-length hash built on DES. */
#ifndef DRAVIK_MDC2_H
#define DRAVIK_MDC2_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MDC2_BLOCK 8
#define MDC2_DIGEST_LENGTH 16

typedef struct mdc2_ctx_st {
    unsigned int num;              /* bytes held in data */
    unsigned char data[MDC2_BLOCK];
    unsigned char h[MDC2_BLOCK];      /* the first chaining half */
    unsigned char hh[MDC2_BLOCK];     /* the second chaining half */
    unsigned int pad_type;         /* 1 (default): zeros; 2: 0x80 then zeros */
} MDC2_CTX;

int MDC2_Init(MDC2_CTX *c);
int MDC2_Update(MDC2_CTX *c, const unsigned char *data, size_t len);
int MDC2_Final(unsigned char *md, MDC2_CTX *c);
/* A null output selects the opener's static 16-byte buffer. */
unsigned char *MDC2(const unsigned char *d, size_t n, unsigned char *md);

#ifdef __cplusplus
}
#endif

#endif

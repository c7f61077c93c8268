/* MD2 (RFC 1319): the low-level state and the one-shot. */
#ifndef DRAVIK_MD2_H
#define DRAVIK_MD2_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MD2_DIGEST_LENGTH 16
#define MD2_BLOCK 16

typedef struct MD2state_st {
    uint32_t num; /* bytes held in data */
    unsigned char data[MD2_BLOCK];
    unsigned char checksum[MD2_BLOCK];
    unsigned char state[MD2_BLOCK];
} MD2_CTX;

/* "md2(char)": the element type of the checksum and the state. */
const char *MD2_options(void);
int MD2_Init(MD2_CTX *c);
int MD2_Update(MD2_CTX *c, const unsigned char *data, size_t len);
int MD2_Final(unsigned char *md, MD2_CTX *c);
/* A null output selects the opener's static 16-byte buffer. */
unsigned char *MD2(const unsigned char *data, size_t len, unsigned char *md);

#ifdef __cplusplus
}
#endif

#endif

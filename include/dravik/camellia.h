/* The Camellia block cipher (RFC 3713) and the Camellia modes bound to it. */
#ifndef DRAVIK_CAMELLIA_H
#define DRAVIK_CAMELLIA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CAMELLIA_ENCRYPT 1
#define CAMELLIA_DECRYPT 0
#define CAMELLIA_BLOCK_SIZE 16
#define CAMELLIA_TABLE_WORD_LEN 68

/* The expanded key, owned by the caller: the 64-bit subkeys as pairs of
 * 32-bit words (high word first) in the order encryption uses them, and the
 * number of six-round groups (3 for a 128-bit key, 4 otherwise).  One
 * record serves both directions. */
typedef struct camellia_key_st {
    uint32_t rd_key[CAMELLIA_TABLE_WORD_LEN];
    int grand_rounds;
} CAMELLIA_KEY;

/* 0 on success, -1 for a null key or record, -2 for a length other than 128,
 * 192 or 256 bits. */
int Camellia_set_key(const unsigned char *userKey, const int bits, CAMELLIA_KEY *key);

void Camellia_encrypt(const unsigned char *in, unsigned char *out, const CAMELLIA_KEY *key);
void Camellia_decrypt(const unsigned char *in, unsigned char *out, const CAMELLIA_KEY *key);

/* enc equal to CAMELLIA_ENCRYPT encrypts, anything else decrypts. */
void Camellia_ecb_encrypt(const unsigned char *in, unsigned char *out, const CAMELLIA_KEY *key, const int enc);
/* enc non-zero encrypts. */
void Camellia_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                          unsigned char *ivec, const int enc);
void Camellia_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                             unsigned char *ivec, int *num, const int enc);
/* length in bits. */
void Camellia_cfb1_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                           unsigned char *ivec, int *num, const int enc);
void Camellia_cfb8_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                           unsigned char *ivec, int *num, const int enc);
void Camellia_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                             unsigned char *ivec, int *num);
void Camellia_ctr128_encrypt(const unsigned char *in, unsigned char *out, size_t length, const CAMELLIA_KEY *key,
                             unsigned char ivec[CAMELLIA_BLOCK_SIZE], unsigned char ecount_buf[CAMELLIA_BLOCK_SIZE],
                             unsigned int *num);

#ifdef __cplusplus
}
#endif

#endif

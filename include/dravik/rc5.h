/* The RC5-32 block cipher (64-bit block, keys of 0 to 255 bytes, 8, 12 or
 * 16 rounds) and its modes. */
#ifndef DRAVIK_RC5_H
#define DRAVIK_RC5_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RC5_ENCRYPT 1
#define RC5_DECRYPT 0
#define RC5_32_BLOCK 8
#define RC5_32_KEY_LENGTH 16
#define RC5_8_ROUNDS 8
#define RC5_12_ROUNDS 12
#define RC5_16_ROUNDS 16

typedef uint32_t RC5_32_INT;

typedef struct rc5_key_st {
    int rounds;
    RC5_32_INT data[2 * (RC5_16_ROUNDS + 1)];
} RC5_KEY;

/* 0 when the key length is 256 or more (the record is not touched), else
 * 1; a round count other than 8, 12 and 16 is taken as 16. */
int RC5_set_key(RC5_KEY *key, int len, const unsigned char *data, int rounds);
/* Two words, loaded little-endian by the modes. */
void RC5_encrypt(RC5_32_INT *data, RC5_KEY *key);
void RC5_decrypt(RC5_32_INT *data, RC5_KEY *key);
void RC5_ecb_encrypt(const unsigned char *in, unsigned char *out, RC5_KEY *key, int enc);
void RC5_32_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, RC5_KEY *ks,
                        unsigned char *iv, int enc);
void RC5_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC5_KEY *schedule,
                       unsigned char *ivec, int *num, int enc);
void RC5_32_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC5_KEY *schedule,
                          unsigned char *ivec, int *num);

#ifdef __cplusplus
}
#endif

#endif

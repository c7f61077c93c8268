/* The RC2 block cipher of RFC 2268 (64-bit block, keys of 1 to 128 bytes,
 * an effective key length in bits) and its modes. */
#ifndef DRAVIK_RC2_H
#define DRAVIK_RC2_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define RC2_ENCRYPT 1
#define RC2_DECRYPT 0
#define RC2_BLOCK 8
#define RC2_KEY_LENGTH 16

typedef uint32_t RC2_INT;

/* 64 subkeys of 16 bits. */
typedef struct rc2_key_st {
    RC2_INT data[64];
} RC2_KEY;

/* Keys longer than 128 bytes are cut to 128; effective bits of 0 or less,
 * or above 1024, are 1024.  A length below 1 has nothing to expand from:
 * the key is taken as one zero byte. */
void RC2_set_key(RC2_KEY *key, int len, const unsigned char *data, int bits);
/* Two words, loaded little-endian by the modes. */
void RC2_encrypt(RC2_INT *data, RC2_KEY *key);
void RC2_decrypt(RC2_INT *data, RC2_KEY *key);
void RC2_ecb_encrypt(const unsigned char *in, unsigned char *out, RC2_KEY *key, int enc);
void RC2_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, RC2_KEY *ks, unsigned char *iv,
                     int enc);
void RC2_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC2_KEY *schedule,
                       unsigned char *ivec, int *num, int enc);
void RC2_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, RC2_KEY *schedule,
                       unsigned char *ivec, int *num);

#ifdef __cplusplus
}
#endif

#endif

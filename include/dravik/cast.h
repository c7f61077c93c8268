/* The CAST-128 (CAST5) block cipher of RFC 2144 and its modes. */
#ifndef DRAVIK_CAST_H
#define DRAVIK_CAST_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CAST_ENCRYPT 1
#define CAST_DECRYPT 0
#define CAST_BLOCK 8
#define CAST_KEY_LENGTH 16

typedef uint32_t CAST_LONG;

/* Per round: the masking subkey, then the rotation plus 16 (mod 32); the
 * short-key flag selects 12 rounds (keys of 10 bytes or fewer). */
typedef struct cast_key_st {
    CAST_LONG data[32];
    int short_key;
} CAST_KEY;

/* Keys of up to 16 bytes (longer ones are cut), zero-padded to 16. */
void CAST_set_key(CAST_KEY *key, int len, const unsigned char *data);
void CAST_encrypt(CAST_LONG *data, const CAST_KEY *key);
void CAST_decrypt(CAST_LONG *data, const CAST_KEY *key);
void CAST_ecb_encrypt(const unsigned char *in, unsigned char *out, const CAST_KEY *key, int enc);
void CAST_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, const CAST_KEY *ks,
                      unsigned char *iv, int enc);
void CAST_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const CAST_KEY *schedule,
                        unsigned char *ivec, int *num, int enc);
void CAST_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const CAST_KEY *schedule,
                        unsigned char *ivec, int *num);

#ifdef __cplusplus
}
#endif

#endif

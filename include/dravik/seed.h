/* The SEED block cipher of RFC 4269 (128-bit block and key, 16 rounds) and
 * the generic 128-bit modes bound to it. */
#ifndef DRAVIK_SEED_H
#define DRAVIK_SEED_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SEED_BLOCK_SIZE 16
#define SEED_KEY_LENGTH 16

/* The 32 round subkeys in round order; one schedule serves both
 * directions. */
typedef struct seed_key_st {
    uint32_t data[32];
} SEED_KEY;

void SEED_set_key(const unsigned char *rawkey, SEED_KEY *ks);
void SEED_encrypt(const unsigned char *s, unsigned char *d,
                  const SEED_KEY *ks);
void SEED_decrypt(const unsigned char *s, unsigned char *d,
                  const SEED_KEY *ks);
/* Encrypts for any non-zero enc. */
void SEED_ecb_encrypt(const unsigned char *in, unsigned char *out, const SEED_KEY *ks, int enc);
void SEED_cbc_encrypt(const unsigned char *in, unsigned char *out, size_t len, const SEED_KEY *ks,
                      unsigned char *ivec, int enc);
void SEED_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const SEED_KEY *ks,
                         unsigned char *ivec, int *num, int enc);
void SEED_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const SEED_KEY *ks,
                         unsigned char *ivec, int *num);

#ifdef __cplusplus
}
#endif

#endif

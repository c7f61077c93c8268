/* The Blowfish block cipher (16 rounds, 64-bit block) and its modes. */
#ifndef DRAVIK_BLOWFISH_H
#define DRAVIK_BLOWFISH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define BF_ENCRYPT 1
#define BF_DECRYPT 0
#define BF_ROUNDS 16
#define BF_BLOCK 8

typedef uint32_t BF_LONG;

/* The key schedule, owned by the caller: the P-array, then four S-boxes. */
typedef struct bf_key_st {
    BF_LONG P[BF_ROUNDS + 2];
    BF_LONG S[4 * 256];
} BF_KEY;

/* Keys of 1 to 72 bytes (longer ones are cut to 72); a length below 1
 * leaves the initial constants. */
void BF_set_key(BF_KEY *key, int len, const unsigned char *data);
/* Two words, word 0 the left half, loaded big-endian by the modes. */
void BF_encrypt(BF_LONG *data, const BF_KEY *key);
void BF_decrypt(BF_LONG *data, const BF_KEY *key);
void BF_ecb_encrypt(const unsigned char *in, unsigned char *out, const BF_KEY *key, int enc);
void BF_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, const BF_KEY *schedule,
                    unsigned char *ivec, int enc);
void BF_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const BF_KEY *schedule,
                      unsigned char *ivec, int *num, int enc);
void BF_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const BF_KEY *schedule,
                      unsigned char *ivec, int *num);
const char *BF_options(void);

#ifdef __cplusplus
}
#endif

#endif

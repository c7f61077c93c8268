/* The IDEA block cipher (64-bit block, 128-bit key, 8 rounds) and its
 * modes. */
#ifndef DRAVIK_IDEA_H
#define DRAVIK_IDEA_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define IDEA_ENCRYPT 1
#define IDEA_DECRYPT 0
#define IDEA_BLOCK 8
#define IDEA_KEY_LENGTH 16

typedef uint32_t IDEA_INT;

/* 9 rows of 6 subkeys (16 bits each): an encryption or a decryption
 * schedule. */
typedef struct idea_key_st {
    IDEA_INT data[9][6];
} IDEA_KEY;

void IDEA_set_encrypt_key(const unsigned char *key, IDEA_KEY *ks);
/* ek and dk must be distinct records. */
void IDEA_set_decrypt_key(IDEA_KEY *ek, IDEA_KEY *dk);
/* Encrypts or decrypts, by the schedule given. */
void IDEA_encrypt(IDEA_INT *in, IDEA_KEY *ks);
const char *IDEA_options(void);
void IDEA_ecb_encrypt(const unsigned char *in, unsigned char *out, IDEA_KEY *ks);
void IDEA_cbc_encrypt(const unsigned char *in, unsigned char *out, long length, IDEA_KEY *ks,
                      unsigned char *iv, int enc);
/* A negative *num is set to -1 and nothing else is done. */
void IDEA_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, IDEA_KEY *ks,
                        unsigned char *iv, int *num, int enc);
void IDEA_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, IDEA_KEY *ks,
                        unsigned char *iv, int *num);

#ifdef __cplusplus
}
#endif

#endif

/* DES (FIPS 46-3) and triple DES (NIST SP 800-67, EDE): the key schedule
 * with its parity and weak-key checks, the block functions, the modes, the
 * CBC and quadratic checksums, string-to-key and the traditional crypt(3)
 * password hash. */
#ifndef DRAVIK_DES_H
#define DRAVIK_DES_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DES_ENCRYPT 1
#define DES_DECRYPT 0
#define DES_KEY_SZ 8

typedef uint32_t DES_LONG;

/* The key schedule, owned by the caller: 16 round keys of two words each,
 * the 48 subkey bits of a round placed for the block function (S-boxes 1,
 * 3, 5, 7 in word 0 at bits 2-7, 10-15, 18-23, 26-31; S-boxes 2, 4, 6, 8
 * laid out alike in word 1 rotated left by 4). */
typedef struct DES_ks {
    DES_LONG ks[16][2];
} DES_KEY;

/* Blocks and keys are 8 bytes; the block functions take a block as two
 * words, each loaded little-endian from 4 bytes. */
void DES_set_key_unchecked(const unsigned char *key, DES_KEY *schedule);
/* -1: a byte lacks odd parity; -2: weak or semi-weak (schedule untouched
 * in both cases); 0: schedule filled. */
int DES_set_key_checked(const unsigned char *key, DES_KEY *schedule);
/* Always fills the schedule; -2 weak, else -1 bad parity, else 0. */
int DES_set_key(const unsigned char *key, DES_KEY *schedule);
int DES_key_sched(const unsigned char *key, DES_KEY *schedule);
void DES_set_odd_parity(unsigned char *key);
int DES_check_key_parity(const unsigned char *key);
int DES_is_weak_key(const unsigned char *key);
/* A random key with odd parity that is not weak; 0 when the private
 * random generator fails. */
int DES_random_key(unsigned char *key);

void DES_encrypt1(DES_LONG *data, const DES_KEY *ks, int enc);
/* The rounds alone, on a block in the inner form (after the initial
 * permutation): no initial or final permutation. */
void DES_encrypt2(DES_LONG *data, const DES_KEY *ks, int enc);
void DES_encrypt3(DES_LONG *data, const DES_KEY *ks1, const DES_KEY *ks2, const DES_KEY *ks3);
void DES_decrypt3(DES_LONG *data, const DES_KEY *ks1, const DES_KEY *ks2, const DES_KEY *ks3);
const char *DES_options(void);

/* Modes.  Lengths are byte counts (DES_ofb_encrypt: a segment count);
 * input and output may be the same buffer. */
void DES_ecb_encrypt(const unsigned char *input, unsigned char *output, const DES_KEY *ks, int enc);
void DES_ecb3_encrypt(const unsigned char *input, unsigned char *output, const DES_KEY *ks1, const DES_KEY *ks2,
                      const DES_KEY *ks3, int enc);
/* CBC that leaves the IV as it was. */
void DES_cbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                     unsigned char *ivec, int enc);
/* CBC that updates the IV. */
void DES_ncbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                      unsigned char *ivec, int enc);
void DES_ede3_cbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *ks1,
                          const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec, int enc);
void DES_pcbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                      unsigned char *ivec, int enc);
void DES_xcbc_encrypt(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                      unsigned char *ivec, const unsigned char *inw, const unsigned char *outw, int enc);
void DES_cfb_encrypt(const unsigned char *in, unsigned char *out, int numbits, long length,
                     const DES_KEY *schedule, unsigned char *ivec, int enc);
void DES_ede3_cfb_encrypt(const unsigned char *in, unsigned char *out, int numbits, long length,
                          const DES_KEY *ks1, const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec,
                          int enc);
void DES_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *schedule,
                       unsigned char *ivec, int *num, int enc);
void DES_ede3_cfb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *ks1,
                            const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec, int *num, int enc);
void DES_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *schedule,
                       unsigned char *ivec, int *num);
void DES_ede3_ofb64_encrypt(const unsigned char *in, unsigned char *out, long length, const DES_KEY *ks1,
                            const DES_KEY *ks2, const DES_KEY *ks3, unsigned char *ivec, int *num);
void DES_ofb_encrypt(const unsigned char *in, unsigned char *out, int numbits, long length,
                     const DES_KEY *schedule, unsigned char *ivec);

/* Checksums, string-to-key and crypt(3). */
DES_LONG DES_cbc_cksum(const unsigned char *input, unsigned char *output, long length, const DES_KEY *schedule,
                       const unsigned char *ivec);
DES_LONG DES_quad_cksum(const unsigned char *input, DES_LONG *output, long length, int out_count,
                        const unsigned char *seed);
void DES_string_to_key(const char *str, unsigned char *key);
void DES_string_to_2keys(const char *str, unsigned char *key1, unsigned char *key2);
/* buf holds 14 bytes; null for a salt character of 0 or of 0x80 and above. */
char *DES_fcrypt(const char *buf, const char *salt, char *ret);
/* The result in a buffer shared by every task of the opener. */
char *DES_crypt(const char *buf, const char *salt);

#ifdef __cplusplus
}
#endif

#endif

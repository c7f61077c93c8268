/* Generic modes of operation for ciphers with a 16-byte block.
 *
 * A mode never knows the cipher: it is handed a block function (or a
 * function that processes a whole run of blocks) and an opaque pointer to the
 * cipher's key record, which it passes through unchanged.  All state that
 * survives a call (IV or counter block, kept keystream, byte position) lives
 * in the caller's buffers. */
#ifndef DRAVIK_MODES_H
#define DRAVIK_MODES_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One 16-byte block under the key record; input and output may coincide. */
typedef void (*block128_f)(const unsigned char in[16], unsigned char out[16], const void *key);

/* CBC over whole blocks; leaves the chaining value (the last ciphertext
 * block) in ivec in both directions.  enc non-zero encrypts. */
typedef void (*cbc128_f)(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                         unsigned char ivec[16], int enc);

/* XORs blocks of input with the encryptions of successive counter blocks,
 * counting in the last four bytes (big-endian, modulo 2^32, no carry into
 * the first twelve).  The caller advances its counter block itself. */
typedef void (*ctr128_f)(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                         const unsigned char ivec[16]);

/* CCM's counter encryption of whole blocks together with the CBC-MAC
 * update over the plaintext blocks. */
typedef void (*ccm128_f)(const unsigned char *in, unsigned char *out, size_t blocks, const void *key,
                         const unsigned char ivec[16], unsigned char cmac[16]);

/* CBC, CFB (128-, 8- and 1-bit segments), OFB and CTR. */
void CRYPTO_cbc128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block);
void CRYPTO_cbc128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], block128_f block);
void CRYPTO_cfb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, int enc, block128_f block);
void CRYPTO_cfb128_8_encrypt(const unsigned char *in, unsigned char *out, size_t length, const void *key,
                             unsigned char ivec[16], int *num, int enc, block128_f block);
void CRYPTO_cfb128_1_encrypt(const unsigned char *in, unsigned char *out, size_t bits, const void *key,
                             unsigned char ivec[16], int *num, int enc, block128_f block);
void CRYPTO_ofb128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], int *num, block128_f block);
void CRYPTO_ctr128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                           unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                           block128_f block);
void CRYPTO_ctr128_encrypt_ctr32(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], unsigned char ecount_buf[16], unsigned int *num,
                                 ctr128_f ctr);

/* CBC with ciphertext stealing: the swapping layout (CBC-CS3) and the NIST
 * layout (CBC-CS1).  Each returns the length processed, 0 when the input is
 * too short. */
size_t CRYPTO_cts128_encrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                   const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_cts128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                             unsigned char ivec[16], cbc128_f cbc);
size_t CRYPTO_cts128_decrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                   const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_cts128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                             unsigned char ivec[16], cbc128_f cbc);
size_t CRYPTO_nistcts128_encrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                       const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_nistcts128_encrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], cbc128_f cbc);
size_t CRYPTO_nistcts128_decrypt_block(const unsigned char *in, unsigned char *out, size_t len,
                                       const void *key, unsigned char ivec[16], block128_f block);
size_t CRYPTO_nistcts128_decrypt(const unsigned char *in, unsigned char *out, size_t len, const void *key,
                                 unsigned char ivec[16], cbc128_f cbc);

/* Key wrap (RFC 3394) and key wrap with padding (RFC 5649).  A null iv
 * selects the standard's default.  Each returns the number of bytes written,
 * 0 on refusal or a failed integrity check (after which the output holds
 * only zeros). */
size_t CRYPTO_128_wrap_key(const void *key, const unsigned char *iv, unsigned char *out,
                           const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_128_unwrap_key(const void *key, const unsigned char *iv, unsigned char *out,
                             const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_128_wrap_key_pad(const void *key, const unsigned char *icv, unsigned char *out,
                               const unsigned char *in, size_t inlen, block128_f block);
size_t CRYPTO_128_unwrap_key_pad(const void *key, const unsigned char *icv, unsigned char *out,
                                 const unsigned char *in, size_t inlen, block128_f block);

#ifdef __cplusplus
}
#endif

#endif

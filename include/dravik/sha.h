/* SHA-1 and the SHA-2 family (FIPS 180-4): low-level states and one-shots.
 *
 * The states are plain records that the caller owns.  The chaining words
 * come first in every record (the record layer's constant-time CBC digest
 * reads them straight from there), so the field order is fixed.  Update
 * takes any alignment; the Final functions write the digest to a buffer of
 * its size (SHA512_Final alone accepts a null output and returns 0). */
#ifndef DRAVIK_SHA_H
#define DRAVIK_SHA_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define SHA_DIGEST_LENGTH 20
#define SHA224_DIGEST_LENGTH 28
#define SHA256_DIGEST_LENGTH 32
#define SHA384_DIGEST_LENGTH 48
#define SHA512_DIGEST_LENGTH 64
#define SHA_CBLOCK 64
#define SHA256_CBLOCK 64
#define SHA512_CBLOCK 128

typedef struct SHAstate_st {
    uint32_t h[5];
    uint32_t bits_lo, bits_hi; /* message length in bits, modulo 2^64 */
    uint32_t data[16];         /* the partial block, in message order */
    uint32_t num;              /* bytes held in data */
} SHA_CTX;

typedef struct SHA256state_st {
    uint32_t h[8];
    uint32_t bits_lo, bits_hi;
    uint32_t data[16];
    uint32_t num;
    uint32_t md_len; /* 28, 32, or 24 for the 192-bit truncation */
} SHA256_CTX;

typedef struct SHA512state_st {
    uint64_t h[8];
    uint64_t bits_lo, bits_hi; /* a 128-bit bit count */
    uint64_t data[16];
    uint32_t num;
    uint32_t md_len; /* 28, 32, 48 or 64 */
} SHA512_CTX;

int SHA1_Init(SHA_CTX *c);
int SHA1_Update(SHA_CTX *c, const void *data, size_t len);
int SHA1_Final(unsigned char *md, SHA_CTX *c);
void SHA1_Transform(SHA_CTX *c, const unsigned char *block);

int SHA224_Init(SHA256_CTX *c);
int SHA224_Update(SHA256_CTX *c, const void *data, size_t len);
int SHA224_Final(unsigned char *md, SHA256_CTX *c);
int SHA256_Init(SHA256_CTX *c);
int SHA256_Update(SHA256_CTX *c, const void *data, size_t len);
int SHA256_Final(unsigned char *md, SHA256_CTX *c);
void SHA256_Transform(SHA256_CTX *c, const unsigned char *block);

int SHA384_Init(SHA512_CTX *c);
int SHA384_Update(SHA512_CTX *c, const void *data, size_t len);
int SHA384_Final(unsigned char *md, SHA512_CTX *c);
int SHA512_Init(SHA512_CTX *c);
int SHA512_Update(SHA512_CTX *c, const void *data, size_t len);
int SHA512_Final(unsigned char *md, SHA512_CTX *c);
void SHA512_Transform(SHA512_CTX *c, const unsigned char *block);

/* One-shots through the digest front end; a null output selects the
 * opener's static buffer of the digest's size.  The output, or null when the
 * digest cannot be fetched or fails. */
unsigned char *SHA1(const unsigned char *data, size_t len, unsigned char *md);
unsigned char *SHA224(const unsigned char *data, size_t len, unsigned char *md);
unsigned char *SHA256(const unsigned char *data, size_t len, unsigned char *md);
unsigned char *SHA384(const unsigned char *data, size_t len, unsigned char *md);
unsigned char *SHA512(const unsigned char *data, size_t len, unsigned char *md);

#ifdef __cplusplus
}
#endif

#endif

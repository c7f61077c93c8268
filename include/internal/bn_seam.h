// The big-number operations the runtime relies on (parameter conversions and
// the DER writer).  Until the arithmetic library exists they are provided by
// a small stand-in over the same record, crypto/bn_seam.cpp; the arithmetic
// library replaces that file and keeps these declarations.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The number's words live in secure memory.
#define BN_FLG_SECURE 0x08

typedef struct bio_st BIO;

typedef struct bignum_st {
    uint32_t *d; /* words, least significant first */
    int top;     /* words in use; 0 for zero */
    int dmax;    /* words allocated */
    int neg;     /* sign flag; zero is never negative */
    int flags;
} BIGNUM;

/* Reads len bytes in the platform's byte order as an unsigned (signed:
 * two's-complement) integer into ret, or into a new number when ret is NULL;
 * NULL on failure. */
BIGNUM *BN_native2bn(const unsigned char *s, int len, BIGNUM *ret);
BIGNUM *BN_signed_native2bn(const unsigned char *s, int len, BIGNUM *ret);
/* Writes the magnitude (signed: the two's complement) in the platform's byte
 * order over exactly tolen bytes; tolen, or -1 with nothing written when
 * tolen is negative or too small. */
int BN_bn2nativepad(const BIGNUM *a, unsigned char *to, int tolen);
int BN_signed_bn2native(const BIGNUM *a, unsigned char *to, int tolen);
/* The magnitude as minimal big-endian bytes; returns their count. */
int BN_bn2bin(const BIGNUM *a, unsigned char *to);
int BN_num_bits(const BIGNUM *a);
int BN_is_negative(const BIGNUM *a);
int BN_is_zero(const BIGNUM *a);
int BN_get_flags(const BIGNUM *a, int mask);
void BN_free(BIGNUM *a);
/* Text input: an optional "-" and hexadecimal digits (returns the characters
 * consumed, 0 on failure); or an optional "-" and decimal digits, or
 * hexadecimal ones after 0x or 0X (returns 1 or 0).  *a is made when NULL. */
int BN_hex2bn(BIGNUM **a, const char *str);
int BN_asc2bn(BIGNUM **a, const char *str);
/* Writes the number in upper-case hexadecimal without leading zeros ("0"
 * for zero, a leading "-" when negative) and no line end; 1, or 0 when a
 * write fails. */
int BN_print(BIO *b, const BIGNUM *a);
/* Adds w to the signed number; 1, or 0 when it cannot grow. */
int BN_add_word(BIGNUM *a, uint32_t w);

#ifdef __cplusplus
}
#endif

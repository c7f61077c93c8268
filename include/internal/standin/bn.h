// Stand-in for crypto/bn: the big-number operations the runtime and ASN.1
// use (parameter conversions, the DER writer, the integer items), with the
// big-number library's own names.  BIGNUM is opaque: callers convert with
// BN_bin2bn / BN_bn2bin and the native-order calls and never see the words,
// so the real library may use words of any width.  It replaces
// crypto/standin/bn.cpp and this header with its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The number's words live in secure memory.
#define BN_FLG_SECURE 0x08
// Operations on the number are to run in constant time.
#define BN_FLG_CONSTTIME 0x04

typedef struct bio_st BIO;

typedef struct bignum_st BIGNUM;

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
/* A new zero (BN_secure_new: its words in secure memory); the release that
 * wipes the words; flags added; minimal big-endian bytes read as an unsigned
 * magnitude into ret, or into a new number when ret is NULL. */
BIGNUM *BN_new(void);
BIGNUM *BN_secure_new(void);
void BN_clear_free(BIGNUM *a);
void BN_set_flags(BIGNUM *a, int flags);
/* Makes a non-zero number negative (b non-zero) or non-negative. */
void BN_set_negative(BIGNUM *a, int b);
BIGNUM *BN_bin2bn(const unsigned char *s, int len, BIGNUM *ret);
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

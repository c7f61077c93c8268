/* ASN.1 primitive values: tag-length headers, string values, and the
 * INTEGER, ENUMERATED, BIT STRING and OCTET STRING conversions. */
#ifndef DRAVIK_ASN1_H
#define DRAVIK_ASN1_H

#include <stddef.h>
#include <stdint.h>

#include "dravik/bio_transport.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One string-like value: every character string, OCTET STRING, BIT STRING,
 * INTEGER, ENUMERATED, the times and raw encodings. */
typedef struct asn1_string_st ASN1_STRING;
typedef ASN1_STRING ASN1_INTEGER;
typedef ASN1_STRING ASN1_ENUMERATED;
typedef ASN1_STRING ASN1_BIT_STRING;
typedef ASN1_STRING ASN1_OCTET_STRING;
typedef ASN1_STRING ASN1_UTF8STRING;
typedef ASN1_STRING ASN1_IA5STRING;
typedef ASN1_STRING ASN1_TIME;

/* An arbitrary-precision integer (the big-number library's record). */
typedef struct bignum_st BIGNUM;

/* Names of the bits of a BIT STRING; a table ends with an entry whose long
 * name is absent. */
typedef struct ASN1_BIT_NAME {
    int32_t bitnum;
    const char *lname;
    const char *sname;
} ASN1_BIT_NAME;

/* Universal tags. */
#define V_ASN1_EOC 0
#define V_ASN1_BOOLEAN 1
#define V_ASN1_INTEGER 2
#define V_ASN1_BIT_STRING 3
#define V_ASN1_OCTET_STRING 4
#define V_ASN1_NULL 5
#define V_ASN1_OBJECT 6
#define V_ASN1_ENUMERATED 10
#define V_ASN1_UTF8STRING 12
#define V_ASN1_SEQUENCE 16
#define V_ASN1_SET 17
#define V_ASN1_IA5STRING 22
#define V_ASN1_NEG 0x100
#define V_ASN1_NEG_INTEGER (V_ASN1_INTEGER | V_ASN1_NEG)
#define V_ASN1_NEG_ENUMERATED (V_ASN1_ENUMERATED | V_ASN1_NEG)

/* Classes and the constructed bit of an identifier octet. */
#define V_ASN1_UNIVERSAL 0x00
#define V_ASN1_APPLICATION 0x40
#define V_ASN1_CONTEXT_SPECIFIC 0x80
#define V_ASN1_PRIVATE 0xC0
#define V_ASN1_CONSTRUCTED 0x20
#define V_ASN1_PRIMITIVE_TAG 0x1F

/* Result bits of ASN1_get_object. */
#define ASN1_HDR_CONSTRUCTED 0x20
#define ASN1_HDR_INDEFINITE 0x01
#define ASN1_HDR_ERROR 0x80

/* String flag bits. */
#define ASN1_STR_UNUSED_BITS_MASK 0x07
#define ASN1_STR_UNUSED_BITS_SET 0x08
#define ASN1_STR_STREAMED 0x10
#define ASN1_STR_MULTI 0x40
#define ASN1_STR_EMBEDDED 0x80

/* Reasons of the ASN1 library raised by these operations. */
#define ASN1_R_BAD_OBJECT_HEADER 102
#define ASN1_R_BN_LIB 105
#define ASN1_R_BUFFER_TOO_SMALL 107
#define ASN1_R_EXPECTING_AN_INTEGER 115
#define ASN1_R_EXPECTING_AN_OBJECT 116
#define ASN1_R_FIRST_NUM_TOO_LARGE 122
#define ASN1_R_HEADER_TOO_LONG 123
#define ASN1_R_INVALID_DIGIT 130
#define ASN1_R_INVALID_SEPARATOR 131
#define ASN1_R_MISSING_SECOND_NUMBER 138
#define ASN1_R_NON_HEX_CHARACTERS 141
#define ASN1_R_ODD_NUMBER_OF_CHARS 145
#define ASN1_R_SECOND_NUMBER_TOO_LARGE 147
#define ASN1_R_SHORT_LINE 150
#define ASN1_R_STRING_TOO_SHORT 152
#define ASN1_R_TOO_LONG 155
#define ASN1_R_ADDING_OBJECT 171
#define ASN1_R_ERROR_LOADING_SECTION 172
#define ASN1_R_INVALID_OBJECT_ENCODING 216
#define ASN1_R_INVALID_BIT_STRING_BITS_LEFT 220
#define ASN1_R_ILLEGAL_PADDING 221
#define ASN1_R_ILLEGAL_ZERO_CONTENT 222
#define ASN1_R_TOO_LARGE 223
#define ASN1_R_TOO_SMALL 224
#define ASN1_R_WRONG_INTEGER_TYPE 225
#define ASN1_R_ILLEGAL_NEGATIVE_VALUE 226
#define ASN1_R_LENGTH_TOO_LONG 231

/* Headers. */
int ASN1_get_object(const unsigned char **pp, long *plength, int *ptag, int *pclass, long omax);
void ASN1_write_header(unsigned char **pp, int form, int length, int tag, int xclass);
int ASN1_write_end_of_contents(unsigned char **pp);
int ASN1_encoded_size(int form, int length, int tag);
int ASN1_at_indefinite_end(unsigned char **pp, long remaining);
int ASN1_at_indefinite_end_const(const unsigned char **pp, long remaining);

/* Strings. */
ASN1_STRING *ASN1_STRING_new(void);
ASN1_STRING *ASN1_STRING_new_of_type(int type);
void ASN1_STRING_free(ASN1_STRING *str);
void ASN1_STRING_wipe_free(ASN1_STRING *str);
int ASN1_STRING_set(ASN1_STRING *str, const void *data, int len);
void ASN1_STRING_adopt(ASN1_STRING *str, void *data, int len);
int ASN1_STRING_copy_into(ASN1_STRING *dst, const ASN1_STRING *src);
ASN1_STRING *ASN1_STRING_dup(const ASN1_STRING *str);
int ASN1_STRING_compare(const ASN1_STRING *a, const ASN1_STRING *b);
int ASN1_STRING_get_length(const ASN1_STRING *str);
void ASN1_STRING_set_length(ASN1_STRING *str, int len);
int ASN1_STRING_get_type(const ASN1_STRING *str);
const unsigned char *ASN1_STRING_get_data(const ASN1_STRING *str);
unsigned char *ASN1_STRING_get_data_mutable(ASN1_STRING *str);

/* INTEGER and ENUMERATED values. */
ASN1_INTEGER *ASN1_INTEGER_new(void);
void ASN1_INTEGER_free(ASN1_INTEGER *a);
ASN1_ENUMERATED *ASN1_ENUMERATED_new(void);
void ASN1_ENUMERATED_free(ASN1_ENUMERATED *a);
ASN1_INTEGER *d2i_ASN1_UINTEGER(ASN1_INTEGER **slot, const unsigned char **pp, long length);
int ASN1_INTEGER_assign_long(ASN1_INTEGER *a, long v);
int ASN1_ENUMERATED_assign_long(ASN1_ENUMERATED *a, long v);
int ASN1_INTEGER_assign_int64(ASN1_INTEGER *a, int64_t v);
int ASN1_ENUMERATED_assign_int64(ASN1_ENUMERATED *a, int64_t v);
int ASN1_INTEGER_assign_uint64(ASN1_INTEGER *a, uint64_t v);
int ASN1_INTEGER_read_int64(int64_t *result, const ASN1_INTEGER *a);
int ASN1_ENUMERATED_read_int64(int64_t *result, const ASN1_ENUMERATED *a);
int ASN1_INTEGER_read_uint64(uint64_t *result, const ASN1_INTEGER *a);
long ASN1_INTEGER_to_long(const ASN1_INTEGER *a);
long ASN1_ENUMERATED_to_long(const ASN1_ENUMERATED *a);
int ASN1_INTEGER_compare(const ASN1_INTEGER *a, const ASN1_INTEGER *b);
ASN1_INTEGER *ASN1_INTEGER_dup(const ASN1_INTEGER *a);
ASN1_INTEGER *ASN1_INTEGER_from_BN(const BIGNUM *bn, ASN1_INTEGER *ai);
ASN1_ENUMERATED *ASN1_ENUMERATED_from_BN(const BIGNUM *bn, ASN1_ENUMERATED *ai);
BIGNUM *ASN1_INTEGER_as_BN(const ASN1_INTEGER *ai, BIGNUM *bn);
BIGNUM *ASN1_ENUMERATED_as_BN(const ASN1_ENUMERATED *ai, BIGNUM *bn);

/* OCTET STRING and BIT STRING values. */
ASN1_OCTET_STRING *ASN1_OCTET_STRING_new(void);
void ASN1_OCTET_STRING_free(ASN1_OCTET_STRING *a);
ASN1_OCTET_STRING *ASN1_OCTET_STRING_dup(const ASN1_OCTET_STRING *a);
int ASN1_OCTET_STRING_compare(const ASN1_OCTET_STRING *a, const ASN1_OCTET_STRING *b);
int ASN1_OCTET_STRING_assign(ASN1_OCTET_STRING *str, const unsigned char *data, int len);
ASN1_BIT_STRING *ASN1_BIT_STRING_new(void);
void ASN1_BIT_STRING_free(ASN1_BIT_STRING *a);
int ASN1_BIT_STRING_assign(ASN1_BIT_STRING *str, const unsigned char *data, int len);
int ASN1_BIT_STRING_test_bit(const ASN1_BIT_STRING *a, int n);
int ASN1_BIT_STRING_change_bit(ASN1_BIT_STRING *a, int n, int value);
int ASN1_BIT_STRING_check_allowed(const ASN1_BIT_STRING *a, const unsigned char *flags, int flags_len);
int ASN1_BIT_STRING_print_names(BIO *out, const ASN1_BIT_STRING *bs, const ASN1_BIT_NAME *tbl, int indent);
int ASN1_BIT_STRING_bit_by_name(const char *name, const ASN1_BIT_NAME *tbl);
int ASN1_BIT_STRING_assign_by_name(ASN1_BIT_STRING *bs, const char *name, int value, const ASN1_BIT_NAME *tbl);

/* Hexadecimal text. */
int i2a_ASN1_INTEGER(BIO *bp, const ASN1_INTEGER *a);
int i2a_ASN1_ENUMERATED(BIO *bp, const ASN1_ENUMERATED *a);
int i2a_ASN1_STRING(BIO *bp, const ASN1_STRING *a, int type);
int a2i_ASN1_INTEGER(BIO *bp, ASN1_INTEGER *bs, char *buf, int size);
int a2i_ASN1_ENUMERATED(BIO *bp, ASN1_ENUMERATED *bs, char *buf, int size);
int a2i_ASN1_STRING(BIO *bp, ASN1_STRING *bs, char *buf, int size);

/* Registers the "oid_section" configuration module: each entry of the
 * section it names creates an object identifier. */
int ASN1_add_oid_module(void);

#ifdef __cplusplus
}
#endif

#endif

/* ASN.1 primitive values: tag-length headers, string values, and the
 * INTEGER, ENUMERATED, BIT STRING and OCTET STRING conversions. */
#ifndef DRAVIK_ASN1_H
#define DRAVIK_ASN1_H

#include <stddef.h>
#include <stdint.h>
#include <time.h>

#include "dravik/bio_transport.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* One string-like value: every character string, OCTET STRING, BIT STRING,
 * INTEGER, ENUMERATED, the times and raw encodings. */
typedef struct asn1_string_st ASN1_STRING;
/* These names are aliases of one struct, so the compiler accepts an ASN1_TIME where an
   ASN1_INTEGER is wanted. What a value really is has to be checked at run time, through
   ASN1_STRING_get_type. */
typedef ASN1_STRING ASN1_INTEGER;
typedef ASN1_STRING ASN1_ENUMERATED;
typedef ASN1_STRING ASN1_BIT_STRING;
typedef ASN1_STRING ASN1_OCTET_STRING;
typedef ASN1_STRING ASN1_UTF8STRING;
typedef ASN1_STRING ASN1_IA5STRING;
typedef ASN1_STRING ASN1_TIME;

/* Declared at file scope so that the prototypes below refer to this struct tm and not to one
   private to their own parameter list. Repeating the declaration after time.h is harmless. */
struct tm;

/* An arbitrary-precision integer (the big-number library's record). */
typedef struct bignum_st BIGNUM;

/* Names of the bits of a BIT STRING; a table ends with an entry whose long
 * name is absent. */
typedef struct ASN1_BIT_NAME {
    /* ASN.1 numbers bits from the top of the first octet: bit 0 is 0x80 of octet 0, and bit 9 is
       0x40 of octet 1 (9 / 8 = 1, 9 % 8 = 1, 0x80 >> 1). */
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
/* SEQUENCE and SET are constructed, so in an encoding their identifier octets are 0x30 (16 | 0x20)
   and 0x31 (17 | 0x20), not the bare tag numbers. */
#define V_ASN1_SEQUENCE 16
#define V_ASN1_SET 17
#define V_ASN1_IA5STRING 22
/* Lies above the tag numbers, so a type can carry a sign beside its tag. A negative INTEGER has
   type 0x102 and a negative ENUMERATED 0x10A; comparing a type with V_ASN1_INTEGER alone therefore
   misses negative values, and clearing this bit first catches both. */
#define V_ASN1_NEG 0x100
#define V_ASN1_NEG_INTEGER (V_ASN1_INTEGER | V_ASN1_NEG)
#define V_ASN1_NEG_ENUMERATED (V_ASN1_ENUMERATED | V_ASN1_NEG)

/* Classes and the constructed bit of an identifier octet. */
#define V_ASN1_UNIVERSAL 0x00
/* The class fills the top two bits, and private is both of them, so mask with 0xC0 and compare
   rather than test one bit. Identifier 0xA3 splits into 0x80 (context-specific), 0x20
   (constructed) and tag number 3. */
#define V_ASN1_APPLICATION 0x40
#define V_ASN1_CONTEXT_SPECIFIC 0x80
#define V_ASN1_PRIVATE 0xC0
#define V_ASN1_CONSTRUCTED 0x20
/* Mask for the tag number in the identifier octet. All five bits set is no number but the sign
   that the tag follows in further octets, which is how tags from 31 up are written. */
#define V_ASN1_PRIMITIVE_TAG 0x1F

/* Result bits of ASN1_get_object. */
#define ASN1_HDR_CONSTRUCTED 0x20
/* These are bits of one result, so test them with &. A nonzero result is no failure in itself: a
   constructed value of indefinite length gives 0x21, and 0x80 alone marks the error. */
#define ASN1_HDR_INDEFINITE 0x01
#define ASN1_HDR_ERROR 0x80

/* String flag bits. */
#define ASN1_STR_UNUSED_BITS_MASK 0x07
/* Tells a stored count of unused bits from none stored, since a count of 0 is valid. Flags of 0x0B
   mean that the count is set and that the last 3 bits of the final octet are padding. */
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
/* Raised by the key readers and writers. */
#define ASN1_R_UNKNOWN_PUBLIC_KEY_TYPE 163
#define ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE 167
#define ASN1_R_UNSUPPORTED_TYPE 196
/* Also defined in asn1_sign.h. A source that includes both headers compiles without complaint only
   while the two definitions are identical, so change them together. */
#define ASN1_R_WRONG_PUBLIC_KEY_TYPE 200
#define ASN1_R_ASN1_PARSE_ERROR 203

/* Headers. */
int ASN1_get_object(const unsigned char **pp, long *plength, int *ptag, int *pclass, long omax);
void ASN1_write_header(unsigned char **pp, int form, int length, int tag, int xclass);
/* The end marker is two zero octets. Each value written with an indefinite length needs its own,
   after its last content octet. */
int ASN1_write_end_of_contents(unsigned char **pp);
/* In DER, 200 content octets under a tag below 31 need a three-octet header (identifier, 0x81,
   0xC8), 203 in all; up to 127 octets need only two header octets. */
int ASN1_encoded_size(int form, int length, int tag);
int ASN1_at_indefinite_end(unsigned char **pp, long remaining);
/* C does not convert an unsigned char ** to a const unsigned char ** implicitly, hence a second
   form for readers that walk const input. */
int ASN1_at_indefinite_end_const(const unsigned char **pp, long remaining);

/* Strings. */
ASN1_STRING *ASN1_STRING_new(void);
ASN1_STRING *ASN1_STRING_new_of_type(int type);
void ASN1_STRING_free(ASN1_STRING *str);
void ASN1_STRING_wipe_free(ASN1_STRING *str);
int ASN1_STRING_set(ASN1_STRING *str, const void *data, int len);
/* Unlike ASN1_STRING_set, this takes a non-const pointer and returns nothing, so the caller has no
   result to check. */
void ASN1_STRING_adopt(ASN1_STRING *str, void *data, int len);
int ASN1_STRING_copy_into(ASN1_STRING *dst, const ASN1_STRING *src);
ASN1_STRING *ASN1_STRING_dup(const ASN1_STRING *str);
int ASN1_STRING_compare(const ASN1_STRING *a, const ASN1_STRING *b);
int ASN1_STRING_get_length(const ASN1_STRING *str);
void ASN1_STRING_set_length(ASN1_STRING *str, int len);
int ASN1_STRING_get_type(const ASN1_STRING *str);
/* Use it with ASN1_STRING_get_length: the contents are binary and may hold zero octets, so strlen
   can stop short. */
const unsigned char *ASN1_STRING_get_data(const ASN1_STRING *str);
unsigned char *ASN1_STRING_get_data_mutable(ASN1_STRING *str);

/* INTEGER and ENUMERATED values. */
ASN1_INTEGER *ASN1_INTEGER_new(void);
void ASN1_INTEGER_free(ASN1_INTEGER *a);
ASN1_ENUMERATED *ASN1_ENUMERATED_new(void);
void ASN1_ENUMERATED_free(ASN1_ENUMERATED *a);
/* DER integers are two's complement: 255 is written 00 FF, and FF alone means -1. The unsigned
   reading is for encodings that left out the leading zero octet. */
ASN1_INTEGER *d2i_ASN1_UINTEGER(ASN1_INTEGER **slot, const unsigned char **pp, long length);
/* make_cert accepts only 1 as success, and does this before X509_set_serialNumber so that the
   certificate gets the finished number. */
int ASN1_INTEGER_assign_long(ASN1_INTEGER *a, long v);
int ASN1_ENUMERATED_assign_long(ASN1_ENUMERATED *a, long v);
int ASN1_INTEGER_assign_int64(ASN1_INTEGER *a, int64_t v);
int ASN1_ENUMERATED_assign_int64(ASN1_ENUMERATED *a, int64_t v);
int ASN1_INTEGER_assign_uint64(ASN1_INTEGER *a, uint64_t v);
/* The value goes through result and the status is returned, so every int64_t, -1 included, stays
   distinct from a failure. */
int ASN1_INTEGER_read_int64(int64_t *result, const ASN1_INTEGER *a);
int ASN1_ENUMERATED_read_int64(int64_t *result, const ASN1_ENUMERATED *a);
int ASN1_INTEGER_read_uint64(uint64_t *result, const ASN1_INTEGER *a);
/* The value is itself the return value, so no result can stand for failure alone. The range also
   depends on the platform: long has 32 bits on 64-bit Windows. Prefer the read_int64 form where
   either matters. */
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


/* ---- Times ---------------------------------------------------------------- */

/* Flag of a time string asking for the strict certificate form. */
#define ASN1_STR_X509_TIME 0x100
/* Time printing: the ISO 8601 form (else "Jan  1 00:00:00 2024 GMT"). */
#define ASN1_DTFLGS_RFC822 0x00UL
/* The other form is 0, so it is simply the absence of this bit; testing for ASN1_DTFLGS_RFC822
   with & never succeeds. */
#define ASN1_DTFLGS_ISO8601 0x01UL

/* A UTCTime has a two-digit year, which certificates read as 1950 to 2049: 49 is 2049 and 50 is
   1950. Later dates need a GeneralizedTime with its four-digit year. */
int ASN1_UTCTIME_validate(const ASN1_STRING *d);
int ASN1_GENERALIZEDTIME_validate(const ASN1_STRING *d);
int ASN1_TIME_validate(const ASN1_TIME *t);
/* The fields follow C's conventions: tm_year counts from 1900 and tm_mon from 0. print_time uses
   tm only when the result is 1, and otherwise prints its "?" placeholder. */
int ASN1_TIME_to_tm(const ASN1_TIME *s, struct tm *tm);
/* Offsets may be negative. make_cert passes the certificate's own time fields as s, so they are
   set in place, and takes null as failure. Its offsets -3 and -1 give a two-day validity that
   ended a day ago. */
ASN1_TIME *ASN1_TIME_adj(ASN1_TIME *s, time_t t, int offset_day, long offset_sec);
ASN1_TIME *ASN1_TIME_assign(ASN1_TIME *s, time_t t);
ASN1_STRING *ASN1_UTCTIME_adjust(ASN1_STRING *s, time_t t, int offset_day, long offset_sec);
ASN1_STRING *ASN1_GENERALIZEDTIME_adjust(ASN1_STRING *s, time_t t, int offset_day, long offset_sec);
ASN1_STRING *ASN1_UTCTIME_assign(ASN1_STRING *s, time_t t);
ASN1_STRING *ASN1_GENERALIZEDTIME_assign(ASN1_STRING *s, time_t t);
int ASN1_UTCTIME_assign_text(ASN1_STRING *s, const char *str);
int ASN1_GENERALIZEDTIME_assign_text(ASN1_STRING *s, const char *str);
int ASN1_TIME_assign_text(ASN1_TIME *s, const char *str);
int ASN1_TIME_assign_text_X509(ASN1_TIME *s, const char *str);
int ASN1_TIME_normalise(ASN1_TIME *s);
ASN1_STRING *ASN1_TIME_to_generalized(const ASN1_TIME *t, ASN1_STRING **out);
/* Days and seconds are separate because a difference in seconds alone would overflow a 32-bit int
   after 24855 days, about 68 years. */
int ASN1_TIME_difference(int *pday, int *psec, const ASN1_TIME *from, const ASN1_TIME *to);
int ASN1_TIME_compare(const ASN1_TIME *a, const ASN1_TIME *b);
int ASN1_TIME_compare_time_t(const ASN1_TIME *s, time_t t);
int ASN1_UTCTIME_compare_time_t(const ASN1_STRING *s, time_t t);
int ASN1_TIME_print_flags(BIO *bp, const ASN1_TIME *tm, unsigned long flags);
int ASN1_TIME_print_bio(BIO *bp, const ASN1_TIME *tm);
int ASN1_UTCTIME_print_bio(BIO *bp, const ASN1_STRING *tm);
int ASN1_GENERALIZEDTIME_print_bio(BIO *bp, const ASN1_STRING *tm);
ASN1_TIME *ASN1_TIME_new(void);
void ASN1_TIME_free(ASN1_TIME *t);
/* Takes the address of the input pointer, like d2i_X509. Pass a copy when the start is still
   needed: flip_signature_bit hands over p and keeps der for freeing. */
ASN1_TIME *d2i_ASN1_TIME(ASN1_TIME **slot, const unsigned char **in, long len);
int i2d_ASN1_TIME(const ASN1_TIME *t, unsigned char **out);
ASN1_TIME *ASN1_TIME_dup(const ASN1_TIME *t);
ASN1_STRING *ASN1_UTCTIME_dup(const ASN1_STRING *t);
ASN1_STRING *ASN1_GENERALIZEDTIME_dup(const ASN1_STRING *t);

/* ---- Character strings and the string table -------------------------------- */

/* Input forms of the conversions. */
#define MBSTRING_FLAG 0x1000
/* UTF-8 is the flag with no further bits, so the forms must be compared for equality: MBSTRING_ASC
   (0x1001) & MBSTRING_UTF8 is nonzero too. */
#define MBSTRING_UTF8 (MBSTRING_FLAG)
#define MBSTRING_ASC (MBSTRING_FLAG | 1)
#define MBSTRING_BMP (MBSTRING_FLAG | 2)
#define MBSTRING_UNIV (MBSTRING_FLAG | 4)

/* String-type mask bits. */
#define B_ASN1_NUMERICSTRING 0x0001
/* These mask bits are a numbering of their own, not tags or shifted tags: UTF8String is tag 12 but
   bit 0x2000. Passing one where the other is expected compiles silently. */
#define B_ASN1_PRINTABLESTRING 0x0002
#define B_ASN1_T61STRING 0x0004
#define B_ASN1_VIDEOTEXSTRING 0x0008
#define B_ASN1_IA5STRING 0x0010
#define B_ASN1_GRAPHICSTRING 0x0020
#define B_ASN1_VISIBLESTRING 0x0040
#define B_ASN1_GENERALSTRING 0x0080
#define B_ASN1_UNIVERSALSTRING 0x0100
#define B_ASN1_BMPSTRING 0x0800
#define B_ASN1_UTF8STRING 0x2000
/* Works out to 0x2806. UniversalString (0x0100) is not among the types it allows. */
#define DIRSTRING_TYPE (B_ASN1_PRINTABLESTRING | B_ASN1_T61STRING | B_ASN1_BMPSTRING | B_ASN1_UTF8STRING)

/* String-table entry flags: allocated at run time; default mask not applied. */
#define STABLE_FLAGS_MALLOC 0x01
#define STABLE_NO_MASK 0x02

typedef struct asn1_string_table_st {
    int32_t nid;
    /* The size limits and mask are 32 bits wide here, while ASN1_STRING_TABLE_add takes long
       arguments, so values beyond 32 bits cannot be held where long is wider. */
    int32_t minsize;
    int32_t maxsize;
    /* The permitted types, as B_ASN1_ bits. DIRSTRING_TYPE (0x2806) narrowed by a default mask of
       0x2000 leaves UTF8String alone. */
    uint32_t mask;
    uint32_t flags;
} ASN1_STRING_TABLE;

int ASN1_mbstring_copy(ASN1_STRING **out, const unsigned char *in, int len, int inform, unsigned long mask);
int ASN1_mbstring_ncopy(ASN1_STRING **out, const unsigned char *in, int len, int inform, unsigned long mask,
                        long minsize, long maxsize);
ASN1_STRING *ASN1_STRING_assign_by_NID(ASN1_STRING **out, const unsigned char *in, int inlen, int inform,
                                       int nid);
const ASN1_STRING_TABLE *ASN1_STRING_TABLE_find(int nid);
int ASN1_STRING_TABLE_add(int nid, long minsize, long maxsize, unsigned long mask, unsigned long flags);
void ASN1_STRING_TABLE_free_all(void);
/* Neither this nor the getter takes a context, so the mask is shared by all callers, and changing
   it for one string affects others made later. */
void ASN1_STRING_assign_default_mask(unsigned long mask);
unsigned long ASN1_STRING_default_mask(void);
int ASN1_STRING_assign_default_mask_text(const char *p);
/* A character can span several bytes: U+00E9 is C3 A9. A loop over text must advance by the bytes
   consumed, not by one. */
int UTF8_decode_char(const unsigned char *str, long len, unsigned long *val);
int UTF8_encode_char(unsigned char *str, int len, unsigned long value);
int ASN1_PRINTABLE_choose_type(const unsigned char *s, int len);
/* UniversalString uses four octets a character, high octet first, so "A" is 00 00 00 41. Narrowing
   to one octet loses nothing only if the length is a multiple of 4 and the first three octets of
   each group are zero. */
int ASN1_UNIVERSALSTRING_narrow(ASN1_STRING *s);
int ASN1_STRING_print_ascii(BIO *bp, const ASN1_STRING *v);
/* Registers the "stbl_section" configuration module. */
int ASN1_add_string_table_module(void);


/* ---- String printing ---------------------------------------------------------- */

#define STRPRINT_ESC_2253 0x1UL
#define STRPRINT_ESC_CTRL 0x2UL
#define STRPRINT_ESC_MSB 0x4UL
#define STRPRINT_ESC_QUOTE 0x8UL
#define STRPRINT_UTF8_CONVERT 0x10UL
#define STRPRINT_IGNORE_TYPE 0x20UL
#define STRPRINT_SHOW_TYPE 0x40UL
#define STRPRINT_DUMP_ALL 0x80UL
#define STRPRINT_DUMP_UNKNOWN 0x100UL
#define STRPRINT_DUMP_DER 0x200UL
#define STRPRINT_ESC_2254 0x400UL
/* Equals 0x40F, the escaping bits alone, so it can also serve as a mask to part them from the
   conversion and dump flags. */
#define STRPRINT_ESC_FLAGS \
    (STRPRINT_ESC_2253 | STRPRINT_ESC_CTRL | STRPRINT_ESC_MSB | STRPRINT_ESC_QUOTE | STRPRINT_ESC_2254)

/* Name-printing flags (the high bits of the same word). */
#define NAMEPRINT_SEP_COMMA_PLUS 0x10000UL
#define NAMEPRINT_SEP_CPLUS_SPC 0x20000UL
/* The separators are numbers in a four-bit field, not independent flags: 0x30000 contains both
   0x10000 and 0x20000. Mask with NAMEPRINT_SEP_MASK, then compare. */
#define NAMEPRINT_SEP_SPLUS_SPC 0x30000UL
#define NAMEPRINT_SEP_MULTILINE 0x40000UL
#define NAMEPRINT_SEP_MASK 0xF0000UL
#define NAMEPRINT_DN_REV 0x100000UL
/* Zero, so short names are what a caller gets by setting no field-name bits. Compare after masking
   with NAMEPRINT_FN_MASK, since FN_NONE is FN_LN and FN_OID together. */
#define NAMEPRINT_FN_SN 0x000000UL
#define NAMEPRINT_FN_LN 0x200000UL
#define NAMEPRINT_FN_OID 0x400000UL
#define NAMEPRINT_FN_NONE 0x600000UL
#define NAMEPRINT_FN_MASK 0x600000UL
#define NAMEPRINT_SPC_EQ 0x800000UL
#define NAMEPRINT_DUMP_UNKNOWN_FIELDS 0x1000000UL
#define NAMEPRINT_FN_ALIGN 0x2000000UL

/* Characters written (or, for a null transport, that would be), or -1. */
int ASN1_STRING_print_with_flags(BIO *out, const ASN1_STRING *str, unsigned long flags);
/* The length of a new UTF-8 copy stored through out (free it), or < 0. */
int ASN1_STRING_convert_utf8(unsigned char **out, const ASN1_STRING *in);


/* ---- Generation from text ---------------------------------------------------- */

typedef struct v3_ext_ctx X509V3_CTX;
/* Left incomplete here, so this header needs no configuration header. Code that includes only this
   one can pass pointers to it but not look inside. */
typedef struct conf_st CONF;
typedef struct asn1_type_st ASN1_TYPE;
ASN1_TYPE *ASN1_generate_v3(const char *str, X509V3_CTX *cnf);
ASN1_TYPE *ASN1_generate_from_conf(const char *str, CONF *nconf);
/* The mask goes through pmask and the status is returned, which keeps a mask of 0 apart from a
   failure. */
int ASN1_type_mask_from_text(const char *str, unsigned long *pmask);


/* ---- DER structure dump and value printing --------------------------------- */

const char *ASN1_tag_name(int tag);
/* dump: 0 no hexadecimal dumps, -1 all bytes, n at most n bytes each. */
int ASN1_dump_structure(BIO *bp, const unsigned char *pp, long len, int indent, int dump);
/* pp is a plain pointer despite its name, not the address of one as in the d2i readers, so the
   caller's position does not move. */
int ASN1_dump_structure_plain(BIO *bp, const unsigned char *pp, long len, int indent);
int ASN1_print_hex_buffer(BIO *bp, const unsigned char *buf, size_t buflen, int indent);
int ASN1_print_bignum(BIO *bp, const char *number, const BIGNUM *num, unsigned char *ign, int indent);

#ifdef __cplusplus
}
#endif

#endif

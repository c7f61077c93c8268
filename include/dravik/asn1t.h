/* The ASN.1 template codec: item descriptors, creation and release of values,
 * the BER/DER decoder and the DER encoder, the universal item types, the ANY
 * value, copying and packing of values and the list of named items. */
#ifndef DRAVIK_ASN1T_H
#define DRAVIK_ASN1T_H

#include <stddef.h>
#include <stdint.h>

#include "dravik/asn1.h"
#include "dravik/objects.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A value of any described type, reached through a slot (ASN1_VALUE **). */
typedef struct ASN1_VALUE_st ASN1_VALUE;
/* An item descriptor (its layout is internal: include/internal/asn1_item.h). */
typedef struct ASN1_ITEM_DESC ASN1_ITEM_DESC;
/* The getter of an item: returns the address of its descriptor. */
typedef const ASN1_ITEM_DESC *(*ASN1_ITEM_GETTER)(void);

/* The same typedef stands in dravik/bio_transport.h. C11 and C++ accept a repeated typedef only
   when both name the same type, so the struct tag must stay equal in the two headers. */
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

/* The value of the ANY item. */
typedef struct asn1_type_st {
    /* This tag tells which union member holds the content, so the two must change together. The
       special values are negative because real tags start at 0, which is why the field has to be
       signed. */
    int32_t type; /* universal tag, -3 for a foreign value, -1 when unset */
    /* The members share one storage. Where pointers are wider than 32 bits, writing boolean leaves
       the remaining bytes of ptr as they were, so testing ptr against NULL says nothing about a
       BOOLEAN value. Look at type first. */
    union {
        char *ptr;
        /* The truth value sits in the union itself, so with type 1 (BOOLEAN) there is no
           pointed-to content to follow or release. */
        int32_t boolean;
        ASN1_STRING *asn1_string;
        ASN1_OBJECT *object;
        ASN1_INTEGER *integer;
        ASN1_OCTET_STRING *octet_string;
        /* ASN1_VALUE is an incomplete type, so this pointer can be passed on but not looked into;
           an item descriptor is needed to interpret it. */
        ASN1_VALUE *asn1_value;
    } value;
} ASN1_TYPE;

/* These string names are one C type. The compiler therefore accepts an ASN1_UTCTIME where an
   ASN1_BMPSTRING is expected, and the kind has to come from the value's tag or from the item used
   with it. */
typedef ASN1_STRING ASN1_PRINTABLESTRING;
typedef ASN1_STRING ASN1_T61STRING;
typedef ASN1_STRING ASN1_GENERALSTRING;
typedef ASN1_STRING ASN1_UNIVERSALSTRING;
typedef ASN1_STRING ASN1_BMPSTRING;
typedef ASN1_STRING ASN1_VISIBLESTRING;
typedef ASN1_STRING ASN1_UTCTIME;
typedef ASN1_STRING ASN1_GENERALIZEDTIME;
/* In the X.509 standards a directory string and a display text are choices among several string
   types, so this name does not tell which tag a value has. */
typedef ASN1_STRING DIRECTORYSTRING;
typedef ASN1_STRING DISPLAYTEXT;
/* An ASN.1 NULL has no content, its DER form being the two bytes 05 00, so the int carries no
   information to encode. */
typedef int ASN1_NULL;
typedef int ASN1_BOOLEAN;
/* A SEQUENCE OF or SET OF ANY: a stack of ASN1_TYPE values. */
typedef VELNOR_SK ASN1_SEQUENCE_ANY;

/* Universal tags beyond those of dravik/asn1.h, and pseudo-tags. */
#define V_ASN1_NUMERICSTRING 18
#define V_ASN1_PRINTABLESTRING 19
#define V_ASN1_T61STRING 20
#define V_ASN1_VIDEOTEXSTRING 21
/* UTCTime text has a two-digit year and GeneralizedTime a four-digit one. The same digits read
   under the wrong tag give another date, so keep the tag with the text. */
#define V_ASN1_UTCTIME 23
#define V_ASN1_GENERALIZEDTIME 24
#define V_ASN1_GRAPHICSTRING 25
#define V_ASN1_VISIBLESTRING 26
#define V_ASN1_GENERALSTRING 27
/* UniversalString uses four bytes for a character and BMPString two, so their byte lengths must be
   multiples of 4 and 2. The text "AB" takes 8 bytes in the first and 4 in the second. */
#define V_ASN1_UNIVERSALSTRING 28
/* Tags up to 30 fit in the low five bits of a single identifier byte: a primitive BMPString starts
   with 0x1E. The value 31 in those bits announces a longer tag form. */
#define V_ASN1_BMPSTRING 30
/* The negative numbers are pseudo-tags and cannot clash with real ones. They must not reach an
   identifier byte or be used as a shift count. */
#define V_ASN1_UNDEF (-1)
/* ASN1_TYPE.type uses this number for a foreign value, and V_ASN1_UNDEF for the unset state, so
   the constants and that field must agree. */
#define V_ASN1_OTHER (-3)
#define V_ASN1_ANY (-4)

/* Class-and-flags bit of the encoder asking for the streaming form. */
#define ASN1_TFLG_NDEF 0x800

/* Typed encode and decode functions of ASN1_dup_with. */
typedef int i2d_of_void(const void *value, unsigned char **out);
/* The input is passed as the address of the caller's read pointer, so the function can move it.
   Typed functions such as d2i_ASN1_INTEGER have other parameter types and need a cast to be passed
   as this type, which switches off the compiler's check that encoder, decoder and value belong
   together. */
typedef void *d2i_of_void(void **slot, const unsigned char **in, long len);

/* Creation and release (values of any described type). */
ASN1_VALUE *ASN1_item_create(const ASN1_ITEM_DESC *item);
/* ASN1_item_create has no parameters for a library context or property string, so a caller tied to
   a particular context has to use this form. */
ASN1_VALUE *ASN1_item_create_ex(const ASN1_ITEM_DESC *item, VNR_LIB_CTX *libctx, const char *propq);
/* The value goes to the slot and the result is a status, while ASN1_item_create returns the value
   itself. The slot must be the address of a real ASN1_VALUE pointer variable; a cast address of
   something smaller would be overwritten past its end. */
int ASN1_item_ex_create(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);
/* The value's type says nothing about its layout, so the item must be the one the value was
   created or decoded with. Another item would make the release walk the wrong fields. */
void ASN1_item_release(ASN1_VALUE *value, const ASN1_ITEM_DESC *item);
void ASN1_item_ex_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item);

/* Decoding: 1, 0 or -1 for the controlled form; the value or NULL else. */
ASN1_VALUE *ASN1_item_decode(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item);
/* Since the decoder can move the pointer behind in, keep the start of an allocated buffer in a
   second variable and free that one. */
ASN1_VALUE *ASN1_item_decode_ex(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item,
                                VNR_LIB_CTX *libctx, const char *propq);
/* The result has three states, and -1 counts as true in a plain if, so compare with 1 or test for
   greater than 0. The tag and class arguments serve implicit tagging: an OCTET STRING normally
   starts with 04, but as [0] IMPLICIT it starts with 80, which the item alone cannot tell. */
int ASN1_item_ex_decode(ASN1_VALUE **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item, int tag,
                        int aclass, char opt, void *cache);

/* Encoding: the length, 0 for nothing to encode, -1 on error. */
int ASN1_item_encode(const ASN1_VALUE *value, unsigned char **out, const ASN1_ITEM_DESC *item);
/* In the streaming form a length is written as 80 and the content ends with 00 00. That is BER and
   not DER, so its bytes can differ from those of ASN1_item_encode for the same value and must not
   be compared with them. */
int ASN1_item_encode_ndef(const ASN1_VALUE *value, unsigned char **out, const ASN1_ITEM_DESC *item);
/* The class argument also carries flags. Class bits lie within 0xC0 and ASN1_TFLG_NDEF is 0x800,
   so they combine without overlap: context class with streaming is 0x80 | 0x800 = 0x880. */
int ASN1_item_ex_i2d(const ASN1_VALUE **slot, unsigned char **out, const ASN1_ITEM_DESC *item, int tag, int aclass);

/* The multi-string mask bit of a universal tag (0 for tags above 30). */
unsigned long ASN1_tag_mask_bit(int tag);

/* Copying, packing, lookup by name and index. */
void *ASN1_dup_with(i2d_of_void *i2d, d2i_of_void *d2i, const void *value);
/* Both sides are void pointers, so the compiler cannot notice an item that does not fit the value.
   Use the same item again when the copy is released. */
void *ASN1_item_dup(const ASN1_ITEM_DESC *item, const void *value);
/* Packing puts a complete encoding inside a string, tag and length included. The INTEGER 5 gives
   the string content 02 01 05, not just 05. */
ASN1_STRING *ASN1_item_pack(void *value, const ASN1_ITEM_DESC *item, ASN1_OCTET_STRING **slot);
/* The string must hold a whole encoding as ASN1_item_pack makes it. The content 02 01 05 unpacks
   with the INTEGER item, while the bare byte 05 does not, since no length follows it. */
void *ASN1_item_unpack(const ASN1_STRING *str, const ASN1_ITEM_DESC *item);
void *ASN1_item_unpack_ex(const ASN1_STRING *str, const ASN1_ITEM_DESC *item, VNR_LIB_CTX *libctx, const char *propq);
/* The descriptor is returned as const and this header has no function to release one, so callers
   only borrow it. */
const ASN1_ITEM_DESC *ASN1_item_find_by_name(const char *name);
const ASN1_ITEM_DESC *ASN1_item_by_index(size_t index);

/* The ANY value. */
ASN1_TYPE *ASN1_TYPE_new(void);
void ASN1_TYPE_free(ASN1_TYPE *value);
ASN1_TYPE *d2i_ASN1_TYPE(ASN1_TYPE **slot, const unsigned char **in, long len);
int i2d_ASN1_TYPE(const ASN1_TYPE *value, unsigned char **out);
int ASN1_TYPE_get_kind(const ASN1_TYPE *value);
/* This call reports no failure and takes content as a pointer to changeable data, while
   ASN1_TYPE_assign_copy takes const content and returns a status to check. Settle who owns content
   before freeing it after either call. */
void ASN1_TYPE_assign(ASN1_TYPE *value, int type, void *content);
int ASN1_TYPE_assign_copy(ASN1_TYPE *value, int type, const void *content);
int ASN1_TYPE_compare(const ASN1_TYPE *a, const ASN1_TYPE *b);
/* A SEQUENCE encoding starts with 30, which is tag 16 with the constructed bit 0x20 set, so the
   item given here should describe a sequence. */
ASN1_TYPE *ASN1_TYPE_pack_seq(const ASN1_ITEM_DESC *item, void *value, ASN1_TYPE **slot);
/* The result is a void pointer, so the caller has to remember the item and release the value with
   it. */
void *ASN1_TYPE_unpack_seq(const ASN1_ITEM_DESC *item, const ASN1_TYPE *value);

/* Getters of the universal and primitive items. */
const ASN1_ITEM_DESC *ASN1_OCTET_STRING_item(void);
/* The getters in this list share the signature of ASN1_ITEM_GETTER, so a table can store the
   function and call it later instead of holding a descriptor address. */
const ASN1_ITEM_DESC *ASN1_INTEGER_item(void);
const ASN1_ITEM_DESC *ASN1_ENUMERATED_item(void);
/* The first content byte of a BIT STRING counts the unused bits at the end, 0 to 7. The bytes 03
   02 04 F0 are the four bits 1111: F0 has eight bits, of which the last four do not count. */
const ASN1_ITEM_DESC *ASN1_BIT_STRING_item(void);
const ASN1_ITEM_DESC *ASN1_UTF8STRING_item(void);
const ASN1_ITEM_DESC *ASN1_PRINTABLESTRING_item(void);
const ASN1_ITEM_DESC *ASN1_T61STRING_item(void);
const ASN1_ITEM_DESC *ASN1_IA5STRING_item(void);
const ASN1_ITEM_DESC *ASN1_GENERALSTRING_item(void);
const ASN1_ITEM_DESC *ASN1_UTCTIME_item(void);
const ASN1_ITEM_DESC *ASN1_GENERALIZEDTIME_item(void);
const ASN1_ITEM_DESC *ASN1_VISIBLESTRING_item(void);
const ASN1_ITEM_DESC *ASN1_UNIVERSALSTRING_item(void);
const ASN1_ITEM_DESC *ASN1_BMPSTRING_item(void);
const ASN1_ITEM_DESC *ASN1_NULL_item(void);
/* An object identifier packs its first two numbers into one and writes the rest in base 128. For
   1.2.840 this gives 1 * 40 + 2 = 2A, then 840 = 6 * 128 + 72 as 86 48. */
const ASN1_ITEM_DESC *ASN1_OBJECT_item(void);
const ASN1_ITEM_DESC *ASN1_ANY_item(void);
const ASN1_ITEM_DESC *ASN1_SEQUENCE_item(void);
const ASN1_ITEM_DESC *ASN1_PRINTABLE_item(void);
const ASN1_ITEM_DESC *DISPLAYTEXT_item(void);
const ASN1_ITEM_DESC *DIRECTORYSTRING_item(void);
/* X.509 lets a time be UTCTime or GeneralizedTime, so code that reads such a value must look at
   its tag before taking the year digits. */
const ASN1_ITEM_DESC *ASN1_TIME_item(void);
const ASN1_ITEM_DESC *ASN1_BOOLEAN_item(void);
const ASN1_ITEM_DESC *ASN1_TBOOLEAN_item(void);
const ASN1_ITEM_DESC *ASN1_FBOOLEAN_item(void);
/* A streamed OCTET STRING is constructed: it starts with 24 80, holds ordinary OCTET STRING chunks
   and ends with 00 00. A definite one starts with 04. */
const ASN1_ITEM_DESC *ASN1_OCTET_STRING_NDEF_item(void);
const ASN1_ITEM_DESC *ASN1_SEQUENCE_ANY_item(void);
/* The C type is the one used for SEQUENCE OF, but DER sorts the elements of a SET OF by their
   encodings. The integers 2, 1 become 31 06 02 01 01 02 01 02 as a set and 30 06 02 01 02 02 01 01
   as a sequence, so the stack's order may not survive a round trip. */
const ASN1_ITEM_DESC *ASN1_SET_ANY_item(void);
const ASN1_ITEM_DESC *INT32_item(void);
/* On the wire this is an INTEGER, which is signed, so a value with its top bit set needs a leading
   zero byte: 4294967295 is 02 05 00 FF FF FF FF, five content bytes for a 32-bit number. */
const ASN1_ITEM_DESC *UINT32_item(void);
const ASN1_ITEM_DESC *ZINT32_item(void);
const ASN1_ITEM_DESC *ZUINT32_item(void);
const ASN1_ITEM_DESC *INT64_item(void);
const ASN1_ITEM_DESC *UINT64_item(void);
const ASN1_ITEM_DESC *ZINT64_item(void);
const ASN1_ITEM_DESC *ZUINT64_item(void);
/* The range follows the C type long, which has 32 bits on some platforms and 64 on others, unlike
   the items with a width in their name. */
const ASN1_ITEM_DESC *LONG_item(void);
const ASN1_ITEM_DESC *ZLONG_item(void);
const ASN1_ITEM_DESC *BIGNUM_item(void);
const ASN1_ITEM_DESC *CBIGNUM_item(void);

/* Typed functions of the universal items.  The creation and release of
 * INTEGER, ENUMERATED, OCTET STRING and BIT STRING values are those of
 * dravik/asn1.h. */
ASN1_OCTET_STRING *d2i_ASN1_OCTET_STRING(ASN1_OCTET_STRING **slot, const unsigned char **in, long len);
/* Check for a negative length before adding it to a total. An error of -1 added to other lengths
   would quietly make the buffer one byte short. */
int i2d_ASN1_OCTET_STRING(const ASN1_OCTET_STRING *value, unsigned char **out);
/* The length is a signed long, so a size_t above LONG_MAX must be refused before the call instead
   of being converted. */
ASN1_INTEGER *d2i_ASN1_INTEGER(ASN1_INTEGER **slot, const unsigned char **in, long len);
int i2d_ASN1_INTEGER(const ASN1_INTEGER *value, unsigned char **out);
ASN1_ENUMERATED *d2i_ASN1_ENUMERATED(ASN1_ENUMERATED **slot, const unsigned char **in, long len);
int i2d_ASN1_ENUMERATED(const ASN1_ENUMERATED *value, unsigned char **out);
ASN1_BIT_STRING *d2i_ASN1_BIT_STRING(ASN1_BIT_STRING **slot, const unsigned char **in, long len);
int i2d_ASN1_BIT_STRING(const ASN1_BIT_STRING *value, unsigned char **out);
ASN1_UTF8STRING *ASN1_UTF8STRING_new(void);
void ASN1_UTF8STRING_free(ASN1_UTF8STRING *value);
ASN1_UTF8STRING *d2i_ASN1_UTF8STRING(ASN1_UTF8STRING **slot, const unsigned char **in, long len);
int i2d_ASN1_UTF8STRING(const ASN1_UTF8STRING *value, unsigned char **out);
ASN1_PRINTABLESTRING *ASN1_PRINTABLESTRING_new(void);
void ASN1_PRINTABLESTRING_free(ASN1_PRINTABLESTRING *value);
ASN1_PRINTABLESTRING *d2i_ASN1_PRINTABLESTRING(ASN1_PRINTABLESTRING **slot, const unsigned char **in, long len);
int i2d_ASN1_PRINTABLESTRING(const ASN1_PRINTABLESTRING *value, unsigned char **out);
ASN1_T61STRING *ASN1_T61STRING_new(void);
void ASN1_T61STRING_free(ASN1_T61STRING *value);
ASN1_T61STRING *d2i_ASN1_T61STRING(ASN1_T61STRING **slot, const unsigned char **in, long len);
int i2d_ASN1_T61STRING(const ASN1_T61STRING *value, unsigned char **out);
ASN1_IA5STRING *ASN1_IA5STRING_new(void);
void ASN1_IA5STRING_free(ASN1_IA5STRING *value);
ASN1_IA5STRING *d2i_ASN1_IA5STRING(ASN1_IA5STRING **slot, const unsigned char **in, long len);
int i2d_ASN1_IA5STRING(const ASN1_IA5STRING *value, unsigned char **out);
ASN1_GENERALSTRING *ASN1_GENERALSTRING_new(void);
void ASN1_GENERALSTRING_free(ASN1_GENERALSTRING *value);
ASN1_GENERALSTRING *d2i_ASN1_GENERALSTRING(ASN1_GENERALSTRING **slot, const unsigned char **in, long len);
int i2d_ASN1_GENERALSTRING(const ASN1_GENERALSTRING *value, unsigned char **out);
ASN1_UTCTIME *ASN1_UTCTIME_new(void);
void ASN1_UTCTIME_free(ASN1_UTCTIME *value);
ASN1_UTCTIME *d2i_ASN1_UTCTIME(ASN1_UTCTIME **slot, const unsigned char **in, long len);
int i2d_ASN1_UTCTIME(const ASN1_UTCTIME *value, unsigned char **out);
ASN1_GENERALIZEDTIME *ASN1_GENERALIZEDTIME_new(void);
void ASN1_GENERALIZEDTIME_free(ASN1_GENERALIZEDTIME *value);
ASN1_GENERALIZEDTIME *d2i_ASN1_GENERALIZEDTIME(ASN1_GENERALIZEDTIME **slot, const unsigned char **in, long len);
int i2d_ASN1_GENERALIZEDTIME(const ASN1_GENERALIZEDTIME *value, unsigned char **out);
ASN1_VISIBLESTRING *ASN1_VISIBLESTRING_new(void);
void ASN1_VISIBLESTRING_free(ASN1_VISIBLESTRING *value);
ASN1_VISIBLESTRING *d2i_ASN1_VISIBLESTRING(ASN1_VISIBLESTRING **slot, const unsigned char **in, long len);
int i2d_ASN1_VISIBLESTRING(const ASN1_VISIBLESTRING *value, unsigned char **out);
ASN1_UNIVERSALSTRING *ASN1_UNIVERSALSTRING_new(void);
void ASN1_UNIVERSALSTRING_free(ASN1_UNIVERSALSTRING *value);
ASN1_UNIVERSALSTRING *d2i_ASN1_UNIVERSALSTRING(ASN1_UNIVERSALSTRING **slot, const unsigned char **in, long len);
int i2d_ASN1_UNIVERSALSTRING(const ASN1_UNIVERSALSTRING *value, unsigned char **out);
ASN1_BMPSTRING *ASN1_BMPSTRING_new(void);
void ASN1_BMPSTRING_free(ASN1_BMPSTRING *value);
ASN1_BMPSTRING *d2i_ASN1_BMPSTRING(ASN1_BMPSTRING **slot, const unsigned char **in, long len);
int i2d_ASN1_BMPSTRING(const ASN1_BMPSTRING *value, unsigned char **out);
ASN1_NULL *ASN1_NULL_new(void);
void ASN1_NULL_free(ASN1_NULL *value);
ASN1_NULL *d2i_ASN1_NULL(ASN1_NULL **slot, const unsigned char **in, long len);
int i2d_ASN1_NULL(const ASN1_NULL *value, unsigned char **out);
ASN1_STRING *ASN1_PRINTABLE_new(void);
void ASN1_PRINTABLE_free(ASN1_STRING *value);
ASN1_STRING *d2i_ASN1_PRINTABLE(ASN1_STRING **slot, const unsigned char **in, long len);
int i2d_ASN1_PRINTABLE(const ASN1_STRING *value, unsigned char **out);
DISPLAYTEXT *DISPLAYTEXT_new(void);
void DISPLAYTEXT_free(DISPLAYTEXT *value);
DISPLAYTEXT *d2i_DISPLAYTEXT(DISPLAYTEXT **slot, const unsigned char **in, long len);
int i2d_DISPLAYTEXT(const DISPLAYTEXT *value, unsigned char **out);
DIRECTORYSTRING *DIRECTORYSTRING_new(void);
void DIRECTORYSTRING_free(DIRECTORYSTRING *value);
DIRECTORYSTRING *d2i_DIRECTORYSTRING(DIRECTORYSTRING **slot, const unsigned char **in, long len);
int i2d_DIRECTORYSTRING(const DIRECTORYSTRING *value, unsigned char **out);
/* No matching new or free is declared for this stack. Releasing it as a value of
   ASN1_SEQUENCE_ANY_item covers the elements too, while freeing just the stack would leave its
   ASN1_TYPE values behind. */
ASN1_SEQUENCE_ANY *d2i_ASN1_SEQUENCE_ANY(ASN1_SEQUENCE_ANY **slot, const unsigned char **in, long len);
int i2d_ASN1_SEQUENCE_ANY(const ASN1_SEQUENCE_ANY *value, unsigned char **out);
ASN1_SEQUENCE_ANY *d2i_ASN1_SET_ANY(ASN1_SEQUENCE_ANY **slot, const unsigned char **in, long len);
int i2d_ASN1_SET_ANY(const ASN1_SEQUENCE_ANY *value, unsigned char **out);


/* ---- DER over transports and the "asn1" filter ------------------------------ */

typedef struct buf_mem_st BUF_MEM;

/* Reads one complete DER or BER object; its length, or -1. */
int asn1_d2i_read_bio(BIO *in, BUF_MEM **pb);
ASN1_VALUE *ASN1_item_decode_bio(const ASN1_ITEM_DESC *it, BIO *in, ASN1_VALUE **x);
/* The order of arguments differs from ASN1_item_decode_ex: here the item comes first and the slot
   follows the transport. */
ASN1_VALUE *ASN1_item_decode_bio_ex(const ASN1_ITEM_DESC *it, BIO *in, ASN1_VALUE **x, VNR_LIB_CTX *libctx,
                                    const char *propq);
void *ASN1_decode_bio_legacy(void *xnew, d2i_of_void *d2i, BIO *in, void **x);
/* The value is a void pointer, so nothing but the item tells how to read it, and a mismatch
   compiles without a warning. */
int ASN1_item_i2d_bio(const ASN1_ITEM_DESC *it, BIO *out, const void *x);
BIO *ASN1_item_i2d_mem_bio(const ASN1_ITEM_DESC *it, const ASN1_VALUE *val);
int ASN1_encode_bio_legacy(i2d_of_void *i2d, BIO *out, const void *x);

/* Callbacks giving the bytes written before the first and after the last
 * block: (transport, pointer to the buffer, pointer to its length, pointer
 * to the extra argument); 0 fails. */
typedef int asn1_ps_func(BIO *b, unsigned char **pbuf, int *plen, void *parg);
/* These numbers go through the same command argument as those in the transport headers. 149 to 154
   lie between BIO_C_RESET_READ_REQUEST (147) and BIO_C_SET_CONNECT_MODE (155), and a new command
   must not reuse a number from either header. */
#define BIO_C_SET_PREFIX 149
#define BIO_C_GET_PREFIX 150
#define BIO_C_SET_SUFFIX 151
#define BIO_C_GET_SUFFIX 152
#define BIO_C_SET_EX_ARG 153
#define BIO_C_GET_EX_ARG 154
const BIO_METHOD *BIO_f_asn1(void);
/* Both callbacks have the same type, so exchanging them compiles. The first supplies the bytes and
   the second disposes of them. */
int BIO_asn1_filter_set_prefix(BIO *b, asn1_ps_func *prefix, asn1_ps_func *prefix_free);
int BIO_asn1_filter_get_prefix(BIO *b, asn1_ps_func **pprefix, asn1_ps_func **pprefix_free);
int BIO_asn1_filter_set_suffix(BIO *b, asn1_ps_func *suffix, asn1_ps_func *suffix_free);
int BIO_asn1_filter_get_suffix(BIO *b, asn1_ps_func **psuffix, asn1_ps_func **psuffix_free);

/* ---- Template printing ------------------------------------------------------ */

/* Print context: print flags, name-printing flags, two stored words and the
 * string-printing flags of character strings. */
typedef struct ASN1_PCTX_st ASN1_PRINT_CONTEXT;
/* The flags are single bits to be ORed, for example 0x001 | 0x002 = 0x003. The SHOW bits add
   output and the HIDE bits take it away, so 0 does not mean that names are left out. */
#define ASN1_PRINT_SHOW_ABSENT 0x001
#define ASN1_PRINT_SHOW_BRACES 0x002
#define ASN1_PRINT_SHOW_SET_OF 0x004
#define ASN1_PRINT_SHOW_TYPE 0x008
#define ASN1_PRINT_HIDE_ANY_TYPE 0x010
#define ASN1_PRINT_HIDE_FIELD_NAME 0x040
#define ASN1_PRINT_SHOW_FIELD_ITEM 0x080
#define ASN1_PRINT_HIDE_ITEM_NAME 0x100

/* The extra argument of the print events of item callbacks. */
typedef struct ASN1_PRINT_CALLBACK_ARG {
    BIO *out;
    int32_t indent;
    /* The context is const, so a callback can query its flags but should not change or free it. */
    const ASN1_PRINT_CONTEXT *pctx;
} ASN1_PRINT_CALLBACK_ARG;

typedef struct ASN1_SCAN_CONTEXT_st ASN1_SCAN_CONTEXT;
/* The callback gets nothing but the context, so a caller's own state has to be attached with
   ASN1_SCAN_CONTEXT_set_app_data before the scan and fetched inside the callback. */
typedef int ASN1_scan_callback(ASN1_SCAN_CONTEXT *ctx);

int ASN1_item_print_tree(BIO *out, const ASN1_VALUE *ifld, int indent, const ASN1_ITEM_DESC *it,
                         const ASN1_PRINT_CONTEXT *pctx);
/* This takes the address of the value pointer, while ASN1_item_print_tree takes the value itself.
   A cast that hides the difference would make the printer read the value as a pointer. */
int asn1_item_print_node(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_ITEM_DESC *it, const char *fname,
                         const char *sname, int nohdr, const ASN1_PRINT_CONTEXT *pctx);
typedef struct ASN1_FIELD_TEMPLATE ASN1_FIELD_TEMPLATE;
int asn1_template_print_node(BIO *out, const ASN1_VALUE **fld, int indent, const ASN1_FIELD_TEMPLATE *tt,
                             const ASN1_PRINT_CONTEXT *pctx);
int asn1_print_field_header(BIO *out, int indent, const char *fname, const char *sname,
                            const ASN1_PRINT_CONTEXT *pctx);
ASN1_PRINT_CONTEXT *ASN1_PRINT_CONTEXT_new(void);
void ASN1_PRINT_CONTEXT_free(ASN1_PRINT_CONTEXT *p);
unsigned long ASN1_PRINT_CONTEXT_get_flags(const ASN1_PRINT_CONTEXT *p);
/* The argument is a whole flag word. To add one bit, get the current word, OR the bit in and set
   the result, so that the other bits stay. */
void ASN1_PRINT_CONTEXT_set_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags);
unsigned long ASN1_PRINT_CONTEXT_get_name_flags(const ASN1_PRINT_CONTEXT *p);
void ASN1_PRINT_CONTEXT_set_name_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags);
unsigned long ASN1_PRINT_CONTEXT_get_third_flags(const ASN1_PRINT_CONTEXT *p);
void ASN1_PRINT_CONTEXT_set_third_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags);
unsigned long ASN1_PRINT_CONTEXT_get_fourth_flags(const ASN1_PRINT_CONTEXT *p);
void ASN1_PRINT_CONTEXT_set_fourth_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags);
unsigned long ASN1_PRINT_CONTEXT_get_str_flags(const ASN1_PRINT_CONTEXT *p);
void ASN1_PRINT_CONTEXT_set_str_flags(ASN1_PRINT_CONTEXT *p, unsigned long flags);
ASN1_SCAN_CONTEXT *ASN1_SCAN_CONTEXT_new(ASN1_scan_callback *cb);
void ASN1_SCAN_CONTEXT_free(ASN1_SCAN_CONTEXT *p);
void *ASN1_SCAN_CONTEXT_get_first(const ASN1_SCAN_CONTEXT *p);
void *ASN1_SCAN_CONTEXT_get_second(const ASN1_SCAN_CONTEXT *p);
void *ASN1_SCAN_CONTEXT_get_third(const ASN1_SCAN_CONTEXT *p);
void ASN1_SCAN_CONTEXT_set_app_data(ASN1_SCAN_CONTEXT *p, void *data);
void *ASN1_SCAN_CONTEXT_get_app_data(const ASN1_SCAN_CONTEXT *p);

#ifdef __cplusplus
}
#endif

#endif

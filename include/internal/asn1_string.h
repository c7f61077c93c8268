// The ASN1_STRING record and the content conversions the codec calls.
#pragma once

#include "dravik/asn1.h"

#include <stdint.h>

struct asn1_string_st {
    int32_t length;       // number of data bytes
    int32_t type;         // universal tag, 0x100 added for negative numbers
    unsigned char *data;  // the bytes, owned unless ASN1_STR_STREAMED
    int32_t flags;        // ASN1_STR_*
};

#ifdef __cplusplus
extern "C" {
#endif

// As ASN1_STRING_free, but the record itself stays when embedded is set.
void vnr_asn1_string_release_embedded(ASN1_STRING *str, int embedded);
// Records n & 7 unused bits of a BIT STRING as decoded.
void vnr_asn1_string_set_unused_bits(ASN1_STRING *str, int n);
// The strings' bytes in stack order joined by sep (none for NULL); NULL when
// max is not 0 and the text would be longer, or on allocation failure.
char *vnr_utf8_string_list_join(VELNOR_SK *list, const char *sep, size_t max);

// The bytes of a signature as certificate printing shows them: lower-case
// hex separated by colons, 18 bytes a line at the indent, the first line
// starting where the caller's text left off (callers end their title line
// first); 1 or 0.
int vnr_asn1_signature_dump(BIO *bp, const ASN1_STRING *sig, int indent);

// The magnitude of a number as exactly n big-endian bytes, zeros on the
// left, written a word at a time (constant time in the words' values,
// variable in the number's word count): n, or -1 when the number needs
// more than n bytes.
int vnr_bn_write_be(const BIGNUM *bn, unsigned char *out, int n);

// INTEGER, BIT STRING content octets to and from values.
ASN1_INTEGER *vnr_c2i_ASN1_INTEGER(ASN1_INTEGER **slot, const unsigned char **pp, long len);
int vnr_i2c_ASN1_INTEGER(const ASN1_INTEGER *a, unsigned char **pp);
int vnr_c2i_uint64_int(uint64_t *ret, int *neg, const unsigned char **pp, long len);
int vnr_i2c_uint64_int(unsigned char *p, uint64_t r, int neg);
ASN1_BIT_STRING *vnr_c2i_ASN1_BIT_STRING(ASN1_BIT_STRING **slot, const unsigned char **pp, long len);
int vnr_i2c_ASN1_BIT_STRING(const ASN1_BIT_STRING *a, unsigned char **pp);

// The 64-bit read of an INTEGER (itype 2) or ENUMERATED (10) value.
int asn1_string_get_int64(int64_t *pr, const ASN1_STRING *a, int itype);

// One entry of the "oid_section" configuration module: creates the object
// that the entry names; raises "adding object" and returns 0 when the value
// breaks the entry rules or the object cannot be created.
int vnr_oid_module_add_entry(const char *name, const char *value);

// The module's init and finish functions, registered by ASN1_add_oid_module.
typedef struct conf_imodule_st CONF_MODULE_INSTANCE;
typedef struct conf_st CONF;
int oid_module_init(CONF_MODULE_INSTANCE *md, const CONF *cnf);
void oid_module_finish(CONF_MODULE_INSTANCE *md);

#ifdef __cplusplus
}
#endif

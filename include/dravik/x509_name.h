/* Distinguished names (RFC 5280 section 4.1.2.4): the Name of certificates,
 * revocation lists and requests, kept as one flat list of attribute entries
 * each carrying the index of the RDN (the SET) it belongs to, with its
 * cached DER, its canonical encoding for comparison and hashing, and its
 * one-line text form.  The records are internal (internal/x509_name.h). */
#ifndef DRAVIK_X509_NAME_H
#define DRAVIK_X509_NAME_H

#include <stdint.h>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/objects.h"
#include "dravik/stack.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_name_st X509_NAME;
typedef struct X509_name_entry_st X509_NAME_ENTRY;
typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

/* Entry value types beyond the universal tags: keep the value's type (-1),
 * or take the smallest printable type that holds the bytes (-2). */
#ifndef V_ASN1_APP_CHOOSE
#define V_ASN1_APP_CHOOSE (-2)
#endif

/* Items: the name (an external type over the record), one entry and one
 * RDN (SET OF entries).  The _item getters
 * are what templates name; the _it forms return the same descriptors. */
const ASN1_ITEM_DESC *X509_NAME_item(void);
const ASN1_ITEM_DESC *X509_NAME_ENTRY_item(void);
const ASN1_ITEM_DESC *X509_NAME_ENTRIES_item(void);
const ASN1_ITEM_DESC *X509_NAME_it(void);
const ASN1_ITEM_DESC *X509_NAME_ENTRY_it(void);
const ASN1_ITEM_DESC *X509_NAME_ENTRIES_it(void);

/* The codec family.  A copy is made by encoding and decoding. */
X509_NAME *X509_NAME_new(void);
void X509_NAME_free(X509_NAME *a);
X509_NAME *d2i_X509_NAME(X509_NAME **a, const unsigned char **in, long len);
int i2d_X509_NAME(const X509_NAME *a, unsigned char **out);
X509_NAME *X509_NAME_dup(const X509_NAME *a);
X509_NAME_ENTRY *X509_NAME_ENTRY_new(void);
void X509_NAME_ENTRY_free(X509_NAME_ENTRY *a);
X509_NAME_ENTRY *d2i_X509_NAME_ENTRY(X509_NAME_ENTRY **a, const unsigned char **in, long len);
int i2d_X509_NAME_ENTRY(const X509_NAME_ENTRY *a, unsigned char **out);
X509_NAME_ENTRY *X509_NAME_ENTRY_dup(const X509_NAME_ENTRY *a);

/* Name operations. */
int X509_NAME_set(X509_NAME **xn, const X509_NAME *name);
int X509_NAME_get0_der(const X509_NAME *nm, const unsigned char **pder, size_t *pderlen);
char *X509_NAME_oneline(const X509_NAME *a, char *buf, int len);
/* The one-line form as "type=value" items separated by ", " (the third
 * argument is not used). */
int X509_NAME_print(BIO *bp, const X509_NAME *name, int indent);
/* The name under the name-printing and string-printing flags of
 * dravik/asn1.h: the characters written, or -1; flags 0 is X509_NAME_print. */
int X509_NAME_print_with_flags(BIO *out, const X509_NAME *nm, int indent, unsigned long flags);
int X509_NAME_entry_count(const X509_NAME *name);
int X509_NAME_get_index_by_OBJ(const X509_NAME *name, const ASN1_OBJECT *obj, int lastpos);
int X509_NAME_get_index_by_NID(const X509_NAME *name, int nid, int lastpos);
X509_NAME_ENTRY *X509_NAME_get_entry(const X509_NAME *name, int loc);
X509_NAME_ENTRY *X509_NAME_delete_entry(X509_NAME *name, int loc);
int X509_NAME_add_entry(X509_NAME *name, const X509_NAME_ENTRY *ne, int loc, int set);
int X509_NAME_add_entry_by_OBJ(X509_NAME *name, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                               int len, int loc, int set);
int X509_NAME_add_entry_by_NID(X509_NAME *name, int nid, int type, const unsigned char *bytes, int len, int loc,
                               int set);
int X509_NAME_add_entry_by_txt(X509_NAME *name, const char *field, int type, const unsigned char *bytes, int len,
                               int loc, int set);
int X509_NAME_get_text_by_OBJ(const X509_NAME *name, const ASN1_OBJECT *obj, char *buf, int len);
int X509_NAME_get_text_by_NID(const X509_NAME *name, int nid, char *buf, int len);

/* Entry operations. */
X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_OBJ(X509_NAME_ENTRY **ne, const ASN1_OBJECT *obj, int type,
                                               const unsigned char *bytes, int len);
X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_NID(X509_NAME_ENTRY **ne, int nid, int type,
                                               const unsigned char *bytes, int len);
X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_txt(X509_NAME_ENTRY **ne, const char *field, int type,
                                               const unsigned char *bytes, int len);
int X509_NAME_ENTRY_set_object(X509_NAME_ENTRY *ne, const ASN1_OBJECT *obj);
int X509_NAME_ENTRY_set_data(X509_NAME_ENTRY *ne, int type, const unsigned char *bytes, int len);
ASN1_OBJECT *X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY *ne);
ASN1_STRING *X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY *ne);
int X509_NAME_ENTRY_set(const X509_NAME_ENTRY *ne);

/* Comparison (-1, 0, 1; -2 when a name cannot be encoded) and the 32-bit
 * hashes: SHA-1 of the canonical encoding, MD5 of the DER; the first four
 * digest bytes read little-endian; 0 on failure. */
int X509_NAME_cmp(const X509_NAME *a, const X509_NAME *b);
unsigned long X509_NAME_hash_ex(const X509_NAME *x, VNR_LIB_CTX *libctx, const char *propq, int *ok);
unsigned long X509_NAME_hash_old(const X509_NAME *x);

#ifdef __cplusplus
}
#endif

#endif

/* Extensions and attributes (RFC 5280 4.1, 4.2; RFC 2986 4.1): the
 * Extension and Attribute records, their DER items, and the position-based
 * operations on lists of them (a list is a VELNOR_SK).  Certificates,
 * revocation lists and revoked entries build their own extension operations
 * on the X509v3_* ones; requests and private keys keep attributes with the
 * X509at_* ones. */
#ifndef DRAVIK_X509_EXT_H
#define DRAVIK_X509_EXT_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/objects.h"
#include "dravik/stack.h"
#include "dravik/x509err.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_extension_st X509_EXTENSION;
typedef struct x509_attributes_st X509_ATTRIBUTE;
/* A SEQUENCE OF Extension: a stack of X509_EXTENSION. */
typedef VELNOR_SK X509_EXTENSIONS;

/* ---- DER items ------------------------------------------------------------ */

const ASN1_ITEM_DESC *X509_EXTENSION_item(void);
const ASN1_ITEM_DESC *X509_EXTENSION_it(void);
X509_EXTENSION *X509_EXTENSION_new(void);
void X509_EXTENSION_free(X509_EXTENSION *a);
X509_EXTENSION *d2i_X509_EXTENSION(X509_EXTENSION **a, const unsigned char **in, long len);
int i2d_X509_EXTENSION(const X509_EXTENSION *a, unsigned char **out);
X509_EXTENSION *X509_EXTENSION_dup(const X509_EXTENSION *a);

const ASN1_ITEM_DESC *X509_EXTENSIONS_item(void);
const ASN1_ITEM_DESC *X509_EXTENSIONS_it(void);
X509_EXTENSIONS *d2i_X509_EXTENSIONS(X509_EXTENSIONS **a, const unsigned char **in, long len);
int i2d_X509_EXTENSIONS(const X509_EXTENSIONS *a, unsigned char **out);

const ASN1_ITEM_DESC *X509_ATTRIBUTE_item(void);
const ASN1_ITEM_DESC *X509_ATTRIBUTE_it(void);
X509_ATTRIBUTE *X509_ATTRIBUTE_new(void);
void X509_ATTRIBUTE_free(X509_ATTRIBUTE *a);
X509_ATTRIBUTE *d2i_X509_ATTRIBUTE(X509_ATTRIBUTE **a, const unsigned char **in, long len);
int i2d_X509_ATTRIBUTE(const X509_ATTRIBUTE *a, unsigned char **out);
X509_ATTRIBUTE *X509_ATTRIBUTE_dup(const X509_ATTRIBUTE *a);

/* ---- One extension ---------------------------------------------------------- */

/* Into *ex when it holds one (else a new extension, stored there when ex is
 * given); critical non-zero marks it critical (stored as 255). */
X509_EXTENSION *X509_EXTENSION_create_by_OBJ(X509_EXTENSION **ex, const ASN1_OBJECT *obj, int crit,
                                             const ASN1_OCTET_STRING *data);
X509_EXTENSION *X509_EXTENSION_create_by_NID(X509_EXTENSION **ex, int nid, int crit, const ASN1_OCTET_STRING *data);
int X509_EXTENSION_set_object(X509_EXTENSION *ex, const ASN1_OBJECT *obj);
int X509_EXTENSION_set_critical(X509_EXTENSION *ex, int crit);
int X509_EXTENSION_set_data(X509_EXTENSION *ex, const ASN1_OCTET_STRING *data);
ASN1_OBJECT *X509_EXTENSION_get_object(const X509_EXTENSION *ex);
ASN1_OCTET_STRING *X509_EXTENSION_get_data(const X509_EXTENSION *ex);
int X509_EXTENSION_get_critical(const X509_EXTENSION *ex);

/* ---- Extension lists ---------------------------------------------------------- */

int X509v3_get_ext_count(const VELNOR_SK *x);
int X509v3_get_ext_by_NID(const VELNOR_SK *x, int nid, int lastpos);
int X509v3_get_ext_by_OBJ(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos);
int X509v3_get_ext_by_critical(const VELNOR_SK *x, int crit, int lastpos);
X509_EXTENSION *X509v3_get_ext(const VELNOR_SK *x, int loc);
X509_EXTENSION *X509v3_delete_ext(VELNOR_SK *x, int loc);
/* Inserts a copy at loc (outside 0..count: at the end); the list in *x, or
 * a new one stored there.  NULL on failure, nothing changed. */
VELNOR_SK *X509v3_add_ext(VELNOR_SK **x, X509_EXTENSION *ex, int loc);
/* Each extension of exts replaces every one of its type in *x. */
VELNOR_SK *X509v3_add_extensions(VELNOR_SK **target, const VELNOR_SK *exts);

/* ---- One attribute ---------------------------------------------------------- */

X509_ATTRIBUTE *X509_ATTRIBUTE_create(int nid, int atrtype, void *value);
X509_ATTRIBUTE *X509_ATTRIBUTE_create_by_OBJ(X509_ATTRIBUTE **attr, const ASN1_OBJECT *obj, int atrtype,
                                             const void *data, int len);
X509_ATTRIBUTE *X509_ATTRIBUTE_create_by_NID(X509_ATTRIBUTE **attr, int nid, int atrtype, const void *data,
                                             int len);
X509_ATTRIBUTE *X509_ATTRIBUTE_create_by_txt(X509_ATTRIBUTE **attr, const char *atrname, int type,
                                             const unsigned char *bytes, int len);
int X509_ATTRIBUTE_set1_object(X509_ATTRIBUTE *attr, const ASN1_OBJECT *obj);
/* attrtype with MBSTRING_FLAG (0x1000): data is multi-byte text converted for
 * the attribute's NID; len -1: data is an internal value of attrtype; type 0
 * adds no value. */
int X509_ATTRIBUTE_set1_data(X509_ATTRIBUTE *attr, int attrtype, const void *data, int len);
int X509_ATTRIBUTE_count(const X509_ATTRIBUTE *attr);
ASN1_OBJECT *X509_ATTRIBUTE_get0_object(X509_ATTRIBUTE *attr);
ASN1_TYPE *X509_ATTRIBUTE_get0_type(X509_ATTRIBUTE *attr, int idx);
void *X509_ATTRIBUTE_get0_data(X509_ATTRIBUTE *attr, int idx, int atrtype, void *data);

/* ---- Attribute lists ------------------------------------------------------------ */

int X509at_get_attr_count(const VELNOR_SK *x);
int X509at_get_attr_by_NID(const VELNOR_SK *x, int nid, int lastpos);
int X509at_get_attr_by_OBJ(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos);
X509_ATTRIBUTE *X509at_get_attr(const VELNOR_SK *x, int loc);
X509_ATTRIBUTE *X509at_delete_attr(VELNOR_SK *x, int loc);
/* Appends a copy; an attribute of a type already listed is refused. */
VELNOR_SK *X509at_add1_attr(VELNOR_SK **x, X509_ATTRIBUTE *attr);
VELNOR_SK *X509at_add1_attr_by_OBJ(VELNOR_SK **x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                   int len);
VELNOR_SK *X509at_add1_attr_by_NID(VELNOR_SK **x, int nid, int type, const unsigned char *bytes, int len);
VELNOR_SK *X509at_add1_attr_by_txt(VELNOR_SK **x, const char *attrname, int type, const unsigned char *bytes,
                                   int len);
/* lastpos -2 or below: the attribute must occur once; -3 or below: and hold
 * one value. */
void *X509at_get0_data_by_OBJ(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos, int type);

#ifdef __cplusplus
}
#endif

#endif

// The extension and attribute records and the attribute-list operations
// without the duplicate check (on the key layer, whose private keys keep
// attributes).
#pragma once

#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_ext.h"

#include "internal/asn1_string.h"

#include <stddef.h>

// Extension (RFC 5280 4.1): extnID, critical BOOLEAN DEFAULT FALSE (255 when
// critical), extnValue OCTET STRING (embedded).
struct X509_extension_st {
    ASN1_OBJECT *object;
    ASN1_BOOLEAN critical;
    ASN1_OCTET_STRING value;
};

// Attribute (RFC 2986 4.1): type and SET OF ANY values.
struct x509_attributes_st {
    ASN1_OBJECT *object;
    VELNOR_SK *set;  // of ASN1_TYPE
};

// The position of the first record after lastpos (below -1 counts as -1)
// whose object is obj, for lists of records that start with their object
// (extensions, attributes); -1 when none or the list is null.
template <class T>
int vnr_x509_find_object(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos) {
    if (x == nullptr) return -1;
    const int n = VELNOR_sk_count(x);
    for (int i = lastpos < -1 ? 0 : lastpos + 1; i < n; i++)
        if (OBJ_compare(static_cast<const T *>(VELNOR_sk_get(x, i))->object, obj) == 0) return i;
    return -1;
}

// The object of a NID for a lookup, which answers -2 for an unknown NID
// and leaves nothing on the error queue for it.
inline const ASN1_OBJECT *vnr_x509_lookup_object(int nid) {
    ERR_place_mark();
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    ERR_unwind_to_mark();
    return obj;
}

extern "C" {

// Inserts elem at loc (outside 0..count: appends) into the list in *x, or
// into a new list stored there on success; on failure raises X509 "CRYPTO
// lib", frees a list made here and leaves elem the caller's.  The list or
// null.
VELNOR_SK *vnr_x509_list_insert(VELNOR_SK **x, void *elem, int loc);

// ---- Attribute lists without the duplicate check --------------------------------

VELNOR_SK *vnr_x509at_add1_attr(VELNOR_SK **x, X509_ATTRIBUTE *attr);
VELNOR_SK *vnr_x509at_add1_attr_by_OBJ(VELNOR_SK **x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                       int len);
VELNOR_SK *vnr_x509at_add1_attr_by_NID(VELNOR_SK **x, int nid, int type, const unsigned char *bytes, int len);
VELNOR_SK *vnr_x509at_add1_attr_by_txt(VELNOR_SK **x, const char *attrname, int type, const unsigned char *bytes,
                                       int len);
VELNOR_SK *vnr_x509at_dup(const VELNOR_SK *x);

// Frees a list of X509_EXTENSION and its extensions.
void vnr_x509_extension_list_free(VELNOR_SK *list);

}  // extern "C"

// Stand-in for the attribute item (a SEQUENCE kept as its encoding) and the
// attribute-list operations, which refuse until attributes can be built.
//
// Owner: crypto/x509/x_attrib.cpp
// Layer: certificates

#include "dravik/stack.h"
#include "dravik/x509.h"

#include "internal/asn1_item.h"
#include "internal/err.h"

namespace {
VNR_ASN1_ITEM_DEFINE(X509_ATTRIBUTE_standin, ASN1_KIND_PRIMITIVE, V_ASN1_SEQUENCE, nullptr, 0, nullptr, 0,
                     "X509_ATTRIBUTE")

VELNOR_SK *refuse() {
    VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_UNSUPPORTED, nullptr);
}
}  // namespace

extern "C" {

const ASN1_ITEM_DESC *X509_ATTRIBUTE_item(void) { return X509_ATTRIBUTE_standin_item(); }

VELNOR_SK *X509at_add1_attr(VELNOR_SK **, X509_ATTRIBUTE *) { return refuse(); }

VELNOR_SK *X509at_add1_attr_by_OBJ(VELNOR_SK **, const ASN1_OBJECT *, int, const unsigned char *, int) {
    return refuse();
}

VELNOR_SK *X509at_add1_attr_by_NID(VELNOR_SK **, int, int, const unsigned char *, int) { return refuse(); }

VELNOR_SK *X509at_add1_attr_by_txt(VELNOR_SK **, const char *, int, const unsigned char *, int) { return refuse(); }

// The list itself: counting, taking and removing by position.
int X509at_get_attr_count(const VELNOR_SK *x) { return VELNOR_sk_count(x); }

X509_ATTRIBUTE *X509at_get_attr(const VELNOR_SK *x, int loc) {
    return static_cast<X509_ATTRIBUTE *>(VELNOR_sk_get(x, loc));
}

X509_ATTRIBUTE *X509at_delete_attr(VELNOR_SK *x, int loc) {
    return static_cast<X509_ATTRIBUTE *>(VELNOR_sk_remove_at(x, loc));
}

// An attribute kept as its encoding shows no type: none is found.
int X509at_get_attr_by_NID(const VELNOR_SK *, int, int) { return -1; }

int X509at_get_attr_by_OBJ(const VELNOR_SK *, const ASN1_OBJECT *, int) { return -1; }

}  // extern "C"

// Stand-in for the attribute item and the attribute-list operations of the
// certificate code (crypto/standin/x_attrib.cpp): the item keeps each
// attribute's SEQUENCE encoding; attributes cannot be built yet.
#pragma once

#include "dravik/x509_algor.h"

extern "C" {
const ASN1_ITEM_DESC *X509_ATTRIBUTE_item(void);
VELNOR_SK *X509at_add1_attr(VELNOR_SK **x, X509_ATTRIBUTE *attr);
VELNOR_SK *X509at_add1_attr_by_OBJ(VELNOR_SK **x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                   int len);
VELNOR_SK *X509at_add1_attr_by_NID(VELNOR_SK **x, int nid, int type, const unsigned char *bytes, int len);
}

// Stand-in header: crypto/standin/x_attrib.cpp, crypto/standin/x_pubkey.cpp, crypto/standin/x_x509.cpp
//
// The certificate code as far as the stand-ins provide it: the certificate
// item (each certificate kept as its SEQUENCE encoding), the attribute item
// and the attribute-list operations (each attribute kept as its SEQUENCE
// encoding; attributes cannot be built yet), and the public-key information
// item (kept as its encoding as it came; no key is made from it).  The
// certificate code replaces this header with its own at this path.
#ifndef DRAVIK_X509_H
#define DRAVIK_X509_H

#include "dravik/asn1t.h"
#include "dravik/evp.h"
#include "dravik/x509_algor.h"

#ifdef __cplusplus
extern "C" {
#endif

const ASN1_ITEM_DESC *X509_item(void);

const ASN1_ITEM_DESC *X509_ATTRIBUTE_item(void);
VELNOR_SK *X509at_add1_attr(VELNOR_SK **x, X509_ATTRIBUTE *attr);
VELNOR_SK *X509at_add1_attr_by_OBJ(VELNOR_SK **x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                   int len);
VELNOR_SK *X509at_add1_attr_by_NID(VELNOR_SK **x, int nid, int type, const unsigned char *bytes, int len);
VELNOR_SK *X509at_add1_attr_by_txt(VELNOR_SK **x, const char *attrname, int type, const unsigned char *bytes,
                                   int len);
int X509at_get_attr_count(const VELNOR_SK *x);
int X509at_get_attr_by_NID(const VELNOR_SK *x, int nid, int lastpos);
int X509at_get_attr_by_OBJ(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos);
X509_ATTRIBUTE *X509at_get_attr(const VELNOR_SK *x, int loc);
X509_ATTRIBUTE *X509at_delete_attr(VELNOR_SK *x, int loc);

const ASN1_ITEM_DESC *X509_PUBKEY_item(void);
EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *key);
int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen, X509_ALGOR **pa,
                           const X509_PUBKEY *pub);

#ifdef __cplusplus
}
#endif

#endif

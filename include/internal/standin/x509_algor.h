// Stand-in for the algorithm identifiers and the small composite ASN.1
// values: what the cipher parameter helpers use of them.  The identifier's
// layout is public.  Those items replace crypto/standin/x509_algor.cpp and
// this header with their own.
#pragma once

#include "dravik/asn1t.h"
#include "dravik/evp.h"

struct X509_algor_st {  // public layout
    ASN1_OBJECT *algorithm;
    ASN1_TYPE *parameter;
};

extern "C" {
int ASN1_TYPE_put_octetstring(ASN1_TYPE *a, const unsigned char *data, int len);
int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len);
X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **a, const unsigned char **in, long len);
const ASN1_ITEM_DESC *X509_ALGOR_item(void);
X509_ALGOR *X509_ALGOR_new(void);
void X509_ALGOR_free(X509_ALGOR *a);
int i2d_X509_ALGOR(const X509_ALGOR *a, unsigned char **out);
int X509_ALGOR_assign(X509_ALGOR *alg, ASN1_OBJECT *aobj, int ptype, void *pval);
}
X509_ALGOR *vnr_x509_algor_create_from_nid(int nid, int ptype, void *pval);
int vnr_asn1_type_put_octetstring_int(ASN1_TYPE *a, long num, const unsigned char *data, int len);
int vnr_asn1_type_get_octetstring_int(const ASN1_TYPE *a, long *num, unsigned char *data, int max_len);

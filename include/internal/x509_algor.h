// Internal operations of the algorithm identifiers: digest and MGF1
// identifiers with SHA-1 as the implied default, and the OCTET STRING and
// INTEGER pair inside an ANY value.
#pragma once

#include "dravik/x509_algor.h"

X509_ALGOR *vnr_x509_algor_create_from_nid(int nid, int ptype, void *pval);
int vnr_x509_algor_create_for_md(X509_ALGOR **palg, const EVP_MD *md);
int vnr_x509_algor_build_mgf1(X509_ALGOR **palg, const EVP_MD *mgf1md);
X509_ALGOR *vnr_x509_algor_decode_mgf1(const X509_ALGOR *alg);
const EVP_MD *vnr_x509_algor_get_md(const X509_ALGOR *alg);
int vnr_asn1_type_put_octetstring_int(ASN1_TYPE *a, long num, const unsigned char *data, int len);
int vnr_asn1_type_get_octetstring_int(const ASN1_TYPE *a, long *num, unsigned char *data, int max_len);

// Stand-in for the certificate item: a SEQUENCE kept as its encoding.
//
// Owner: crypto/x509/x_x509.cpp
// Layer: certificates

#include "dravik/x509.h"

#include "internal/asn1_item.h"

namespace {
VNR_ASN1_ITEM_DEFINE(X509_standin, ASN1_KIND_PRIMITIVE, V_ASN1_SEQUENCE, nullptr, 0, nullptr, 0, "X509")
}  // namespace

extern "C" const ASN1_ITEM_DESC *X509_item(void) { return X509_standin_item(); }

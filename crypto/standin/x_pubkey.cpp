// Stand-in for the public-key information item: a SEQUENCE kept as its
// encoding; no key or algorithm is read from it, so printing says so.
//
// Owner: crypto/x509/x_pubkey.cpp

#include "dravik/x509.h"

#include "internal/asn1_item.h"

namespace {
VNR_ASN1_ITEM_DEFINE(X509_PUBKEY_standin, ASN1_KIND_PRIMITIVE, V_ASN1_SEQUENCE, nullptr, 0, nullptr, 0,
                     "X509_PUBKEY")
}  // namespace

extern "C" {

const ASN1_ITEM_DESC *X509_PUBKEY_item(void) { return X509_PUBKEY_standin_item(); }

EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *) { return nullptr; }

int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen, X509_ALGOR **pa,
                           const X509_PUBKEY *) {
    if (ppkalg) *ppkalg = nullptr;
    if (pk) *pk = nullptr;
    if (ppklen) *ppklen = 0;
    if (pa) *pa = nullptr;
    return 0;
}

}  // extern "C"

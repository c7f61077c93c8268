// Stand-in for the public-key information item of the certificate code
// (crypto/standin/x_pubkey.cpp): its item keeps the whole SEQUENCE encoding
// as it came, and no key is made from it.
#pragma once

#include "dravik/x509_algor.h"
#include "internal/standin/pkey.h"

extern "C" {
const ASN1_ITEM_DESC *X509_PUBKEY_item(void);
EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *key);
int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen, X509_ALGOR **pa,
                           const X509_PUBKEY *pub);
}

// Stand-in for the certificate item (crypto/standin/x_x509.cpp): each
// certificate is kept as its SEQUENCE encoding.
#pragma once

#include "dravik/asn1t.h"

extern "C" const ASN1_ITEM_DESC *X509_item(void);

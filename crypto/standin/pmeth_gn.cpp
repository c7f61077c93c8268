// Stand-in for key generation through a key context (see
// internal/evp_pkey.h): no key context exists, so none generates.
//
// Owner: crypto/evp/pmeth_gn.cpp

#include "internal/evp_pkey.h"

extern "C" {

int EVP_PKEY_keygen_init(EVP_PKEY_CTX *) { return 0; }
int EVP_PKEY_generate(EVP_PKEY_CTX *, EVP_PKEY **) { return 0; }

}  // extern "C"

// Stand-in for the key object (see internal/evp_pkey.h): no key object is
// made before it exists, so there is none to release or print.
//
// Owner: crypto/evp/p_lib.cpp

#include "internal/evp_pkey.h"

extern "C" {

void EVP_PKEY_free(EVP_PKEY *) {}
int EVP_PKEY_print_public(BIO *, const EVP_PKEY *, int, ASN1_PCTX *) { return 0; }
// The family of a key record: its key ASN.1 method's base id, else its type.
int EVP_PKEY_get_base_id(const EVP_PKEY *pk) {
    if (pk == nullptr) return 0;
    return pk->ameth != nullptr ? pk->ameth->pkey_base_id : pk->type;
}

}  // extern "C"

// Stand-in for the key object (see internal/evp_pkey.h): no key object is
// made before it exists, so there is none to release or print; a key
// family's record is stored in a caller's object by its type's method.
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

int EVP_PKEY_assign(EVP_PKEY *pkey, int type, void *key) {
    const EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_lookup(nullptr, type);
    if (!pkey || !ameth) return 0;
    pkey->ameth = ameth;
    pkey->type = ameth->pkey_id;
    pkey->save_type = type;
    pkey->pkey = key;
    return 1;
}

}  // extern "C"

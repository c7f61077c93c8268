// Stand-in for the key ASN.1 method registry (see internal/evp_pkey.h): what
// the engines use of it, the release of a method they handed out and the
// read of its names.
//
// Owner: crypto/asn1/ameth_lib.cpp

#include "internal/evp_pkey.h"

extern "C" {

void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *) {}

int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth) {
    if (!ameth) return 0;
    if (ppkey_id) *ppkey_id = ameth->pkey_id;
    if (ppkey_base_id) *ppkey_base_id = ameth->pkey_base_id;
    if (ppkey_flags) *ppkey_flags = static_cast<int>(ameth->pkey_flags);
    if (pinfo) *pinfo = ameth->info;
    if (ppem_str) *ppem_str = ameth->pem_str;
    return 1;
}

}  // extern "C"

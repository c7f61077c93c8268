// Stand-in for the operation method records (see internal/evp_pkey.h): no
// signature method is fetched yet, so it has no digest-parameter functions.
//
// Owner: crypto/evp/op_methods.cpp

#include "internal/evp_pkey.h"

vnr_signature_digest_params vnr_signature_md_params(const EVP_SIGNATURE *) { return {}; }

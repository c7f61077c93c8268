// Stand-in for opaque symmetric keys (see internal/evp_pkey.h): none is
// made yet, so none has key data, a provider or raw bytes.
//
// Owner: crypto/evp/s_lib.cpp

#include "internal/evp_pkey.h"

void *vnr_skey_keydata(const EVP_SKEY *) { return nullptr; }
const VNR_PROVIDER *vnr_skey_provider(const EVP_SKEY *) { return nullptr; }

extern "C" int EVP_SKEY_get0_raw_key(const EVP_SKEY *, const unsigned char **, size_t *) { return 0; }

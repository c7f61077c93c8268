// Stand-in for digest-and-sign (see internal/evp_pkey.h): a digest context
// never carries a signature operation before it exists.
//
// Owner: crypto/evp/m_sigver.cpp

#include "internal/evp_pkey.h"

extern "C" {

int EVP_DigestSignInit(EVP_MD_CTX *, EVP_PKEY_CTX **, const EVP_MD *, ENGINE *, EVP_PKEY *) { return 0; }
int EVP_DigestVerifyInit(EVP_MD_CTX *, EVP_PKEY_CTX **, const EVP_MD *, ENGINE *, EVP_PKEY *) { return 0; }
int EVP_DigestSignUpdate(EVP_MD_CTX *, const void *, size_t) { return 0; }
int EVP_DigestVerifyUpdate(EVP_MD_CTX *, const void *, size_t) { return 0; }

}  // extern "C"

// Stand-in for the legacy key methods and the control calls (see
// internal/evp_pkey.h): no key context exists, so no control reaches one,
// and no key method is made at run time, so there is nothing to release.
//
// Owner: crypto/evp/pmeth_meth.cpp

#include "internal/evp_pkey.h"

extern "C" {

int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *, int, int, int, int, void *) { return -2; }
int EVP_PKEY_CTX_md(EVP_PKEY_CTX *, int, int, const char *) { return -2; }
int EVP_PKEY_CTX_set1_id(EVP_PKEY_CTX *, const void *, int) { return 0; }
void evp_app_methods_cleanup(void) {}
void EVP_PKEY_meth_release(EVP_PKEY_METHOD *) {}

}  // extern "C"

// Stand-in for the digest front end (crypto/evp, not built yet): contexts
// can be made but no digest can be fetched, so the operations that need one
// fail cleanly.  It is deleted when the front end arrives.

#include "internal/standins/evp_digest.h"

#include "internal/mem.h"

extern "C" {

EVP_MD *EVP_MD_fetch(VNR_LIB_CTX *, const char *, const char *) { return nullptr; }
void EVP_MD_free(EVP_MD *) {}
EVP_MD_CTX *EVP_MD_CTX_new(void) { return static_cast<EVP_MD_CTX *>(VNR_zalloc(1)); }
void EVP_MD_CTX_free(EVP_MD_CTX *ctx) { VNR_free(ctx); }
int EVP_DigestInit_ex(EVP_MD_CTX *, const EVP_MD *, ENGINE *) { return 0; }
int EVP_DigestUpdate(EVP_MD_CTX *, const void *, size_t) { return 0; }
int EVP_DigestFinal_ex(EVP_MD_CTX *, unsigned char *, unsigned int *) { return 0; }

}  // extern "C"

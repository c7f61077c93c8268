// The store lookup: certificates and revocation lists from store URIs.
#include "dravik/x509_lookup.h"

extern "C" {

X509_LOOKUP_METHOD *X509_LOOKUP_store(void) { return nullptr; }
int X509_STORE_load_store_ex(X509_STORE *, const char *, VNR_LIB_CTX *, const char *) { return 0; }
int X509_STORE_load_store(X509_STORE *, const char *) { return 0; }

}  // extern "C"

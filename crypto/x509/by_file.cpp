// The file lookup: whole PEM or DER files loaded into the store's cache.
#include "dravik/x509_lookup.h"

extern "C" {

X509_LOOKUP_METHOD *X509_LOOKUP_file(void) { return nullptr; }
int X509_load_cert_file_ex(X509_LOOKUP *, const char *, int, VNR_LIB_CTX *, const char *) { return 0; }
int X509_load_cert_file(X509_LOOKUP *, const char *, int) { return 0; }
int X509_load_crl_file(X509_LOOKUP *, const char *, int) { return 0; }
int X509_load_cert_crl_file_ex(X509_LOOKUP *, const char *, int, VNR_LIB_CTX *, const char *) { return 0; }
int X509_load_cert_crl_file(X509_LOOKUP *, const char *, int) { return 0; }
int X509_STORE_load_file_ex(X509_STORE *, const char *, VNR_LIB_CTX *, const char *) { return 0; }
int X509_STORE_load_file(X509_STORE *, const char *) { return 0; }

}  // extern "C"

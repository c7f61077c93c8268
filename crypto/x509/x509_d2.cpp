// Store set-up over the built-in lookups: the default locations and the
// combined file-and-directory load.
#include "dravik/x509_lookup.h"

extern "C" {

int X509_STORE_set_default_paths_ex(X509_STORE *, VNR_LIB_CTX *, const char *) { return 0; }
int X509_STORE_set_default_paths(X509_STORE *) { return 0; }
int X509_STORE_load_locations_ex(X509_STORE *, const char *, const char *, VNR_LIB_CTX *, const char *) { return 0; }
int X509_STORE_load_locations(X509_STORE *, const char *, const char *) { return 0; }

}  // extern "C"

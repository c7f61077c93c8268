// The hashed-directory lookup: certificates and revocation lists found on
// demand in directories whose files are named after the name hash.
#include "dravik/x509_lookup.h"

extern "C" {

X509_LOOKUP_METHOD *X509_LOOKUP_hash_dir(void) { return nullptr; }

int X509_STORE_load_path(X509_STORE *, const char *) { return 0; }

}  // extern "C"

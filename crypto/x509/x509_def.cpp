// The default locations of certificates and keys and the names of the
// environment variables that override them; the opener's copies of the
// built-in lookup methods.  On this platform they live
// under the assign "Dravik:", and a directory list separates its entries
// with ";" because ":" ends a volume or assign name.
#include "dravik/x509_lookup.h"

#include "internal/area.h"
#include "internal/x509_lookup.h"

void vnr_x509_lookup_open(void) {
    vnr_x509_lookup_block &b = vnr_g().x509_lookup;
    b.hash_dir = kVnrLookupHashDir;
    b.file = kVnrLookupFile;
    b.store = kVnrLookupStore;
}

X509_LOOKUP_METHOD *vnr_x509_builtin_lookup(vnr_builtin_lookup which) {
    vnr_x509_lookup_block &b = vnr_g().x509_lookup;
    switch (which) {
        case vnr_builtin_lookup::hash_dir: return &b.hash_dir;
        case vnr_builtin_lookup::file: return &b.file;
        case vnr_builtin_lookup::store: break;
    }
    return &b.store;
}

extern "C" {

const char *X509_get_default_cert_area(void) { return "Dravik:"; }
const char *X509_get_default_cert_dir(void) { return "Dravik:certs"; }
const char *X509_get_default_cert_file(void) { return "Dravik:cert.pem"; }
const char *X509_get_default_private_dir(void) { return "Dravik:private"; }
const char *X509_get_default_cert_dir_env(void) { return "SSL_CERT_DIR"; }
const char *X509_get_default_cert_file_env(void) { return "SSL_CERT_FILE"; }

}  // extern "C"

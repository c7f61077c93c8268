// The default locations of certificates and keys and the names of the
// environment variables that override them.  On this platform they live
// under the assign "Dravik:", and a directory list separates its entries
// with ";" because ":" ends a volume or assign name.
#include "dravik/x509_lookup.h"

extern "C" {

const char *X509_get_default_cert_area(void) { return "Dravik:"; }
const char *X509_get_default_cert_dir(void) { return "Dravik:certs"; }
const char *X509_get_default_cert_file(void) { return "Dravik:cert.pem"; }
const char *X509_get_default_private_dir(void) { return "Dravik:private"; }
const char *X509_get_default_cert_dir_env(void) { return "SSL_CERT_DIR"; }
const char *X509_get_default_cert_file_env(void) { return "SSL_CERT_FILE"; }

}  // extern "C"

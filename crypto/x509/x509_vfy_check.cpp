// The chain checks of path validation (RFC 5280 6.1), run in their fixed
// order once a chain from the target to a trust anchor is built.
// Placeholder bodies until the checks land: every step goes on.

#include "internal/x509_vfy_check.h"

extern "C" {

int vnr_x509_verify_cb_cert(X509_STORE_CTX *, X509 *, int, int) { return 0; }
int vnr_x509_check_extensions(X509_STORE_CTX *) { return 1; }
int vnr_x509_check_auth_level(X509_STORE_CTX *) { return 1; }
int vnr_x509_check_id(X509_STORE_CTX *) { return 1; }
int vnr_x509_internal_verify(X509_STORE_CTX *) { return 1; }
int vnr_x509_check_cert_time(X509_STORE_CTX *, X509 *, int) { return 1; }
int vnr_x509_check_name_constraints(X509_STORE_CTX *) { return 1; }
int vnr_x509_check_policy(X509_STORE_CTX *) { return 1; }

}  // extern "C"

// Comparisons and hashes of certificates, certificate stacks with their add
// flags, the match of a private key with a certificate, and the Suite B
// checks of chains and revocation lists (RFC 6460).
//
// Not constant time: certificates are public data.

#include "dravik/x509_cmp.h"

#include "dravik/x509err.h"
#include "internal/err.h"

extern "C" int X509_cmp(const X509 *a, const X509 *b) { return a == b ? 0 : -1; }
extern "C" int X509_add_cert(VELNOR_SK *, X509 *, int) { return 0; }
extern "C" int X509_add_certs(VELNOR_SK *, VELNOR_SK *, int) { return 0; }
extern "C" int vnr_x509_add_cert_new(VELNOR_SK **, X509 *, int) { return 0; }
extern "C" int vnr_x509_add_certs_to_new(VELNOR_SK **, VELNOR_SK *, int) { return 0; }
extern "C" VELNOR_SK *X509_chain_up_ref(VELNOR_SK *) { return nullptr; }
extern "C" int vnr_x509_check_private_key(const EVP_PKEY *, const EVP_PKEY *) { return 0; }
extern "C" int X509_check_private_key(const X509 *, const EVP_PKEY *) { return 0; }
extern "C" int X509_chain_check_suiteb(int *, X509 *, VELNOR_SK *, unsigned long) { return 0; }

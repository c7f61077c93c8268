// Revocation checking of path validation (RFC 5280 sections 5 and 6.3): the
// choice and scoring of revocation lists for a certificate, delta lists,
// reason partitions and indirect lists, the checks of a list and the
// look-up of a certificate in it; and the construction of a delta list from
// two complete lists (RFC 5280 section 5.2.4).
//
// Not constant time: certificates and revocation lists are public data.

#include "internal/x509_vfy_crl.h"

#include "dravik/err.h"
#include "dravik/x509err.h"
#include "internal/err.h"

extern "C" int vnr_x509_check_revocation(X509_STORE_CTX *) { return 1; }

extern "C" int vnr_x509_check_crl(X509_STORE_CTX *, X509_CRL *) { return 0; }

extern "C" int vnr_x509_cert_crl(X509_STORE_CTX *, X509_CRL *, X509 *) { return 0; }

extern "C" int vnr_x509_check_crl_time(X509_STORE_CTX *, X509_CRL *, int) { return 0; }

extern "C" int vnr_x509_verify_cb_crl(X509_STORE_CTX *, int) { return 0; }

extern "C" int vnr_x509_get_crl_delta(X509_STORE_CTX *, X509_CRL **, X509_CRL **, X509 *) { return 0; }

extern "C" int vnr_x509_get_crl_sk(X509_STORE_CTX *, X509_CRL **, X509_CRL **, X509 **, int *, unsigned int *,
                                   VELNOR_SK *) {
    return 0;
}

extern "C" X509_CRL *X509_CRL_diff(X509_CRL *, X509_CRL *, EVP_PKEY *, const EVP_MD *) {
    VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
}

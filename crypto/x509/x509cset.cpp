// The setters of revocation lists and their entries that replace a name or
// a time: each stores a copy and marks the to-be-signed part's cached
// encoding modified (the entry's revocation date has no cache of its own).

#include "dravik/x509_name.h"
#include "internal/x509.h"
#include "internal/x509_crl.h"

extern "C" {

int X509_CRL_set_issuer_name(X509_CRL *x, const X509_NAME *name) {
    if (!x) return 0;
    x->crl.enc.modified = 1;
    return X509_NAME_set(&x->crl.issuer, name);
}

int X509_CRL_set1_lastUpdate(X509_CRL *x, const ASN1_TIME *tm) {
    if (!x || !tm) return 0;
    return vnr_x509_set1_time(&x->crl.enc.modified, &x->crl.lastUpdate, tm);
}

// A null time removes nextUpdate.
int X509_CRL_set1_nextUpdate(X509_CRL *x, const ASN1_TIME *tm) {
    if (!x) return 0;
    return vnr_x509_set1_time(&x->crl.enc.modified, &x->crl.nextUpdate, tm);
}

int X509_REVOKED_set_revocationDate(X509_REVOKED *r, ASN1_TIME *tm) {
    if (!r || !tm) return 0;
    return vnr_x509_set1_time(nullptr, &r->revocationDate, tm);
}

}  // extern "C"

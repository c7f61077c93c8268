// Certificates, trusted certificates (a certificate followed by its trust
// settings) and revocation lists as PEM blocks ("CERTIFICATE", "TRUSTED
// CERTIFICATE", "X509 CRL").  Each reader takes the object slot or NULL,
// a pass-phrase callback and its user data, and returns the object or NULL;
// each writer returns 1 or 0.
#ifndef DRAVIK_X509_PEM_H
#define DRAVIK_X509_PEM_H

#include "dravik/pem.h"
#include "dravik/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

X509 *PEM_read_bio_X509(BIO *bp, X509 **x, pem_password_cb cb, void *u);
int PEM_write_bio_X509(BIO *bp, const X509 *x);
X509 *PEM_read_bio_X509_trusted(BIO *bp, X509 **x, pem_password_cb cb, void *u);
int PEM_write_bio_X509_trusted(BIO *bp, const X509 *x);
X509_CRL *PEM_read_bio_X509_CRL(BIO *bp, X509_CRL **x, pem_password_cb cb, void *u);
int PEM_write_bio_X509_CRL(BIO *bp, const X509_CRL *x);

#ifdef __cplusplus
}
#endif

#endif

// Certificates, trusted certificates and revocation lists in PEM: each binds
// its label to its DER codec over the generic block reader and writer, as
// the key layer's typed readers do.  The reader's label matching takes an
// "X509 CERTIFICATE" block as a certificate, and a plain "CERTIFICATE"
// block as a trusted certificate without trust settings.
#include "dravik/x509_pem.h"

#include "internal/pem.h"

using vnr_pem::read_typed;
using vnr_pem::write_typed;

extern "C" {

X509 *PEM_read_bio_X509(BIO *bp, X509 **x, pem_password_cb cb, void *u) {
    return read_typed<X509, d2i_X509>(PEM_STRING_X509, bp, x, cb, u);
}

int PEM_write_bio_X509(BIO *bp, const X509 *x) { return write_typed<X509, i2d_X509>(PEM_STRING_X509, bp, x); }

X509 *PEM_read_bio_X509_trusted(BIO *bp, X509 **x, pem_password_cb cb, void *u) {
    return read_typed<X509, d2i_X509_AUX>(PEM_STRING_X509_TRUSTED, bp, x, cb, u);
}

int PEM_write_bio_X509_trusted(BIO *bp, const X509 *x) {
    return write_typed<X509, i2d_X509_AUX>(PEM_STRING_X509_TRUSTED, bp, x);
}

X509_CRL *PEM_read_bio_X509_CRL(BIO *bp, X509_CRL **x, pem_password_cb cb, void *u) {
    return read_typed<X509_CRL, d2i_X509_CRL>(PEM_STRING_X509_CRL, bp, x, cb, u);
}

int PEM_write_bio_X509_CRL(BIO *bp, const X509_CRL *x) {
    return write_typed<X509_CRL, i2d_X509_CRL>(PEM_STRING_X509_CRL, bp, x);
}

}  // extern "C"

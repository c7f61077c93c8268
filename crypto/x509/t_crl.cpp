// The text print-out of a revocation list.

#include "dravik/x509_print.h"

extern "C" {

int X509_CRL_print_ex(BIO *, X509_CRL *, unsigned long) { return 0; }

int X509_CRL_print(BIO *bp, X509_CRL *x) { return X509_CRL_print_ex(bp, x, 0); }

}  // extern "C"

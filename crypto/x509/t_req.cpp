// The text print-out of a certificate request.

#include "dravik/x509_print.h"

extern "C" {

int X509_REQ_print_ex(BIO *, X509_REQ *, unsigned long, unsigned long) { return 0; }

int X509_REQ_print(BIO *bp, X509_REQ *x) { return X509_REQ_print_ex(bp, x, 0, 0); }

}  // extern "C"

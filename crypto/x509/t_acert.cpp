// The text print-out of an attribute certificate (RFC 5755).

#include "dravik/x509_print.h"

extern "C" {

int X509_ACERT_print_ex(BIO *, X509_ACERT *, unsigned long, unsigned long) { return 0; }

int X509_ACERT_print(BIO *bp, X509_ACERT *x) { return X509_ACERT_print_ex(bp, x, 0, 0); }

}  // extern "C"

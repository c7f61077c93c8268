// The text print-out of a certificate and the shared pieces.

#include "dravik/x509_print.h"

extern "C" {

int X509_print_ex(BIO *, X509 *, unsigned long, unsigned long) { return 0; }
int X509_print(BIO *bp, X509 *x) { return X509_print_ex(bp, x, 0, 0); }
int X509_signature_print(BIO *, const X509_ALGOR *, const ASN1_STRING *) { return 0; }
int X509_signature_dump(BIO *, const ASN1_STRING *, int) { return 0; }
int vnr_serial_number_print(BIO *, const ASN1_INTEGER *, int) { return -1; }
int X509_aux_print(BIO *, X509 *, int) { return 1; }
int X509_ocspid_print(BIO *, X509 *) { return 0; }
int vnr_x509_print_ex_brief(BIO *, X509 *, unsigned long) { return 0; }
int X509_STORE_CTX_print_verify_cb(int ok, X509_STORE_CTX *) { return ok; }
void X509_stack_pop_free(VELNOR_SK *) {}

}  // extern "C"

// PEM information records.
#include "dravik/pem_info.h"

extern "C" {

X509_INFO *X509_INFO_new(void) { return nullptr; }
void X509_INFO_free(X509_INFO *) {}
X509_PKEY *X509_PKEY_new(void) { return nullptr; }
void X509_PKEY_free(X509_PKEY *) {}
VELNOR_SK *PEM_X509_INFO_read_bio_ex(BIO *, VELNOR_SK *, pem_password_cb, void *, VNR_LIB_CTX *, const char *) {
    return nullptr;
}
VELNOR_SK *PEM_X509_INFO_read_bio(BIO *, VELNOR_SK *, pem_password_cb, void *) { return nullptr; }
int PEM_X509_INFO_write_bio(BIO *, const X509_INFO *, EVP_CIPHER *, const unsigned char *, int, pem_password_cb,
                            void *) {
    return 0;
}

}  // extern "C"

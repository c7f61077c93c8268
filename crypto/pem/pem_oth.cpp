// A DER object read from the PEM block of an expected label: the block's
// bytes (decrypted when it carries the traditional encryption header) go
// to the caller's decoder, and are wiped, being possibly a private key.

#include "dravik/pem.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/mem.h"

extern "C" {

void *PEM_ASN1_read_bio(d2i_of_void *d2i, const char *name, BIO *bp, void **x, pem_password_cb cb, void *u) {
    unsigned char *data = nullptr;
    long len = 0;
    if (!PEM_bytes_read_bio(&data, &len, nullptr, name, bp, cb, u)) return nullptr;
    const unsigned char *p = data;
    void *ret = d2i(x, &p, len);
    if (ret == nullptr) VNR_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    VNR_clear_free(data, static_cast<size_t>(len));
    return ret;
}

}  // extern "C"

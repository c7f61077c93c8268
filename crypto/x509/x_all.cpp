// DER over transports for the PKCS#8 records and the public-key
// information: each reader reads one DER object (definite or indefinite
// length) from the transport and decodes it, each writer encodes the value
// and writes all of it.  The PrivateKeyInfo's bytes (RFC 5958 section 2:
// the private key in the clear) are wiped before they are freed, read (the
// DER reader's buffer grows and goes wiped) or written.

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/x509_algor.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509.h"

#include <climits>

namespace {

void *d2i_x509_pubkey_void(void **x, const unsigned char **in, long len) {
    return d2i_X509_PUBKEY(reinterpret_cast<X509_PUBKEY **>(x), in, len);
}

int i2d_x509_pubkey_void(const void *x, unsigned char **out) {
    return i2d_X509_PUBKEY(static_cast<const X509_PUBKEY *>(x), out);
}

}  // namespace

extern "C" {

X509_SIG *d2i_PKCS8_bio(BIO *bp, X509_SIG **p8) {
    return reinterpret_cast<X509_SIG *>(
        ASN1_item_decode_bio(X509_SIG_item(), bp, reinterpret_cast<ASN1_VALUE **>(p8)));
}

int i2d_PKCS8_bio(BIO *bp, const X509_SIG *p8) { return ASN1_item_i2d_bio(X509_SIG_item(), bp, p8); }

PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, PKCS8_PRIV_KEY_INFO **p8inf) {
    return reinterpret_cast<PKCS8_PRIV_KEY_INFO *>(
        ASN1_item_decode_bio(PKCS8_PRIV_KEY_INFO_item(), bp, reinterpret_cast<ASN1_VALUE **>(p8inf)));
}

// Encoded here rather than by ASN1_item_i2d_bio, whose buffer is freed
// unwiped: this one holds the private key.
int i2d_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, const PKCS8_PRIV_KEY_INFO *p8inf) {
    unsigned char *der = nullptr;
    const int n = i2d_PKCS8_PRIV_KEY_INFO(p8inf, &der);
    if (n <= 0 || der == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    const int ret = BIO_write(bp, der, n) == n;
    VNR_clear_free(der, static_cast<size_t>(n));
    return ret;
}

X509_PUBKEY *d2i_X509_PUBKEY_bio(BIO *bp, X509_PUBKEY **xpk) {
    return static_cast<X509_PUBKEY *>(
        ASN1_decode_bio_legacy(nullptr, d2i_x509_pubkey_void, bp, reinterpret_cast<void **>(xpk)));
}

int i2d_X509_PUBKEY_bio(BIO *bp, const X509_PUBKEY *xpk) {
    return ASN1_encode_bio_legacy(i2d_x509_pubkey_void, bp, xpk);
}

}  // extern "C"

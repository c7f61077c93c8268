// DER over transports for the keys, the PKCS#8 records and the public-key
// information: each reader reads one DER object (definite or indefinite
// length) from the transport and decodes it, each writer encodes the value
// and writes all of it.  The bytes of a private key (RSAPrivateKey,
// ECPrivateKey, a DSA private key, PrivateKeyInfo: RFC 5958 section 2, the
// key in the clear) are wiped before they are freed, read (the DER reader's
// buffer grows and goes wiped) or written.

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509_algor.h"
#include "internal/handle.h"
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

// Encodes the value with i2d and writes all of it; a private key's bytes
// (secret) are wiped before they are freed.
template <class T>
int write_with(BIO *bp, const T *value, int (*i2d)(const T *, unsigned char **), bool secret = false) {
    unsigned char *der = nullptr;
    const int n = i2d(value, &der);
    if (n <= 0 || der == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    const int ret = BIO_write(bp, der, n) == n;
    if (secret)
        VNR_clear_free(der, static_cast<size_t>(n));
    else
        VNR_free(der);
    return ret;
}

template <class T>
int write_secret_with(BIO *bp, const T *value, int (*i2d)(const T *, unsigned char **)) {
    return write_with(bp, value, i2d, true);
}

// One DER object of the transport, handed to decode(bytes, length).
template <class Fn>
auto read_one(BIO *bp, Fn decode) -> decltype(decode(nullptr, 0L)) {
    BUF_MEM *b = nullptr;
    const int len = asn1_d2i_read_bio(bp, &b);
    if (len < 0) return nullptr;
    vnr::handle<BUF_MEM, BUF_MEM_destroy> owner(b);
    return decode(reinterpret_cast<const unsigned char *>(b->data), long(len));
}

// One DER object of the transport decoded with d2i (the slot filled).
template <class T>
T *read_with(BIO *bp, T **slot, T *(*d2i)(T **, const unsigned char **, long)) {
    return read_one(bp, [&](const unsigned char *p, long len) { return d2i(slot, &p, len); });
}

}  // namespace

extern "C" {

RSA *d2i_RSAPrivateKey_bio(BIO *bp, RSA **rsa) {
    return reinterpret_cast<RSA *>(ASN1_item_decode_bio(RSAPrivateKey_item(), bp, reinterpret_cast<ASN1_VALUE **>(rsa)));
}

int i2d_RSAPrivateKey_bio(BIO *bp, const RSA *rsa) { return write_secret_with(bp, rsa, i2d_RSAPrivateKey); }

RSA *d2i_RSAPublicKey_bio(BIO *bp, RSA **rsa) {
    return reinterpret_cast<RSA *>(ASN1_item_decode_bio(RSAPublicKey_item(), bp, reinterpret_cast<ASN1_VALUE **>(rsa)));
}

int i2d_RSAPublicKey_bio(BIO *bp, const RSA *rsa) { return ASN1_item_i2d_bio(RSAPublicKey_item(), bp, rsa); }

RSA *d2i_RSA_PUBKEY_bio(BIO *bp, RSA **rsa) { return read_with(bp, rsa, d2i_RSA_PUBKEY); }

int i2d_RSA_PUBKEY_bio(BIO *bp, const RSA *rsa) { return write_with(bp, rsa, i2d_RSA_PUBKEY); }

DSA *d2i_DSAPrivateKey_bio(BIO *bp, DSA **dsa) { return read_with(bp, dsa, d2i_DSAPrivateKey); }

int i2d_DSAPrivateKey_bio(BIO *bp, const DSA *dsa) { return write_secret_with(bp, dsa, i2d_DSAPrivateKey); }

DSA *d2i_DSA_PUBKEY_bio(BIO *bp, DSA **dsa) { return read_with(bp, dsa, d2i_DSA_PUBKEY); }

int i2d_DSA_PUBKEY_bio(BIO *bp, const DSA *dsa) { return write_with(bp, dsa, i2d_DSA_PUBKEY); }

EC_KEY *d2i_EC_PUBKEY_bio(BIO *bp, EC_KEY **eck) { return read_with(bp, eck, d2i_EC_PUBKEY); }

int i2d_EC_PUBKEY_bio(BIO *bp, const EC_KEY *eck) { return write_with(bp, eck, i2d_EC_PUBKEY); }

EC_KEY *d2i_ECPrivateKey_bio(BIO *bp, EC_KEY **eck) { return read_with(bp, eck, d2i_ECPrivateKey); }

int i2d_ECPrivateKey_bio(BIO *bp, const EC_KEY *eck) { return write_secret_with(bp, eck, i2d_ECPrivateKey); }

int i2d_PKCS8PrivateKeyInfo_bio(BIO *bp, const EVP_PKEY *key) {
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(EVP_PKEY2PKCS8(key));
    if (!p8) return 0;
    return i2d_PKCS8_PRIV_KEY_INFO_bio(bp, p8.get());
}

EVP_PKEY *d2i_PrivateKey_bio(BIO *bp, EVP_PKEY **a) { return read_with(bp, a, d2i_AutoPrivateKey); }

int i2d_PrivateKey_bio(BIO *bp, const EVP_PKEY *pkey) { return write_secret_with(bp, pkey, i2d_PrivateKey); }

EVP_PKEY *d2i_PrivateKey_ex_bio(BIO *bp, EVP_PKEY **a, VNR_LIB_CTX *libctx, const char *propq) {
    return read_one(
        bp, [&](const unsigned char *p, long len) { return d2i_AutoPrivateKey_in_ctx(a, &p, len, libctx, propq); });
}

EVP_PKEY *d2i_PUBKEY_bio(BIO *bp, EVP_PKEY **a) { return read_with(bp, a, d2i_PUBKEY); }

int i2d_PUBKEY_bio(BIO *bp, const EVP_PKEY *pkey) { return write_with(bp, pkey, i2d_PUBKEY); }

EVP_PKEY *d2i_PUBKEY_ex_bio(BIO *bp, EVP_PKEY **a, VNR_LIB_CTX *libctx, const char *propq) {
    return read_one(bp, [&](const unsigned char *p, long len) { return d2i_PUBKEY_ex(a, &p, len, libctx, propq); });
}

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
    return write_secret_with(bp, p8inf, i2d_PKCS8_PRIV_KEY_INFO);
}

X509_PUBKEY *d2i_X509_PUBKEY_bio(BIO *bp, X509_PUBKEY **xpk) {
    return static_cast<X509_PUBKEY *>(
        ASN1_decode_bio_legacy(nullptr, d2i_x509_pubkey_void, bp, reinterpret_cast<void **>(xpk)));
}

int i2d_X509_PUBKEY_bio(BIO *bp, const X509_PUBKEY *xpk) {
    return ASN1_encode_bio_legacy(i2d_x509_pubkey_void, bp, xpk);
}

}  // extern "C"

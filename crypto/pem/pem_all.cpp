// The typed PEM readers and writers: each binds a label to a DER codec over
// the generic block reader and writer (PEM_ASN1_read_bio,
// PEM_ASN1_write_bio); the legacy private-key readers take the record out
// of a key object read by PEM_read_bio_PrivateKey, and the DH parameters
// reader decodes by the label it found (PKCS#3 or X9.42).  Not constant
// time: the codecs and the block format run as their own files say.

#include "dravik/pem.h"

#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "internal/err.h"
#include "internal/pem.h"
#include "internal/mem.h"
#include "internal/x509.h"

#include <cstring>

namespace {

using vnr_pem::read_typed;
using vnr_pem::write_typed;


// The record of the key a private-key block holds, through the key object:
// a new reference from get1 (NULL for a key of another type); with a slot,
// its old record is freed and replaced.
template <typename T, T *(*GET1)(EVP_PKEY *), void (*FREE)(T *)>
T *read_private_record(BIO *bp, T **x, pem_password_cb cb, void *u) {
    // The key object is only a carrier here. The read takes whatever private-key blocks
    // PEM_read_bio_PrivateKey takes, so no label is named and the type check is left to GET1.
    EVP_PKEY *pkey = PEM_read_bio_PrivateKey(bp, nullptr, cb, u);
    if (pkey == nullptr) return nullptr;
    T *rec = GET1(pkey);
    // Must follow GET1: the record's own reference keeps it alive once the key object is gone. It
    // also runs before the NULL test, so a key of the wrong type is not leaked.
    EVP_PKEY_free(pkey);
    if (rec == nullptr) return nullptr;
    if (x != nullptr) {
        // The old record is released only once a new one is in hand, so a failed read leaves the
        // slot as it was. *x goes to FREE as it stands and therefore has to be initialised.
        FREE(*x);
        *x = rec;
    }
    // With a slot, the result and *x are the same single reference, to be freed once.
    return rec;
}

}  // namespace

extern "C" {

// ---- public-key information and certificate sequences ----

X509_PUBKEY *PEM_read_bio_X509_PUBKEY(BIO *bp, X509_PUBKEY **x, pem_password_cb cb, void *u) {
    // PEM_STRING_PUBLIC is shared with the RSA, DSA and EC PUBKEY readers below. The label does
    // not tell the key type; here the record is returned without choosing one.
    return read_typed<X509_PUBKEY, d2i_X509_PUBKEY>(PEM_STRING_PUBLIC, bp, x, cb, u);
}

int PEM_write_bio_X509_PUBKEY(BIO *bp, const X509_PUBKEY *x) {
    return write_typed<X509_PUBKEY, i2d_X509_PUBKEY>(PEM_STRING_PUBLIC, bp, x);
}

NETSCAPE_CERT_SEQUENCE *PEM_read_bio_NETSCAPE_CERT_SEQUENCE(BIO *bp, NETSCAPE_CERT_SEQUENCE **x, pem_password_cb cb,
                                                            void *u) {
    // The label is the one certificates carry, so only the codec tells a sequence from a single
    // certificate.
    return read_typed<NETSCAPE_CERT_SEQUENCE, d2i_NETSCAPE_CERT_SEQUENCE>(PEM_STRING_X509, bp, x, cb, u);
}

int PEM_write_bio_NETSCAPE_CERT_SEQUENCE(BIO *bp, const NETSCAPE_CERT_SEQUENCE *x) {
    return write_typed<NETSCAPE_CERT_SEQUENCE, i2d_NETSCAPE_CERT_SEQUENCE>(PEM_STRING_X509, bp, x);
}

// ---- RSA ----

RSA *PEM_read_bio_RSAPrivateKey(BIO *bp, RSA **x, pem_password_cb cb, void *u) {
    return read_private_record<RSA, EVP_PKEY_get1_RSA, RSA_free>(bp, x, cb, u);
}

// A null enc writes the DER unencrypted and leaves kstr, klen, cb and u unused. With a cipher, a
// null kstr asks cb (or the default callback) for the pass phrase and ignores klen, while a given
// kstr with a negative klen fails. The cipher needs an IV: a 16-byte one appears as 32 hex digits
// in DEK-Info.
int PEM_write_bio_RSAPrivateKey(BIO *bp, const RSA *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                                pem_password_cb cb, void *u) {
    return write_typed<RSA, i2d_RSAPrivateKey>(PEM_STRING_RSA, bp, x, enc, kstr, klen, cb, u);
}

// The bare PKCS#1 key, modulus and exponent, under its own label. PEM_read_bio_RSA_PUBKEY reads
// the form wrapped with an algorithm identifier, and the two are not interchangeable.
RSA *PEM_read_bio_RSAPublicKey(BIO *bp, RSA **x, pem_password_cb cb, void *u) {
    return read_typed<RSA, d2i_RSAPublicKey>(PEM_STRING_RSA_PUBLIC, bp, x, cb, u);
}

int PEM_write_bio_RSAPublicKey(BIO *bp, const RSA *x) {
    return write_typed<RSA, i2d_RSAPublicKey>(PEM_STRING_RSA_PUBLIC, bp, x);
}

RSA *PEM_read_bio_RSA_PUBKEY(BIO *bp, RSA **x, pem_password_cb cb, void *u) {
    return read_typed<RSA, d2i_RSA_PUBKEY>(PEM_STRING_PUBLIC, bp, x, cb, u);
}

int PEM_write_bio_RSA_PUBKEY(BIO *bp, const RSA *x) {
    return write_typed<RSA, i2d_RSA_PUBKEY>(PEM_STRING_PUBLIC, bp, x);
}

// ---- DSA ----

DSA *PEM_read_bio_DSAPrivateKey(BIO *bp, DSA **x, pem_password_cb cb, void *u) {
    return read_private_record<DSA, EVP_PKEY_get1_DSA, DSA_free>(bp, x, cb, u);
}

int PEM_write_bio_DSAPrivateKey(BIO *bp, const DSA *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                                pem_password_cb cb, void *u) {
    return write_typed<DSA, i2d_DSAPrivateKey>(PEM_STRING_DSA, bp, x, enc, kstr, klen, cb, u);
}

DSA *PEM_read_bio_DSA_PUBKEY(BIO *bp, DSA **x, pem_password_cb cb, void *u) {
    return read_typed<DSA, d2i_DSA_PUBKEY>(PEM_STRING_PUBLIC, bp, x, cb, u);
}

int PEM_write_bio_DSA_PUBKEY(BIO *bp, const DSA *x) {
    return write_typed<DSA, i2d_DSA_PUBKEY>(PEM_STRING_PUBLIC, bp, x);
}

DSA *PEM_read_bio_DSAparams(BIO *bp, DSA **x, pem_password_cb cb, void *u) {
    return read_typed<DSA, d2i_DSAparams>(PEM_STRING_DSAPARAMS, bp, x, cb, u);
}

int PEM_write_bio_DSAparams(BIO *bp, const DSA *x) {
    return write_typed<DSA, i2d_DSAparams>(PEM_STRING_DSAPARAMS, bp, x);
}

// ---- EC ----

EC_GROUP *PEM_read_bio_ECPKParameters(BIO *bp, EC_GROUP **x, pem_password_cb cb, void *u) {
    return read_typed<EC_GROUP, d2i_ECPKParameters>(PEM_STRING_ECPARAMETERS, bp, x, cb, u);
}

int PEM_write_bio_ECPKParameters(BIO *bp, const EC_GROUP *x) {
    return write_typed<EC_GROUP, i2d_ECPKParameters>(PEM_STRING_ECPARAMETERS, bp, x);
}

EC_KEY *PEM_read_bio_ECPrivateKey(BIO *bp, EC_KEY **x, pem_password_cb cb, void *u) {
    return read_private_record<EC_KEY, EVP_PKEY_get1_EC_KEY, EC_KEY_free>(bp, x, cb, u);
}

int PEM_write_bio_ECPrivateKey(BIO *bp, const EC_KEY *x, const EVP_CIPHER *enc, const unsigned char *kstr, int klen,
                               pem_password_cb cb, void *u) {
    return write_typed<EC_KEY, i2d_ECPrivateKey>(PEM_STRING_ECPRIVATEKEY, bp, x, enc, kstr, klen, cb, u);
}

EC_KEY *PEM_read_bio_EC_PUBKEY(BIO *bp, EC_KEY **x, pem_password_cb cb, void *u) {
    return read_typed<EC_KEY, d2i_EC_PUBKEY>(PEM_STRING_PUBLIC, bp, x, cb, u);
}

int PEM_write_bio_EC_PUBKEY(BIO *bp, const EC_KEY *x) {
    return write_typed<EC_KEY, i2d_EC_PUBKEY>(PEM_STRING_PUBLIC, bp, x);
}

// ---- DH parameters ----

DH *PEM_read_bio_DHparams(BIO *bp, DH **x, pem_password_cb cb, void *u) {
    unsigned char *data = nullptr;
    long len = 0;
    char *nm = nullptr;
    // Asking for PEM_STRING_DHPARAMS also accepts PEM_STRING_DHXPARAMS through the alias table,
    // which is why the found label is requested in nm. On failure neither buffer is handed over,
    // so there is nothing to free.
    if (!PEM_bytes_read_bio(&data, &len, &nm, PEM_STRING_DHPARAMS, bp, cb, u)) return nullptr;
    // The decoder advances the pointer it is given; data keeps the start for the free below.
    const unsigned char *p = data;
    DH *ret = std::strcmp(nm, PEM_STRING_DHXPARAMS) == 0 ? d2i_DHxparams(x, &p, len) : d2i_DHparams(x, &p, len);
    // A failed decode only adds an error: control still reaches both frees, and ret is returned as
    // NULL.
    if (ret == nullptr) VNR_RAISE(ERR_LIB_PEM, ERR_R_ASN1_LIB);
    VNR_free(nm);
    VNR_free(data);
    return ret;
}

int PEM_write_bio_DHparams(BIO *bp, const DH *x) {
    return write_typed<DH, i2d_DHparams>(PEM_STRING_DHPARAMS, bp, x);
}

int PEM_write_bio_DHxparams(BIO *bp, const DH *x) {
    return write_typed<DH, i2d_DHxparams>(PEM_STRING_DHXPARAMS, bp, x);
}

// ---- PKCS#8 records ----

X509_SIG *PEM_read_bio_PKCS8(BIO *bp, X509_SIG **x, pem_password_cb cb, void *u) {
    // The record comes back still encrypted. cb and u serve only a block with encryption headers,
    // not the PKCS#8 encryption inside.
    return read_typed<X509_SIG, d2i_X509_SIG>(PEM_STRING_PKCS8, bp, x, cb, u);
}

int PEM_write_bio_PKCS8(BIO *bp, const X509_SIG *x) {
    return write_typed<X509_SIG, i2d_X509_SIG>(PEM_STRING_PKCS8, bp, x);
}

PKCS8_PRIV_KEY_INFO *PEM_read_bio_PKCS8_PRIV_KEY_INFO(BIO *bp, PKCS8_PRIV_KEY_INFO **x, pem_password_cb cb, void *u) {
    return read_typed<PKCS8_PRIV_KEY_INFO, d2i_PKCS8_PRIV_KEY_INFO>(PEM_STRING_PKCS8INF, bp, x, cb, u);
}

// No cipher can be passed, so the private key goes out unencrypted; an encrypted one is written as
// an X509_SIG by PEM_write_bio_PKCS8.
int PEM_write_bio_PKCS8_PRIV_KEY_INFO(BIO *bp, const PKCS8_PRIV_KEY_INFO *x) {
    return write_typed<PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO>(PEM_STRING_PKCS8INF, bp, x);
}

}  // extern "C"

// Stand-in header: crypto/standin/x_x509.cpp
//
// The certificate code as far as it exists: the public-key information
// (SubjectPublicKeyInfo, RFC 5280 section 4.1.2.7) with its decoded key and
// the DER public-key readers and writers of every key family
// (crypto/x509/x_pubkey.cpp); and, from the stand-ins, the certificate item
// (each certificate kept as its SEQUENCE encoding); and the extensions and
// attributes (dravik/x509_ext.h).  The certificate code replaces this header
// with its own at this path.
#ifndef DRAVIK_X509_H
#define DRAVIK_X509_H

#include "dravik/asn1t.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_ext.h"
#include "dravik/x509err.h"

#ifdef __cplusplus
extern "C" {
#endif

const ASN1_ITEM_DESC *X509_item(void);



/* The public-key information: an algorithm identifier and the encoded key
 * as a BIT STRING, with the key object decoded from them (when it could
 * be).  X509_PUBKEY_item is the item certificates and requests use. */
const ASN1_ITEM_DESC *X509_PUBKEY_item(void);
const ASN1_ITEM_DESC *X509_PUBKEY_it(void);
X509_PUBKEY *X509_PUBKEY_new(void);
X509_PUBKEY *X509_PUBKEY_new_ex(VNR_LIB_CTX *libctx, const char *propq);
void X509_PUBKEY_free(X509_PUBKEY *a);
X509_PUBKEY *d2i_X509_PUBKEY(X509_PUBKEY **a, const unsigned char **in, long len);
int i2d_X509_PUBKEY(const X509_PUBKEY *a, unsigned char **out);
X509_PUBKEY *X509_PUBKEY_dup(const X509_PUBKEY *a);
int X509_PUBKEY_eq(const X509_PUBKEY *a, const X509_PUBKEY *b);

int X509_PUBKEY_set(X509_PUBKEY **x, EVP_PKEY *pkey);
EVP_PKEY *X509_PUBKEY_get0(const X509_PUBKEY *key);
EVP_PKEY *X509_PUBKEY_get(const X509_PUBKEY *key);
int X509_PUBKEY_set0_param(X509_PUBKEY *pub, ASN1_OBJECT *aobj, int ptype, void *pval, unsigned char *penc,
                           int penclen);
void X509_PUBKEY_set0_public_key(X509_PUBKEY *pub, unsigned char *penc, int penclen);
int X509_PUBKEY_get0_param(ASN1_OBJECT **ppkalg, const unsigned char **pk, int *ppklen, X509_ALGOR **pa,
                           const X509_PUBKEY *pub);
int X509_PUBKEY_get0_libctx(VNR_LIB_CTX **plibctx, const char **ppropq, const X509_PUBKEY *key);

/* Public keys as DER SubjectPublicKeyInfo. */
EVP_PKEY *d2i_PUBKEY(EVP_PKEY **a, const unsigned char **pp, long length);
EVP_PKEY *d2i_PUBKEY_ex(EVP_PKEY **a, const unsigned char **pp, long length, VNR_LIB_CTX *libctx,
                        const char *propq);
int i2d_PUBKEY(const EVP_PKEY *a, unsigned char **pp);
RSA *d2i_RSA_PUBKEY(RSA **a, const unsigned char **pp, long length);
int i2d_RSA_PUBKEY(const RSA *a, unsigned char **pp);
DSA *d2i_DSA_PUBKEY(DSA **a, const unsigned char **pp, long length);
int i2d_DSA_PUBKEY(const DSA *a, unsigned char **pp);
EC_KEY *d2i_EC_PUBKEY(EC_KEY **a, const unsigned char **pp, long length);
int i2d_EC_PUBKEY(const EC_KEY *a, unsigned char **pp);

/* DER over transports: a reader reads one DER object and decodes it into
 * the slot (or a new value), a writer writes the whole encoding, 1 or 0. */
X509_SIG *d2i_PKCS8_bio(BIO *bp, X509_SIG **p8);
int i2d_PKCS8_bio(BIO *bp, const X509_SIG *p8);
PKCS8_PRIV_KEY_INFO *d2i_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, PKCS8_PRIV_KEY_INFO **p8inf);
int i2d_PKCS8_PRIV_KEY_INFO_bio(BIO *bp, const PKCS8_PRIV_KEY_INFO *p8inf);
X509_PUBKEY *d2i_X509_PUBKEY_bio(BIO *bp, X509_PUBKEY **xpk);
int i2d_X509_PUBKEY_bio(BIO *bp, const X509_PUBKEY *xpk);

#ifdef __cplusplus
}
#endif

#endif

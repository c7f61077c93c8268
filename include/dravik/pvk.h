/* RSA and DSA keys in the two binary formats of Microsoft CryptoAPI: the
 * public-key and private-key blobs (a 16-byte header and the key numbers,
 * little-endian) and the PVK private-key file (a 24-byte header, an
 * optional salt and a private-key blob, optionally RC4-encrypted under a
 * key derived from the salt and a pass phrase).  Failures are raised under
 * library PEM (9). */
#ifndef DRAVIK_PVK_H
#define DRAVIK_PVK_H

#include "dravik/pem.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A key blob in memory (the cursor is not advanced), demanding a private
 * or a public blob of either algorithm. */
EVP_PKEY *b2i_PrivateKey(const unsigned char **in, long length);
EVP_PKEY *b2i_PublicKey(const unsigned char **in, long length);
/* The same read from a transport. */
EVP_PKEY *b2i_PrivateKey_bio(BIO *in);
EVP_PKEY *b2i_PublicKey_bio(BIO *in);
/* A key written as a private or public blob: the bytes written, or -1. */
int i2b_PrivateKey_bio(BIO *out, const EVP_PKEY *pk);
int i2b_PublicKey_bio(BIO *out, const EVP_PKEY *pk);

/* A PVK file of either algorithm; the pass phrase of an encrypted one comes
 * from the callback (PEM_def_callback when NULL).  The RC4 and PVKKDF
 * implementations are fetched from the library context with the property
 * query (the default context and no query for b2i_PVK_bio). */
EVP_PKEY *b2i_PVK_bio(BIO *in, pem_password_cb cb, void *u);
EVP_PKEY *b2i_PVK_bio_ex(BIO *in, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx, const char *propq);
/* A private key written as a PVK file: encryption level 0 none, 1 RC4 with
 * a 40-bit key, any other value RC4 with a 128-bit key; the bytes written,
 * or -1. */
int i2b_PVK_bio(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb cb, void *u);
int i2b_PVK_bio_ex(BIO *out, const EVP_PKEY *pk, int enclevel, pem_password_cb cb, void *u, VNR_LIB_CTX *libctx,
                   const char *propq);

#ifdef __cplusplus
}
#endif

#endif

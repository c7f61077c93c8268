// The X.509 layer's functions for the library's own use: the public-key
// information without its key decoded (for the SubjectPublicKeyInfo
// decoder), the reading of a key through the legacy key methods only, and
// the typed public-key readers and writers of the key families that have
// no public ones.
#pragma once

#include "dravik/x509.h"
#include "internal/ecx.h"

#ifdef __cplusplus
extern "C" {
#endif

X509_PUBKEY *vnr_d2i_X509_PUBKEY_internal(const unsigned char **in, long len, VNR_LIB_CTX *libctx, const char *propq);
void vnr_X509_PUBKEY_internal_free(X509_PUBKEY *xpk);
EVP_PKEY *vnr_d2i_PUBKEY_legacy(EVP_PKEY **a, const unsigned char **pp, long length);

DH *vnr_d2i_DH_PUBKEY(DH **a, const unsigned char **pp, long length);
int vnr_i2d_DH_PUBKEY(const DH *a, unsigned char **pp);
DH *vnr_d2i_DHx_PUBKEY(DH **a, const unsigned char **pp, long length);
int vnr_i2d_DHx_PUBKEY(const DH *a, unsigned char **pp);
DSA *vnr_d2i_DSA_PUBKEY(DSA **a, const unsigned char **pp, long length);
ECX_KEY *vnr_d2i_ED25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_ED25519_PUBKEY(const ECX_KEY *a, unsigned char **pp);
ECX_KEY *vnr_d2i_ED448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_ED448_PUBKEY(const ECX_KEY *a, unsigned char **pp);
ECX_KEY *vnr_d2i_X25519_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_X25519_PUBKEY(const ECX_KEY *a, unsigned char **pp);
ECX_KEY *vnr_d2i_X448_PUBKEY(ECX_KEY **a, const unsigned char **pp, long length);
int vnr_i2d_X448_PUBKEY(const ECX_KEY *a, unsigned char **pp);

#ifdef __cplusplus
}
#endif

/* Comparisons, name hashes, certificate stacks, key matching and the
 * Suite B checks of certificates (crypto/x509/x509_cmp.cpp).
 *
 * Comparisons return -1, 0 or 1 (-2 when a name cannot be encoded); hashes
 * are 32-bit values, 0 on failure.  A certificate stack is a VELNOR_SK of
 * X509 pointers. */
#ifndef DRAVIK_X509_CMP_H
#define DRAVIK_X509_CMP_H

#include "dravik/x509.h"
#include "dravik/x509_verr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;
typedef struct X509_crl_st X509_CRL;

/* X509_add_cert / X509_add_certs flags. */
#define X509_ADD_FLAG_DEFAULT 0
#define X509_ADD_FLAG_UP_REF 0x1   /* take a reference */
#define X509_ADD_FLAG_PREPEND 0x2  /* insert at the front */
#define X509_ADD_FLAG_NO_DUP 0x4   /* skip a certificate already present */
#define X509_ADD_FLAG_NO_SS 0x8    /* skip self-signed certificates */

/* Suite B (RFC 6460) modes and the errors of the checks. */
#define X509_V_FLAG_SUITEB_128_LOS_ONLY 0x10000
#define X509_V_FLAG_SUITEB_192_LOS 0x20000
#define X509_V_FLAG_SUITEB_128_LOS 0x30000

/* The same object, or equal fingerprints and equal DER.  A certificate
 * without a fingerprint, or whose signed part is marked modified, is
 * compared by a fresh DER encoding. */
int X509_cmp(const X509 *a, const X509 *b);
/* Serial numbers, then issuer names; a null certificate sorts first. */
int X509_issuer_and_serial_cmp(const X509 *a, const X509 *b);
int X509_issuer_name_cmp(const X509 *a, const X509 *b);
int X509_subject_name_cmp(const X509 *a, const X509 *b);
/* Revocation lists by their issuer names. */
int X509_CRL_cmp(const X509_CRL *a, const X509_CRL *b);

/* Borrowed fields; X509_get_pubkey takes a new reference. */
X509_NAME *X509_get_issuer_name(const X509 *a);
X509_NAME *X509_get_subject_name(const X509 *a);
ASN1_INTEGER *X509_get_serialNumber(X509 *a);
const ASN1_INTEGER *X509_get0_serialNumber(const X509 *a);
EVP_PKEY *X509_get0_pubkey(const X509 *x);
EVP_PKEY *X509_get_pubkey(X509 *x);

/* Name hashes: SHA-1 of the canonical name, MD5 of the DER name (_old),
 * MD5 of the issuer's one-line form and the serial's content bytes; the
 * first four digest bytes little-endian, 0 on failure. */
unsigned long X509_issuer_name_hash(X509 *x);
unsigned long X509_subject_name_hash(X509 *x);
unsigned long X509_issuer_name_hash_old(X509 *x);
unsigned long X509_subject_name_hash_old(X509 *x);
unsigned long X509_issuer_and_serial_hash(X509 *a);

X509 *X509_find_by_issuer_and_serial(VELNOR_SK *sk, const X509_NAME *name, const ASN1_INTEGER *serial);
X509 *X509_find_by_subject(VELNOR_SK *sk, const X509_NAME *name);

int X509_add_cert(VELNOR_SK *sk, X509 *cert, int flags);
int X509_add_certs(VELNOR_SK *sk, VELNOR_SK *certs, int flags);
int vnr_x509_add_cert_new(VELNOR_SK **sk, X509 *cert, int flags);
int vnr_x509_add_certs_to_new(VELNOR_SK **sk, VELNOR_SK *certs, int flags);
/* A shallow copy holding a new reference on every certificate. */
VELNOR_SK *X509_chain_up_ref(VELNOR_SK *chain);

int vnr_x509_check_private_key(const EVP_PKEY *x, const EVP_PKEY *pkey);
int X509_check_private_key(const X509 *cert, const EVP_PKEY *pkey);

/* 0 or one of the Suite B errors; the failing index goes to *perror_depth. */
int X509_chain_check_suiteb(int *perror_depth, X509 *x, VELNOR_SK *chain, unsigned long flags);
int X509_CRL_check_suiteb(X509_CRL *crl, EVP_PKEY *pk, unsigned long flags);
/* An EC key on P-256 or P-384 signing with the hash of its level (sign_nid
 * -1: no signature to check); *pflags is the working copy of the flags. */
int vnr_suiteb_check_key(const EVP_PKEY *pkey, int sign_nid, unsigned long *pflags);

#ifdef __cplusplus
}
#endif

#endif

/* Comparisons, name hashes, certificate stacks, key matching and the
 * Suite B checks of certificates (crypto/x509/x509_cmp.cpp).
 *
 * Comparisons return -1, 0 or 1 (-2 when a name cannot be encoded); hashes
 * are 32-bit values, 0 on failure.  A certificate stack is a VELNOR_SK of
 * X509 pointers. */
#ifndef DRAVIK_X509_CMP_H
#define DRAVIK_X509_CMP_H

#include "dravik/x509.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;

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
#define X509_V_ERR_SUITE_B_INVALID_VERSION 56
#define X509_V_ERR_SUITE_B_INVALID_ALGORITHM 57
#define X509_V_ERR_SUITE_B_INVALID_CURVE 58
#define X509_V_ERR_SUITE_B_INVALID_SIGNATURE_ALGORITHM 59
#define X509_V_ERR_SUITE_B_LOS_NOT_ALLOWED 60
#define X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256 61

/* The same object, or equal fingerprints and equal DER.  A certificate
 * without a fingerprint, or whose signed part is marked modified, is
 * compared by a fresh DER encoding. */
int X509_cmp(const X509 *a, const X509 *b);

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

#ifdef __cplusplus
}
#endif

#endif

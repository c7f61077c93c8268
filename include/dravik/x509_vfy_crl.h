/* Delta revocation lists made from two complete lists (RFC 5280 section
 * 5.2.4), beside the revocation checking of path validation
 * (crypto/x509/x509_vfy_crl.cpp). */
#ifndef DRAVIK_X509_VFY_CRL_H
#define DRAVIK_X509_VFY_CRL_H

#include "dravik/x509_crl.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_crl_st X509_CRL;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_md_st EVP_MD;

/* A delta list holding the entries of newer that base lacks, with a
 * critical delta-CRL indicator naming base's CRL number; signed with skey
 * and md when both are given.  Null on failure (the reason is on the error
 * queue). */
X509_CRL *X509_CRL_diff(X509_CRL *base, X509_CRL *newer, EVP_PKEY *skey, const EVP_MD *md);

#ifdef __cplusplus
}
#endif

#endif

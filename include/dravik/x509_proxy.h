/* Proxy certificate information (RFC 3820 3.8): the proxyCertInfo
 * extension's value.  The extension cache marks a certificate carrying it
 * as a proxy (EXFLAG_PROXY) and keeps its path length constraint. */
#ifndef DRAVIK_X509_PROXY_H
#define DRAVIK_X509_PROXY_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ProxyPolicy ::= SEQUENCE { policyLanguage OBJECT IDENTIFIER,
 *                            policy OCTET STRING OPTIONAL } */
typedef struct PROXY_POLICY_st { /* public layout */
    ASN1_OBJECT *policyLanguage;
    ASN1_OCTET_STRING *policy; /* absent when NULL */
} PROXY_POLICY;

/* ProxyCertInfo ::= SEQUENCE { pCPathLenConstraint INTEGER OPTIONAL,
 *                              proxyPolicy ProxyPolicy } */
typedef struct PROXY_CERT_INFO_EXTENSION_st { /* public layout */
    ASN1_INTEGER *pcPathLengthConstraint; /* absent (unlimited) when NULL */
    PROXY_POLICY *proxyPolicy;
} PROXY_CERT_INFO_EXTENSION;

const ASN1_ITEM_DESC *PROXY_POLICY_item(void);
PROXY_POLICY *PROXY_POLICY_new(void);
void PROXY_POLICY_free(PROXY_POLICY *a);
PROXY_POLICY *d2i_PROXY_POLICY(PROXY_POLICY **a, const unsigned char **in, long len);
int i2d_PROXY_POLICY(const PROXY_POLICY *a, unsigned char **out);

const ASN1_ITEM_DESC *PROXY_CERT_INFO_EXTENSION_item(void);
PROXY_CERT_INFO_EXTENSION *PROXY_CERT_INFO_EXTENSION_new(void);
void PROXY_CERT_INFO_EXTENSION_free(PROXY_CERT_INFO_EXTENSION *a);
PROXY_CERT_INFO_EXTENSION *d2i_PROXY_CERT_INFO_EXTENSION(PROXY_CERT_INFO_EXTENSION **a, const unsigned char **in,
                                                         long len);
int i2d_PROXY_CERT_INFO_EXTENSION(const PROXY_CERT_INFO_EXTENSION *a, unsigned char **out);

#ifdef __cplusplus
}
#endif

#endif

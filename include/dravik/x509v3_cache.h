/* The per-certificate extension cache and the issuer checks
 * (crypto/x509/v3_purp.cpp).
 *
 * The first time a certificate is asked about its extensions they are
 * decoded once, under the certificate's own lock, into a flag word, the key
 * usage, extended key usage and Netscape type bit sets, the path lengths and
 * a few owned decoded values (key identifiers, alternative names, CRL
 * distribution points), together with the SHA-1 fingerprint of the DER
 * certificate and the signature summary.  Every accessor below fills the
 * cache first; later calls read it without a lock.
 *
 * The issuer checks return verification error numbers (0 = OK). */
#ifndef DRAVIK_X509V3_CACHE_H
#define DRAVIK_X509V3_CACHE_H

#include "dravik/x509.h"
#include "dravik/x509_verr.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;
typedef struct X509_extension_st X509_EXTENSION;
typedef struct AUTHORITY_KEYID_st AUTHORITY_KEYID;
typedef VELNOR_SK GENERAL_NAMES;

/* The flag word (X509_get_extension_flags). */
#define EXFLAG_BCONS 0x1
#define EXFLAG_KUSAGE 0x2
#define EXFLAG_XKUSAGE 0x4
#define EXFLAG_NSCERT 0x8
#define EXFLAG_CA 0x10
#define EXFLAG_SI 0x20             /* subject name equals issuer name */
#define EXFLAG_V1 0x40
#define EXFLAG_INVALID 0x80
#define EXFLAG_SET 0x100           /* the cache has been filled */
#define EXFLAG_CRITICAL 0x200      /* an unsupported extension is critical */
#define EXFLAG_PROXY 0x400
#define EXFLAG_INVALID_POLICY 0x800
#define EXFLAG_FRESHEST 0x1000
#define EXFLAG_SS 0x2000           /* self-issued and its own key could have signed it */
#define EXFLAG_BCONS_CRITICAL 0x10000
#define EXFLAG_AKID_CRITICAL 0x20000
#define EXFLAG_SKID_CRITICAL 0x40000
#define EXFLAG_SAN_CRITICAL 0x80000
#define EXFLAG_NO_FINGERPRINT 0x100000

/* Key usage (RFC 5280 section 4.2.1.3): the bit string's first byte is the
 * low byte, its second the high byte. */
#define KU_DIGITAL_SIGNATURE 0x0080
#define KU_NON_REPUDIATION 0x0040
#define KU_KEY_ENCIPHERMENT 0x0020
#define KU_DATA_ENCIPHERMENT 0x0010
#define KU_KEY_AGREEMENT 0x0008
#define KU_KEY_CERT_SIGN 0x0004
#define KU_CRL_SIGN 0x0002
#define KU_ENCIPHER_ONLY 0x0001
#define KU_DECIPHER_ONLY 0x8000

/* Netscape certificate type (first byte of nsCertType). */
#define NS_SSL_CLIENT 0x80
#define NS_SSL_SERVER 0x40
#define NS_SMIME 0x20
#define NS_OBJSIGN 0x10
#define NS_SSL_CA 0x04
#define NS_SMIME_CA 0x02
#define NS_OBJSIGN_CA 0x01
#define NS_ANY_CA (NS_SSL_CA | NS_SMIME_CA | NS_OBJSIGN_CA)

/* Extended key usage, one bit per recognised key purpose. */
#define XKU_SSL_SERVER 0x1
#define XKU_SSL_CLIENT 0x2
#define XKU_SMIME 0x4
#define XKU_CODE_SIGN 0x8
#define XKU_SGC 0x10
#define XKU_OCSP_SIGN 0x20
#define XKU_TIMESTAMP 0x40
#define XKU_DVCS 0x80
#define XKU_ANYEKU 0x100


/* Fills the cache once: 1 when filled and the certificate is valid, else 0
 * (an invalid certificate leaves only "invalid certificate" queued). */
int vnr_x509v3_cache_extensions(X509 *x);

/* -1 when the cache cannot be filled; purpose -1 only fills it (1); -1
 * for an id the purpose table (dravik/x509_purpose.h) does not know;
 * otherwise the purpose's check: 0 unsuitable, 1 suitable, other values
 * as the purpose says. */
int X509_check_purpose(X509 *x, int id, int require_ca);

uint32_t X509_get_extension_flags(X509 *x);
/* All 32 bits set when the extension is absent; 0 when caching fails. */
uint32_t X509_get_key_usage(X509 *x);
uint32_t X509_get_extended_key_usage(X509 *x);
const ASN1_OCTET_STRING *X509_get0_subject_key_id(X509 *x);
const ASN1_OCTET_STRING *X509_get0_authority_key_id(X509 *x);
const GENERAL_NAMES *X509_get0_authority_issuer(X509 *x);
const ASN1_INTEGER *X509_get0_authority_serial(X509 *x);
long X509_get_pathlen(X509 *x);
long X509_get_proxy_pathlen(X509 *x);
void X509_set_proxy_flag(X509 *x);
void X509_set_proxy_pathlen(X509 *x, long l);

/* 1 when the extension may be critical without EXFLAG_CRITICAL. */
int X509_supported_extension(X509_EXTENSION *ex);

/* 0 (not a CA), 1 (basic constraints cA), 3 (version 1 self-signed root),
 * 4 (key usage with keyCertSign, no basic constraints), 5 (Netscape CA
 * type); 0 when caching fails. */
int X509_check_ca(X509 *x);
/* The issuer against a subject's authority key identifier: 0, 30 or 31. */
int X509_check_akid(const X509 *issuer, const AUTHORITY_KEYID *akid);
/* 0, 1, 24, 29, 30, 31, 76 or 77. */
int vnr_x509_likely_issued(X509 *issuer, X509 *subject);
/* 0, 32 or 39. */
int vnr_x509_signing_allowed(const X509 *issuer, const X509 *subject);
int X509_check_issued(X509 *issuer, X509 *subject);

/* -1 when the key is unusable or the cache cannot be filled, 0 when not
 * self-signed, 1 when it is (with verify_signature: X509_verify's result). */
int X509_self_signed(X509 *cert, int verify_signature);

#ifdef __cplusplus
}
#endif

#endif

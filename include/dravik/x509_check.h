/* Host, e-mail and IP-address matching of a certificate
 * (crypto/x509/v3_host.cpp), after RFC 6125 section 6 and RFC 5280
 * section 4.2.1.6.
 *
 * The subject alternative names of the checked kind are compared first;
 * the subject's commonName (host) or emailAddress (e-mail) attribute is
 * consulted only when the certificate has no alternative name of that kind,
 * or when X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT asks for it.  IP addresses
 * are compared with IP-address alternative names only.
 *
 * Results: 1 a match, 0 no match, -1 an internal failure (a conversion or
 * an allocation), -2 a malformed expected value (absent, with an embedded
 * NUL, or IP text that does not parse).  A length of 0 means the value is
 * NUL-terminated; a NUL as the last of two or more counted bytes is
 * dropped. */
#ifndef DRAVIK_X509_CHECK_H
#define DRAVIK_X509_CHECK_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;

#define X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT 0x1
#define X509_CHECK_FLAG_NO_WILDCARDS 0x2
#define X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS 0x4
#define X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS 0x8
#define X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS 0x10
#define X509_CHECK_FLAG_NEVER_CHECK_SUBJECT 0x20
/* Set by the host check itself for an expected host that begins with "."
 * (a sub-domain reference); cleared from the caller's flags. */
#define X509_CHECK_FLAG_DOT_SUBDOMAINS 0x8000

/* On a match with peername given, *peername receives a new copy of the
 * certificate's matching name (the caller frees it). */
int X509_check_host(X509 *x, const char *chk, size_t chklen, unsigned int flags, char **peername);
int X509_check_email(X509 *x, const char *chk, size_t chklen, unsigned int flags);
int X509_check_ip(X509 *x, const unsigned char *chk, size_t chklen, unsigned int flags);
int X509_check_ip_asc(X509 *x, const char *ipasc, unsigned int flags);

#ifdef __cplusplus
}
#endif

#endif

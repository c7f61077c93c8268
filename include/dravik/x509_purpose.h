/* Certificate purposes: what a certificate may be used for (TLS client or
 * server, S/MIME, CRL signing, OCSP, time-stamping, code signing, any),
 * judged from its extension cache as a leaf or as a CA.  Ten built-in
 * purposes and those added at run time, per opener. */
#ifndef DRAVIK_X509_PURPOSE_H
#define DRAVIK_X509_PURPOSE_H

#include "dravik/x509.h"
#include "dravik/x509v3_cache.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;
typedef struct x509_purpose_st X509_PURPOSE;

struct x509_purpose_st {  // public layout
    int purpose;
    int trust; /* the trust id checked for this purpose (0: default) */
    int flags;
    int (*check_purpose)(const X509_PURPOSE *purpose, const X509 *x, int require_ca);
    char *name;
    char *sname;
    void *usr_data;
};

/* Purpose ids. */
#define X509_PURPOSE_SSL_CLIENT 1
#define X509_PURPOSE_SSL_SERVER 2
#define X509_PURPOSE_NS_SSL_SERVER 3
#define X509_PURPOSE_SMIME_SIGN 4
#define X509_PURPOSE_SMIME_ENCRYPT 5
#define X509_PURPOSE_CRL_SIGN 6
#define X509_PURPOSE_ANY 7
#define X509_PURPOSE_OCSP_HELPER 8
#define X509_PURPOSE_TIMESTAMP_SIGN 9
#define X509_PURPOSE_CODE_SIGN 10
#define X509_PURPOSE_MIN 1
#define X509_PURPOSE_MAX 10

/* Record flags. */
#define X509_PURPOSE_DYNAMIC 0x1
#define X509_PURPOSE_DYNAMIC_NAME 0x2

/* X509_check_purpose is declared in dravik/x509v3_cache.h: -1 when the
 * extension cache cannot be filled or the id is unknown, 1 for id -1,
 * otherwise the purpose's check. */
int X509_PURPOSE_get_count(void);
X509_PURPOSE *X509_PURPOSE_get0(int idx);
int X509_PURPOSE_get_by_sname(const char *sname);
int X509_PURPOSE_get_by_id(int id);
int X509_PURPOSE_get_unused_id(void);
int X509_PURPOSE_set(int *p, int purpose);
int X509_PURPOSE_add(int id, int trust, int flags,
                     int (*ck)(const X509_PURPOSE *, const X509 *, int), const char *name,
                     const char *sname, void *arg);
void X509_PURPOSE_cleanup(void);
int X509_PURPOSE_get_id(const X509_PURPOSE *xp);
char *X509_PURPOSE_get0_name(const X509_PURPOSE *xp);
char *X509_PURPOSE_get0_sname(const X509_PURPOSE *xp);
int X509_PURPOSE_get_trust(const X509_PURPOSE *xp);

#ifdef __cplusplus
}
#endif

#endif

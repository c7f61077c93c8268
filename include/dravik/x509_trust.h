/* Trust settings: whether a certificate may serve as a trust anchor for a
 * use.  A trust id names the use a validation demands; the trust table maps
 * each id to a check routine and the extended-key-usage object of the use,
 * which the certificate's auxiliary trust and reject lists are matched
 * against.  The table, its additions and the default routine for ids
 * outside it are the opener's own. */
#ifndef DRAVIK_X509_TRUST_H
#define DRAVIK_X509_TRUST_H

#include "dravik/x509.h"
#include "dravik/x509_verr.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;
typedef struct x509_trust_st X509_TRUST;

struct x509_trust_st {  // public layout
    int trust;
    int flags;
    int (*check_trust)(X509_TRUST *entry, X509 *x, int flags);
    char *name;
    int trust_nid;  /* the object number of the use (an extended-key-usage object) */
    void *app_data;
};

/* Trust ids. */
#define X509_TRUST_DEFAULT 0
#define X509_TRUST_COMPAT 1
#define X509_TRUST_SSL_CLIENT 2
#define X509_TRUST_SSL_SERVER 3
#define X509_TRUST_EMAIL 4
#define X509_TRUST_OBJECT_SIGN 5
#define X509_TRUST_OCSP_SIGN 6
#define X509_TRUST_OCSP_REQUEST 7
#define X509_TRUST_TSA 8
#define X509_TRUST_MIN 1
#define X509_TRUST_MAX 8

/* Record flags. */
#define X509_TRUST_DYNAMIC (1U << 0)
#define X509_TRUST_DYNAMIC_NAME (1U << 1)
/* Check flags. */
#define X509_TRUST_NO_SS_COMPAT (1U << 2)
#define X509_TRUST_DO_SS_COMPAT (1U << 3)
#define X509_TRUST_OK_ANY_EKU (1U << 4)

/* Trust results. */
#define X509_TRUST_TRUSTED 1
#define X509_TRUST_REJECTED 2
#define X509_TRUST_UNTRUSTED 3

typedef int (*X509_TRUST_default_fn)(int id, X509 *x, int flags);

int X509_check_trust(X509 *x, int id, int flags);
/* The routine for ids outside the table (null: the built-in one); returns
 * the previous routine. */
X509_TRUST_default_fn X509_TRUST_set_default(X509_TRUST_default_fn trust);
int X509_TRUST_get_count(void);
X509_TRUST *X509_TRUST_get0(int idx);
int X509_TRUST_get_by_id(int id);
/* Stores id through t when the table knows it; id 0 is refused. */
int X509_TRUST_set(int *t, int trust);
/* Adds an entry or changes the one of the id (built-in ones too, for this
 * opener); the routine and the name are required. */
int X509_TRUST_add(int id, int flags, int (*ck)(X509_TRUST *, X509 *, int), const char *name, int trust_nid,
                   void *app_data);
void X509_TRUST_cleanup(void);
int X509_TRUST_get_flags(const X509_TRUST *xp);
char *X509_TRUST_get0_name(const X509_TRUST *xp);
int X509_TRUST_get_trust(const X509_TRUST *xp);

#ifdef __cplusplus
}
#endif

#endif

/* Certificate revocation lists (RFC 5280 section 5): the list, its
 * to-be-signed part and its entries as ASN.1 items, the values derived from
 * the list's extensions when it is decoded, the replaceable method record
 * through which lists are verified and searched (each opener keeps the
 * default method of new lists), the accessors and setters, and the
 * extension-list operations of lists and entries.  The records are opaque
 * here; the library's own code reads them through internal/x509_crl.h. */
#ifndef DRAVIK_X509_CRL_H
#define DRAVIK_X509_CRL_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/evp.h"
#include "dravik/stack.h"
#include "dravik/x509_algor.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;
typedef struct X509_name_st X509_NAME;
typedef struct X509_extension_st X509_EXTENSION;
typedef struct X509_crl_st X509_CRL;
typedef struct X509_crl_info_st X509_CRL_INFO;
typedef struct x509_revoked_st X509_REVOKED;
typedef struct x509_crl_method_st X509_CRL_METHOD;

/* The list's flags (shared with the certificates' extension flags). */
#ifndef EXFLAG_INVALID
#define EXFLAG_INVALID 0x80
#endif
#ifndef EXFLAG_SET
#define EXFLAG_SET 0x100
#endif
#ifndef EXFLAG_CRITICAL
#define EXFLAG_CRITICAL 0x200
#endif
#ifndef EXFLAG_FRESHEST
#define EXFLAG_FRESHEST 0x1000
#endif
#ifndef EXFLAG_NO_FINGERPRINT
#define EXFLAG_NO_FINGERPRINT 0x100000
#endif

/* What the issuing distribution point says (RFC 5280 section 5.2.5). */
#define IDP_PRESENT 0x1
#define IDP_INVALID 0x2
#define IDP_ONLYUSER 0x4
#define IDP_ONLYCA 0x8
#define IDP_ONLYATTR 0x10
#define IDP_INDIRECT 0x20
#define IDP_REASONS 0x40

/* Every reason bit (RFC 5280 section 4.2.1.13, ReasonFlags). */
#ifndef CRLDP_ALL_REASONS
#define CRLDP_ALL_REASONS 0x807f
#endif

/* A method record made by X509_CRL_METHOD_new. */
#define X509_CRL_METHOD_DYNAMIC 1

/* The method record's functions: init and free return 1 or 0; lookup
 * returns 0 (no entry), 1 (revoked) or 2 (removeFromCRL); verify returns
 * the verification result. */
typedef int (*X509_CRL_METHOD_init_fn)(X509_CRL *crl);
typedef int (*X509_CRL_METHOD_free_fn)(X509_CRL *crl);
typedef int (*X509_CRL_METHOD_lookup_fn)(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial,
                                         const X509_NAME *issuer);
typedef int (*X509_CRL_METHOD_verify_fn)(X509_CRL *crl, EVP_PKEY *pkey);

/* Items and codecs. */
const ASN1_ITEM_DESC *X509_CRL_item(void);
const ASN1_ITEM_DESC *X509_CRL_it(void);
const ASN1_ITEM_DESC *X509_CRL_INFO_item(void);
const ASN1_ITEM_DESC *X509_CRL_INFO_it(void);
const ASN1_ITEM_DESC *X509_REVOKED_item(void);
const ASN1_ITEM_DESC *X509_REVOKED_it(void);

X509_CRL *d2i_X509_CRL(X509_CRL **a, const unsigned char **in, long len);
int i2d_X509_CRL(const X509_CRL *a, unsigned char **out);
X509_CRL *X509_CRL_new(void);
X509_CRL *X509_CRL_new_ex(VNR_LIB_CTX *libctx, const char *propq);
void X509_CRL_free(X509_CRL *a);
X509_CRL *X509_CRL_dup(const X509_CRL *a);
int X509_CRL_up_ref(X509_CRL *crl);

X509_CRL_INFO *d2i_X509_CRL_INFO(X509_CRL_INFO **a, const unsigned char **in, long len);
int i2d_X509_CRL_INFO(const X509_CRL_INFO *a, unsigned char **out);
X509_CRL_INFO *X509_CRL_INFO_new(void);
void X509_CRL_INFO_free(X509_CRL_INFO *a);

X509_REVOKED *d2i_X509_REVOKED(X509_REVOKED **a, const unsigned char **in, long len);
int i2d_X509_REVOKED(const X509_REVOKED *a, unsigned char **out);
X509_REVOKED *X509_REVOKED_new(void);
void X509_REVOKED_free(X509_REVOKED *a);
X509_REVOKED *X509_REVOKED_dup(const X509_REVOKED *a);

/* Entries, sorting, verification and lookup through the list's method. */
int X509_CRL_add0_revoked(X509_CRL *crl, X509_REVOKED *rev);
int X509_CRL_sort(X509_CRL *crl);
int X509_CRL_verify(X509_CRL *crl, EVP_PKEY *pkey);
int X509_CRL_get0_by_serial(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial);
int X509_CRL_get0_by_cert(X509_CRL *crl, X509_REVOKED **ret, X509 *x);
int i2d_re_X509_CRL_tbs(X509_CRL *crl, unsigned char **pp);

/* The method record; the default one of new lists is this opener's. */
void X509_CRL_set_default_method(const X509_CRL_METHOD *meth);
X509_CRL_METHOD *X509_CRL_METHOD_new(X509_CRL_METHOD_init_fn crl_init, X509_CRL_METHOD_free_fn crl_free,
                                     X509_CRL_METHOD_lookup_fn crl_lookup, X509_CRL_METHOD_verify_fn crl_verify);
void X509_CRL_METHOD_free(X509_CRL_METHOD *m);
void X509_CRL_set_meth_data(X509_CRL *crl, void *dat);
void *X509_CRL_get_meth_data(X509_CRL *crl);

/* Setters (they mark the to-be-signed part's cached encoding modified). */
int X509_CRL_set_version(X509_CRL *x, long version);
int X509_CRL_set_issuer_name(X509_CRL *x, const X509_NAME *name);
int X509_CRL_set1_lastUpdate(X509_CRL *x, const ASN1_TIME *tm);
int X509_CRL_set1_nextUpdate(X509_CRL *x, const ASN1_TIME *tm);

/* Getters. */
long X509_CRL_get_version(const X509_CRL *crl);
const ASN1_TIME *X509_CRL_get0_lastUpdate(const X509_CRL *crl);
const ASN1_TIME *X509_CRL_get0_nextUpdate(const X509_CRL *crl);
ASN1_TIME *X509_CRL_get_lastUpdate(X509_CRL *crl);
ASN1_TIME *X509_CRL_get_nextUpdate(X509_CRL *crl);
X509_NAME *X509_CRL_get_issuer(const X509_CRL *crl);
const VELNOR_SK *X509_CRL_get0_extensions(const X509_CRL *crl);
VELNOR_SK *X509_CRL_get_REVOKED(X509_CRL *crl);
void X509_CRL_get0_signature(const X509_CRL *crl, const ASN1_BIT_STRING **psig, const X509_ALGOR **palg);
int X509_CRL_get_signature_nid(const X509_CRL *crl);

const ASN1_INTEGER *X509_REVOKED_get0_serialNumber(const X509_REVOKED *x);
const ASN1_TIME *X509_REVOKED_get0_revocationDate(const X509_REVOKED *x);
const VELNOR_SK *X509_REVOKED_get0_extensions(const X509_REVOKED *r);
int X509_REVOKED_set_serialNumber(X509_REVOKED *x, ASN1_INTEGER *serial);
int X509_REVOKED_set_revocationDate(X509_REVOKED *r, ASN1_TIME *tm);

/* The extension lists of lists and entries (stacks of X509_EXTENSION). */
int X509_CRL_get_ext_count(const X509_CRL *x);
int X509_CRL_get_ext_by_NID(const X509_CRL *x, int nid, int lastpos);
int X509_CRL_get_ext_by_OBJ(const X509_CRL *x, const ASN1_OBJECT *obj, int lastpos);
int X509_CRL_get_ext_by_critical(const X509_CRL *x, int crit, int lastpos);
X509_EXTENSION *X509_CRL_get_ext(const X509_CRL *x, int loc);
X509_EXTENSION *X509_CRL_delete_ext(X509_CRL *x, int loc);
int X509_CRL_add_ext(X509_CRL *x, X509_EXTENSION *ex, int loc);
void *X509_CRL_get_ext_d2i(const X509_CRL *x, int nid, int *crit, int *idx);
int X509_CRL_add1_ext_i2d(X509_CRL *x, int nid, void *value, int crit, unsigned long flags);

int X509_REVOKED_get_ext_count(const X509_REVOKED *x);
int X509_REVOKED_get_ext_by_NID(const X509_REVOKED *x, int nid, int lastpos);
int X509_REVOKED_get_ext_by_OBJ(const X509_REVOKED *x, const ASN1_OBJECT *obj, int lastpos);
int X509_REVOKED_get_ext_by_critical(const X509_REVOKED *x, int crit, int lastpos);
X509_EXTENSION *X509_REVOKED_get_ext(const X509_REVOKED *x, int loc);
X509_EXTENSION *X509_REVOKED_delete_ext(X509_REVOKED *x, int loc);
int X509_REVOKED_add_ext(X509_REVOKED *x, X509_EXTENSION *ex, int loc);
void *X509_REVOKED_get_ext_d2i(const X509_REVOKED *x, int nid, int *crit, int *idx);
int X509_REVOKED_add1_ext_i2d(X509_REVOKED *x, int nid, void *value, int crit, unsigned long flags);

/* Whether two lists are the same list: their SHA-1 fingerprints compared
 * (-1, 0, 1), -2 when either has none. */
int X509_CRL_match(const X509_CRL *a, const X509_CRL *b);

#ifdef __cplusplus
}
#endif

#endif

/* X.509v3 extensions (RFC 5280 4.2): the extension method record that ties
 * an extension's object identifier to its value type and text forms, the
 * built-in method table with its run-time additions, decoding and encoding
 * of extension values, the extension-building context and the creation of
 * extensions from configuration text, and the shared text helpers
 * (name/value lists, booleans, integers, IP addresses). */
#ifndef DRAVIK_X509V3_H
#define DRAVIK_X509V3_H

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio.h"
#include "dravik/conf.h"
#include "dravik/stack.h"
#include "dravik/x509_ext.h"
#include "dravik/x509v3err.h"
#include "dravik/x509v3_types.h"
#include "dravik/x509v3_info.h"
#include "dravik/x509v3_policy.h"
#include "dravik/x509_check.h"
#include "dravik/x509_ncons.h"
#include "dravik/x509_proxy.h"
#include "dravik/x509_purpose.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The records the context points at (their layouts are the certificate
 * code's). */
typedef struct x509_st X509;
typedef struct X509_crl_st X509_CRL;
typedef struct X509_req_st X509_REQ;
typedef struct X509_name_st X509_NAME;
typedef struct evp_pkey_st EVP_PKEY;

typedef struct v3_ext_method X509V3_EXT_METHOD;
typedef struct v3_ext_ctx X509V3_CTX;

/* ---- The extension method record ------------------------------------------------ */

typedef void *(*X509V3_EXT_NEW)(void);
typedef void (*X509V3_EXT_FREE)(void *value);
typedef void *(*X509V3_EXT_D2I)(void *value, const unsigned char **in, long len);
typedef int (*X509V3_EXT_I2D)(const void *value, unsigned char **out);
typedef VELNOR_SK *(*X509V3_EXT_I2V)(const X509V3_EXT_METHOD *method, void *value, VELNOR_SK *list);
typedef void *(*X509V3_EXT_V2I)(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, VELNOR_SK *values);
typedef char *(*X509V3_EXT_I2S)(const X509V3_EXT_METHOD *method, void *value);
typedef void *(*X509V3_EXT_S2I)(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);
typedef int (*X509V3_EXT_I2R)(const X509V3_EXT_METHOD *method, void *value, BIO *out, int indent);
typedef void *(*X509V3_EXT_R2I)(const X509V3_EXT_METHOD *method, X509V3_CTX *ctx, const char *str);

struct v3_ext_method {  // public layout
    int ext_nid;
    int ext_flags;
    /* The value's item; when present the old-style functions are unused. */
    const ASN1_ITEM_DESC *(*it)(void);
    X509V3_EXT_NEW ext_new;
    X509V3_EXT_FREE ext_free;
    X509V3_EXT_D2I d2i;
    X509V3_EXT_I2D i2d;
    X509V3_EXT_I2S i2s;
    X509V3_EXT_S2I s2i;
    X509V3_EXT_I2V i2v;
    X509V3_EXT_V2I v2i;
    X509V3_EXT_I2R i2r;
    X509V3_EXT_R2I r2i;
    void *usr_data;
};

/* ext_flags */
#define X509V3_EXT_DYNAMIC 0x1
#define X509V3_EXT_MULTILINE 0x4

/* A bit-name (or enumerated-name) table entry; a table ends with bitnum -1. */
typedef struct BIT_STRING_BITNAME_st {  // public layout
    int bitnum;
    const char *lname;
    const char *sname;
} BIT_STRING_BITNAME;
typedef BIT_STRING_BITNAME ENUMERATED_NAMES;

/* ---- The extension-building context --------------------------------------------- */

/* The database functions parsers read further sections through. */
typedef struct X509V3_CONF_METHOD_st {  // public layout
    char *(*get_string)(void *db, const char *section, const char *name);
    VELNOR_SK *(*get_section)(void *db, const char *section);
    void (*free_string)(void *db, char *string);
    void (*free_section)(void *db, VELNOR_SK *section);
} X509V3_CONF_METHOD;

struct v3_ext_ctx {  // public layout
    int flags;
    X509 *issuer_cert;
    X509 *subject_cert;
    X509_REQ *subject_req;
    X509_CRL *crl;
    const X509V3_CONF_METHOD *db_meth;
    void *db;
    EVP_PKEY *issuer_pkey;
};

/* flags: only checking syntax; adding a section replaces extensions of the
 * same type. */
#define X509V3_CTX_TEST 0x1
#define X509V3_CTX_REPLACE 0x2

void X509V3_set_ctx(X509V3_CTX *ctx, X509 *issuer, X509 *subject, X509_REQ *req, X509_CRL *crl, int flags);
void X509V3_set_nconf(X509V3_CTX *ctx, CONF *conf);
void X509V3_set_conf_lhash(X509V3_CTX *ctx, VELNOR_LH *lhash);
int X509V3_set_issuer_pkey(X509V3_CTX *ctx, EVP_PKEY *pkey);
char *X509V3_get_string(X509V3_CTX *ctx, const char *section, const char *name);
VELNOR_SK *X509V3_get_section(X509V3_CTX *ctx, const char *section);
void X509V3_string_free(X509V3_CTX *ctx, char *str);
void X509V3_section_free(X509V3_CTX *ctx, VELNOR_SK *section);

/* ---- The method table ----------------------------------------------------------- */

const X509V3_EXT_METHOD *X509V3_EXT_get_nid(int nid);
const X509V3_EXT_METHOD *X509V3_EXT_get(X509_EXTENSION *ext);
int X509V3_EXT_add(X509V3_EXT_METHOD *ext);
int X509V3_EXT_add_list(X509V3_EXT_METHOD *extlist);
int X509V3_EXT_add_alias(int nid_to, int nid_from);
void X509V3_EXT_cleanup(void);
int X509V3_add_standard_extensions(void);

/* Decoding and encoding of extension values. */
void *X509V3_EXT_d2i(X509_EXTENSION *ext);
void *X509V3_get_d2i(const VELNOR_SK *x, int nid, int *crit, int *idx);
X509_EXTENSION *X509V3_EXT_i2d(int ext_nid, int crit, void *ext_struc);

/* X509V3_add1_i2d operations (flags & X509V3_ADD_OP_MASK) */
#define X509V3_ADD_OP_MASK 0xfL
#define X509V3_ADD_DEFAULT 0L
#define X509V3_ADD_APPEND 1L
#define X509V3_ADD_REPLACE 2L
#define X509V3_ADD_REPLACE_EXISTING 3L
#define X509V3_ADD_KEEP_EXISTING 4L
#define X509V3_ADD_DELETE 5L
#define X509V3_ADD_SILENT 0x10
int X509V3_add1_i2d(VELNOR_SK **x, int nid, void *value, int crit, unsigned long flags);

/* ---- Extensions from configuration ----------------------------------------------- */

X509_EXTENSION *X509V3_EXT_nconf(CONF *conf, X509V3_CTX *ctx, const char *name, const char *value);
X509_EXTENSION *X509V3_EXT_nconf_nid(CONF *conf, X509V3_CTX *ctx, int ext_nid, const char *value);
X509_EXTENSION *X509V3_EXT_conf(VELNOR_LH *conf, X509V3_CTX *ctx, const char *name, const char *value);
X509_EXTENSION *X509V3_EXT_conf_nid(VELNOR_LH *conf, X509V3_CTX *ctx, int ext_nid, const char *value);
int X509V3_EXT_add_nconf_sk(CONF *conf, X509V3_CTX *ctx, const char *section, VELNOR_SK **sk);
int X509V3_EXT_add_nconf(CONF *conf, X509V3_CTX *ctx, const char *section, X509 *cert);
int X509V3_EXT_CRL_add_nconf(CONF *conf, X509V3_CTX *ctx, const char *section, X509_CRL *crl);
int X509V3_EXT_add_conf(VELNOR_LH *conf, X509V3_CTX *ctx, const char *section, X509 *cert);
int X509V3_EXT_CRL_add_conf(VELNOR_LH *conf, X509V3_CTX *ctx, const char *section, X509_CRL *crl);

/* ---- Name/value lists and values ------------------------------------------------- */

int X509V3_add_value(const char *name, const char *value, VELNOR_SK **extlist);
int X509V3_add_value_uchar(const char *name, const unsigned char *value, VELNOR_SK **extlist);
int X509V3_add_value_bool(const char *name, int asn1_bool, VELNOR_SK **extlist);
int X509V3_add_value_bool_nf(const char *name, int asn1_bool, VELNOR_SK **extlist);
int X509V3_add_value_int(const char *name, const ASN1_INTEGER *aint, VELNOR_SK **extlist);
void X509V3_conf_free(CONF_VALUE *value);
/* Frees every entry of a list made by X509V3_parse_list and the list. */
void X509V3_conf_list_free(VELNOR_SK *list);
/* name[:value] entries separated by commas, blanks trimmed; NULL on a
 * syntax error. */
VELNOR_SK *X509V3_parse_list(const char *line);
/* TRUE/true/Y/y/YES/yes store 255, FALSE/false/N/n/NO/no store 0. */
int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool);
int X509V3_get_value_int(const CONF_VALUE *value, ASN1_INTEGER **aint);
/* Decimal below 2^127 in magnitude, else "0x" (or "-0x") hexadecimal. */
char *i2s_ASN1_INTEGER(const X509V3_EXT_METHOD *method, const ASN1_INTEGER *a);
char *i2s_ASN1_ENUMERATED(const X509V3_EXT_METHOD *method, const ASN1_ENUMERATED *a);
/* Decimal or "0x" hexadecimal with an optional leading minus. */
ASN1_INTEGER *s2i_ASN1_INTEGER(const X509V3_EXT_METHOD *method, const char *value);
int X509V3_NAME_from_section(X509_NAME *nm, VELNOR_SK *dn_sk, unsigned long chtype);

/* The e-mail addresses of a certificate: free with X509_email_free. */
VELNOR_SK *X509_get1_email(X509 *x);
void X509_email_free(VELNOR_SK *sk);

/* IP addresses: 4 or 16 bytes; the _NC form is an address and a mask. */
ASN1_OCTET_STRING *a2i_IPADDRESS(const char *ipasc);
ASN1_OCTET_STRING *a2i_IPADDRESS_NC(const char *ipasc);

/* ---- Printing extensions ------------------------------------------------------- */

/* The handling of an extension that cannot be printed through a method
 * (flags & X509V3_EXT_UNKNOWN_MASK): nothing and a result of 0 so that the
 * caller falls back, a marker text, the value as parsed DER, or a
 * hexadecimal dump.  The other values of the field print nothing and
 * report 1.  The same word carries the certificate-printing flags of
 * dravik/x509_print.h, of which X509V3_extensions_print reads
 * X509_FLAG_EXTENSIONS_ONLY_KID. */
#define X509V3_EXT_UNKNOWN_MASK 0xF0000UL
#define X509V3_EXT_DEFAULT 0
#define X509V3_EXT_ERROR_UNKNOWN 0x10000UL
#define X509V3_EXT_PARSE_UNKNOWN 0x20000UL
#define X509V3_EXT_DUMP_UNKNOWN 0x30000UL

/* A name/value list (of CONF_VALUE) at an indent, one entry a line when ml
 * is non-zero, else separated by ", "; "<EMPTY>" for an empty list.  No
 * line feed follows the last entry. */
void X509V3_EXT_val_prn(BIO *out, const VELNOR_SK *val, int indent, int ml);
/* One extension's value through its method; 1 when something acceptable
 * was printed, 0 otherwise. */
int X509V3_EXT_print(BIO *out, X509_EXTENSION *ext, unsigned long flag, int indent);
/* A list of extensions under an optional title, one "name: critical" line
 * and the value below it each; 1, or 0 when a write fails. */
int X509V3_extensions_print(BIO *out, const char *title, const VELNOR_SK *exts, unsigned long flag, int indent);

/* ---- Small extensions (crypto/x509/v3_small.cpp) --------------------------------- */

/* The issuer's signing tools (1.2.643.100.112): four UTF8Strings, all
 * mandatory in DER; a value with a field left null does not encode. */
typedef struct ISSUER_SIGN_TOOL_st { /* public layout */
    ASN1_UTF8STRING *signTool;
    ASN1_UTF8STRING *cATool;
    ASN1_UTF8STRING *signToolCert;
    ASN1_UTF8STRING *cAToolCert;
} ISSUER_SIGN_TOOL;

const ASN1_ITEM_DESC *ISSUER_SIGN_TOOL_it(void);
ISSUER_SIGN_TOOL *ISSUER_SIGN_TOOL_new(void);
void ISSUER_SIGN_TOOL_free(ISSUER_SIGN_TOOL *a);
ISSUER_SIGN_TOOL *d2i_ISSUER_SIGN_TOOL(ISSUER_SIGN_TOOL **a, const unsigned char **in, long len);
int i2d_ISSUER_SIGN_TOOL(const ISSUER_SIGN_TOOL *a, unsigned char **out);

/* The TLS feature extension (RFC 7633): a SEQUENCE OF INTEGER, each a TLS
 * extension number the certificate's holder must offer. */
typedef VELNOR_SK TLS_FEATURE;

const ASN1_ITEM_DESC *TLS_FEATURE_it(void);
TLS_FEATURE *TLS_FEATURE_new(void);
void TLS_FEATURE_free(TLS_FEATURE *a);

#ifdef __cplusplus
}
#endif

#endif

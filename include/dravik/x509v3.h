// Stand-in header: crypto/standin/v3_conf.cpp, crypto/standin/v3_utl.cpp
//
// The X.509v3 extension code as far as the stand-ins provide it: the
// extension context (attaching a configuration and reading its sections, as
// the ASN.1 generation from text uses them), and the configuration-value
// helpers and integer text conversions the ASN.1 printing, generation and
// string-table module use.  The extension code replaces this header with its
// own at this path.
#ifndef DRAVIK_X509V3_H
#define DRAVIK_X509V3_H

#include "dravik/asn1.h"
#include "dravik/conf.h"
#include "dravik/stack.h"
#include "dravik/x509v3err.h"
#include "dravik/x509v3_types.h"

#ifdef __cplusplus
extern "C" {
#endif


// The context of extension building.
struct v3_ext_ctx {  // public layout
    int flags;
    void *issuer_cert;
    void *subject_cert;
    void *subject_req;
    void *crl;
    const void *db_meth;
    void *db;
    void *issuer_pkey;
};

void X509V3_set_nconf(X509V3_CTX *ctx, CONF *conf);
VELNOR_SK *X509V3_get_section(X509V3_CTX *ctx, const char *section);
void X509V3_section_free(X509V3_CTX *ctx, VELNOR_SK *section);

// name:value items separated by commas, blanks trimmed; NULL on a syntax
// error.  Free with X509V3_conf_list_free.
VELNOR_SK *X509V3_parse_list(const char *line);
void X509V3_conf_free(CONF_VALUE *value);
void X509V3_conf_list_free(VELNOR_SK *list);
// TRUE/true/Y/y/YES/yes store 255, FALSE/false/N/n/NO/no store 0.
int X509V3_get_value_bool(const CONF_VALUE *value, int *asn1_bool);
// Decimal below 128 significant bits, else "0x" hexadecimal.
char *i2s_ASN1_INTEGER(void *method, const ASN1_INTEGER *a);
// Decimal or "0x" hexadecimal with an optional leading minus.
ASN1_INTEGER *s2i_ASN1_INTEGER(void *method, const char *value);

#ifdef __cplusplus
}
#endif

#endif

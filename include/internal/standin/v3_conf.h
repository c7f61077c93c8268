// Stand-in for the extension context of the X.509v3 extension code
// (crypto/standin/v3_conf.cpp): attaching a configuration and reading its
// sections, as the ASN.1 generation from text uses them.
#pragma once

#include "dravik/asn1.h"
#include "dravik/conf.h"
#include "dravik/stack.h"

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

extern "C" {
void X509V3_set_nconf(X509V3_CTX *ctx, CONF *conf);
VELNOR_SK *X509V3_get_section(X509V3_CTX *ctx, const char *section);
void X509V3_section_free(X509V3_CTX *ctx, VELNOR_SK *section);
}

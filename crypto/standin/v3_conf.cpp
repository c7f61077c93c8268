// Stand-in for the extension context: a configuration attached to it
// supplies sections, which stay owned by the configuration.
//
// Owner: crypto/x509/v3_conf.cpp
// Layer: certificates

#include "dravik/x509v3.h"

extern "C" {

void X509V3_set_nconf(X509V3_CTX *ctx, CONF *conf) {
    if (ctx == nullptr) return;
    ctx->db_meth = nullptr;
    ctx->db = conf;
}

VELNOR_SK *X509V3_get_section(X509V3_CTX *ctx, const char *section) {
    if (ctx == nullptr || ctx->db == nullptr || section == nullptr) return nullptr;
    return NCONF_get_section(static_cast<const CONF *>(ctx->db), section);
}

void X509V3_section_free(X509V3_CTX *, VELNOR_SK *) {}

}  // extern "C"

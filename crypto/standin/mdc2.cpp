// Stand-in for crypto/mdc2: the functions of the static MDC2 digest record
// (declared in crypto/evp/digest_glue.h), which need the MDC-2 core over
// DES.  Each refuses; the MDC2 record's glue joins the others in
// crypto/evp/legacy_digest_glue.cpp with its core.
//
// Owner: crypto/mdc2/

#include "../evp/digest_glue.h"

#include "internal/err.h"

namespace {
int refuse() {
    VNR_RAISE(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
    return 0;
}
}  // namespace

int vnr_md_mdc2_init(EVP_MD_CTX *) { return refuse(); }
int vnr_md_mdc2_update(EVP_MD_CTX *, const void *, size_t) { return refuse(); }
int vnr_md_mdc2_final(EVP_MD_CTX *, unsigned char *) { return refuse(); }

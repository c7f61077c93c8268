// Stand-in for the functions of the static digest records until the digest
// cores are part of the library: each refuses.
//
// Owner: crypto/evp/legacy_digest_glue.cpp

#include "../evp/digest_glue.h"

#include "internal/err.h"

namespace {
int refuse() {
    VNR_RAISE(ERR_LIB_EVP, ERR_R_UNSUPPORTED);
    return 0;
}
}  // namespace

#define VNR_DIGEST_GLUE_UNNAMED_INIT(name) int name(EVP_MD_CTX *)
#define VNR_DIGEST_GLUE_UNNAMED_UPDATE(name) int name(EVP_MD_CTX *, const void *, size_t)
#define VNR_DIGEST_GLUE_UNNAMED_FINAL(name) int name(EVP_MD_CTX *, unsigned char *)
#define VNR_DIGEST_GLUE_UNNAMED_CTRL(name) int name(EVP_MD_CTX *, int, int, void *)
#define VNR_DIGEST_GLUE_STANDIN(kind, name) \
    VNR_DIGEST_GLUE_UNNAMED_##kind(name) { return refuse(); }

VNR_DIGEST_GLUE(VNR_DIGEST_GLUE_STANDIN)

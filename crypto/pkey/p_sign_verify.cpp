// The older finals: sign or verify what a plain digest context has hashed,
// with a key given only now.  The digest is finished on a copy unless the
// caller allows the final to consume the context (EVP_MD_CTX_FLAG_FINALISE),
// then signed or verified through a plain signature operation on a key
// context made for the call.

#include "internal/evp_pkey.h"

#include "dravik/crypto.h"
#include "internal/err.h"
#include "internal/evp.h"

namespace {

// Finishes the digest of ctx into md: the context itself with the consuming
// flag, else a copy (the context itself when it cannot be copied).  1 on
// success; 0 with "EVP lib" when no context for the copy could be made.
int finish_digest(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *mdlen) {
    if (ctx->flags & EVP_MD_CTX_FLAG_FINALISE) return EVP_DigestFinal_ex(ctx, md, mdlen) ? 1 : 0;
    EVP_MD_CTX *tmp = EVP_MD_CTX_new();
    if (!tmp) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, 0);
    int r = EVP_MD_CTX_copy_ex(tmp, ctx) ? EVP_DigestFinal_ex(tmp, md, mdlen) : EVP_DigestFinal_ex(ctx, md, mdlen);
    EVP_MD_CTX_free(tmp);
    return r ? 1 : 0;
}

// A key context for pkey started for a plain sign or verify with the
// digest context's digest, or null.
EVP_PKEY_CTX *start(EVP_MD_CTX *ctx, EVP_PKEY *pkey, VNR_LIB_CTX *libctx, const char *propq, bool verify) {
    EVP_PKEY_CTX *pkctx = EVP_PKEY_CTX_new_from_pkey(libctx, pkey, propq);
    if (!pkctx) return nullptr;
    if ((verify ? EVP_PKEY_verify_init(pkctx) : EVP_PKEY_sign_init(pkctx)) <= 0 ||
        EVP_PKEY_CTX_set_signature_md(pkctx, EVP_MD_CTX_get0_md(ctx)) <= 0) {
        EVP_PKEY_CTX_free(pkctx);
        return nullptr;
    }
    return pkctx;
}

}  // namespace

extern "C" {

int EVP_SignFinal_ex(EVP_MD_CTX *ctx, unsigned char *sigret, unsigned int *siglen, EVP_PKEY *pkey,
                     VNR_LIB_CTX *libctx, const char *propq) {
    *siglen = 0;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (!finish_digest(ctx, md, &mdlen)) return 0;
    int ok = 0;
    if (EVP_PKEY_CTX *pkctx = start(ctx, pkey, libctx, propq, false)) {
        size_t len = static_cast<size_t>(EVP_PKEY_get_size(pkey));
        if (EVP_PKEY_sign(pkctx, sigret, &len, md, mdlen) > 0) {
            *siglen = static_cast<unsigned int>(len);
            ok = 1;
        }
        EVP_PKEY_CTX_free(pkctx);
    }
    VELNOR_wipe(md, sizeof md);
    return ok;
}

int EVP_SignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, unsigned int *siglen, EVP_PKEY *pkey) {
    return EVP_SignFinal_ex(ctx, sigret, siglen, pkey, nullptr, nullptr);
}

int EVP_VerifyFinal_ex(EVP_MD_CTX *ctx, const unsigned char *sigbuf, unsigned int siglen, EVP_PKEY *pkey,
                       VNR_LIB_CTX *libctx, const char *propq) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int mdlen = 0;
    if (!finish_digest(ctx, md, &mdlen)) return 0;
    EVP_PKEY_CTX *pkctx = start(ctx, pkey, libctx, propq, true);
    if (!pkctx) return -1;
    int r = EVP_PKEY_verify(pkctx, sigbuf, siglen, md, mdlen);
    EVP_PKEY_CTX_free(pkctx);
    return r;
}

int EVP_VerifyFinal(EVP_MD_CTX *ctx, const unsigned char *sigbuf, unsigned int siglen, EVP_PKEY *pkey) {
    return EVP_VerifyFinal_ex(ctx, sigbuf, siglen, pkey, nullptr, nullptr);
}

}  // extern "C"

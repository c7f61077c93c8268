// Signatures in Base64 (RFC 4648 section 4, no line feeds): a digest
// context signed by EVP_SignFinal and the signature written as text into
// the caller's buffer.  Constant time as the signature itself is; the
// Base64 of a public signature need not be.

#include "dravik/pem.h"

#include "dravik/evp_encode.h"
#include "internal/mem.h"

extern "C" {

int PEM_SignInit(EVP_MD_CTX *ctx, const EVP_MD *type) { return EVP_DigestInit_ex(ctx, type, nullptr); }

int PEM_SignUpdate(EVP_MD_CTX *ctx, const unsigned char *d, unsigned int cnt) {
    return EVP_DigestUpdate(ctx, d, cnt);
}

int PEM_SignFinal(EVP_MD_CTX *ctx, unsigned char *sigret, unsigned int *siglen, EVP_PKEY *pkey) {
    const int size = EVP_PKEY_get_size(pkey);
    if (size <= 0) return 0;
    unsigned char *m = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(size)));
    if (m == nullptr) return 0;
    unsigned int i = 0;
    int ret = 0;
    if (EVP_SignFinal(ctx, m, &i, pkey) > 0) {
        *siglen = static_cast<unsigned int>(EVP_EncodeBlock(sigret, m, static_cast<int>(i)));
        ret = 1;
    }
    VNR_free(m);
    return ret;
}

}  // extern "C"

// Stand-in header: crypto/standin/p12_crpt.cpp
//
// Stand-in for the PKCS#12 key-and-IV routine that the password-based
// encryption table's PKCS#12 rows call.  The PKCS#12 component deletes
// crypto/standin/p12_crpt.cpp and puts its own header at this path.
#ifndef DRAVIK_PKCS12_H
#define DRAVIK_PKCS12_H

#include "dravik/pbe.h"

#ifdef __cplusplus
extern "C" {
#endif

int PKCS12_PBE_keyivgen_ex(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                           const EVP_CIPHER *cipher, const EVP_MD *md, int en_de, VNR_LIB_CTX *libctx,
                           const char *propq);
int PKCS12_PBE_keyivgen(EVP_CIPHER_CTX *ctx, const char *pass, int passlen, ASN1_TYPE *param,
                        const EVP_CIPHER *cipher, const EVP_MD *md, int en_de);

#ifdef __cplusplus
}
#endif

#endif

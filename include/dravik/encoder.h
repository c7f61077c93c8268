// Stand-in header: crypto/standin/encoder.cpp
//
// Stand-in for the key encoders (crypto/encode_decode/, which puts its own
// header at this path): the calls through which the key front end writes
// provider keys as DER.  No encoder is built yet, so no context can be made.
#ifndef DRAVIK_ENCODER_H
#define DRAVIK_ENCODER_H

#include "dravik/core.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_st EVP_PKEY;
typedef struct vnr_encoder_ctx_st VNR_ENCODER_CTX;

// An encoder context holding the encoders that can write the selected parts
// of the key as the output type and structure (NULL: any); NULL on failure.
VNR_ENCODER_CTX *VNR_ENCODER_CTX_new_for_pkey(const EVP_PKEY *pkey, int selection, const char *output_type,
                                              const char *output_struct, const char *propquery);
// The number of encoders of the context; 0 for NULL.
int VNR_ENCODER_CTX_count_encoders(VNR_ENCODER_CTX *ctx);
void VNR_ENCODER_CTX_free(VNR_ENCODER_CTX *ctx);
// Encodes into memory: a NULL pdata measures, *pdata NULL allocates the
// buffer (*pdata_len becomes its length), else writes at *pdata and
// advances it, reducing *pdata_len by the bytes written; 1 or 0.
int VNR_ENCODER_to_data(VNR_ENCODER_CTX *ctx, unsigned char **pdata, size_t *pdata_len);
// The cipher of an encrypting encoder (NULL: none) and the pass-phrase
// sources; 1 or 0.
int VNR_ENCODER_CTX_set_cipher(VNR_ENCODER_CTX *ctx, const char *cipher_name, const char *propquery);
int VNR_ENCODER_CTX_set_passphrase(VNR_ENCODER_CTX *ctx, const unsigned char *kstr, size_t klen);
int VNR_ENCODER_CTX_set_pem_password_cb(VNR_ENCODER_CTX *ctx, int (*cb)(char *, int, int, void *), void *cbarg);
// Encodes to a transport; 1 or 0.
typedef struct bio_st BIO;
int VNR_ENCODER_to_bio(VNR_ENCODER_CTX *ctx, BIO *out);

#ifdef __cplusplus
}
#endif

#endif

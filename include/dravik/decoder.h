// Stand-in header: crypto/standin/encode_decode.cpp
//
// Stand-in for the key decoders (crypto/encode_decode/, which puts its own
// header at this path): the calls through which the key front end reads
// keys from DER.  No decoder is built yet, so no context can be made and
// every reader takes its legacy path.
#ifndef DRAVIK_DECODER_H
#define DRAVIK_DECODER_H

#include "dravik/core.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_pkey_st EVP_PKEY;
typedef struct vnr_decoder_ctx_st VNR_DECODER_CTX;

// A decoder context whose decoders can make a key of the type (a name, or
// NULL for any) from the input type and structure; the decoded key object
// is delivered through pkey.  NULL when no decoder serves.
VNR_DECODER_CTX *VNR_DECODER_CTX_new_for_pkey(EVP_PKEY **pkey, const char *input_type, const char *input_struct,
                                              const char *keytype, int selection, VNR_LIB_CTX *libctx,
                                              const char *propquery);
// The number of decoder instances of the context; 0 for NULL.
int VNR_DECODER_CTX_count_decoders(VNR_DECODER_CTX *ctx);
void VNR_DECODER_CTX_free(VNR_DECODER_CTX *ctx);
// Decodes from memory, advancing *pdata and reducing *pdata_len by what was
// used; 1 or 0.
int VNR_DECODER_from_data(VNR_DECODER_CTX *ctx, const unsigned char **pdata, size_t *pdata_len);

#ifdef __cplusplus
}
#endif

#endif

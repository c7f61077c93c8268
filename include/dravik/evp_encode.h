/* Base64 (RFC 4648, section 4, "=" padding): one-shot block functions and
 * incremental encoding and decoding through an EVP_ENCODE_CTX that takes
 * input in pieces of any size.  The encoder writes lines of 64 characters
 * ended by a newline; the decoder skips white space and line ends, stops at
 * a '-' (the start of a PEM end line) and is strict about padding. */
#ifndef DRAVIK_EVP_ENCODE_H
#define DRAVIK_EVP_ENCODE_H

#ifdef __cplusplus
extern "C" {
#endif

typedef struct evp_Encode_Ctx_st EVP_ENCODE_CTX;

EVP_ENCODE_CTX *EVP_ENCODE_CTX_new(void);
void EVP_ENCODE_CTX_free(EVP_ENCODE_CTX *ctx);
int EVP_ENCODE_CTX_copy(EVP_ENCODE_CTX *dctx, const EVP_ENCODE_CTX *sctx);
int EVP_ENCODE_CTX_num(EVP_ENCODE_CTX *ctx);

void EVP_EncodeInit(EVP_ENCODE_CTX *ctx);
int EVP_EncodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
void EVP_EncodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl);
int EVP_EncodeBlock(unsigned char *t, const unsigned char *f, int n);

void EVP_DecodeInit(EVP_ENCODE_CTX *ctx);
int EVP_DecodeUpdate(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl, const unsigned char *in, int inl);
int EVP_DecodeFinal(EVP_ENCODE_CTX *ctx, unsigned char *out, int *outl);
int EVP_DecodeBlock(unsigned char *t, const unsigned char *f, int n);

#ifdef __cplusplus
}
#endif

#endif

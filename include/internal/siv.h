// SIV authenticated encryption (RFC 5297) over two front-end objects: CMAC
// over the CBC form of the cipher for S2V, and a cipher context of the CTR
// form.  The record allows one encryption or decryption per key set-up
// unless vnr_siv128_speed lifts that limit.
#pragma once

#include "dravik/evp.h"
#include "dravik/evp_mac.h"

#include <cstddef>
#include <cstdint>

#define SIV_LEN 16

union SIV_BLOCK {
    uint64_t word[SIV_LEN / sizeof(uint64_t)];
    unsigned char byte[SIV_LEN];
};

struct SIV128_CONTEXT {
    SIV_BLOCK d;    // the S2V accumulator
    SIV_BLOCK tag;  // after encryption the synthetic IV; before decryption the expected one
    EVP_CIPHER_CTX *cipher_ctx;  // CTR, keyed with the second key half
    EVP_MAC *mac;                // the fetched "CMAC"
    EVP_MAC_CTX *mac_ctx_init;   // CMAC keyed with the first half; only ever duplicated
    int final_ret;               // -1 before an operation, 0 after a successful one, 1 after a failed one
    int crypto_ok;               // 1: one operation allowed; 0: none; negative: unlimited
};

int vnr_siv128_init(SIV128_CONTEXT *ctx, const unsigned char *key, int klen, const EVP_CIPHER *cbc,
                    const EVP_CIPHER *ctr, VNR_LIB_CTX *libctx, const char *propq);
SIV128_CONTEXT *vnr_siv128_new(const unsigned char *key, int klen, EVP_CIPHER *cbc, EVP_CIPHER *ctr,
                               VNR_LIB_CTX *libctx, const char *propq);
// Starts a new message under the same key: D back to its initial value,
// no operation done.  0 when the MAC fails.
int vnr_siv128_restart(SIV128_CONTEXT *ctx);
int vnr_siv128_copy_ctx(SIV128_CONTEXT *dest, SIV128_CONTEXT *src);
int vnr_siv128_aad(SIV128_CONTEXT *ctx, const unsigned char *aad, size_t len);
int vnr_siv128_set_tag(SIV128_CONTEXT *ctx, const unsigned char *tag, size_t len);
int vnr_siv128_encrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
int vnr_siv128_decrypt(SIV128_CONTEXT *ctx, const unsigned char *in, unsigned char *out, size_t len);
int vnr_siv128_get_tag(SIV128_CONTEXT *ctx, unsigned char *tag, size_t len);
int vnr_siv128_finish(SIV128_CONTEXT *ctx);
int vnr_siv128_speed(SIV128_CONTEXT *ctx, int arg);
int vnr_siv128_cleanup(SIV128_CONTEXT *ctx);

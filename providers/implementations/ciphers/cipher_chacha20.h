// The provider ChaCha20 cipher's context and hardware table, which the
// ChaCha20-Poly1305 cipher embeds as its keystream.
#pragma once

#include "ciphercommon.h"
#include "internal/chacha.h"

#define CHACHA_KEY_LEN 32
#define CHACHA20_IV_LEN 16

struct PROV_CHACHA20_CTX {
    PROV_CIPHER_CTX base;
    vnr_chacha20_stream s;  // key and counter words, open keystream block
};

struct PROV_CIPHER_HW_CHACHA20 {
    PROV_CIPHER_HW base;
    int (*initiv)(PROV_CIPHER_CTX *ctx);
};

// Sets up a zeroed ChaCha20 context (256-bit key, 128-bit IV, stream
// mode, custom IV), with no library context.
void vnr_chacha20_initctx(PROV_CHACHA20_CTX *ctx);
int vnr_chacha20_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                       const VNR_PARAM params[]);
int vnr_chacha20_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                       const VNR_PARAM params[]);
const PROV_CIPHER_HW *vnr_prov_cipher_hw_chacha20(size_t keybits);

// The provider ChaCha20 cipher's context and hardware table, which the
// ChaCha20-Poly1305 cipher embeds as its keystream.
#pragma once

#include "ciphercommon.h"
#include "internal/chacha.h"
#include "internal/mem.h"

#include <cstring>

#define CHACHA_KEY_LEN 32
#define CHACHA20_IV_LEN 16

struct PROV_CHACHA20_CTX {
    PROV_CIPHER_CTX base;
    vnr_chacha20_stream s;  // key and counter words, open keystream block
    vnr_chacha20_ctr32_fn ctr32;  // the keystream's code path, picked at set-up and at each key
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

// The lengths of both ChaCha20 ciphers are fixed: "keylen" must be 32 and
// "ivlen" the given length (reasons 103, 105 and 109); 1 when they are.
int vnr_chacha_check_lengths(const VNR_PARAM params[], size_t ivlen);

// A byte copy of a ChaCha20 context (it holds no pointer of its own but an
// owned extracted TLS MAC, which the copy gets its own copy of).
template <class Ctx>
void *vnr_chacha_dupctx(void *vctx) {
    if (vctx == nullptr) return nullptr;
    auto *dup = static_cast<Ctx *>(VNR_alloc(sizeof(Ctx)));
    if (dup == nullptr) return nullptr;
    std::memcpy(dup, vctx, sizeof(Ctx));
    if (!vnr_cipher_generic_dup_tlsmac(&dup->base, static_cast<const PROV_CIPHER_CTX *>(vctx))) {
        VNR_clear_free(dup, sizeof(Ctx));
        return nullptr;
    }
    return dup;
}

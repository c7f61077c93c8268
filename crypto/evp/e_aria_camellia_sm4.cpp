// The functions of the legacy ARIA, Camellia and SM4 cipher records in the
// basic modes (ECB, CBC, CFB with 128-, 8- and 1-bit segments, OFB, CTR;
// SM4 has no CFB-1 or CFB-8 record).  They run only on the cipher front
// end's legacy path: for an engine's cipher or a method-built record.
//
// ARIA keeps its schedule alone in the state: the schedule decides the
// direction and the one encryption function runs it.  Camellia keeps one
// schedule for both directions with the block function of the direction
// (and its own CBC function for CBC); SM4 likewise, without a CBC function.

#include "cipher_glue.h"
#include "e_block128.h"

#include "dravik/camellia.h"
#include "dravik/evp.h"
#include "internal/aria.h"
#include "internal/camellia.h"
#include "internal/err.h"
#include "internal/sm4.h"

namespace {

template <class S>
S *state(EVP_CIPHER_CTX *ctx) {
    return static_cast<S *>(EVP_CIPHER_CTX_get_cipher_data(ctx));
}

inline int key_bits(EVP_CIPHER_CTX *ctx) { return EVP_CIPHER_CTX_get_key_length(ctx) * 8; }

// The schedule and block function a basic-mode step runs.
struct Run {
    const void *ks;
    block128_f block;
    cbc128_f cbc;
};

inline Run aria_run(EVP_CIPHER_CTX *ctx) { return {state<ARIA_KEY>(ctx), vnr_aria_encrypt_f, nullptr}; }

inline Run camellia_run(EVP_CIPHER_CTX *ctx) {
    auto *s = state<CAMELLIA_CIPHER_STATE>(ctx);
    return {&s->ks, s->block, s->cbc};
}

inline Run sm4_run(EVP_CIPHER_CTX *ctx) {
    auto *s = state<SM4_CIPHER_STATE>(ctx);
    return {&s->ks, s->block, nullptr};
}

}  // namespace

// ---- key set-up ---------------------------------------------------------------

int vnr_aria_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int enc) {
    ARIA_KEY *ks = state<ARIA_KEY>(ctx);
    const int bits = key_bits(ctx);
    const int ret = vnr::glue128::inverse(ctx, enc) ? vnr_aria_set_decrypt_key(key, bits, ks)
                                                    : vnr_aria_set_encrypt_key(key, bits, ks);
    if (ret < 0) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_ARIA_KEY_SETUP_FAILED);
        return 0;
    }
    return 1;
}

int vnr_camellia_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int enc) {
    auto *s = state<CAMELLIA_CIPHER_STATE>(ctx);
    if (Camellia_set_key(key, key_bits(ctx), &s->ks) < 0) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_CAMELLIA_KEY_SETUP_FAILED);
        return 0;
    }
    s->block = vnr::glue128::inverse(ctx, enc) ? vnr_camellia_decrypt_f : vnr_camellia_encrypt_f;
    s->cbc = EVP_CIPHER_get_mode(EVP_CIPHER_CTX_get0_cipher(ctx)) == EVP_CIPH_CBC_MODE ? vnr_camellia_cbc_f : nullptr;
    return 1;
}

int vnr_sm4_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int enc) {
    auto *s = state<SM4_CIPHER_STATE>(ctx);
    vnr_sm4_set_key(key, &s->ks);
    s->block = vnr::glue128::inverse(ctx, enc) ? vnr_sm4_decrypt : vnr_sm4_encrypt;
    return 1;
}

// ---- the modes ------------------------------------------------------------------

#define VNR_GLUE128_MODE(fn, family, mode)                                                          \
    int fn(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {         \
        const Run r = family##_run(ctx);                                                           \
        return vnr::glue128::mode(ctx, out, in, len, r.ks, r.block);                               \
    }
#define VNR_GLUE128_CBC(fn, family)                                                                 \
    int fn(EVP_CIPHER_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {         \
        const Run r = family##_run(ctx);                                                           \
        return vnr::glue128::cbc(ctx, out, in, len, r.ks, r.block, r.cbc);                         \
    }

VNR_GLUE128_MODE(vnr_aria_ecb_cipher, aria, ecb)
VNR_GLUE128_CBC(vnr_aria_cbc_cipher, aria)
VNR_GLUE128_MODE(vnr_aria_cfb_cipher, aria, cfb)
VNR_GLUE128_MODE(vnr_aria_cfb1_cipher, aria, cfb1)
VNR_GLUE128_MODE(vnr_aria_cfb8_cipher, aria, cfb8)
VNR_GLUE128_MODE(vnr_aria_ofb_cipher, aria, ofb)
VNR_GLUE128_MODE(vnr_aria_ctr_cipher, aria, ctr)

VNR_GLUE128_MODE(vnr_camellia_ecb_cipher, camellia, ecb)
VNR_GLUE128_CBC(vnr_camellia_cbc_cipher, camellia)
VNR_GLUE128_MODE(vnr_camellia_cfb_cipher, camellia, cfb)
VNR_GLUE128_MODE(vnr_camellia_cfb1_cipher, camellia, cfb1)
VNR_GLUE128_MODE(vnr_camellia_cfb8_cipher, camellia, cfb8)
VNR_GLUE128_MODE(vnr_camellia_ofb_cipher, camellia, ofb)
VNR_GLUE128_MODE(vnr_camellia_ctr_cipher, camellia, ctr)

VNR_GLUE128_MODE(vnr_sm4_ecb_cipher, sm4, ecb)
VNR_GLUE128_CBC(vnr_sm4_cbc_cipher, sm4)
VNR_GLUE128_MODE(vnr_sm4_cfb_cipher, sm4, cfb)
VNR_GLUE128_MODE(vnr_sm4_ofb_cipher, sm4, ofb)
VNR_GLUE128_MODE(vnr_sm4_ctr_cipher, sm4, ctr)

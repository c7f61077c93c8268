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

using vnr::glue128::Run;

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
    if (ret < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_ARIA_KEY_SETUP_FAILED, 0);
    return 1;
}

int vnr_camellia_init_key(EVP_CIPHER_CTX *ctx, const unsigned char *key, const unsigned char *, int enc) {
    auto *s = state<CAMELLIA_CIPHER_STATE>(ctx);
    if (Camellia_set_key(key, key_bits(ctx), &s->ks) < 0) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_CAMELLIA_KEY_SETUP_FAILED, 0);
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

VNR_GLUE128_BASIC(aria)
VNR_GLUE128_CFB_BITS(aria)
VNR_GLUE128_BASIC(camellia)
VNR_GLUE128_CFB_BITS(camellia)
VNR_GLUE128_BASIC(sm4)

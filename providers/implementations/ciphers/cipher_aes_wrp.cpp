// The default provider's AES key-wrap ciphers: RFC 3394 key wrap, RFC 5649
// key wrap with padding, and the inverse forms of both (SP 800-38F), in
// which the AES forward and inverse functions exchange roles.  One update
// wraps or unwraps one whole key.  Key wrap always runs the portable
// (bitsliced) AES path.

#include "ciphercommon.h"

#include "dravik/aes.h"
#include "internal/aes.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <climits>
#include <cstring>

namespace {

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

typedef size_t (*aeswrap_fn)(const void *key, const unsigned char *iv, unsigned char *out, const unsigned char *in,
                             size_t inlen, block128_f block);

struct PROV_AES_WRAP_CTX {
    PROV_CIPHER_CTX base;  // must come first
    AES_KEY ks;
    aeswrap_fn wrapfn;
};

constexpr uint64_t kWrapFlags = PROV_CIPHER_FLAG_CUSTOM_IV;

inline PROV_AES_WRAP_CTX *as_wrap(void *vctx) { return static_cast<PROV_AES_WRAP_CTX *>(vctx); }

void aes_wrap_freectx(void *vctx) { vnr_cipher_freectx<PROV_AES_WRAP_CTX>(vctx); }

// A byte copy whose key-schedule pointer is its own.
void *aes_wrap_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    const PROV_AES_WRAP_CTX *in = as_wrap(vctx);
    auto *ret = static_cast<PROV_AES_WRAP_CTX *>(VNR_alloc(sizeof(PROV_AES_WRAP_CTX)));
    if (ret == nullptr) return nullptr;
    std::memcpy(ret, in, sizeof(*ret));
    if (ret->base.ks != nullptr) ret->base.ks = &ret->ks;
    if (!vnr_cipher_generic_dup_tlsmac(&ret->base, &in->base)) {
        VNR_clear_free(ret, sizeof(*ret));
        return nullptr;
    }
    return ret;
}

int aes_wrap_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    return vnr_cipher_fixed_keylen_param(params, ctx->keylen);
}

int aes_wrap_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[], int enc) {
    PROV_AES_WRAP_CTX *wctx = as_wrap(vctx);
    PROV_CIPHER_CTX *ctx = &wctx->base;
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->enc = enc ? 1 : 0;
    if (ctx->pad)
        wctx->wrapfn = enc ? CRYPTO_128_wrap_key_pad : CRYPTO_128_unwrap_key_pad;
    else
        wctx->wrapfn = enc ? CRYPTO_128_wrap_key : CRYPTO_128_unwrap_key;
    if (iv != nullptr && !vnr_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
    if (key != nullptr) {
        if (keylen != ctx->keylen) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // A normal wrap and an inverse unwrap run the forward function; a
        // normal unwrap and an inverse wrap the inverse one.
        const bool forward = ctx->enc != ctx->inverse_cipher;
        const int bits = static_cast<int>(keylen * 8);
        // The AES row the capability word selects (AES-NI where present).
        const vnr_aes_impl *aes = vnr_aes_impl_choose();
        const int ret = forward ? aes->set_encrypt_key(key, bits, &wctx->ks) : aes->set_decrypt_key(key, bits, &wctx->ks);
        if (ret < 0) {
            PROV_RAISE(PROV_R_KEY_SETUP_FAILED);
            return 0;
        }
        ctx->block = forward ? aes->encrypt : aes->decrypt;
        ctx->ks = &wctx->ks;
        ctx->key_set = 1;
    }
    return aes_wrap_set_ctx_params(vctx, params);
}

int aes_wrap_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                   const VNR_PARAM params[]) {
    return aes_wrap_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int aes_wrap_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                   const VNR_PARAM params[]) {
    return aes_wrap_init(vctx, key, keylen, iv, ivlen, params, 0);
}

int aes_wrap_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                    size_t inl) {
    PROV_AES_WRAP_CTX *wctx = as_wrap(vctx);
    PROV_CIPHER_CTX *ctx = &wctx->base;
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (in == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Decryption takes at least two halves; without padding every length is
    // a whole number of halves.
    if ((!ctx->enc && (inl < 16 || (inl & 7) != 0)) || (!ctx->pad && (inl & 7) != 0)) {
        PROV_RAISE(PROV_R_INVALID_INPUT_LENGTH);
        return 0;
    }
    // What the call writes: the wrapped length (the input raised to whole
    // halves with padding, plus one half), or for unwrapping the input less
    // one half (with padding the most the result can be, and what a failed
    // unwrap wipes).
    const size_t need = ctx->enc ? (ctx->pad ? ((inl + 7) & ~size_t{7}) : inl) + 8 : inl - 8;
    if (out == nullptr) {
        // A size query: with padding an unwrapped key may come out shorter.
        *outl = need;
        return 1;
    }
    if (outsize < need) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!ctx->key_set) {
        PROV_RAISE(PROV_R_NO_KEY_SET);
        return 0;
    }
    const size_t len = wctx->wrapfn(ctx->ks, ctx->iv_set ? ctx->iv : nullptr, out, in, inl, ctx->block);
    if (len == 0) {
        PROV_RAISE(PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    if (len > INT_MAX) {
        PROV_RAISE(PROV_R_INVALID_OUTPUT_LENGTH);
        return 0;
    }
    *outl = len;
    return 1;
}

int aes_wrap_final(void *, unsigned char *, size_t *outl, size_t) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    *outl = 0;
    return 1;
}

// One member; padding is on exactly when the IV is 4 bytes.
template <size_t Kbits, size_t Ivbits, uint64_t CreateFlags>
struct WrapMember {
    static void *newctx(void *provctx) {
        if (!vnr_prov_is_running(provctx)) return nullptr;
        auto *wctx = static_cast<PROV_AES_WRAP_CTX *>(VNR_zalloc(sizeof(PROV_AES_WRAP_CTX)));
        if (wctx == nullptr) return nullptr;
        PROV_CIPHER_CTX *ctx = &wctx->base;
        vnr_cipher_generic_initkey(ctx, Kbits, 64, Ivbits, EVP_CIPH_WRAP_MODE, CreateFlags, nullptr, nullptr);
        ctx->pad = ctx->ivlen == 4;
        return wctx;
    }
    static int get_params(VNR_PARAM params[]) {
        return vnr_cipher_generic_get_params(params, EVP_CIPH_WRAP_MODE, kWrapFlags, Kbits, 64, Ivbits);
    }
};

}  // namespace

#define VNR_AES_WRAP_TABLE(name, kbits, ivbits, flags)                                                     \
    const VNR_DISPATCH vnr_aes_##kbits##_##name##_functions[] = {                                          \
        VNR_FN(CIPHER_NEWCTX, WrapMember<kbits, ivbits, flags>::newctx),                                   \
        VNR_FN(CIPHER_ENCRYPT_INIT, aes_wrap_einit),                                                       \
        VNR_FN(CIPHER_DECRYPT_INIT, aes_wrap_dinit),                                                       \
        VNR_FN(CIPHER_UPDATE, aes_wrap_cipher),                                                            \
        VNR_FN(CIPHER_FINAL, aes_wrap_final),                                                              \
        VNR_FN(CIPHER_FREECTX, aes_wrap_freectx),                                                          \
        VNR_FN(CIPHER_DUPCTX, aes_wrap_dupctx),                                                            \
        VNR_FN(CIPHER_GET_PARAMS, WrapMember<kbits, ivbits, flags>::get_params),                           \
        VNR_FN(CIPHER_GET_CTX_PARAMS,            \
               vnr_cipher_generic_get_ctx_params), \
        VNR_FN(CIPHER_SET_CTX_PARAMS,            \
               aes_wrap_set_ctx_params),         \
        VNR_FN(CIPHER_GETTABLE_PARAMS,           \
               vnr_cipher_generic_gettable_params), \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS,       \
               vnr_cipher_generic_gettable_ctx_params), \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS,       \
               vnr_cipher_generic_settable_ctx_params), \
        {0, nullptr}};

#define VNR_AES_WRAP_SIZES(name, ivbits, flags) \
    VNR_AES_WRAP_TABLE(name, 256, ivbits, flags) \
    VNR_AES_WRAP_TABLE(name, 192, ivbits, flags) \
    VNR_AES_WRAP_TABLE(name, 128, ivbits, flags)

VNR_AES_WRAP_SIZES(wrap, 64, kWrapFlags)
VNR_AES_WRAP_SIZES(wrappad, 32, kWrapFlags)
VNR_AES_WRAP_SIZES(wrapinv, 64, kWrapFlags | PROV_CIPHER_FLAG_INVERSE_CIPHER)
VNR_AES_WRAP_SIZES(wrappadinv, 32, kWrapFlags | PROV_CIPHER_FLAG_INVERSE_CIPHER)

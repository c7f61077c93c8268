// The default provider's AES-SIV ciphers (RFC 5297) over the SIV mode.  The
// key is twice the AES key size: the first half keys S2V (CMAC over the
// CBC cipher), the second the CTR encryption; both ciphers are fetched from
// the provider's library context.  Each additional-data string is its own
// update without output; the message is one update with output, after
// which the operation takes no more additional data until it ends (a final,
// or an update or one-shot call without input) or a new init.  A call after
// the end starts the next operation under the same key from a fresh S2V
// state (the one-message limit still applies without "speed").

#include "ciphercommon.h"
#include "cipher_siv_params.h"

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/siv.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

namespace {

struct PROV_AES_SIV_CTX {
    unsigned int mode;
    unsigned int enc : 1;
    unsigned int ended : 1;  // the operation ended: the next call starts another
    size_t keylen;  // the whole SIV key: 32, 48 or 64
    size_t taglen;
    SIV128_CONTEXT siv;
    EVP_CIPHER *ctr;
    EVP_CIPHER *cbc;
    VNR_LIB_CTX *libctx;
};

int aes_siv_initkey(PROV_AES_SIV_CTX *ctx, const unsigned char *key, size_t keylen) {
    EVP_CIPHER_free(ctx->cbc);
    EVP_CIPHER_free(ctx->ctr);
    ctx->cbc = ctx->ctr = nullptr;
    const size_t half = keylen / 2;
    const char *cbc = half == 16 ? "AES-128-CBC" : half == 24 ? "AES-192-CBC" : half == 32 ? "AES-256-CBC" : nullptr;
    const char *ctr = half == 16 ? "AES-128-CTR" : half == 24 ? "AES-192-CTR" : half == 32 ? "AES-256-CTR" : nullptr;
    if (cbc == nullptr) return 0;
    ctx->cbc = EVP_CIPHER_fetch(ctx->libctx, cbc, "");
    ctx->ctr = EVP_CIPHER_fetch(ctx->libctx, ctr, "");
    if (ctx->cbc == nullptr || ctx->ctr == nullptr) return 0;
    return vnr_siv128_init(&ctx->siv, key, static_cast<int>(half), ctx->cbc, ctx->ctr, ctx->libctx, nullptr);
}

int aes_siv_message(PROV_AES_SIV_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    const int r = ctx->enc ? vnr_siv128_encrypt(&ctx->siv, in, out, len) : vnr_siv128_decrypt(&ctx->siv, in, out, len);
    return r > 0;
}

// The outcome of the message; a message of additional data only (no
// message step ran) is sealed or opened here as an empty plaintext, so its
// tag is made or checked all the same.
int aes_siv_finish(PROV_AES_SIV_CTX *ctx) {
    ctx->ended = 1;
    const int outcome = vnr_siv128_finish(&ctx->siv);
    if (outcome == -1) {
        unsigned char none[1] = {0};
        return aes_siv_message(ctx, none, none, 0);
    }
    return outcome == 0;
}

// Additional data without output, the message with it, the outcome
// without input.  Additional data after the message of the operation is
// refused: S2V puts the plaintext last, so the tag would not cover it.
int aes_siv_cipher_step(PROV_AES_SIV_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    if (in == nullptr) return aes_siv_finish(ctx);
    if (ctx->ended) {
        if (!vnr_siv128_restart(&ctx->siv)) return 0;
        ctx->ended = 0;
    }
    if (out != nullptr) return aes_siv_message(ctx, out, in, len);
    if (vnr_siv128_finish(&ctx->siv) != -1) {
        PROV_RAISE(PROV_R_UPDATE_CALL_OUT_OF_ORDER);
        return 0;
    }
    return vnr_siv128_aad(&ctx->siv, in, len) == 1;
}

void aes_siv_cleanup(PROV_AES_SIV_CTX *ctx) {
    vnr_siv128_cleanup(&ctx->siv);
    EVP_CIPHER_free(ctx->cbc);
    EVP_CIPHER_free(ctx->ctr);
    ctx->cbc = ctx->ctr = nullptr;
}

int aes_siv_set_ctx_params(void *vctx, const VNR_PARAM params[]);

int siv_init(void *vctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[], int enc) {
    PROV_AES_SIV_CTX *ctx = static_cast<PROV_AES_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->enc = enc ? 1 : 0;
    if (key != nullptr) {
        if (keylen != ctx->keylen) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!aes_siv_initkey(ctx, key, keylen)) return 0;
    }
    // Every init starts a new message: neither the S2V state nor the
    // outcome of the previous one carries over.
    if (!vnr_siv128_restart(&ctx->siv)) return 0;
    ctx->ended = 0;
    return aes_siv_set_ctx_params(vctx, params);
}

int aes_siv_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *, size_t,
                  const VNR_PARAM params[]) {
    return siv_init(vctx, key, keylen, params, 1);
}

int aes_siv_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *, size_t,
                  const VNR_PARAM params[]) {
    return siv_init(vctx, key, keylen, params, 0);
}

int siv_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl) {
    PROV_AES_SIV_CTX *ctx = static_cast<PROV_AES_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (ctx->siv.mac_ctx_init == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (out != nullptr && outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    // A null input only finishes; update and one-shot take data.
    if (in == nullptr && out != nullptr) {
        if (!aes_siv_cipher_step(ctx, nullptr, nullptr, 0)) return 0;
        if (outl != nullptr) *outl = 0;
        return 1;
    }
    if (!aes_siv_cipher_step(ctx, out, in, inl)) return 0;
    if (outl != nullptr) *outl = inl;
    return 1;
}

int siv_stream_final(void *vctx, unsigned char *, size_t *outl, size_t) {
    PROV_AES_SIV_CTX *ctx = static_cast<PROV_AES_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (ctx->siv.mac_ctx_init == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (!aes_siv_cipher_step(ctx, nullptr, nullptr, 0)) return 0;
    if (outl != nullptr) *outl = 0;
    return 1;
}

int aes_siv_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_AES_SIV_CTX *ctx = static_cast<PROV_AES_SIV_CTX *>(vctx);
    unsigned char tag[SIV_LEN];
    // The tag of this message only: none before its seal succeeded.
    const bool ready =
        ctx->enc && vnr_siv128_finish(&ctx->siv) == 0 && vnr_siv128_get_tag(&ctx->siv, tag, sizeof tag);
    return vnr_siv_get_ctx_params(params, ready, tag, ctx->taglen, ctx->keylen);
}

int aes_siv_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_AES_SIV_CTX *ctx = static_cast<PROV_AES_SIV_CTX *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    using vnr_siv::siv_p;
    const auto f = vnr::pick(params, vnr_siv::kSivDesc);
    const VNR_PARAM *p = f[siv_p::tag];
    // An encrypting context has no use for a tag; it is ignored and the
    // other parameters are still applied.
    if (p != nullptr && !ctx->enc) {
        if (p->data_type != VNR_PARAM_OCTET_STRING ||
            !vnr_siv128_set_tag(&ctx->siv, static_cast<const unsigned char *>(p->data), p->data_size)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
    }
    unsigned int speed = 0;
    bool present = false;
    if (!vnr_siv_get_speed(f[siv_p::speed], &speed, &present)) return 0;
    if (present) vnr_siv128_speed(&ctx->siv, static_cast<int>(speed));
    return vnr_siv_check_keylen(f[siv_p::keylen], ctx->keylen, false);
}

void aes_siv_freectx(void *vctx) {
    PROV_AES_SIV_CTX *ctx = static_cast<PROV_AES_SIV_CTX *>(vctx);
    if (ctx == nullptr) return;
    aes_siv_cleanup(ctx);
    VNR_clear_free(ctx, sizeof(*ctx));
}

void *aes_siv_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    PROV_AES_SIV_CTX *in = static_cast<PROV_AES_SIV_CTX *>(vctx);
    PROV_AES_SIV_CTX *ret = static_cast<PROV_AES_SIV_CTX *>(VNR_zalloc(sizeof(*ret)));
    if (ret == nullptr) return nullptr;
    if ((in->cbc != nullptr && !EVP_CIPHER_up_ref(in->cbc)) || (in->ctr != nullptr && !EVP_CIPHER_up_ref(in->ctr))) {
        VNR_free(ret);
        return nullptr;
    }
    *ret = *in;
    ret->siv.cipher_ctx = nullptr;
    ret->siv.mac_ctx_init = nullptr;
    ret->siv.mac = nullptr;
    if (in->siv.cipher_ctx != nullptr && !vnr_siv128_copy_ctx(&ret->siv, &in->siv)) {
        aes_siv_freectx(ret);
        return nullptr;
    }
    ret->siv.tag = in->siv.tag;
    ret->siv.final_ret = in->siv.final_ret;
    ret->siv.crypto_ok = in->siv.crypto_ok;
    return ret;
}

template <size_t Kbits>
void *aes_siv_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    PROV_AES_SIV_CTX *ctx = static_cast<PROV_AES_SIV_CTX *>(VNR_zalloc(sizeof(PROV_AES_SIV_CTX)));
    if (ctx == nullptr) return nullptr;
    ctx->mode = PROV_CIPH_SIV_MODE;
    ctx->taglen = SIV_LEN;
    ctx->keylen = Kbits / 8;
    ctx->siv.final_ret = -1;
    ctx->siv.crypto_ok = 1;
    if (provctx != nullptr) ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return ctx;
}

template <size_t Kbits>
int aes_siv_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, PROV_CIPH_SIV_MODE, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                         Kbits, 8, 0);
}

}  // namespace

#define VNR_AES_SIV_TABLE(aes, kbits)                                                                     \
    const VNR_DISPATCH vnr_aes_##aes##_siv_functions[] = {                                                \
        VNR_FN(CIPHER_NEWCTX, aes_siv_newctx<kbits>),                                                     \
        VNR_FN(CIPHER_FREECTX, aes_siv_freectx),                                                          \
        VNR_FN(CIPHER_DUPCTX, aes_siv_dupctx),                                                            \
        VNR_FN(CIPHER_ENCRYPT_INIT, aes_siv_einit),                                                       \
        VNR_FN(CIPHER_DECRYPT_INIT, aes_siv_dinit),                                                       \
        VNR_FN(CIPHER_UPDATE, siv_cipher),                                                                \
        VNR_FN(CIPHER_FINAL, siv_stream_final),                                                           \
        VNR_FN(CIPHER_CIPHER, siv_cipher),                                                                \
        VNR_FN(CIPHER_GET_PARAMS, aes_siv_get_params<kbits>),                                             \
        VNR_FN(CIPHER_GET_CTX_PARAMS, aes_siv_get_ctx_params),                                            \
        VNR_FN(CIPHER_SET_CTX_PARAMS, aes_siv_set_ctx_params),                                            \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                               \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_siv_gettable_ctx_params),                                  \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_siv_settable_ctx_params),                                  \
        {0, nullptr}};

VNR_AES_SIV_TABLE(128, 256)
VNR_AES_SIV_TABLE(192, 384)
VNR_AES_SIV_TABLE(256, 512)

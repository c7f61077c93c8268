// What every cipher over the generic GCM or CCM layer shares: the life cycle
// of its context (the layer's context first, then the block cipher's key
// record "ks" the mode state points at), its algorithm parameters and its
// dispatch table.  A cipher gives its context type and its hardware table;
// the rest is the layer's.
#pragma once

#include "ciphercommon.h"
#include "ciphercommon_ccm.h"
#include "ciphercommon_gcm.h"
#include "internal/mem.h"
#include "prov/provider_ctx.h"

#include <cstddef>
#include <cstring>
#include <type_traits>

namespace vnr_aead {

// The layer's pieces, by the type of the context's first member.
inline void setup(void *provctx, PROV_GCM_CTX *ctx, size_t keybits, const PROV_GCM_HW *hw) {
    vnr_gcm_ctx_setup(provctx, ctx, keybits, hw);
}
inline void setup(void *, PROV_CCM_CTX *ctx, size_t keybits, const PROV_CCM_HW *hw) {
    vnr_ccm_ctx_setup(ctx, keybits, hw);
}
inline const void *&mode_key(PROV_GCM_CTX &ctx) { return ctx.gcm.key; }
inline const void *&mode_key(PROV_CCM_CTX &ctx) { return ctx.ccm_ctx.key; }

template <class T>
constexpr unsigned long kMode =
    std::is_same_v<decltype(T::base), PROV_GCM_CTX> ? EVP_CIPH_GCM_MODE : EVP_CIPH_CCM_MODE;

template <class T, size_t Bits, const auto *Hw>
void *newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<T *>(VNR_zalloc(sizeof(T)));
    if (ctx != nullptr) setup(provctx, &ctx->base, Bits, Hw);
    return ctx;
}

// Wipes and frees a context.
template <class T>
void freectx(void *vctx) {
    VNR_clear_free(vctx, sizeof(T));
}

// A byte copy whose mode state points at the copy's own key record.
template <class T>
void *dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    auto *ret = static_cast<T *>(VNR_alloc(sizeof(T)));
    if (ret == nullptr) return nullptr;
    std::memcpy(ret, vctx, sizeof(T));
    const void *&key = mode_key(ret->base);
    if (key != nullptr) key = &ret->ks;
    return ret;
}

// Mode 6 (GCM) or 7 (CCM); flags AEAD and custom IV; block 8 bits; IV 96.
template <unsigned long Mode, size_t Bits>
int get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, Mode, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV, Bits, 8,
                                         96);
}

}  // namespace vnr_aead

// The dispatch entries of a cipher whose context type Ctx begins with the
// context of `layer` (gcm or ccm) and whose hardware table is Hw, and the
// table `name` of those entries alone.
#define VNR_AEAD_LAYER_ENTRIES(layer, Ctx, Hw, bits)                                                  \
    VNR_FN(CIPHER_NEWCTX, vnr_aead::newctx<Ctx, bits, &Hw>),                                         \
        VNR_FN(CIPHER_FREECTX, vnr_aead::freectx<Ctx>),                                              \
        VNR_FN(CIPHER_DUPCTX, vnr_aead::dupctx<Ctx>),                                                \
        VNR_FN(CIPHER_ENCRYPT_INIT, vnr_##layer##_einit),                                            \
        VNR_FN(CIPHER_DECRYPT_INIT, vnr_##layer##_dinit),                                            \
        VNR_FN(CIPHER_UPDATE, vnr_##layer##_stream_update),                                          \
        VNR_CIPHER_INT_UPDATES(vnr_##layer##_stream_update, 1),                                      \
        VNR_FN(CIPHER_FINAL, vnr_##layer##_stream_final),                                            \
        VNR_FN(CIPHER_CIPHER, vnr_##layer##_cipher),                                                 \
        VNR_FN(CIPHER_GET_PARAMS, vnr_aead::get_params<vnr_aead::kMode<Ctx>, bits>),                 \
        VNR_FN(CIPHER_GET_CTX_PARAMS, vnr_##layer##_get_ctx_params),                                 \
        VNR_FN(CIPHER_SET_CTX_PARAMS, vnr_##layer##_set_ctx_params),                                 \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                          \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_cipher_aead_gettable_ctx_params),                     \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_cipher_aead_settable_ctx_params)

#define VNR_AEAD_LAYER_TABLE(name, layer, Ctx, Hw, bits) \
    const VNR_DISPATCH name[] = {VNR_AEAD_LAYER_ENTRIES(layer, Ctx, Hw, bits), {0, nullptr}}

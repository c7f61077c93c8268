// The default provider's XTS ciphers: AES-128-XTS and AES-256-XTS (IEEE Std
// 1619, NIST SP 800-38E) and SM4-XTS (the GB/T 17964 variant by default,
// IEEE Std 1619 after "xts_standard" = "IEEE").  The key is two keys of
// equal size, the data key and the tweak key; each update or one-shot call
// processes one whole data unit with the IV as its tweak, which is not
// advanced between calls.

#include "cipher_aes.h"
#include "cipher_tables.h"

#include "dravik/crypto.h"
#include "internal/aes.h"
#include "internal/err.h"
#include "internal/sm4.h"
#include "dravik/crypto_str.h"
#include "internal/xts.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

namespace {

// The largest data unit: 2^20 blocks of 16 bytes (IEEE Std 1619-2018).
constexpr size_t kXtsMaxUnit = size_t{1} << 24;

struct PROV_AES_XTS_CTX {
    PROV_CIPHER_CTX base;  // must come first; its current IV is the tweak
    AES_KEY ks1, ks2;      // data key, tweak key
    XTS128_CONTEXT xts;
    void (*stream)(const unsigned char *in, unsigned char *out, size_t len, const AES_KEY *key1,
                   const AES_KEY *key2, const unsigned char iv[16]);  // the path's bulk form, or none
    // A data unit's tweak is made when the IV is set (each unit's usual
    // step), so that its rounds run beside the calls up to the update: the
    // path's two-step form (or none), the tweak E(ks2, IV) and whether it
    // stands for the IV and keys of now.  The data key's direction is the
    // schedule's (base.key_enc), as the bulk form's is.
    const vnr_aes_impl *two_step;
    unsigned char tweak[16];
    unsigned char tweak_made;
};


struct PROV_SM4_XTS_CTX {
    PROV_CIPHER_CTX base;
    SM4_KEY ks1, ks2;
    int xts_standard;  // 0 GB/T 17964, 1 IEEE Std 1619
    XTS128_CONTEXT xts;
};

// ---- AES ---------------------------------------------------------------------------

int cipher_hw_aes_xts_initkey(PROV_CIPHER_CTX *ctx, const unsigned char *key, size_t keylen) {
    PROV_AES_XTS_CTX *x = reinterpret_cast<PROV_AES_XTS_CTX *>(ctx);
    const vnr_aes_impl *impl = nullptr;
    x->stream = vnr_aes_xts_schedule(&x->xts, &x->ks1, &x->ks2, key, keylen / 2, ctx->enc, &impl);
    x->xts.key2 = &x->ks2;
    x->two_step = impl->xts_tweak != nullptr && impl->xts_from != nullptr ? impl : nullptr;
    x->tweak_made = 0;
    ctx->key_enc = ctx->enc;
    return 1;
}

// The tweak of the context's IV, where the path has the two-step form and
// both the keys and the IV are set.
void make_tweak(PROV_AES_XTS_CTX *x) {
    x->tweak_made = 0;
    if (x->two_step == nullptr || x->xts.key2 == nullptr || !x->base.iv_set) return;
    x->two_step->xts_tweak(&x->ks2, x->base.iv, x->tweak);
    x->tweak_made = 1;
}

// A whole data unit (at least 16 bytes) through the path's bulk form, from
// the made tweak where there is one.
inline void xts_unit(const PROV_AES_XTS_CTX *x, const unsigned char *in, unsigned char *out, size_t len) {
    if (x->tweak_made)
        x->two_step->xts_from(in, out, len, &x->ks1, x->tweak, !x->base.key_enc);
    else
        x->stream(in, out, len, &x->ks1, &x->ks2, x->base.iv);
}

// The whole context, its XTS state re-pointed at the copy's own two key
// schedules; a copy of a context without a key has none either.
template <class Ctx>
void xts_copyctx(PROV_CIPHER_CTX *dst, const PROV_CIPHER_CTX *src) {
    Ctx *d = reinterpret_cast<Ctx *>(dst);
    const Ctx *s = reinterpret_cast<const Ctx *>(src);
    *d = *s;
    d->xts.key1 = s->xts.key1 != nullptr ? &d->ks1 : nullptr;
    d->xts.key2 = s->xts.key2 != nullptr ? &d->ks2 : nullptr;
}

constexpr PROV_CIPHER_HW kAesXtsHw = {cipher_hw_aes_xts_initkey, nullptr, xts_copyctx<PROV_AES_XTS_CTX>};

// ---- SM4 ---------------------------------------------------------------------------

int cipher_hw_sm4_xts_initkey(PROV_CIPHER_CTX *ctx, const unsigned char *key, size_t keylen) {
    PROV_SM4_XTS_CTX *x = reinterpret_cast<PROV_SM4_XTS_CTX *>(ctx);
    vnr_sm4_set_key(key, &x->ks1);
    vnr_sm4_set_key(key + keylen / 2, &x->ks2);
    x->xts.block1 = ctx->enc ? vnr_sm4_encrypt : vnr_sm4_decrypt;
    x->xts.block2 = vnr_sm4_encrypt;
    x->xts.key1 = &x->ks1;
    x->xts.key2 = &x->ks2;
    ctx->key_enc = ctx->enc;
    return 1;
}

constexpr PROV_CIPHER_HW kSm4XtsHw = {cipher_hw_sm4_xts_initkey, nullptr, xts_copyctx<PROV_SM4_XTS_CTX>};

// ---- shared steps ------------------------------------------------------------------

struct AesXts {
    using Ctx = PROV_AES_XTS_CTX;
    static constexpr bool kRefuseEqualHalves = true;
    static constexpr bool kStream = true;  // xts_cipher calls the bulk form itself
    static int crypt(const Ctx *x, const unsigned char *iv, const unsigned char *in, unsigned char *out, size_t len,
                     int enc) {
        if (x->stream == nullptr || len < 16) return CRYPTO_xts128_encrypt(&x->xts, iv, in, out, len, enc);
        x->stream(in, out, len, &x->ks1, &x->ks2, iv);
        return 0;
    }
};

struct Sm4Xts {
    using Ctx = PROV_SM4_XTS_CTX;
    static constexpr bool kRefuseEqualHalves = false;
    static constexpr bool kStream = false;
    static int crypt(const Ctx *x, const unsigned char *iv, const unsigned char *in, unsigned char *out, size_t len,
                     int enc) {
        return x->xts_standard ? CRYPTO_xts128_encrypt(&x->xts, iv, in, out, len, enc)
                               : vnr_crypto_xts128gb_encrypt(&x->xts, iv, in, out, len, enc);
    }
};

template <class F>
int xts_set_ctx_params(void *vctx, const VNR_PARAM params[]);

// An initialisation with a key or parameters (the running check and the
// direction set by xts_init).
template <class F>
[[gnu::noinline]] int xts_init_full(typename F::Ctx *x, const unsigned char *key, size_t keylen,
                                    const unsigned char *iv, size_t ivlen, const VNR_PARAM params[], int enc) {
    PROV_CIPHER_CTX *ctx = &x->base;
    if constexpr (F::kStream) x->tweak_made = 0;
    if (iv != nullptr && !vnr_cipher_generic_initiv(ctx, iv, ivlen)) return 0;
    if (key != nullptr) {
        if (keylen != ctx->keylen) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        // SP 800-38E: equal halves are refused for encryption; existing data
        // can still be decrypted.
        if (F::kRefuseEqualHalves && enc && CRYPTO_compare_const_time(key, key + keylen / 2, keylen / 2) == 0) {
            PROV_RAISE(PROV_R_XTS_DUPLICATED_KEYS);
            return 0;
        }
        if (!ctx->hw->init(ctx, key, keylen)) return 0;
    }
    if constexpr (F::kStream) make_tweak(x);
    return xts_set_ctx_params<F>(x, params);
}

template <class F>
int xts_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
             const VNR_PARAM params[], int enc) {
    auto *x = static_cast<typename F::Ctx *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    x->base.enc = enc ? 1 : 0;
    // A new tweak alone (each data unit's usual step), without the full
    // form's frame.  A refused IV leaves the IV, and so its tweak, as they
    // were.
    if (key == nullptr && iv != nullptr && (params == nullptr || params->key == nullptr)) {
        if (!vnr_cipher_generic_initiv(&x->base, iv, ivlen)) return 0;
        if constexpr (F::kStream) make_tweak(x);
        return 1;
    }
    return xts_init_full<F>(x, key, keylen, iv, ivlen, params, enc);
}

template <class F>
int xts_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
              const VNR_PARAM params[]) {
    return xts_init<F>(vctx, key, keylen, iv, ivlen, params, 1);
}

template <class F>
int xts_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
              const VNR_PARAM params[]) {
    return xts_init<F>(vctx, key, keylen, iv, ivlen, params, 0);
}

template <class F>
int xts_cipher(void *vctx, unsigned char *out, size_t *outl, size_t, const unsigned char *in, size_t inl) {
    auto *x = static_cast<typename F::Ctx *>(vctx);
    PROV_CIPHER_CTX *ctx = &x->base;
    if (!vnr_prov_is_running(nullptr) || x->xts.key1 == nullptr || x->xts.key2 == nullptr || !ctx->iv_set ||
        out == nullptr || in == nullptr || inl < 16)
        return 0;
    // The data key's schedule serves the direction it was made for: a
    // re-init without a key in the other direction leaves no usable key
    // (run the other way, the schedule would give wrong bytes).
    if (ctx->enc != ctx->key_enc) {
        PROV_RAISE(PROV_R_NO_KEY_SET);
        return 0;
    }
    if (inl > kXtsMaxUnit) {
        PROV_RAISE(PROV_R_XTS_DATA_UNIT_IS_TOO_LARGE);
        return 0;
    }
    if constexpr (F::kStream) {
        // The path's bulk form cannot fail: the length is set first, so
        // that nothing is left to do after the call but the return.
        if (x->stream != nullptr) {
            *outl = inl;
            xts_unit(x, in, out, inl);
            return 1;
        }
    }
    if (F::crypt(x, ctx->iv, in, out, inl, ctx->enc) != 0) return 0;
    *outl = inl;
    return 1;
}

template <class F>
int xts_stream_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                      size_t inl) {
    if (outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!xts_cipher<F>(vctx, out, outl, outsize, in, inl)) {
        PROV_RAISE(PROV_R_CIPHER_OPERATION_FAILED);
        return 0;
    }
    return 1;
}

// The update with int counts given the area (VNR_FUNC_CIPHER_UPDATE_AREA):
// a data unit the path's bulk form takes, as xts_cipher takes it (the front
// end's room is the input); the rest through the update, in the area.
template <class F>
int xts_stream_update_area(void *area, void *vctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    if constexpr (F::kStream) {
        auto *x = static_cast<typename F::Ctx *>(vctx);
        PROV_CIPHER_CTX *ctx = &x->base;
        if (vnr_prov_is_running(nullptr) && x->stream != nullptr && x->xts.key1 != nullptr &&
            x->xts.key2 != nullptr && ctx->iv_set && ctx->enc == ctx->key_enc && out != nullptr && in != nullptr &&
            inl >= 16 && static_cast<size_t>(inl) <= kXtsMaxUnit) [[likely]] {
            *outl = inl;
            xts_unit(x, in, out, static_cast<size_t>(inl));
            return 1;
        }
    }
    return vnr_cipher_update_int_in_area(xts_stream_update<F>, vctx, out, outl, in, inl, area);
}

// The same in the area entered (VNR_FUNC_CIPHER_UPDATE_INT).
template <class F>
int xts_stream_update_int(void *vctx, unsigned char *out, int *outl, const unsigned char *in, int inl) {
    return xts_stream_update_area<F>(nullptr, vctx, out, outl, in, inl);
}

int xts_stream_final(void *, unsigned char *, size_t *outl, size_t) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    *outl = 0;
    return 1;
}

// Each update is a whole data unit, so the final never has anything to do:
// its nothing-to-do byte (VNR_FUNC_CIPHER_FINAL_IDLE) is a constant 1.
constexpr unsigned char kXtsFinalIdle = 1;
const unsigned char *xts_final_idle(void *) { return &kXtsFinalIdle; }

template <class F>
void *xts_dupctx(void *vctx) {
    using Ctx = typename F::Ctx;
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    const Ctx *in = static_cast<const Ctx *>(vctx);
    // A state that points at key records other than its own is refused.
    if ((in->xts.key1 != nullptr && in->xts.key1 != &in->ks1) ||
        (in->xts.key2 != nullptr && in->xts.key2 != &in->ks2))
        return nullptr;
    Ctx *ret = static_cast<Ctx *>(VNR_alloc(sizeof(Ctx)));
    if (ret == nullptr) return nullptr;
    in->base.hw->copyctx(&ret->base, &in->base);
    return ret;
}

template <class F>
void xts_freectx(void *vctx) {
    vnr_cipher_freectx<typename F::Ctx>(vctx);
}

// The settable parameters of AES-XTS and of SM4-XTS.
enum class aes_xts_p { keylen };
constexpr vnr::param_desc<aes_xts_p> kAesXtsDesc[] = {
    vnr::pd(aes_xts_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kAesXtsDesc));
enum class sm4_xts_p { xts_standard };
constexpr vnr::param_desc<sm4_xts_p> kSm4XtsDesc[] = {
    vnr::pd(sm4_xts_p::xts_standard, "xts_standard", VNR_PARAM_UTF8_STRING),
};
static_assert(vnr::param_table_ok(kSm4XtsDesc));

template <>
int xts_set_ctx_params<AesXts>(void *vctx, const VNR_PARAM params[]) {
    PROV_CIPHER_CTX *ctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    const VNR_PARAM *p = vnr::pick(params, kAesXtsDesc)[aes_xts_p::keylen];
    if (p != nullptr) {
        size_t keylen;
        if (!VNR_PARAM_get_size_t(p, &keylen)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (keylen != ctx->keylen) return 0;
    }
    return 1;
}

template <>
int xts_set_ctx_params<Sm4Xts>(void *vctx, const VNR_PARAM params[]) {
    PROV_SM4_XTS_CTX *x = static_cast<PROV_SM4_XTS_CTX *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    const VNR_PARAM *p = vnr::pick(params, kSm4XtsDesc)[sm4_xts_p::xts_standard];
    if (p == nullptr) return 1;
    if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
    const char *name = nullptr;
    if (!VNR_PARAM_get_utf8_string_ptr(p, &name)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (VELNOR_compare_nocase(name, "GB") == 0) {
        x->xts_standard = 0;
    } else if (VELNOR_compare_nocase(name, "IEEE") == 0) {
        x->xts_standard = 1;
    } else {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

constexpr auto kAesXtsSettable = vnr::param_list<kAesXtsDesc, ~0u, VNR_PARAM_UNSET>();
constexpr auto kSm4XtsSettable = vnr::param_list<kSm4XtsDesc, ~0u, VNR_PARAM_UNSET>();
const VNR_PARAM *aes_xts_settable_ctx_params(void *, void *) { return kAesXtsSettable.data(); }
const VNR_PARAM *sm4_xts_settable_ctx_params(void *, void *) { return kSm4XtsSettable.data(); }

template <class Ctx, size_t Kbits, const PROV_CIPHER_HW *Hw>
void *xts_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    Ctx *ctx = static_cast<Ctx *>(VNR_zalloc(sizeof(Ctx)));
    if (ctx != nullptr)
        vnr_cipher_generic_initkey(ctx, Kbits, 8, 128, EVP_CIPH_XTS_MODE, PROV_CIPHER_FLAG_CUSTOM_IV, Hw, nullptr);
    return ctx;
}

template <size_t Kbits>
int xts_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, EVP_CIPH_XTS_MODE, PROV_CIPHER_FLAG_CUSTOM_IV, Kbits, 8, 128);
}

}  // namespace

#define VNR_XTS_TABLE(symbol, F, Ctx, kbits, hw, settable)                                              \
    const VNR_DISPATCH symbol[] = {                                                                     \
        VNR_FN(CIPHER_NEWCTX, xts_newctx<Ctx, kbits, &hw>),                                             \
        VNR_FN(CIPHER_FREECTX, xts_freectx<F>),                                                         \
        VNR_FN(CIPHER_DUPCTX, xts_dupctx<F>),                                                           \
        VNR_FN(CIPHER_ENCRYPT_INIT, xts_einit<F>),                                                      \
        VNR_FN(CIPHER_DECRYPT_INIT, xts_dinit<F>),                                                      \
        VNR_FN(CIPHER_UPDATE, xts_stream_update<F>),                                                    \
        VNR_FN(CIPHER_FINAL, xts_stream_final),                                                         \
        VNR_FN(CIPHER_FINAL_IDLE, xts_final_idle),                                                      \
        VNR_FN(CIPHER_UPDATE_INT, xts_stream_update_int<F>),                                            \
        VNR_FN(CIPHER_UPDATE_AREA, xts_stream_update_area<F>),                                          \
        VNR_FN(CIPHER_CIPHER, xts_cipher<F>),                                                           \
        VNR_FN(CIPHER_GET_PARAMS, xts_get_params<kbits>),                                               \
        VNR_FN(CIPHER_GET_CTX_PARAMS, vnr_cipher_generic_get_ctx_params),                               \
        VNR_FN(CIPHER_SET_CTX_PARAMS, xts_set_ctx_params<F>),                                           \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                             \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_cipher_generic_gettable_ctx_params),                     \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, settable),                                                   \
        {0, nullptr}};

VNR_XTS_TABLE(vnr_aes_256_xts_functions, AesXts, PROV_AES_XTS_CTX, 512, kAesXtsHw, aes_xts_settable_ctx_params)
VNR_XTS_TABLE(vnr_aes_128_xts_functions, AesXts, PROV_AES_XTS_CTX, 256, kAesXtsHw, aes_xts_settable_ctx_params)
VNR_XTS_TABLE(vnr_sm4_128_xts_functions, Sm4Xts, PROV_SM4_XTS_CTX, 256, kSm4XtsHw, sm4_xts_settable_ctx_params)

// The default provider's "ChaCha20-Poly1305" authenticated cipher (RFC
// 8439): a 256-bit key, a 96-bit nonce, a 16-byte tag, additional data fed
// through an update without output, and the TLS 1.2 record form of RFC
// 7905 with a one-pass path for whole records.  The keystream is an
// embedded ChaCha20 context; the construction itself is shared with the
// legacy cipher record (internal/chacha20_poly1305.h).

#include "cipher_chacha20.h"

#include "internal/chacha20_poly1305.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>
#include <iterator>
#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

constexpr size_t kIvLen = 12;
constexpr uint64_t kFlags = PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV;

struct PROV_CHACHA20_POLY1305_CTX {
    PROV_CIPHER_CTX base;
    PROV_CHACHA20_CTX chacha;
    vnr_chacha20_poly1305 st;
    size_t tls_aad_pad_sz;
};

struct PROV_CIPHER_HW_CHACHA20_POLY1305 {
    PROV_CIPHER_HW base;
    int (*aead_cipher)(PROV_CIPHER_CTX *ctx, unsigned char *out, size_t *outl, const unsigned char *in,
                       size_t inl);
    int (*initiv)(PROV_CIPHER_CTX *ctx);
    int (*tls_init)(PROV_CIPHER_CTX *ctx, unsigned char *aad, size_t alen);
    int (*tls_iv_set_fixed)(PROV_CIPHER_CTX *ctx, unsigned char *fixed, size_t flen);
};

inline PROV_CHACHA20_POLY1305_CTX *as_ctx(void *vctx) { return static_cast<PROV_CHACHA20_POLY1305_CTX *>(vctx); }

int c20p_initkey(PROV_CIPHER_CTX *bctx, const unsigned char *key, size_t keylen) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(bctx);
    vnr_chacha20_poly1305_key(&ctx->st);
    return bctx->enc ? vnr_chacha20_einit(&ctx->chacha, key, keylen, nullptr, 0, nullptr)
                     : vnr_chacha20_dinit(&ctx->chacha, key, keylen, nullptr, 0, nullptr);
}

int c20p_initiv(PROV_CIPHER_CTX *bctx) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(bctx);
    vnr_chacha20_poly1305_restart(&ctx->st);
    // Block counter 0, then the nonce, straight into the keystream's counter
    // words (its key and code path stay): a new nonce per message is the
    // hot path of a record layer, and the embedded cipher's own init would
    // run the generic IV handling a second time.
#if defined(__x86_64__)
    // The nonce read whole from the 16-byte store the generic IV handling
    // kept it in, and the four counter words stored as one 16-byte row:
    // the keystream reads them as one, and a read across narrower fresh
    // stores waits until every instruction before it has retired, which
    // keeps a message's first block from starting beside the previous
    // message's work.
    const __m128i n = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bctx->oiv));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(ctx->chacha.s.counter), _mm_slli_si128(n, 4));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(ctx->st.nonce), n);
    ctx->st.nonce[2] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(n, 8)));
#else
    unsigned char iv[CHACHA20_IV_LEN] = {};
    std::memcpy(iv + 4, bctx->oiv, kIvLen);
    vnr_chacha20_stream_counter(&ctx->chacha.s, iv);
    for (int i = 0; i < 3; ++i) ctx->st.nonce[i] = ctx->chacha.s.counter[i + 1];
#endif
    ctx->chacha.s.partial = 0;
    bctx->iv_set = 1;
    // The message's one-time key now, with the key and nonce known: its
    // block runs beside the rest of the init and the first update.
    if (bctx->key_set) vnr_chacha20_poly1305_begin(&ctx->st, &ctx->chacha.s, ctx->chacha.ctr32);
    return 1;
}

int c20p_aead_cipher(PROV_CIPHER_CTX *bctx, unsigned char *out, size_t *outl, const unsigned char *in, size_t inl) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(bctx);
    return vnr_chacha20_poly1305_step(&ctx->st, &ctx->chacha.s, ctx->chacha.ctr32, out, in, inl, bctx->enc, outl);
}

int c20p_tls_init(PROV_CIPHER_CTX *bctx, unsigned char *aad, size_t alen) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(bctx);
    return static_cast<int>(vnr_chacha20_poly1305_tls_aad(&ctx->st, &ctx->chacha.s, aad, alen, bctx->enc));
}

int c20p_tls_iv_set_fixed(PROV_CIPHER_CTX *bctx, unsigned char *fixed, size_t flen) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(bctx);
    return vnr_chacha20_poly1305_tls_fixed_iv(&ctx->st, &ctx->chacha.s, fixed, flen);
}

const PROV_CIPHER_HW_CHACHA20_POLY1305 kHw = {
    {c20p_initkey, nullptr, nullptr}, c20p_aead_cipher, c20p_initiv, c20p_tls_init, c20p_tls_iv_set_fixed};

inline const PROV_CIPHER_HW_CHACHA20_POLY1305 *hw_of(const PROV_CIPHER_CTX *ctx) {
    return reinterpret_cast<const PROV_CIPHER_HW_CHACHA20_POLY1305 *>(ctx->hw);
}

void *c20p_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<PROV_CHACHA20_POLY1305_CTX *>(VNR_zalloc(sizeof(PROV_CHACHA20_POLY1305_CTX)));
    if (ctx == nullptr) return nullptr;
    vnr_cipher_generic_initkey(&ctx->base, CHACHA_KEY_LEN * 8, 8, kIvLen * 8, 0, kFlags, &kHw.base, nullptr);
    ctx->st.tls_payload_length = VNR_CHACHA20_POLY1305_NO_PAYLOAD;
    vnr_chacha20_initctx(&ctx->chacha);
    return ctx;
}

int c20p_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, 0, kFlags, CHACHA_KEY_LEN * 8, 8, kIvLen * 8);
}

// Why a tag of len bytes cannot be read (0 if it can): only a seal has
// one, of 1 to 16 bytes.
int tag_get_refusal(const PROV_CHACHA20_POLY1305_CTX *ctx, size_t len) {
    if (!ctx->base.enc) return PROV_R_TAG_NOT_SET;
    if (len < VNR_CHACHA20_POLY1305_MIN_TAG_LEN || len > VNR_CHACHA20_POLY1305_TAG_LEN)
        return PROV_R_INVALID_TAG_LENGTH;
    return 0;
}

// Why a tag of len bytes cannot be set (0 if it can): 1 to 16 bytes, and
// a value (the tag an open expects) only when opening; without one, the
// length alone (the tag a seal makes).
int tag_set_refusal(const PROV_CHACHA20_POLY1305_CTX *ctx, size_t len, bool value) {
    if (len < VNR_CHACHA20_POLY1305_MIN_TAG_LEN || len > VNR_CHACHA20_POLY1305_TAG_LEN)
        return PROV_R_INVALID_TAG_LENGTH;
    if (value && ctx->base.enc) return PROV_R_TAG_NOT_NEEDED;
    return 0;
}

// The tag of a finished seal.
int get_tag(const PROV_CHACHA20_POLY1305_CTX *ctx, VNR_PARAM *p) {
    if (p->data_type != VNR_PARAM_OCTET_STRING) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    if (const int reason = tag_get_refusal(ctx, p->data_size)) {
        PROV_RAISE(reason);
        return 0;
    }
    if (!VNR_PARAM_set_octet_string(p, ctx->st.tag, p->data_size)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

// The readable parameters; the settable ones are the AEAD list's (of which
// the setter takes all but "tlsivinv", and compares the key length too).
enum class c20p_get_p { keylen, ivlen, taglen, tag, tlsaadpad };
constexpr vnr::param_desc<c20p_get_p> kC20pGetDesc[] = {
    vnr::pd(c20p_get_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(c20p_get_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(c20p_get_p::taglen, "taglen", VNR_PARAM_UNSIGNED_INTEGER),
    vnr::pd(c20p_get_p::tag, "tag", VNR_PARAM_OCTET_STRING),
    vnr::pd(c20p_get_p::tlsaadpad, "tlsaadpad", VNR_PARAM_UNSIGNED_INTEGER),
};
static_assert(vnr::param_table_ok(kC20pGetDesc));

// One pass over the array (the tag after each seal is the hot request):
// each entry's name is numbered once and switched on, the first entry of a
// name answered.
int c20p_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(vctx);
    bool seen_ivlen = false, seen_keylen = false, seen_taglen = false, seen_pad = false;
    VNR_PARAM *tag = nullptr;
    for (VNR_PARAM *p = params; p != nullptr && p->key != nullptr; ++p) {
        int ok = 1;
        switch (VNR_PARAM_name_index(p->key)) {
        case vnr::id_of(kC20pGetDesc, c20p_get_p::tag):
            if (tag == nullptr) tag = p;
            continue;
        case vnr::id_of(kC20pGetDesc, c20p_get_p::ivlen):
            if (!seen_ivlen) ok = VNR_PARAM_set_size_t(p, kIvLen);
            seen_ivlen = true;
            break;
        case vnr::id_of(kC20pGetDesc, c20p_get_p::keylen):
            if (!seen_keylen) ok = VNR_PARAM_set_size_t(p, CHACHA_KEY_LEN);
            seen_keylen = true;
            break;
        case vnr::id_of(kC20pGetDesc, c20p_get_p::taglen):
            if (!seen_taglen) ok = VNR_PARAM_set_size_t(p, ctx->st.tag_len);
            seen_taglen = true;
            break;
        case vnr::id_of(kC20pGetDesc, c20p_get_p::tlsaadpad):
            if (!seen_pad) ok = VNR_PARAM_set_size_t(p, ctx->tls_aad_pad_sz);
            seen_pad = true;
            break;
        default: continue;
        }
        if (!ok) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    // The tag last, as before: a length refused above is reported first.
    return tag == nullptr || get_tag(ctx, tag);
}

// The settable names, found in one walk (the first entry of each counts):
// the two fixed lengths are checked first, then the rest in this order.
using vnr_cipher_list::aead_p;

int c20p_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    const auto f = vnr::pick(params, vnr_cipher_list::kAeadDesc);
    if (!vnr_cipher_fixed_length_entry(f[aead_p::keylen], CHACHA_KEY_LEN, PROV_R_INVALID_KEY_LENGTH) ||
        !vnr_cipher_fixed_length_entry(f[aead_p::ivlen], kIvLen, PROV_R_INVALID_IV_LENGTH))
        return 0;
    const VNR_PARAM *p;
    if ((p = f[aead_p::tag]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (const int reason = tag_set_refusal(ctx, p->data_size, p->data != nullptr)) {
            PROV_RAISE(reason);
            return 0;
        }
        if (p->data != nullptr) std::memcpy(ctx->st.tag, p->data, p->data_size);
        ctx->st.tag_len = p->data_size;
    }
    if ((p = f[aead_p::tlsaad]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        const int pad = hw_of(&ctx->base)->tls_init(&ctx->base, static_cast<unsigned char *>(p->data), p->data_size);
        if (pad == 0) {
            PROV_RAISE(PROV_R_INVALID_DATA);
            return 0;
        }
        ctx->tls_aad_pad_sz = static_cast<size_t>(pad);
        // The record's header makes its nonce.
        ctx->base.iv_set = 1;
    }
    if ((p = f[aead_p::tlsivfixed]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (!hw_of(&ctx->base)->tls_iv_set_fixed(&ctx->base, static_cast<unsigned char *>(p->data), p->data_size)) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
    }
    return 1;
}

// A refused tag of the typed entry, raised as the parameter route raises
// it (get_tag, c20p_set_ctx_params) and out of line.
[[gnu::cold, gnu::noinline]] int refuse_tag(const char *func, int reason) {
    VNR_RAISE_IN(func, ERR_LIB_PROV, reason);
    return 0;
}

// The tag of every message, read or set with a buffer (the front end's
// tag controls): the "tag" parameter's checks and reasons, without the
// list.
int c20p_aead_tag(void *vctx, unsigned char *tag, size_t len, int get) {
    PROV_CHACHA20_POLY1305_CTX *ctx = as_ctx(vctx);
    if (get) {
        if (const int reason = tag_get_refusal(ctx, len)) return refuse_tag("get_tag", reason);
        std::memcpy(tag, ctx->st.tag, len);
        return 1;
    }
    if (const int reason = tag_set_refusal(ctx, len, true)) return refuse_tag("c20p_set_ctx_params", reason);
    std::memcpy(ctx->st.tag, tag, len);
    ctx->st.tag_len = len;
    return 1;
}

int c20p_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
              const VNR_PARAM params[], int enc) {
    auto *bctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    const int ret = enc ? vnr_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)
                        : vnr_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr);
    if (!ret) return 0;
    if (iv != nullptr && !hw_of(bctx)->initiv(bctx)) return 0;
    if (!c20p_set_ctx_params(vctx, params)) return 0;
    return ret;
}

// A record layer's re-init with a new nonce and nothing else (the front
// end's IV-only entry): what the init with the nonce alone does (the
// generic IV handling, then the message's counter words and restart),
// without the general steps; it touches the context alone and cannot fail.
int c20p_iv_init(void *vctx, const unsigned char *iv, int enc) {
    auto *bctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    vnr_cipher_generic_iv_init(vctx, iv, enc);
    return hw_of(bctx)->initiv(bctx);
}

int c20p_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
               const VNR_PARAM params[]) {
    return c20p_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int c20p_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
               const VNR_PARAM params[]) {
    return c20p_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// A message needs a key and a nonce of its own: the nonce of a finished
// message is not used again (the same keystream would cover both).
bool c20p_ready(const PROV_CIPHER_CTX *bctx) {
    if (!bctx->key_set) {
        PROV_RAISE(PROV_R_NO_KEY_SET);
        return false;
    }
    if (!bctx->iv_set) {
        PROV_RAISE(PROV_R_CIPHER_OPERATION_FAILED);
        return false;
    }
    return true;
}

// One step; a message that ended in it (passed or failed) leaves the
// context without a nonce.
int c20p_step(PROV_CIPHER_CTX *bctx, unsigned char *out, size_t *outl, const unsigned char *in, size_t inl) {
    const int ret = hw_of(bctx)->aead_cipher(bctx, out, outl, in, inl);
    const vnr_chacha20_poly1305 &st = as_ctx(bctx)->st;
    if (!st.mac_inited && !st.early_aad) bctx->iv_set = 0;
    return ret;
}

int c20p_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in, size_t inl) {
    auto *bctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    if (!c20p_ready(bctx)) return 0;
    if (outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    const int ret = c20p_step(bctx, out, outl, in, inl);
    // Additional data after the text: the core refuses it, the message
    // kept as it was; the reason is named here.
    if (ret == VNR_CHACHA20_POLY1305_LATE_AAD) {
        PROV_RAISE(PROV_R_UPDATE_CALL_OUT_OF_ORDER);
        return 0;
    }
    return ret;
}

int c20p_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize) {
    (void)outsize;
    auto *bctx = static_cast<PROV_CIPHER_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!c20p_ready(bctx)) return 0;
    if (c20p_step(bctx, out, outl, nullptr, 0) != 1) return 0;
    *outl = 0;
    return 1;
}

constexpr auto kGettableCtxParams = vnr::param_list<kC20pGetDesc, ~0u, VNR_PARAM_UNSET>();

const VNR_PARAM *c20p_gettable_ctx_params(void *cctx, void *provctx) {
    (void)cctx;
    (void)provctx;
    return kGettableCtxParams.data();
}

}  // namespace

const VNR_DISPATCH vnr_chacha20_poly1305_functions[] = {
    VNR_FN(CIPHER_NEWCTX, c20p_newctx),
    VNR_FN(CIPHER_FREECTX, vnr_cipher_freectx<PROV_CHACHA20_POLY1305_CTX>),
    VNR_FN(CIPHER_DUPCTX, vnr_chacha_dupctx<PROV_CHACHA20_POLY1305_CTX>),
    VNR_FN(CIPHER_ENCRYPT_INIT, c20p_einit),
    VNR_FN(CIPHER_DECRYPT_INIT, c20p_dinit),
    VNR_FN(CIPHER_IV_INIT, c20p_iv_init),
    VNR_FN(CIPHER_UPDATE, c20p_cipher),
    VNR_CIPHER_INT_UPDATES(c20p_cipher, 1),
    VNR_FN(CIPHER_FINAL, c20p_final),
    VNR_FN(CIPHER_CIPHER, c20p_cipher),
    VNR_FN(CIPHER_GET_PARAMS, c20p_get_params),
    VNR_FN(CIPHER_GET_CTX_PARAMS, c20p_get_ctx_params),
    VNR_FN(CIPHER_SET_CTX_PARAMS, c20p_set_ctx_params),
    VNR_FN(CIPHER_AEAD_TAG, c20p_aead_tag),
    VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),
    VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, c20p_gettable_ctx_params),
    VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_cipher_aead_settable_ctx_params),
    {0, nullptr}};

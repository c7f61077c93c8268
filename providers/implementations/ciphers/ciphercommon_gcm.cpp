// The generic GCM layer: initialisation, the IV life cycle (given,
// generated at random, or built for TLS from a fixed part and a 64-bit
// invocation counter), the parameters, streaming and one-shot processing
// and the in-place TLS record mode.

#include "ciphercommon_gcm.h"
#include "ciphercommon.h"

#include "dravik/crypto.h"
#include "internal/aead_tls.h"
#include "internal/err.h"
#include "internal/param_desc.h"
#include "internal/rand.h"
#include "internal/scope_exit.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"

#include <cstring>

namespace {

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

constexpr size_t kUnset = ~size_t{0};

inline PROV_GCM_CTX *as_gcm(void *vctx) { return static_cast<PROV_GCM_CTX *>(vctx); }

int fill_random(PROV_GCM_CTX *ctx, unsigned char *buf, size_t len) {
    return RAND_bytes_ex(ctx->libctx, buf, len, 0) > 0;
}

// A new IV of the context's length (1 to the buffer's), to be taken by the
// message that follows.
[[gnu::always_inline]] inline void keep_iv(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t ivlen) {
    ctx->ivlen = ivlen;
    if (ivlen == GCM_IV_DEFAULT_SIZE)
        std::memcpy(ctx->iv, iv, GCM_IV_DEFAULT_SIZE);  // the usual length, without a call
    else
        std::memcpy(ctx->iv, iv, ivlen);
    ctx->iv_state = IV_STATE_BUFFERED;
}

// An init with a key, parameters or an IV of another length.
[[gnu::noinline]] int gcm_init_general(PROV_GCM_CTX *ctx, const unsigned char *key, size_t keylen,
                                       const unsigned char *iv, size_t ivlen, const VNR_PARAM params[]) {
    if (iv != nullptr) {
        if (ivlen == 0 || ivlen > sizeof(ctx->iv)) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        keep_iv(ctx, iv, ivlen);
    }
    if (key != nullptr) {
        if (!vnr_aead::init_key(ctx, key, keylen, __func__)) return 0;
        ctx->tls_enc_records = 0;
        // The key set-up starts the mode afresh, so an IV it had taken is
        // gone from it: the message it began is over, and going on would
        // run from a zero counter block (the same key stream for every
        // message so made).  Taking the IV again would reuse it.  A new IV
        // is needed (SP 800-38D 8.2).
        if (ctx->iv_state == IV_STATE_COPIED) ctx->iv_state = IV_STATE_FINISHED;
    }
    return vnr_gcm_set_ctx_params(ctx, params);
}

// A record's re-init (a new 12-byte IV, no key, no parameters) without the
// general frame.
[[gnu::always_inline]] inline int gcm_init(void *vctx, const unsigned char *key, size_t keylen,
                                           const unsigned char *iv, size_t ivlen, const VNR_PARAM params[],
                                           int enc) {
    PROV_GCM_CTX *ctx = as_gcm(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->enc = enc ? 1 : 0;
    if (key == nullptr && params == nullptr && iv != nullptr && ivlen == GCM_IV_DEFAULT_SIZE) {
        keep_iv(ctx, iv, GCM_IV_DEFAULT_SIZE);
        return 1;
    }
    return gcm_init_general(ctx, key, keylen, iv, ivlen, params);
}

// The TLS 1.2 additional data of one record (RFC 5288); the pad size is 16.
size_t gcm_tls_init(PROV_GCM_CTX *ctx, const unsigned char *aad, size_t aad_len) {
    return vnr_aead::save_tls_aad(ctx, aad, aad_len, GCM_TLS_EXPLICIT_IV_LEN, GCM_TLS_TAG_LEN);
}

// The fixed part of a TLS IV; when encrypting, the invocation part is drawn
// from the random generator.
int gcm_tls_iv_set_fixed(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t len) {
    if (len == kUnset) {
        std::memcpy(ctx->iv, iv, ctx->ivlen);
    } else {
        // At least 4 fixed bytes and 8 invocation bytes.
        if (len < GCM_TLS_FIXED_IV_LEN || ctx->ivlen < GCM_TLS_EXPLICIT_IV_LEN ||
            len > ctx->ivlen - GCM_TLS_EXPLICIT_IV_LEN)
            return 0;
        if (len > 0) std::memcpy(ctx->iv, iv, len);
        if (ctx->enc) {
            if (!fill_random(ctx, ctx->iv + len, ctx->ivlen - len)) return 0;
            ctx->iv_gen_rand = 1;
        }
    }
    ctx->iv_gen = 1;
    ctx->iv_state = IV_STATE_BUFFERED;
    return 1;
}

// Gives the mode the IV, hands out its last len bytes (all of it when len
// is 0 or larger) and advances the invocation counter (RFC 5288 section 3).
int gcm_next_tls_iv(PROV_GCM_CTX *ctx, unsigned char *out, size_t len) {
    if (!ctx->iv_gen || !ctx->key_set) return 0;
    if (!ctx->hw->setiv(ctx, ctx->iv, ctx->ivlen)) return 0;
    if (len == 0 || len > ctx->ivlen) len = ctx->ivlen;
    std::memcpy(out, ctx->iv + ctx->ivlen - len, len);
    vnr_tls_iv_increment(ctx->iv, ctx->ivlen);
    ctx->iv_state = IV_STATE_COPIED;
    return 1;
}

// The invocation part a decrypting peer received; it can replace bytes
// inside the IV only.
int gcm_inverse_tls_iv(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len) {
    if (!ctx->iv_gen || !ctx->key_set || ctx->enc) return 0;
    if (len == 0 || len > ctx->ivlen) return 0;
    std::memcpy(ctx->iv + ctx->ivlen - len, in, len);
    if (!ctx->hw->setiv(ctx, ctx->iv, ctx->ivlen)) return 0;
    ctx->iv_state = IV_STATE_COPIED;
    return 1;
}

}  // namespace

// One whole TLS record in place: explicit IV, payload, tag.  Kept out of
// the stream functions, whose every call would otherwise save the registers
// it needs.
[[gnu::noinline]] int vnr_gcm_tls_cipher(PROV_GCM_CTX *ctx, unsigned char *out, size_t *outl, const unsigned char *in,
                                         size_t len) {
    // Every exit ends the record (the next needs its own additional data
    // and IV); a refused one gives no output.
    bool done = false;
    vnr::scope_exit end_record([&] {
        if (!done) *outl = 0;
        ctx->tls_aad_len = kUnset;
        ctx->iv_state = IV_STATE_FINISHED;
    });
    if (!vnr_prov_is_running(nullptr) || !ctx->key_set || in == nullptr || out != in ||
        len < GCM_TLS_EXPLICIT_IV_LEN + GCM_TLS_TAG_LEN)
        return 0;
    if (ctx->enc) {
        if (++ctx->tls_enc_records == 0) {
            PROV_RAISE(PROV_R_TOO_MANY_RECORDS);
            return 0;
        }
        if (!gcm_next_tls_iv(ctx, out, GCM_TLS_EXPLICIT_IV_LEN)) return 0;
    } else if (!gcm_inverse_tls_iv(ctx, in, GCM_TLS_EXPLICIT_IV_LEN)) {
        return 0;
    }
    const size_t plen = len - GCM_TLS_EXPLICIT_IV_LEN - GCM_TLS_TAG_LEN;
    if (!ctx->hw->oneshot(ctx, ctx->buf, ctx->tls_aad_len, in + GCM_TLS_EXPLICIT_IV_LEN, plen,
                          out + GCM_TLS_EXPLICIT_IV_LEN, out + len - GCM_TLS_TAG_LEN, GCM_TLS_TAG_LEN)) {
        if (!ctx->enc) VELNOR_wipe(out + GCM_TLS_EXPLICIT_IV_LEN, plen);
        return 0;
    }
    *outl = ctx->enc ? len : plen;
    done = true;
    return 1;
}

// A message begun without an IV: only an encrypting context makes its
// own, and never a short one.
[[gnu::noinline]] int vnr_gcm_random_iv(PROV_GCM_CTX *ctx) {
    if (!ctx->enc || ctx->ivlen < GCM_IV_DEFAULT_SIZE) return 0;
    if (!fill_random(ctx, ctx->iv, ctx->ivlen)) return 0;
    ctx->iv_state = IV_STATE_BUFFERED;
    ctx->iv_gen_rand = 1;
    return 1;
}

namespace {

int set_iv_param(VNR_PARAM *p, const unsigned char *iv, size_t len) {
    if (p->data_type == VNR_PARAM_OCTET_PTR) return VNR_PARAM_set_octet_ptr(p, iv, len);
    return VNR_PARAM_set_octet_string(p, iv, len);
}

// A refused tag: the reason raised out of line, so that the tag's path
// keeps a small frame.
[[gnu::cold, gnu::noinline]] int refuse_in(const char *func, int reason) {
    VNR_RAISE_IN(func, ERR_LIB_PROV, reason);
    return 0;
}

// The tag of every message, read or set as the one entry of its list (the
// front end's tag control): known without the walk over the names.
inline bool lone_tag(const VNR_PARAM *p) {
    return p->key != nullptr && p->key[0] == 't' && p->key[1] == 'a' && p->key[2] == 'g' && p->key[3] == '\0' &&
           p[1].key == nullptr;
}

// The tag made by the last encryption, as many bytes as the entry holds
// (inlined into the lone tag's path of every record).
// Whether the tag may be read: between 4 and 16 bytes, of an encryption
// that has made it.
[[gnu::always_inline]] inline bool tag_readable(const PROV_GCM_CTX *ctx, size_t sz) {
    return sz >= GCM_TAG_MIN_SIZE && sz <= GCM_TAG_MAX_SIZE && ctx->enc && ctx->taglen != kUnset;
}

[[gnu::always_inline]] inline void copy_tag(void *dst, const void *src, size_t sz) {
    if (sz == GCM_TAG_MAX_SIZE)
        std::memcpy(dst, src, GCM_TAG_MAX_SIZE);  // the usual length, without a call
    else
        std::memcpy(dst, src, sz);
}

[[gnu::noinline]] int copy_short_tag(void *dst, const void *src, size_t sz) {
    std::memcpy(dst, src, sz);
    return 1;
}

[[gnu::always_inline]] inline int get_tag(PROV_GCM_CTX *ctx, VNR_PARAM *p) {
    const size_t sz = p->data_size;
    if (!tag_readable(ctx, sz)) return refuse_in("get_tag", PROV_R_INVALID_TAG);
    if (p->data_type == VNR_PARAM_OCTET_STRING && p->data != nullptr) {
        // What the general write does for a buffer of the tag's size.
        p->return_size = sz;
        copy_tag(p->data, ctx->buf, sz);
        return 1;
    }
    if (!VNR_PARAM_set_octet_string(p, ctx->buf, sz)) return refuse_in("get_tag", PROV_R_FAILED_TO_SET_PARAMETER);
    return 1;
}

// The tag a decryption is to be checked against (inlined likewise).
[[gnu::always_inline]] inline int set_tag(PROV_GCM_CTX *ctx, const VNR_PARAM *p) {
    if (p->data_type != VNR_PARAM_OCTET_STRING || p->data_size > sizeof(ctx->buf))
        return refuse_in("set_tag", PROV_R_FAILED_TO_GET_PARAMETER);
    // An encrypting context computes its own tag: its buffer stays.
    // A tag shorter than 32 bits is refused (SP 800-38D 5.2.1.2).
    if (p->data_size < GCM_TAG_MIN_SIZE || ctx->enc) return refuse_in("set_tag", PROV_R_INVALID_TAG);
    void *dst = ctx->buf;
    size_t sz = p->data_size;
    // A plain copy where the general read (which refuses a missing buffer
    // with its reason) has nothing to check beyond the size and type above.
    if (p->data != nullptr) {
        copy_tag(dst, p->data, sz);
    } else if (!VNR_PARAM_get_octet_string(p, &dst, sizeof(ctx->buf), &sz)) {
        return refuse_in("set_tag", PROV_R_FAILED_TO_GET_PARAMETER);
    }
    ctx->taglen = sz;
    return 1;
}

}  // namespace

void vnr_gcm_ctx_setup(void *provctx, PROV_GCM_CTX *ctx, size_t keybits, const PROV_GCM_HW *hw) {
    ctx->pad = 1;
    ctx->mode = 6;  // EVP_CIPH_GCM_MODE
    ctx->taglen = kUnset;
    ctx->tls_aad_len = kUnset;
    ctx->ivlen = GCM_IV_DEFAULT_SIZE;
    ctx->keylen = keybits / 8;
    ctx->hw = hw;
    ctx->libctx = provctx != nullptr ? vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)) : nullptr;
}

int vnr_gcm_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[]) {
    return gcm_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int vnr_gcm_iv_init(void *vctx, const unsigned char *iv, int enc) {
    PROV_GCM_CTX *ctx = as_gcm(vctx);
    ctx->enc = enc ? 1 : 0;
    // The length the context reports, which its setter keeps in range.
    keep_iv(ctx, iv, ctx->ivlen);
    return 1;
}

int vnr_gcm_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[]) {
    return gcm_init(vctx, key, keylen, iv, ivlen, params, 0);
}

namespace {

using vnr_cipher_list::aead_p;
consteval int aead_id(aead_p t) { return vnr::id_of(vnr_cipher_list::kAeadDesc, t); }

// The walk over a list's names, kept out of the lone tag's path so that
// its frame is not that path's.
[[gnu::noinline]] int gcm_get_ctx_params_list(PROV_GCM_CTX *ctx, VNR_PARAM params[]) {
    for (VNR_PARAM *p = params; p->key != nullptr; ++p) {
        size_t size_value = 0;
        switch (VNR_PARAM_name_index(p->key)) {
        case aead_id(aead_p::ivlen): size_value = ctx->ivlen; break;
        case aead_id(aead_p::keylen): size_value = ctx->keylen; break;
        case aead_id(aead_p::taglen): size_value = ctx->taglen == kUnset ? GCM_TAG_MAX_SIZE : ctx->taglen; break;
        case aead_id(aead_p::tlsaadpad): size_value = ctx->tls_aad_pad_sz; break;
        case aead_id(aead_p::iv):
        case aead_id(aead_p::updated_iv):
            if (ctx->iv_state == IV_STATE_UNINITIALISED) return 0;
            if (p->data_size < ctx->ivlen) {
                PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
                return 0;
            }
            if (!set_iv_param(p, ctx->iv, ctx->ivlen)) {
                PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
                return 0;
            }
            continue;
        case aead_id(aead_p::tag):
            if (!get_tag(ctx, p)) return 0;
            continue;
        case aead_id(aead_p::tlsivgen):
            if (p->data == nullptr || p->data_type != VNR_PARAM_OCTET_STRING ||
                !gcm_next_tls_iv(ctx, static_cast<unsigned char *>(p->data), p->data_size))
                return 0;
            continue;
        case aead_id(aead_p::iv_generated):
            if (!VNR_PARAM_set_uint(p, ctx->iv_gen_rand)) return 0;
            continue;
        default: continue;
        }
        // The lengths.
        if (!VNR_PARAM_set_size_t(p, size_value)) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    return 1;
}

[[gnu::noinline]] int gcm_set_ctx_params_list(PROV_GCM_CTX *ctx, const VNR_PARAM params[]) {
    for (const VNR_PARAM *p = params; p->key != nullptr; ++p) {
        switch (VNR_PARAM_name_index(p->key)) {
        case aead_id(aead_p::tag):
            if (!set_tag(ctx, p)) return 0;
            break;
        case aead_id(aead_p::ivlen): {
            size_t sz = 0;
            if (!VNR_PARAM_get_size_t(p, &sz)) {
                PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
                return 0;
            }
            if (sz == 0 || sz > sizeof(ctx->iv)) {
                PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
                return 0;
            }
            if (ctx->ivlen != sz) {
                // An IV of the old length can no longer be used.
                if (ctx->iv_state != IV_STATE_UNINITIALISED) ctx->iv_state = IV_STATE_FINISHED;
                ctx->ivlen = sz;
            }
            break;
        }
        case aead_id(aead_p::tlsaad): {
            if (p->data_type != VNR_PARAM_OCTET_STRING) {
                PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
                return 0;
            }
            const size_t sz = gcm_tls_init(ctx, static_cast<const unsigned char *>(p->data), p->data_size);
            if (sz == 0) {
                PROV_RAISE(PROV_R_INVALID_AAD);
                return 0;
            }
            ctx->tls_aad_pad_sz = sz;
            break;
        }
        case aead_id(aead_p::tlsivfixed):
            if (p->data_type != VNR_PARAM_OCTET_STRING ||
                !gcm_tls_iv_set_fixed(ctx, static_cast<const unsigned char *>(p->data), p->data_size)) {
                PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
                return 0;
            }
            break;
        case aead_id(aead_p::tlsivinv):
            if (p->data == nullptr || p->data_type != VNR_PARAM_OCTET_STRING ||
                !gcm_inverse_tls_iv(ctx, static_cast<const unsigned char *>(p->data), p->data_size))
                return 0;
            break;
        default: break;
        }
    }
    return 1;
}

}  // namespace

int vnr_gcm_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_GCM_CTX *ctx = as_gcm(vctx);
    if (params == nullptr) return 1;
    if (lone_tag(params)) return get_tag(ctx, params);
    return gcm_get_ctx_params_list(ctx, params);
}

// The tag as the lone "tag" entry of a list would read or set it, with the
// same checks and reasons, for a buffer that is there.
// A full 16-byte tag is copied in place; a shorter one by a tail call, so
// that the usual length keeps no frame.
int vnr_gcm_aead_tag(void *vctx, unsigned char *tag, size_t len, int get) {
    PROV_GCM_CTX *ctx = as_gcm(vctx);
    if (get) {
        if (!tag_readable(ctx, len)) return refuse_in("get_tag", PROV_R_INVALID_TAG);
        if (len != GCM_TAG_MAX_SIZE) return copy_short_tag(tag, ctx->buf, len);
        std::memcpy(tag, ctx->buf, GCM_TAG_MAX_SIZE);
        return 1;
    }
    if (len > sizeof(ctx->buf)) return refuse_in("set_tag", PROV_R_FAILED_TO_GET_PARAMETER);
    if (len < GCM_TAG_MIN_SIZE || ctx->enc) return refuse_in("set_tag", PROV_R_INVALID_TAG);
    ctx->taglen = len;
    if (len != GCM_TAG_MAX_SIZE) return copy_short_tag(ctx->buf, tag, len);
    std::memcpy(ctx->buf, tag, GCM_TAG_MAX_SIZE);
    return 1;
}

int vnr_gcm_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_GCM_CTX *ctx = as_gcm(vctx);
    if (params == nullptr) return 1;
    if (lone_tag(params)) return set_tag(ctx, params);
    return gcm_set_ctx_params_list(ctx, params);
}

// The stream through the context's hardware table.
VNR_AEAD_LAYER_STREAM(gcm, vnr_gcm::stream<nullptr>)

// ---- generic hardware functions ---------------------------------------------

int vnr_gcm_generic_setiv(PROV_GCM_CTX *ctx, const unsigned char *iv, size_t ivlen) {
    CRYPTO_gcm128_setiv(&ctx->gcm, iv, ivlen);
    return 1;
}

int vnr_gcm_generic_cipher_update(PROV_GCM_CTX *ctx, const unsigned char *in, size_t len, unsigned char *out) {
    if (ctx->enc) return CRYPTO_gcm128_encrypt(&ctx->gcm, in, out, len) == 0;
    return CRYPTO_gcm128_decrypt(&ctx->gcm, in, out, len) == 0;
}

int vnr_gcm_one_shot(PROV_GCM_CTX *ctx, unsigned char *aad, size_t aad_len, const unsigned char *in,
                     size_t in_len, unsigned char *out, unsigned char *tag, size_t taglen) {
    (void)taglen;
    if (!ctx->hw->aadupdate(ctx, aad, aad_len) || !ctx->hw->cipherupdate(ctx, in, in_len, out)) return 0;
    ctx->taglen = GCM_TAG_MAX_SIZE;
    return ctx->hw->cipherfinal(ctx, tag);
}

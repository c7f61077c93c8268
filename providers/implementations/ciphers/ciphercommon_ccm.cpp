// The generic CCM layer: initialisation, the parameters (nonce length,
// tag, TLS additional data and fixed IV), the order rules of CCM (the
// message length is known before the additional data), streaming and
// one-shot processing and the in-place TLS record mode.

#include "ciphercommon_ccm.h"
#include "ciphercommon.h"

#include "dravik/crypto.h"
#include "internal/aead_tls.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/param_desc.h"
#include "prov/provider_ctx.h"
#include "prov/proverr.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>

namespace {

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

constexpr size_t kUnset = ~size_t{0};

// Whether a name is "tag", without a call.
inline bool is_tag(const char *k) { return k[0] == 't' && k[1] == 'a' && k[2] == 'g' && k[3] == '\0'; }

inline PROV_CCM_CTX *as_ccm(void *vctx) { return static_cast<PROV_CCM_CTX *>(vctx); }
inline size_t nonce_len(const PROV_CCM_CTX *ctx) { return 15 - ctx->l; }

int ccm_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
             const VNR_PARAM params[], int enc) {
    PROV_CCM_CTX *ctx = as_ccm(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    // The tag a seal computed is not one an open may check against, and a
    // new seal has none yet; an expected tag given before a decrypting
    // init stays.
    if (ctx->enc || enc) ctx->tag_set = 0;
    ctx->enc = enc ? 1 : 0;
    if (iv != nullptr) {
        if (ivlen != nonce_len(ctx)) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        if (ivlen == 12) {
            // The usual nonce in two fixed-size copies, 8 and 4 bytes (the
            // mode reads it back so): the library copy of a length it does
            // not know reads overlapping 8-byte words, the second across
            // the 4-byte sequence number a record layer has just stored.
            uint64_t a;
            uint32_t b;
            std::memcpy(&a, iv, 8);
            std::memcpy(&b, iv + 8, 4);
            std::memcpy(ctx->iv, &a, 8);
            std::memcpy(ctx->iv + 8, &b, 4);
        } else {
            std::memcpy(ctx->iv, iv, ivlen);
        }
        ctx->iv_set = 1;
        ctx->len_set = 0;  // the mode starts over with the new nonce
    }
    if (key != nullptr) {
        if (!vnr_aead::init_key(ctx, key, keylen, __func__)) return 0;
        ctx->len_set = 0;
    }
    return vnr_ccm_set_ctx_params(ctx, params);
}

// The TLS additional data of a record (RFC 6655); the pad size is M.
size_t ccm_tls_init(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen) {
    return vnr_aead::save_tls_aad(ctx, aad, alen, CCM_TLS_EXPLICIT_IV_LEN, ctx->m);
}

int ccm_start_message(PROV_CCM_CTX *ctx, size_t mlen) {
    if (!ctx->hw->setiv(ctx, ctx->iv, nonce_len(ctx), mlen)) return 0;
    ctx->len_set = 1;
    return 1;
}

// One whole record in place: 8-byte explicit nonce, payload, M-byte tag.
// The nonce is the 4 fixed bytes followed by the 8 explicit ones, so only a
// 12-byte nonce (L = 3) can carry it whole.
int ccm_tls_cipher(PROV_CCM_CTX *ctx, unsigned char *out, size_t *outl, const unsigned char *in, size_t len) {
    if (!vnr_prov_is_running(nullptr) || in == nullptr || out != in ||
        len < CCM_TLS_EXPLICIT_IV_LEN + ctx->m ||
        nonce_len(ctx) != CCM_TLS_FIXED_IV_LEN + CCM_TLS_EXPLICIT_IV_LEN)
        return 0;
    if (ctx->enc) std::memcpy(out, ctx->buf, CCM_TLS_EXPLICIT_IV_LEN);
    std::memcpy(ctx->iv + CCM_TLS_FIXED_IV_LEN, in, CCM_TLS_EXPLICIT_IV_LEN);
    const size_t plen = len - CCM_TLS_EXPLICIT_IV_LEN - ctx->m;
    if (!ccm_start_message(ctx, plen)) return 0;
    if (!ctx->hw->setaad(ctx, ctx->buf, ctx->tls_aad_len)) return 0;
    unsigned char *payload = out + CCM_TLS_EXPLICIT_IV_LEN;
    if (ctx->enc) {
        if (!ctx->hw->auth_encrypt(ctx, payload, payload, plen, payload + plen, ctx->m)) return 0;
        *outl = len;
    } else {
        if (!ctx->hw->auth_decrypt(ctx, payload, payload, plen, payload + plen, ctx->m)) return 0;
        *outl = plen;
    }
    return 1;
}

// The end of a message.  One whose message step ran is over already (a
// decryption was checked in it, an encryption's tag is ready); one of
// additional data only (the nonce still set, no message step) is sealed or
// opened here as an empty plaintext, so its tag is made or checked all the
// same.
int ccm_end(PROV_CCM_CTX *ctx) {
    // An open with its expected tag but no nonce has checked nothing.
    if (!ctx->iv_set && !ctx->enc && ctx->tag_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FINAL_CALL_OUT_OF_ORDER, 0);
    if (!ctx->iv_set || (ctx->enc && ctx->tag_set)) return 1;
    if (!ctx->enc && !ctx->tag_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_TAG_NOT_SET, 0);
    if (!ctx->len_set && !ccm_start_message(ctx, 0)) return 0;
    unsigned char none[1] = {0};
    if (ctx->enc) {
        if (!ctx->hw->auth_encrypt(ctx, none, none, 0, nullptr, 0)) return 0;
        ctx->tag_set = 1;
        return 1;
    }
    const int ok = ctx->hw->auth_decrypt(ctx, none, none, 0, ctx->buf, ctx->m);
    ctx->tag_set = 0;
    ctx->iv_set = 0;
    ctx->len_set = 0;
    return ok;
}

// Inlined into each stream function, as the hot path of a record.
[[gnu::always_inline]] inline int ccm_process(PROV_CCM_CTX *ctx, unsigned char *out, size_t *outl,
                                              const unsigned char *in, size_t len) {
    *outl = 0;
    if (!ctx->key_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (ctx->tls_aad_len != kUnset) return ccm_tls_cipher(ctx, out, outl, in, len);
    if (in == nullptr && out != nullptr) return ccm_end(ctx);  // final
    if (!ctx->iv_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
    // A sealed message (its tag made by the message step or by an end of
    // message) takes nothing more under its nonce: the tag would not cover
    // additional data given now, and a second message would reuse the
    // nonce's key stream.
    if (ctx->enc && ctx->tag_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
    if (out == nullptr) {
        if (in == nullptr) {
            // Announces the message length, once: another announcement
            // would start the MAC over and drop the additional data
            // already taken from the tag.
            if (ctx->len_set) {
                PROV_RAISE(PROV_R_UPDATE_CALL_OUT_OF_ORDER);
                return 0;
            }
            if (!ccm_start_message(ctx, len)) return 0;
        } else {
            // Additional data needs the message length first (RFC 3610:
            // the length is in the first block of the MAC).
            if (!ctx->len_set && len != 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
            if (!ctx->hw->setaad(ctx, in, len)) return 0;
        }
        *outl = len;
        return 1;
    }
    if (!ctx->len_set && !ccm_start_message(ctx, len)) return 0;
    if (ctx->enc) {
        if (!ctx->hw->auth_encrypt(ctx, in, out, len, nullptr, 0)) return 0;
        ctx->tag_set = 1;
    } else {
        if (!ctx->tag_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_TAG_NOT_SET, 0);
        const int ok = ctx->hw->auth_decrypt(ctx, in, out, len, ctx->buf, ctx->m);
        ctx->tag_set = 0;
        ctx->iv_set = 0;
        ctx->len_set = 0;
        if (!ok) return 0;
    }
    *outl = len;
    return 1;
}

}  // namespace

void vnr_ccm_ctx_setup(PROV_CCM_CTX *ctx, size_t keybits, const PROV_CCM_HW *hw) {
    ctx->keylen = keybits / 8;
    ctx->key_set = 0;
    ctx->iv_set = 0;
    ctx->tag_set = 0;
    ctx->len_set = 0;
    ctx->l = 8;
    ctx->m = 12;
    ctx->tls_aad_len = kUnset;
    ctx->hw = hw;
}

int vnr_ccm_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[]) {
    return ccm_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int vnr_ccm_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[]) {
    return ccm_init(vctx, key, keylen, iv, ivlen, params, 0);
}

namespace {

// The settable names, found in one walk (the first entry of each counts)
// and taken in the setter's order; CCM does not take "tlsivinv", which the
// AEAD list shares with GCM.
using vnr_cipher_list::aead_p;
using aead_set_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), vnr_cipher_list::kAeadDesc));

}  // namespace

int vnr_ccm_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_CCM_CTX *ctx = as_ccm(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    aead_set_picked f{};
    // An open's one setting, the expected tag, without the walk.
    if (params[1].key == nullptr && is_tag(params->key))
        f.at[static_cast<size_t>(aead_p::tag)] = params;
    else
        f = vnr::pick(params, vnr_cipher_list::kAeadDesc);
    const VNR_PARAM *p;
    if ((p = f[aead_p::tag]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if ((p->data_size & 1) != 0 || p->data_size < 4 || p->data_size > 16) {
            PROV_RAISE(PROV_R_INVALID_TAG_LENGTH);
            return 0;
        }
        if (p->data != nullptr) {
            if (ctx->enc) {
                PROV_RAISE(PROV_R_TAG_NOT_NEEDED);
                return 0;
            }
            std::memcpy(ctx->buf, p->data, p->data_size);
            ctx->tag_set = 1;
        }
        ctx->m = p->data_size;
    }
    if ((p = f[aead_p::ivlen]) != nullptr) {
        size_t sz = 0;
        if (!VNR_PARAM_get_size_t(p, &sz)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (sz < 7 || sz > 13) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        if (ctx->l != 15 - sz) {
            ctx->l = 15 - sz;
            ctx->iv_set = 0;
        }
    }
    if ((p = f[aead_p::tlsaad]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        const size_t pad = ccm_tls_init(ctx, static_cast<const unsigned char *>(p->data), p->data_size);
        if (pad == 0) {
            PROV_RAISE(PROV_R_INVALID_DATA);
            return 0;
        }
        ctx->tls_aad_pad_sz = pad;
    }
    if ((p = f[aead_p::tlsivfixed]) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (p->data_size != CCM_TLS_FIXED_IV_LEN) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        std::memcpy(ctx->iv, p->data, CCM_TLS_FIXED_IV_LEN);
    }
    return 1;
}

namespace {

// The tag of a finished encryption into p (which ends the message).
int get_tag(PROV_CCM_CTX *ctx, VNR_PARAM *p) {
    if (!ctx->enc || !ctx->tag_set) {
        PROV_RAISE(PROV_R_TAG_NOT_SET);
        return 0;
    }
    if (p->data_type != VNR_PARAM_OCTET_STRING) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    if (p->data == nullptr) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    // The tag is M bytes, no fewer and no more (RFC 3610 2.4): the record
    // must take exactly the length the message was sealed with.
    if (p->data_size != ctx->m || !ctx->hw->gettag(ctx, static_cast<unsigned char *>(p->data), p->data_size)) {
        PROV_RAISE(PROV_R_INVALID_TAG_LENGTH);
        return 0;
    }
    p->return_size = p->data_size;
    // The tag ends the message: the next one needs a new nonce.
    ctx->tag_set = 0;
    ctx->iv_set = 0;
    ctx->len_set = 0;
    return 1;
}

}  // namespace

int vnr_ccm_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_CCM_CTX *ctx = as_ccm(vctx);
    // A record layer's one question, the tag, without the walk below.
    if (params != nullptr && params[0].key != nullptr && params[1].key == nullptr && is_tag(params[0].key))
        return get_tag(ctx, params);
    VNR_PARAM *p;
    const auto set_size = [](VNR_PARAM *q, size_t v) {
        if (q != nullptr && !VNR_PARAM_set_size_t(q, v)) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return false;
        }
        return true;
    };
    using vnr_cipher_list::aead_p;
    const auto f = vnr::pick(params, vnr_cipher_list::kAeadDesc);
    if (!set_size(f[aead_p::ivlen], nonce_len(ctx)) || !set_size(f[aead_p::taglen], ctx->m)) return 0;
    for (aead_p name : {aead_p::iv, aead_p::updated_iv}) {
        if ((p = f[name]) == nullptr) continue;
        // The nonce and no more: the field behind it is not the caller's.
        const size_t n = nonce_len(ctx);
        if (p->data_size < n) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        const int ok = p->data_type == VNR_PARAM_OCTET_PTR ? VNR_PARAM_set_octet_ptr(p, ctx->iv, n)
                                                            : VNR_PARAM_set_octet_string(p, ctx->iv, n);
        if (!ok) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    if (!set_size(f[aead_p::keylen], ctx->keylen) || !set_size(f[aead_p::tlsaadpad], ctx->tls_aad_pad_sz)) return 0;
    if ((p = f[aead_p::tag]) != nullptr && !get_tag(ctx, p)) return 0;
    return 1;
}

// The end of the message is the step without input but with an output
// (without either, the step announces a message length).
constexpr vnr_aead::stream_rules kCcmStreamRules{.empty_update_done = false, .final_needs_out = true};
using ccm_stream = vnr_aead::stream<PROV_CCM_CTX, ccm_process, kCcmStreamRules>;
VNR_AEAD_LAYER_STREAM(ccm, ccm_stream)

// ---- generic hardware functions ---------------------------------------------

int vnr_ccm_generic_setiv(PROV_CCM_CTX *ctx, const unsigned char *nonce, size_t nlen, size_t mlen) {
    return CRYPTO_ccm128_setiv(&ctx->ccm_ctx, nonce, nlen, mlen) == 0;
}

int vnr_ccm_generic_setaad(PROV_CCM_CTX *ctx, const unsigned char *aad, size_t alen) {
    CRYPTO_ccm128_aad(&ctx->ccm_ctx, aad, alen);
    return 1;
}

int vnr_ccm_generic_gettag(PROV_CCM_CTX *ctx, unsigned char *tag, size_t taglen) {
    return CRYPTO_ccm128_tag(&ctx->ccm_ctx, tag, taglen) != 0;
}

int vnr_ccm_generic_auth_encrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                 unsigned char *tag, size_t taglen) {
    const int rv = ctx->str != nullptr ? CRYPTO_ccm128_encrypt_ccm64(&ctx->ccm_ctx, in, out, len, ctx->str)
                                       : CRYPTO_ccm128_encrypt(&ctx->ccm_ctx, in, out, len);
    if (rv != 0) return 0;
    if (tag != nullptr && CRYPTO_ccm128_tag(&ctx->ccm_ctx, tag, taglen) == 0) return 0;
    return 1;
}

int vnr_ccm_generic_auth_decrypt(PROV_CCM_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len,
                                 unsigned char *expected_tag, size_t taglen) {
    int ok = 0;
    const int rv = ctx->str_dec != nullptr
                       ? CRYPTO_ccm128_decrypt_ccm64(&ctx->ccm_ctx, in, out, len, ctx->str_dec)
                       : CRYPTO_ccm128_decrypt(&ctx->ccm_ctx, in, out, len);
    if (rv == 0) {
        unsigned char tag[16];
        if (taglen <= sizeof(tag) && CRYPTO_ccm128_tag(&ctx->ccm_ctx, tag, taglen) != 0) {
            // A whole tag a word at a time.
            ok = (taglen == sizeof(tag) ? vnr::ct::differ16(tag, expected_tag)
                                        : CRYPTO_compare_const_time(tag, expected_tag, taglen)) == 0;
        }
        VELNOR_wipe(tag, sizeof(tag));
    }
    // No plaintext is left behind a failed check.
    if (!ok) VELNOR_wipe(out, len);
    return ok;
}

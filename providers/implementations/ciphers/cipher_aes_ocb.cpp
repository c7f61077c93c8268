// The default provider's AES-OCB ciphers (RFC 7253) over the OCB mode.  The
// context buffers partial blocks of data and of additional data, so that
// the caller may feed both in pieces of any size; the mode only ever sees
// whole blocks until the final call.  The additional data of a message
// comes before its text: once text was given, more additional data is
// refused until the final or a new init.

#include "cipher_aes.h"

#include "internal/aes.h"
#include "internal/err.h"
#include "internal/param_desc.h"
#include "internal/evp.h"
#include "internal/ocb_rows.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <cstring>
#include <initializer_list>
#include <iterator>

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

namespace {

constexpr size_t kOcbBlock = 16;
constexpr size_t kOcbDefaultTag = 16;
constexpr size_t kOcbMinIv = 1, kOcbMaxIv = 15;

// Whether a name is "tag", without a call.
inline bool is_tag(const char *k) { return k[0] == 't' && k[1] == 'a' && k[2] == 'g' && k[3] == '\0'; }

enum IvState : unsigned int { kIvUninitialised = 0, kIvBuffered = 1, kIvCopied = 2, kIvFinished = 3 };

struct PROV_AES_OCB_CTX {
    PROV_CIPHER_CTX base;  // must come first
    AES_KEY ksenc;         // also used for the additional data
    AES_KEY ksdec;
    OCB128_CONTEXT ocb;
    const vnr_aes_impl *impl;  // the path the keys were scheduled on (a constant row)
    vnr_ocb_path bulk;         // the whole-block steps chosen with it
    vnr_ocb_ktop_cache ktop;   // the last nonce's Ktop under this key
    unsigned int iv_state;
    unsigned int key_set : 1;
    unsigned int text_given : 1;  // text of the message under way went in
    size_t taglen;
    size_t data_buf_len;
    size_t aad_buf_len;
    unsigned char tag[kOcbBlock];
    unsigned char data_buf[kOcbBlock];
    unsigned char aad_buf[kOcbBlock];
};

int cipher_hw_aes_ocb_initkey(PROV_CIPHER_CTX *vctx, const unsigned char *key, size_t keylen) {
    PROV_AES_OCB_CTX *ctx = reinterpret_cast<PROV_AES_OCB_CTX *>(vctx);
    CRYPTO_ocb128_cleanup(&ctx->ocb);
    const vnr_aes_impl *impl = vnr_aes_impl_choose();
    const int bits = static_cast<int>(keylen * 8);
    impl->set_encrypt_key(key, bits, &ctx->ksenc);
    impl->set_decrypt_key(key, bits, &ctx->ksdec);
    if (!CRYPTO_ocb128_init(&ctx->ocb, &ctx->ksenc, &ctx->ksdec, impl->encrypt, impl->decrypt, nullptr)) return 0;
    ctx->impl = impl;
    ctx->bulk = vnr_ocb_path_for(impl);
    VELNOR_wipe(&ctx->ktop, sizeof ctx->ktop);
    ctx->key_set = 1;
    return 1;
}

constexpr PROV_CIPHER_HW kAesOcbHw = {cipher_hw_aes_ocb_initkey, nullptr, nullptr};

// Gives a buffered IV to the mode at the start of a message.
bool update_iv(PROV_AES_OCB_CTX *ctx) {
    switch (ctx->iv_state) {
        case kIvUninitialised:
        case kIvFinished:
            return false;
        case kIvBuffered:
            if (vnr_ocb128_setiv_cached(&ctx->ocb, ctx->base.iv, ctx->base.ivlen, ctx->taglen, &ctx->ktop) != 1)
                return false;
            ctx->iv_state = kIvCopied;
            return true;
        default:
            return true;
    }
}

// Why update_iv refused: the mode took no buffered IV (its tag length is
// out of range), or no IV was given for this message.
int iv_refusal(const PROV_AES_OCB_CTX *ctx, int out_of_order) {
    return ctx->iv_state == kIvBuffered ? PROV_R_INVALID_TAG_LENGTH : out_of_order;
}

int aes_ocb_set_ctx_params(void *vctx, const VNR_PARAM params[]);

int aes_ocb_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                 const VNR_PARAM params[], int enc) {
    PROV_AES_OCB_CTX *ctx = static_cast<PROV_AES_OCB_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->aad_buf_len = 0;
    ctx->data_buf_len = 0;
    ctx->text_given = 0;
    ctx->base.enc = enc ? 1 : 0;
    if (iv != nullptr) {
        if (ivlen != ctx->base.ivlen) {
            if (ivlen < kOcbMinIv || ivlen > kOcbMaxIv) {
                PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
                return 0;
            }
            ctx->base.ivlen = ivlen;
        }
        if (!vnr_cipher_generic_initiv(&ctx->base, iv, ivlen)) return 0;
        ctx->iv_state = kIvBuffered;
    }
    if (key != nullptr) {
        if (keylen != ctx->base.keylen) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        if (!ctx->base.hw->init(&ctx->base, key, keylen)) return 0;
        // The key set-up cleared the mode's nonce state: an IV the mode had
        // taken goes to it again, under the new key, at the next update.
        if (ctx->iv_state == kIvCopied) ctx->iv_state = kIvBuffered;
    }
    return aes_ocb_set_ctx_params(vctx, params);
}

int aes_ocb_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[]) {
    return aes_ocb_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int aes_ocb_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                  const VNR_PARAM params[]) {
    return aes_ocb_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// Additional data when out is null, message data otherwise.
int process(PROV_AES_OCB_CTX *ctx, const unsigned char *in, unsigned char *out, size_t len) {
    if (out == nullptr) return CRYPTO_ocb128_aad(&ctx->ocb, in, len);
    // The path's whole-block step of the direction under way (the context
    // may change direction without a new key).
    ctx->ocb.stream = ctx->base.enc ? ctx->bulk.encrypt : ctx->bulk.decrypt;
    return ctx->base.enc ? CRYPTO_ocb128_encrypt(&ctx->ocb, in, out, len)
                         : CRYPTO_ocb128_decrypt(&ctx->ocb, in, out, len);
}

int aes_ocb_block_update(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                         size_t inl) {
    PROV_AES_OCB_CTX *ctx = static_cast<PROV_AES_OCB_CTX *>(vctx);
    if (!ctx->key_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (!update_iv(ctx)) VNR_RAISE_RETURN(ERR_LIB_PROV, iv_refusal(ctx, PROV_R_UPDATE_CALL_OUT_OF_ORDER), 0);
    if (inl == 0) {
        *outl = 0;
        return 1;
    }
    // A null output takes additional data; a null input is nothing to take.
    if (in == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The message's additional data, then its text: the order every AEAD
    // of the front end takes (OCB's hash of it would allow either, RFC 7253
    // section 4.1, but a caller of another order is in error).
    if (out == nullptr && ctx->text_given) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UPDATE_CALL_OUT_OF_ORDER, 0);
    if (out != nullptr) ctx->text_given = 1;
    unsigned char *buf = out == nullptr ? ctx->aad_buf : ctx->data_buf;
    size_t *buflen = out == nullptr ? &ctx->aad_buf_len : &ctx->data_buf_len;
    // Output over input shifted by the buffered bytes would overwrite input
    // not yet read: only the aligned form (out + buffered == in) is taken.
    if (out != nullptr && *buflen != 0 && vnr_is_partially_overlapping(out + *buflen, in, inl))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PARTIALLY_OVERLAPPING_BUFFERS, 0);
    size_t written = 0, nextblocks;
    if (*buflen != 0)
        nextblocks = vnr_cipher_fillblock(buf, buflen, kOcbBlock, &in, &inl);
    else
        nextblocks = inl & ~(kOcbBlock - 1);
    if (*buflen == kOcbBlock) {
        if (outsize < kOcbBlock) {
            PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!process(ctx, buf, out, kOcbBlock)) {
            PROV_RAISE(PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        *buflen = 0;
        written = kOcbBlock;
        if (out != nullptr) out += kOcbBlock;
    }
    if (nextblocks > 0) {
        if (outsize < written + nextblocks) {
            PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (!process(ctx, in, out, nextblocks)) {
            PROV_RAISE(PROV_R_CIPHER_OPERATION_FAILED);
            return 0;
        }
        written += nextblocks;
        in += nextblocks;
        inl -= nextblocks;
    }
    if (inl != 0 && !vnr_cipher_trailingdata(buf, buflen, kOcbBlock, &in, &inl)) return 0;
    *outl = written;
    return 1;
}

// The buffered additional data and the tag, written or compared: the
// mode's result (0 for a tag that matches when opening).  The additional
// data's partial last block and the tag are encrypted side by side (the
// tag's input does not depend on it) where the path has an ECB step; the
// AltiVec path has none and takes them in turn.
int tag_step(PROV_AES_OCB_CTX *ctx) {
    const size_t a = ctx->aad_buf_len;
    ctx->aad_buf_len = 0;
    if (a > 0 && (ctx->impl->ecb != nullptr || ctx->bulk.tail_tag != nullptr))
        return vnr_ocb128_aad_tail_and_tag(&ctx->ocb, ctx->aad_buf, a, ctx->tag, ctx->taglen, ctx->base.enc,
                                           ctx->impl->ecb, ctx->bulk.tail_tag);
    if (a > 0) CRYPTO_ocb128_aad(&ctx->ocb, ctx->aad_buf, a);  // a partial block: nothing to allocate
    return ctx->base.enc ? CRYPTO_ocb128_tag(&ctx->ocb, ctx->tag, ctx->taglen)
                         : CRYPTO_ocb128_finish(&ctx->ocb, ctx->tag, ctx->taglen);
}

int aes_ocb_block_final(void *vctx, unsigned char *out, size_t *outl, size_t outsize) {
    PROV_AES_OCB_CTX *ctx = static_cast<PROV_AES_OCB_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!ctx->key_set) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NO_KEY_SET, 0);
    if (!update_iv(ctx)) VNR_RAISE_RETURN(ERR_LIB_PROV, iv_refusal(ctx, PROV_R_FINAL_CALL_OUT_OF_ORDER), 0);
    *outl = 0;
    if (ctx->data_buf_len > 0) {
        // The final partial block goes out here: the output must hold it.
        if (outsize < ctx->data_buf_len) {
            PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
            return 0;
        }
        if (out == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NULL_OUTPUT_BUFFER, 0);
        if (!process(ctx, ctx->data_buf, out, ctx->data_buf_len)) return 0;
        *outl = ctx->data_buf_len;
        ctx->data_buf_len = 0;
    }
    // A tag length of 0 set after the IV went to the mode (which refuses it
    // with the IV) reaches here: no tag of no bytes.
    if (ctx->taglen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH, 0);
    const int r = tag_step(ctx);
    if (ctx->base.enc) {
        if (r <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_TAG_LENGTH, 0);
    } else {
        if (r != 0) return 0;
    }
    ctx->iv_state = kIvFinished;  // a new IV for the next message
    ctx->text_given = 0;
    return 1;
}

// One-shot: the same key, IV and output-size steps as update and final,
// over whole messages or parts of them; a null input finishes.
int aes_ocb_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                   size_t inl) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (in == nullptr) return aes_ocb_block_final(vctx, out, outl, outsize);
    if (out != nullptr && outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    return aes_ocb_block_update(vctx, out, outl, outsize, in, inl);
}

// The context parameters, readable (list 1) and settable (list 2).
constexpr unsigned int kGet = 1, kSet = 2;
enum class ocb_p { keylen, ivlen, taglen, iv, updated_iv, tag };
constexpr vnr::param_desc<ocb_p> kOcbDesc[] = {
    vnr::pd(ocb_p::keylen, "keylen", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(ocb_p::ivlen, "ivlen", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet),
    vnr::pd(ocb_p::taglen, "taglen", VNR_PARAM_UNSIGNED_INTEGER, kGet),
    vnr::pd(ocb_p::iv, "iv", VNR_PARAM_OCTET_STRING, kGet),
    vnr::pd(ocb_p::updated_iv, "updated-iv", VNR_PARAM_OCTET_STRING, kGet),
    vnr::pd(ocb_p::tag, "tag", VNR_PARAM_OCTET_STRING, kGet | kSet),
};
static_assert(vnr::param_table_ok(kOcbDesc));
using ocb_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kOcbDesc));

int aes_ocb_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_AES_OCB_CTX *ctx = static_cast<PROV_AES_OCB_CTX *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    // The first entry of each name counts, taken in this order.
    ocb_picked f{};
    // An open's one setting, the expected tag, without the walk.
    if (params[1].key == nullptr && is_tag(params->key))
        f.at[static_cast<size_t>(ocb_p::tag)] = params;
    else
        f = vnr::pick(params, kOcbDesc);
    const VNR_PARAM *p = f[ocb_p::tag];
    if (p != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (p->data == nullptr) {
            if (p->data_size > kOcbBlock) {
                PROV_RAISE(PROV_R_INVALID_TAG_LENGTH);
                return 0;
            }
            ctx->taglen = p->data_size;
        } else {
            if (ctx->base.enc) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
            if (p->data_size != ctx->taglen) {
                PROV_RAISE(PROV_R_INVALID_TAG_LENGTH);
                return 0;
            }
            std::memcpy(ctx->tag, p->data, p->data_size);
        }
    }
    p = f[ocb_p::ivlen];
    if (p != nullptr) {
        size_t sz;
        if (!VNR_PARAM_get_size_t(p, &sz)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (sz < kOcbMinIv || sz > kOcbMaxIv) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        if (ctx->base.ivlen != sz) {
            ctx->base.ivlen = sz;
            ctx->iv_state = kIvUninitialised;
        }
    }
    p = f[ocb_p::keylen];
    if (p != nullptr) {
        size_t keylen;
        if (!VNR_PARAM_get_size_t(p, &keylen)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (ctx->base.keylen != keylen) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    return 1;
}

int set_iv(VNR_PARAM *p, const unsigned char *iv, size_t len) {
    if (p->data_type == VNR_PARAM_OCTET_PTR) return VNR_PARAM_set_octet_ptr(p, iv, len);
    return VNR_PARAM_set_octet_string(p, iv, len);
}

// The tag of a finished encryption into p.
int get_tag(const PROV_AES_OCB_CTX *ctx, VNR_PARAM *p) {
    if (p->data_type != VNR_PARAM_OCTET_STRING) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    if (!ctx->base.enc || p->data_size != ctx->taglen) {
        PROV_RAISE(PROV_R_INVALID_TAG_LENGTH);
        return 0;
    }
    std::memcpy(p->data, ctx->tag, ctx->taglen);
    return 1;
}


int aes_ocb_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_AES_OCB_CTX *ctx = static_cast<PROV_AES_OCB_CTX *>(vctx);
    // A record layer's one question, the tag, without the walk below.
    if (params != nullptr && params[0].key != nullptr && params[1].key == nullptr && is_tag(params[0].key))
        return get_tag(ctx, params);
    const auto f = vnr::pick(params, kOcbDesc);
    VNR_PARAM *p;
    if ((p = f[ocb_p::ivlen]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->base.ivlen)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    if ((p = f[ocb_p::keylen]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->base.keylen)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    if ((p = f[ocb_p::taglen]) != nullptr && !VNR_PARAM_set_size_t(p, ctx->taglen)) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    for (ocb_p name : {ocb_p::iv, ocb_p::updated_iv}) {
        if ((p = f[name]) == nullptr) continue;
        if (ctx->base.ivlen > p->data_size) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        if (!set_iv(p, name == ocb_p::iv ? ctx->base.oiv : ctx->base.iv, ctx->base.ivlen)) {
            PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
            return 0;
        }
    }
    if ((p = f[ocb_p::tag]) != nullptr) return get_tag(ctx, p);
    return 1;
}

constexpr auto kGettable = vnr::param_list<kOcbDesc, kGet, VNR_PARAM_UNSET>();
constexpr auto kSettable = vnr::param_list<kOcbDesc, kSet, VNR_PARAM_UNSET>();
const VNR_PARAM *aes_ocb_gettable_ctx_params(void *, void *) { return kGettable.data(); }
const VNR_PARAM *aes_ocb_settable_ctx_params(void *, void *) { return kSettable.data(); }

void aes_ocb_freectx(void *vctx) {
    PROV_AES_OCB_CTX *ctx = static_cast<PROV_AES_OCB_CTX *>(vctx);
    if (ctx == nullptr) return;
    CRYPTO_ocb128_cleanup(&ctx->ocb);
    vnr_cipher_generic_release_tlsmac(&ctx->base);
    VNR_clear_free(ctx, sizeof(*ctx));
}

void *aes_ocb_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    PROV_AES_OCB_CTX *in = static_cast<PROV_AES_OCB_CTX *>(vctx);
    PROV_AES_OCB_CTX *ret = static_cast<PROV_AES_OCB_CTX *>(VNR_alloc(sizeof(*ret)));
    if (ret == nullptr) return nullptr;
    *ret = *in;
    if (!CRYPTO_ocb128_copy_context(&ret->ocb, &in->ocb, &ret->ksenc, &ret->ksdec)) {
        ret->ocb.l = nullptr;
        VNR_clear_free(ret, sizeof(*ret));
        return nullptr;
    }
    return ret;
}

template <size_t Kbits>
void *aes_ocb_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    PROV_AES_OCB_CTX *ctx = static_cast<PROV_AES_OCB_CTX *>(VNR_zalloc(sizeof(PROV_AES_OCB_CTX)));
    if (ctx == nullptr) return nullptr;
    vnr_cipher_generic_initkey(ctx, Kbits, 128, 96, EVP_CIPH_OCB_MODE,
                               PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV, &kAesOcbHw, nullptr);
    ctx->taglen = kOcbDefaultTag;
    return ctx;
}

template <size_t Kbits>
int aes_ocb_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, EVP_CIPH_OCB_MODE, PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV,
                                         Kbits, 128, 96);
}

}  // namespace

#define VNR_AES_OCB_TABLE(kbits)                                                                         \
    const VNR_DISPATCH vnr_aes_##kbits##_ocb_functions[] = {                                             \
        VNR_FN(CIPHER_NEWCTX, aes_ocb_newctx<kbits>),                                                    \
        VNR_FN(CIPHER_ENCRYPT_INIT, aes_ocb_einit),                                                      \
        VNR_FN(CIPHER_DECRYPT_INIT, aes_ocb_dinit),                                                      \
        VNR_FN(CIPHER_UPDATE, aes_ocb_block_update),                                                     \
        VNR_CIPHER_INT_UPDATES(aes_ocb_block_update, kOcbBlock),                                         \
        VNR_FN(CIPHER_FINAL, aes_ocb_block_final),                                                       \
        VNR_FN(CIPHER_CIPHER, aes_ocb_cipher),                                                           \
        VNR_FN(CIPHER_FREECTX, aes_ocb_freectx),                                                         \
        VNR_FN(CIPHER_DUPCTX, aes_ocb_dupctx),                                                           \
        VNR_FN(CIPHER_GET_PARAMS, aes_ocb_get_params<kbits>),                                            \
        VNR_FN(CIPHER_GET_CTX_PARAMS, aes_ocb_get_ctx_params),                                           \
        VNR_FN(CIPHER_SET_CTX_PARAMS, aes_ocb_set_ctx_params),                                           \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                              \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, aes_ocb_gettable_ctx_params),                                 \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, aes_ocb_settable_ctx_params),                                 \
        {0, nullptr}};

VNR_AES_OCB_TABLE(256)
VNR_AES_OCB_TABLE(192)
VNR_AES_OCB_TABLE(128)

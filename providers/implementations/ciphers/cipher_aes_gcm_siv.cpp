// The default provider's AES-GCM-SIV ciphers (RFC 8452): nonce-misuse
// resistant authenticated encryption.  Every AES block runs through an
// AES-ECB context fetched from the provider's library context (which takes
// the AES-NI or VAES path where the processor has it); POLYVAL is computed
// on the GHASH key of the byte-reversal identity of RFC 8452 Appendix A,
// with PCLMULQDQ (or VPCLMULQDQ on AVX-512) where the capability word has
// it and with the portable integer multiply of the GCM mode elsewhere (the
// row chosen when the keys are derived, internal/gcm.h).  Additional data is collected by updates
// without output; the whole message is one update with output.

#include "ciphercommon.h"
#include "cipher_siv_params.h"

#include "dravik/crypto.h"
#include "internal/ct.h"
#include "internal/endian.h"
#include "internal/err.h"
#include "internal/gcm.h"
#include "internal/mem.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#include <climits>
#include <cstring>

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

namespace {

constexpr size_t kBlock = 16;
constexpr size_t kNonce = 12;
constexpr size_t kTag = 16;

struct PROV_AES_GCM_SIV_CTX {
    EVP_CIPHER_CTX *ecb_ctx;
    unsigned char *aad;  // zero-padded to a multiple of 16
    VNR_LIB_CTX *libctx;
    void *provctx;
    size_t aad_len;
    size_t key_len;
    unsigned char key_gen_key[32];
    unsigned char msg_enc_key[32];
    unsigned char msg_auth_key[kBlock];
    unsigned char tag[kTag];
    unsigned char user_tag[kTag];
    unsigned char nonce[kNonce];
    GCM128_U128 Htable[16];
    const vnr_polyval_impl *polyval;  // the row Htable was built for (a constant row)
    unsigned int enc : 1;
    unsigned int have_user_tag : 1;
    unsigned int generated_tag : 1;
    unsigned int used_enc : 1;
    unsigned int used_dec : 1;
    unsigned int speed : 1;
    unsigned int key_set : 1;
    unsigned int message_done : 1;  // a message step ran since the init
};

inline void reverse16(unsigned char out[kBlock], const unsigned char in[kBlock]) {
    unsigned char t[kBlock];
    for (size_t i = 0; i < kBlock; ++i) t[i] = in[kBlock - 1 - i];
    std::memcpy(out, t, kBlock);
}

// POLYVAL(H, X) = ByteReverse(GHASH(mulX_GHASH(ByteReverse(H)), ByteReverse(X)))
// (RFC 8452 Appendix A): the table of the path the capability word
// selects now.
void polyval_init(PROV_AES_GCM_SIV_CTX *ctx) {
    unsigned char h[kBlock];
    reverse16(h, ctx->msg_auth_key);
    uint64_t hv[2] = {vnr::load_be64(h), vnr::load_be64(h + 8)};
    // Multiply by x in GHASH's bit order: shift right, folding 0xE1 into
    // the top byte.
    const uint64_t carry = 0 - (hv[1] & 1);
    hv[1] = (hv[1] >> 1) | (hv[0] << 63);
    hv[0] = (hv[0] >> 1) ^ (carry & 0xe100000000000000ull);
    ctx->polyval = vnr_polyval_impl_choose();
    ctx->polyval->init(ctx->Htable, hv);
    VELNOR_wipe(h, sizeof h);
    VELNOR_wipe(hv, sizeof hv);
}

bool ecb_block(EVP_CIPHER_CTX *ecb, unsigned char out[kBlock], const unsigned char in[kBlock]) {
    int outl = 0;
    return EVP_EncryptUpdate(ecb, out, &outl, in, kBlock) && outl == static_cast<int>(kBlock);
}

const char *ecb_name(size_t keylen) {
    return keylen == 16 ? "AES-128-ECB" : keylen == 24 ? "AES-192-ECB" : keylen == 32 ? "AES-256-ECB" : nullptr;
}

// RFC 8452 section 4: the message keys from the key-generating key and the
// nonce; the ECB context is left keyed with the message-encryption key.
int aes_gcm_siv_initkey(PROV_AES_GCM_SIV_CTX *ctx) {
    const char *name = ecb_name(ctx->key_len);
    if (name == nullptr) return 0;
    EVP_CIPHER *ecb = EVP_CIPHER_fetch(ctx->libctx, name, nullptr);
    unsigned char block[kBlock], out[kBlock];
    bool ok = ecb != nullptr;
    if (ok && ctx->ecb_ctx == nullptr) ok = (ctx->ecb_ctx = EVP_CIPHER_CTX_new()) != nullptr;
    ok = ok && EVP_EncryptInit_ex2(ctx->ecb_ctx, ecb, ctx->key_gen_key, nullptr, nullptr) &&
         EVP_CIPHER_CTX_set_padding(ctx->ecb_ctx, 0);
    std::memcpy(block + 4, ctx->nonce, kNonce);
    const uint32_t blocks = 2 + static_cast<uint32_t>(ctx->key_len / 8);
    for (uint32_t i = 0; ok && i < blocks; ++i) {
        vnr::store_le32(block, i);
        ok = ecb_block(ctx->ecb_ctx, out, block);
        if (i < 2)
            std::memcpy(ctx->msg_auth_key + 8 * i, out, 8);
        else
            std::memcpy(ctx->msg_enc_key + 8 * (i - 2), out, 8);
    }
    ok = ok && EVP_EncryptInit_ex2(ctx->ecb_ctx, ecb, ctx->msg_enc_key, nullptr, nullptr) &&
         EVP_CIPHER_CTX_set_padding(ctx->ecb_ctx, 0);
    VELNOR_wipe(out, sizeof out);
    EVP_CIPHER_free(ecb);
    if (!ok) {
        EVP_CIPHER_CTX_free(ctx->ecb_ctx);
        ctx->ecb_ctx = nullptr;
        return 0;
    }
    polyval_init(ctx);
    ctx->used_enc = 0;
    ctx->used_dec = 0;
    return 1;
}

// CTR with a 32-bit little-endian counter in the first four bytes (no
// carry into the others); 0 when an ECB call failed (every block is still
// processed).
// Counters built and keystream made per run of this many blocks, each run
// one call of the ECB cipher.
constexpr size_t kCtrRunBlocks = 64;

int aes_gcm_siv_ctr32(PROV_AES_GCM_SIV_CTX *ctx, const unsigned char init_counter[kBlock], unsigned char *out,
                      const unsigned char *in, size_t len) {
    unsigned char counters[kCtrRunBlocks * kBlock], ks[kCtrRunBlocks * kBlock];
    // The initial counter is the tag, which travels in the clear.
    vnr::ct::declassify(init_counter, kBlock);
    uint32_t c = vnr::load_le32(init_counter);
    int ok = 1;
    // The twelve fixed bytes once; each run writes only the counters.
    const size_t slots = len < sizeof ks ? (len + kBlock - 1) / kBlock : kCtrRunBlocks;
    for (size_t b = 0; b < slots; ++b) std::memcpy(counters + b * kBlock + 4, init_counter + 4, kBlock - 4);
    while (len > 0) {
        const size_t n = len < sizeof ks ? len : sizeof ks;
        const size_t blocks = (n + kBlock - 1) / kBlock;
        for (size_t b = 0; b < blocks; ++b) vnr::store_le32(counters + b * kBlock, c++);
        int outl = 0;
        const int bytes = static_cast<int>(blocks * kBlock);
        if (!EVP_EncryptUpdate(ctx->ecb_ctx, ks, &outl, counters, bytes) || outl != bytes) {
            ok = 0;
            std::memset(ks, 0, sizeof ks);
        }
        size_t i = 0;
        for (; i + 8 <= n; i += 8) vnr::store_le64(out + i, vnr::load_le64(in + i) ^ vnr::load_le64(ks + i));
        for (; i < n; ++i) out[i] = static_cast<unsigned char>(in[i] ^ ks[i]);
        in += n;
        out += n;
        len -= n;
    }
    VELNOR_wipe(ks, sizeof ks);
    return ok;
}

// The tag over the collected additional data and the plaintext (RFC 8452
// section 4).
int aes_gcm_siv_tag(PROV_AES_GCM_SIV_CTX *ctx, const unsigned char *plaintext, size_t len) {
    unsigned char s[kBlock] = {}, padded[kBlock], lengths[kBlock];
    const vnr_polyval_impl *pv = ctx->polyval;
    if (ctx->aad != nullptr) pv->hash(s, ctx->Htable, ctx->aad, (ctx->aad_len + kBlock - 1) & ~(kBlock - 1));
    const size_t whole = len & ~(kBlock - 1);
    if (whole > 0) pv->hash(s, ctx->Htable, plaintext, whole);
    if (len > whole) {
        std::memset(padded, 0, kBlock);
        std::memcpy(padded, plaintext + whole, len - whole);
        pv->hash(s, ctx->Htable, padded, kBlock);
    }
    vnr::store_le64(lengths, static_cast<uint64_t>(ctx->aad_len) * 8);
    vnr::store_le64(lengths + 8, static_cast<uint64_t>(len) * 8);
    pv->hash(s, ctx->Htable, lengths, kBlock);
    for (size_t i = 0; i < kNonce; ++i) s[i] ^= ctx->nonce[i];
    s[15] &= 0x7f;
    const int ok = ecb_block(ctx->ecb_ctx, ctx->tag, s);
    VELNOR_wipe(padded, sizeof padded);
    return ok;
}

void drop_aad(PROV_AES_GCM_SIV_CTX *ctx) {
    if (ctx->aad != nullptr) VNR_clear_free(ctx->aad, (ctx->aad_len + kBlock - 1) & ~(kBlock - 1));
    ctx->aad = nullptr;
    ctx->aad_len = 0;
}

int aes_gcm_siv_cipher_step(PROV_AES_GCM_SIV_CTX *ctx, unsigned char *out, const unsigned char *in, size_t len) {
    if (in == nullptr) {
        // A message of additional data only is sealed or opened here as an
        // empty plaintext, so its tag is made or checked all the same.
        unsigned char none[1] = {0};
        if (!ctx->message_done && !aes_gcm_siv_cipher_step(ctx, none, none, 0)) return 0;
        if (ctx->enc) return ctx->generated_tag;
        return ctx->generated_tag && ctx->have_user_tag &&
               CRYPTO_compare_const_time(ctx->tag, ctx->user_tag, kTag) == 0;
    }
    if (out == nullptr) {
        if (len == 0) {
            drop_aad(ctx);
            return 1;
        }
        const size_t old_pad = (ctx->aad_len + kBlock - 1) & ~(kBlock - 1);
        if (len > SIZE_MAX - ctx->aad_len - kBlock) return 0;
        const size_t total = ctx->aad_len + len;
        const size_t padded = (total + kBlock - 1) & ~(kBlock - 1);
        auto *p = static_cast<unsigned char *>(VNR_clear_realloc(ctx->aad, old_pad, padded));
        if (p == nullptr) return 0;
        ctx->aad = p;
        std::memcpy(p + ctx->aad_len, in, len);
        std::memset(p + total, 0, padded - total);
        ctx->aad_len = total;
        return 1;
    }
    if (ctx->ecb_ctx == nullptr) return 0;
    ctx->generated_tag = 0;
    ctx->message_done = 1;
    unsigned char counter[kBlock];
    int ok;
    if (ctx->enc) {
        if (ctx->used_enc && !ctx->speed) return 0;
        ok = aes_gcm_siv_tag(ctx, in, len);
        std::memcpy(counter, ctx->tag, kBlock);
        counter[15] |= 0x80;
        ok = ok && aes_gcm_siv_ctr32(ctx, counter, out, in, len);
        ctx->used_enc = 1;
    } else {
        if (ctx->used_dec && !ctx->speed) return 0;
        std::memcpy(counter, ctx->user_tag, kBlock);
        counter[15] |= 0x80;
        ok = aes_gcm_siv_ctr32(ctx, counter, out, in, len);
        ok = ok && aes_gcm_siv_tag(ctx, out, len);
        ctx->used_dec = 1;
    }
    ctx->generated_tag = ok ? 1 : 0;
    return ok;
}

int aes_gcm_siv_set_ctx_params(void *vctx, const VNR_PARAM params[]);

int aes_gcm_siv_init(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                     const VNR_PARAM params[], int enc) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr)) return 0;
    ctx->enc = enc ? 1 : 0;
    if (key != nullptr) {
        if (keylen != ctx->key_len) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
        std::memcpy(ctx->key_gen_key, key, keylen);
        ctx->key_set = 1;
    }
    if (iv != nullptr) {
        if (ivlen != kNonce) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
        std::memcpy(ctx->nonce, iv, kNonce);
    }
    // A new message: the additional data of the previous one does not
    // carry over into its tag.
    drop_aad(ctx);
    ctx->generated_tag = 0;
    ctx->message_done = 0;
    if (!aes_gcm_siv_initkey(ctx)) return 0;
    return aes_gcm_siv_set_ctx_params(vctx, params);
}

int aes_gcm_siv_einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                      const VNR_PARAM params[]) {
    return aes_gcm_siv_init(vctx, key, keylen, iv, ivlen, params, 1);
}

int aes_gcm_siv_dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
                      const VNR_PARAM params[]) {
    return aes_gcm_siv_init(vctx, key, keylen, iv, ivlen, params, 0);
}

// Without a key the message keys would be derived from an all-zero one.
bool key_ready(const PROV_AES_GCM_SIV_CTX *ctx) {
    if (ctx->key_set) return true;
    PROV_RAISE(PROV_R_NO_KEY_SET);
    return false;
}

int aes_gcm_siv_cipher(void *vctx, unsigned char *out, size_t *outl, size_t outsize, const unsigned char *in,
                       size_t inl) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !key_ready(ctx)) return 0;
    if (out != nullptr && outsize < inl) {
        PROV_RAISE(PROV_R_OUTPUT_BUFFER_TOO_SMALL);
        return 0;
    }
    if (!aes_gcm_siv_cipher_step(ctx, out, in, inl)) return 0;
    if (outl != nullptr) *outl = in == nullptr ? 0 : inl;
    return 1;
}

int aes_gcm_siv_stream_final(void *vctx, unsigned char *, size_t *outl, size_t) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (!vnr_prov_is_running(nullptr) || !key_ready(ctx)) return 0;
    if (!aes_gcm_siv_cipher_step(ctx, nullptr, nullptr, 0)) return 0;
    if (outl != nullptr) *outl = 0;
    return 1;
}

int aes_gcm_siv_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    return vnr_siv_get_ctx_params(params, ctx->enc && ctx->generated_tag, ctx->tag, kTag, ctx->key_len);
}

int aes_gcm_siv_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    // The nonce is 96 bits (RFC 8452 section 4).
    if (!vnr_cipher_fixed_ivlen_param(params, kNonce)) return 0;
    const VNR_PARAM *p = VNR_PARAM_find_const(params, "tag");
    if (p != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING || p->data_size != kTag) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (!ctx->enc) {
            std::memcpy(ctx->user_tag, p->data, kTag);
            ctx->have_user_tag = 1;
        }
    }
    unsigned int speed = 0;
    bool present = false;
    if (!vnr_siv_get_speed(params, &speed, &present)) return 0;
    if (present) ctx->speed = speed != 0;
    return vnr_siv_check_keylen(params, ctx->key_len, true);
}

void aes_gcm_siv_freectx(void *vctx) {
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(vctx);
    if (ctx == nullptr) return;
    drop_aad(ctx);
    EVP_CIPHER_CTX_free(ctx->ecb_ctx);
    VNR_clear_free(ctx, sizeof(*ctx));
}

void *aes_gcm_siv_dupctx(void *vctx) {
    if (!vnr_prov_is_running(nullptr) || vctx == nullptr) return nullptr;
    const PROV_AES_GCM_SIV_CTX *in = static_cast<const PROV_AES_GCM_SIV_CTX *>(vctx);
    PROV_AES_GCM_SIV_CTX *ret = static_cast<PROV_AES_GCM_SIV_CTX *>(VNR_alloc(sizeof(*ret)));
    if (ret == nullptr) return nullptr;
    *ret = *in;
    ret->ecb_ctx = nullptr;
    ret->aad = nullptr;
    const size_t padded = (in->aad_len + kBlock - 1) & ~(kBlock - 1);
    bool ok = true;
    if (in->aad != nullptr) {
        ret->aad = static_cast<unsigned char *>(VNR_alloc(padded));
        ok = ret->aad != nullptr;
        if (ok) std::memcpy(ret->aad, in->aad, padded);
    }
    if (ok && in->ecb_ctx != nullptr) {
        ok = (ret->ecb_ctx = EVP_CIPHER_CTX_new()) != nullptr && EVP_CIPHER_CTX_copy(ret->ecb_ctx, in->ecb_ctx);
    }
    if (!ok) {
        aes_gcm_siv_freectx(ret);
        return nullptr;
    }
    return ret;
}

template <size_t Kbits>
void *aes_gcm_siv_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    PROV_AES_GCM_SIV_CTX *ctx = static_cast<PROV_AES_GCM_SIV_CTX *>(VNR_zalloc(sizeof(PROV_AES_GCM_SIV_CTX)));
    if (ctx == nullptr) return nullptr;
    ctx->key_len = Kbits / 8;
    ctx->provctx = provctx;
    if (provctx != nullptr) ctx->libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    return ctx;
}

template <size_t Kbits>
int aes_gcm_siv_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, PROV_CIPH_GCM_SIV_MODE,
                                         PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_CUSTOM_IV, Kbits, 8, 96);
}

}  // namespace

#define VNR_AES_GCM_SIV_TABLE(kbits)                                                                      \
    const VNR_DISPATCH vnr_aes_##kbits##_gcm_siv_functions[] = {                                          \
        VNR_FN(CIPHER_NEWCTX, aes_gcm_siv_newctx<kbits>),                                                 \
        VNR_FN(CIPHER_FREECTX, aes_gcm_siv_freectx),                                                      \
        VNR_FN(CIPHER_DUPCTX, aes_gcm_siv_dupctx),                                                        \
        VNR_FN(CIPHER_ENCRYPT_INIT, aes_gcm_siv_einit),                                                   \
        VNR_FN(CIPHER_DECRYPT_INIT, aes_gcm_siv_dinit),                                                   \
        VNR_FN(CIPHER_UPDATE, aes_gcm_siv_cipher),                                                        \
        VNR_FN(CIPHER_FINAL, aes_gcm_siv_stream_final),                                                   \
        VNR_FN(CIPHER_CIPHER, aes_gcm_siv_cipher),                                                        \
        VNR_FN(CIPHER_GET_PARAMS, aes_gcm_siv_get_params<kbits>),                                         \
        VNR_FN(CIPHER_GET_CTX_PARAMS, aes_gcm_siv_get_ctx_params),                                        \
        VNR_FN(CIPHER_SET_CTX_PARAMS, aes_gcm_siv_set_ctx_params),                                        \
        VNR_FN(CIPHER_GETTABLE_PARAMS, vnr_cipher_generic_gettable_params),                               \
        VNR_FN(CIPHER_GETTABLE_CTX_PARAMS, vnr_siv_gettable_ctx_params),                                  \
        VNR_FN(CIPHER_SETTABLE_CTX_PARAMS, vnr_siv_settable_ctx_params),                                  \
        {0, nullptr}};

VNR_AES_GCM_SIV_TABLE(128)
VNR_AES_GCM_SIV_TABLE(192)
VNR_AES_GCM_SIV_TABLE(256)

// The legacy provider's RC4 and RC4-40 stream ciphers and RC4-HMAC-MD5, RC4
// with the HMAC-MD5 record MAC of the TLS record layer: in TLS mode one
// call MACs and encrypts a record, or decrypts and verifies it.

#include "cipher_legacy.h"

#include "dravik/crypto.h"
#include "dravik/md5.h"
#include "dravik/rc4.h"
#include "internal/err.h"
#include "prov/proverr.h"
#include "tables/ciphers.h"

#define PROV_RAISE(reason) VNR_RAISE(ERR_LIB_PROV, (reason))

using namespace vnr_legacy;

namespace {

constexpr size_t kNoPayload = ~size_t{0};
constexpr size_t kMacSize = 16;  // MD5

struct PROV_RC4_CTX {
    PROV_CIPHER_CTX base;
    RC4_KEY ks;
};

struct PROV_RC4_HMAC_MD5_CTX {
    PROV_CIPHER_CTX base;
    RC4_KEY ks;
    MD5_CTX head, tail, md;
    size_t payload_length;
    size_t tls_aad_pad_sz;
};

// A key of no bytes gives no keystream key at all; it is refused.
int rc4_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
    if (len < 1) {
        PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    RC4_set_key(&as<PROV_RC4_CTX>(c)->ks, static_cast<int>(len > 256 ? 256 : len), key);
    return 1;
}

int rc4_cipher(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    RC4_crypt(&as<PROV_RC4_CTX>(c)->ks, len, in, out);
    return 1;
}

constexpr PROV_CIPHER_HW kRc4Hw = {rc4_init, rc4_cipher, copyctx<PROV_RC4_CTX>};

using HCtx = PROV_RC4_HMAC_MD5_CTX;

int rc4_hmac_md5_init(PROV_CIPHER_CTX *c, const unsigned char *key, size_t len) {
    if (len < 1) {
        PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
        return 0;
    }
    HCtx *ctx = as<HCtx>(c);
    RC4_set_key(&ctx->ks, static_cast<int>(len > 256 ? 256 : len), key);
    MD5_Init(&ctx->head);
    ctx->tail = ctx->head;
    ctx->md = ctx->head;
    ctx->payload_length = kNoPayload;
    c->removetlsfixed = kMacSize;  // the stream update strips the MAC after a TLS decryption
    return 1;
}

void mac_key(HCtx *ctx, const unsigned char *key, size_t len) {
    unsigned char block[64] = {0};
    if (len > sizeof block) {
        MD5_Init(&ctx->head);
        MD5_Update(&ctx->head, key, len);
        MD5_Final(block, &ctx->head);
    } else {
        std::memcpy(block, key, len);
    }
    for (auto &b : block) b ^= 0x36;
    MD5_Init(&ctx->head);
    MD5_Update(&ctx->head, block, sizeof block);
    for (auto &b : block) b ^= 0x36 ^ 0x5C;
    MD5_Init(&ctx->tail);
    MD5_Update(&ctx->tail, block, sizeof block);
    VELNOR_wipe(block, sizeof block);
}

// The 13-byte TLS header (sequence number, type, version, length); when
// decrypting, its length loses the MAC.  Returns the MAC size, 0 for a bad
// header.
size_t tls_aad(HCtx *ctx, unsigned char *aad, size_t len) {
    if (len != 13) return 0;
    size_t l = size_t{aad[11]} << 8 | aad[12];
    if (!ctx->base.enc) {
        if (l < kMacSize) return 0;
        l -= kMacSize;
        aad[11] = static_cast<unsigned char>(l >> 8);
        aad[12] = static_cast<unsigned char>(l);
    }
    ctx->payload_length = l;
    ctx->md = ctx->head;
    MD5_Update(&ctx->md, aad, 13);
    return kMacSize;
}

int rc4_hmac_md5_cipher(PROV_CIPHER_CTX *c, unsigned char *out, const unsigned char *in, size_t len) {
    HCtx *ctx = as<HCtx>(c);
    size_t plen = ctx->payload_length;
    if (plen != kNoPayload && len != plen + kMacSize) return 0;
    if (c->enc) {
        if (plen == kNoPayload) plen = len;
        MD5_Update(&ctx->md, in, plen);
        if (plen != len) {  // TLS mode: payload, then its HMAC, under one keystream
            if (in != out) std::memcpy(out, in, plen);
            MD5_Final(out + plen, &ctx->md);
            ctx->md = ctx->tail;
            MD5_Update(&ctx->md, out + plen, kMacSize);
            MD5_Final(out + plen, &ctx->md);
            RC4_crypt(&ctx->ks, len, out, out);
        } else {
            RC4_crypt(&ctx->ks, len, in, out);
        }
    } else {
        RC4_crypt(&ctx->ks, len, in, out);
        if (plen != kNoPayload) {
            unsigned char mac[kMacSize];
            MD5_Update(&ctx->md, out, plen);
            MD5_Final(mac, &ctx->md);
            ctx->md = ctx->tail;
            MD5_Update(&ctx->md, mac, kMacSize);
            MD5_Final(mac, &ctx->md);
            const int bad = CRYPTO_compare_const_time(mac, out + plen, kMacSize);
            VELNOR_wipe(mac, sizeof mac);
            if (bad) {
                // No unauthenticated plaintext is left behind.
                VELNOR_wipe(out, len);
                return 0;
            }
        } else {
            MD5_Update(&ctx->md, out, len);
        }
    }
    ctx->payload_length = kNoPayload;
    return 1;
}

constexpr PROV_CIPHER_HW kRc4HmacMd5Hw = {rc4_hmac_md5_init, rc4_hmac_md5_cipher, copyctx<HCtx>};

int rc4_hmac_md5_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    HCtx *ctx = static_cast<HCtx *>(vctx);
    if (params == nullptr || params->key == nullptr) return 1;
    const VNR_PARAM *p;
    size_t sz;
    if ((p = VNR_PARAM_find_const(params, "keylen")) != nullptr) {
        if (!VNR_PARAM_get_size_t(p, &sz)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (sz != ctx->base.keylen) {
            PROV_RAISE(PROV_R_INVALID_KEY_LENGTH);
            return 0;
        }
    }
    if ((p = VNR_PARAM_find_const(params, "ivlen")) != nullptr) {
        if (!VNR_PARAM_get_size_t(p, &sz)) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        if (sz != ctx->base.ivlen) {
            PROV_RAISE(PROV_R_INVALID_IV_LENGTH);
            return 0;
        }
    }
    if ((p = VNR_PARAM_find_const(params, "tlsaad")) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        sz = tls_aad(ctx, static_cast<unsigned char *>(p->data), p->data_size);
        if (sz == 0) {
            PROV_RAISE(PROV_R_INVALID_DATA);
            return 0;
        }
        ctx->tls_aad_pad_sz = sz;
    }
    if ((p = VNR_PARAM_find_const(params, "mackey")) != nullptr) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) {
            PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
            return 0;
        }
        mac_key(ctx, static_cast<const unsigned char *>(p->data), p->data_size);
    }
    if ((p = VNR_PARAM_find_const(params, "tls-version")) != nullptr &&
        !VNR_PARAM_get_uint(p, &ctx->base.tlsversion)) {
        PROV_RAISE(PROV_R_FAILED_TO_GET_PARAMETER);
        return 0;
    }
    return 1;
}

int rc4_hmac_md5_get_ctx_params(void *vctx, VNR_PARAM params[]) {
    HCtx *ctx = static_cast<HCtx *>(vctx);
    VNR_PARAM *p;
    if (((p = VNR_PARAM_find(params, "keylen")) != nullptr && !VNR_PARAM_set_size_t(p, ctx->base.keylen)) ||
        ((p = VNR_PARAM_find(params, "ivlen")) != nullptr && !VNR_PARAM_set_size_t(p, ctx->base.ivlen)) ||
        ((p = VNR_PARAM_find(params, "tlsaadpad")) != nullptr && !VNR_PARAM_set_size_t(p, ctx->tls_aad_pad_sz))) {
        PROV_RAISE(PROV_R_FAILED_TO_SET_PARAMETER);
        return 0;
    }
    return 1;
}

template <class Ctx, int (*SetParams)(void *, const VNR_PARAM[])>
int einit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
          const VNR_PARAM params[]) {
    if (!vnr_cipher_generic_einit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return SetParams(vctx, params);
}
template <class Ctx, int (*SetParams)(void *, const VNR_PARAM[])>
int dinit(void *vctx, const unsigned char *key, size_t keylen, const unsigned char *iv, size_t ivlen,
          const VNR_PARAM params[]) {
    if (!vnr_cipher_generic_dinit(vctx, key, keylen, iv, ivlen, nullptr)) return 0;
    return SetParams(vctx, params);
}

template <size_t Kbits>
void *rc4_newctx(void *provctx) {
    return newctx<PROV_RC4_CTX>(provctx, Kbits, 8, 0, 0, PROV_CIPHER_FLAG_VARIABLE_LENGTH, &kRc4Hw);
}
template <size_t Kbits>
int rc4_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, 0, PROV_CIPHER_FLAG_VARIABLE_LENGTH, Kbits, 8, 0);
}

constexpr uint64_t kHmacFlags = PROV_CIPHER_FLAG_AEAD | PROV_CIPHER_FLAG_VARIABLE_LENGTH;
void *rc4_hmac_md5_newctx(void *provctx) {
    HCtx *ctx = newctx<HCtx>(provctx, 128, 8, 0, 0, kHmacFlags, &kRc4HmacMd5Hw);
    if (ctx != nullptr) ctx->payload_length = kNoPayload;
    return ctx;
}
int rc4_hmac_md5_get_params(VNR_PARAM params[]) {
    return vnr_cipher_generic_get_params(params, 0, kHmacFlags, 128, 8, 0);
}

constexpr VNR_PARAM param(const char *key, unsigned int type) { return {key, type, nullptr, 0, VNR_PARAM_UNSET}; }
const VNR_PARAM kHmacGettable[] = {param("keylen", VNR_PARAM_UNSIGNED_INTEGER),
                                   param("ivlen", VNR_PARAM_UNSIGNED_INTEGER),
                                   param("tlsaadpad", VNR_PARAM_UNSIGNED_INTEGER),
                                   {nullptr, 0, nullptr, 0, 0}};
const VNR_PARAM kHmacSettable[] = {param("keylen", VNR_PARAM_UNSIGNED_INTEGER),
                                   param("ivlen", VNR_PARAM_UNSIGNED_INTEGER),
                                   param("tlsaad", VNR_PARAM_OCTET_STRING),
                                   {nullptr, 0, nullptr, 0, 0}};
const VNR_PARAM *hmac_gettable(void *, void *) { return kHmacGettable; }
const VNR_PARAM *hmac_settable(void *, void *) { return kHmacSettable; }

}  // namespace

#define VNR_RC4_TABLE(sym, kbits)                                                                           \
    const VNR_DISPATCH sym[] = {                                                                            \
        {VNR_FUNC_CIPHER_NEWCTX, VNR_CIPHER_FN(rc4_newctx<kbits>)},                                         \
        {VNR_FUNC_CIPHER_FREECTX, VNR_CIPHER_FN(freectx<PROV_RC4_CTX>)},                                    \
        {VNR_FUNC_CIPHER_DUPCTX, VNR_CIPHER_FN(dupctx<PROV_RC4_CTX>)},                                      \
        {VNR_FUNC_CIPHER_ENCRYPT_INIT,                                                                      \
         VNR_CIPHER_FN((einit<PROV_RC4_CTX, vnr_cipher_var_keylen_set_ctx_params>))},                       \
        {VNR_FUNC_CIPHER_DECRYPT_INIT,                                                                      \
         VNR_CIPHER_FN((dinit<PROV_RC4_CTX, vnr_cipher_var_keylen_set_ctx_params>))},                       \
        {VNR_FUNC_CIPHER_UPDATE, VNR_CIPHER_FN(vnr_cipher_generic_stream_update)},                          \
        {VNR_FUNC_CIPHER_FINAL, VNR_CIPHER_FN(vnr_cipher_generic_stream_final)},                            \
        {VNR_FUNC_CIPHER_CIPHER, VNR_CIPHER_FN(vnr_cipher_generic_cipher)},                                 \
        {VNR_FUNC_CIPHER_GET_PARAMS, VNR_CIPHER_FN(rc4_get_params<kbits>)},                                 \
        {VNR_FUNC_CIPHER_GET_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_get_ctx_params)},                 \
        {VNR_FUNC_CIPHER_SET_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_var_keylen_set_ctx_params)},              \
        {VNR_FUNC_CIPHER_GETTABLE_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_params)},               \
        {VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_ctx_params)},       \
        {VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS, VNR_CIPHER_FN(vnr_cipher_var_keylen_settable_ctx_params)},    \
        {0, nullptr}};

VNR_RC4_TABLE(vnr_rc4128_functions, 128)
VNR_RC4_TABLE(vnr_rc440_functions, 40)

const VNR_DISPATCH vnr_rc4_hmac_md5_functions[] = {
    {VNR_FUNC_CIPHER_NEWCTX, VNR_CIPHER_FN(rc4_hmac_md5_newctx)},
    {VNR_FUNC_CIPHER_FREECTX, VNR_CIPHER_FN(freectx<HCtx>)},
    {VNR_FUNC_CIPHER_DUPCTX, VNR_CIPHER_FN(dupctx<HCtx>)},
    {VNR_FUNC_CIPHER_ENCRYPT_INIT, VNR_CIPHER_FN((einit<HCtx, rc4_hmac_md5_set_ctx_params>))},
    {VNR_FUNC_CIPHER_DECRYPT_INIT, VNR_CIPHER_FN((dinit<HCtx, rc4_hmac_md5_set_ctx_params>))},
    {VNR_FUNC_CIPHER_UPDATE, VNR_CIPHER_FN(vnr_cipher_generic_stream_update)},
    {VNR_FUNC_CIPHER_FINAL, VNR_CIPHER_FN(vnr_cipher_generic_stream_final)},
    {VNR_FUNC_CIPHER_CIPHER, VNR_CIPHER_FN(vnr_cipher_generic_cipher)},
    {VNR_FUNC_CIPHER_GET_PARAMS, VNR_CIPHER_FN(rc4_hmac_md5_get_params)},
    {VNR_FUNC_CIPHER_GET_CTX_PARAMS, VNR_CIPHER_FN(rc4_hmac_md5_get_ctx_params)},
    {VNR_FUNC_CIPHER_SET_CTX_PARAMS, VNR_CIPHER_FN(rc4_hmac_md5_set_ctx_params)},
    {VNR_FUNC_CIPHER_GETTABLE_PARAMS, VNR_CIPHER_FN(vnr_cipher_generic_gettable_params)},
    {VNR_FUNC_CIPHER_GETTABLE_CTX_PARAMS, VNR_CIPHER_FN(hmac_gettable)},
    {VNR_FUNC_CIPHER_SETTABLE_CTX_PARAMS, VNR_CIPHER_FN(hmac_settable)},
    {0, nullptr}};

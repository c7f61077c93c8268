// The provider HMAC: the HMAC core over a held digest, with the TLS record
// mode in which the record layer's constant-time digest computes the MAC of
// a CBC-protected record.

#include "dravik/hmac.h"
#include "internal/mem.h"
#include "internal/params.h"
#include "internal/standin/ssl3_cbc.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"
#include "tables/macs.h"

#include <cstring>

namespace {

constexpr size_t kTlsHeaderSize = 13;

struct PROV_HMAC_CTX {
    PROV_CTX *provctx;
    HMAC_CTX *ctx;
    PROV_DIGEST digest;
    unsigned char *key;
    size_t keylen;
    size_t tls_data_size;
    unsigned char tls_header[16];
    int tls_header_set;
    unsigned char tls_mac_out[EVP_MAX_MD_SIZE];
    size_t tls_mac_out_size;
};

void hmac_free(void *vmacctx) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    if (!macctx) return;
    HMAC_CTX_free(macctx->ctx);
    vnr_prov_digest_reset(&macctx->digest);
    if (macctx->key) VNR_clear_free(macctx->key, macctx->keylen);
    VNR_clear_free(macctx, sizeof *macctx);
}

void *hmac_new(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *macctx = static_cast<PROV_HMAC_CTX *>(VNR_zalloc(sizeof(PROV_HMAC_CTX)));
    if (!macctx) return nullptr;
    if (!(macctx->ctx = HMAC_CTX_new())) {
        VNR_free(macctx);
        return nullptr;
    }
    macctx->provctx = static_cast<PROV_CTX *>(provctx);
    return macctx;
}

void *hmac_dup(void *vsrc) {
    auto *src = static_cast<PROV_HMAC_CTX *>(vsrc);
    if (!vnr_prov_is_running(src->provctx)) return nullptr;
    auto *dst = static_cast<PROV_HMAC_CTX *>(hmac_new(src->provctx));
    if (!dst) return nullptr;
    HMAC_CTX *ctx = dst->ctx;
    *dst = *src;
    dst->ctx = ctx;
    dst->key = nullptr;
    std::memset(&dst->digest, 0, sizeof dst->digest);
    if (!HMAC_CTX_copy(dst->ctx, src->ctx) || !vnr_prov_digest_copy(&dst->digest, &src->digest)) {
        hmac_free(dst);
        return nullptr;
    }
    if (src->key) {
        dst->key = static_cast<unsigned char *>(VNR_alloc(src->keylen > 0 ? src->keylen : 1));
        if (!dst->key) {
            hmac_free(dst);
            return nullptr;
        }
        std::memcpy(dst->key, src->key, src->keylen);
    }
    return dst;
}

size_t hmac_size(PROV_HMAC_CTX *macctx) { return HMAC_size(macctx->ctx); }

int hmac_block_size(PROV_HMAC_CTX *macctx) {
    const EVP_MD *md = vnr_prov_digest_md(&macctx->digest);
    return md ? EVP_MD_get_block_size(md) : 0;
}

int hmac_setkey(PROV_HMAC_CTX *macctx, const unsigned char *key, size_t keylen) {
    // A key of the length already held reuses its buffer: a generator that
    // rekeys at every step allocates nothing.
    if (macctx->key && macctx->keylen != keylen) {
        VNR_clear_free(macctx->key, macctx->keylen);
        macctx->key = nullptr;
    }
    // The HMAC core takes an int length.
    if (keylen > 0x7fffffff) return 0;
    if (!macctx->key) macctx->key = static_cast<unsigned char *>(VNR_alloc(keylen > 0 ? keylen : 1));
    if (!macctx->key) return 0;
    if (keylen) std::memmove(macctx->key, key, keylen);
    macctx->keylen = keylen;
    const EVP_MD *digest = vnr_prov_digest_md(&macctx->digest);
    if (key || (macctx->tls_data_size == 0 && digest))
        return HMAC_Init_ex(macctx->ctx, key, static_cast<int>(keylen), digest,
                            vnr_prov_digest_engine(&macctx->digest));
    return 1;
}

int hmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]);

int hmac_init(void *vmacctx, const unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    if (!vnr_prov_is_running(macctx->provctx) || !hmac_set_ctx_params(macctx, params)) return 0;
    if (key) return hmac_setkey(macctx, key, keylen);
    // Restart with the key set before.
    return HMAC_Init_ex(macctx->ctx, nullptr, 0, nullptr, nullptr);
}

int hmac_update(void *vmacctx, const unsigned char *data, size_t datalen) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    if (macctx->tls_data_size > 0) {
        // The record header comes first, alone.
        if (!macctx->tls_header_set) {
            if (datalen != kTlsHeaderSize) return 0;
            std::memcpy(macctx->tls_header, data, datalen);
            macctx->tls_header_set = 1;
            return 1;
        }
        // The record: data plus MAC plus padding, of public length.
        if (datalen > macctx->tls_data_size) return 0;
        return ssl3_cbc_record_digest(vnr_prov_digest_md(&macctx->digest), macctx->tls_mac_out,
                                      &macctx->tls_mac_out_size, macctx->tls_header, data, datalen,
                                      macctx->tls_data_size, macctx->key, macctx->keylen, 0);
    }
    return HMAC_Update(macctx->ctx, data, datalen);
}

int hmac_final(void *vmacctx, unsigned char *out, size_t *outl, size_t outsize) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    (void)outsize;
    if (!vnr_prov_is_running(macctx->provctx)) return 0;
    if (macctx->tls_data_size > 0) {
        if (macctx->tls_mac_out_size == 0) return 0;
        if (outl) *outl = macctx->tls_mac_out_size;
        std::memcpy(out, macctx->tls_mac_out, macctx->tls_mac_out_size);
        return 1;
    }
    unsigned int hlen = 0;
    if (!HMAC_Final(macctx->ctx, out, &hlen)) return 0;
    *outl = hlen;
    return 1;
}

constexpr VNR_PARAM kKnownGettableCtxParams[] = {
    {"size", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"block-size", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *hmac_gettable_ctx_params(void *, void *) { return kKnownGettableCtxParams; }

int hmac_get_ctx_params(void *vmacctx, VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    VNR_PARAM *p;
    if ((p = VNR_PARAM_find(params, "size")) && !VNR_PARAM_set_size_t(p, hmac_size(macctx))) return 0;
    if ((p = VNR_PARAM_find(params, "block-size")) && !VNR_PARAM_set_int(p, hmac_block_size(macctx))) return 0;
    return 1;
}

constexpr VNR_PARAM kKnownSettableCtxParams[] = {
    {"digest", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"properties", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"key", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"digest-noinit", VNR_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"digest-oneshot", VNR_PARAM_INTEGER, nullptr, sizeof(int), 0},
    {"tls-data-size", VNR_PARAM_UNSIGNED_INTEGER, nullptr, sizeof(size_t), 0},
    {nullptr, 0, nullptr, 0, 0},
};
const VNR_PARAM *hmac_settable_ctx_params(void *, void *) { return kKnownSettableCtxParams; }

int hmac_set_ctx_params(void *vmacctx, const VNR_PARAM params[]) {
    auto *macctx = static_cast<PROV_HMAC_CTX *>(vmacctx);
    if (!params || !params->key) return 1;
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(macctx->provctx);
    if (!vnr_prov_digest_load_from_params(&macctx->digest, params, libctx)) return 0;
    const VNR_PARAM *p;
    if ((p = VNR_PARAM_find_const(params, "key"))) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) return 0;
        if (!hmac_setkey(macctx, static_cast<const unsigned char *>(p->data), p->data_size)) return 0;
    }
    if ((p = VNR_PARAM_find_const(params, "tls-data-size")) && !VNR_PARAM_get_size_t(p, &macctx->tls_data_size))
        return 0;
    return 1;
}

}  // namespace

const VNR_DISPATCH vnr_hmac_functions[] = {
    VNR_FN(MAC_NEWCTX, hmac_new),
    VNR_FN(MAC_DUPCTX, hmac_dup),
    VNR_FN(MAC_FREECTX, hmac_free),
    VNR_FN(MAC_INIT, hmac_init),
    VNR_FN(MAC_UPDATE, hmac_update),
    VNR_FN(MAC_FINAL, hmac_final),
    VNR_FN(MAC_GETTABLE_CTX_PARAMS, hmac_gettable_ctx_params),
    VNR_FN(MAC_GET_CTX_PARAMS, hmac_get_ctx_params),
    VNR_FN(MAC_SETTABLE_CTX_PARAMS, hmac_settable_ctx_params),
    VNR_FN(MAC_SET_CTX_PARAMS, hmac_set_ctx_params),
    {0, nullptr},
};

// The X25519 and X448 key exchanges (RFC 7748 section 6) over the ECX_KEY
// records of their key manager: the shared secret is the raw function
// output, 32 or 56 bytes, with no derivation step and no parameters.  The
// two tables share every function but the new-context one, which fixes the
// key length the context accepts.

#include "dravik/core.h"
#include "dravik/err.h"
#include "internal/dispatch.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "prov/params_table.h"
#include "prov/proverr.h"
#include "prov/provider_ctx.h"
#include "tables/keyexch.h"

namespace {

struct vnr_ecx_exch_context {
    uint32_t keylen;  // 32 (X25519) or 56 (X448)
    ECX_KEY *key;
    ECX_KEY *peerkey;
};

template <uint32_t Keylen>
void *ecx_newctx(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    auto *ctx = static_cast<vnr_ecx_exch_context *>(VNR_zalloc(sizeof(vnr_ecx_exch_context)));
    if (ctx) ctx->keylen = Keylen;
    return ctx;
}

// Replaces the key in slot by key, which must have the context's length.
// The slot keeps its key on failure.
int ecx_set_key(vnr_ecx_exch_context *ctx, ECX_KEY *key, ECX_KEY *vnr_ecx_exch_context::*slot) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    if (!ctx || !key || key->keylen != ctx->keylen || !vnr_ecx_key_up_ref(key)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, 0);
    }
    vnr_ecx_key_free(ctx->*slot);
    ctx->*slot = key;
    return 1;
}

int ecx_init(void *vctx, void *vkey, const VNR_PARAM[]) {
    return ecx_set_key(static_cast<vnr_ecx_exch_context *>(vctx), static_cast<ECX_KEY *>(vkey),
                       &vnr_ecx_exch_context::key);
}

int ecx_set_peer(void *vctx, void *vkey) {
    return ecx_set_key(static_cast<vnr_ecx_exch_context *>(vctx), static_cast<ECX_KEY *>(vkey),
                       &vnr_ecx_exch_context::peerkey);
}

int ecx_derive(void *vctx, unsigned char *secret, size_t *secretlen, size_t outlen) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    auto *ctx = static_cast<vnr_ecx_exch_context *>(vctx);
    return vnr_ecx_compute_key(ctx->peerkey, ctx->key, ctx->keylen, secret, secretlen, outlen);
}

void ecx_freectx(void *vctx) {
    auto *ctx = static_cast<vnr_ecx_exch_context *>(vctx);
    if (!ctx) return;
    vnr_ecx_key_free(ctx->key);
    vnr_ecx_key_free(ctx->peerkey);
    VNR_free(ctx);
}

void *ecx_dupctx(void *vsrc) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    auto *src = static_cast<vnr_ecx_exch_context *>(vsrc);
    auto *dst = static_cast<vnr_ecx_exch_context *>(VNR_zalloc(sizeof(vnr_ecx_exch_context)));
    if (!dst) return nullptr;
    *dst = *src;
    if (dst->key && !vnr_ecx_key_up_ref(dst->key)) {
        VNR_free(dst);
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, nullptr);
    }
    if (dst->peerkey && !vnr_ecx_key_up_ref(dst->peerkey)) {
        vnr_ecx_key_free(dst->key);
        VNR_free(dst);
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_INTERNAL_ERROR, nullptr);
    }
    return dst;
}

int ecx_get_ctx_params(void *, VNR_PARAM[]) { return 1; }

constexpr VNR_PARAM kNoParams[] = {{nullptr, 0, nullptr, 0, 0}};

#define ECX_EXCH_TABLE(KEYLEN)                                              \
    {                                                                       \
        VNR_FN(KEYEXCH_NEWCTX, ecx_newctx<KEYLEN>), VNR_FN(KEYEXCH_INIT, ecx_init), \
            VNR_FN(KEYEXCH_DERIVE, ecx_derive), VNR_FN(KEYEXCH_SET_PEER, ecx_set_peer), \
            VNR_FN(KEYEXCH_FREECTX, ecx_freectx), VNR_FN(KEYEXCH_DUPCTX, ecx_dupctx), \
            VNR_FN(KEYEXCH_GET_CTX_PARAMS, ecx_get_ctx_params),             \
            VNR_FN(KEYEXCH_GETTABLE_CTX_PARAMS, vnr_prov::params_table<kNoParams>), {0, nullptr}, \
    }

}  // namespace

const VNR_DISPATCH vnr_x25519_keyexch_functions[] = ECX_EXCH_TABLE(32);
const VNR_DISPATCH vnr_x448_keyexch_functions[] = ECX_EXCH_TABLE(56);

// What the MAC and key-derivation method records share: construction,
// reference counting, the name services and the context-parameter calls.
// Both records begin with provider, name number, type name, description and
// reference count, and their contexts hold a method and an algctx.
#pragma once

#include "internal/dispatch.h"
#include "internal/evp.h"
#include "internal/evp_mac.h"
#include "internal/mem.h"

namespace vnr_evp {

template <typename R>
R *record_new(int name_id, const VNR_ALGORITHM *algodef) {
    auto *r = static_cast<R *>(VNR_zalloc(sizeof(R)));
    if (!r) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, nullptr);
    r->name_id = name_id;
    r->refcnt.init(1);
    if (!(r->type_name = vnr_algorithm_first_name(algodef))) {
        VNR_free(r);
        return nullptr;
    }
    r->description = algodef->algorithm_description;
    return r;
}

template <typename R>
void record_destroy(R *r) {
    VNR_free(r->type_name);
    vnr_provider_free(r->prov);
    VNR_free(r);
}

// Takes the provider reference of a consistent record; destroys it otherwise.
template <typename R>
R *record_finish(R *r, bool consistent, VNR_PROVIDER *prov) {
    if (!consistent) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        record_destroy(r);
        return nullptr;
    }
    if (prov && !vnr_provider_up_ref(prov)) {
        record_destroy(r);
        return nullptr;
    }
    r->prov = prov;
    return r;
}

template <typename R>
int record_up_ref(R *r) {
    r->refcnt.up();
    return 1;
}

template <typename R>
void record_free(R *r) {
    if (r && r->refcnt.down() <= 0) record_destroy(r);
}

template <typename R>
int record_is_a(const R *r, const char *name) {
    return r ? evp_is_a(r->prov, r->name_id, nullptr, name) : 0;
}

template <typename R>
int record_names_do_all(const R *r, EVP_MAC_KDF_names_fn fn, void *data) {
    return r && r->prov ? evp_names_do_all(r->prov, r->name_id, fn, data) : 1;
}

template <typename R>
void *record_provctx(const R *r) {
    return r ? evp_provctx(r->prov) : nullptr;
}

// The slot of a dispatch entry, filled from the first entry only.
template <typename F>
bool fill(vnr::callback<F> &slot, std::type_identity_t<F> fn) {
    return evp_fill_once(slot, fn);
}

// A context with its algctx, created through the method's newctx.  The
// reference on the method is taken by the caller.
template <typename C, typename R>
C *ctx_alloc(R *meth) {
    auto *ctx = static_cast<C *>(VNR_zalloc(sizeof(C)));
    if (ctx) ctx->meth = meth;
    return ctx;
}

template <typename C>
void ctx_free(C *ctx) {
    if (!ctx) return;
    if (ctx->meth && ctx->meth->freectx) ctx->meth->freectx(ctx->algctx);
    ctx->algctx = nullptr;
    record_free(ctx->meth);
    VNR_free(ctx);
}

// The duplicate of a context (null without algctx or dupctx).
template <typename C>
C *ctx_dup(const C *src) {
    if (!src || !src->algctx || !src->meth || !src->meth->dupctx) return nullptr;
    auto *dst = static_cast<C *>(VNR_zalloc(sizeof(C)));
    if (!dst) return nullptr;
    dst->meth = src->meth;
    if (!record_up_ref(dst->meth)) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_EVP_LIB);
        VNR_free(dst);
        return nullptr;
    }
    dst->algctx = src->meth->dupctx(src->algctx);
    if (!dst->algctx) {
        ctx_free(dst);
        return nullptr;
    }
    return dst;
}

template <typename C>
int ctx_get_params(C *ctx, VNR_PARAM params[]) {
    if (ctx->meth->get_ctx_params) return ctx->meth->get_ctx_params(ctx->algctx, params);
    return 1;
}

template <typename C>
int ctx_set_params(C *ctx, const VNR_PARAM params[]) {
    if (ctx->meth->set_ctx_params) return ctx->meth->set_ctx_params(ctx->algctx, params);
    return 1;
}

template <typename C, typename F>
const VNR_PARAM *ctx_descriptors(C *ctx, F fn) {
    if (!ctx || !ctx->meth || !(ctx->meth->*fn)) return nullptr;
    return (ctx->meth->*fn)(ctx->algctx, record_provctx(ctx->meth));
}

template <typename R, typename F>
const VNR_PARAM *record_ctx_descriptors(const R *r, F fn) {
    if (!r || !(r->*fn)) return nullptr;
    return (r->*fn)(nullptr, record_provctx(r));
}

template <typename R>
const VNR_PARAM *record_descriptors(const R *r) {
    if (!r || !r->gettable_params) return nullptr;
    return r->gettable_params(record_provctx(r));
}

template <typename R>
int record_get_params(const R *r, VNR_PARAM params[]) {
    if (r && r->get_params) return r->get_params(params);
    return 1;
}

}  // namespace vnr_evp

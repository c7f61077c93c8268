// What the fetched method records share: construction, reference counting,
// the name services and the context-parameter calls.  The MAC and
// key-derivation records, the key managers and the key operation methods
// (internal/evp_methods.h) all hold a provider, name number, type name,
// description and reference count; the MAC and key-derivation contexts hold
// a method and an algctx.
#pragma once

#include "internal/dispatch.h"
#include "internal/evp_record.h"
#include "internal/evp_mac.h"
#include "internal/mem.h"

namespace vnr_evp {

// A plain count tells how many references are left; a shared count
// (vnr::shared_count) whether the last one went, and frees its shards with
// the record.
inline bool count_was_last(int32_t left) { return left <= 0; }
inline bool count_was_last(bool last) { return last; }
inline void count_release(vnr::refcount &) {}
inline void count_release(vnr::shared_count &c) { c.release_memory(); }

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
    count_release(r->refcnt);
    VNR_free(r);
}

// Takes the provider reference of a consistent record; destroys it otherwise.
// A family whose failed provider reference has a reason of its own names it
// in prov_reason (0: the provider's own entries tell).
template <typename R>
R *record_finish(R *r, bool consistent, VNR_PROVIDER *prov, int prov_reason = 0) {
    if (!consistent) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        record_destroy(r);
        return nullptr;
    }
    if (prov && !vnr_provider_up_ref(prov)) {
        if (prov_reason) VNR_RAISE(ERR_LIB_EVP, prov_reason);
        record_destroy(r);
        return nullptr;
    }
    r->prov = prov;
    return r;
}

template <typename R>
int record_up_ref(R *r) {
    if (r) r->refcnt.up();
    return 1;
}

template <typename R>
void record_free(R *r) {
    if (r && count_was_last(r->refcnt.down())) record_destroy(r);
}

// The method store's own reference to a record with a shared count.
template <typename R>
int record_hold(R *r) {
    r->refcnt.hold();
    return 1;
}

template <typename R>
void record_let_go(R *r) {
    if (r->refcnt.let_go()) record_destroy(r);
}

// The fetch of one family of records with a shared count: operation Op,
// records built by Ctor.
template <typename R, int Op, void *(*Ctor)(int, const VNR_ALGORITHM *, VNR_PROVIDER *)>
struct shared_family {
    static int up_ref(void *m) { return record_up_ref(static_cast<R *>(m)); }
    static void free(void *m) { record_free(static_cast<R *>(m)); }
    static int hold(void *m) { return record_hold(static_cast<R *>(m)); }
    static void let_go(void *m) { record_let_go(static_cast<R *>(m)); }

    static R *fetch(VNR_LIB_CTX *libctx, const char *name, const char *properties) {
        return static_cast<R *>(evp_generic_fetch(libctx, Op, name, properties, Ctor, up_ref, free, hold, let_go));
    }
    static R *fetch_from_prov(VNR_PROVIDER *prov, const char *name, const char *properties) {
        return static_cast<R *>(
            evp_generic_fetch_from_prov(prov, Op, name, properties, Ctor, up_ref, free, hold, let_go));
    }
    static void do_all(VNR_LIB_CTX *libctx, void (*fn)(R *method, void *arg), void *arg) {
        evp_do_all_provided_of<R>(libctx, Op, fn, arg, Ctor, up_ref, free, hold, let_go);
    }
};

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

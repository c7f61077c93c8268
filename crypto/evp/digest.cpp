// The digest front end: digest records built from providers' dispatch
// tables, the digest context and its init, update, final, extendable
// output, copies, controls and parameters, and the one-shot digests.
//
// A context runs on its provider's digest context, or, for records that an
// engine hands out, method-built records and contexts flagged no-init, on
// the record's own functions over the context's md_data ("legacy path").
// A static record given to an init is replaced by the implementation
// fetched under its name.

#include "internal/evp.h"
#include "internal/evp_record.h"

#include "dravik/asn1.h"
#include "dravik/engine.h"
#include "dravik/objects.h"
#include "internal/area.h"
#include "internal/core.h"
#include "internal/engine.h"
#include "internal/engine_block.h"
#include "internal/dispatch.h"
#include "internal/err.h"
#include "internal/evp_legacy.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "internal/shake_md.h"
#include "internal/slot_stub.h"

#include <climits>
#include <cstdint>
#include <cstring>

void *evp_md_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);

namespace {

constexpr unsigned long kSignatureOps = EVP_PKEY_OP_TYPE_SIG;

EVP_MD *evp_md_new() {
    auto *md = static_cast<EVP_MD *>(VNR_zalloc(sizeof(EVP_MD)));
    if (md) md->refcnt.init(1);
    return md;
}

bool test_flag(const EVP_MD_CTX *ctx, unsigned long flag) { return (ctx->flags & flag) != 0; }

// The legacy functions of static records need the state of their core; a
// context that has none must not run them.
bool legacy_state_missing(const EVP_MD_CTX *ctx) {
    return ctx->md_data == nullptr && vnr_md_legacy_needs_state(ctx->digest);
}

// Runs the legacy cleanup and frees the legacy data (kept for reuse when
// the context asks for it, unless forced).
void cleanup_old_md_data(EVP_MD_CTX *ctx, int force) {
    const EVP_MD *md = ctx->digest;
    if (!md) return;
    if (md->cleanup && !test_flag(ctx, EVP_MD_CTX_FLAG_CLEANED)) vnr_call(md->cleanup, ctx);
    if (ctx->md_data && md->ctx_size > 0 && (!test_flag(ctx, EVP_MD_CTX_FLAG_REUSE) || force)) {
        VNR_clear_free(ctx->md_data, static_cast<size_t>(md->ctx_size));
        ctx->md_data = nullptr;
    }
}

// The bound key context's calls go through its method table (md_ops):
// the key layer is above this one.
void free_owned_pkey_ctx(EVP_PKEY_CTX *pctx) {
    if (pctx) pctx->md_ops->free(pctx);
}

// Drops the bound key context, freed unless it belongs to its owner.
void free_pkey_ctx(EVP_MD_CTX *ctx) {
    if (!test_flag(ctx, EVP_MD_CTX_FLAG_KEEP_PKEY_CTX)) free_owned_pkey_ctx(ctx->pctx);
    ctx->pctx = nullptr;
}

void *signature_algctx(const EVP_MD_CTX *ctx) { return ctx->pctx->md_ops->signature_algctx(ctx->pctx); }

// A signature operation with a provider context behind the bound key
// context, if any: its operation word, else 0.
int signature_operation(const EVP_MD_CTX *ctx) {
    if (!ctx->pctx) return 0;
    const vnr_md_pkey_ops *ops = ctx->pctx->md_ops;
    int op = ops->operation(ctx->pctx);
    if ((op & kSignatureOps) == 0 || ops->signature_algctx(ctx->pctx) == nullptr) return 0;
    return op;
}

// The signature method's digest-parameter functions when the bound key
// context digests for a signature.
bool digest_signing(const EVP_MD_CTX *ctx, vnr_signature_digest_params *p) {
    int op = signature_operation(ctx);
    if (op != EVP_PKEY_OP_SIGNCTX && op != EVP_PKEY_OP_VERIFYCTX) return false;
    const vnr_md_pkey_ops *ops = ctx->pctx->md_ops;
    *p = ops->signature_md_params(ops->signature(ctx->pctx));
    return true;
}

void *provider_ctx(const EVP_MD *md) { return md ? evp_provctx(md->prov) : nullptr; }

// A context that runs on this provider digest already, with nothing else
// bound (no key context, engine or legacy data), restarts in place: the
// provider's init resets its state, and the context keeps its record, its
// reference and its provider context.  That is what the general path below
// does for it too, minus the engine look-up, which can only find an engine
// once a digest engine table exists (the configuration step before the
// first look-up ran when this context was first initialised).  The table's
// presence is one acquire load (engine_table_in_use, inline), so that the
// restart keeps no frame; a record whose init is not native code (restarts
// unset) or that was given a cleanup takes the general path.
bool restarts_in_place(const EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl) {
    const EVP_MD *d = ctx->digest;
    if (impl != nullptr || d == nullptr || (type != nullptr && type != d)) return false;
    // Nothing else bound: the four are tested as one word (all loads from
    // the context, one branch).
    const uintptr_t bound = reinterpret_cast<uintptr_t>(ctx->pctx) | reinterpret_cast<uintptr_t>(ctx->engine) |
                            reinterpret_cast<uintptr_t>(ctx->md_data) | (ctx->flags & EVP_MD_CTX_FLAG_NO_INIT);
    return bound == 0 && ctx->algctx != nullptr && ctx->fetched_digest == d && d->restarts &&
           d->cleanup == nullptr && !engine_table_in_use(&vnr_g().engine.digest_table);
}

// The output size EVP_MD_CTX_get_size_ex found before for the same two
// records and keeps (the test it makes first, see evp_md_ctx_st), read
// here without the call on every final.
bool size_cached(const EVP_MD_CTX *ctx) {
    return ctx->size_digest != nullptr && ctx->size_digest == ctx->digest && ctx->size_reqdigest == ctx->reqdigest &&
           (!ctx->size_asked || ctx->pctx == nullptr);
}

// Parameters at init may set the output size: a size asked of the
// provider context is asked again (see evp_md_ctx_st).
void drop_size_for_params(EVP_MD_CTX *ctx, const VNR_PARAM params[]) {
    if (params != nullptr && params->key != nullptr && ctx->size_asked) ctx->size_digest = nullptr;
}

// Every init but the restart in place (out of line: the restart keeps no
// frame).
[[gnu::noinline]] int md_init_general(EVP_MD_CTX *ctx, const EVP_MD *type, const VNR_PARAM params[], ENGINE *impl) {
    if (int op = signature_operation(ctx)) {
        const vnr_md_pkey_ops *ops = ctx->pctx->md_ops;
        if (op == EVP_PKEY_OP_SIGNCTX) return ops->sign_init(ctx, nullptr, type, impl, nullptr);
        if (op == EVP_PKEY_OP_VERIFYCTX) return ops->verify_init(ctx, nullptr, type, impl, nullptr);
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
    }
    ctx->flags &= ~(EVP_MD_CTX_FLAG_CLEANED | EVP_MD_CTX_FLAG_FINALISED);
    if (type) {
        ctx->reqdigest = type;
    } else if (ctx->digest) {
        type = ctx->digest;
    } else {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_DIGEST_SET, 0);
    }

    if (!(ctx->engine && ctx->digest && type->type == ctx->digest->type)) {
        ENGINE_finish(ctx->engine);
        ctx->engine = nullptr;
        ENGINE *tmpimpl = impl ? nullptr : ENGINE_get_digest_engine(type->type);

        if (!impl && !tmpimpl && !test_flag(ctx, EVP_MD_CTX_FLAG_NO_INIT) && type->origin != EVP_ORIGIN_METH) {
            // The provider path.
            cleanup_old_md_data(ctx, 1);
            if (ctx->digest == type) {
                if (!type->prov) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
            } else if (!evp_md_ctx_free_algctx(ctx)) {
                return 0;
            }
            if (!type->prov) {
                const char *name = type->type == 0 ? "NULL" : OBJ_nid2shortname(type->type);
                EVP_MD *provmd = EVP_MD_fetch(nullptr, name, "");
                if (!provmd) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
                type = provmd;
                EVP_MD_free(ctx->fetched_digest);
                ctx->fetched_digest = provmd;
            }
            if (type->prov && ctx->fetched_digest != type) {
                EVP_MD_up_ref(const_cast<EVP_MD *>(type));
                EVP_MD_free(ctx->fetched_digest);
                ctx->fetched_digest = const_cast<EVP_MD *>(type);
            }
            // A record the context did not have: its size is asked anew
            // (the one it replaces may be freed and its place reused).
            if (ctx->digest != type) ctx->size_digest = nullptr;
            ctx->digest = type;
            if (!ctx->algctx) {
                ctx->algctx = type->newctx ? type->newctx(provider_ctx(type)) : nullptr;
                if (!ctx->algctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
            }
            if (!type->dinit) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
            drop_size_for_params(ctx, params);
            return type->dinit(ctx->algctx, params);
        }

        // The legacy path.
        if (!evp_md_ctx_free_algctx(ctx)) return 0;
        if (ctx->digest == ctx->fetched_digest) ctx->digest = nullptr;
        EVP_MD_free(ctx->fetched_digest);
        ctx->fetched_digest = nullptr;
        if (!evp_legacy_engine_method(&impl, tmpimpl, &type, ENGINE_get_digest, type->type)) return 0;
        ctx->engine = impl;
        if (ctx->digest != type) {
            cleanup_old_md_data(ctx, 1);
            ctx->digest = type;
            if (!test_flag(ctx, EVP_MD_CTX_FLAG_NO_INIT) && type->ctx_size > 0) {
                ctx->update = type->update;
                ctx->md_data = VNR_zalloc(static_cast<size_t>(type->ctx_size));
                if (!ctx->md_data) return 0;
            }
        }
    }

    if (ctx->pctx) {
        const vnr_md_pkey_ops *ops = ctx->pctx->md_ops;
        int op = ops->operation(ctx->pctx);
        if ((op & kSignatureOps) == 0 || ops->signature(ctx->pctx) == nullptr) {
            int r = ops->ctrl(ctx->pctx, -1, kSignatureOps, EVP_PKEY_CTRL_DIGESTINIT, 0, ctx);
            if (r <= 0 && r != -2) return 0;
        }
    }
    if (test_flag(ctx, EVP_MD_CTX_FLAG_NO_INIT)) return 1;
    // A record whose functions need a state it does not declare (a static
    // record reached through an engine, or a copy of one that declares no
    // state size) is refused rather than run on no state.
    if (!ctx->digest->init || legacy_state_missing(ctx)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    }
    return vnr_call(ctx->digest->init, ctx);
}

[[gnu::always_inline]] inline int evp_md_init_internal(EVP_MD_CTX *ctx, const EVP_MD *type, const VNR_PARAM params[],
                                                      ENGINE *impl) {
    if (!restarts_in_place(ctx, type, impl)) return md_init_general(ctx, type, params, impl);
    // Both read before the stores below (which the compiler cannot tell
    // apart from them).
    const auto dinit = ctx->digest->dinit.get();
    void *algctx = ctx->algctx;
    ctx->flags &= ~(EVP_MD_CTX_FLAG_CLEANED | EVP_MD_CTX_FLAG_FINALISED);
    if (type) ctx->reqdigest = type;
    drop_size_for_params(ctx, params);
    return dinit(algctx, params);
}

// A legacy final step common to the plain and the extendable-output final.
int legacy_final(EVP_MD_CTX *ctx, unsigned char *md) {
    const EVP_MD *d = ctx->digest;
    int ret = vnr_call(d->final, ctx, md);
    if (d->cleanup) {
        vnr_call(d->cleanup, ctx);
        ctx->flags |= EVP_MD_CTX_FLAG_CLEANED;
    }
    if (ctx->md_data && d->ctx_size > 0) VELNOR_wipe(ctx->md_data, static_cast<size_t>(d->ctx_size));
    return ret;
}

void md_ctx_reset(EVP_MD_CTX *ctx, int force) {
    free_pkey_ctx(ctx);
    evp_md_ctx_drop_digest(ctx, force, 0);
    VELNOR_wipe(ctx, sizeof *ctx);
}

// A provider's final of mdsize bytes (final: its native function or its
// callback), the context marked finalised, and the count as the caller's
// unsigned int.
template <typename Final>
[[gnu::always_inline]] inline int provider_final(EVP_MD_CTX *ctx, Final final, unsigned char *md, unsigned int *isize,
                                                 size_t mdsize) {
    // Marked first: the context is finished whatever the provider answers,
    // and nothing of it is needed after the call but the count.
    ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
    size_t size = 0;
    const int ret = final(ctx->algctx, md, &size, mdsize);
    if (isize == nullptr) return ret;
    if (size <= UINT_MAX) [[likely]] {
        *isize = static_cast<unsigned int>(size);
        return ret;
    }
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
}

// Every final but a provider's with the size kept (out of line: the common
// final keeps a small frame).
[[gnu::noinline]] int digest_final_general(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *isize);

// Out of line, so that the one-call path of EVP_DigestUpdate keeps no frame.
[[gnu::noinline]] int digest_update_slow(EVP_MD_CTX *ctx, const void *data, size_t count) {
    if (test_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
    if (int op = signature_operation(ctx)) {
        const vnr_md_pkey_ops *ops = ctx->pctx->md_ops;
        if (op == EVP_PKEY_OP_SIGNCTX) return ops->sign_update(ctx, data, count);
        if (op == EVP_PKEY_OP_VERIFYCTX) return ops->verify_update(ctx, data, count);
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
    }
    const EVP_MD *md = ctx->digest;
    if (!md || !md->prov || test_flag(ctx, EVP_MD_CTX_FLAG_NO_INIT))
        return ctx->update ? vnr_call(ctx->update, ctx, data, count) : 0;
    // A provider digest without its context was never initialised (a
    // digest-sign init that failed after choosing the digest leaves one).
    if (!md->dupdate || !ctx->algctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UPDATE_ERROR, 0);
    return md->dupdate(ctx->algctx, static_cast<const unsigned char *>(data), count);
}

// The update step: a provider digest in native code, not finalised, for
// no signature, is one call (a tail call from the operation).
[[gnu::always_inline]] inline int digest_update(EVP_MD_CTX *ctx, const void *data, size_t count) {
    if (count == 0) return 1;
    const EVP_MD *md = ctx->digest;
    const uintptr_t busy = reinterpret_cast<uintptr_t>(ctx->pctx) |
                           (ctx->flags & (EVP_MD_CTX_FLAG_FINALISED | EVP_MD_CTX_FLAG_NO_INIT));
    if (__builtin_expect(busy == 0 && md != nullptr && md->updates && ctx->algctx != nullptr, 1))
        return md->dupdate.get()(ctx->algctx, static_cast<const unsigned char *>(data), count);
    return digest_update_slow(ctx, data, count);
}

// The final step: a provider digest in native code whose size the context
// keeps (a size is kept only for a provider record, and is above 0), no
// key context, not finalised, is the provider's final and the flag, with
// the checks and reasons of the general path out of line.
[[gnu::always_inline]] inline int digest_final(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *isize) {
    const EVP_MD *d = ctx->digest;
    if (__builtin_expect(d != nullptr && ctx->size_digest == d && ctx->size_reqdigest == ctx->reqdigest &&
                             (reinterpret_cast<uintptr_t>(ctx->pctx) |
                              (ctx->flags & EVP_MD_CTX_FLAG_FINALISED)) == 0 &&
                             d->finishes && ctx->algctx != nullptr,
                         1))
        return provider_final(ctx, d->dfinal.get(), md, isize, static_cast<size_t>(ctx->size));
    return digest_final_general(ctx, md, isize);
}

// The kind functions of the generic fetch.
void *md_from_algorithm_fn(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    return evp_md_from_algorithm(name_id, algodef, prov);
}

int evp_md_cache_constants(EVP_MD *md) {
    size_t blksz = 0, mdsize = 0;
    int algid_absent = 0, xof = 0, size_kept = 0;
    // "size-kept-at-init" is left 0 by a provider that does not know it.
    VNR_PARAM params[6] = {
        VNR_PARAM_make_size_t("blocksize", &blksz),
        VNR_PARAM_make_size_t("size", &mdsize),
        VNR_PARAM_make_int("xof", &xof),
        VNR_PARAM_make_int("algid-absent", &algid_absent),
        VNR_PARAM_make_int("size-kept-at-init", &size_kept),
        VNR_PARAM_make_end(),
    };
    int ok = evp_do_md_get_params(md, params);
    if (ok <= 0 || mdsize > INT_MAX || blksz > INT_MAX) return 0;
    md->block_size = static_cast<int>(blksz);
    md->md_size = static_cast<int>(mdsize);
    if (xof) md->flags |= EVP_MD_FLAG_XOF;
    if (algid_absent) md->flags |= EVP_MD_FLAG_DIGALGID_ABSENT;
    md->size_kept_at_init = size_kept != 0 && !xof;
    md->restarts = md->prov != nullptr && md->dinit != nullptr && !md->dinit.is_68k() && md->origin != EVP_ORIGIN_METH;
    md->updates = md->prov != nullptr && md->dupdate != nullptr && !md->dupdate.is_68k();
    md->finishes = md->prov != nullptr && md->dfinal != nullptr && !md->dfinal.is_68k();
    return 1;
}

template <typename F>
void fill_once(vnr::callback<F> &slot, std::type_identity_t<F> fn, int *count = nullptr) {
    if (evp_fill_once(slot, fn) && count) ++*count;
}

}  // namespace

void *evp_md_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    EVP_MD *md = evp_md_new();
    if (!md) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, nullptr);
    if (!evp_record_start(md, &EVP_MD::type, EVP_MD_get_type, OBJ_NAME_TYPE_MD_METH, name_id, algodef, prov)) {
        EVP_MD_free(md);
        return nullptr;
    }

    int fncnt = 0;
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_DIGEST_NEWCTX:
            fill_once(md->newctx, vnr::dispatch_fn<vnr::func::DIGEST_NEWCTX>(fns), &fncnt);
            break;
        case VNR_FUNC_DIGEST_INIT: fill_once(md->dinit, vnr::dispatch_fn<vnr::func::DIGEST_INIT>(fns), &fncnt); break;
        case VNR_FUNC_DIGEST_UPDATE:
            fill_once(md->dupdate, vnr::dispatch_fn<vnr::func::DIGEST_UPDATE>(fns), &fncnt);
            break;
        case VNR_FUNC_DIGEST_FINAL:
            fill_once(md->dfinal, vnr::dispatch_fn<vnr::func::DIGEST_FINAL>(fns), &fncnt);
            break;
        case VNR_FUNC_DIGEST_SQUEEZE:
            fill_once(md->dsqueeze, vnr::dispatch_fn<vnr::func::DIGEST_SQUEEZE>(fns), &fncnt);
            break;
        case VNR_FUNC_DIGEST_DIGEST: fill_once(md->digest, vnr::dispatch_fn<vnr::func::DIGEST_DIGEST>(fns)); break;
        case VNR_FUNC_DIGEST_FREECTX:
            fill_once(md->freectx, vnr::dispatch_fn<vnr::func::DIGEST_FREECTX>(fns), &fncnt);
            break;
        case VNR_FUNC_DIGEST_DUPCTX: fill_once(md->dupctx, vnr::dispatch_fn<vnr::func::DIGEST_DUPCTX>(fns)); break;
        case VNR_FUNC_DIGEST_COPYCTX: fill_once(md->copyctx, vnr::dispatch_fn<vnr::func::DIGEST_COPYCTX>(fns)); break;
        case VNR_FUNC_DIGEST_GET_PARAMS:
            fill_once(md->get_params, vnr::dispatch_fn<vnr::func::DIGEST_GET_PARAMS>(fns));
            break;
        case VNR_FUNC_DIGEST_SET_CTX_PARAMS:
            fill_once(md->set_ctx_params, vnr::dispatch_fn<vnr::func::DIGEST_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_DIGEST_GET_CTX_PARAMS:
            fill_once(md->get_ctx_params, vnr::dispatch_fn<vnr::func::DIGEST_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_DIGEST_GETTABLE_PARAMS:
            fill_once(md->gettable_params, vnr::dispatch_fn<vnr::func::DIGEST_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_DIGEST_SETTABLE_CTX_PARAMS:
            fill_once(md->settable_ctx_params, vnr::dispatch_fn<vnr::func::DIGEST_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_DIGEST_GETTABLE_CTX_PARAMS:
            fill_once(md->gettable_ctx_params, vnr::dispatch_fn<vnr::func::DIGEST_GETTABLE_CTX_PARAMS>(fns));
            break;
        default: break;
        }
    }
    // Either a one-shot digest alone, or the context functions (without or
    // with squeeze).
    if (!((fncnt == 0 && md->digest) || fncnt == 5 || fncnt == 6)) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INVALID_PROVIDER_FUNCTIONS);
        EVP_MD_free(md);
        return nullptr;
    }
    if (prov && !vnr_provider_up_ref(prov)) {
        EVP_MD_free(md);
        return nullptr;
    }
    md->prov = prov;
    if (!evp_md_cache_constants(md)) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_CACHE_CONSTANTS_FAILED);
        EVP_MD_free(md);
        return nullptr;
    }
    return md;
}

int evp_md_up_ref(void *md) { return EVP_MD_up_ref(static_cast<EVP_MD *>(md)); }
void evp_md_free(void *md) { EVP_MD_free(static_cast<EVP_MD *>(md)); }
int evp_md_hold(void *md) { return evp_record_hold(static_cast<EVP_MD *>(md)); }
void evp_md_let_go(void *md) {
    if (evp_record_let_go(static_cast<EVP_MD *>(md))) evp_md_free_int(static_cast<EVP_MD *>(md));
}

extern "C" {

EVP_MD *EVP_MD_fetch(VNR_LIB_CTX *ctx, const char *algorithm, const char *properties) {
    return static_cast<EVP_MD *>(evp_generic_fetch(ctx, VNR_OP_DIGEST, algorithm, properties, md_from_algorithm_fn,
                                                   evp_md_up_ref, evp_md_free));
}

void EVP_MD_do_all_provided(VNR_LIB_CTX *libctx, EVP_MD_provided_fn fn, void *arg) {
    evp_do_all_provided_of<EVP_MD>(libctx, VNR_OP_DIGEST, fn, arg, md_from_algorithm_fn, evp_md_up_ref, evp_md_free);
}

int EVP_MD_up_ref(EVP_MD *md) { return evp_record_up_ref(md); }

void EVP_MD_free(EVP_MD *md) {
    if (evp_record_drop(md)) evp_md_free_int(md);
}

int EVP_MD_get_params(const EVP_MD *digest, VNR_PARAM params[]) {
    if (digest && digest->get_params) return digest->get_params(params);
    return 0;
}

const VNR_PARAM *EVP_MD_gettable_params(const EVP_MD *digest) {
    return evp_descriptors_of(digest, &EVP_MD::gettable_params);
}

const VNR_PARAM *EVP_MD_gettable_ctx_params(const EVP_MD *md) {
    return evp_ctx_descriptors_of(md, &EVP_MD::gettable_ctx_params, nullptr);
}

const VNR_PARAM *EVP_MD_settable_ctx_params(const EVP_MD *md) {
    return evp_ctx_descriptors_of(md, &EVP_MD::settable_ctx_params, nullptr);
}

EVP_MD_CTX *EVP_MD_CTX_new(void) { return static_cast<EVP_MD_CTX *>(VNR_zalloc(sizeof(EVP_MD_CTX))); }

int EVP_MD_CTX_reset(EVP_MD_CTX *ctx) {
    if (!ctx) return 1;
    // Forced: data kept for reuse would be lost with the wiped context.
    md_ctx_reset(ctx, 1);
    return 1;
}

void EVP_MD_CTX_free(EVP_MD_CTX *ctx) {
    if (!ctx) return;
    EVP_MD_CTX_reset(ctx);
    VNR_free(ctx);
}

int EVP_DigestInit_ex(EVP_MD_CTX *ctx, const EVP_MD *type, ENGINE *impl) {
    return evp_md_init_internal(ctx, type, nullptr, impl);
}

int EVP_DigestInit_ex2(EVP_MD_CTX *ctx, const EVP_MD *type, const VNR_PARAM params[]) {
    return evp_md_init_internal(ctx, type, params, nullptr);
}

int EVP_DigestInit(EVP_MD_CTX *ctx, const EVP_MD *type) {
    EVP_MD_CTX_reset(ctx);
    return evp_md_init_internal(ctx, type, nullptr, nullptr);
}

int EVP_DigestUpdate(EVP_MD_CTX *ctx, const void *data, size_t count) { return digest_update(ctx, data, count); }

int EVP_DigestFinal_ex(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *isize) {
    return digest_final(ctx, md, isize);
}

}  // extern "C"

// The per-message steps' slot entries: the step itself in the interface's
// area (one call level, and the moves of every argument down a register,
// fewer than an entry that calls the operation).
[[gnu::hot]] int vnr::SlotStub<&EVP_DigestInit_ex>::call(DravikIFace *self, EVP_MD_CTX *ctx, const EVP_MD *type,
                                                         ENGINE *impl) {
    vnr_area_guard guard(self->Data.EnvironmentPointer);
    return evp_md_init_internal(ctx, type, nullptr, impl);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_DigestInit_ex2>::call(DravikIFace *self, EVP_MD_CTX *ctx, const EVP_MD *type,
                                                          const VNR_PARAM *params) {
    vnr_area_guard guard(self->Data.EnvironmentPointer);
    return evp_md_init_internal(ctx, type, params, nullptr);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_DigestUpdate>::call(DravikIFace *self, EVP_MD_CTX *ctx, const void *data,
                                                        size_t count) {
    return slot_entered<digest_update>(self, ctx, data, count);
}

[[gnu::hot]] int vnr::SlotStub<&EVP_DigestFinal_ex>::call(DravikIFace *self, EVP_MD_CTX *ctx, unsigned char *md,
                                                          unsigned int *isize) {
    return slot_entered<digest_final>(self, ctx, md, isize);
}

namespace {

int digest_final_general(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *isize) {
    const EVP_MD *d = ctx->digest;
    if (!d) return 0;
    int sz = size_cached(ctx) ? ctx->size : EVP_MD_CTX_get_size_ex(ctx);
    if (sz < 0) return 0;
    size_t mdsize = static_cast<size_t>(sz);
    if (d->prov) {
        if (!d->dfinal || !ctx->algctx || test_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
        }
        return provider_final(ctx, d->dfinal, md, isize, mdsize);
    }
    // The legacy path writes into a buffer the caller sized for the largest
    // digest; a record that declares more is refused, and so is an
    // extendable-output length set above it (EVP_DigestFinalXOF writes
    // longer output).
    if (mdsize > EVP_MAX_MD_SIZE || !d->final || legacy_state_missing(ctx)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
    }
    const size_t written = vnr_md_legacy_output_size(ctx, mdsize);
    if (written > EVP_MAX_MD_SIZE) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NOT_XOF_OR_INVALID_LENGTH, 0);
    int ret = legacy_final(ctx, md);
    if (isize) *isize = static_cast<unsigned int>(written);
    return ret;
}

}  // namespace

extern "C" {

int EVP_DigestFinal(EVP_MD_CTX *ctx, unsigned char *md, unsigned int *size) {
    int ret = EVP_DigestFinal_ex(ctx, md, size);
    EVP_MD_CTX_reset(ctx);
    return ret;
}

int EVP_DigestFinalXOF(EVP_MD_CTX *ctx, unsigned char *md, size_t size) {
    const EVP_MD *d = ctx->digest;
    if (!d) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM, 0);
    if (d->prov) {
        if (!d->dfinal || !ctx->algctx || test_flag(ctx, EVP_MD_CTX_FLAG_FINALISED)) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_FINAL_ERROR, 0);
        }
        // A fixed-size digest has no output length to set: refused, and the
        // context is finished all the same.
        if (!(d->flags & EVP_MD_FLAG_XOF)) {
            ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NOT_XOF_OR_INVALID_LENGTH, 0);
        }
        VNR_PARAM params[2] = {VNR_PARAM_make_size_t("xoflen", &size), VNR_PARAM_make_end()};
        int ret = 0;
        if (EVP_MD_CTX_set_params(ctx, params) >= 0) ret = d->dfinal(ctx->algctx, md, &size, size);
        ctx->flags |= EVP_MD_CTX_FLAG_FINALISED;
        return ret;
    }
    if ((d->flags & EVP_MD_FLAG_XOF) && size <= INT_MAX && d->md_ctrl && d->final && !legacy_state_missing(ctx) &&
        vnr_call(d->md_ctrl, ctx, EVP_MD_CTRL_XOF_LEN, static_cast<int>(size), static_cast<void *>(nullptr)))
        return legacy_final(ctx, md);
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NOT_XOF_OR_INVALID_LENGTH, 0);
}

int EVP_DigestSqueeze(EVP_MD_CTX *ctx, unsigned char *out, size_t outlen) {
    const EVP_MD *d = ctx->digest;
    if (!d) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM, 0);
    if (!d->prov) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_OPERATION, 0);
    if (!d->dsqueeze) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_METHOD_NOT_SUPPORTED, 0);
    size_t done = 0;
    return d->dsqueeze(ctx->algctx, out, &done, outlen);
}

}  // extern "C"

void evp_digest_offer_builtin_oneshot(vnr_md_oneshot_fn oneshot) { vnr_g().evp_digest.builtin_oneshot = oneshot; }

extern "C" {

int EVP_Digest(const void *data, size_t count, unsigned char *md, unsigned int *size, const EVP_MD *type,
               ENGINE *impl) {
    // A built-in SHA-1 or SHA-2 digest that no engine takes over runs on a
    // state on the stack, with the result the provider path gives.
    if (type != nullptr && type->prov != nullptr && impl == nullptr) {
        if (ENGINE *e = ENGINE_get_digest_engine(type->type)) {
            ENGINE_finish(e);
        } else {
            size_t len = 0;
            const vnr_md_oneshot_fn oneshot = vnr_g().evp_digest.builtin_oneshot;
            const int r = oneshot ? oneshot(type, static_cast<const unsigned char *>(data), count, md, &len) : -1;
            if (r >= 0) {
                if (size) *size = r ? static_cast<unsigned int>(len) : 0;
                return r;
            }
        }
    }
    // The context serves this one call only, so it lives on the stack; the
    // reset releases all it holds and wipes it.
    EVP_MD_CTX ctx{};
    ctx.flags |= EVP_MD_CTX_FLAG_ONESHOT;
    int ret = EVP_DigestInit_ex(&ctx, type, impl) && EVP_DigestUpdate(&ctx, data, count) &&
              EVP_DigestFinal_ex(&ctx, md, size);
    EVP_MD_CTX_reset(&ctx);
    return ret;
}

int EVP_Q_digest(VNR_LIB_CTX *libctx, const char *name, const char *propq, const void *data, size_t datalen,
                 unsigned char *md, size_t *mdlen) {
    unsigned int temp = 0;
    int ret = 0;
    if (EVP_MD *digest = EVP_MD_fetch(libctx, name, propq)) {
        ret = EVP_Digest(data, datalen, md, &temp, digest, nullptr);
        EVP_MD_free(digest);
    }
    if (mdlen) *mdlen = temp;
    return ret;
}

int EVP_MD_CTX_copy_ex(EVP_MD_CTX *out, const EVP_MD_CTX *in) {
    if (!in) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!in->digest) {
        // An uninitialised context copies as it is.
        EVP_MD_CTX_reset(out);
        *out = *in;
    } else if (!in->digest->prov || test_flag(in, EVP_MD_CTX_FLAG_NO_INIT)) {
        if (in->engine && !ENGINE_init(in->engine)) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_ENGINE_LIB, 0);
        void *tmp_buf = nullptr;
        if (out->digest == in->digest) {
            tmp_buf = out->md_data;
            out->flags |= EVP_MD_CTX_FLAG_REUSE;
        }
        md_ctx_reset(out, 0);
        *out = *in;
        out->flags &= ~EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
        out->md_data = nullptr;
        out->pctx = nullptr;
        // A provider record under the no-init flag: the copy takes its own
        // reference and no provider context.
        out->algctx = nullptr;
        if (out->fetched_digest) EVP_MD_up_ref(out->fetched_digest);
        const size_t ctx_size = out->digest->ctx_size > 0 ? static_cast<size_t>(out->digest->ctx_size) : 0;
        if (in->md_data && ctx_size > 0) {
            out->md_data = tmp_buf ? tmp_buf : VNR_alloc(ctx_size);
            if (!out->md_data) return 0;
            std::memcpy(out->md_data, in->md_data, ctx_size);
        } else if (tmp_buf) {
            VNR_clear_free(tmp_buf, ctx_size);
        }
        out->update = in->update;
        if (in->pctx) {
            out->pctx = in->pctx->md_ops->dup(in->pctx);
            if (!out->pctx) {
                EVP_MD_CTX_reset(out);
                return 0;
            }
        }
        if (out->digest->copy) return vnr_call(out->digest->copy, out, in);
        return 1;
    } else {
        if (!in->digest->dupctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX, 0);
        if (out->digest == in->digest && in->digest->copyctx && out->algctx && in->algctx) {
            in->digest->copyctx(out->algctx, static_cast<const void *>(in->algctx));
            // The copied state may carry another output size.
            out->size_digest = nullptr;
            free_owned_pkey_ctx(out->pctx);
            out->pctx = nullptr;
            cleanup_old_md_data(out, 0);
            out->flags = in->flags;
            out->update = in->update;
        } else {
            free_pkey_ctx(out);
            evp_md_ctx_drop_digest(out, 0, 1);
            if (in->fetched_digest != out->fetched_digest) {
                if (in->fetched_digest) EVP_MD_up_ref(in->fetched_digest);
                EVP_MD_free(out->fetched_digest);
            }
            *out = *in;
            out->pctx = nullptr;
            out->algctx = nullptr;
            if (in->algctx) {
                out->algctx = in->digest->dupctx(static_cast<const void *>(in->algctx));
                if (!out->algctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX, 0);
            }
        }
    }
    out->flags &= ~EVP_MD_CTX_FLAG_KEEP_PKEY_CTX;
    if (in->pctx) {
        out->pctx = in->pctx->md_ops->dup(in->pctx);
        if (!out->pctx) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_NOT_ABLE_TO_COPY_CTX);
            EVP_MD_CTX_reset(out);
            return 0;
        }
    }
    return 1;
}

int EVP_MD_CTX_copy(EVP_MD_CTX *out, const EVP_MD_CTX *in) {
    EVP_MD_CTX_reset(out);
    return EVP_MD_CTX_copy_ex(out, in);
}

EVP_MD_CTX *EVP_MD_CTX_dup(const EVP_MD_CTX *in) {
    EVP_MD_CTX *out = EVP_MD_CTX_new();
    if (out && !EVP_MD_CTX_copy_ex(out, in)) {
        EVP_MD_CTX_free(out);
        out = nullptr;
    }
    return out;
}

int EVP_MD_CTX_ctrl(EVP_MD_CTX *ctx, int cmd, int p1, void *p2) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (ctx->digest && !ctx->digest->prov) {
        if (!ctx->digest->md_ctrl) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_CTRL_NOT_IMPLEMENTED, 0);
        if (legacy_state_missing(ctx)) return 0;
        int ret = vnr_call(ctx->digest->md_ctrl, ctx, cmd, p1, p2);
        return ret <= 0 ? 0 : ret;
    }
    VNR_PARAM params[2];
    size_t sz = 0;
    int set = 1;
    switch (cmd) {
    case EVP_MD_CTRL_XOF_LEN:
        sz = static_cast<size_t>(p1);
        params[0] = VNR_PARAM_make_size_t("xoflen", &sz);
        break;
    case EVP_MD_CTRL_MICALG:
        set = 0;
        params[0] = VNR_PARAM_make_utf8_string("micalg", static_cast<char *>(p2),
                                               p1 ? static_cast<size_t>(p1) : 9999);
        break;
    case EVP_CTRL_SSL3_MASTER_SECRET:
        params[0] = VNR_PARAM_make_octet_string("ssl3-ms", p2, static_cast<size_t>(p1));
        break;
    default: return 0;
    }
    params[1] = VNR_PARAM_make_end();
    int ret = set ? EVP_MD_CTX_set_params(ctx, params) : EVP_MD_CTX_get_params(ctx, params);
    return ret <= 0 ? 0 : ret;
}

int EVP_MD_CTX_set_params(EVP_MD_CTX *ctx, const VNR_PARAM params[]) {
    // Any parameter may change the output size: it is asked again.
    if (ctx->size_asked) ctx->size_digest = nullptr;
    vnr_signature_digest_params sp;
    if (digest_signing(ctx, &sp) && sp.set_ctx_md_params)
        return vnr_call(sp.set_ctx_md_params, signature_algctx(ctx), params);
    if (ctx->digest && ctx->digest->set_ctx_params) return ctx->digest->set_ctx_params(ctx->algctx, params);
    return 0;
}

int EVP_MD_CTX_get_params(EVP_MD_CTX *ctx, VNR_PARAM params[]) {
    vnr_signature_digest_params sp;
    if (digest_signing(ctx, &sp) && sp.get_ctx_md_params)
        return vnr_call(sp.get_ctx_md_params, signature_algctx(ctx), params);
    if (ctx->digest && ctx->digest->get_ctx_params) return ctx->digest->get_ctx_params(ctx->algctx, params);
    return 0;
}

const VNR_PARAM *EVP_MD_CTX_settable_params(EVP_MD_CTX *ctx) {
    if (!ctx) return nullptr;
    vnr_signature_digest_params sp;
    if (digest_signing(ctx, &sp) && sp.settable_ctx_md_params)
        return vnr_call(sp.settable_ctx_md_params, signature_algctx(ctx));
    return evp_ctx_descriptors_of(ctx->digest, &EVP_MD::settable_ctx_params, ctx->algctx);
}

const VNR_PARAM *EVP_MD_CTX_gettable_params(EVP_MD_CTX *ctx) {
    if (!ctx) return nullptr;
    vnr_signature_digest_params sp;
    if (digest_signing(ctx, &sp) && sp.gettable_ctx_md_params)
        return vnr_call(sp.gettable_ctx_md_params, signature_algctx(ctx));
    return evp_ctx_descriptors_of(ctx->digest, &EVP_MD::gettable_ctx_params, ctx->algctx);
}

}  // extern "C"

EVP_MD *evp_digest_fetch_from_prov(VNR_PROVIDER *prov, const char *algorithm, const char *properties) {
    return static_cast<EVP_MD *>(evp_generic_fetch_from_prov(prov, VNR_OP_DIGEST, algorithm, properties,
                                                             md_from_algorithm_fn, evp_md_up_ref, evp_md_free));
}

void evp_md_free_int(EVP_MD *md) {
    md->refcnt.release_memory();
    VNR_free(md->type_name);
    vnr_provider_free(md->prov);
    VNR_free(md);
}

int evp_md_ctx_free_algctx(EVP_MD_CTX *ctx) {
    if (ctx->algctx) {
        if (!ctx->digest || !ctx->digest->freectx) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
        }
        ctx->digest->freectx(ctx->algctx);
        ctx->algctx = nullptr;
    }
    return 1;
}

void evp_md_ctx_drop_digest(EVP_MD_CTX *ctx, int force, int keep_fetched) {
    if (ctx->algctx) {
        if (ctx->digest && ctx->digest->freectx) ctx->digest->freectx(ctx->algctx);
        ctx->algctx = nullptr;
        ctx->flags |= EVP_MD_CTX_FLAG_CLEANED;
    }
    cleanup_old_md_data(ctx, force);
    if (force) ctx->digest = nullptr;
    ctx->size_digest = nullptr;
    ENGINE_finish(ctx->engine);
    ctx->engine = nullptr;
    if (!keep_fetched) {
        EVP_MD_free(ctx->fetched_digest);
        ctx->fetched_digest = nullptr;
        ctx->reqdigest = nullptr;
    }
}

namespace {

// The digest-HMAC pairs, searched in this order.
constexpr struct {
    int md_nid;
    int hmac_nid;
} kMdHmacPairs[] = {
    {64, 163},    {4, 797},     {675, 798},   {672, 799},   {673, 800},
    {674, 801},   {809, 810},   {982, 988},   {983, 989},   {1096, 1102},
    {1097, 1103}, {1098, 1104}, {1099, 1105}, {1094, 1193}, {1095, 1194},
};

}  // namespace

int vnr_md_nid_to_hmac_nid(int md_nid) {
    for (const auto &p : kMdHmacPairs)
        if (p.md_nid == md_nid) return p.hmac_nid;
    return 0;
}

int vnr_hmac_nid_to_md_nid(int hmac_nid) {
    for (const auto &p : kMdHmacPairs)
        if (p.hmac_nid == hmac_nid) return p.md_nid;
    return 0;
}

// The key-derivation front end: method records built from a provider's KDF
// dispatch table and the contexts that run them.  A derivation is set up
// through parameters and run with one call; the front end forwards.

#include "mac_kdf_record.h"

namespace {

using namespace vnr_evp;

// Builds EVP_KDF records from provider dispatch tables and runs derivations through contexts tied
// to such a record. EVP_KDF_fetch hands the three adapters here to the generic fetch, which uses
// them to construct, reference and release records by untyped pointer. A context pairs its record
// with the provider's own state in algctx, and calls reach the provider through the record's
// function pointers. Parameters can be set on the context beforehand or passed with the derive
// call.
void *kdf_from_algorithm_fn(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    return evp_kdf_from_algorithm(name_id, algodef, prov);
}
int kdf_up_ref_fn(void *m) { return record_up_ref(static_cast<EVP_KDF *>(m)); }
void kdf_free_fn(void *m) { record_free(static_cast<EVP_KDF *>(m)); }

}  // namespace

void *evp_kdf_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    EVP_KDF *kdf = record_new<EVP_KDF>(name_id, algodef);
    if (!kdf) return nullptr;
    // The two counters check completeness: one for the derive function, one for the pair that
    // creates and frees a context. The other entries are optional and not counted.
    int fnkdfcnt = 0, fnctxcnt = 0;
    // The table ends at the entry whose function id is 0; a null table yields no functions and so
    // an incomplete record.
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_KDF_NEWCTX: fnctxcnt += fill(kdf->newctx, vnr::dispatch_fn<vnr::func::KDF_NEWCTX>(fns)); break;
        case VNR_FUNC_KDF_DUPCTX: fill(kdf->dupctx, vnr::dispatch_fn<vnr::func::KDF_DUPCTX>(fns)); break;
        case VNR_FUNC_KDF_FREECTX: fnctxcnt += fill(kdf->freectx, vnr::dispatch_fn<vnr::func::KDF_FREECTX>(fns)); break;
        case VNR_FUNC_KDF_RESET: fill(kdf->reset, vnr::dispatch_fn<vnr::func::KDF_RESET>(fns)); break;
        case VNR_FUNC_KDF_DERIVE: fnkdfcnt += fill(kdf->derive, vnr::dispatch_fn<vnr::func::KDF_DERIVE>(fns)); break;
        case VNR_FUNC_KDF_GETTABLE_PARAMS:
            fill(kdf->gettable_params, vnr::dispatch_fn<vnr::func::KDF_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_KDF_GETTABLE_CTX_PARAMS:
            fill(kdf->gettable_ctx_params, vnr::dispatch_fn<vnr::func::KDF_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KDF_SETTABLE_CTX_PARAMS:
            fill(kdf->settable_ctx_params, vnr::dispatch_fn<vnr::func::KDF_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KDF_GET_PARAMS: fill(kdf->get_params, vnr::dispatch_fn<vnr::func::KDF_GET_PARAMS>(fns)); break;
        case VNR_FUNC_KDF_GET_CTX_PARAMS:
            fill(kdf->get_ctx_params, vnr::dispatch_fn<vnr::func::KDF_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_KDF_SET_CTX_PARAMS:
            fill(kdf->set_ctx_params, vnr::dispatch_fn<vnr::func::KDF_SET_CTX_PARAMS>(fns));
            break;
        // Unknown ids are skipped, so a provider may offer more functions than this front end
        // knows.
        default: break;
        }
    }
    // A table with newctx and derive but no freectx gives counts of 1 and 1, which fails the test
    // for 1 and 2.
    return record_finish(kdf, fnkdfcnt == 1 && fnctxcnt == 2, prov);
}

extern "C" {

EVP_KDF *EVP_KDF_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties) {
    return static_cast<EVP_KDF *>(evp_generic_fetch(libctx, VNR_OP_KDF, algorithm, properties,
                                                    kdf_from_algorithm_fn, kdf_up_ref_fn, kdf_free_fn));
}

int EVP_KDF_up_ref(EVP_KDF *kdf) { return record_up_ref(kdf); }
void EVP_KDF_free(EVP_KDF *kdf) { record_free(kdf); }
// This accessor and the two after it read straight from the record, so kdf must not be null and no
// reference is added for the caller.
const VNR_PROVIDER *EVP_KDF_get0_provider(const EVP_KDF *kdf) { return kdf->prov; }
const char *EVP_KDF_get0_name(const EVP_KDF *kdf) { return kdf->type_name; }
const char *EVP_KDF_get0_description(const EVP_KDF *kdf) { return kdf->description; }
int EVP_KDF_is_a(const EVP_KDF *kdf, const char *name) { return record_is_a(kdf, name); }
int EVP_KDF_names_do_all(const EVP_KDF *kdf, EVP_MAC_KDF_names_fn fn, void *data) {
    return record_names_do_all(kdf, fn, data);
}
void EVP_KDF_do_all_provided(VNR_LIB_CTX *libctx, EVP_KDF_provided_fn fn, void *arg) {
    evp_do_all_provided_of<EVP_KDF>(libctx, VNR_OP_KDF, fn, arg, kdf_from_algorithm_fn, kdf_up_ref_fn,
                                    kdf_free_fn);
}
int EVP_KDF_get_params(EVP_KDF *kdf, VNR_PARAM params[]) { return record_get_params(kdf, params); }
const VNR_PARAM *EVP_KDF_gettable_params(const EVP_KDF *kdf) { return record_descriptors(kdf); }
const VNR_PARAM *EVP_KDF_gettable_ctx_params(const EVP_KDF *kdf) {
    // The member pointer tells the shared helper which of the record's descriptor functions to
    // call.
    return record_ctx_descriptors(kdf, &EVP_KDF::gettable_ctx_params);
}
const VNR_PARAM *EVP_KDF_settable_ctx_params(const EVP_KDF *kdf) {
    return record_ctx_descriptors(kdf, &EVP_KDF::settable_ctx_params);
}

EVP_KDF_CTX *EVP_KDF_CTX_new(EVP_KDF *kdf) {
    if (!kdf) return nullptr;
    auto *ctx = ctx_alloc<EVP_KDF_CTX>(kdf);
    // The steps run in this order so that the reference is taken last. If any of them fails no
    // reference is held, and the cleanup only has to release the provider state, if there is one,
    // and the context.
    if (!ctx || !(ctx->algctx = kdf->newctx(record_provctx(kdf))) || !EVP_KDF_up_ref(kdf)) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_EVP_LIB);
        if (ctx && ctx->algctx) kdf->freectx(ctx->algctx);
        VNR_free(ctx);
        return nullptr;
    }
    return ctx;
}

void EVP_KDF_CTX_free(EVP_KDF_CTX *ctx) { ctx_free(ctx); }
EVP_KDF_CTX *EVP_KDF_CTX_dup(const EVP_KDF_CTX *src) { return ctx_dup(src); }
const EVP_KDF *EVP_KDF_CTX_kdf(EVP_KDF_CTX *ctx) { return ctx->meth; }

void EVP_KDF_CTX_reset(EVP_KDF_CTX *ctx) {
    // Reset is optional in the dispatch table; without it the call does nothing and reports
    // nothing.
    if (ctx && ctx->meth->reset) ctx->meth->reset(ctx->algctx);
}

size_t EVP_KDF_CTX_get_kdf_size(EVP_KDF_CTX *ctx) {
    if (!ctx) return 0;
    size_t s = 0;
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t("size", &s), VNR_PARAM_make_end()};
    // The context is asked first, since its settings may decide the output size; the algorithm as
    // a whole is the fallback. If a call succeeds without filling in the size, the result is the
    // initial 0.
    if (ctx->meth->get_ctx_params && ctx->meth->get_ctx_params(ctx->algctx, params)) return s;
    if (ctx->meth->get_params && ctx->meth->get_params(params)) return s;
    return 0;
}

int EVP_KDF_derive(EVP_KDF_CTX *ctx, unsigned char *key, size_t keylen, const VNR_PARAM params[]) {
    if (!ctx) return 0;
    // Called without a null test because derive is one of the functions counted as required when
    // the record is built. The provider's result is returned as it is.
    return ctx->meth->derive(ctx->algctx, key, keylen, params);
}

int EVP_KDF_CTX_get_params(EVP_KDF_CTX *ctx, VNR_PARAM params[]) { return ctx_get_params(ctx, params); }
int EVP_KDF_CTX_set_params(EVP_KDF_CTX *ctx, const VNR_PARAM params[]) { return ctx_set_params(ctx, params); }
const VNR_PARAM *EVP_KDF_CTX_gettable_params(EVP_KDF_CTX *ctx) {
    return ctx_descriptors(ctx, &EVP_KDF::gettable_ctx_params);
}
const VNR_PARAM *EVP_KDF_CTX_settable_params(EVP_KDF_CTX *ctx) {
    return ctx_descriptors(ctx, &EVP_KDF::settable_ctx_params);
}

// There is nothing to load, so this simply reports success.
int ERR_load_KDF_strings(void) { return 1; }

}  // extern "C"

// The start and the stop shared by the base and the default provider.

#include "prov/providercommon.h"

#include "dravik/bio_transport.h"
#include "internal/frame.h"
#include "prov/bio.h"

// Reads the core's dispatch table once and builds the provider context from it, with the stop
// function undoing that work. The context is handed out only when complete, so a failed start
// leaves nothing to stop.
int vnr_prov_start_with_core(const VNR_CORE_HANDLE *handle, const VNR_DISPATCH *in, vnr_core_get_params_fn *saved,
                             void **provctx) {
    *provctx = nullptr;
    if (!in || in->function_id == 0) return 0;
    VNR_LIB_CTX *(*get_libctx)(const VNR_CORE_HANDLE *) = nullptr;
    for (; in->function_id != 0; ++in) {
        switch (in->function_id) {
        case VNR_FUNC_CORE_GET_PARAMS: *saved = vnr::dispatch_fn<vnr::func::CORE_GET_PARAMS>(in); break;
        case VNR_FUNC_CORE_GET_LIBCTX: get_libctx = vnr::dispatch_fn<vnr::func::CORE_GET_LIBCTX>(in); break;
        default: break;
        }
    }
    if (!get_libctx) return 0;
    PROV_CTX *ctx = vnr_prov_ctx_new();
    if (!ctx) return 0;
    BIO_METHOD *method = vnr_bio_prov_init_bio_method();
    if (!method) {
        vnr_prov_ctx_free(ctx);
        return 0;
    }
    vnr_prov_ctx_set0_libctx(ctx, vnr_call(get_libctx, handle));
    vnr_prov_ctx_set0_handle(ctx, handle);
    vnr_prov_ctx_set0_core_bio_method(ctx, method);
    // Uses *saved rather than a local, so a table without the function still gives the context the
    // one stored by an earlier start.
    vnr_prov_ctx_set0_core_get_params(ctx, *saved);
    *provctx = ctx;
    return 1;
}

void vnr_prov_stop_with_core(void *provctx) {
    auto *ctx = static_cast<PROV_CTX *>(provctx);
    // The method is reachable only through the context, so it is freed first.
    BIO_METHOD_free(vnr_prov_ctx_get0_core_bio_method(ctx));
    vnr_prov_ctx_free(ctx);
}

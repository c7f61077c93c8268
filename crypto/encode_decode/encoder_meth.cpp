// Encoder methods: the record built from a provider's encoder dispatch
// table (operation 20), its fetch through the context's own encoder method
// store (context part ENCODER_STORE) and its query cache, names and
// reference counting; and the encoder context's creation, parameter
// passing and destruction.

#include "internal/encode_decode.h"

#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/stack.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/mem.h"

namespace {

using calls = vnr_codec_kind_calls<VNR_ENCODER, vnr_encoder_from_algorithm, VNR_ENCODER_up_ref, VNR_ENCODER_free>;

constexpr vnr_codec_store_kind kEncoderStore = {VNR_LIB_CTX_PART_ENCODER_STORE, VNR_OP_ENCODER, ERR_LIB_ENCODER,
                                                "inner_encoder_fetch", calls::from_algorithm, calls::up_ref,
                                                calls::free};

}  // namespace

// Steps of the build: the record, the first name, the parsed properties,
// the dispatch table (the first entry of each number counts), the checks
// and the provider reference.
VNR_ENCODER *vnr_encoder_from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *encoder = static_cast<VNR_ENCODER *>(VNR_zalloc(sizeof(VNR_ENCODER)));
    if (!encoder) return nullptr;
    if (!vnr_codec_method_init(encoder, id, algodef, prov)) {
        VNR_ENCODER_free(encoder);
        return nullptr;
    }
    using namespace vnr::func;
    auto once = [](auto &slot, auto fn) {
        if (!slot) vnr::adopt(slot, fn);
    };
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_ENCODER_NEWCTX: once(encoder->newctx, vnr::dispatch_fn<ENCODER_NEWCTX>(fns)); break;
        case VNR_FUNC_ENCODER_FREECTX: once(encoder->freectx, vnr::dispatch_fn<ENCODER_FREECTX>(fns)); break;
        case VNR_FUNC_ENCODER_GET_PARAMS: once(encoder->get_params, vnr::dispatch_fn<ENCODER_GET_PARAMS>(fns)); break;
        case VNR_FUNC_ENCODER_GETTABLE_PARAMS:
            once(encoder->gettable_params, vnr::dispatch_fn<ENCODER_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_ENCODER_SET_CTX_PARAMS:
            once(encoder->set_ctx_params, vnr::dispatch_fn<ENCODER_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_ENCODER_SETTABLE_CTX_PARAMS:
            once(encoder->settable_ctx_params, vnr::dispatch_fn<ENCODER_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_ENCODER_DOES_SELECTION:
            once(encoder->does_selection, vnr::dispatch_fn<ENCODER_DOES_SELECTION>(fns));
            break;
        case VNR_FUNC_ENCODER_ENCODE: once(encoder->encode, vnr::dispatch_fn<ENCODER_ENCODE>(fns)); break;
        case VNR_FUNC_ENCODER_IMPORT_OBJECT:
            once(encoder->import_object, vnr::dispatch_fn<ENCODER_IMPORT_OBJECT>(fns));
            break;
        case VNR_FUNC_ENCODER_FREE_OBJECT:
            once(encoder->free_object, vnr::dispatch_fn<ENCODER_FREE_OBJECT>(fns));
            break;
        default: break;
        }
    }
    // A context is made and freed by the same provider, or neither; an
    // imported object is freed by the provider that made it; and there must
    // be something that encodes.
    if (bool(encoder->newctx) != bool(encoder->freectx) ||
        bool(encoder->import_object) != bool(encoder->free_object) || !encoder->encode) {
        VNR_ENCODER_free(encoder);
        VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_INVALID_PROVIDER_FUNCTIONS, nullptr);
    }
    if (!vnr_codec_method_set_provider(encoder, prov)) {
        VNR_ENCODER_free(encoder);
        return nullptr;
    }
    return encoder;
}

const VNR_PROPERTY_LIST *vnr_encoder_parsed_properties(const VNR_ENCODER *encoder) {
    if (!encoder) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return encoder->parsed_properties;
}

int vnr_encoder_get_number(const VNR_ENCODER *encoder) {
    if (!encoder) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    return encoder->name_id;
}

int vnr_encoder_store_cache_flush(VNR_LIB_CTX *libctx) { return vnr_codec_store_cache_flush(&kEncoderStore, libctx); }

int vnr_encoder_store_remove_all_provided(const VNR_PROVIDER *prov) {
    return vnr_codec_store_remove_all_provided(&kEncoderStore, prov);
}

extern "C" {

VNR_ENCODER *VNR_ENCODER_fetch(VNR_LIB_CTX *libctx, const char *name, const char *properties) {
    return static_cast<VNR_ENCODER *>(vnr_codec_fetch(&kEncoderStore, libctx, name, properties));
}

void VNR_ENCODER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(VNR_ENCODER *encoder, void *arg), void *arg) {
    calls::do_all(&kEncoderStore, libctx, fn, arg);
}

int VNR_ENCODER_up_ref(VNR_ENCODER *encoder) { return vnr_codec_method_up_ref(encoder); }

void VNR_ENCODER_free(VNR_ENCODER *encoder) {
    if (!encoder || encoder->refcnt.down() > 0) return;
    vnr_codec_method_release(encoder);
    VNR_free(encoder);
}

const VNR_PROVIDER *VNR_ENCODER_get0_provider(const VNR_ENCODER *encoder) {
    if (!encoder) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return encoder->prov;
}

const char *VNR_ENCODER_get0_properties(const VNR_ENCODER *encoder) {
    if (!encoder) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return encoder->algodef->property_definition;
}

const char *VNR_ENCODER_get0_name(const VNR_ENCODER *encoder) { return encoder->type_name; }

const char *VNR_ENCODER_get0_description(const VNR_ENCODER *encoder) {
    return encoder->algodef->algorithm_description;
}

int VNR_ENCODER_is_a(const VNR_ENCODER *encoder, const char *name) { return vnr_codec_method_is_a(encoder, name); }

int VNR_ENCODER_names_do_all(const VNR_ENCODER *encoder, void (*fn)(const char *name, void *data), void *data) {
    return vnr_codec_method_names_do_all(encoder, fn, data);
}

int VNR_ENCODER_get_params(VNR_ENCODER *encoder, VNR_PARAM params[]) { return vnr_codec_get_params(encoder, params); }

const VNR_PARAM *VNR_ENCODER_gettable_params(VNR_ENCODER *encoder) { return vnr_codec_gettable_params(encoder); }

const VNR_PARAM *VNR_ENCODER_settable_ctx_params(VNR_ENCODER *encoder) {
    return vnr_codec_settable_ctx_params(encoder);
}

VNR_ENCODER_CTX *VNR_ENCODER_CTX_new(void) {
    return static_cast<VNR_ENCODER_CTX *>(VNR_zalloc(sizeof(VNR_ENCODER_CTX)));
}

// Every instance with a context and a parameter call is tried, whatever the
// others answer.
int VNR_ENCODER_CTX_set_params(VNR_ENCODER_CTX *ctx, const VNR_PARAM params[]) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    int ok = 1;
    int n = ctx->encoder_insts ? VELNOR_sk_count(ctx->encoder_insts) : 0;
    for (int i = 0; i < n; ++i) {
        auto *ei = static_cast<VNR_ENCODER_INSTANCE *>(VELNOR_sk_get(ctx->encoder_insts, i));
        if (!ei->encoderctx || !ei->encoder->set_ctx_params) continue;
        if (!ei->encoder->set_ctx_params(ei->encoderctx, params)) ok = 0;
    }
    return ok;
}

// The construct data is freed as the plain allocation it is: the cleanup
// callback releases what one run constructed, not the data itself.
void VNR_ENCODER_CTX_free(VNR_ENCODER_CTX *ctx) {
    if (!ctx) return;
    if (ctx->encoder_insts) {
        VELNOR_sk_destroy_all(ctx->encoder_insts,
                              [](void *p) { vnr_encoder_instance_free(static_cast<VNR_ENCODER_INSTANCE *>(p)); });
    }
    VNR_free(ctx->construct_data);
    vnr_pw_clear(&ctx->pwdata);
    VNR_free(ctx);
}

}  // extern "C"

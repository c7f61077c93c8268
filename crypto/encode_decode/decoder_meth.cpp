// Decoder methods: the record built from a provider's decoder dispatch
// table (operation 21), its fetch through the context's own decoder method
// store (context part DECODER_STORE) and its query cache, names and
// reference counting; and the decoder context's creation, parameter
// passing and destruction.

#include "internal/encode_decode.h"

#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/provider.h"
#include "dravik/stack.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/method_store.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "internal/provider.h"

#include <cstring>

namespace {

VNR_METHOD_STORE *decoder_store(VNR_LIB_CTX *libctx) {
    return static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_DECODER_STORE));
}

void *provctx_of(const VNR_DECODER *decoder) {
    return decoder->prov ? vnr_provider_get_ctx(decoder->prov) : nullptr;
}

// The state of one fetch.
struct decoder_fetch_request {
    VNR_LIB_CTX *libctx;
    VNR_METHOD_STORE *tmp_store;
    int id;
    const char *names;
    const char *propquery;
    unsigned int flag_construct_error_occurred : 1;
};

int up_ref_method(void *method) { return VNR_DECODER_up_ref(static_cast<VNR_DECODER *>(method)); }
void free_method(void *method) { VNR_DECODER_free(static_cast<VNR_DECODER *>(method)); }

// The number of the first of ':'-separated names; 0 when the map lacks it.
int first_name_number(VNR_NAMEMAP *namemap, const char *names) {
    const char *q = std::strchr(names, ':');
    size_t l = q ? static_cast<size_t>(q - names) : std::strlen(names);
    return vnr_namemap_name2num_n(namemap, names, l);
}

void *get_tmp_decoder_store(void *data) {
    auto *req = static_cast<decoder_fetch_request *>(data);
    if (!req->tmp_store) req->tmp_store = vnr_method_store_new(req->libctx);
    return req->tmp_store;
}

int lock_store(void *store, void *data) {
    auto *req = static_cast<decoder_fetch_request *>(data);
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = decoder_store(req->libctx))) return 0;
    return vnr_method_store_lock(s);
}

int unlock_store(void *store, void *data) {
    auto *req = static_cast<decoder_fetch_request *>(data);
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = decoder_store(req->libctx))) return 0;
    return vnr_method_store_unlock(s);
}

void *get_decoder_from_store(void *store, const VNR_PROVIDER **prov, void *data) {
    auto *req = static_cast<decoder_fetch_request *>(data);
    int id = req->id;
    if (id == 0 && req->names) id = first_name_number(vnr_namemap_get(req->libctx), req->names);
    if (id == 0) return nullptr;
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = decoder_store(req->libctx))) return nullptr;
    void *method = nullptr;
    if (!vnr_method_store_fetch(s, id, req->propquery, prov, &method)) return nullptr;
    return method;
}

int put_decoder_in_store(void *store, void *method, const VNR_PROVIDER *prov, const char *names,
                         const char *propdef, void *data) {
    auto *req = static_cast<decoder_fetch_request *>(data);
    VNR_NAMEMAP *namemap = vnr_namemap_get(req->libctx);
    if (!namemap || !names) return 0;
    int id = first_name_number(namemap, names);
    if (id == 0) return 0;
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = decoder_store(req->libctx))) return 0;
    return vnr_method_store_add(s, prov, id, propdef, method, up_ref_method, free_method);
}

void *construct_decoder(const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov, void *data) {
    auto *req = static_cast<decoder_fetch_request *>(data);
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(prov));
    int id = vnr_namemap_add_names(namemap, 0, algodef->algorithm_names, ':');
    void *method = id != 0 ? vnr_decoder_from_algorithm(id, algodef, prov) : nullptr;
    if (!method) req->flag_construct_error_occurred = 1;
    return method;
}

void destruct_decoder(void *method, void *) { free_method(method); }

VNR_DECODER *inner_decoder_fetch(decoder_fetch_request *req, const char *name, const char *properties) {
    VNR_METHOD_STORE *store = decoder_store(req->libctx);
    VNR_NAMEMAP *namemap = vnr_namemap_get(req->libctx);
    const char *propq = properties ? properties : "";
    if (!store || !namemap) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    int id = name ? vnr_namemap_name2num(namemap, name) : 0;
    void *method = nullptr;
    bool unsupported = false;
    if (id == 0 || !vnr_method_store_cache_get(store, nullptr, id, propq, &method)) {
        VNR_METHOD_CONSTRUCT_METHOD mcm = {get_tmp_decoder_store, lock_store,        unlock_store,
                                           get_decoder_from_store, put_decoder_in_store, construct_decoder,
                                           destruct_decoder};
        VNR_PROVIDER *prov = nullptr;
        req->flag_construct_error_occurred = 0;
        req->id = id;
        req->names = name;
        req->propquery = propq;
        method = vnr_method_construct(req->libctx, VNR_OP_DECODER, &prov, 0, &mcm, req);
        if (method && id == 0 && name) id = vnr_namemap_name2num(namemap, name);
        if (method && id != 0) vnr_method_store_cache_put(store, prov, id, propq, method, up_ref_method, free_method);
        unsupported = !req->flag_construct_error_occurred;
    }
    if (!name && id == 0) return static_cast<VNR_DECODER *>(method);
    if (!method) {
        const char *shown = name ? name : vnr_namemap_num2name(namemap, id, 0);
        VNR_RAISE_DATA(ERR_LIB_DECODER, unsupported ? ERR_R_UNSUPPORTED : ERR_R_FETCH_FAILED,
                       "%s, Name (%s : %d), Properties (%s)", vnr_lib_ctx_describe(req->libctx),
                       shown ? shown : "<null>", id, properties ? properties : "<null>");
    }
    return static_cast<VNR_DECODER *>(method);
}

struct do_all_data {
    void (*fn)(VNR_DECODER *decoder, void *arg);
    void *arg;
};

void do_one(int, void *method, void *arg) {
    auto *d = static_cast<do_all_data *>(arg);
    vnr_call(d->fn, static_cast<VNR_DECODER *>(method), d->arg);
}

}  // namespace

// Steps of the build: the record, the first name, the parsed properties,
// the dispatch table (the first entry of each number counts), the checks
// and the provider reference.
VNR_DECODER *vnr_decoder_from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    auto *decoder = static_cast<VNR_DECODER *>(VNR_zalloc(sizeof(VNR_DECODER)));
    if (!decoder) return nullptr;
    decoder->name_id = id;
    decoder->refcnt.init(1);
    decoder->algodef = algodef;
    if (!(decoder->type_name = vnr_algorithm_first_name(algodef))) {
        VNR_DECODER_free(decoder);
        return nullptr;
    }
    VNR_LIB_CTX *libctx = prov ? vnr_provider_get_libctx(prov) : nullptr;
    decoder->parsed_properties = vnr_parse_property(libctx, algodef->property_definition);
    if (!decoder->parsed_properties) {
        VNR_DECODER_free(decoder);
        return nullptr;
    }
    using namespace vnr::func;
    auto once = [](auto &slot, auto fn) {
        if (!slot) vnr::adopt(slot, fn);
    };
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_DECODER_NEWCTX: once(decoder->newctx, vnr::dispatch_fn<DECODER_NEWCTX>(fns)); break;
        case VNR_FUNC_DECODER_FREECTX: once(decoder->freectx, vnr::dispatch_fn<DECODER_FREECTX>(fns)); break;
        case VNR_FUNC_DECODER_GET_PARAMS: once(decoder->get_params, vnr::dispatch_fn<DECODER_GET_PARAMS>(fns)); break;
        case VNR_FUNC_DECODER_GETTABLE_PARAMS:
            once(decoder->gettable_params, vnr::dispatch_fn<DECODER_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_DECODER_SET_CTX_PARAMS:
            once(decoder->set_ctx_params, vnr::dispatch_fn<DECODER_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_DECODER_SETTABLE_CTX_PARAMS:
            once(decoder->settable_ctx_params, vnr::dispatch_fn<DECODER_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_DECODER_DOES_SELECTION:
            once(decoder->does_selection, vnr::dispatch_fn<DECODER_DOES_SELECTION>(fns));
            break;
        case VNR_FUNC_DECODER_DECODE: once(decoder->decode, vnr::dispatch_fn<DECODER_DECODE>(fns)); break;
        case VNR_FUNC_DECODER_EXPORT_OBJECT:
            once(decoder->export_object, vnr::dispatch_fn<DECODER_EXPORT_OBJECT>(fns));
            break;
        default: break;
        }
    }
    // A decoder context is made and freed by the same provider, or neither;
    // and there must be something that decodes.
    if (bool(decoder->newctx) != bool(decoder->freectx) || !decoder->decode) {
        VNR_DECODER_free(decoder);
        VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_INVALID_PROVIDER_FUNCTIONS, nullptr);
    }
    if (prov) {
        if (!vnr_provider_up_ref(prov)) {
            VNR_DECODER_free(decoder);
            return nullptr;
        }
        decoder->prov = prov;
    }
    return decoder;
}

const VNR_PROPERTY_LIST *vnr_decoder_parsed_properties(const VNR_DECODER *decoder) {
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return decoder->parsed_properties;
}

int vnr_decoder_get_number(const VNR_DECODER *decoder) {
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    return decoder->name_id;
}

int vnr_decoder_fast_is_a(VNR_DECODER *decoder, const char *name, int *id_cache) {
    int id = *id_cache;
    if (id <= 0) {
        if (!decoder->prov) return 0;
        id = vnr_namemap_name2num(vnr_namemap_get(vnr_provider_get_libctx(decoder->prov)), name);
        *id_cache = id;
        if (id <= 0) return 0;
    }
    return vnr_decoder_get_number(decoder) == id;
}

int vnr_decoder_store_cache_flush(VNR_LIB_CTX *libctx) {
    VNR_METHOD_STORE *store = decoder_store(libctx);
    return store ? vnr_method_store_flush_cache(store) : 1;
}

int vnr_decoder_store_remove_all_provided(const VNR_PROVIDER *prov) {
    VNR_METHOD_STORE *store = decoder_store(vnr_provider_get_libctx(prov));
    return store ? vnr_method_store_remove_provider(store, prov) : 1;
}

extern "C" {

VNR_DECODER *VNR_DECODER_fetch(VNR_LIB_CTX *libctx, const char *name, const char *properties) {
    decoder_fetch_request req{};
    req.libctx = vnr_lib_ctx_resolve(libctx);
    VNR_DECODER *method = inner_decoder_fetch(&req, name, properties);
    vnr_method_store_free(req.tmp_store);
    return method;
}

void VNR_DECODER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(VNR_DECODER *decoder, void *arg), void *arg) {
    decoder_fetch_request req{};
    req.libctx = vnr_lib_ctx_resolve(libctx);
    VNR_DECODER *none = inner_decoder_fetch(&req, nullptr, nullptr);
    VNR_DECODER_free(none);
    do_all_data d{fn, arg};
    if (req.tmp_store) vnr_method_store_for_each(req.tmp_store, do_one, &d);
    if (VNR_METHOD_STORE *store = decoder_store(req.libctx)) vnr_method_store_for_each(store, do_one, &d);
    vnr_method_store_free(req.tmp_store);
}

int VNR_DECODER_up_ref(VNR_DECODER *decoder) {
    decoder->refcnt.up();
    return 1;
}

void VNR_DECODER_free(VNR_DECODER *decoder) {
    if (!decoder || decoder->refcnt.down() > 0) return;
    VNR_free(decoder->type_name);
    vnr_property_list_free(decoder->parsed_properties);
    vnr_provider_free(decoder->prov);
    VNR_free(decoder);
}

const VNR_PROVIDER *VNR_DECODER_get0_provider(const VNR_DECODER *decoder) {
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return decoder->prov;
}

const char *VNR_DECODER_get0_properties(const VNR_DECODER *decoder) {
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return decoder->algodef->property_definition;
}

const char *VNR_DECODER_get0_name(const VNR_DECODER *decoder) { return decoder->type_name; }

const char *VNR_DECODER_get0_description(const VNR_DECODER *decoder) {
    return decoder->algodef->algorithm_description;
}

int VNR_DECODER_is_a(const VNR_DECODER *decoder, const char *name) {
    if (!decoder->prov) return 0;
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(decoder->prov));
    return vnr_namemap_name2num(namemap, name) == decoder->name_id;
}

int VNR_DECODER_names_do_all(const VNR_DECODER *decoder, void (*fn)(const char *name, void *data), void *data) {
    if (!decoder) return 0;
    if (!decoder->prov) return 1;
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(decoder->prov));
    return vnr_namemap_for_each_name(namemap, decoder->name_id, fn, data);
}

int VNR_DECODER_get_params(VNR_DECODER *decoder, VNR_PARAM params[]) {
    return decoder && decoder->get_params ? decoder->get_params(params) : 0;
}

const VNR_PARAM *VNR_DECODER_gettable_params(VNR_DECODER *decoder) {
    return decoder && decoder->gettable_params ? decoder->gettable_params(provctx_of(decoder)) : nullptr;
}

const VNR_PARAM *VNR_DECODER_settable_ctx_params(VNR_DECODER *decoder) {
    return decoder && decoder->settable_ctx_params ? decoder->settable_ctx_params(provctx_of(decoder)) : nullptr;
}

VNR_DECODER_CTX *VNR_DECODER_CTX_new(void) {
    return static_cast<VNR_DECODER_CTX *>(VNR_zalloc(sizeof(VNR_DECODER_CTX)));
}

// Every instance with a context and a parameter call is tried, whatever the
// others answer.
int VNR_DECODER_CTX_set_params(VNR_DECODER_CTX *ctx, const VNR_PARAM params[]) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    int ok = 1;
    int n = ctx->decoder_insts ? VELNOR_sk_count(ctx->decoder_insts) : 0;
    for (int i = 0; i < n; ++i) {
        auto *di = static_cast<VNR_DECODER_INSTANCE *>(VELNOR_sk_get(ctx->decoder_insts, i));
        if (!di->decoderctx || !di->decoder->set_ctx_params) continue;
        if (!di->decoder->set_ctx_params(di->decoderctx, params)) ok = 0;
    }
    return ok;
}

void VNR_DECODER_CTX_free(VNR_DECODER_CTX *ctx) {
    if (!ctx) return;
    if (ctx->cleanup) ctx->cleanup(ctx->construct_data);
    if (ctx->decoder_insts) {
        VELNOR_sk_destroy_all(ctx->decoder_insts,
                              [](void *p) { vnr_decoder_instance_free(static_cast<VNR_DECODER_INSTANCE *>(p)); });
    }
    vnr_pw_clear(&ctx->pwdata);
    VNR_free(ctx);
}

}  // extern "C"

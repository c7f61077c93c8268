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
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/provider.h"

#include <cstring>

namespace {

using calls = vnr_codec_kind_calls<VNR_DECODER, vnr_decoder_from_algorithm, VNR_DECODER_up_ref, VNR_DECODER_free>;

// Ties the shared codec store code to decoders. It names the context part, the operation and the
// error library, and supplies the three callbacks that build, reference and free a record. The
// calls below that take this table work on untyped pointers, so the callbacks must all deal in
// VNR_DECODER.
constexpr vnr_codec_store_kind kDecoderStore = {VNR_LIB_CTX_PART_DECODER_STORE, VNR_OP_DECODER, ERR_LIB_DECODER,
                                                "inner_decoder_fetch", calls::from_algorithm, calls::up_ref,
                                                calls::free};

}  // namespace

// Steps of the build: the record, the first name, the parsed properties,
// the dispatch table (the first entry of each number counts), the checks
// and the provider reference.
VNR_DECODER *vnr_decoder_from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    // Zeroed memory matters here: an empty slot is how the loop below tells that a function has
    // not been seen yet, and how the later checks tell that it is absent.
    auto *decoder = static_cast<VNR_DECODER *>(VNR_zalloc(sizeof(VNR_DECODER)));
    if (!decoder) return nullptr;
    if (!vnr_codec_method_init(decoder, id, algodef, prov)) {
        VNR_DECODER_free(decoder);
        return nullptr;
    }
    using namespace vnr::func;
    // Fills a slot only while it is empty, so a later entry with the same number cannot replace a
    // function already taken.
    auto once = [](auto &slot, auto fn) {
        if (!slot) vnr::adopt(slot, fn);
    };
    // The table ends at function number 0. A null table skips the loop, leaves decode empty and so
    // ends in the rejection below.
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
        // Unknown numbers are passed over, so a provider may list functions this code does not use
        // without being refused.
        default: break;
        }
    }
    // A decoder context is made and freed by the same provider, or neither;
    // and there must be something that decodes.
    if (bool(decoder->newctx) != bool(decoder->freectx) || !decoder->decode) {
        // With newctx present and freectx absent the test is true != false and the record is
        // refused. With both absent it passes, provided decode is there.
        VNR_DECODER_free(decoder);
        VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_INVALID_PROVIDER_FUNCTIONS, nullptr);
    }
    if (!vnr_codec_method_set_provider(decoder, prov)) {
        VNR_DECODER_free(decoder);
        return nullptr;
    }
    return decoder;
}

// Hands out the record's own pointer, with no copy made and no reference added.
const VNR_PROPERTY_LIST *vnr_decoder_parsed_properties(const VNR_DECODER *decoder) {
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return decoder->parsed_properties;
}

// A null decoder gives 0, which cannot be mistaken for a resolved name, since numbers of 0 or
// below count as unresolved in vnr_decoder_fast_is_a.
int vnr_decoder_get_number(const VNR_DECODER *decoder) {
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    return decoder->name_id;
}

// Compares numbers instead of strings. If *id_cache is 0, the name is looked up and, say, 7 is
// stored; later calls skip the lookup and only compare with 7. The number comes from the name map
// of the provider's library context, so one cache should serve one name and decoders of one
// context.
int vnr_decoder_fast_is_a(VNR_DECODER *decoder, const char *name, int *id_cache) {
    int id = *id_cache;
    if (id <= 0) {
        // Without a provider there is no library context to take a name map from, so the answer is
        // no and the cache stays as it was.
        if (!decoder->prov) return 0;
        id = vnr_namemap_name2num(vnr_namemap_get(vnr_provider_get_libctx(decoder->prov)), name);
        *id_cache = id;
        // An unknown name leaves a value of 0 or below in the cache, so the next call looks it up
        // again and can find a name added since.
        if (id <= 0) return 0;
    }
    return vnr_decoder_get_number(decoder) == id;
}

// Accepts the short name or the dotted object identifier of the same key type. The match is exact
// and case-sensitive, and name must not be null.
bool vnr_names_ec_public_key(const char *name) {
    return std::strcmp(name, "id-ecPublicKey") == 0 || std::strcmp(name, "1.2.840.10045.2.1") == 0;
}

int vnr_decoder_store_cache_flush(VNR_LIB_CTX *libctx) { return vnr_codec_store_cache_flush(&kDecoderStore, libctx); }

int vnr_decoder_store_remove_all_provided(const VNR_PROVIDER *prov) {
    return vnr_codec_store_remove_all_provided(&kDecoderStore, prov);
}

extern "C" {

VNR_DECODER *VNR_DECODER_fetch(VNR_LIB_CTX *libctx, const char *name, const char *properties) {
    return static_cast<VNR_DECODER *>(vnr_codec_fetch(&kDecoderStore, libctx, name, properties));
}

void VNR_DECODER_do_all_provided(VNR_LIB_CTX *libctx, void (*fn)(VNR_DECODER *decoder, void *arg), void *arg) {
    calls::do_all(&kDecoderStore, libctx, fn, arg);
}

int VNR_DECODER_up_ref(VNR_DECODER *decoder) { return vnr_codec_method_up_ref(decoder); }

void VNR_DECODER_free(VNR_DECODER *decoder) {
    // down() yields the count after the decrement: from 2 it gives 1 and the record stays, from 1
    // it gives 0 and the record goes.
    if (!decoder || decoder->refcnt.down() > 0) return;
    // The members are released first, while the memory that holds them is still valid.
    vnr_codec_method_release(decoder);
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

// Reads the record directly, so unlike the two getters above it needs a non-null decoder.
const char *VNR_DECODER_get0_name(const VNR_DECODER *decoder) { return decoder->type_name; }

const char *VNR_DECODER_get0_description(const VNR_DECODER *decoder) {
    return decoder->algodef->algorithm_description;
}

int VNR_DECODER_is_a(const VNR_DECODER *decoder, const char *name) { return vnr_codec_method_is_a(decoder, name); }

int VNR_DECODER_names_do_all(const VNR_DECODER *decoder, void (*fn)(const char *name, void *data), void *data) {
    return vnr_codec_method_names_do_all(decoder, fn, data);
}

int VNR_DECODER_get_params(VNR_DECODER *decoder, VNR_PARAM params[]) { return vnr_codec_get_params(decoder, params); }

const VNR_PARAM *VNR_DECODER_gettable_params(VNR_DECODER *decoder) { return vnr_codec_gettable_params(decoder); }

const VNR_PARAM *VNR_DECODER_settable_ctx_params(VNR_DECODER *decoder) {
    return vnr_codec_settable_ctx_params(decoder);
}

// All fields start as zero, which the functions below accept: no instance list, no cleanup
// callback, nothing to free. Returns null if the allocation fails.
VNR_DECODER_CTX *VNR_DECODER_CTX_new(void) {
    return static_cast<VNR_DECODER_CTX *>(VNR_zalloc(sizeof(VNR_DECODER_CTX)));
}

// Every instance with a context and a parameter call is tried, whatever the
// others answer.
int VNR_DECODER_CTX_set_params(VNR_DECODER_CTX *ctx, const VNR_PARAM params[]) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    int ok = 1;
    // A context without an instance list counts as having none, so the call succeeds with nothing
    // done.
    int n = ctx->decoder_insts ? VELNOR_sk_count(ctx->decoder_insts) : 0;
    for (int i = 0; i < n; ++i) {
        auto *di = static_cast<VNR_DECODER_INSTANCE *>(VELNOR_sk_get(ctx->decoder_insts, i));
        // A skipped instance is not a failure and leaves the result unchanged.
        if (!di->decoderctx || !di->decoder->set_ctx_params) continue;
        // If the second of three instances refuses, the third still gets the parameters and the
        // result is 0. What the others accepted is not undone.
        if (!di->decoder->set_ctx_params(di->decoderctx, params)) ok = 0;
    }
    return ok;
}

void VNR_DECODER_CTX_free(VNR_DECODER_CTX *ctx) {
    if (!ctx) return;
    // The callback runs before anything else is torn down, so the instances still exist while it
    // works. It alone deals with construct_data, which is not freed here.
    if (ctx->cleanup) ctx->cleanup(ctx->construct_data);
    if (ctx->decoder_insts) {
        // Frees each instance through the callback, then the stack itself.
        VELNOR_sk_destroy_all(ctx->decoder_insts,
                              [](void *p) { vnr_decoder_instance_free(static_cast<VNR_DECODER_INSTANCE *>(p)); });
    }
    VNR_free(ctx->inst_block);
    // pwdata is embedded in the context, so it must be cleared before the context's memory is
    // given back.
    vnr_pw_clear(&ctx->pwdata);
    VNR_free(ctx);
}

}  // extern "C"

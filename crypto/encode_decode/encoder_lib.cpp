// Encoder contexts and the encoding chain: the context's settings, the
// instances it holds, and the search for a chain of instances ending in the
// wanted output type and structure, whose first encoder writes the object
// and each following one the previous one's output.  (The text printers of
// key output live with the codecs' shared helpers.)

#include "internal/encode_decode.h"

#include "dravik/bio_transport.h"
#include "dravik/buffer.h"
#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/stack.h"
#include "internal/bio_core.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/property.h"
#include "internal/provider.h"

#include <cstring>

namespace {

VNR_ENCODER_INSTANCE *inst_at(const VNR_ENCODER_CTX *ctx, int i) {
    return static_cast<VNR_ENCODER_INSTANCE *>(VELNOR_sk_get(ctx->encoder_insts, i));
}

int inst_count(const VNR_ENCODER_CTX *ctx) { return ctx->encoder_insts ? VELNOR_sk_count(ctx->encoder_insts) : 0; }

// The state of one level of the chain search.
struct encoder_process_data {
    VNR_ENCODER_CTX *ctx;
    BIO *bio;                               // the caller's output; top level only
    int current_encoder_inst_index;         // this level looks at the instances below it
    int level;
    VNR_ENCODER_INSTANCE *next_encoder_inst;  // consumes this level's output; none at the top
    int count_output_structure;             // -1: no structure wanted
    VNR_ENCODER_INSTANCE *prev_encoder_inst;  // whose output the running output is
    unsigned char *running_output;          // owned
    size_t running_output_length;
    const char *data_type;  // the name of the chain's first encoder
};

// Output may hold a private key: it is wiped before it is freed.
void drop_running_output(encoder_process_data *data) {
    VNR_clear_free(data->running_output, data->running_output_length);
    data->running_output = nullptr;
    data->running_output_length = 0;
}

// The memory transport's bytes, taken over (the transport keeps an empty
// buffer); false when it has none to give.
bool take_mem_buffer(BIO *mem, unsigned char **out, size_t *outlen) {
    BUF_MEM *bm = nullptr;
    if (BIO_ctrl(mem, BIO_C_GET_BUF_MEM_PTR, 0, &bm) <= 0 || !bm) return false;
    *out = reinterpret_cast<unsigned char *>(bm->data);
    *outlen = bm->length;
    bm->data = nullptr;
    bm->length = 0;
    bm->capacity = 0;
    return true;
}

int encoder_process(encoder_process_data *data);

// Runs the instance inst on the object or the abstraction into out (the
// caller's transport, or a new memory transport below the top level).
int run_instance(encoder_process_data *data, VNR_ENCODER_INSTANCE *inst, BIO *out, const void *object,
                 const VNR_PARAM *abstract) {
    VNR_CORE_BIO *cbio = vnr_core_bio_new_from_bio(out);
    if (!cbio) return 0;
    VNR_ENCODER_CTX *ctx = data->ctx;
    int ok = inst->encoder->encode(inst->encoderctx, cbio, object, abstract, ctx->selection,
                                   vnr_pw_callback_encrypting, &ctx->pwdata);
    vnr_core_bio_free(cbio);
    return ok;
}

int encoder_process(encoder_process_data *data) {
    VNR_ENCODER_CTX *ctx = data->ctx;
    const bool top = data->next_encoder_inst == nullptr;
    if (top) data->count_output_structure = ctx->output_structure ? 0 : -1;
    int ok = -1;
    int i = data->current_encoder_inst_index - 1;
    VNR_ENCODER_INSTANCE *inst = nullptr;
    for (; i >= 0; i--) {
        inst = inst_at(ctx, i);
        encoder_process_data new_data{};
        new_data.ctx = ctx;
        new_data.current_encoder_inst_index = i;
        new_data.next_encoder_inst = inst;
        new_data.count_output_structure = data->count_output_structure;
        new_data.level = data->level + 1;
        // At the top the output type is the context's; below it, the
        // consumer must be named after what this instance writes.
        if (top) {
            if (ctx->output_type && VELNOR_compare_nocase(ctx->output_type, inst->output_type) != 0) continue;
        } else if (!VNR_ENCODER_is_a(data->next_encoder_inst->encoder, inst->output_type)) {
            continue;
        }
        if (ctx->output_structure && inst->output_structure) {
            if (VELNOR_compare_nocase(ctx->output_structure, inst->output_structure) != 0) continue;
            data->count_output_structure++;
        }
        ok = encoder_process(&new_data);
        // What a failed sub-chain left is not handed on.
        drop_running_output(data);
        data->prev_encoder_inst = new_data.prev_encoder_inst;
        data->running_output = new_data.running_output;
        data->running_output_length = new_data.running_output_length;
        data->data_type = new_data.data_type;
        if (ok != 0) break;
    }
    if (i < 0) {
        // Nothing at this level can be used.
        drop_running_output(data);
        return -1;
    }
    const void *object = nullptr;
    bool constructed = false;
    VNR_PARAM abstract[4];
    const VNR_PARAM *abstract_p = nullptr;
    if (ok == -1) {
        // inst is the first encoder of the chain: a wanted structure that
        // this path never matched ends it before anything is constructed.
        if (data->count_output_structure == 0) return 0;
        object = ctx->construct(inst, ctx->construct_data);
        constructed = object != nullptr;
        data->data_type = VNR_ENCODER_get0_name(inst->encoder);
        ok = object ? 1 : 0;
    } else if (ok == 1) {
        if (!data->running_output) {
            VNR_RAISE(ERR_LIB_ENCODER, ERR_R_INTERNAL_ERROR);
            ok = 0;
        } else {
            VNR_PARAM *p = abstract;
            *p++ = VNR_PARAM_make_utf8_string("data-type", const_cast<char *>(data->data_type), 0);
            const char *prev_structure = data->prev_encoder_inst ? data->prev_encoder_inst->output_structure : nullptr;
            if (prev_structure)
                *p++ = VNR_PARAM_make_utf8_string("data-structure", const_cast<char *>(prev_structure), 0);
            *p++ = VNR_PARAM_make_octet_string("data", data->running_output, data->running_output_length);
            *p = VNR_PARAM_make_end();
            abstract_p = abstract;
        }
    }
    BIO *mem = nullptr;
    if (ok != 0) {
        BIO *out = data->bio;
        if (!top) out = mem = BIO_new(BIO_mem_method());
        ok = out ? run_instance(data, inst, out, object, abstract_p) : 0;
        data->prev_encoder_inst = inst;
    }
    drop_running_output(data);
    if (mem) {
        if (!take_mem_buffer(mem, &data->running_output, &data->running_output_length)) ok = 0;
        BIO_free(mem);
    }
    if (constructed) ctx->cleanup(ctx->construct_data);
    return ok;
}

}  // namespace

// ---- instances ----

void vnr_encoder_instance_free(VNR_ENCODER_INSTANCE *ei) {
    if (!ei) return;
    if (ei->encoder) {
        if (ei->encoder->freectx && ei->encoderctx) ei->encoder->freectx(ei->encoderctx);
        VNR_ENCODER_free(ei->encoder);
    }
    VNR_free(ei);
}

void vnr_encoder_ctx_set_own_callbacks(VNR_ENCODER_CTX *ctx, VNR_ENCODER_CONSTRUCT *construct,
                                       VNR_ENCODER_CLEANUP *cleanup) {
    ctx->construct = vnr::callback<VNR_ENCODER_CONSTRUCT *>::own(construct);
    ctx->cleanup = vnr::callback<VNR_ENCODER_CLEANUP *>::own(cleanup);
}

// An instance of the encoder with a fresh provider-side context, its
// output type and structure already read from the encoder's properties.
int vnr_encoder_ctx_add_instance(VNR_ENCODER_CTX *ctx, VNR_ENCODER *encoder, const char *output_type,
                                 const char *output_structure) {
    // A method without newctx and freectx works without a context (null,
    // and no call is ever made for it), as a decoder does.
    void *encoderctx = nullptr;
    if (encoder->newctx && !(encoderctx = encoder->newctx(vnr_codec_method_provctx(encoder)))) return 0;
    auto *ei = static_cast<VNR_ENCODER_INSTANCE *>(VNR_zalloc(sizeof(VNR_ENCODER_INSTANCE)));
    if (!ei) {
        if (encoder->freectx && encoderctx) encoder->freectx(encoderctx);
        return 0;
    }
    ei->output_type = output_type;
    ei->output_structure = output_structure;
    VNR_ENCODER_up_ref(encoder);
    ei->encoder = encoder;
    ei->encoderctx = encoderctx;
    if (!ctx->encoder_insts && !(ctx->encoder_insts = VELNOR_sk_create_empty())) {
        vnr_encoder_instance_free(ei);
        VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_CRYPTO_LIB, 0);
    }
    if (VELNOR_sk_append(ctx->encoder_insts, ei) <= 0) {
        vnr_encoder_instance_free(ei);
        return 0;
    }
    return 1;
}

extern "C" {

int VNR_ENCODER_CTX_set_selection(VNR_ENCODER_CTX *ctx, int selection) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (selection == 0) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    ctx->selection = selection;
    return 1;
}

int VNR_ENCODER_CTX_set_output_type(VNR_ENCODER_CTX *ctx, const char *output_type) {
    if (!ctx || !output_type) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->output_type = output_type;
    return 1;
}

int VNR_ENCODER_CTX_set_output_structure(VNR_ENCODER_CTX *ctx, const char *output_structure) {
    if (!ctx || !output_structure) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->output_structure = output_structure;
    return 1;
}

int VNR_ENCODER_CTX_set_construct(VNR_ENCODER_CTX *ctx, VNR_ENCODER_CONSTRUCT *construct) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->construct = vnr::outside(construct);
    return 1;
}

int VNR_ENCODER_CTX_set_construct_data(VNR_ENCODER_CTX *ctx, void *construct_data) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->construct_data = construct_data;
    return 1;
}

int VNR_ENCODER_CTX_set_cleanup(VNR_ENCODER_CTX *ctx, VNR_ENCODER_CLEANUP *cleanup) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->cleanup = vnr::outside(cleanup);
    return 1;
}

int VNR_ENCODER_CTX_count_encoders(VNR_ENCODER_CTX *ctx) { return ctx ? inst_count(ctx) : 0; }

VNR_ENCODER *VNR_ENCODER_INSTANCE_get_encoder(VNR_ENCODER_INSTANCE *ei) { return ei ? ei->encoder : nullptr; }

void *VNR_ENCODER_INSTANCE_get_encoder_ctx(VNR_ENCODER_INSTANCE *ei) { return ei ? ei->encoderctx : nullptr; }

const char *VNR_ENCODER_INSTANCE_get_output_type(VNR_ENCODER_INSTANCE *ei) { return ei ? ei->output_type : nullptr; }

const char *VNR_ENCODER_INSTANCE_get_output_structure(VNR_ENCODER_INSTANCE *ei) {
    return ei ? ei->output_structure : nullptr;
}

int VNR_ENCODER_CTX_add_encoder(VNR_ENCODER_CTX *ctx, VNR_ENCODER *encoder) {
    if (!ctx || !encoder) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    const VNR_PROPERTY_LIST *props = vnr_encoder_parsed_properties(encoder);
    if (!props) {
        VNR_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "there are no property definitions with encoder %s", VNR_ENCODER_get0_name(encoder));
        return 0;
    }
    VNR_LIB_CTX *libctx = encoder->prov ? vnr_provider_get_libctx(encoder->prov) : nullptr;
    const VNR_PROPERTY_DEFINITION *prop = vnr_property_list_find(props, libctx, "output");
    const char *output = prop ? vnr_property_get_string(libctx, prop) : nullptr;
    if (!output) {
        VNR_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "the mandatory 'output' property is missing for encoder %s (properties: %s)",
                       VNR_ENCODER_get0_name(encoder), VNR_ENCODER_get0_properties(encoder));
        return 0;
    }
    prop = vnr_property_list_find(props, libctx, "structure");
    return vnr_encoder_ctx_add_instance(ctx, encoder, output, prop ? vnr_property_get_string(libctx, prop) : nullptr);
}

// An encoding chain is made of the encoders the caller added: nothing is
// added to them.
int VNR_ENCODER_CTX_add_extra(VNR_ENCODER_CTX *, VNR_LIB_CTX *, const char *) { return 1; }

int VNR_ENCODER_to_bio(VNR_ENCODER_CTX *ctx, BIO *out) {
    if (!ctx || inst_count(ctx) == 0) {
        VNR_RAISE_DATA(ERR_LIB_ENCODER, 101,
                       "No encoders were found. For standard encoders you need at least one of the default or "
                       "base providers available. Did you forget to load them?");
        return 0;
    }
    if (!ctx->construct || !ctx->cleanup) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_INIT_FAIL, 0);
    encoder_process_data data{};
    data.ctx = ctx;
    data.bio = out;
    data.current_encoder_inst_index = inst_count(ctx);
    return encoder_process(&data) > 0 ? 1 : 0;
}

int VNR_ENCODER_to_data(VNR_ENCODER_CTX *ctx, unsigned char **pdata, size_t *pdata_len) {
    if (!pdata_len) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::handle<BIO, BIO_free> mem(BIO_new(BIO_mem_method()));
    if (!mem || !VNR_ENCODER_to_bio(ctx, mem.get())) return 0;
    unsigned char *buf = nullptr;
    size_t len = 0;
    if (!take_mem_buffer(mem.get(), &buf, &len)) return 0;
    if (pdata && *pdata) {
        if (*pdata_len < len) {
            VNR_clear_free(buf, len);
            VNR_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT, "the buffer is too small (%zu < %zu)",
                           *pdata_len, len);
            return 0;
        }
        *pdata_len -= len;
        if (len) std::memcpy(*pdata, buf, len);
        *pdata += len;
        VNR_clear_free(buf, len);
        return 1;
    }
    *pdata_len = len;
    if (pdata) {
        *pdata = buf;
    } else {
        VNR_clear_free(buf, len);
    }
    return 1;
}

}  // extern "C"

// Decoder contexts and the decoding chain: the instances a context holds,
// the adding of the decoders that produce what the listed ones read, and
// the walk that feeds each decoder's output to the decoders below it until
// the construct callback takes an object.

#include "internal/encode_decode.h"

#include "dravik/bio_transport.h"
#include "dravik/crypto_str.h"
#include "dravik/err.h"
#include "dravik/provider.h"
#include "dravik/stack.h"
#include "internal/bio_core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/object_params.h"
#include "internal/property.h"
#include "internal/provider.h"

#include <climits>
#include <cstring>

namespace {

// Builds lists of decoder instances and runs input through them until a construct callback accepts
// an object. Producers are appended after the decoders that read their output, and the walk goes
// from the highest index down. VNR_DECODER_from_bio starts decoder_process, which passes itself to
// a decoder as its data callback and so recurses once per layer, looking just at indices below the
// producer's. The levels share the context's selection, passphrase data and start_input_type, and
// report upwards through the flags in decoder_process_data. The list has to be complete before
// decoding starts, since the indices steer the recursion.
void *provctx_of(const VNR_DECODER *decoder) {
    return decoder->prov ? vnr_provider_get_ctx(decoder->prov) : nullptr;
}

VNR_LIB_CTX *libctx_of(const VNR_DECODER *decoder) {
    return decoder->prov ? vnr_provider_get_libctx(decoder->prov) : nullptr;
}

// A decoder context of the method's provider; a method without newctx and
// freectx works without one (null, and no call is ever made for it).
// false when a newctx gave nothing.
bool make_decoderctx(VNR_DECODER *decoder, void **out) {
    *out = nullptr;
    if (!decoder->newctx) return true;
    *out = decoder->newctx(provctx_of(decoder));
    return *out != nullptr;
}

void free_decoderctx(VNR_DECODER *decoder, void *decoderctx) {
    if (decoder->freectx && decoderctx) decoder->freectx(decoderctx);
}

// Hands the one parameter "data-structure" to a new decoder context.
int set_structure(VNR_DECODER *decoder, void *decoderctx, const char *structure) {
    // Having no structure to pass, or a decoder that takes no parameters, is success: callers
    // treat 0 as a reason to drop the decoder.
    if (!structure || !decoder->set_ctx_params || !decoderctx) return 1;
    VNR_PARAM params[2] = {VNR_PARAM_make_utf8_string(vnr::name_of(vnr::kObjectParams, vnr::obj_p::data_structure), const_cast<char *>(structure), 0),
                           VNR_PARAM_make_end()};
    return decoder->set_ctx_params(decoderctx, params);
}

VNR_DECODER_INSTANCE *inst_at(const VNR_DECODER_CTX *ctx, int i) {
    return static_cast<VNR_DECODER_INSTANCE *>(VELNOR_sk_get(ctx->decoder_insts, i));
}

// The stack is created by the first append, so a new context counts as 0 instances.
int inst_count(const VNR_DECODER_CTX *ctx) { return ctx->decoder_insts ? VELNOR_sk_count(ctx->decoder_insts) : 0; }

// ---- the walk ----

struct decoder_process_data {
    VNR_DECODER_CTX *ctx;
    // Used by the first level alone; deeper levels read the bytes in their params.
    BIO *bio;
    // Index of the instance whose output is being handled. The first level gets the instance
    // count, one past the end, so its search starts at the last instance.
    int current_decoder_inst_index;
    // Set on entry to decoder_process, which tells the level above that its decoder recognised the
    // data and handed something on.
    unsigned int flag_next_level_called : 1;
    // Set once construct accepts an object and copied upwards, which ends the search at each level
    // on the way back.
    unsigned int flag_construct_called : 1;
    // Once set, the caller's input_structure is no longer compared, at this level or below it.
    unsigned int flag_input_structure_checked : 1;
};

int decoder_process(const VNR_PARAM params[], void *arg);

// A name's number in the name map it was last looked up in: a level of the
// walk tests every instance against the one data type, and the instances'
// decoders nearly always share their context's name map.  A data type of
// id-ecPublicKey also admits the SM2 decoders (sm2_id), as the collection
// of a key-decoding chain does: an SM2 PrivateKeyInfo is handed on under
// that algorithm, and the SM2 decoders take only keys on the SM2 curve.
// They are tried only after every decoder of the type itself has passed
// the data by, so that they do not run (and refuse) on every EC key.
struct name_memo {
    const VNR_PROVIDER *prov = nullptr;
    VNR_NAMEMAP *map = nullptr;
    // 0 means the map does not know the name; the tests for > 0 keep that from matching a decoder.
    int id = 0;
    int sm2_id = 0;
};

// Kept apart so that the two passes of decoder_process can each take one kind of match.
enum class type_match { none, own, sm2 };

// VNR_DECODER_is_a, with the number of the name kept for the next decoder
// of the same name map, and the map for the next decoder of the same
// provider: whether the decoder is of the type itself or one of the SM2
// decoders the type admits.
type_match is_a_memo(const VNR_DECODER *decoder, const char *name, name_memo *memo) {
    if (!decoder->prov) return type_match::none;
    // The same provider needs no lookup at all. Another provider with the same name map just
    // updates prov, because the numbers belong to the map and still hold.
    if (decoder->prov != memo->prov || memo->map == nullptr) {
        VNR_NAMEMAP *map = vnr_namemap_get(vnr_provider_get_libctx(decoder->prov));
        memo->prov = decoder->prov;
        if (map != memo->map || memo->map == nullptr) {
            memo->map = map;
            memo->id = vnr_namemap_name2num(map, name);
            memo->sm2_id = memo->id > 0 && vnr_names_ec_public_key(name) ? vnr_namemap_name2num(map, "SM2") : 0;
        }
    }
    if (memo->id > 0 && memo->id == decoder->name_id) return type_match::own;
    if (memo->sm2_id > 0 && memo->sm2_id == decoder->name_id) return type_match::sm2;
    return type_match::none;
}

// Restores the context's start input type and frees this level's
// transports on every exit of a level.
struct level_state {
    VNR_DECODER_CTX *ctx;
    // The nested level may point start_input_type at a string inside its params, which is good
    // only during that callback, so the old pointer has to come back.
    const char *saved_input_type;
    // Stays null on the first level, where the BIO belongs to the caller.
    BIO *allocated_bio = nullptr;
    VNR_CORE_BIO *cbio = nullptr;
    ~level_state() {
        // The core BIO was made on top of the memory BIO, so it goes first.
        vnr_core_bio_free(cbio);
        BIO_free(allocated_bio);
        ctx->start_input_type = saved_input_type;
    }
};

// One level of the walk. Null params mean the start of a decode; otherwise a decoder has called
// back with what it produced. Construct is offered the result first, and if it declines, the bytes
// go to the instances at lower indices that read this kind of output. Returning 0 reports failure
// to the decoder that called.
int decoder_process(const VNR_PARAM params[], void *arg) {
    auto *data = static_cast<decoder_process_data *>(arg);
    VNR_DECODER_CTX *ctx = data->ctx;
    data->flag_next_level_called = 1;
    decoder_process_data new_data{};
    new_data.ctx = ctx;
    level_state level{ctx, ctx->start_input_type};
    BIO *bio = nullptr;
    VNR_DECODER *decoder = nullptr;
    const char *data_type = nullptr;
    const char *data_structure = nullptr;
    // On the first level decoder stays null, so candidates are matched against the caller's
    // start_input_type and not against a producer.
    if (!params) {
        bio = data->bio;
    } else {
        if (data->current_decoder_inst_index >= 0 && data->current_decoder_inst_index < inst_count(ctx))
            decoder = inst_at(ctx, data->current_decoder_inst_index)->decoder;
        data->flag_construct_called = 0;
        if (ctx->construct) {
            VNR_DECODER_INSTANCE *prev = data->current_decoder_inst_index < inst_count(ctx)
                                             ? inst_at(ctx, data->current_decoder_inst_index)
                                             : nullptr;
            // Any result above 0 means the object was taken, and nothing further is decoded.
            // Otherwise the params are treated as an intermediate form, such as DER taken out of
            // PEM.
            if (ctx->construct(prev, params, ctx->construct_data) > 0) {
                data->flag_construct_called = 1;
                return 1;
            }
        }
        const auto f = vnr::pick(params, vnr::kObjectParams);
        const VNR_PARAM *p = f[vnr::obj_p::data];
        const void *der = nullptr;
        size_t der_len = 0;
        // Without a data octet string there is nothing to hand on. The upper bound is there
        // because BIO_new_mem_buf takes an int length.
        if (!p || !VNR_PARAM_get_octet_string_ptr(p, &der, &der_len) || der_len > INT_MAX) return 0;
        // The memory BIO reads the bytes in place without a copy; they stay valid because the
        // producing decoder is still waiting for this call to return.
        if (!(level.allocated_bio = BIO_new_mem_buf(der, static_cast<int>(der_len)))) return 0;
        bio = level.allocated_bio;
        p = f[vnr::obj_p::data_type];
        if (p && !VNR_PARAM_get_utf8_string_ptr(p, &data_type)) return 0;
        p = f[vnr::obj_p::data_structure];
        if (p && !VNR_PARAM_get_utf8_string_ptr(p, &data_structure)) return 0;
        p = f[vnr::obj_p::input_type];
        if (p) {
            const char *input_type = nullptr;
            if (!VNR_PARAM_get_utf8_string_ptr(p, &input_type)) return 0;
            ctx->start_input_type = input_type;
            // The bytes now lie inside one of these containers, so a lower decoder naming another
            // structure must not be turned away for differing from what the caller asked for.
            if ((ctx->input_structure && VELNOR_compare_nocase(ctx->input_structure, "SubjectPublicKeyInfo") == 0) ||
                (data_structure && VELNOR_compare_nocase(data_structure, "PrivateKeyInfo") == 0) ||
                (ctx->input_structure && VELNOR_compare_nocase(ctx->input_structure, "PrivateKeyInfo") == 0))
                data->flag_input_structure_checked = 1;
        }
        // A type-specific structure is the data type's own: any decoder of
        // that type reads it, whatever structure it names.
        if (data_type && data_structure && VELNOR_compare_nocase(data_structure, "type-specific") == 0)
            data_structure = nullptr;
    }
    int i = data->current_decoder_inst_index;
    // The producer was the lowest instance in the list, so nobody is left to read its output.
    if (i == 0) return 0;
    // The start of this level's data, to which the BIO is rewound before each attempt.
    long loc = BIO_ctrl(bio, BIO_C_FILE_TELL, 0, nullptr);
    if (loc < 0) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_BIO_LIB, 0);
    if (!(level.cbio = vnr_core_bio_new_from_bio(bio))) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_BIO_LIB, 0);
    int ok = 0;
    name_memo data_type_memo;
    // The first pass tries the decoders of the data type itself, the second
    // the SM2 decoders the first passed over, when none of the first took
    // the data to the next level.
    bool sm2_passed_over = false;
    bool stopped = false;
    const int start = i;
    // Say start is 4, the data type is id-ecPublicKey, instance 3 is an SM2 decoder and instance 1
    // an EC one. Pass 0 notes 3 and runs 1. If 1 passes the data by, pass 1 runs 3; if 1 hands
    // something on or fails, stopped prevents the second pass.
    for (int pass = 0; pass < 2 && !stopped && (pass == 0 || sm2_passed_over); pass++) {
        for (i = start - 1; i >= 0; i--) {
            VNR_DECODER_INSTANCE *di = inst_at(ctx, i);
            VNR_DECODER *new_decoder = di->decoder;
            const char *new_input_type = di->input_type;
            const char *new_input_structure = di->input_structure;
            if (!decoder) {
                // With no start type set, any input type may begin the chain; PEM and DER decoders
                // are then both tried.
                if (ctx->start_input_type && VELNOR_compare_nocase(ctx->start_input_type, new_input_type) != 0)
                    continue;
            } else if (!vnr_decoder_fast_is_a(decoder, new_input_type, &di->input_type_id)) {
                continue;
            }
            if (data_type) {
                const type_match m = is_a_memo(new_decoder, data_type, &data_type_memo);
                if (m == type_match::none) continue;
                if (m == type_match::sm2 && pass == 0) {
                    sm2_passed_over = true;
                    continue;
                }
                // Decoders of the type itself had their turn in pass 0 and must not run twice.
                if (m == type_match::own && pass == 1) continue;
            } else if (pass == 1) {
                // Without a data type nothing is ever passed over, so the second pass has no work
                // here.
                continue;
            }
            // If the producer named a structure, a candidate must name the same one; a candidate
            // without a structure does not fit.
            if (data_structure &&
                (!new_input_structure || VELNOR_compare_nocase(data_structure, new_input_structure) != 0))
                continue;
            // The caller's structure is compared at the outermost candidate that names one. The
            // flag then goes down with new_data, so structures nested deeper are not held against
            // it.
            if (!data->flag_input_structure_checked && ctx->input_structure && new_input_structure) {
                data->flag_input_structure_checked = 1;
                if (VELNOR_compare_nocase(new_input_structure, ctx->input_structure) != 0) continue;
            }
            // Every decoder reads from where this level started.
            (void)BIO_ctrl(bio, BIO_C_FILE_SEEK, loc, nullptr);
            // If the rewind did not land on loc, a decoder would start in the middle of the data,
            // so the whole level ends.
            if (BIO_ctrl(bio, BIO_C_FILE_TELL, 0, nullptr) != loc) {
                stopped = true;
                break;
            }
            // Errors from a decoder that merely does not know the data must not stay in the queue;
            // the mark makes them removable.
            ERR_place_mark();
            new_data.current_decoder_inst_index = i;
            new_data.flag_input_structure_checked = data->flag_input_structure_checked;
            // Cleared before the call so that, afterwards, it speaks for this decoder alone.
            new_data.flag_next_level_called = 0;
            // Passes this function as the callback, so a decoder that recognises the data
            // re-enters it before decode returns. A nonzero result without a callback means "not
            // mine", and the search goes on.
            ok = new_decoder->decode(di->decoderctx, level.cbio, ctx->selection, decoder_process, &new_data,
                                     vnr_pw_callback_decrypting, &ctx->pwdata);
            data->flag_construct_called = new_data.flag_construct_called;
            // A failure and a finished object both end the search. The mark is dropped without
            // unwinding, so the errors that explain a failure remain for the caller.
            if (!ok || data->flag_construct_called) {
                ERR_drop_mark();
                stopped = true;
                break;
            }
            ERR_unwind_to_mark();
            // The decoder knew the data, yet no object came of it further down; other candidates
            // at this level would be reading a form already recognised.
            if (new_data.flag_next_level_called) {
                stopped = true;
                break;
            }
        }
    }
    return ok;
}

}  // namespace

// ---- instances ----

VNR_DECODER_INSTANCE *vnr_decoder_instance_new(VNR_DECODER *decoder, void *decoderctx) {
    // Wraps a decoder and its context in an instance. On null the decoderctx still belongs to the
    // caller, who has to free it; on success the instance owns it.
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    auto *di = static_cast<VNR_DECODER_INSTANCE *>(VNR_zalloc(sizeof(VNR_DECODER_INSTANCE)));
    if (!di) return nullptr;
    const VNR_PROPERTY_LIST *props = vnr_decoder_parsed_properties(decoder);
    if (!props) {
        VNR_RAISE_DATA(ERR_LIB_DECODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "there are no property definitions with decoder %s", VNR_DECODER_get0_name(decoder));
        VNR_free(di);
        return nullptr;
    }
    VNR_LIB_CTX *libctx = libctx_of(decoder);
    const VNR_PROPERTY_DEFINITION *prop = vnr_property_list_find(props, libctx, "input");
    const char *input = prop ? vnr_property_get_string(libctx, prop) : nullptr;
    // The walk matches candidates by input type, so a decoder that does not state one could not be
    // placed in a chain.
    if (!input) {
        VNR_RAISE_DATA(ERR_LIB_DECODER, ERR_R_INVALID_PROPERTY_DEFINITION,
                       "the mandatory 'input' property is missing for decoder %s (properties: %s)",
                       VNR_DECODER_get0_name(decoder), VNR_DECODER_get0_properties(decoder));
        VNR_free(di);
        return nullptr;
    }
    // The string is borrowed: vnr_decoder_instance_free does not release it.
    di->input_type = input;
    prop = vnr_property_list_find(props, libctx, "structure");
    if (prop) di->input_structure = vnr_property_get_string(libctx, prop);
    // The reference is taken after the last failing return, so the error paths above need to free
    // just the bare instance.
    VNR_DECODER_up_ref(decoder);
    di->decoder = decoder;
    di->decoderctx = decoderctx;
    return di;
}

VNR_DECODER_INSTANCE *vnr_decoder_instance_new_forprov(VNR_DECODER *decoder, void *provctx,
                                                       const char *input_structure) {
    if (!decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    void *decoderctx = nullptr;
    // Uses the provider context handed in, where make_decoderctx would take it from the decoder's
    // own provider.
    if (decoder->newctx && !(decoderctx = decoder->newctx(provctx))) return nullptr;
    if (!set_structure(decoder, decoderctx, input_structure)) {
        free_decoderctx(decoder, decoderctx);
        return nullptr;
    }
    VNR_DECODER_INSTANCE *di = vnr_decoder_instance_new(decoder, decoderctx);
    // The instance was not made, so the decoder context is still owned here.
    if (!di) free_decoderctx(decoder, decoderctx);
    return di;
}

void vnr_decoder_instance_free(VNR_DECODER_INSTANCE *di) {
    if (!di) return;
    if (di->decoder) {
        // freectx is reached through the decoder, so the decoder's reference has to be dropped
        // after the context.
        free_decoderctx(di->decoder, di->decoderctx);
        VNR_DECODER_free(di->decoder);
    }
    // A slot of its context's block goes with the block.
    if (!di->flag_in_block) VNR_free(di);
}

// Copies the instance list of src into an empty dest. All copies lie in one zeroed block, which
// saves an allocation per instance; decoders are shared by reference, while decoder contexts are
// made anew.
int vnr_decoder_ctx_dup_instances(VNR_DECODER_CTX *dest, const VNR_DECODER_CTX *src) {
    const int n = inst_count(src);
    if (n == 0) return 1;
    // Existing instances would be lost or mixed with the block, so dest must have neither a list
    // nor a block.
    if (dest->decoder_insts || dest->inst_block) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_INTERNAL_ERROR, 0);
    dest->inst_block =
        static_cast<VNR_DECODER_INSTANCE *>(VNR_zalloc(sizeof(VNR_DECODER_INSTANCE) * static_cast<size_t>(n)));
    if (!dest->inst_block || !(dest->decoder_insts = VELNOR_sk_create_reserved(nullptr, n)))
        VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, 0);
    // Each slot is appended once whole: the context's release frees what
    // was appended, and the block with it.
    for (int i = 0; i < n; i++) {
        // The plain copy also brings over the decoderctx pointer of src. make_decoderctx
        // overwrites it, first with null, so two instances never free the same context.
        VNR_DECODER_INSTANCE *di = &dest->inst_block[i];
        *di = *inst_at(src, i);
        // Set after the copy, which would otherwise carry over the flag of a source instance that
        // was allocated on its own.
        di->flag_in_block = 1;
        VNR_DECODER_up_ref(di->decoder);
        if (!make_decoderctx(di->decoder, &di->decoderctx)) {
            // This slot was not appended, so the release of dest will not visit it; its decoder
            // reference is dropped here.
            VNR_DECODER_free(di->decoder);
            di->decoder = nullptr;
            VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_INTERNAL_ERROR, 0);
        }
        if (VELNOR_sk_append(dest->decoder_insts, di) <= 0) {
            // Drops the new context and the reference but not the memory, because flag_in_block is
            // already set.
            vnr_decoder_instance_free(di);
            VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, 0);
        }
    }
    return 1;
}

// The context owns the instance once 1 is returned; after 0 the caller still has to free it.
int vnr_decoder_ctx_add_decoder_inst(VNR_DECODER_CTX *ctx, VNR_DECODER_INSTANCE *di) {
    if (!ctx->decoder_insts && !(ctx->decoder_insts = VELNOR_sk_create_empty()))
        VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, 0);
    return VELNOR_sk_append(ctx->decoder_insts, di) > 0 ? 1 : 0;
}

// The answers are discarded: the calls are made for the numbers they leave in input_type_id, which
// the walk hands in again and which vnr_decoder_ctx_dup_instances copies along.
void vnr_decoder_ctx_resolve_input_types(VNR_DECODER_CTX *ctx) {
    for (int i = 0, n = inst_count(ctx); i < n; i++) {
        VNR_DECODER_INSTANCE *di = inst_at(ctx, i);
        (void)vnr_decoder_fast_is_a(di->decoder, di->input_type, &di->input_type_id);
    }
}

void vnr_decoder_ctx_set_own_callbacks(VNR_DECODER_CTX *ctx, VNR_DECODER_CONSTRUCT *construct,
                                       VNR_DECODER_CLEANUP *cleanup) {
    ctx->construct = vnr::callback<VNR_DECODER_CONSTRUCT *>::own(construct);
    ctx->cleanup = vnr::callback<VNR_DECODER_CLEANUP *>::own(cleanup);
}

void vnr_decoder_ctx_set_harderr(VNR_DECODER_CTX *ctx) { ctx->harderr = 1; }
int vnr_decoder_ctx_get_harderr(const VNR_DECODER_CTX *ctx) { return ctx->harderr; }

namespace {

// The list needs a reference of its own for each decoder, as it is used after the enumeration has
// ended; a failed append gives that reference back.
void collect_all_decoders(VNR_DECODER *decoder, void *arg) {
    auto *skdecoders = static_cast<VELNOR_SK *>(arg);
    VNR_DECODER_up_ref(decoder);
    if (VELNOR_sk_append(skdecoders, decoder) <= 0) VNR_DECODER_free(decoder);
}

// Whether an instance in [lo, hi) has a decoder of the same algorithm entry.
bool entry_listed(const VNR_DECODER_CTX *ctx, int lo, int hi, const VNR_DECODER *decoder) {
    // Compares the provider's algorithm entry and not the decoder object, since two method objects
    // can stem from the same entry.
    for (int j = lo; j < hi; j++)
        if (inst_at(ctx, j)->decoder->algodef == decoder->algodef) return true;
    return false;
}

// One pass of an iteration of add_extra: the producers of what the
// instances of [w_prev_start, w_prev_end) read, "same" (keeping the
// encoding) or not.
void add_producers(VNR_DECODER_CTX *ctx, VELNOR_SK *skdecoders, int w_prev_start, int w_prev_end, int *w_new_end,
                   bool same) {
    for (int i = w_prev_start; i < w_prev_end; i++) {
        VNR_DECODER_INSTANCE *di = inst_at(ctx, i);
        const char *input_type = di->input_type;
        // Shared by the whole inner loop, so the number of this input type need not be found anew
        // for each decoder.
        int input_type_id = 0;
        int n = VELNOR_sk_count(skdecoders);
        for (int j = 0; j < n; j++) {
            auto *decoder = static_cast<VNR_DECODER *>(VELNOR_sk_get(skdecoders, j));
            // Only a decoder named after the wanted input type produces it: for an instance that
            // reads "der", that is a decoder called DER.
            if (!vnr_decoder_fast_is_a(decoder, input_type, &input_type_id)) continue;
            // The window covers the previous iteration and what this one has added. Older
            // instances are not compared, so decoders that feed one another in a circle can
            // reappear, up to the depth limit.
            if (entry_listed(ctx, w_prev_start, *w_new_end, decoder)) continue;
            void *decoderctx = nullptr;
            // A candidate that cannot be set up is left out, and the chain is built from the
            // others.
            if (!make_decoderctx(decoder, &decoderctx)) continue;
            if (!set_structure(decoder, decoderctx, ctx->input_structure)) {
                free_decoderctx(decoder, decoderctx);
                continue;
            }
            VNR_DECODER_INSTANCE *new_di = vnr_decoder_instance_new(decoder, decoderctx);
            if (!new_di) {
                free_decoderctx(decoder, decoderctx);
                continue;
            }
            // True for a decoder whose output has the encoding it reads, such as DER to DER for an
            // encrypted PKCS#8 key; false for PEM to DER.
            bool keeps = vnr_decoder_fast_is_a(decoder, new_di->input_type, &new_di->input_type_id) != 0;
            // An instance that belongs to the other pass is thrown away here and built again when
            // that pass runs.
            if (keeps != same || !vnr_decoder_ctx_add_decoder_inst(ctx, new_di)) {
                vnr_decoder_instance_free(new_di);
                continue;
            }
            (*w_new_end)++;
        }
    }
}

}  // namespace

extern "C" {

int VNR_DECODER_CTX_set_input_type(VNR_DECODER_CTX *ctx, const char *input_type) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Keeps the pointer without copying, so the string must outlive its use by the context.
    ctx->start_input_type = input_type;
    return 1;
}

int VNR_DECODER_CTX_set_input_structure(VNR_DECODER_CTX *ctx, const char *input_structure) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    // Borrowed like the input type; it also reaches the decoders that add_extra sets up, so it has
    // to be set before that call to have an effect there.
    ctx->input_structure = input_structure;
    return 1;
}

int VNR_DECODER_CTX_set_selection(VNR_DECODER_CTX *ctx, int selection) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->selection = selection;
    return 1;
}

int VNR_DECODER_CTX_set_construct(VNR_DECODER_CTX *ctx, VNR_DECODER_CONSTRUCT *construct) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->construct = vnr::outside(construct);
    return 1;
}

int VNR_DECODER_CTX_set_construct_data(VNR_DECODER_CTX *ctx, void *construct_data) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->construct_data = construct_data;
    return 1;
}

int VNR_DECODER_CTX_set_cleanup(VNR_DECODER_CTX *ctx, VNR_DECODER_CLEANUP *cleanup) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    ctx->cleanup = vnr::outside(cleanup);
    return 1;
}

VNR_DECODER_CONSTRUCT *VNR_DECODER_CTX_get_construct(VNR_DECODER_CTX *ctx) {
    return ctx ? ctx->construct.get() : nullptr;
}

void *VNR_DECODER_CTX_get_construct_data(VNR_DECODER_CTX *ctx) { return ctx ? ctx->construct_data : nullptr; }

VNR_DECODER_CLEANUP *VNR_DECODER_CTX_get_cleanup(VNR_DECODER_CTX *ctx) { return ctx ? ctx->cleanup.get() : nullptr; }

int VNR_DECODER_CTX_count_decoders(VNR_DECODER_CTX *ctx) { return ctx ? inst_count(ctx) : 0; }

int VNR_DECODER_CTX_set_passphrase(VNR_DECODER_CTX *ctx, const unsigned char *kstr, size_t klen) {
    return vnr_pw_set_passphrase(&ctx->pwdata, kstr, klen);
}

int VNR_DECODER_CTX_set_pem_password_cb(VNR_DECODER_CTX *ctx, VNR_DECODER_PEM_PASSWORD_CB *cb, void *cbarg) {
    return vnr_pw_set_pem_password_cb(&ctx->pwdata, cb, cbarg);
}

int VNR_DECODER_CTX_set_passphrase_cb(VNR_DECODER_CTX *ctx, VNR_DECODER_PASSPHRASE_CB *cb, void *cbarg) {
    return vnr_pw_set_vnr_passphrase_cb(&ctx->pwdata, cb, cbarg);
}

int VNR_DECODER_CTX_set_passphrase_ui(VNR_DECODER_CTX *ctx, const UI_METHOD *ui_method, void *ui_data) {
    return vnr_pw_set_ui_method(&ctx->pwdata, ui_method, ui_data);
}

VNR_DECODER *VNR_DECODER_INSTANCE_get_decoder(VNR_DECODER_INSTANCE *di) { return di ? di->decoder : nullptr; }

void *VNR_DECODER_INSTANCE_get_decoder_ctx(VNR_DECODER_INSTANCE *di) { return di ? di->decoderctx : nullptr; }

const char *VNR_DECODER_INSTANCE_get_input_type(VNR_DECODER_INSTANCE *di) { return di ? di->input_type : nullptr; }

const char *VNR_DECODER_INSTANCE_get_input_structure(VNR_DECODER_INSTANCE *di, int *was_set) {
    if (!di) return nullptr;
    *was_set = di->flag_input_structure_was_set;
    return di->input_structure;
}

// The instance takes its own reference, so the caller keeps the one it came with. Decoders added
// later are tried earlier by the walk.
int VNR_DECODER_CTX_add_decoder(VNR_DECODER_CTX *ctx, VNR_DECODER *decoder) {
    if (!ctx || !decoder) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    void *decoderctx = nullptr;
    if (!make_decoderctx(decoder, &decoderctx)) return 0;
    VNR_DECODER_INSTANCE *di = vnr_decoder_instance_new(decoder, decoderctx);
    if (!di) {
        free_decoderctx(decoder, decoderctx);
        return 0;
    }
    if (!vnr_decoder_ctx_add_decoder_inst(ctx, di)) {
        vnr_decoder_instance_free(di);
        return 0;
    }
    return 1;
}

// Iterations add the producers of what the previous iteration's instances
// read, the encoding-keeping ones first, until one adds nothing; eleven at
// most, far more than any real chain (PEM, encrypted PKCS#8, PKCS#8,
// SubjectPublicKeyInfo, type-specific) needs, so a loop among providers'
// decoders cannot grow the list without end.
int VNR_DECODER_CTX_add_extra(VNR_DECODER_CTX *ctx, VNR_LIB_CTX *libctx, const char *) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    // With no instance listed there is no input to find producers for, and that is not an error.
    if (!ctx->decoder_insts) return 1;
    VELNOR_SK *skdecoders = VELNOR_sk_create_empty();
    if (!skdecoders) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, 0);
    // Collected once before the loop, since all iterations search the same set.
    VNR_DECODER_do_all_provided(libctx, collect_all_decoders, skdecoders);
    constexpr int kMaxDepth = 11;
    int w_prev_start = 0;
    int w_prev_end = inst_count(ctx);
    // With one instance at the start the window is [0, 1). If that adds two producers, they take
    // indices 1 and 2, and the next iteration works on [1, 3).
    for (int depth = 0; depth < kMaxDepth; depth++) {
        int w_new_start = w_prev_end;
        int w_new_end = w_new_start;
        // Encoding keepers must get the lower indices: a PEM decoder at index 2 can hand its DER
        // to a DER-to-DER decoder at 1, but never to one above itself.
        add_producers(ctx, skdecoders, w_prev_start, w_prev_end, &w_new_end, true);
        add_producers(ctx, skdecoders, w_prev_start, w_prev_end, &w_new_end, false);
        if (w_new_end == w_new_start) break;
        w_prev_start = w_new_start;
        w_prev_end = w_new_end;
    }
    // Drops the references taken in collect_all_decoders; the instances that were added hold their
    // own.
    VELNOR_sk_destroy_all(skdecoders, [](void *p) { VNR_DECODER_free(static_cast<VNR_DECODER *>(p)); });
    return 1;
}

// Decodes one object from the BIO. Success requires that construct accepted something; a chain
// that ran without error but built nothing gives 0.
int VNR_DECODER_from_bio(VNR_DECODER_CTX *ctx, BIO *in) {
    if (!in) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!ctx || inst_count(ctx) == 0) {
        VNR_RAISE_DATA(ERR_LIB_DECODER, 102,
                       "No decoders were found. For standard decoders you need at least one of the default or "
                       "base providers available. Did you forget to load them?");
        return 0;
    }
    // Remembered so that the end can tell whether the walk left an error of its own.
    uint32_t lasterr = ERR_peek_newest_code();
    BIO *new_bio = nullptr;
    // The walk rewinds between candidates, so it needs a BIO that reports a position.
    if (BIO_ctrl(in, BIO_C_FILE_TELL, 0, nullptr) < 0) {
        // A source that cannot seek is read through a buffer that can.
        if (!(new_bio = BIO_new(BIO_read_buffer_method()))) return 0;
        in = BIO_push(new_bio, in);
    }
    decoder_process_data data{};
    data.ctx = ctx;
    data.bio = in;
    data.current_decoder_inst_index = inst_count(ctx);
    // Several decoders may ask for the passphrase during one walk; with the cache on, one answer
    // can serve them all. It is dropped again below, whatever the result.
    vnr_pw_enable_cache(&ctx->pwdata);
    int ok = decoder_process(nullptr, &data);
    if (!data.flag_construct_called) {
        const char *t = ctx->start_input_type;
        const char *s = ctx->input_structure;
        // The general message is added only when the newest error is unchanged or absent, so a
        // specific one, such as from a failed decryption, stays the newest.
        if (ERR_peek_newest_code() == lasterr || ERR_peek_newest_code() == 0) {
            VNR_RAISE_DATA(ERR_LIB_DECODER, ERR_R_UNSUPPORTED, "No supported data to decode. %s%s%s%s%s%s",
                           t && s ? " " : "", t ? "Input type: " : "", t ? t : "", t && s ? ", " : "",
                           s ? "Input structure: " : "", s ? s : "");
        }
        ok = 0;
    }
    vnr_pw_drop_cache(&ctx->pwdata);
    if (new_bio) {
        // Detaches the caller's BIO first, so that just the read buffer added here is freed.
        BIO_pop(new_bio);
        BIO_free(new_bio);
    }
    return ok;
}

// Decodes from memory and, on success, moves the caller's pointer and length past what was read;
// on failure both stay as they were.
int VNR_DECODER_from_data(VNR_DECODER_CTX *ctx, const unsigned char **pdata, size_t *pdata_len) {
    if (!pdata || !*pdata || !pdata_len) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (*pdata_len > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    BIO *bio = BIO_new_mem_buf(*pdata, static_cast<int>(*pdata_len));
    if (!bio) return 0;
    int ret = VNR_DECODER_from_bio(ctx, bio);
    if (ret) {
        // The memory BIO reports the bytes still unread. With 1200 bytes given and 300 left, the
        // pointer advances by 900 and the length becomes 300.
        long left = BIO_ctrl(bio, BIO_CTRL_INFO, 0, nullptr);
        size_t unread = left > 0 ? static_cast<size_t>(left) : 0;
        *pdata += *pdata_len - unread;
        *pdata_len = unread;
    }
    BIO_free(bio);
    return ret;
}

int VNR_DECODER_export(VNR_DECODER_INSTANCE *di, const char *reference, size_t reference_sz,
                       VNR_DECODER_EXPORT_CB *export_cb, void *export_cbarg) {
    if (!di || !reference || !export_cb || !export_cbarg)
        VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    // A decoder without an export function gives 0 and raises no error.
    if (!di->decoder->export_object) return 0;
    return di->decoder->export_object(di->decoderctx, reference, reference_sz, export_cb, export_cbarg);
}

}  // extern "C"

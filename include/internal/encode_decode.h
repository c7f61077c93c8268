// The decoder framework's records and its internal calls: decoder methods
// built from providers' dispatch tables, the instances a decoder context
// holds, the hard-error mark, the per-context cache of key-decoding chains
// and the hooks through which the provider core empties what a context
// keeps of its decoders.
#pragma once

#include "dravik/core.h"
#include "dravik/decoder.h"
#include "internal/callback.h"
#include "internal/dispatch.h"
#include "internal/passphrase.h"
#include "internal/refcount.h"

#include <stddef.h>

struct VNR_PROPERTY_LIST;
typedef struct velnor_stack_st VELNOR_SK;

struct vnr_decoder_st {
    VNR_PROVIDER *prov;  // holds a reference; null for a method built without a provider
    int name_id;
    char *type_name;  // owned: the first of the algorithm's names
    const VNR_ALGORITHM *algodef;
    VNR_PROPERTY_LIST *parsed_properties;  // owned
    vnr::refcount refcnt;
    vnr::callback<vnr::func::DECODER_NEWCTX::pointer> newctx;
    vnr::callback<vnr::func::DECODER_FREECTX::pointer> freectx;
    vnr::callback<vnr::func::DECODER_GET_PARAMS::pointer> get_params;
    vnr::callback<vnr::func::DECODER_GETTABLE_PARAMS::pointer> gettable_params;
    vnr::callback<vnr::func::DECODER_SET_CTX_PARAMS::pointer> set_ctx_params;
    vnr::callback<vnr::func::DECODER_SETTABLE_CTX_PARAMS::pointer> settable_ctx_params;
    vnr::callback<vnr::func::DECODER_DOES_SELECTION::pointer> does_selection;
    vnr::callback<vnr::func::DECODER_DECODE::pointer> decode;
    vnr::callback<vnr::func::DECODER_EXPORT_OBJECT::pointer> export_object;
};

struct vnr_decoder_instance_st {
    VNR_DECODER *decoder;  // holds a reference
    void *decoderctx;      // owned, freed with the decoder's freectx; null for a method without one
    const char *input_type;       // the "input" property (the property store's text)
    const char *input_structure;  // the "structure" property, or null
    int input_type_id;            // name-number cache of input_type; 0 until resolved
    unsigned int flag_input_structure_was_set : 1;
};

struct vnr_decoder_ctx_st {
    const char *start_input_type;  // borrowed
    const char *input_structure;   // borrowed
    int selection;
    VELNOR_SK *decoder_insts;  // of VNR_DECODER_INSTANCE, owned
    vnr::callback<VNR_DECODER_CONSTRUCT *> construct;
    vnr::callback<VNR_DECODER_CLEANUP *> cleanup;
    void *construct_data;
    VNR_PASSPHRASE_DATA pwdata;
    int harderr;
};

// ---- methods ----
VNR_DECODER *vnr_decoder_from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);
const VNR_PROPERTY_LIST *vnr_decoder_parsed_properties(const VNR_DECODER *decoder);
int vnr_decoder_get_number(const VNR_DECODER *decoder);
// Whether the decoder's names include name, its number kept in *id_cache
// (resolved on the first call, while the cache holds 0 or less).
int vnr_decoder_fast_is_a(VNR_DECODER *decoder, const char *name, int *id_cache);

// ---- instances ----
VNR_DECODER_INSTANCE *vnr_decoder_instance_new(VNR_DECODER *decoder, void *decoderctx);
VNR_DECODER_INSTANCE *vnr_decoder_instance_new_forprov(VNR_DECODER *decoder, void *provctx,
                                                       const char *input_structure);
VNR_DECODER_INSTANCE *vnr_decoder_instance_dup(const VNR_DECODER_INSTANCE *src);
void vnr_decoder_instance_free(VNR_DECODER_INSTANCE *decoder_inst);
int vnr_decoder_ctx_add_decoder_inst(VNR_DECODER_CTX *ctx, VNR_DECODER_INSTANCE *di);
// The construct callback and cleanup of the library's own (called directly).
void vnr_decoder_ctx_set_own_callbacks(VNR_DECODER_CTX *ctx, VNR_DECODER_CONSTRUCT *construct,
                                       VNR_DECODER_CLEANUP *cleanup);

// ---- the hard-error mark: a recognised object was refused ----
void vnr_decoder_ctx_set_harderr(VNR_DECODER_CTX *ctx);
int vnr_decoder_ctx_get_harderr(const VNR_DECODER_CTX *ctx);

// ---- what a library context keeps of its decoders ----
// The method store's query cache emptied, and a provider's methods taken
// out of it; 1 when the context has no store.
int vnr_decoder_store_cache_flush(VNR_LIB_CTX *libctx);
int vnr_decoder_store_remove_all_provided(const VNR_PROVIDER *prov);
// The cache of key-decoding chains (the context part DECODER_CACHE).
void *vnr_decoder_cache_new(VNR_LIB_CTX *libctx);
void vnr_decoder_cache_free(void *cache);
// Empties it: 1, or 0 when the context has none.
int vnr_decoder_cache_flush(VNR_LIB_CTX *libctx);
// The number of chains it holds (for tests and diagnostics).
size_t vnr_decoder_cache_count(VNR_LIB_CTX *libctx);

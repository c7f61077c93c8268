// The decoder and encoder frameworks' records and their internal calls:
// the method fetch both share, decoder and encoder methods built from
// providers' dispatch tables, the instances their contexts hold, the
// decoder's hard-error mark, the per-context cache of key-decoding chains
// and the hooks through which the provider core empties what a context
// keeps of its codecs.
#pragma once

#include "dravik/core.h"
#include "dravik/crypto_threads.h"
#include "dravik/decoder.h"
#include "dravik/encoder.h"
#include "dravik/lhash.h"
#include "internal/callback.h"
#include "internal/dispatch.h"
#include "internal/passphrase.h"
#include "internal/refcount.h"

#include <stddef.h>

struct VNR_PROPERTY_LIST;
typedef struct velnor_stack_st VELNOR_SK;

// ---- the fetch both frameworks share ----
// What differs between the decoder and the encoder method stores: the
// context part holding the store, the provider operation, the error
// library, the name the fetch's errors carry, the method's build and
// reference calls, and the words of a failed fetch's added text.
struct vnr_codec_store_kind {
    int part;
    int operation;
    int lib;
    const char *fetch_func;
    vnr::direct<void *(*)(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov)> from_algorithm;
    vnr::direct<int (*)(void *method)> up_ref;
    vnr::direct<void (*)(void *method)> free;
    // What a failed fetch's added text calls the name, and the text put in
    // front of it when no provider offers the name at all.
    const char *name_label = "Name";
    const char *unsupported_hint = "";
    // Whether "unsupported" is kept for a name no provider offers at all; a
    // name some provider offers then fails the fetch ("fetch failed") when
    // no implementation matches the query.
    bool unsupported_only_unnamed = false;
};
// The method named name whose properties satisfy the query, with a
// reference; NULL (and the reason on the queue) when there is none.
void *vnr_codec_fetch(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx, const char *name,
                      const char *properties);
// fn on every method the context's active providers offer.
void vnr_codec_do_all_provided(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx,
                               void (*fn)(void *method, void *arg), void *arg);
// The store's query cache emptied, or a provider's methods taken out of
// it; 1 when the context has no store.
int vnr_codec_store_cache_flush(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx);
int vnr_codec_store_remove_all_provided(const vnr_codec_store_kind *kind, const VNR_PROVIDER *prov);

// The calls of a kind record for methods of type M built by From and
// counted by Up and Free, and those that hand a caller's function methods
// of type M (an outside function: called through vnr_call).
template <class M, M *(*From)(int, const VNR_ALGORITHM *, VNR_PROVIDER *), int (*Up)(M *), void (*Free)(M *)>
struct vnr_codec_kind_calls {
    static void *from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
        return From(id, algodef, prov);
    }
    static int up_ref(void *m) { return Up(static_cast<M *>(m)); }
    static void free(void *m) { Free(static_cast<M *>(m)); }
    struct typed_fn {
        void (*fn)(M *method, void *arg);
        void *arg;
    };
    static void call_typed(void *m, void *a) {
        auto *t = static_cast<typed_fn *>(a);
        vnr_call(t->fn, static_cast<M *>(m), t->arg);
    }
    static void do_all(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx, void (*fn)(M *method, void *arg),
                       void *arg) {
        typed_fn d{fn, arg};
        vnr_codec_do_all_provided(kind, libctx, call_typed, &d);
    }
};

// What a decoder and an encoder method have in common: their provider,
// names, algorithm entry, parsed properties and reference count.
struct vnr_codec_method {
    VNR_PROVIDER *prov;  // holds a reference; null for a method built without a provider
    int name_id;
    char *type_name;  // owned: the first of the algorithm's names
    const VNR_ALGORITHM *algodef;
    VNR_PROPERTY_LIST *parsed_properties;  // owned
    vnr::refcount refcnt;
};
// The common part of a new record: number, reference count 1, entry, first
// name and parsed properties; false when a copy or the parse failed.
bool vnr_codec_method_init(vnr_codec_method *m, int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);
// Takes the provider reference; false when it could not be taken.
bool vnr_codec_method_set_provider(vnr_codec_method *m, VNR_PROVIDER *prov);
// Frees what the common part owns (not the record).
void vnr_codec_method_release(vnr_codec_method *m);
int vnr_codec_method_is_a(const vnr_codec_method *m, const char *name);
int vnr_codec_method_names_do_all(const vnr_codec_method *m, void (*fn)(const char *name, void *data), void *data);
void *vnr_codec_method_provctx(const vnr_codec_method *m);
int vnr_codec_method_up_ref(vnr_codec_method *m);

// The parameter calls of a method of either kind: 0 or null when the method
// is null or lacks the call, else the call's answer (the lists asked with
// the provider context of the method's provider).
template <class M>
int vnr_codec_get_params(M *m, VNR_PARAM params[]) {
    return m && m->get_params ? m->get_params(params) : 0;
}
template <class M>
const VNR_PARAM *vnr_codec_gettable_params(M *m) {
    return m && m->gettable_params ? m->gettable_params(vnr_codec_method_provctx(m)) : nullptr;
}
template <class M>
const VNR_PARAM *vnr_codec_settable_ctx_params(M *m) {
    return m && m->settable_ctx_params ? m->settable_ctx_params(vnr_codec_method_provctx(m)) : nullptr;
}

struct vnr_decoder_st : vnr_codec_method {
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
    unsigned int flag_in_block : 1;  // a slot of its context's inst_block, not an allocation of its own
};

struct vnr_decoder_ctx_st {
    const char *start_input_type;  // borrowed
    const char *input_structure;   // borrowed
    int selection;
    VELNOR_SK *decoder_insts;  // of VNR_DECODER_INSTANCE, owned
    VNR_DECODER_INSTANCE *inst_block;  // owned: the copied instances of a template, one allocation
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
// Whether a key type name is id-ecPublicKey's (the name or the dotted OID,
// byte for byte).  SM2 keys travel in structures that name it (a PKCS#8
// PrivateKeyInfo or SubjectPublicKeyInfo of id-ecPublicKey on the SM2
// curve), so the SM2 decoders serve that name beside the EC ones.
bool vnr_names_ec_public_key(const char *name);

// ---- instances ----
VNR_DECODER_INSTANCE *vnr_decoder_instance_new(VNR_DECODER *decoder, void *decoderctx);
// Copies of every instance of src, each with a fresh decoder context, into
// the empty context dest (one allocation for all of them): 1, or 0 with
// the reason raised.
int vnr_decoder_ctx_dup_instances(VNR_DECODER_CTX *dest, const VNR_DECODER_CTX *src);
VNR_DECODER_INSTANCE *vnr_decoder_instance_new_forprov(VNR_DECODER *decoder, void *provctx,
                                                       const char *input_structure);
void vnr_decoder_instance_free(VNR_DECODER_INSTANCE *decoder_inst);
int vnr_decoder_ctx_add_decoder_inst(VNR_DECODER_CTX *ctx, VNR_DECODER_INSTANCE *di);
// Resolves the name number of every instance's input type that has one, so
// that copies of the context find it without a name-map look-up (a name's
// number never changes once given).
void vnr_decoder_ctx_resolve_input_types(VNR_DECODER_CTX *ctx);
// The construct callback and cleanup of the library's own (called directly).
void vnr_decoder_ctx_set_own_callbacks(VNR_DECODER_CTX *ctx, VNR_DECODER_CONSTRUCT *construct,
                                       VNR_DECODER_CLEANUP *cleanup);

// ---- the caches of key codecs (chains of decoders, lists of encoders) ----
// A hash table of entries under a read-write lock: found under the read
// lock, inserted and emptied under the write lock.
struct vnr_codec_cache {
    VNR_LOCK *lock;
    VELNOR_LH *hashtable;
    void (*free_entry)(void *entry);
};
vnr_codec_cache *vnr_codec_cache_new(VELNOR_LH_HASH_FN hash, VELNOR_LH_COMPARE_FN cmp, void (*free_entry)(void *));
void vnr_codec_cache_free(vnr_codec_cache *cache);
// Empties it: 1, or 0 for a null cache or a lock failure (raised with lib
// and reason).
int vnr_codec_cache_flush(vnr_codec_cache *cache, int lib, int reason);
size_t vnr_codec_cache_count(vnr_codec_cache *cache);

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
// The provider core's hook: empties both caches of key codecs (chains of
// decoders and lists of encoders); 1, or 0 when a context has neither.
int vnr_codec_caches_flush(VNR_LIB_CTX *libctx);

// ---- encoders ----

struct vnr_encoder_st : vnr_codec_method {
    vnr::callback<vnr::func::ENCODER_NEWCTX::pointer> newctx;
    vnr::callback<vnr::func::ENCODER_FREECTX::pointer> freectx;
    vnr::callback<vnr::func::ENCODER_GET_PARAMS::pointer> get_params;
    vnr::callback<vnr::func::ENCODER_GETTABLE_PARAMS::pointer> gettable_params;
    vnr::callback<vnr::func::ENCODER_SET_CTX_PARAMS::pointer> set_ctx_params;
    vnr::callback<vnr::func::ENCODER_SETTABLE_CTX_PARAMS::pointer> settable_ctx_params;
    vnr::callback<vnr::func::ENCODER_DOES_SELECTION::pointer> does_selection;
    vnr::callback<vnr::func::ENCODER_ENCODE::pointer> encode;
    vnr::callback<vnr::func::ENCODER_IMPORT_OBJECT::pointer> import_object;
    vnr::callback<vnr::func::ENCODER_FREE_OBJECT::pointer> free_object;
};

struct vnr_encoder_instance_st {
    VNR_ENCODER *encoder;  // holds a reference
    void *encoderctx;      // owned, freed with the encoder's freectx; null for a method without one
    const char *output_type;       // the "output" property (the property store's text)
    const char *output_structure;  // the "structure" property, or null
};

struct vnr_encoder_ctx_st {
    int selection;
    const char *output_type;       // borrowed
    const char *output_structure;  // borrowed
    VELNOR_SK *encoder_insts;      // of VNR_ENCODER_INSTANCE, owned
    vnr::callback<VNR_ENCODER_CONSTRUCT *> construct;
    vnr::callback<VNR_ENCODER_CLEANUP *> cleanup;
    void *construct_data;  // owned, a plain allocation
    VNR_PASSPHRASE_DATA pwdata;
};

VNR_ENCODER *vnr_encoder_from_algorithm(int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);
const VNR_PROPERTY_LIST *vnr_encoder_parsed_properties(const VNR_ENCODER *encoder);
int vnr_encoder_get_number(const VNR_ENCODER *encoder);
void vnr_encoder_instance_free(VNR_ENCODER_INSTANCE *encoder_inst);
// The construct callback and cleanup of the library's own (called directly).
void vnr_encoder_ctx_set_own_callbacks(VNR_ENCODER_CTX *ctx, VNR_ENCODER_CONSTRUCT *construct,
                                       VNR_ENCODER_CLEANUP *cleanup);
// Adds an instance of the encoder (a new provider-side context, a
// reference) whose output type and structure are known: 1, or 0.
int vnr_encoder_ctx_add_instance(VNR_ENCODER_CTX *ctx, VNR_ENCODER *encoder, const char *output_type,
                                 const char *output_structure);
int vnr_encoder_store_cache_flush(VNR_LIB_CTX *libctx);
int vnr_encoder_store_remove_all_provided(const VNR_PROVIDER *prov);
// The cache of the encoders collected for a key (the context part
// ENCODER_CACHE): keyed by the key manager's provider and name number and
// the selection, the only inputs of the collection.
void *vnr_encoder_cache_new(VNR_LIB_CTX *libctx);
void vnr_encoder_cache_free(void *cache);
// Empties it: 1, or 0 when the context has none.
int vnr_encoder_cache_flush(VNR_LIB_CTX *libctx);
// The number of lists it holds (for tests and diagnostics).
size_t vnr_encoder_cache_count(VNR_LIB_CTX *libctx);
// A key-encoding context of only the encoder that the context
// VNR_ENCODER_CTX_new_for_pkey makes would run first, when the cache holds
// the key's list and that encoder writes from the key itself; null
// otherwise (nothing raised), and the caller makes the whole context, as
// it does when the one encoder fails.
VNR_ENCODER_CTX *vnr_encoder_ctx_new_first_for_pkey(const EVP_PKEY *pkey, int selection, const char *output_type,
                                                    const char *output_struct);

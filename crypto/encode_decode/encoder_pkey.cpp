// Encoding keys: encoder contexts holding the encoders named after the
// key's key manager, those of the key's own provider tried first, with the
// construct callback that hands the first encoder of a chain the key's own
// key data or, for an encoder of another provider, a copy exported from the
// key and imported into that encoder; and the cipher and pass-phrase
// settings of any encoder context.  Collecting walks every encoder of the
// store twice, so the list it yields is kept in a per-library-context cache
// (context part ENCODER_CACHE) from which each new context makes its own
// instances.

#include "internal/encode_decode.h"

#include "dravik/crypto_threads.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/provider.h"

#include <cstdint>
#include <functional>

namespace {

void free_block(void *p) { VNR_free(p); }

// The construct data of a key-encoding context (a plain allocation the
// context frees).
struct encoder_pkey_data {
    const EVP_PKEY *pk;  // borrowed: the caller keeps it alive while the context is used
    int selection;
    VNR_ENCODER_INSTANCE *encoder_inst;  // the instance that received an exported copy
    const void *obj;                     // the key's own key data, or the imported copy
    void *constructed_obj;               // the copy of the last import
};

// The working state of the collection of encoders.
struct encoder_collect_data {
    VELNOR_SK *names;  // of the key manager's names, borrowed
    int *id_names;     // their numbers, one per name
    const char *output_type;
    const char *output_structure;
    bool error_occurred;
    const VNR_PROVIDER *keymgmt_prov;
    VNR_ENCODER_CTX *ctx;
    bool flag_find_same_provider;
    bool add_failed;  // an encoder that matched could not be added
};

// One encoder of a collected list, with what its properties gave.
struct cached_encoder {
    VNR_ENCODER *encoder;  // holds a reference
    const char *output_type;
    const char *output_structure;
    bool reads_key;  // no encoder before it in the list writes what it is named after
};

// What decides the collection: the key manager's provider and its names
// (one number in the name map) and the selection.  The output type and
// structure and the property query choose nothing there: the chain search
// reads the first two, the last is unused.
struct encoder_cache_entry {
    const VNR_PROVIDER *prov;
    int keymgmt_id;
    int selection;
    int count;
    cached_encoder *encoders;  // in the order of the context's instances
};

void collect_name(const char *name, void *arg) {
    auto *d = static_cast<encoder_collect_data *>(arg);
    if (d->error_occurred) return;
    d->error_occurred = true;
    if (VELNOR_sk_append(d->names, name) <= 0) return;
    d->error_occurred = false;
}

// Added in two passes: the other providers' encoders, then the key's own
// provider's, which so sit at the higher indexes the chain search tries
// first.  Another provider's encoder can only be handed an imported copy.
void collect_encoder(VNR_ENCODER *encoder, void *arg) {
    auto *d = static_cast<encoder_collect_data *>(arg);
    if (d->error_occurred) return;
    d->error_occurred = true;
    const VNR_PROVIDER *prov = encoder->prov;
    if ((prov == d->keymgmt_prov) == d->flag_find_same_provider) {
        int n = VELNOR_sk_count(d->names);
        for (int i = 0; i < n; i++) {
            auto *name = static_cast<const char *>(VELNOR_sk_get(d->names, i));
            bool match = d->flag_find_same_provider ? d->id_names[i] == encoder->name_id
                                                    : VNR_ENCODER_is_a(encoder, name) != 0;
            if (!match) continue;
            if (encoder->does_selection &&
                !encoder->does_selection(vnr_codec_method_provctx(encoder), d->ctx->selection))
                continue;
            if (prov != d->keymgmt_prov && !encoder->import_object) continue;
            if (VNR_ENCODER_CTX_add_encoder(d->ctx, encoder)) break;
            d->add_failed = true;
        }
    }
    // A failed add is not an error of the collection.
    d->error_occurred = false;
}

int encoder_import_cb(const VNR_PARAM params[], void *arg) {
    auto *data = static_cast<encoder_pkey_data *>(arg);
    VNR_ENCODER_INSTANCE *inst = data->encoder_inst;
    VNR_ENCODER *encoder = VNR_ENCODER_INSTANCE_get_encoder(inst);
    data->constructed_obj =
        encoder->import_object(VNR_ENCODER_INSTANCE_get_encoder_ctx(inst), data->selection, params);
    return data->constructed_obj != nullptr ? 1 : 0;
}

// The key's own key data goes only to an encoder of the key's provider: a
// chain that fails after taking it may be followed by another provider's
// encoder, which must get a copy of its own making, never the cached one.
const void *encoder_construct_pkey(VNR_ENCODER_INSTANCE *inst, void *arg) {
    auto *data = static_cast<encoder_pkey_data *>(arg);
    const EVP_PKEY *pk = data->pk;
    VNR_ENCODER *encoder = VNR_ENCODER_INSTANCE_get_encoder(inst);
    const bool own = EVP_KEYMGMT_get0_provider(pk->keymgmt) == encoder->prov;
    if (data->obj && (own ? data->obj == pk->keydata : data->encoder_inst == inst && data->constructed_obj))
        return data->obj;
    if (own) {
        data->obj = pk->keydata;
        return data->obj;
    }
    // An exported private key brings its public half (a key manager's
    // private part presumes the public one); the import asks only for what
    // was selected.
    int selection = data->selection;
    if (selection & VNR_KEYMGMT_SELECT_PRIVATE_KEY) selection |= VNR_KEYMGMT_SELECT_PUBLIC_KEY;
    data->encoder_inst = inst;
    if (!evp_keymgmt_export(pk->keymgmt, pk->keydata, selection, encoder_import_cb, data)) {
        // An import may have succeeded before the export failed.
        if (data->constructed_obj) encoder->free_object(data->constructed_obj);
        data->constructed_obj = nullptr;
        return nullptr;
    }
    data->obj = data->constructed_obj;
    return data->obj;
}

// Releases the imported copy; the key's own key data stays the cached
// object for later runs.
void encoder_destruct_pkey(void *arg) {
    auto *data = static_cast<encoder_pkey_data *>(arg);
    bool match = data->obj == data->constructed_obj;
    if (data->encoder_inst && data->constructed_obj) {
        VNR_ENCODER *encoder = VNR_ENCODER_INSTANCE_get_encoder(data->encoder_inst);
        encoder->free_object(data->constructed_obj);
    }
    data->constructed_obj = nullptr;
    if (match) data->obj = nullptr;
}

// ---- the cache ----

uint32_t encoder_cache_entry_hash(const void *p) {
    auto *e = static_cast<const encoder_cache_entry *>(p);
    auto prov = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(e->prov) >> 4);
    return (prov * 31u + static_cast<uint32_t>(e->keymgmt_id)) * 31u ^ static_cast<uint32_t>(e->selection);
}

int encoder_cache_entry_cmp(const void *pa, const void *pb) {
    auto *a = static_cast<const encoder_cache_entry *>(pa);
    auto *b = static_cast<const encoder_cache_entry *>(pb);
    if (a->prov != b->prov) return std::less<const VNR_PROVIDER *>{}(a->prov, b->prov) ? -1 : 1;
    if (a->keymgmt_id != b->keymgmt_id) return a->keymgmt_id < b->keymgmt_id ? -1 : 1;
    if (a->selection != b->selection) return a->selection < b->selection ? -1 : 1;
    return 0;
}

void encoder_cache_entry_free(void *p) {
    auto *e = static_cast<encoder_cache_entry *>(p);
    if (!e) return;
    for (int i = 0; i < e->count; i++) VNR_ENCODER_free(e->encoders[i].encoder);
    VNR_free(e->encoders);
    VNR_free(e);
}

vnr_codec_cache *cache_of(VNR_LIB_CTX *libctx) {
    return static_cast<vnr_codec_cache *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_ENCODER_CACHE));
}

// A new context's instances from a cached list.  An instance that cannot be
// made is left out, as a failed add is in the collection.
void add_cached_encoders(VNR_ENCODER_CTX *ctx, const encoder_cache_entry *e) {
    for (int i = 0; i < e->count; i++)
        (void)vnr_encoder_ctx_add_instance(ctx, e->encoders[i].encoder, e->encoders[i].output_type,
                                           e->encoders[i].output_structure);
}

// The list the collection put into ctx, as a cache entry; null when out of
// memory.
encoder_cache_entry *entry_of(const encoder_cache_entry &key, VNR_ENCODER_CTX *ctx) {
    vnr::handle<encoder_cache_entry, encoder_cache_entry_free> e(
        static_cast<encoder_cache_entry *>(VNR_zalloc(sizeof(encoder_cache_entry))));
    if (!e) return nullptr;
    e->prov = key.prov;
    e->keymgmt_id = key.keymgmt_id;
    e->selection = key.selection;
    int n = VNR_ENCODER_CTX_count_encoders(ctx);
    if (n > 0) {
        e->encoders = static_cast<cached_encoder *>(VNR_zalloc(sizeof(cached_encoder) * static_cast<size_t>(n)));
        if (!e->encoders) return nullptr;
    }
    for (int i = 0; i < n; i++) {
        auto *inst = static_cast<VNR_ENCODER_INSTANCE *>(VELNOR_sk_get(ctx->encoder_insts, i));
        if (!VNR_ENCODER_up_ref(inst->encoder)) return nullptr;
        // The chain search hands an encoder the output of the ones below
        // it that write what it is named after; with none, it is the first
        // of every chain it stands in.
        bool reads_key = true;
        for (int j = 0; j < i && reads_key; j++)
            reads_key = !VNR_ENCODER_is_a(inst->encoder, e->encoders[j].output_type);
        e->encoders[i] = {inst->encoder, inst->output_type, inst->output_structure, reads_key};
        e->count = i + 1;
    }
    return e.release();
}

// The index of the encoder a context of the whole list would run first for
// the output type and structure (the chain search tries the list from its
// end), when that encoder writes from the key itself; -1 when the search
// would end otherwise (no encoder of the type, a longer chain, or an
// encoder without a structure where one is wanted, which ends it).
int first_of_search(const encoder_cache_entry *e, const char *type, const char *structure) {
    for (int i = e->count - 1; i >= 0; i--) {
        const cached_encoder &c = e->encoders[i];
        if (type && VELNOR_compare_nocase(type, c.output_type) != 0) continue;
        if (structure && c.output_structure && VELNOR_compare_nocase(structure, c.output_structure) != 0) continue;
        return c.reads_key && (!structure || c.output_structure) ? i : -1;
    }
    return -1;
}

// Walks the store for the encoders of the key's key manager's names; 1 on
// success (also when none was found), 0 on failure.
int collect_for_pkey(VNR_ENCODER_CTX *ctx, const EVP_PKEY *pkey, bool *add_failed) {
    const VNR_PROVIDER *prov = EVP_KEYMGMT_get0_provider(pkey->keymgmt);
    VNR_LIB_CTX *libctx = vnr_provider_get_libctx(prov);
    encoder_collect_data collect{};
    vnr::handle<VELNOR_SK, VELNOR_sk_destroy> names(VELNOR_sk_create_empty());
    if (!names) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_CRYPTO_LIB, 0);
    collect.names = names.get();
    EVP_KEYMGMT_names_do_all(pkey->keymgmt, collect_name, &collect);
    if (collect.error_occurred) return 0;
    int n = VELNOR_sk_count(names.get());
    vnr::handle<int, free_block> ids;
    if (n > 0) {
        ids.reset(static_cast<int *>(VNR_zalloc(sizeof(int) * static_cast<size_t>(n))));
        if (!ids) return 0;
        VNR_NAMEMAP *namemap = vnr_namemap_get(libctx);
        for (int i = 0; i < n; i++)
            ids.get()[i] = vnr_namemap_name2num(namemap, static_cast<const char *>(VELNOR_sk_get(names.get(), i)));
    }
    collect.id_names = ids.get();
    collect.output_type = ctx->output_type;
    collect.output_structure = ctx->output_structure;
    collect.keymgmt_prov = prov;
    collect.ctx = ctx;
    collect.flag_find_same_provider = false;
    VNR_ENCODER_do_all_provided(libctx, collect_encoder, &collect);
    collect.flag_find_same_provider = true;
    VNR_ENCODER_do_all_provided(libctx, collect_encoder, &collect);
    if (collect.error_occurred) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_CRYPTO_LIB, 0);
    *add_failed = collect.add_failed;
    return 1;
}

// The construct callbacks over the key and their data (taken over).
void set_construct(VNR_ENCODER_CTX *ctx, encoder_pkey_data *data, const EVP_PKEY *pkey, int selection) {
    data->pk = pkey;
    data->selection = selection;
    vnr_encoder_ctx_set_own_callbacks(ctx, encoder_construct_pkey, encoder_destruct_pkey);
    ctx->construct_data = data;
}

// Fills the context with the encoders of the key's key manager's names,
// from the cache when it holds them; 1 on success (also when none was
// found), 0 on failure.
int vnr_encoder_ctx_setup_for_pkey(VNR_ENCODER_CTX *ctx, const EVP_PKEY *pkey, int selection) {
    if (!ctx || !pkey) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, 0);
    // A legacy key without a key manager gets no encoders.
    if (!pkey->keymgmt) return 1;
    vnr::handle<encoder_pkey_data, free_block> data(
        static_cast<encoder_pkey_data *>(VNR_zalloc(sizeof(encoder_pkey_data))));
    if (!data) return 0;
    const VNR_PROVIDER *prov = EVP_KEYMGMT_get0_provider(pkey->keymgmt);
    vnr_codec_cache *cache = cache_of(vnr_provider_get_libctx(prov));
    // A key manager the name map does not know has no number to key on.
    const encoder_cache_entry key{prov, evp_keymgmt_get_number(pkey->keymgmt), ctx->selection, 0, nullptr};
    const bool cacheable = cache && key.keymgmt_id != 0;
    bool hit = false;
    if (cacheable) {
        vnr::read_lock guard(cache->lock);
        if (!guard) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_CRYPTO_LIB, 0);
        if (auto *e = static_cast<const encoder_cache_entry *>(VELNOR_lh_lookup(cache->hashtable, &key))) {
            add_cached_encoders(ctx, e);
            hit = true;
        }
    }
    if (!hit) {
        bool add_failed = false;
        if (!collect_for_pkey(ctx, pkey, &add_failed)) return 0;
        // A list short of an encoder that failed to be added (its provider
        // out of memory, its properties unreadable) is not kept: the next
        // context tries it again and reports the same errors.
        if (cacheable && !add_failed) {
            vnr::handle<encoder_cache_entry, encoder_cache_entry_free> entry(entry_of(key, ctx));
            if (entry) {
                vnr::write_lock guard(cache->lock);
                // Another task may have collected the same list meanwhile:
                // the first one in stays.  A failed insert only costs the
                // next context a walk of the store.
                if (guard && !VELNOR_lh_lookup(cache->hashtable, &key)) {
                    (void)VELNOR_lh_add(cache->hashtable, entry.get());
                    if (!VELNOR_lh_failed(cache->hashtable)) (void)entry.release();
                }
            }
        }
    }
    if (VNR_ENCODER_CTX_count_encoders(ctx) == 0) return 1;
    set_construct(ctx, data.release(), pkey, selection);
    return 1;
}

// The settings every key-encoding context starts with.
VNR_ENCODER_CTX *new_ctx_for(int selection, const char *output_type, const char *output_struct) {
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ctx(VNR_ENCODER_CTX_new());
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_ENCODER_LIB, nullptr);
    if (!VNR_ENCODER_CTX_set_output_type(ctx.get(), output_type) ||
        (output_struct && !VNR_ENCODER_CTX_set_output_structure(ctx.get(), output_struct)) ||
        !VNR_ENCODER_CTX_set_selection(ctx.get(), selection))
        return nullptr;
    return ctx.release();
}

// The key's "save-parameters" for the context's encoders.
void pass_save_parameters(VNR_ENCODER_CTX *ctx, const EVP_PKEY *pkey) {
    int save_parameters = pkey->save_parameters;
    VNR_PARAM params[] = {VNR_PARAM_make_int("save-parameters", &save_parameters), VNR_PARAM_make_end()};
    (void)VNR_ENCODER_CTX_set_params(ctx, params);
}

}  // namespace

// A context of the one encoder that a context of new_for_pkey would run
// first, while the cache holds the key's list: that encoder writes the same
// bytes from the same construct callbacks, without an instance made of
// every other encoder of the key type.  Null (and nothing raised) when the
// cache holds no list yet or the search would not start with such an
// encoder: the caller makes the whole context.  When the one encoder fails,
// the whole context's search would go on to others: the caller makes the
// whole context then too.
VNR_ENCODER_CTX *vnr_encoder_ctx_new_first_for_pkey(const EVP_PKEY *pkey, int selection, const char *output_type,
                                                    const char *output_struct) {
    if (!pkey || !evp_pkey_is_assigned(pkey) || !pkey->keymgmt || !output_type) return nullptr;
    const VNR_PROVIDER *prov = EVP_KEYMGMT_get0_provider(pkey->keymgmt);
    vnr_codec_cache *cache = cache_of(vnr_provider_get_libctx(prov));
    const encoder_cache_entry key{prov, evp_keymgmt_get_number(pkey->keymgmt), selection, 0, nullptr};
    if (!cache || key.keymgmt_id == 0) return nullptr;
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ctx(new_ctx_for(selection, output_type, output_struct));
    vnr::handle<encoder_pkey_data, free_block> data(
        static_cast<encoder_pkey_data *>(VNR_zalloc(sizeof(encoder_pkey_data))));
    if (!ctx || !data) return nullptr;
    {
        vnr::read_lock guard(cache->lock);
        if (!guard) return nullptr;
        auto *e = static_cast<const encoder_cache_entry *>(VELNOR_lh_lookup(cache->hashtable, &key));
        const int i = e ? first_of_search(e, output_type, output_struct) : -1;
        if (i < 0 || !vnr_encoder_ctx_add_instance(ctx.get(), e->encoders[i].encoder, e->encoders[i].output_type,
                                                   e->encoders[i].output_structure))
            return nullptr;
    }
    set_construct(ctx.get(), data.release(), pkey, selection);
    pass_save_parameters(ctx.get(), pkey);
    return ctx.release();
}

void *vnr_encoder_cache_new(VNR_LIB_CTX *) {
    // The provider core empties the caches through this call when providers
    // are loaded or unloaded: registered before any cache exists.
    vnr_core_set_decoder_cache_flush(vnr_codec_caches_flush);
    return vnr_codec_cache_new(encoder_cache_entry_hash, encoder_cache_entry_cmp, encoder_cache_entry_free);
}

void vnr_encoder_cache_free(void *p) { vnr_codec_cache_free(static_cast<vnr_codec_cache *>(p)); }

int vnr_encoder_cache_flush(VNR_LIB_CTX *libctx) {
    return vnr_codec_cache_flush(cache_of(libctx), ERR_LIB_ENCODER, ERR_R_ENCODER_LIB);
}

size_t vnr_encoder_cache_count(VNR_LIB_CTX *libctx) {
    return vnr_codec_cache_count(cache_of(vnr_lib_ctx_resolve(libctx)));
}

extern "C" {

// The property query is accepted and not used: the encoders are chosen by
// the key manager's names and their selection alone, never filtered by
// properties.
VNR_ENCODER_CTX *VNR_ENCODER_CTX_new_for_pkey(const EVP_PKEY *pkey, int selection, const char *output_type,
                                              const char *output_struct, const char *) {
    if (!pkey) VNR_RAISE_RETURN(ERR_LIB_ENCODER, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (!evp_pkey_is_assigned(pkey)) {
        VNR_RAISE_DATA(ERR_LIB_ENCODER, ERR_R_PASSED_INVALID_ARGUMENT, "The passed EVP_PKEY must be assigned a key");
        return nullptr;
    }
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> ctx(new_ctx_for(selection, output_type, output_struct));
    if (!ctx || !vnr_encoder_ctx_setup_for_pkey(ctx.get(), pkey, selection) ||
        !VNR_ENCODER_CTX_add_extra(ctx.get(), nullptr, nullptr))
        return nullptr;
    pass_save_parameters(ctx.get(), pkey);
    return ctx.release();
}

int VNR_ENCODER_CTX_set_cipher(VNR_ENCODER_CTX *ctx, const char *cipher_name, const char *propquery) {
    VNR_PARAM params[] = {VNR_PARAM_make_utf8_string("cipher", const_cast<char *>(cipher_name), 0),
                          VNR_PARAM_make_utf8_string("properties", const_cast<char *>(propquery), 0),
                          VNR_PARAM_make_end()};
    return VNR_ENCODER_CTX_set_params(ctx, params);
}

int VNR_ENCODER_CTX_set_passphrase(VNR_ENCODER_CTX *ctx, const unsigned char *kstr, size_t klen) {
    return vnr_pw_set_passphrase(&ctx->pwdata, kstr, klen);
}

int VNR_ENCODER_CTX_set_pem_password_cb(VNR_ENCODER_CTX *ctx, VNR_ENCODER_PEM_PASSWORD_CB *cb, void *cbarg) {
    return vnr_pw_set_pem_password_cb(&ctx->pwdata, cb, cbarg);
}

int VNR_ENCODER_CTX_set_passphrase_cb(VNR_ENCODER_CTX *ctx, VNR_ENCODER_PASSPHRASE_CB *cb, void *cbarg) {
    return vnr_pw_set_vnr_passphrase_cb(&ctx->pwdata, cb, cbarg);
}

int VNR_ENCODER_CTX_set_passphrase_ui(VNR_ENCODER_CTX *ctx, const UI_METHOD *ui_method, void *ui_data) {
    return vnr_pw_set_ui_method(&ctx->pwdata, ui_method, ui_data);
}

}  // extern "C"

// Decoding into keys: decoder contexts whose chains end in the decoders of
// the key managers that can hold the wanted key type, with the construct
// callback that turns a provider's decoded key into a key object through a
// key manager's load or import.  Building a chain enumerates every key
// manager and every decoder, so the finished chain is kept as a template in
// a per-library-context cache (context part DECODER_CACHE), and every
// request gets a private copy of it.

#include "internal/encode_decode.h"

#include "dravik/crypto_str.h"
#include "dravik/crypto_threads.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/lhash.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/object_params.h"
#include "internal/provider.h"
#include "internal/refcount.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

// The key managers a template collected: shared by the template and its
// copies (read only once collected), each holding one reference to it.
struct keymgmt_list {
    vnr::refcount refs;
    VELNOR_SK *sk;  // of EVP_KEYMGMT, one reference each
};

struct decoder_pkey_data {
    VNR_LIB_CTX *libctx;
    char *propq;
    int selection;
    keymgmt_list *keymgmts;  // one reference
    char *object_type;
    EVP_PKEY **object;
    VNR_DECODER_CTX *ctx;
};

struct decoder_cache_entry {
    char *input_type;
    char *input_structure;
    char *keytype;
    int selection;
    char *propquery;
    VNR_DECODER_CTX *template_ctx;
};

void free_keymgmt(void *p) { EVP_KEYMGMT_free(static_cast<EVP_KEYMGMT *>(p)); }

keymgmt_list *keymgmt_list_new() {
    auto *list = static_cast<keymgmt_list *>(VNR_zalloc(sizeof(keymgmt_list)));
    if (!list) return nullptr;
    list->refs.init(1);
    if (!(list->sk = VELNOR_sk_create_empty())) {
        VNR_free(list);
        return nullptr;
    }
    return list;
}

void keymgmt_list_free(keymgmt_list *list) {
    if (!list || list->refs.down() > 0) return;
    VELNOR_sk_destroy_all(list->sk, free_keymgmt);
    VNR_free(list);
}

void decoder_clean_pkey_construct_arg(void *construct_data) {
    auto *data = static_cast<decoder_pkey_data *>(construct_data);
    if (!data) return;
    keymgmt_list_free(data->keymgmts);
    VNR_free(data->propq);
    VNR_free(data->object_type);
    VNR_free(data);
}

struct keymgmt_choice {
    decoder_pkey_data *data;
    const VNR_PROVIDER *prov;
    EVP_KEYMGMT *found;
};

int decoder_construct_pkey(VNR_DECODER_INSTANCE *decoder_inst, const VNR_PARAM *params, void *construct_data) {
    auto *data = static_cast<decoder_pkey_data *>(construct_data);
    VNR_DECODER *decoder = VNR_DECODER_INSTANCE_get_decoder(decoder_inst);
    void *decoderctx = VNR_DECODER_INSTANCE_get_decoder_ctx(decoder_inst);
    const VNR_PROVIDER *decoder_prov = decoder ? decoder->prov : nullptr;
    const auto f = vnr::pick(params, vnr::kObjectParams);
    const VNR_PARAM *p = f[vnr::obj_p::data_type];
    if (p) {
        const char *type = nullptr;
        if (!VNR_PARAM_get_utf8_string_ptr(p, &type)) return 0;
        char *copy = VNR_strdup(type);
        if (!copy) return 0;
        VNR_free(data->object_type);
        data->object_type = copy;
    }
    // The reference is opaque: only the provider that made it, or its
    // export, can use it.
    p = f[vnr::obj_p::reference];
    const void *object_ref = nullptr;
    size_t object_ref_sz = 0;
    if (!p || !VNR_PARAM_get_octet_string_ptr(p, &object_ref, &object_ref_sz)) return 0;
    EVP_KEYMGMT *keymgmt = nullptr;
    int n = VELNOR_sk_count(data->keymgmts->sk);
    for (int i = 0; i < n && !keymgmt && data->object_type; i++) {
        auto *k = static_cast<EVP_KEYMGMT *>(VELNOR_sk_get(data->keymgmts->sk, i));
        if (EVP_KEYMGMT_get0_provider(k) == decoder_prov && evp_keymgmt_has_load(k) &&
            EVP_KEYMGMT_is_a(k, data->object_type)) {
            if (!EVP_KEYMGMT_up_ref(k)) return 0;
            keymgmt = k;
        }
    }
    if (!keymgmt && data->object_type) keymgmt = EVP_KEYMGMT_fetch(data->libctx, data->object_type, data->propq);
    if (!keymgmt) return *data->object != nullptr ? 1 : 0;
    void *keydata = nullptr;
    if (EVP_KEYMGMT_get0_provider(keymgmt) == decoder_prov) {
        keydata = evp_keymgmt_load(keymgmt, object_ref, object_ref_sz);
    } else if (decoder && decoder->export_object) {
        evp_keymgmt_util_try_import_data_st import_data{keymgmt, nullptr,
                                                         data->selection == 0 ? 135 : data->selection};
        (void)decoder->export_object(decoderctx, object_ref, object_ref_sz, evp_keymgmt_util_try_import,
                                     &import_data);
        keydata = import_data.keydata;
    }
    EVP_PKEY *pkey = nullptr;
    if (!keydata) {
        // A key of a recognised type that no key manager takes: the caller
        // need not try other readers.
        if (data->ctx) vnr_decoder_ctx_set_harderr(data->ctx);
    } else if (!(pkey = evp_keymgmt_util_make_pkey(keymgmt, keydata))) {
        evp_keymgmt_freedata(keymgmt, keydata);
    }
    *data->object = pkey;
    EVP_KEYMGMT_free(keymgmt);
    return *data->object != nullptr ? 1 : 0;
}

// ---- collecting the key managers and decoders of a template ----

struct decoder_collect_data {
    VNR_LIB_CTX *libctx;
    VNR_DECODER_CTX *ctx;
    const char *keytype;
    int keytype_id;
    int sm2_id;
    unsigned char error_occurred;
    unsigned char keytype_resolved;
    VELNOR_SK *keymgmts;
};

void collect_keymgmt(EVP_KEYMGMT *keymgmt, void *arg) {
    auto *data = static_cast<decoder_collect_data *>(arg);
    if (data->keytype) {
        if (!data->keytype_resolved) {
            VNR_NAMEMAP *namemap = vnr_namemap_get(data->libctx);
            data->keytype_id = vnr_namemap_name2num(namemap, data->keytype);
            // SM2 keys travel in structures that name the EC key type.
            if (data->keytype_id != 0 && vnr_names_ec_public_key(data->keytype))
                data->sm2_id = vnr_namemap_name2num(namemap, "SM2");
            data->keytype_resolved = 1;
        }
        int id = evp_keymgmt_get_number(keymgmt);
        if (data->keytype_id == 0 || (id != data->keytype_id && id != data->sm2_id)) return;
    }
    if (!EVP_KEYMGMT_up_ref(keymgmt)) return;
    if (VELNOR_sk_append(data->keymgmts, keymgmt) <= 0) {
        EVP_KEYMGMT_free(keymgmt);
        data->error_occurred = 1;
    }
}

void collect_decoder(VNR_DECODER *decoder, void *arg) {
    auto *data = static_cast<decoder_collect_data *>(arg);
    if (data->error_occurred) return;
    void *provctx = decoder->prov ? vnr_provider_get_ctx(decoder->prov) : nullptr;
    if (decoder->does_selection && !decoder->does_selection(provctx, data->ctx->selection)) return;
    int n = VELNOR_sk_count(data->keymgmts);
    for (int i = 0; i < n && !data->error_occurred; i++) {
        auto *keymgmt = static_cast<EVP_KEYMGMT *>(VELNOR_sk_get(data->keymgmts, i));
        if (decoder->name_id != evp_keymgmt_get_number(keymgmt)) continue;
        void *decoderctx = nullptr;
        if (decoder->newctx && !(decoderctx = decoder->newctx(provctx))) {
            data->error_occurred = 1;
            return;
        }
        VNR_DECODER_INSTANCE *di = vnr_decoder_instance_new(decoder, decoderctx);
        if (!di) {
            if (decoderctx) decoder->freectx(decoderctx);
            data->error_occurred = 1;
            return;
        }
        // A PEM start still keeps the DER readers: the PEM reader added
        // later feeds them.
        const char *start = data->ctx->start_input_type;
        if (start && VELNOR_compare_nocase(di->input_type, start) != 0 &&
            (VELNOR_compare_nocase(start, "PEM") != 0 || VELNOR_compare_nocase(di->input_type, "DER") != 0)) {
            vnr_decoder_instance_free(di);
            continue;
        }
        if (!vnr_decoder_ctx_add_decoder_inst(data->ctx, di)) {
            vnr_decoder_instance_free(di);
            data->error_occurred = 1;
            return;
        }
    }
}

int vnr_decoder_ctx_setup_for_pkey(VNR_DECODER_CTX *ctx, const char *keytype, VNR_LIB_CTX *libctx,
                                   const char *propquery) {
    auto *process_data = static_cast<decoder_pkey_data *>(VNR_zalloc(sizeof(decoder_pkey_data)));
    if (!process_data) return 0;
    vnr::scope_exit undo([&] { decoder_clean_pkey_construct_arg(process_data); });
    if (propquery && !(process_data->propq = VNR_strdup(propquery))) return 0;
    if (!(process_data->keymgmts = keymgmt_list_new())) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, 0);
    process_data->libctx = libctx;
    process_data->selection = ctx->selection;
    decoder_collect_data collect{};
    collect.libctx = libctx;
    collect.ctx = ctx;
    collect.keytype = keytype;
    collect.keymgmts = process_data->keymgmts->sk;
    EVP_KEYMGMT_do_all_provided(libctx, collect_keymgmt, &collect);
    if (collect.error_occurred) return 0;
    VNR_DECODER_do_all_provided(libctx, collect_decoder, &collect);
    if (collect.error_occurred) return 0;
    if (VNR_DECODER_CTX_count_decoders(ctx) != 0) {
        vnr_decoder_ctx_set_own_callbacks(ctx, decoder_construct_pkey, decoder_clean_pkey_construct_arg);
        ctx->construct_data = process_data;
        undo.release();
    }
    // Without decoders the template keeps no callbacks: its copies report
    // that no decoders were found when run.
    return 1;
}

// ---- copying a template ----

VNR_DECODER_CTX *vnr_decoder_ctx_for_pkey_dup(VNR_DECODER_CTX *src, EVP_PKEY **pkey, const char *input_type,
                                              const char *input_structure, const char *propquery) {
    if (!src) return nullptr;
    VNR_DECODER_CTX *dest = VNR_DECODER_CTX_new();
    if (!dest) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_DECODER_LIB, nullptr);
    vnr::handle<VNR_DECODER_CTX, VNR_DECODER_CTX_free> owner(dest);
    VNR_DECODER_CTX_set_input_type(dest, input_type);
    VNR_DECODER_CTX_set_input_structure(dest, input_structure);
    dest->selection = src->selection;
    const int n = VNR_DECODER_CTX_count_decoders(src);
    if (!vnr_decoder_ctx_dup_instances(dest, src)) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_DECODER_LIB, nullptr);
    // The fresh decoder contexts learn the structure and the query the
    // caller asked for.
    if (n != 0 && (input_structure || propquery)) {
        VNR_PARAM params[3];
        int k = 0;
        if (input_structure)
            params[k++] = VNR_PARAM_make_utf8_string(vnr::name_of(vnr::kObjectParams, vnr::obj_p::data_structure), const_cast<char *>(input_structure), 0);
        if (propquery) params[k++] = VNR_PARAM_make_utf8_string("properties", const_cast<char *>(propquery), 0);
        params[k] = VNR_PARAM_make_end();
        if (!VNR_DECODER_CTX_set_params(dest, params)) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_DECODER_LIB, nullptr);
    }
    dest->construct = src->construct;
    if (src->construct_data) {
        auto *sp = static_cast<decoder_pkey_data *>(src->construct_data);
        auto *dp = static_cast<decoder_pkey_data *>(VNR_zalloc(sizeof(decoder_pkey_data)));
        if (!dp) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, nullptr);
        vnr::scope_exit undo([&] { decoder_clean_pkey_construct_arg(dp); });
        if (sp->propq && !(dp->propq = VNR_strdup(sp->propq))) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, nullptr);
        // The template's key managers, shared: it and its copies only
        // read them.
        sp->keymgmts->refs.up();
        dp->keymgmts = sp->keymgmts;
        dp->object = pkey;
        dp->libctx = sp->libctx;
        dp->selection = sp->selection;
        dp->ctx = dest;
        dest->construct_data = dp;
        undo.release();
    }
    dest->cleanup = src->cleanup;
    return owner.release();
}

// ---- the cache ----

uint32_t hash_or_zero(const char *s) { return s ? vnr_lh_string_hash_nocase(s) : 0; }

uint32_t decoder_cache_entry_hash(const void *p) {
    auto *e = static_cast<const decoder_cache_entry *>(p);
    uint32_t hash = 17;
    hash = hash * 23 + hash_or_zero(e->propquery);
    hash = hash * 23 + hash_or_zero(e->input_structure);
    hash = hash * 23 + hash_or_zero(e->input_type);
    hash = hash * 23 + hash_or_zero(e->keytype);
    return hash ^ static_cast<uint32_t>(e->selection);
}

// Two nulls are equal; a present string orders before a null one.
int nullable_cmp(const char *a, const char *b, bool nocase) {
    if (!a || !b) return a ? -1 : b ? 1 : 0;
    return nocase ? VELNOR_compare_nocase(a, b) : std::strcmp(a, b);
}

int decoder_cache_entry_cmp(const void *pa, const void *pb) {
    auto *a = static_cast<const decoder_cache_entry *>(pa);
    auto *b = static_cast<const decoder_cache_entry *>(pb);
    if (a->selection != b->selection) return a->selection < b->selection ? -1 : 1;
    int c;
    if ((c = nullable_cmp(a->keytype, b->keytype, true)) != 0) return c;
    if ((c = nullable_cmp(a->input_type, b->input_type, true)) != 0) return c;
    if ((c = nullable_cmp(a->input_structure, b->input_structure, true)) != 0) return c;
    return nullable_cmp(a->propquery, b->propquery, false);
}

void decoder_cache_entry_free(void *p) {
    auto *e = static_cast<decoder_cache_entry *>(p);
    if (!e) return;
    VNR_free(e->input_type);
    VNR_free(e->input_structure);
    VNR_free(e->keytype);
    VNR_free(e->propquery);
    VNR_DECODER_CTX_free(e->template_ctx);
    VNR_free(e);
}

vnr_codec_cache *cache_of(VNR_LIB_CTX *libctx) {
    return static_cast<vnr_codec_cache *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_DECODER_CACHE));
}

bool copy_text(char **dst, const char *src) { return !src || (*dst = VNR_strdup(src)) != nullptr; }

// A key type the name map does not know has no key manager and so no
// decoder: its template is empty and cheap to build again, and keeping it
// would let untrusted algorithm texts (the algorithm identifier of a
// certificate's key) grow the cache without end.
bool worth_caching(VNR_LIB_CTX *libctx, const char *keytype) {
    return !keytype || vnr_namemap_name2num(vnr_namemap_get(libctx), keytype) != 0;
}

}  // namespace

void *vnr_decoder_cache_new(VNR_LIB_CTX *) {
    // The provider core and the setting of a default query empty the
    // caches through this call: registered before any cache exists.
    vnr_core_set_decoder_cache_flush(vnr_codec_caches_flush);
    return vnr_codec_cache_new(decoder_cache_entry_hash, decoder_cache_entry_cmp, decoder_cache_entry_free);
}

void vnr_decoder_cache_free(void *p) { vnr_codec_cache_free(static_cast<vnr_codec_cache *>(p)); }

int vnr_decoder_cache_flush(VNR_LIB_CTX *libctx) {
    return vnr_codec_cache_flush(cache_of(libctx), ERR_LIB_DECODER, ERR_R_DECODER_LIB);
}

int vnr_codec_caches_flush(VNR_LIB_CTX *libctx) {
    int dec = vnr_decoder_cache_flush(libctx);
    return vnr_encoder_cache_flush(libctx) && dec;
}

size_t vnr_decoder_cache_count(VNR_LIB_CTX *libctx) {
    return vnr_codec_cache_count(cache_of(vnr_lib_ctx_resolve(libctx)));
}

extern "C" {

VNR_DECODER_CTX *VNR_DECODER_CTX_new_for_pkey(EVP_PKEY **pkey, const char *input_type, const char *input_structure,
                                              const char *keytype, int selection, VNR_LIB_CTX *libctx,
                                              const char *propquery) {
    libctx = vnr_lib_ctx_resolve(libctx);
    vnr_codec_cache *cache = cache_of(libctx);
    if (!cache) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_DECODER_LIB, nullptr);
    decoder_cache_entry cacheent{const_cast<char *>(input_type), const_cast<char *>(input_structure),
                                 const_cast<char *>(keytype), selection, const_cast<char *>(propquery), nullptr};
    {
        vnr::read_lock guard(cache->lock);
        if (!guard) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, nullptr);
        auto *res = static_cast<decoder_cache_entry *>(VELNOR_lh_lookup(cache->hashtable, &cacheent));
        if (res) return vnr_decoder_ctx_for_pkey_dup(res->template_ctx, pkey, input_type, input_structure, propquery);
    }
    VNR_DECODER_CTX *ctx = VNR_DECODER_CTX_new();
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_DECODER_LIB, nullptr);
    vnr::handle<VNR_DECODER_CTX, VNR_DECODER_CTX_free> tmpl(ctx);
    if (!VNR_DECODER_CTX_set_input_type(ctx, input_type) || !VNR_DECODER_CTX_set_input_structure(ctx, input_structure) ||
        !VNR_DECODER_CTX_set_selection(ctx, selection) ||
        !vnr_decoder_ctx_setup_for_pkey(ctx, keytype, libctx, propquery) ||
        !VNR_DECODER_CTX_add_extra(ctx, libctx, propquery)) {
        VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_DECODER_LIB, nullptr);
    }
    vnr_decoder_ctx_resolve_input_types(ctx);
    if (!worth_caching(libctx, keytype))
        return vnr_decoder_ctx_for_pkey_dup(ctx, pkey, input_type, input_structure, propquery);
    auto *newcache = static_cast<decoder_cache_entry *>(VNR_zalloc(sizeof(decoder_cache_entry)));
    if (!newcache) return nullptr;
    vnr::handle<decoder_cache_entry, decoder_cache_entry_free> entry(newcache);
    if (!copy_text(&newcache->input_type, input_type) || !copy_text(&newcache->input_structure, input_structure) ||
        !copy_text(&newcache->keytype, keytype) || !copy_text(&newcache->propquery, propquery))
        return nullptr;
    newcache->selection = selection;
    newcache->template_ctx = tmpl.release();
    vnr::write_lock guard(cache->lock);
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, nullptr);
    // Another task may have built the same chain meanwhile: the first one
    // in stays.
    auto *res = static_cast<decoder_cache_entry *>(VELNOR_lh_lookup(cache->hashtable, &cacheent));
    if (!res) {
        (void)VELNOR_lh_add(cache->hashtable, newcache);
        if (VELNOR_lh_failed(cache->hashtable)) VNR_RAISE_RETURN(ERR_LIB_DECODER, ERR_R_CRYPTO_LIB, nullptr);
        res = entry.release();
    }
    return vnr_decoder_ctx_for_pkey_dup(res->template_ctx, pkey, input_type, input_structure, propquery);
}

}  // extern "C"

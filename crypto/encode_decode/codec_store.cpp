// What the decoder and encoder frameworks share: the common part of their
// method records, and the method fetch: both keep their
// methods in a method store of the library context (each its own context
// part) with a query cache, build them through the provider core's method
// construction, and enumerate them the same way; a kind record says what
// differs (the part, the operation, the error library, the build call).

#include "internal/encode_decode.h"

#include "dravik/err.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/lock_guard.h"
#include "internal/method_store.h"
#include "internal/mem.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "internal/provider.h"

#include <cstring>

namespace {

// Fetches and enumerates decoder or encoder methods, as the kind record directs, and keeps the
// common part of their records. A fetch goes from vnr_codec_fetch into inner_fetch, which asks the
// store's query cache and, on a miss, hands seven callbacks to vnr_method_construct. Those
// callbacks share one codec_fetch_request; the entry point that set it up frees its temporary
// store afterwards. The last part is a separate hash table for key codecs, flushed and counted
// under a read-write lock.
VNR_METHOD_STORE *kind_store(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx) {
    return static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(libctx, kind->part));
}

// The state of one fetch.
struct codec_fetch_request {
    const vnr_codec_store_kind *kind;
    VNR_LIB_CTX *libctx;
    // Null until get_tmp_store runs; the function that declared the request frees it.
    VNR_METHOD_STORE *tmp_store;
    // 0 when the fetch has no name or the name has no number yet; get_from_store then goes by
    // names.
    int id;
    const char *names;
    const char *propquery;
    // Set when a provider offered an algorithm but building its method failed; inner_fetch reads
    // it to tell a failed fetch from an unsupported one.
    unsigned int flag_construct_error_occurred : 1;
};

// The number of the first of ':'-separated names; 0 when the map lacks it.
int first_name_number(VNR_NAMEMAP *namemap, const char *names) {
    // "RSA:rsaEncryption" has its colon at 3, so l is 3 and "RSA" is looked up; without a colon
    // the whole string counts.
    const char *q = std::strchr(names, ':');
    size_t l = q ? static_cast<size_t>(q - names) : std::strlen(names);
    return vnr_namemap_name2num_n(namemap, names, l);
}

// The given store, or the context's own.
VNR_METHOD_STORE *store_of(void *store, const codec_fetch_request *req) {
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    return s ? s : kind_store(req->kind, req->libctx);
}

// Made on the first call and returned again on later ones, so one fetch has at most one temporary
// store.
void *get_tmp_store(void *data) {
    auto *req = static_cast<codec_fetch_request *>(data);
    if (!req->tmp_store) req->tmp_store = vnr_method_store_new(req->libctx);
    return req->tmp_store;
}

// Locking, unlocking, lookup and insertion all resolve the store through store_of, so a null store
// means the same one to each of them.
int lock_store(void *store, void *data) {
    VNR_METHOD_STORE *s = store_of(store, static_cast<codec_fetch_request *>(data));
    return s ? vnr_method_store_lock(s) : 0;
}

int unlock_store(void *store, void *data) {
    VNR_METHOD_STORE *s = store_of(store, static_cast<codec_fetch_request *>(data));
    return s ? vnr_method_store_unlock(s) : 0;
}

void *get_from_store(void *store, const VNR_PROVIDER **prov, void *data) {
    auto *req = static_cast<codec_fetch_request *>(data);
    int id = req->id;
    // The name may have been unknown when the fetch began and have gained its number since,
    // through construct_method; hence a second look here.
    if (id == 0 && req->names) id = first_name_number(vnr_namemap_get(req->libctx), req->names);
    if (id == 0) return nullptr;
    VNR_METHOD_STORE *s = store_of(store, req);
    void *method = nullptr;
    if (!s || !vnr_method_store_fetch(s, id, req->propquery, prov, &method)) return nullptr;
    return method;
}

// Files the method under the number of its first name, which construct_method entered in the name
// map before building. The kind's up_ref and free go along so that the store can manage its
// references.
int put_in_store(void *store, void *method, const VNR_PROVIDER *prov, const char *names, const char *propdef,
                 void *data) {
    auto *req = static_cast<codec_fetch_request *>(data);
    VNR_NAMEMAP *namemap = vnr_namemap_get(req->libctx);
    if (!namemap || !names) return 0;
    int id = first_name_number(namemap, names);
    VNR_METHOD_STORE *s = store_of(store, req);
    if (id == 0 || !s) return 0;
    return vnr_method_store_add(s, prov, id, propdef, method, req->kind->up_ref.get(), req->kind->free.get());
}

void *construct_method(const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov, void *data) {
    auto *req = static_cast<codec_fetch_request *>(data);
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(prov));
    // The names are numbered before the build because from_algorithm needs the number; a result of
    // 0 skips the build and counts as a construction error.
    int id = vnr_namemap_add_names(namemap, 0, algodef->algorithm_names, ':');
    void *method = id != 0 ? req->kind->from_algorithm(id, algodef, prov) : nullptr;
    if (!method) req->flag_construct_error_occurred = 1;
    return method;
}

void destruct_method(void *method, void *data) { static_cast<codec_fetch_request *>(data)->kind->free(method); }

// Looks in the query cache, then has the method constructed and caches the result. The request
// must already carry kind and libctx; the remaining fields are filled in here.
void *inner_fetch(codec_fetch_request *req, const char *name, const char *properties) {
    const vnr_codec_store_kind *kind = req->kind;
    VNR_METHOD_STORE *store = kind_store(kind, req->libctx);
    VNR_NAMEMAP *namemap = vnr_namemap_get(req->libctx);
    // Cache and store get a non-null query, while the error text below still tells a null one
    // apart by looking at properties itself.
    const char *propq = properties ? properties : "";
    if (!store || !namemap) {
        VNR_RAISE_IN(kind->fetch_func, kind->lib, ERR_R_PASSED_INVALID_ARGUMENT);
        return nullptr;
    }
    int id = name ? vnr_namemap_name2num(namemap, name) : 0;
    void *method = nullptr;
    bool unsupported = false;
    // The cache is keyed by number and query, so a name without a number goes straight to
    // construction.
    if (id == 0 || !vnr_method_store_cache_get(store, nullptr, id, propq, &method)) {
        VNR_METHOD_CONSTRUCT_METHOD mcm = {get_tmp_store,  lock_store,       unlock_store,   get_from_store,
                                           put_in_store,   construct_method, destruct_method};
        VNR_PROVIDER *prov = nullptr;
        req->flag_construct_error_occurred = 0;
        req->id = id;
        req->names = name;
        req->propquery = propq;
        method = vnr_method_construct(req->libctx, kind->operation, &prov, 0, &mcm, req);
        // Construction may have numbered the name for the first time; without this second lookup
        // the first fetch of a name could not be cached.
        if (method && id == 0 && name) id = vnr_namemap_name2num(namemap, name);
        if (method && id != 0)
            vnr_method_store_cache_put(store, prov, id, propq, method, kind->up_ref.get(), kind->free.get());
        // If no build failed, the providers simply had nothing that fits; after a failed build the
        // error becomes ERR_R_FETCH_FAILED instead.
        unsupported = !req->flag_construct_error_occurred;
        if (kind->unsupported_only_unnamed) {
            // Kinds with this setting report unsupported just for names that still have no number
            // after construction; a known name whose query matches nothing is a failed fetch.
            if (!method && id == 0 && name) id = vnr_namemap_name2num(namemap, name);
            unsupported = unsupported && id == 0;
        }
    }
    // A nameless fetch is made to fill the stores for enumeration, so a null result is no error
    // there.
    if (!name && id == 0) return method;
    if (!method) {
        const char *shown = name ? name : vnr_namemap_num2name(namemap, id, 0);
        ERR_start_entry();
        ERR_set_location(VNR_ERR_FILE, __LINE__, kind->fetch_func);
        ERR_set_reason(kind->lib, unsupported ? ERR_R_UNSUPPORTED : ERR_R_FETCH_FAILED,
                       "%s%s, %s (%s : %d), Properties (%s)", unsupported ? kind->unsupported_hint : "",
                       vnr_lib_ctx_describe(req->libctx), kind->name_label, shown ? shown : "<null>", id,
                       properties ? properties : "<null>");
    }
    return method;
}

// Carries the caller's two-argument callback through the store's enumeration, which also passes a
// number that do_one drops.
struct do_all_data {
    void (*fn)(void *method, void *arg);
    void *arg;
};

void do_one(int, void *method, void *arg) {
    auto *d = static_cast<do_all_data *>(arg);
    d->fn(method, d->arg);
}

}  // namespace

void *vnr_codec_fetch(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx, const char *name,
                      const char *properties) {
    codec_fetch_request req{};
    req.kind = kind;
    req.libctx = vnr_lib_ctx_resolve(libctx);
    void *method = inner_fetch(&req, name, properties);
    // Released after the fetch has its result; the pointer is still null if get_tmp_store never
    // ran.
    vnr_method_store_free(req.tmp_store);
    return method;
}

// The fetch without a name builds every method the providers offer (into
// the temporary store when a provider asks for no caching); enumeration
// runs on the store's snapshot, without its lock held.
void vnr_codec_do_all_provided(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx,
                               void (*fn)(void *method, void *arg), void *arg) {
    codec_fetch_request req{};
    req.kind = kind;
    req.libctx = vnr_lib_ctx_resolve(libctx);
    void *none = inner_fetch(&req, nullptr, nullptr);
    // The enumeration has no use for a method returned directly, so its reference is dropped at
    // once.
    if (none) kind->free(none);
    do_all_data d{fn, arg};
    if (req.tmp_store) vnr_method_store_for_each(req.tmp_store, do_one, &d);
    if (VNR_METHOD_STORE *store = kind_store(kind, req.libctx)) vnr_method_store_for_each(store, do_one, &d);
    vnr_method_store_free(req.tmp_store);
}

// A context without a store has nothing cached, which counts as success.
int vnr_codec_store_cache_flush(const vnr_codec_store_kind *kind, VNR_LIB_CTX *libctx) {
    VNR_METHOD_STORE *store = kind_store(kind, libctx);
    return store ? vnr_method_store_flush_cache(store) : 1;
}

int vnr_codec_store_remove_all_provided(const vnr_codec_store_kind *kind, const VNR_PROVIDER *prov) {
    VNR_METHOD_STORE *store = kind_store(kind, vnr_provider_get_libctx(prov));
    return store ? vnr_method_store_remove_provider(store, prov) : 1;
}

// Fills the common fields with one reference held by the creator. On false the fields set so far
// stay in place, for vnr_codec_method_release to free.
bool vnr_codec_method_init(vnr_codec_method *m, int id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    m->name_id = id;
    m->refcnt.init(1);
    m->algodef = algodef;
    if (!(m->type_name = vnr_algorithm_first_name(algodef))) return false;
    VNR_LIB_CTX *libctx = prov ? vnr_provider_get_libctx(prov) : nullptr;
    m->parsed_properties = vnr_parse_property(libctx, algodef->property_definition);
    return m->parsed_properties != nullptr;
}

bool vnr_codec_method_set_provider(vnr_codec_method *m, VNR_PROVIDER *prov) {
    // The reference is taken before the pointer is stored, so after a failure the release does not
    // drop a reference that was never gained.
    if (prov && !vnr_provider_up_ref(prov)) return false;
    m->prov = prov;
    return true;
}

// Frees what the record holds but not the record itself, which belongs to the caller.
void vnr_codec_method_release(vnr_codec_method *m) {
    VNR_free(m->type_name);
    vnr_property_list_free(m->parsed_properties);
    vnr_provider_free(m->prov);
}

int vnr_codec_method_is_a(const vnr_codec_method *m, const char *name) {
    if (!m->prov) return 0;
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(m->prov));
    // Names are compared by number, so an alias of the algorithm matches as well as its first
    // name.
    return vnr_namemap_name2num(namemap, name) == m->name_id;
}

int vnr_codec_method_names_do_all(const vnr_codec_method *m, void (*fn)(const char *name, void *data), void *data) {
    if (!m) return 0;
    // Without a provider there is no name map to walk: fn is not called, and the result is still
    // success.
    if (!m->prov) return 1;
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(m->prov));
    return vnr_namemap_for_each_name(namemap, m->name_id, fn, data);
}

void *vnr_codec_method_provctx(const vnr_codec_method *m) { return m->prov ? vnr_provider_get_ctx(m->prov) : nullptr; }

int vnr_codec_method_up_ref(vnr_codec_method *m) {
    m->refcnt.up();
    return 1;
}

// ---- the caches of key codecs ----

vnr_codec_cache *vnr_codec_cache_new(VELNOR_LH_HASH_FN hash, VELNOR_LH_COMPARE_FN cmp, void (*free_entry)(void *)) {
    // Zeroed memory lets vnr_codec_cache_free take a half-built cache when the lock or the table
    // could not be made.
    auto *cache = static_cast<vnr_codec_cache *>(VNR_zalloc(sizeof(vnr_codec_cache)));
    if (!cache) return nullptr;
    cache->free_entry = free_entry;
    cache->lock = CRYPTO_lock_create();
    cache->hashtable = VELNOR_lh_create(hash, cmp);
    if (!cache->lock || !cache->hashtable) {
        vnr_codec_cache_free(cache);
        return nullptr;
    }
    return cache;
}

void vnr_codec_cache_free(vnr_codec_cache *cache) {
    if (!cache) return;
    if (cache->hashtable) {
        // The table holds bare pointers, so the entries are freed while it can still list them.
        VELNOR_lh_for_each(cache->hashtable, cache->free_entry);
        VELNOR_lh_destroy(cache->hashtable);
    }
    CRYPTO_lock_destroy(cache->lock);
    VNR_free(cache);
}

// Frees the entries and empties the table under one write lock, so that no reader meets a freed
// entry. If the lock fails, the error carries the caller's lib and reason.
int vnr_codec_cache_flush(vnr_codec_cache *cache, int lib, int reason) {
    if (!cache) return 0;
    vnr::write_lock guard(cache->lock);
    if (!guard) VNR_RAISE_RETURN(lib, reason, 0);
    VELNOR_lh_for_each(cache->hashtable, cache->free_entry);
    VELNOR_lh_empty(cache->hashtable);
    return 1;
}

size_t vnr_codec_cache_count(vnr_codec_cache *cache) {
    if (!cache) return 0;
    vnr::read_lock guard(cache->lock);
    // A failed lock also gives 0, so 0 does not prove the cache empty.
    return guard ? VELNOR_lh_count(cache->hashtable) : 0;
}

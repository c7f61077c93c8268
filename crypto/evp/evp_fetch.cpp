// The generic fetch: an operation, an algorithm name and a property query
// become a method record, through the context's name map, the query cache
// and the implementations of its method store, and on a miss through the
// providers' algorithm tables.  Also the default property query of a
// library context and the name services of the method records.

#include "internal/evp.h"
#include "internal/evp_record.h"

#include "dravik/crypto.h"
#include "dravik/crypto_str.h"
#include "internal/context.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/method_store.h"
#include "internal/namemap.h"
#include "internal/property.h"
#include "internal/provider.h"

#include <cstring>

// Turns an operation, a name and a property query into a method record. inner_evp_generic_fetch
// tries the query cache first; on a miss it fills the request below and runs vnr_method_construct,
// which calls back into the store, construct and destroy functions here with that request as their
// shared state. Records are filed under one number that packs name and operation. A lock-free memo
// for digests sits in front of the ordinary fetch. The second half manages the context's default
// property query, and a change to it flushes the cached answers that were chosen under the former
// one.
struct evp_fetch_request {
    VNR_LIB_CTX *libctx;
    int operation_id;
    // 0 while the name map does not know the name yet; the callbacks then go by names.
    int name_id;
    // May hold several names separated by colons, of which the first is looked up. Null when all
    // algorithms of an operation are wanted.
    const char *names;
    const char *propquery;
    // Made on first demand by get_tmp_evp_method_store and owned by the request; the function that
    // set the request up frees it.
    VNR_METHOD_STORE *tmp_store;
    // Set once a provider's algorithm could not be made into a record. It decides whether a fetch
    // without result is reported as failed or as unsupported.
    unsigned int flag_construct_error_occurred : 1;
    vnr_evp_new_method_fn method_from_algorithm;
    vnr_evp_up_ref_method_fn refcnt_up_method;
    vnr_evp_free_method_fn destruct_method;
    // Null when the fetch names no pair of its own; put_evp_method_in_store then picks one by the
    // kind of record.
    vnr_method_hold_fn hold_method;
    vnr_method_let_go_fn let_go_method;
};

namespace {

// 23 bits of name above 8 bits of operation make 31, so a method number stays positive as the int
// the store takes: (8388607 << 8) | 255 is 2147483647.
constexpr uint32_t kMaxNameId = (1u << 23) - 1;

VNR_METHOD_STORE *context_store(VNR_LIB_CTX *libctx) {
    return static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_METHOD_STORE));
}

// The length of the first of ':'-separated names.
size_t first_name_length(const char *names) {
    // For "AES-256:AES256" the length is 7; a name without a colon counts whole.
    const char *q = std::strchr(names, ':');
    return q ? static_cast<size_t>(q - names) : std::strlen(names);
}

void *get_tmp_evp_method_store(void *data) {
    auto *req = static_cast<evp_fetch_request *>(data);
    // Later calls within the same fetch get the same store, so records put there are found again.
    if (!req->tmp_store) req->tmp_store = vnr_method_store_new(req->libctx);
    return req->tmp_store;
}

// A null store stands for the context's permanent store, here and in the three callbacks that
// follow. unlock_store resolves it in the same way, so the pair acts on the same lock.
int lock_store(void *store, void *data) {
    auto *req = static_cast<evp_fetch_request *>(data);
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = context_store(req->libctx))) return 0;
    return vnr_method_store_lock(s);
}

int unlock_store(void *store, void *data) {
    auto *req = static_cast<evp_fetch_request *>(data);
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = context_store(req->libctx))) return 0;
    return vnr_method_store_unlock(s);
}

// The lookup callback of the construction. Returns null when the name is still unknown, when the
// request names no algorithm, or when no stored implementation matches the query.
void *get_evp_method_from_store(void *store, const VNR_PROVIDER **prov, void *data) {
    auto *req = static_cast<evp_fetch_request *>(data);
    int name_id = req->name_id;
    // The name may have become known since the request was filled, because construct_evp_method
    // adds a provider's names to the map as it goes.
    if (name_id == 0 && req->names) {
        VNR_NAMEMAP *namemap = vnr_namemap_get(req->libctx);
        name_id = vnr_namemap_name2num_n(namemap, req->names, first_name_length(req->names));
    }
    // An out-of-range name or operation gives the number 0, which is treated like an unknown name.
    uint32_t meth_id = evp_method_number(name_id, req->operation_id);
    if (name_id == 0 || meth_id == 0) return nullptr;
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = context_store(req->libctx))) return nullptr;
    void *method = nullptr;
    if (!vnr_method_store_fetch(s, static_cast<int>(meth_id), req->propquery, prov, &method)) return nullptr;
    return method;
}

// Files a new record under the names of its own algorithm entry, not the requested name: a
// construction may produce records nobody asked for by name. The names are already in the map,
// since construct_evp_method entered them before the record was made.
int put_evp_method_in_store(void *store, void *method, const VNR_PROVIDER *prov, const char *names,
                            const char *propdef, void *data) {
    auto *req = static_cast<evp_fetch_request *>(data);
    VNR_NAMEMAP *namemap = vnr_namemap_get(req->libctx);
    if (!namemap || !names) return 0;
    int name_id = vnr_namemap_name2num_n(namemap, names, first_name_length(names));
    uint32_t meth_id = evp_method_number(name_id, req->operation_id);
    if (name_id == 0 || meth_id == 0) return 0;
    auto *s = static_cast<VNR_METHOD_STORE *>(store);
    if (!s && !(s = context_store(req->libctx))) return 0;
    // Digest and cipher records, which tasks fetch from the cache the most,
    // count their references per task while a store holds them; so do the
    // records whose fetch names its own hold and let-go.
    vnr_method_hold_fn hold = req->hold_method;
    vnr_method_let_go_fn let_go = req->let_go_method;
    if (hold) {
        // as given
    } else if (req->refcnt_up_method == evp_md_up_ref) {
        hold = evp_md_hold;
        let_go = evp_md_let_go;
    } else if (req->refcnt_up_method == evp_cipher_up_ref) {
        hold = evp_cipher_hold;
        let_go = evp_cipher_let_go;
    }
    // For a record of another kind, with no pair given, hold and let_go are still null here.
    return vnr_method_store_add_held(s, prov, static_cast<int>(meth_id), propdef, method, req->refcnt_up_method,
                                     req->destruct_method, hold, let_go);
}

// Enters the algorithm's names in the map of the provider's context and builds the record under
// the number they share. The names have to go in first, as the record is created with that number.
void *construct_evp_method(const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov, void *data) {
    auto *req = static_cast<evp_fetch_request *>(data);
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(prov));
    int name_id = vnr_namemap_add_names(namemap, 0, algodef->algorithm_names, ':');
    if (name_id == 0) return nullptr;
    void *method = req->method_from_algorithm(name_id, algodef, prov);
    if (!method) req->flag_construct_error_occurred = 1;
    return method;
}

void destruct_evp_method(void *method, void *data) {
    static_cast<evp_fetch_request *>(data)->destruct_method(method);
}

// The order must match the members of the struct. lock_store and unlock_store have the same
// signature, so swapping them would still compile.
VNR_METHOD_CONSTRUCT_METHOD construct_callbacks() {
    return {get_tmp_evp_method_store, lock_store,          unlock_store,       get_evp_method_from_store,
            put_evp_method_in_store,  construct_evp_method, destruct_evp_method};
}

// A null prov admits implementations from any provider. A null name is the enumeration used by
// evp_generic_do_all: there is no number, so the cache is skipped, the construction fills the
// stores, and the null result is not reported as an error.
void *inner_evp_generic_fetch(evp_fetch_request *req, VNR_PROVIDER *prov, int operation_id, const char *name,
                              const char *properties, vnr_evp_new_method_fn new_method,
                              vnr_evp_up_ref_method_fn up_ref_method, vnr_evp_free_method_fn free_method) {
    // The context is resolved once for both parts; where there is no
    // default yet, each part tries again, as it always has.
    VNR_LIB_CTX *ctx = vnr_lib_ctx_resolve(req->libctx);
    VNR_METHOD_STORE *store = context_store(ctx);
    VNR_NAMEMAP *namemap = vnr_namemap_get(ctx);
    const char *propq = properties ? properties : "";
    if (!store || !namemap) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    if (operation_id <= 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, nullptr);
    int name_id = name ? vnr_namemap_name2num(namemap, name) : 0;
    uint32_t meth_id = 0;
    // A known name whose number comes out as 0 lies outside the packed ranges, which is an
    // internal error and not a missing algorithm.
    if (name_id != 0 && (meth_id = evp_method_number(name_id, operation_id)) == 0) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, nullptr);
    }
    bool unsupported = name_id == 0;
    void *method = nullptr;
    // On a hit the request is left unfilled, since only the construction callbacks read it.
    if (meth_id == 0 || !vnr_method_store_cache_get(store, prov, static_cast<int>(meth_id), propq, &method)) {
        VNR_METHOD_CONSTRUCT_METHOD mcm = construct_callbacks();
        req->operation_id = operation_id;
        req->name_id = name_id;
        req->names = name;
        req->propquery = propq;
        req->method_from_algorithm = new_method;
        req->refcnt_up_method = up_ref_method;
        req->destruct_method = free_method;
        req->flag_construct_error_occurred = 0;
        method = vnr_method_construct(req->libctx, operation_id, &prov, 0, &mcm, req);
        if (method) {
            // The name was unknown before the construction if name_id is still 0, but a provider's
            // tables may have added it meanwhile. The number is needed now to cache the result.
            if (name_id == 0) name_id = vnr_namemap_name2num(namemap, name);
            if (name_id == 0) {
                VNR_RAISE_DATA(ERR_LIB_EVP, ERR_R_FETCH_FAILED, "Algorithm %s cannot be found", name ? name : "<null>");
                free_method(method);
                method = nullptr;
            } else {
                meth_id = evp_method_number(name_id, operation_id);
                // Without a number the record is still returned, only not cached.
                if (meth_id != 0)
                    vnr_method_store_cache_put(store, prov, static_cast<int>(meth_id), propq, method, up_ref_method,
                                               free_method);
            }
        }
        // With no constructor failure on the way, nothing offered the algorithm under this query,
        // so it is unsupported. The flag covers the whole request, not just the wanted name.
        unsupported = !req->flag_construct_error_occurred;
    }
    // Silent for an enumeration, where neither a name nor a number was given.
    if ((name_id != 0 || name != nullptr) && method == nullptr) {
        int code = unsupported ? ERR_R_UNSUPPORTED : ERR_R_FETCH_FAILED;
        const char *shown = name ? name : vnr_namemap_num2name(namemap, name_id, 0);
        VNR_RAISE_DATA(ERR_LIB_EVP, code, "%s, Algorithm (%s : %d), Properties (%s)",
                       vnr_lib_ctx_describe(req->libctx), shown ? shown : "<null>", name_id,
                       properties ? properties : "<null>");
    }
    return method;
}

struct do_all_data {
    void (*user_fn)(void *method, void *arg);
    void *user_arg;
    int operation_id;
};

void filter_on_operation(int id, void *method, void *arg) {
    auto *d = static_cast<do_all_data *>(arg);
    // The low byte of a method number is its operation. The context's store mixes the records of
    // all operations, so the walk has to sort them out.
    if ((static_cast<uint32_t>(id) & 0xFF) == static_cast<uint32_t>(d->operation_id)) d->user_fn(method, d->user_arg);
}

}  // namespace

// Name 5 with operation 2 gives (5 << 8) | 2, or 1282. The result 0 is free to mean out of range,
// because the smallest valid name already gives a number above 256.
uint32_t evp_method_number(int name_id, int operation_id) {
    if (name_id <= 0 || static_cast<uint32_t>(name_id) > kMaxNameId) return 0;
    if (operation_id <= 0 || operation_id > 0xFF) return 0;
    return (static_cast<uint32_t>(name_id) << 8) | static_cast<uint32_t>(operation_id);
}

void *evp_generic_fetch(VNR_LIB_CTX *libctx, int operation_id, const char *name, const char *properties,
                        vnr_evp_new_method_fn new_method, vnr_evp_up_ref_method_fn up_ref_method,
                        vnr_evp_free_method_fn free_method, vnr_method_hold_fn hold_method,
                        vnr_method_let_go_fn let_go_method) {
    // The empty braces clear the request, so tmp_store is null unless the construction asks for
    // one.
    evp_fetch_request req{};
    req.libctx = libctx;
    req.hold_method = hold_method;
    req.let_go_method = let_go_method;
    void *method = inner_evp_generic_fetch(&req, nullptr, operation_id, name, properties, new_method,
                                           up_ref_method, free_method);
    // The temporary store goes only after the fetch is done; the returned record stays valid
    // through the reference the caller receives.
    vnr_method_store_free(req.tmp_store);
    return method;
}

namespace {

// One object serves both read sections: memo_take fills md, and memo_record uses meth_id and
// fetched, which evp_md_fetch_memo sets between the two.
struct memo_read {
    evp_md_memo *memo;
    EVP_MD *md;         // out: the remembered digest, with a new reference
    uint32_t meth_id;   // for the recording: the digest's method number
    VNR_METHOD_STORE *store;
    EVP_MD *fetched;    // for the recording: what the fetch gave
};

// Takes a reference to the remembered digest when it is still cached: a
// sequence-locked read of the pair, then the store's count compared.
int memo_take(uint32_t changes, void *arg) {
    auto *r = static_cast<memo_read *>(arg);
    evp_md_memo *m = r->memo;
    // An odd sequence means a writer is in the middle of the pair. The acquire pairs with the
    // writer's final release store, so a reader that sees the new even value also sees the digest
    // and stamp that belong to it.
    const uint32_t s1 = __atomic_load_n(&m->seq, __ATOMIC_ACQUIRE);
    if (s1 & 1) return 0;
    EVP_MD *md = __atomic_load_n(&m->md, __ATOMIC_RELAXED);
    const uint32_t stamp = __atomic_load_n(&m->stamp, __ATOMIC_RELAXED);
    // Keeps the two relaxed loads above before the second read of the sequence. Without it a new
    // digest could pass the check together with an old stamp.
    __atomic_thread_fence(__ATOMIC_ACQUIRE);
    // The pointer must not be followed before this check. The memo holds no reference of its own,
    // so an old stamp may go with a record that has since been freed.
    if (__atomic_load_n(&m->seq, __ATOMIC_RELAXED) != s1 || md == nullptr || stamp != changes) return 0;
    // Allowed only inside the store's read section, where the matching stamp says the cache still
    // holds the record.
    if (!EVP_MD_up_ref(md)) return 0;
    r->md = md;
    return 1;
}

// Remembers the fetched digest when the cache holds that very record now;
// a writer that finds another one at work leaves the memo to it.
int memo_record(uint32_t changes, void *arg) {
    auto *r = static_cast<memo_read *>(arg);
    void *cached = nullptr;
    if (!vnr_method_store_cache_get(r->store, nullptr, static_cast<int>(r->meth_id), "", &cached)) return 0;
    // Compared before the reference is given back. The memo borrows the cache's reference, so a
    // fetched digest that the cache does not hold must not be remembered.
    const bool same = cached == r->fetched;
    // The store still holds its own reference: this one never frees.
    EVP_MD_free(static_cast<EVP_MD *>(cached));
    if (!same) return 0;
    evp_md_memo *m = r->memo;
    uint32_t s = __atomic_load_n(&m->seq, __ATOMIC_RELAXED);
    // The exchange from even to odd makes this thread the only writer: from 4 the sequence goes to
    // 5 and, once the pair is stored, to 6. A thread that loses returns 0, and its caller still
    // has the fetched digest.
    if ((s & 1) || !__atomic_compare_exchange_n(&m->seq, &s, s + 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
        return 0;
    // Makes the odd sequence visible no later than the new pair, so a reader that picks up part of
    // the pair sees the sequence change and gives up.
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&m->md, r->fetched, __ATOMIC_RELAXED);
    __atomic_store_n(&m->stamp, changes, __ATOMIC_RELAXED);
    __atomic_store_n(&m->seq, s + 2, __ATOMIC_RELEASE);
    return 1;
}

}  // namespace

// A memo belongs to one name: memo_take does not compare names, so a caller must always pass the
// same one with a given memo. A null digest with an even sequence is an empty memo. Whichever path
// is taken, the caller gets a reference of its own to release.
EVP_MD *evp_md_fetch_memo(evp_md_memo *memo, const char *name) {
    VNR_LIB_CTX *ctx = vnr_lib_ctx_resolve(nullptr);
    // The memo has room for one context's answer, so it serves the global default context only.
    // With any other current context the ordinary fetch does the work.
    VNR_METHOD_STORE *store = ctx != nullptr && vnr_lib_ctx_is_global_default(ctx) ? context_store(ctx) : nullptr;
    if (store == nullptr) return EVP_MD_fetch(nullptr, name, nullptr);
    memo_read r{memo, nullptr, 0, store, nullptr};
    if (vnr_method_store_read_section(store, memo_take, &r)) return r.md;
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    if (md == nullptr) return nullptr;
    VNR_NAMEMAP *namemap = vnr_namemap_get(ctx);
    const int name_id = namemap ? vnr_namemap_name2num(namemap, name) : 0;
    r.meth_id = name_id ? evp_method_number(name_id, VNR_OP_DIGEST) : 0;
    r.fetched = md;
    // The result is ignored: a memo that was not written only means that the next call fetches
    // again.
    if (r.meth_id != 0) vnr_method_store_read_section(store, memo_record, &r);
    return md;
}

// The given provider also goes into the cache lookup, so the cache is asked for that provider's
// answer rather than for the best one of any provider.
void *evp_generic_fetch_from_prov(VNR_PROVIDER *prov, int operation_id, const char *name, const char *properties,
                                  vnr_evp_new_method_fn new_method, vnr_evp_up_ref_method_fn up_ref_method,
                                  vnr_evp_free_method_fn free_method, vnr_method_hold_fn hold_method,
                                  vnr_method_let_go_fn let_go_method) {
    evp_fetch_request req{};
    req.libctx = vnr_provider_get_libctx(prov);
    req.hold_method = hold_method;
    req.let_go_method = let_go_method;
    void *method =
        inner_evp_generic_fetch(&req, prov, operation_id, name, properties, new_method, up_ref_method, free_method);
    vnr_method_store_free(req.tmp_store);
    return method;
}

// Calls user_fn for the records of one operation, first those in the temporary store and then
// those in the context's store.
void evp_generic_do_all(VNR_LIB_CTX *libctx, int operation_id, void (*user_fn)(void *method, void *arg),
                        void *user_arg, vnr_evp_new_method_fn new_method, vnr_evp_up_ref_method_fn up_ref_method,
                        vnr_evp_free_method_fn free_method, vnr_method_hold_fn hold_method,
                        vnr_method_let_go_fn let_go_method) {
    evp_fetch_request req{};
    req.libctx = libctx;
    req.hold_method = hold_method;
    req.let_go_method = let_go_method;
    // Run only for its effect on the stores; with no name there is no single record to return.
    inner_evp_generic_fetch(&req, nullptr, operation_id, nullptr, nullptr, new_method, up_ref_method, free_method);
    do_all_data d{user_fn, user_arg, operation_id};
    if (req.tmp_store) vnr_method_store_for_each(req.tmp_store, filter_on_operation, &d);
    vnr_method_store_for_each(context_store(libctx), filter_on_operation, &d);
    // Records held only by the temporary store can go here, so a callback that keeps one must take
    // its own reference.
    vnr_method_store_free(req.tmp_store);
}

int evp_method_store_cache_flush(VNR_LIB_CTX *libctx) {
    VNR_METHOD_STORE *store = context_store(libctx);
    // Without a store there is nothing to flush, which counts as success.
    return store ? vnr_method_store_flush_cache(store) : 1;
}

int evp_method_store_remove_all_provided(const VNR_PROVIDER *prov) {
    VNR_METHOD_STORE *store = context_store(vnr_provider_get_libctx(prov));
    return store ? vnr_method_store_remove_provider(store, prov) : 1;
}

int evp_names_do_all(VNR_PROVIDER *prov, int number, void (*fn)(const char *name, void *data), void *data) {
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(prov));
    return namemap ? vnr_namemap_for_each_name(namemap, number, fn, data) : 0;
}

int evp_is_a(VNR_PROVIDER *prov, int number, const char *legacy_name, const char *name) {
    // A record without provider is looked up in the default context's map.
    VNR_NAMEMAP *namemap = vnr_namemap_get(vnr_provider_get_libctx(prov));
    // Such a record has no number in the map's terms, so its legacy name is translated first.
    if (!prov) number = vnr_namemap_name2num(namemap, legacy_name);
    // Numbers are compared and not text, so an alias of the same algorithm matches too.
    return number == vnr_namemap_name2num(namemap, name);
}

// ---- the default property query ------------------------------------------------------

namespace {

// The query as newly allocated text (the empty string for none); null on
// failure, a rendering failure raised as an internal error.
char *query_text(VNR_LIB_CTX *libctx, const VNR_PROPERTY_LIST *list) {
    // The first call only measures and the second writes into exactly that many bytes; 0 from
    // either means failure.
    size_t sz = vnr_property_list_to_text(libctx, list, nullptr, 0);
    if (sz == 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, nullptr);
    auto *text = static_cast<char *>(VNR_alloc(sz));
    if (!text) return nullptr;
    if (vnr_property_list_to_text(libctx, list, text, sz) == 0) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR);
        VNR_free(text);
        return nullptr;
    }
    return text;
}

// What the readers of the default query do with it under its lock.
struct query_reading {
    VNR_LIB_CTX *libctx;
    const VNR_PROPERTY_LIST *add;  // merge: the new entries
    // Stays null also when there was no current query. The caller tells that from a failed merge
    // by the reader's return value.
    VNR_PROPERTY_LIST *merged;
    char *text;
};

int read_fips_enabled(const VNR_PROPERTY_LIST *list, void *arg) {
    return vnr_property_enabled(static_cast<query_reading *>(arg)->libctx, "fips", list) ? 1 : 0;
}

int read_text(const VNR_PROPERTY_LIST *list, void *arg) {
    auto *r = static_cast<query_reading *>(arg);
    // The text is made while the lock is held, because the list may be replaced and freed as soon
    // as the lock is released.
    r->text = query_text(r->libctx, list);
    return r->text != nullptr;
}

// 1 with the merge (or no current query: nothing to merge), 0 when it failed.
int read_merged(const VNR_PROPERTY_LIST *list, void *arg) {
    auto *r = static_cast<query_reading *>(arg);
    if (!list) return 1;
    r->merged = vnr_property_list_merge(r->add, list);
    return r->merged != nullptr;
}

}  // namespace

// Installs a parsed query, where a null list means none. Providers are told first, then the list
// is replaced, and the caches are flushed last.
int evp_set_parsed_default_properties(VNR_LIB_CTX *libctx, VNR_PROPERTY_LIST *def_prop, int loadconfig,
                                      int mirrored) {
    VNR_METHOD_STORE *store = context_store(libctx);
    if (!vnr_global_properties_present(libctx, loadconfig) || !store) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    }
    if (mirrored) {
        // A query passed down from the parent is refused here once the context has set its own.
        if (vnr_global_properties_no_mirror(libctx)) return 0;
    } else {
        // Once the context's own query has been set, the parent's is no
        // longer mirrored into it.
        vnr_global_properties_set_no_mirror(libctx);
    }
    // Providers are given the query as text, so it is rendered before anything changes; if that
    // fails, the current query stays in place.
    char *propstr = query_text(libctx, def_prop);
    if (!propstr) return 0;
    vnr_provider_notify_default_properties(libctx, propstr);
    VNR_free(propstr);
    // Fetches read the query under its lock: the former one is freed only
    // once none of them can be using it.
    if (!vnr_global_properties_replace(libctx, def_prop)) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_INTERNAL_ERROR, 0);
    }
    // The cached answers were chosen under the former query. Flushing before the replacement would
    // let a fetch in between fill the cache with old answers again.
    int rv = vnr_method_store_flush_cache(store);
    vnr_core_decoder_cache_flush(libctx);
    return rv;
}

// A null propq installs an empty default, unlike evp_default_properties_merge, where null changes
// nothing.
int evp_set_default_properties_int(VNR_LIB_CTX *libctx, const char *propq, int loadconfig, int mirrored) {
    VNR_PROPERTY_LIST *pl = nullptr;
    if (propq && !(pl = vnr_parse_query(libctx, propq, 1))) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DEFAULT_QUERY_PARSE_ERROR, 0);
    }
    if (!evp_set_parsed_default_properties(libctx, pl, loadconfig, mirrored)) {
        vnr_property_list_free(pl);
        return 0;
    }
    return 1;
}

int EVP_set_default_properties(VNR_LIB_CTX *libctx, const char *propq) {
    return evp_set_default_properties_int(libctx, propq, 1, 0);
}

int evp_default_properties_merge(VNR_LIB_CTX *libctx, const char *propq, int loadconfig) {
    if (!propq) return 1;
    // There is nothing to merge with, so this becomes a plain set. The configuration is not asked
    // for again, as the check just made has already dealt with it.
    if (!vnr_global_properties_present(libctx, loadconfig)) return evp_set_default_properties_int(libctx, propq, 0, 0);
    VNR_PROPERTY_LIST *pl1 = vnr_parse_query(libctx, propq, 1);
    if (!pl1) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DEFAULT_QUERY_PARSE_ERROR, 0);
    query_reading r{libctx, pl1, nullptr, nullptr};
    const int read = vnr_global_properties_read(libctx, 0, read_merged, &r);
    // A successful read without a merged list means that no query was set. A failed read or merge
    // also leaves merged null, but falls through to the error below.
    if (read && !r.merged) {
        // No current query: the new one is installed as it is.
        if (!evp_set_parsed_default_properties(libctx, pl1, 0, 0)) {
            vnr_property_list_free(pl1);
            return 0;
        }
        return 1;
    }
    // The merge has produced a list of its own, so the parsed one is finished with, whether or not
    // the merge succeeded.
    vnr_property_list_free(pl1);
    VNR_PROPERTY_LIST *pl2 = r.merged;
    if (!pl2) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_CRYPTO_LIB, 0);
    if (!evp_set_parsed_default_properties(libctx, pl2, 0, 0)) {
        vnr_property_list_free(pl2);
        return 0;
    }
    return 1;
}

int evp_default_properties_enable_fips_int(VNR_LIB_CTX *libctx, int enable, int loadconfig) {
    // Both cases go through the merge, so the other entries of the current query are kept.
    return evp_default_properties_merge(libctx, enable ? "fips=yes" : "-fips", loadconfig);
}

int EVP_default_properties_enable_fips(VNR_LIB_CTX *libctx, int enable) {
    return evp_default_properties_enable_fips_int(libctx, enable, 1);
}

int EVP_default_properties_is_fips_enabled(VNR_LIB_CTX *libctx) {
    query_reading r{libctx, nullptr, nullptr, nullptr};
    return vnr_global_properties_read(libctx, 1, read_fips_enabled, &r);
}

// The result is newly allocated even when there is no query, so the caller frees it in the same
// way each time. Null means failure.
char *evp_get_global_properties_str(VNR_LIB_CTX *libctx, int loadconfig) {
    if (!vnr_global_properties_present(libctx, loadconfig)) return CRYPTO_dup_string("", VNR_ERR_FILE, __LINE__);
    query_reading r{libctx, nullptr, nullptr, nullptr};
    // The return value can be ignored, since r.text stays null unless the rendering succeeded.
    vnr_global_properties_read(libctx, 0, read_text, &r);
    return r.text;
}

char *EVP_get1_default_properties(VNR_LIB_CTX *libctx) {
    // The test doubles as the loadconfig argument: the configuration is asked for only with the
    // global default context.
    return evp_get_global_properties_str(libctx, vnr_lib_ctx_is_global_default(libctx));
}

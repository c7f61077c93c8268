// The method store and the context's default query.
//
// Adds, removals, fetches, cache insertions and flushes take the store's
// lock.  A cache look-up takes none: the writers publish, besides the hash
// table each algorithm's cache keeps, an immutable copy of it (and of the
// table from method number to algorithm) that readers walk inside a read
// section of the store's epoch; what a writer replaces or removes is freed
// only once every read section that could still see it has left.  A method
// is an opaque pointer with the front end's up-reference and free
// functions, which are the library's own and called directly.

#include "internal/method_store.h"

#include "dravik/init.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"
#include "internal/area.h"
#include "internal/context.h"
#include "internal/frame.h"
#include "internal/lhash.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/read_epoch.h"
#include "internal/scope_exit.h"
#include "internal/sparse_array.h"

#include <new>

#include <cstring>

namespace {

struct method_ref {
    void *method;
    vnr::direct<vnr_method_up_ref_fn> up_ref;
    vnr::direct<vnr_method_free_fn> free;
};

method_ref make_ref(void *method, vnr_method_up_ref_fn up_ref_fn, vnr_method_free_fn free_fn) {
    return {method, vnr::direct<vnr_method_up_ref_fn>::own(up_ref_fn), vnr::direct<vnr_method_free_fn>::own(free_fn)};
}

struct store_impl {
    const VNR_PROVIDER *prov;
    const VNR_PROPERTY_LIST *properties;
    method_ref method;
    // The store's own reference (the plain ones when null).
    vnr::direct<vnr_method_hold_fn> hold;
    vnr::direct<vnr_method_let_go_fn> let_go;
};

struct query_entry {
    const VNR_PROVIDER *prov;
    method_ref method;
    query_entry *retired_next;  // on the store's list of entries to free
    char query[1];
};

// The published copy of one algorithm's cache: open addressing over the
// query's hash, filled in the order the hash table walks its entries, so
// that among entries of one query the look-up meets them in the order of
// the table's chain and finds the one the table would.
struct cache_slot {
    uint32_t hash;
    query_entry *entry;
};

struct cache_snapshot {
    cache_snapshot *retired_next;
    uint32_t mask;
    cache_slot slots[1];
};

struct store_algorithm {
    int nid;
    VELNOR_SK *impls;
    VELNOR_LH *cache;
    cache_snapshot *published;  // read without the lock
};

// The published table from method number to algorithm (algorithms are only
// ever added, and freed with the store).
struct alg_slot {
    int nid;
    store_algorithm *alg;
};

struct alg_index {
    alg_index *retired_next;
    uint32_t count;
    uint32_t mask;
    alg_slot slots[1];
};

// The context's default query.  Fetches through any store of the context
// (its own and the temporary ones) and the other readers take the read
// lock while they use the list; a replacement swaps it under the write
// lock and frees the former one after, when no reader can hold it.
struct global_properties {
    VNR_PROPERTY_LIST *list;
    VNR_LOCK *lock;
    unsigned no_mirror : 1;
};

bool up_ref(method_ref &m) { return m.up_ref(m.method) != 0; }
void release(method_ref &m) { m.free(m.method); }

bool impl_hold(store_impl *impl) { return impl->hold ? impl->hold(impl->method.method) != 0 : up_ref(impl->method); }

void impl_free(store_impl *impl) {
    if (!impl) return;
    if (impl->let_go)
        impl->let_go(impl->method.method);
    else
        release(impl->method);
    VNR_free(impl);
}

uint32_t query_hash(const void *v) { return VELNOR_lh_string_hash(static_cast<const query_entry *>(v)->query); }

// Entries match on the query's text and, when both name one, the provider.
int query_order(const query_entry *x, const VNR_PROVIDER *prov, const char *query) {
    // The first bytes settle most comparisons (the empty query always).
    const auto a = static_cast<unsigned char>(x->query[0]), b = static_cast<unsigned char>(query[0]);
    int c = a != b ? a - b : a ? std::strcmp(x->query + 1, query + 1) : 0;
    if (c != 0 || !x->prov || !prov) return c;
    return x->prov == prov ? 0 : 1;
}

int query_compare(const void *a, const void *b) {
    const auto *y = static_cast<const query_entry *>(b);
    return query_order(static_cast<const query_entry *>(a), y->prov, y->query);
}

void query_free(query_entry *e) {
    if (!e) return;
    release(e->method);
    VNR_free(e);
}

void query_free_void(void *e) { query_free(static_cast<query_entry *>(e)); }

uint32_t nid_hash(int nid) { return static_cast<uint32_t>(nid) * 0x9E3779B1u; }

uint32_t pow2_at_least(uint32_t n) {
    uint32_t p = 4;
    while (p < n) p <<= 1;
    return p;
}

template <typename T>
T *load_published(T *const *p) {
    return __atomic_load_n(p, __ATOMIC_ACQUIRE);
}

template <typename T>
void publish(T **p, T *v) {
    __atomic_store_n(p, v, __ATOMIC_RELEASE);
}

query_entry *new_query_entry(const VNR_PROVIDER *prov, const char *query) {
    size_t n = std::strlen(query);
    auto *e = static_cast<query_entry *>(VNR_zalloc(sizeof(query_entry) + n));
    if (!e) return nullptr;
    e->prov = prov;
    std::memcpy(e->query, query, n + 1);
    return e;
}

}  // namespace

struct VNR_METHOD_STORE {
    VNR_LIB_CTX *ctx;
    VNR_SPARSE_ARRAY *algs;
    VNR_LOCK *lock;
    VNR_LOCK *biglock;
    size_t cache_nelem;
    int cache_need_flush;
    // The lock-free side of the cache, changed under the lock.
    alg_index *index;
    query_entry *retired_entries;
    cache_snapshot *retired_snapshots;
    alg_index *retired_indexes;
    vnr::read_epoch readers;
    // Moved on (before the wait) by every reclaim that frees cache entries:
    // a reader that finds it unchanged inside a read section knows that a
    // method it saw cached earlier is still cached, or not yet freed.
    uint32_t cache_changes;
};

namespace {

// Puts an entry taken out of an algorithm's cache on the list of what is
// freed once no reader can see it any more; the caller holds the lock.
void retire_entry(VNR_METHOD_STORE *store, query_entry *e) {
    e->retired_next = store->retired_entries;
    store->retired_entries = e;
}

void retire_entry_cb(void *e, void *store) {
    retire_entry(static_cast<VNR_METHOD_STORE *>(store), static_cast<query_entry *>(e));
}

// Waits out the readers that may still see what was retired and frees it;
// the caller holds the lock (entries were freed under it before the cache
// had lock-free readers, and their methods are released at the same point).
void reclaim(VNR_METHOD_STORE *store) {
    if (!store->retired_entries && !store->retired_snapshots && !store->retired_indexes) return;
    if (store->retired_entries) __atomic_fetch_add(&store->cache_changes, 1, __ATOMIC_SEQ_CST);
    store->readers.synchronize();
    while (query_entry *e = store->retired_entries) {
        store->retired_entries = e->retired_next;
        query_free(e);
    }
    while (cache_snapshot *s = store->retired_snapshots) {
        store->retired_snapshots = s->retired_next;
        VNR_free(s);
    }
    while (alg_index *x = store->retired_indexes) {
        store->retired_indexes = x->retired_next;
        VNR_free(x);
    }
}

struct snapshot_fill {
    cache_snapshot *snap;
};

void snapshot_add(void *v, void *arg) {
    auto *e = static_cast<query_entry *>(v);
    cache_snapshot *s = static_cast<snapshot_fill *>(arg)->snap;
    uint32_t h = VELNOR_lh_string_hash(e->query);
    uint32_t i = h & s->mask;
    while (s->slots[i].entry) i = (i + 1) & s->mask;
    s->slots[i] = {h, e};
}

// Publishes a new copy of an algorithm's cache after a change; without
// memory for one, readers find nothing and take the locked path.
void republish(VNR_METHOD_STORE *store, store_algorithm *alg) {
    cache_snapshot *snap = nullptr;
    if (uint32_t n = VELNOR_lh_count(alg->cache)) {
        uint32_t cap = pow2_at_least(2 * n);
        snap = static_cast<cache_snapshot *>(VNR_zalloc(sizeof(cache_snapshot) + (cap - 1) * sizeof(cache_slot)));
        if (snap) {
            snap->mask = cap - 1;
            snapshot_fill f{snap};
            VELNOR_lh_for_each_arg(alg->cache, snapshot_add, &f);
        }
    }
    cache_snapshot *old = alg->published;
    publish(&alg->published, snap);
    if (old) {
        old->retired_next = store->retired_snapshots;
        store->retired_snapshots = old;
    }
}

void index_put(alg_index *x, store_algorithm *alg) {
    uint32_t i = nid_hash(alg->nid) & x->mask;
    while (x->slots[i].alg) i = (i + 1) & x->mask;
    x->slots[i] = {alg->nid, alg};
    x->count++;
}

// Publishes the method-number table with a new algorithm in it; 0 without
// memory (the algorithm is then not added at all).
bool index_add(VNR_METHOD_STORE *store, store_algorithm *alg) {
    alg_index *old = store->index;
    uint32_t n = old ? old->count + 1 : 1;
    if (old && 2 * n <= old->mask + 1) {
        // Room left: the new slot is filled before the algorithm is set,
        // and a reader that meets it half made sees no algorithm yet.
        uint32_t i = nid_hash(alg->nid) & old->mask;
        while (old->slots[i].alg) i = (i + 1) & old->mask;
        __atomic_store_n(&old->slots[i].nid, alg->nid, __ATOMIC_RELAXED);
        publish(&old->slots[i].alg, alg);
        old->count++;
        return true;
    }
    uint32_t cap = pow2_at_least(2 * n + 2);
    auto *x = static_cast<alg_index *>(VNR_zalloc(sizeof(alg_index) + (cap - 1) * sizeof(alg_slot)));
    if (!x) return false;
    x->mask = cap - 1;
    if (old)
        for (uint32_t i = 0; i <= old->mask; ++i)
            if (old->slots[i].alg) index_put(x, old->slots[i].alg);
    index_put(x, alg);
    publish(&store->index, x);
    if (old) {
        old->retired_next = store->retired_indexes;
        store->retired_indexes = old;
    }
    return true;
}

// The algorithm of a method number, read without the lock inside a read
// section.
store_algorithm *index_find(VNR_METHOD_STORE *store, int nid) {
    alg_index *x = load_published(&store->index);
    if (!x) return nullptr;
    for (uint32_t i = nid_hash(nid) & x->mask;; i = (i + 1) & x->mask) {
        store_algorithm *alg = load_published(&x->slots[i].alg);
        if (!alg) return nullptr;
        if (__atomic_load_n(&x->slots[i].nid, __ATOMIC_RELAXED) == nid) return alg;
    }
}

// Empties one algorithm's cache; the caller holds the write lock.
void flush_alg_cache(VNR_METHOD_STORE *store, store_algorithm *alg) {
    size_t n = VELNOR_lh_count(alg->cache);
    if (n == 0 && !alg->published) return;
    VELNOR_lh_for_each_arg(alg->cache, retire_entry_cb, store);
    VELNOR_lh_empty(alg->cache);
    republish(store, alg);
    store->cache_nelem -= n < store->cache_nelem ? n : store->cache_nelem;
}

void alg_free(store_algorithm *alg) {
    if (!alg) return;
    for (int i = 0; i < VELNOR_sk_count(alg->impls); ++i) impl_free(static_cast<store_impl *>(VELNOR_sk_get(alg->impls, i)));
    VELNOR_sk_destroy(alg->impls);
    if (alg->cache) {
        VELNOR_lh_for_each(alg->cache, query_free_void);
        VELNOR_lh_destroy(alg->cache);
    }
    VNR_free(alg->published);
    VNR_free(alg);
}

void alg_free_cb(uint64_t, void *alg) { alg_free(static_cast<store_algorithm *>(alg)); }

store_algorithm *get_alg(VNR_METHOD_STORE *store, int nid) {
    return static_cast<store_algorithm *>(vnr_sparse_array_get(store->algs, static_cast<uint64_t>(nid)));
}

// The half-drop of the query cache.
struct drop_state {
    VNR_METHOD_STORE *store;
    store_algorithm *alg;
    uint32_t seed;
    size_t kept;
};

void drop_entry(void *v, void *arg) {
    auto *st = static_cast<drop_state *>(arg);
    uint32_t n = st->seed;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    st->seed = n;
    if (n & 1) {
        VELNOR_lh_remove(st->alg->cache, v);
        retire_entry(st->store, static_cast<query_entry *>(v));
    } else {
        st->kept++;
    }
}

void drop_alg(uint64_t, void *a, void *arg) {
    auto *st = static_cast<drop_state *>(arg);
    st->alg = static_cast<store_algorithm *>(a);
    VELNOR_LH *lh = st->alg->cache;
    uint32_t saved = VELNOR_lh_get_shrink_load(lh);
    VELNOR_lh_set_shrink_load(lh, 0);
    uint32_t before = VELNOR_lh_count(lh);
    VELNOR_lh_for_each_arg(lh, drop_entry, st);
    VELNOR_lh_set_shrink_load(lh, saved);
    if (VELNOR_lh_count(lh) != before) republish(st->store, st->alg);
}

void drop_half(VNR_METHOD_STORE *store) {
    // There is no processor cycle counter on this platform: the seed is the
    // opener's seed word, which every drop moves on.
    uint32_t &seed_word = vnr_g().context.store_seed;
    drop_state st{store, nullptr, __atomic_load_n(&seed_word, __ATOMIC_RELAXED), 0};
    store->cache_need_flush = 0;
    vnr_sparse_array_for_each_arg(store->algs, drop_alg, &st);
    store->cache_nelem = st.kept;
    __atomic_fetch_add(&seed_word, st.seed, __ATOMIC_RELAXED);
}

global_properties *gp_of(VNR_LIB_CTX *ctx) {
    return static_cast<global_properties *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_GLOBAL_PROPERTIES));
}

struct alg_copy_arg {
    VELNOR_SK *sk;
};

void copy_alg(uint64_t, void *alg, void *arg) { VELNOR_sk_append(static_cast<alg_copy_arg *>(arg)->sk, alg); }

}  // namespace

VNR_METHOD_STORE *vnr_method_store_new(VNR_LIB_CTX *ctx) {
    auto *s = static_cast<VNR_METHOD_STORE *>(VNR_zalloc(sizeof(VNR_METHOD_STORE)));
    if (!s) return nullptr;
    s->ctx = ctx;
    s->algs = vnr_sparse_array_create();
    s->lock = CRYPTO_lock_create();
    s->biglock = CRYPTO_lock_create();
    new (&s->readers) vnr::read_epoch();
    if (!s->algs || !s->lock || !s->biglock) {
        vnr_method_store_free(s);
        return nullptr;
    }
    return s;
}

void vnr_method_store_free(VNR_METHOD_STORE *store) {
    if (!store) return;
    vnr_sparse_array_for_each(store->algs, alg_free_cb);
    vnr_sparse_array_destroy(store->algs);
    reclaim(store);
    VNR_free(store->index);
    CRYPTO_lock_destroy(store->lock);
    CRYPTO_lock_destroy(store->biglock);
    VNR_free(store);
}

int vnr_method_store_lock(VNR_METHOD_STORE *store) { return store ? CRYPTO_lock_write(store->biglock) : 0; }

int vnr_method_store_unlock(VNR_METHOD_STORE *store) { return store ? CRYPTO_lock_release(store->biglock) : 0; }

int vnr_method_store_add(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *properties,
                         void *method, vnr_method_up_ref_fn up_ref_fn, vnr_method_free_fn free_fn) {
    return vnr_method_store_add_held(store, prov, nid, properties, method, up_ref_fn, free_fn, nullptr, nullptr);
}

int vnr_method_store_add_held(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *properties,
                              void *method, vnr_method_up_ref_fn up_ref_fn, vnr_method_free_fn free_fn,
                              vnr_method_hold_fn hold_fn, vnr_method_let_go_fn let_go_fn) {
    if (!store || nid <= 0 || !method || !prov) return 0;
    if ((hold_fn == nullptr) != (let_go_fn == nullptr)) return 0;
    if (!properties) properties = "";
    auto *impl = static_cast<store_impl *>(VNR_zalloc(sizeof(store_impl)));
    if (!impl) return 0;
    impl->method = make_ref(method, up_ref_fn, free_fn);
    if (hold_fn) {
        impl->hold = vnr::direct<vnr_method_hold_fn>::own(hold_fn);
        impl->let_go = vnr::direct<vnr_method_let_go_fn>::own(let_go_fn);
    }
    if (!impl_hold(impl)) {
        VNR_free(impl);
        return 0;
    }
    impl->prov = prov;
    // Declared in this order, so that every exit reclaims under the lock,
    // then unlocks, then frees the entry unless the store kept it.
    vnr::scope_exit drop_impl([&] { impl_free(impl); });
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    vnr::scope_exit tidy([&] { reclaim(store); });
    store_algorithm *alg = get_alg(store, nid);
    if (alg) flush_alg_cache(store, alg);

    VNR_PROPERTY_LIST *list = vnr_property_defn_get(store->ctx, properties);
    if (!list) {
        list = vnr_parse_property(store->ctx, properties);
        if (!list || !vnr_property_defn_put(store->ctx, properties, &list)) {
            vnr_property_list_free(list);
            return 0;
        }
    }
    impl->properties = list;

    if (!alg) {
        alg = static_cast<store_algorithm *>(VNR_zalloc(sizeof(store_algorithm)));
        if (alg) {
            alg->nid = nid;
            alg->impls = VELNOR_sk_create_empty();
            alg->cache = VELNOR_lh_create(query_hash, query_compare);
        }
        if (!alg || !alg->impls || !alg->cache || !vnr_sparse_array_set(store->algs, static_cast<uint64_t>(nid), alg)) {
            alg_free(alg);
            return 0;
        }
        if (!index_add(store, alg)) {
            vnr_sparse_array_set(store->algs, static_cast<uint64_t>(nid), nullptr);
            alg_free(alg);
            return 0;
        }
    }
    bool appended = true;
    for (int i = 0; i < VELNOR_sk_count(alg->impls); ++i) {
        auto *t = static_cast<store_impl *>(VELNOR_sk_get(alg->impls, i));
        if (t->prov == impl->prov && t->properties == impl->properties) {
            appended = false;
            break;
        }
    }
    if (appended) appended = VELNOR_sk_append(alg->impls, impl) != 0;
    if (!appended) return 0;
    drop_impl.release();
    return 1;
}

int vnr_method_store_remove(VNR_METHOD_STORE *store, int nid, const void *method) {
    if (!store || nid <= 0 || !method) return 0;
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    store_algorithm *alg = get_alg(store, nid);
    int removed = 0;
    if (alg) {
        flush_alg_cache(store, alg);
        for (int i = 0; i < VELNOR_sk_count(alg->impls); ++i) {
            auto *impl = static_cast<store_impl *>(VELNOR_sk_get(alg->impls, i));
            if (impl->method.method == method) {
                VELNOR_sk_remove_at(alg->impls, i);
                impl_free(impl);
                removed = 1;
                break;
            }
        }
    }
    reclaim(store);
    return removed;
}

namespace {

struct remove_prov_arg {
    VNR_METHOD_STORE *store;
    const VNR_PROVIDER *prov;
};

void remove_prov_alg(uint64_t, void *a, void *arg) {
    auto *alg = static_cast<store_algorithm *>(a);
    auto *r = static_cast<remove_prov_arg *>(arg);
    bool any = false;
    for (int i = VELNOR_sk_count(alg->impls); i-- > 0;) {
        auto *impl = static_cast<store_impl *>(VELNOR_sk_get(alg->impls, i));
        if (impl->prov == r->prov) {
            VELNOR_sk_remove_at(alg->impls, i);
            impl_free(impl);
            any = true;
        }
    }
    if (any) flush_alg_cache(r->store, alg);
}

}  // namespace

int vnr_method_store_remove_provider(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov) {
    if (!store) return 0;
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    remove_prov_arg arg{store, prov};
    vnr_sparse_array_for_each_arg(store->algs, remove_prov_alg, &arg);
    reclaim(store);
    return 1;
}

void vnr_method_store_for_each(VNR_METHOD_STORE *store, void (*fn)(int nid, void *method, void *arg), void *arg) {
    if (!store || !fn) return;
    vnr::read_lock guard(store->lock);
    if (!guard) return;
    VELNOR_SK *sk = VELNOR_sk_create_reserved(nullptr, static_cast<int>(vnr_sparse_array_count(store->algs)));
    if (!sk) return;
    alg_copy_arg c{sk};
    vnr_sparse_array_for_each_arg(store->algs, copy_alg, &c);
    guard.unlock();
    for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
        auto *alg = static_cast<store_algorithm *>(VELNOR_sk_get(sk, i));
        for (int j = 0; j < VELNOR_sk_count(alg->impls); ++j) {
            auto *impl = static_cast<store_impl *>(VELNOR_sk_get(alg->impls, j));
            fn(alg->nid, impl->method.method, arg);
        }
    }
    VELNOR_sk_destroy(sk);
}

int vnr_method_store_fetch(VNR_METHOD_STORE *store, int nid, const char *prop_query, const VNR_PROVIDER **prov,
                           void **method) {
    if (!store || nid <= 0 || !method) return 0;
    if (vnr_lib_ctx_is_default(store->ctx) && !VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr)) return 0;
    vnr::read_lock guard(store->lock);
    if (!guard) return 0;
    store_algorithm *alg = get_alg(store, nid);
    if (!alg) return 0;
    VNR_PROPERTY_LIST *pq = nullptr;
    if (prop_query) {
        pq = vnr_parse_query(store->ctx, prop_query, 0);
        // A query that cannot be parsed fails the fetch: dropping it would
        // let a required property such as fips=yes vanish unnoticed.  The
        // parse error stays on the queue.
        if (!pq) return 0;
    }
    const VNR_PROPERTY_LIST *query = pq;
    VNR_PROPERTY_LIST *merged = nullptr;
    global_properties *gp = gp_of(store->ctx);
    // The default query stays read-locked until the scoring is over.
    vnr::read_lock gp_guard(gp ? gp->lock : nullptr);
    if (gp && !gp_guard) {
        vnr_property_list_free(pq);
        return 0;
    }
    if (gp && gp->list) {
        if (pq) {
            merged = vnr_property_list_merge(pq, gp->list);
            vnr_property_list_free(pq);
            pq = nullptr;
            if (!merged) return 0;
            query = merged;
        } else {
            query = gp->list;
        }
    }
    const VNR_PROVIDER *want = prov ? *prov : nullptr;
    store_impl *best = nullptr;
    const int n = VELNOR_sk_count(alg->impls);
    if (!query) {
        for (int i = 0; i < n && !best; ++i) {
            auto *impl = static_cast<store_impl *>(VELNOR_sk_get(alg->impls, i));
            if (!want || impl->prov == want) best = impl;
        }
    } else {
        bool optional = vnr_property_list_has_optional(query) != 0;
        int best_score = -1;
        for (int i = 0; i < n; ++i) {
            auto *impl = static_cast<store_impl *>(VELNOR_sk_get(alg->impls, i));
            if (want && impl->prov != want) continue;
            int score = vnr_property_query_score(query, impl->properties);
            if (score > best_score) {
                best_score = score;
                best = impl;
                if (!optional) break;
            }
        }
    }
    int ret = 0;
    if (best && up_ref(best->method)) {
        *method = best->method.method;
        if (prov) *prov = best->prov;
        ret = 1;
    }
    gp_guard.unlock();
    guard.unlock();
    vnr_property_list_free(pq);
    vnr_property_list_free(merged);
    return ret;
}

int vnr_method_store_cache_get(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *prop_query,
                               void **method) {
    if (!store || nid <= 0 || !prop_query || !method) return 0;
    const uint32_t h = VELNOR_lh_string_hash(prop_query);
    int ret = 0;
    vnr::read_epoch::ticket t = store->readers.enter();
    if (store_algorithm *alg = index_find(store, nid)) {
        if (cache_snapshot *snap = load_published(&alg->published)) {
            for (uint32_t i = h & snap->mask;; i = (i + 1) & snap->mask) {
                query_entry *e = snap->slots[i].entry;
                if (!e) break;
                if (snap->slots[i].hash == h && query_order(e, prov, prop_query) == 0) {
                    if (up_ref(e->method)) {
                        *method = e->method.method;
                        ret = 1;
                    }
                    break;
                }
            }
        }
    }
    vnr::read_epoch::leave(t);
    return ret;
}

int vnr_method_store_read_section(VNR_METHOD_STORE *store, int (*fn)(uint32_t changes, void *arg), void *arg) {
    if (!store || !fn) return 0;
    vnr::read_epoch::ticket t = store->readers.enter();
    const int ret = fn(__atomic_load_n(&store->cache_changes, __ATOMIC_SEQ_CST), arg);
    vnr::read_epoch::leave(t);
    return ret;
}

int vnr_method_store_cache_put(VNR_METHOD_STORE *store, const VNR_PROVIDER *prov, int nid, const char *prop_query,
                               void *method, vnr_method_up_ref_fn up_ref_fn, vnr_method_free_fn free_fn) {
    if (!store || nid <= 0 || !prop_query || !prov) return 0;
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    if (store->cache_need_flush) drop_half(store);
    store_algorithm *alg = get_alg(store, nid);
    int ret = 0;
    if (!alg) {
        // nothing to cache against
    } else if (!method) {
        query_entry *probe = new_query_entry(prov, prop_query);
        if (probe) {
            if (auto *old = static_cast<query_entry *>(VELNOR_lh_remove(alg->cache, probe))) {
                retire_entry(store, old);
                republish(store, alg);
                store->cache_nelem--;
            }
            VNR_free(probe);
            ret = 1;
        }
    } else if (query_entry *e = new_query_entry(prov, prop_query)) {
        e->method = make_ref(method, up_ref_fn, free_fn);
        if (!up_ref(e->method)) {
            VNR_free(e);
        } else if (auto *old = static_cast<query_entry *>(VELNOR_lh_add(alg->cache, e))) {
            retire_entry(store, old);
            republish(store, alg);
            ret = 1;
        } else if (VELNOR_lh_failed(alg->cache)) {
            query_free(e);
        } else {
            republish(store, alg);
            if (++store->cache_nelem >= VNR_METHOD_STORE_CACHE_LIMIT) store->cache_need_flush = 1;
            ret = 1;
        }
    }
    reclaim(store);
    return ret;
}

namespace {

void flush_alg_cb(uint64_t, void *a, void *store) {
    flush_alg_cache(static_cast<VNR_METHOD_STORE *>(store), static_cast<store_algorithm *>(a));
}

}  // namespace

int vnr_method_store_flush_cache(VNR_METHOD_STORE *store) {
    if (!store) return 0;
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    vnr_sparse_array_for_each_arg(store->algs, flush_alg_cb, store);
    store->cache_nelem = 0;
    store->cache_need_flush = 0;
    reclaim(store);
    return 1;
}

size_t vnr_method_store_cache_count(const VNR_METHOD_STORE *store) { return store ? store->cache_nelem : 0; }

namespace {

global_properties *gp_loaded(VNR_LIB_CTX *ctx, int load_config) {
    if (load_config && vnr_lib_ctx_is_default(ctx) && !VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr))
        return nullptr;
    return gp_of(ctx);
}

}  // namespace

int vnr_global_properties_present(VNR_LIB_CTX *ctx, int load_config) {
    return gp_loaded(ctx, load_config) ? 1 : 0;
}

int vnr_global_properties_read(VNR_LIB_CTX *ctx, int load_config, vnr_global_properties_reader fn, void *arg) {
    global_properties *gp = gp_loaded(ctx, load_config);
    if (!gp) return 0;
    vnr::read_lock guard(gp->lock);
    if (!guard) return 0;
    return fn(gp->list, arg);
}

int vnr_global_properties_replace(VNR_LIB_CTX *ctx, VNR_PROPERTY_LIST *list) {
    global_properties *gp = gp_of(ctx);
    if (!gp) return 0;
    vnr::write_lock guard(gp->lock);
    if (!guard) return 0;
    VNR_PROPERTY_LIST *old = gp->list;
    gp->list = list;
    guard.unlock();
    vnr_property_list_free(old);
    return 1;
}

int vnr_global_properties_no_mirror(VNR_LIB_CTX *ctx) {
    global_properties *gp = gp_of(ctx);
    if (!gp) return 0;
    vnr::read_lock guard(gp->lock);
    return guard && gp->no_mirror ? 1 : 0;
}

void vnr_global_properties_set_no_mirror(VNR_LIB_CTX *ctx) {
    global_properties *gp = gp_of(ctx);
    if (!gp) return;
    vnr::write_lock guard(gp->lock);
    if (guard) gp->no_mirror = 1;
}

void *vnr_global_properties_new(VNR_LIB_CTX *) {
    auto *gp = static_cast<global_properties *>(VNR_zalloc(sizeof(global_properties)));
    if (gp && !(gp->lock = CRYPTO_lock_create())) {
        VNR_free(gp);
        return nullptr;
    }
    return gp;
}

void vnr_global_properties_free(void *record) {
    auto *gp = static_cast<global_properties *>(record);
    if (!gp) return;
    vnr_property_list_free(gp->list);
    CRYPTO_lock_destroy(gp->lock);
    VNR_free(gp);
}

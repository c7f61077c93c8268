// The read-copy-update hash table.
//
// Slots live in neighbourhoods of four entries, one cache line each.  The
// slot array is published through a read-copy-update pointer: a writer that
// grows or empties the table builds a new array, publishes it and frees the
// old one at the next synchronisation.  Entry values are published the same
// way; entry hashes are 64-bit words read and written under a plain lock so
// that no reader ever sees half of one.  A lock-free-reads table never
// removes a value, never grows and never rewrites a hash, so its readers
// take no lock at all.

#include "internal/hashtable.h"

#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

constexpr unsigned kDefaultNeighborhoods = 16;
constexpr int kMaxGrowths = 4;

void noop_free(VNR_HASHTABLE_VALUE *) {}

void *load_ptr(void *const *address) { return vnr_rcu_load_ptr(const_cast<void **>(address)); }

void store_ptr(void **address, void *value) { vnr_rcu_store_ptr(address, &value); }

vnr_ht_data *published(VNR_HASHTABLE *t) {
    return static_cast<vnr_ht_data *>(load_ptr(reinterpret_cast<void *const *>(&t->data)));
}

void publish(VNR_HASHTABLE *t, vnr_ht_data *d) { store_ptr(reinterpret_cast<void **>(&t->data), d); }

unsigned round_up_pow2(unsigned n) {
    if (n == 0) return kDefaultNeighborhoods;
    unsigned p = 1;
    while (p < n && p < (1u << 31)) p <<= 1;
    return p;
}

vnr_ht_data *alloc_data(unsigned count) {
    auto *d = static_cast<vnr_ht_data *>(VNR_zalloc(sizeof(vnr_ht_data)));
    if (!d) return nullptr;
    size_t bytes = sizeof(vnr_ht_neighborhood) * static_cast<size_t>(count);
    void *block = nullptr;
    void *array = CRYPTO_alloc_aligned(bytes, 64, &block, __FILE__, __LINE__);
    if (!array) {
        array = VNR_alloc(bytes);
        block = array;
    }
    if (!array) {
        VNR_free(d);
        return nullptr;
    }
    std::memset(array, 0, bytes);
    d->neighborhoods = static_cast<vnr_ht_neighborhood *>(array);
    d->neighborhood_block = block;
    d->neighborhood_mask = static_cast<uint64_t>(count) - 1;
    return d;
}

void free_data(vnr_ht_data *d) {
    if (!d) return;
    VNR_free(d->neighborhood_block);
    VNR_free(d);
}

void free_stored(void *p) { VNR_free(p); }

void free_value_and_record(void *p) {
    auto *sv = static_cast<vnr_ht_stored_value *>(p);
    sv->table->config.ht_free_fn(&sv->value);
    VNR_free(sv);
}

// Frees a flushed or destroyed array together with every value it holds.
void free_data_with_values(void *p) {
    auto *d = static_cast<vnr_ht_data *>(p);
    for (uint64_t i = 0; i <= d->neighborhood_mask; ++i)
        for (auto &e : d->neighborhoods[i].entries)
            if (e.value) free_value_and_record(e.value);
    free_data(d);
}

void free_data_only(void *p) { free_data(static_cast<vnr_ht_data *>(p)); }

// Defers a free to the next synchronisation; when the deferral itself cannot
// be recorded the writer still holds the lock that readers take, so the free
// runs at once.
void defer(VNR_HASHTABLE *t, void (*fn)(void *), void *data) {
    if (!vnr_rcu_defer(t->rcu_lock, fn, data)) fn(data);
    t->need_sync = 1;
}

bool load_hash(VNR_HASHTABLE *t, vnr_ht_entry &e, uint64_t *out) {
    return CRYPTO_locked_load64(&e.hash, out, t->atomic_lock) != 0;
}

// The hash of an entry whose value was loaded (with acquire order) and found
// set.  In a lock-free-reads table an entry's hash is written once, before
// its value is published, and never again (nothing is removed and a
// replacement keeps the hash), so it is read as it stands; elsewhere a slot
// may be emptied and filled anew while it is read, and the hash is read
// under the table's atomic lock so that no half of one is seen.
bool entry_hash(VNR_HASHTABLE *t, vnr_ht_entry &e, uint64_t *out) {
    if (t->config.lockless_reads) {
        *out = e.hash;
        return true;
    }
    return load_hash(t, e, out);
}

bool store_hash(VNR_HASHTABLE *t, vnr_ht_entry &e, uint64_t h) {
    return CRYPTO_locked_store64(&e.hash, h, t->atomic_lock) != 0;
}

bool keys_match(const VNR_HASHTABLE_KEY &a, const VNR_HASHTABLE_KEY &b) {
    if (a.keybuf && b.keybuf && a.keysize == b.keysize) return std::memcmp(a.keybuf, b.keybuf, a.keysize) == 0;
    return true;
}

uint64_t hash_key(VNR_HASHTABLE *t, const VNR_HASHTABLE_KEY *key) {
    return t->config.ht_hash_fn(static_cast<const uint8_t *>(key->keybuf), static_cast<size_t>(key->keysize));
}

int grow(VNR_HASHTABLE *t, unsigned old_count) {
    if (t->config.lockless_reads) return 0;
    if (old_count > (1u << 30)) return 0;
    unsigned count = old_count * 2;
    vnr_ht_data *nd = alloc_data(count);
    if (!nd) return 0;
    vnr_ht_data *od = t->data;
    for (uint64_t i = 0; i <= od->neighborhood_mask; ++i) {
        for (auto &e : od->neighborhoods[i].entries) {
            if (!e.value) continue;
            vnr_ht_neighborhood &n = nd->neighborhoods[e.hash & nd->neighborhood_mask];
            vnr_ht_entry *slot = nullptr;
            for (auto &ne : n.entries)
                if (!ne.value) {
                    slot = &ne;
                    break;
                }
            if (!slot) {
                free_data(nd);
                return grow(t, count);
            }
            slot->hash = e.hash;
            slot->value = e.value;
        }
    }
    t->neighborhood_count = count;
    publish(t, nd);
    defer(t, free_data_only, od);
    return 1;
}

// One attempt at placing sv: 1 done, 0 failed (duplicate or lock), -1 no room.
int try_insert(VNR_HASHTABLE *t, uint64_t hash, vnr_ht_stored_value *sv, VNR_HASHTABLE_VALUE **replaced) {
    vnr_ht_data *d = t->data;
    uint64_t start = hash & d->neighborhood_mask;
    uint64_t n = start;
    vnr_ht_entry *free_entry = nullptr;
    auto place = [&](vnr_ht_entry *e) {
        if (!store_hash(t, *e, hash)) return 0;
        t->value_count++;
        store_ptr(&e->value, sv);
        return 1;
    };
    do {
        for (auto &e : d->neighborhoods[n].entries) {
            auto *cur = static_cast<vnr_ht_stored_value *>(load_ptr(&e.value));
            if (!cur) {
                if (t->config.lockless_reads) return place(&e);
                free_entry = &e;
                continue;
            }
            uint64_t h;
            if (!entry_hash(t, e, &h)) return 0;
            if (h == hash && keys_match(cur->value.key, sv->value.key)) {
                if (!replaced) return 0;
                // The entry keeps its hash: only the value is published anew.
                *replaced = &cur->value;
                store_ptr(&e.value, sv);
                defer(t, free_stored, cur);
                return 1;
            }
        }
        if (!t->config.lockless_reads) break;
        n = (n + 1) & d->neighborhood_mask;
    } while (n != start);
    if (!free_entry) return -1;
    return place(free_entry);
}

}  // namespace

uint64_t vnr_fnv1a_hash(const uint8_t *key, size_t len) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < len; ++i) {
        h ^= key[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

VNR_HASHTABLE *vnr_hashtable_create(const VNR_HASHTABLE_CONFIG *config) {
    auto *t = static_cast<VNR_HASHTABLE *>(VNR_zalloc(sizeof(VNR_HASHTABLE)));
    if (!t) return nullptr;
    vnr::scope_exit undo([t] {
        free_data(t->data);
        CRYPTO_lock_destroy(t->atomic_lock);
        VNR_free(t);
    });
    t->atomic_lock = CRYPTO_lock_create();
    if (!t->atomic_lock) return nullptr;
    if (config) t->config = *config;
    t->neighborhood_count = round_up_pow2(t->config.init_neighborhoods);
    t->config.init_neighborhoods = t->neighborhood_count;
    if (!t->config.ht_free_fn) t->config.ht_free_fn = noop_free;
    t->data = alloc_data(t->neighborhood_count);
    if (!t->data) return nullptr;
    t->rcu_lock = vnr_rcu_lock_create(1, t->config.ctx);
    if (!t->rcu_lock) return nullptr;
    if (!t->config.ht_hash_fn) t->config.ht_hash_fn = vnr_fnv1a_hash;
    undo.release();
    return t;
}

void vnr_hashtable_destroy(VNR_HASHTABLE *t) {
    if (!t) return;
    vnr_hashtable_write_lock(t);
    vnr_ht_data *d = t->data;
    t->data = nullptr;
    t->value_count = 0;
    vnr_hashtable_write_unlock(t);
    free_data_with_values(d);
    vnr_rcu_run_deferred(t->rcu_lock);
    vnr_rcu_lock_destroy(t->rcu_lock);
    CRYPTO_lock_destroy(t->atomic_lock);
    VNR_free(t);
}

void vnr_hashtable_read_lock(VNR_HASHTABLE *t) { vnr_rcu_read_begin(t->rcu_lock); }
void vnr_hashtable_read_unlock(VNR_HASHTABLE *t) { vnr_rcu_read_end(t->rcu_lock); }

void vnr_hashtable_write_lock(VNR_HASHTABLE *t) {
    vnr_rcu_write_begin(t->rcu_lock);
    t->need_sync = 0;
}

void vnr_hashtable_write_unlock(VNR_HASHTABLE *t) {
    int sync = t->need_sync;
    t->need_sync = 0;
    vnr_rcu_write_end(t->rcu_lock);
    if (sync) vnr_rcu_run_deferred(t->rcu_lock);
}

int vnr_hashtable_insert(VNR_HASHTABLE *t, VNR_HASHTABLE_KEY *key, VNR_HASHTABLE_VALUE *value,
                         VNR_HASHTABLE_VALUE **replaced) {
    if (!t || !key || !value || !value->value) return 0;
    size_t extra = t->config.collision_check ? key->keysize : 0;
    auto *sv = static_cast<vnr_ht_stored_value *>(VNR_zalloc(sizeof(vnr_ht_stored_value) + extra));
    if (!sv) return 0;
    sv->value.value = value->value;
    sv->value.type_id = value->type_id;
    sv->table = t;
    sv->value.key.keysize = key->keysize;
    if (t->config.collision_check) {
        sv->value.key.keybuf = reinterpret_cast<uint8_t *>(sv + 1);
        if (key->keysize) std::memcpy(sv->value.key.keybuf, key->keybuf, key->keysize);
    }
    uint64_t hash = hash_key(t, key);
    int rv = -1;
    for (int attempt = 0; attempt <= kMaxGrowths; ++attempt) {
        rv = try_insert(t, hash, sv, replaced);
        if (rv != -1) break;
        if (attempt == kMaxGrowths || !grow(t, t->neighborhood_count)) break;
    }
    if (rv != 1) VNR_free(sv);
    return rv;
}

VNR_HASHTABLE_VALUE *vnr_hashtable_get(VNR_HASHTABLE *t, VNR_HASHTABLE_KEY *key) {
    if (!t || !key) return nullptr;
    uint64_t hash = hash_key(t, key);
    vnr_ht_data *d = published(t);
    uint64_t start = hash & d->neighborhood_mask;
    uint64_t n = start;
    VNR_HASHTABLE_KEY probe = *key;
    do {
        for (auto &e : d->neighborhoods[n].entries) {
            auto *cur = static_cast<vnr_ht_stored_value *>(load_ptr(&e.value));
            if (!cur) {
                if (t->config.lockless_reads) return nullptr;
                continue;
            }
            uint64_t h;
            if (!entry_hash(t, e, &h)) return nullptr;
            if (h == hash && keys_match(cur->value.key, probe)) return &cur->value;
        }
        if (!t->config.lockless_reads) break;
        n = (n + 1) & d->neighborhood_mask;
    } while (n != start);
    return nullptr;
}

int vnr_hashtable_delete(VNR_HASHTABLE *t, VNR_HASHTABLE_KEY *key) {
    if (!t || !key || t->config.lockless_reads) return 0;
    uint64_t hash = hash_key(t, key);
    vnr_ht_data *d = t->data;
    for (auto &e : d->neighborhoods[hash & d->neighborhood_mask].entries) {
        auto *cur = static_cast<vnr_ht_stored_value *>(load_ptr(&e.value));
        if (!cur) continue;
        uint64_t h;
        if (!load_hash(t, e, &h)) return 0;
        if (h != hash || !keys_match(cur->value.key, *key)) continue;
        if (!store_hash(t, e, 0)) return 0;
        t->value_count--;
        store_ptr(&e.value, nullptr);
        defer(t, free_value_and_record, cur);
        return 1;
    }
    return 0;
}

size_t vnr_hashtable_count(VNR_HASHTABLE *t) { return t ? t->value_count : 0; }

void vnr_hashtable_foreach_until(VNR_HASHTABLE *t, int (*callback)(VNR_HASHTABLE_VALUE *value, void *arg),
                                 void *arg) {
    if (!t || !callback) return;
    vnr_ht_data *d = published(t);
    for (uint64_t i = 0; i <= d->neighborhood_mask; ++i)
        for (auto &e : d->neighborhoods[i].entries) {
            auto *cur = static_cast<vnr_ht_stored_value *>(load_ptr(&e.value));
            if (cur && !callback(&cur->value, arg)) return;
        }
}

VNR_HASHTABLE_VALUE_LIST *vnr_hashtable_filter(VNR_HASHTABLE *t, size_t max_len,
                                               int (*filter)(VNR_HASHTABLE_VALUE *value, void *arg), void *arg) {
    if (!t || !filter) return nullptr;
    if (max_len > (SIZE_MAX - sizeof(VNR_HASHTABLE_VALUE_LIST)) / sizeof(VNR_HASHTABLE_VALUE *)) return nullptr;
    auto *list = static_cast<VNR_HASHTABLE_VALUE_LIST *>(
        VNR_zalloc(sizeof(VNR_HASHTABLE_VALUE_LIST) + max_len * sizeof(VNR_HASHTABLE_VALUE *)));
    if (!list) return nullptr;
    list->list = reinterpret_cast<VNR_HASHTABLE_VALUE **>(list + 1);
    vnr_ht_data *d = published(t);
    for (uint64_t i = 0; i <= d->neighborhood_mask && list->list_len < max_len; ++i)
        for (auto &e : d->neighborhoods[i].entries) {
            if (list->list_len >= max_len) break;
            auto *cur = static_cast<vnr_ht_stored_value *>(load_ptr(&e.value));
            if (cur && filter(&cur->value, arg)) list->list[list->list_len++] = &cur->value;
        }
    return list;
}

void vnr_hashtable_free_value_list(VNR_HASHTABLE_VALUE_LIST *list) { VNR_free(list); }

int vnr_hashtable_flush(VNR_HASHTABLE *t) {
    if (!t) return 0;
    vnr_ht_data *nd = alloc_data(kDefaultNeighborhoods);
    if (!nd) return 0;
    vnr_ht_data *od = t->data;
    publish(t, nd);
    t->value_count = 0;
    t->neighborhood_count = kDefaultNeighborhoods;
    defer(t, free_data_with_values, od);
    return 1;
}

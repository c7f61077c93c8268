// The read-copy-update hash table: open addressing over neighbourhoods of
// one cache line, keyed by byte strings, with an optional lock-free read
// mode for tables that only ever grow in content.
#pragma once

#include "internal/threads.h"

#include <cstddef>
#include <cstdint>

struct vnr_lib_ctx_st;

struct VNR_HASHTABLE_KEY {
    uint32_t keysize;
    uint8_t *keybuf;
};

struct VNR_HASHTABLE_VALUE {
    void *value;
    const void *type_id;
    VNR_HASHTABLE_KEY key;
};

typedef void (*vnr_ht_free_fn)(VNR_HASHTABLE_VALUE *value);
typedef uint64_t (*vnr_ht_hash_fn)(const uint8_t *key, size_t keylen);

struct VNR_HASHTABLE_CONFIG {
    struct vnr_lib_ctx_st *ctx;
    vnr_ht_free_fn ht_free_fn;
    vnr_ht_hash_fn ht_hash_fn;
    unsigned init_neighborhoods;
    int collision_check;
    int lockless_reads;
};

#define VNR_HT_NEIGHBORHOOD_ENTRIES 4

struct vnr_ht_entry {
    uint64_t hash;
    void *value;  // a vnr_ht_stored_value, published through the RCU store
};

struct alignas(64) vnr_ht_neighborhood {
    vnr_ht_entry entries[VNR_HT_NEIGHBORHOOD_ENTRIES];
};
static_assert(sizeof(vnr_ht_neighborhood) == 64, "one neighbourhood is one cache line");

struct VNR_HASHTABLE;

// What the table stores: the caller's value record, the owning table and,
// with collision checking, the copied key bytes right after it.
struct vnr_ht_stored_value {
    VNR_HASHTABLE_VALUE value;
    VNR_HASHTABLE *table;
};

struct vnr_ht_data {
    vnr_ht_neighborhood *neighborhoods;
    void *neighborhood_block;
    uint64_t neighborhood_mask;
};

struct VNR_HASHTABLE {
    VNR_HASHTABLE_CONFIG config;
    VNR_RCU_LOCK *rcu_lock;
    VNR_LOCK *atomic_lock;
    vnr_ht_data *data;  // published
    // Changed only under the write lock.
    unsigned neighborhood_count;
    unsigned value_count;
    int need_sync;
};

struct VNR_HASHTABLE_VALUE_LIST {
    size_t list_len;
    VNR_HASHTABLE_VALUE **list;
};

uint64_t vnr_fnv1a_hash(const uint8_t *key, size_t len);

VNR_HASHTABLE *vnr_hashtable_create(const VNR_HASHTABLE_CONFIG *config);
void vnr_hashtable_destroy(VNR_HASHTABLE *table);
void vnr_hashtable_read_lock(VNR_HASHTABLE *table);
void vnr_hashtable_read_unlock(VNR_HASHTABLE *table);
void vnr_hashtable_write_lock(VNR_HASHTABLE *table);
void vnr_hashtable_write_unlock(VNR_HASHTABLE *table);
int vnr_hashtable_insert(VNR_HASHTABLE *table, VNR_HASHTABLE_KEY *key, VNR_HASHTABLE_VALUE *value,
                         VNR_HASHTABLE_VALUE **replaced);
VNR_HASHTABLE_VALUE *vnr_hashtable_get(VNR_HASHTABLE *table, VNR_HASHTABLE_KEY *key);
int vnr_hashtable_delete(VNR_HASHTABLE *table, VNR_HASHTABLE_KEY *key);
size_t vnr_hashtable_count(VNR_HASHTABLE *table);
void vnr_hashtable_foreach_until(VNR_HASHTABLE *table, int (*callback)(VNR_HASHTABLE_VALUE *value, void *arg),
                                 void *arg);
VNR_HASHTABLE_VALUE_LIST *vnr_hashtable_filter(VNR_HASHTABLE *table, size_t max_len,
                                               int (*filter)(VNR_HASHTABLE_VALUE *value, void *arg), void *arg);
void vnr_hashtable_free_value_list(VNR_HASHTABLE_VALUE_LIST *list);
int vnr_hashtable_flush(VNR_HASHTABLE *table);

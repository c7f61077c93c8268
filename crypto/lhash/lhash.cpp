// The linear hash table.  Buckets are split and merged one at a time as the
// load (items x 256 / buckets in use) crosses the up-load and the down-load,
// so no insert ever rehashes the whole table.  Every node keeps its value's
// hash, so chains are compared by hash first and splits need no rehash.

#include "internal/lhash.h"

#include "internal/frame.h"
#include "internal/mem.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr unsigned int kInitialSlots = 16;
constexpr unsigned int kMinNodes = 16;
constexpr uint32_t kLoadUnit = 256;

uint32_t default_hash(const void *value) { return VELNOR_lh_string_hash(static_cast<const char *>(value)); }

// Byte-wise compare of two NUL-terminated texts, bytes taken unsigned.
int default_compare(const void *a, const void *b) {
    auto *x = static_cast<const unsigned char *>(a);
    auto *y = static_cast<const unsigned char *>(b);
    while (*x && *x == *y) ++x, ++y;
    return static_cast<int>(*x) - static_cast<int>(*y);
}

uint32_t string_hash(const char *text, unsigned int mask) {
    if (!text || !*text) return 0;
    uint32_t h = 0, n = 0x100;
    for (auto *p = reinterpret_cast<const unsigned char *>(text); *p; ++p) {
        uint32_t v = n | (*p & mask);
        n += 0x100;
        uint32_t r = ((v >> 2) ^ v) & 15;
        h = (r ? (h << r) | (h >> (32 - r)) : h) ^ (v * v);
    }
    return h ^ (h >> 16);
}

// Load of the table: items x 256 / buckets in use, without overflow.
uint64_t load(const VELNOR_LH *lh) {
    return static_cast<uint64_t>(lh->item_count) * kLoadUnit / lh->node_count;
}

uint32_t hash_of(const VELNOR_LH *lh, const void *value) {
    if (lh->hash_thunk) return lh->hash_thunk(value, lh->hash.get());
    return lh->hash(value);
}

int compare(const VELNOR_LH *lh, const void *a, const void *b) {
    if (lh->compare_thunk) return lh->compare_thunk(a, b, lh->compare.get());
    return lh->compare(a, b);
}

// A thunk handed in; the generic ones are left out, as they only call the
// function they are given.
template <typename F>
vnr::callback<F> thunk_of(F thunk, F generic) {
    return thunk == generic ? vnr::callback<F>{} : vnr::outside(thunk);
}

// The bucket counts are powers of two (16 at the start, doubled and halved
// only), so the remainders are masks.
unsigned int bucket_of(const VELNOR_LH *lh, uint32_t h) {
    unsigned int b = h & (lh->half_size - 1);
    if (b < lh->split_position) b = h & (lh->allocated_nodes - 1);
    return b;
}

// Nodes come from the table's own blocks: a spare one, else the next fresh
// one of the newest block, else a new block twice as large as the last (8
// nodes at first, at most 512).
constexpr unsigned int kFirstChunk = 8, kLargestChunk = 512;

vnr_lh_node *new_node(VELNOR_LH *lh) {
    if (vnr_lh_node *n = lh->spare) {
        lh->spare = n->next;
        return n;
    }
    if (lh->fresh == 0) {
        unsigned int size = lh->chunks ? lh->chunks->size * 2 : kFirstChunk;
        if (size > kLargestChunk) size = kLargestChunk;
        auto *c = static_cast<vnr_lh_chunk *>(
            VNR_alloc(offsetof(vnr_lh_chunk, nodes) + static_cast<size_t>(size) * sizeof(vnr_lh_node)));
        if (!c) return nullptr;
        c->next = lh->chunks;
        c->size = size;
        lh->chunks = c;
        lh->fresh = size;
    }
    return &lh->chunks->nodes[lh->chunks->size - lh->fresh--];
}

void free_chunks(VELNOR_LH *lh) {
    while (vnr_lh_chunk *c = lh->chunks) {
        lh->chunks = c->next;
        VNR_free(c);
    }
    lh->spare = nullptr;
    lh->fresh = 0;
}

// The link that points to the node holding a value equal to the key, or to
// the end of its chain; *hash receives the key's hash.
vnr_lh_node **find_slot(const VELNOR_LH *lh, const void *key, uint32_t *hash) {
    uint32_t h = hash_of(lh, key);
    *hash = h;
    vnr_lh_node **link = &lh->buckets[bucket_of(lh, h)];
    for (vnr_lh_node *n = *link; n; link = &n->next, n = n->next) {
        if (n->hash == h && compare(lh, n->value, key) == 0) break;
    }
    return link;
}

// Splits the bucket at the split position; starts a new doubling round when
// the split position reaches the half size.
bool expand(VELNOR_LH *lh) {
    unsigned int old = lh->allocated_nodes, p = lh->split_position, half = lh->half_size;
    if (p + 1 >= half) {
        auto *b = static_cast<vnr_lh_node **>(
            VNR_realloc(lh->buckets, static_cast<size_t>(old) * 2 * sizeof(vnr_lh_node *)));
        if (!b) {
            ++lh->error_count;
            return false;
        }
        std::memset(b + old, 0, static_cast<size_t>(old) * sizeof(vnr_lh_node *));
        lh->buckets = b;
        lh->half_size = old;
        lh->allocated_nodes = old * 2;
        lh->split_position = 0;
    } else {
        lh->split_position = p + 1;
    }
    ++lh->node_count;
    vnr_lh_node **from = &lh->buckets[p];
    vnr_lh_node **to = &lh->buckets[p + half];
    *to = nullptr;
    while (vnr_lh_node *n = *from) {
        if ((n->hash & (old - 1)) != p) {
            *from = n->next;
            n->next = nullptr;
            *to = n;
            to = &n->next;
        } else {
            from = &n->next;
        }
    }
    return true;
}

// Merges the last bucket in use back into the bucket it was split from.
void contract(VELNOR_LH *lh) {
    unsigned int last = lh->split_position + lh->half_size - 1;
    vnr_lh_node *chain = lh->buckets[last];
    lh->buckets[last] = nullptr;
    if (lh->split_position == 0) {
        auto *b = static_cast<vnr_lh_node **>(
            VNR_realloc(lh->buckets, static_cast<size_t>(lh->half_size) * sizeof(vnr_lh_node *)));
        if (b)
            lh->buckets = b;
        else
            ++lh->error_count;
        lh->allocated_nodes /= 2;
        lh->half_size /= 2;
        lh->split_position = lh->half_size - 1;
    } else {
        --lh->split_position;
    }
    --lh->node_count;
    vnr_lh_node **end = &lh->buckets[lh->split_position];
    while (*end) end = &(*end)->next;
    *end = chain;
}

void free_nodes(VELNOR_LH *lh) {
    std::memset(lh->buckets, 0, static_cast<size_t>(lh->node_count) * sizeof(vnr_lh_node *));
    free_chunks(lh);
    lh->item_count = 0;
}

// Walks the buckets from the last in use down and each chain from its head,
// reading a node's next link before the call, so the call may remove the
// value it is given.
template <typename Call>
void walk(VELNOR_LH *lh, Call call) {
    for (unsigned int i = lh->node_count; i-- > 0;) {
        if (i >= lh->node_count) continue;  // merged away by a removal
        vnr_lh_node *n = lh->buckets[i];
        while (n) {
            vnr_lh_node *next = n->next;
            call(n->value);
            n = next;
        }
    }
}

}  // namespace

uint32_t vnr_lh_hash_thunk(const void *value, VELNOR_LH_HASH_FN hash) { return vnr_call(hash, value); }

int vnr_lh_compare_thunk(const void *a, const void *b, VELNOR_LH_COMPARE_FN compare) {
    return vnr_call(compare, a, b);
}

void vnr_lh_doall_thunk(void *value, VELNOR_LH_DOALL_FN function) { vnr_call(function, value); }

void vnr_lh_doall_arg_thunk(void *value, void *arg, VELNOR_LH_DOALL_ARG_FN function) {
    vnr_call(function, value, arg);
}

uint32_t vnr_lh_string_hash_nocase(const char *text) { return string_hash(text, 0xDF); }

extern "C" {

uint32_t VELNOR_lh_string_hash(const char *text) { return string_hash(text, 0xFF); }

VELNOR_LH *VELNOR_lh_create(VELNOR_LH_HASH_FN hash, VELNOR_LH_COMPARE_FN compare) {
    auto *lh = static_cast<VELNOR_LH *>(VNR_zalloc(sizeof(VELNOR_LH)));
    if (!lh) return nullptr;
    lh->buckets = static_cast<vnr_lh_node **>(VNR_zalloc(kInitialSlots * sizeof(vnr_lh_node *)));
    if (!lh->buckets) {
        VNR_free(lh);
        return nullptr;
    }
    lh->compare = compare ? vnr::outside(compare) : default_compare;
    lh->hash = hash ? vnr::outside(hash) : default_hash;
    lh->allocated_nodes = kInitialSlots;
    lh->node_count = kInitialSlots / 2;
    lh->half_size = kInitialSlots / 2;
    lh->split_position = 0;
    lh->up_load = 2 * kLoadUnit;
    lh->down_load = kLoadUnit;
    return lh;
}

VELNOR_LH *VELNOR_lh_set_thunks(VELNOR_LH *lh, VELNOR_LH_HASH_THUNK hash_thunk, VELNOR_LH_COMPARE_THUNK compare_thunk,
                                VELNOR_LH_DOALL_THUNK doall_thunk, VELNOR_LH_DOALL_ARG_THUNK doall_arg_thunk) {
    if (!lh) return lh;
    lh->hash_thunk = thunk_of<VELNOR_LH_HASH_THUNK>(hash_thunk, vnr_lh_hash_thunk);
    lh->compare_thunk = thunk_of<VELNOR_LH_COMPARE_THUNK>(compare_thunk, vnr_lh_compare_thunk);
    lh->doall_thunk = thunk_of<VELNOR_LH_DOALL_THUNK>(doall_thunk, vnr_lh_doall_thunk);
    lh->doall_arg_thunk = thunk_of<VELNOR_LH_DOALL_ARG_THUNK>(doall_arg_thunk, vnr_lh_doall_arg_thunk);
    return lh;
}

void *VELNOR_lh_add(VELNOR_LH *lh, void *value) {
    if (!lh) return nullptr;
    lh->error_count = 0;
    if (load(lh) >= lh->up_load && !expand(lh)) return nullptr;
    uint32_t h;
    vnr_lh_node **link = find_slot(lh, value, &h);
    if (*link) {
        void *old = (*link)->value;
        (*link)->value = value;
        return old;
    }
    vnr_lh_node *n = new_node(lh);
    if (!n) {
        ++lh->error_count;
        return nullptr;
    }
    n->value = value;
    n->next = nullptr;
    n->hash = h;
    *link = n;
    ++lh->item_count;
    return nullptr;
}

void *VELNOR_lh_remove(VELNOR_LH *lh, const void *key) {
    if (!lh) return nullptr;
    lh->error_count = 0;
    uint32_t h;
    vnr_lh_node **link = find_slot(lh, key, &h);
    vnr_lh_node *n = *link;
    if (!n) return nullptr;
    void *value = n->value;
    *link = n->next;
    vnr_lh_release_node(lh, n);
    --lh->item_count;
    if (lh->node_count > kMinNodes && lh->down_load >= load(lh)) contract(lh);
    return value;
}

void *VELNOR_lh_lookup(VELNOR_LH *lh, const void *key) {
    if (!lh) return nullptr;
    lh->error_count = 0;
    uint32_t h;
    vnr_lh_node *n = *find_slot(lh, key, &h);
    return n ? n->value : nullptr;
}

void VELNOR_lh_for_each(VELNOR_LH *lh, VELNOR_LH_DOALL_FN function) {
    if (!lh) return;
    if (lh->doall_thunk) {
        vnr::callback<VELNOR_LH_DOALL_THUNK> thunk = lh->doall_thunk;
        walk(lh, [thunk, function](void *v) { thunk(v, function); });
        return;
    }
    auto fn = vnr::outside(function);
    walk(lh, [fn](void *v) { fn(v); });
}

void VELNOR_lh_for_each_arg(VELNOR_LH *lh, VELNOR_LH_DOALL_ARG_FN function, void *arg) {
    if (!lh) return;
    VELNOR_lh_for_each_arg_thunk(lh, lh->doall_arg_thunk.get(), function, arg);
}

void VELNOR_lh_for_each_arg_thunk(VELNOR_LH *lh, VELNOR_LH_DOALL_ARG_THUNK thunk, VELNOR_LH_DOALL_ARG_FN function,
                                  void *arg) {
    if (!lh) return;
    if (thunk && thunk != vnr_lh_doall_arg_thunk) {
        auto th = vnr::outside(thunk);
        walk(lh, [th, function, arg](void *v) { th(v, arg, function); });
        return;
    }
    auto fn = vnr::outside(function);
    walk(lh, [fn, arg](void *v) { fn(v, arg); });
}

void VELNOR_lh_empty(VELNOR_LH *lh) {
    if (!lh) return;
    free_nodes(lh);
}

void VELNOR_lh_destroy(VELNOR_LH *lh) {
    if (!lh) return;
    free_nodes(lh);
    VNR_free(lh->buckets);
    VNR_free(lh);
}

uint32_t VELNOR_lh_count(const VELNOR_LH *lh) { return lh ? lh->item_count : 0; }

uint32_t VELNOR_lh_get_shrink_load(const VELNOR_LH *lh) { return lh ? lh->down_load : 0; }

void VELNOR_lh_set_shrink_load(VELNOR_LH *lh, uint32_t load) {
    if (lh) lh->down_load = load;
}

int VELNOR_lh_failed(const VELNOR_LH *lh) { return lh ? lh->error_count : 0; }

}  // extern "C"

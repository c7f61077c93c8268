// The name map of a library context.
//
// Name-to-number look-ups are the hot path of every fetch: a fixed 64-byte
// key on the stack, no allocation and no map lock, relying on the lock-free
// reads of the hash table (names are never removed).  Adds hold the map's
// lock for writing and bump its change count; number-to-name reads hold it
// for reading, and a reader that keeps what it found beside the count can
// skip them while the count is unchanged.

#include "internal/namemap.h"

#include "dravik/err.h"
#include "dravik/init.h"
#include "dravik/objects.h"
#include "internal/area.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/scope_exit.h"

#include <cstring>

namespace {

constexpr size_t kMaxNameLen = VNR_NAMEMAP_KEY_SIZE - 1;

struct name_key {
    uint8_t bytes[VNR_NAMEMAP_KEY_SIZE];
};

// The key of a name: its first len bytes (at most kMaxNameLen, up to a NUL)
// folded to one case, zero-padded to the key's fixed size so that the table
// compares whole keys; the hash runs over the name's bytes only.
void make_key(name_key &k, const char *name, size_t len) {
    std::memset(k.bytes, 0, sizeof k.bytes);
    if (len > kMaxNameLen) len = kMaxNameLen;
    // Only letters are folded: clearing bit 5 of any byte made a space the
    // key's end ("SM3 " was "SM3"), and '-' the same key as a carriage
    // return, the digits the same as control bytes.
    for (size_t i = 0; i < len && name[i]; ++i) {
        const uint8_t c = static_cast<uint8_t>(name[i]);
        k.bytes[i] = c >= 'a' && c <= 'z' ? static_cast<uint8_t>(c - ('a' - 'A')) : c;
    }
}

// FNV-1a over the key up to its first zero byte (a name has none).
uint64_t name_hash(const uint8_t *key, size_t keylen) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (size_t i = 0; i < keylen && key[i] != 0; ++i) {
        h ^= key[i];
        h *= 0x100000001b3ull;
    }
    return h;
}

int lookup(VNR_NAMEMAP *map, const char *name, size_t len) {
    name_key k;
    make_key(k, name, len);
    VNR_HASHTABLE_KEY hk{VNR_NAMEMAP_KEY_SIZE, k.bytes};
    VNR_HASHTABLE_VALUE *v = vnr_hashtable_get(map->name_table, &hk);
    return v ? static_cast<int>(reinterpret_cast<uintptr_t>(v->value)) : 0;
}

int last_number(const VNR_NAMEMAP *map) { return __atomic_load_n(&map->last_number, __ATOMIC_ACQUIRE); }

void free_name(void *name) { VNR_free(name); }

void free_name_list(void *list) { VELNOR_sk_destroy_all(static_cast<VELNOR_SK *>(list), free_name); }

VNR_NAMEMAP *resolve_map(VNR_NAMEMAP *map) {
    if (map) return map;
    return static_cast<VNR_NAMEMAP *>(vnr_lib_ctx_get_data(nullptr, VNR_LIB_CTX_PART_NAMEMAP));
}

}  // namespace

// The unlocked core of both add operations; the caller holds the write lock.
static int namemap_add_name(VNR_NAMEMAP *map, int number, const char *name) {
    int existing = lookup(map, name, kMaxNameLen);
    if (existing) return existing;
    VELNOR_SK *list = nullptr;
    bool new_list = number <= 0;
    if (new_list) {
        list = VELNOR_sk_create_empty();
    } else {
        list = static_cast<VELNOR_SK *>(VELNOR_sk_get(map->names_by_number, number - 1));
    }
    if (!list) return 0;
    char *copy = VNR_strdup(name);
    if (!copy || !VELNOR_sk_append(list, copy)) {
        VNR_free(copy);
        if (new_list) free_name_list(list);
        return 0;
    }
    if (new_list) {
        if (!VELNOR_sk_append(map->names_by_number, list)) {
            free_name_list(list);
            return 0;
        }
        number = VELNOR_sk_count(map->names_by_number);
    }
    __atomic_store_n(&map->last_number, number, __ATOMIC_RELEASE);
    // The number's list has the name now (whatever the table below makes of
    // it): the readers that kept what its names gave find a new count.
    __atomic_store_n(&map->changes, __atomic_load_n(&map->changes, __ATOMIC_RELAXED) + 1, __ATOMIC_RELEASE);

    name_key k;
    make_key(k, name, kMaxNameLen);
    VNR_HASHTABLE_KEY hk{VNR_NAMEMAP_KEY_SIZE, k.bytes};
    VNR_HASHTABLE_VALUE v{reinterpret_cast<void *>(static_cast<uintptr_t>(number)), nullptr, {}};
    vnr_hashtable_write_lock(map->name_table);
    int rv = vnr_hashtable_insert(map->name_table, &hk, &v, nullptr);
    vnr_hashtable_write_unlock(map->name_table);
    if (rv == -1) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_TOO_MANY_NAMES, 0);
    if (rv == 0) return 0;
    return number;
}

VNR_NAMEMAP *vnr_namemap_new(VNR_LIB_CTX *ctx) {
    auto *map = static_cast<VNR_NAMEMAP *>(VNR_zalloc(sizeof(VNR_NAMEMAP)));
    if (!map) return nullptr;
    VNR_HASHTABLE_CONFIG cfg{};
    cfg.ctx = ctx;
    cfg.init_neighborhoods = 2048;
    cfg.collision_check = 1;
    cfg.lockless_reads = 1;
    cfg.ht_hash_fn = name_hash;
    map->name_table = vnr_hashtable_create(&cfg);
    map->lock = CRYPTO_lock_create();
    map->names_by_number = VELNOR_sk_create_empty();
    if (!map->name_table || !map->lock || !map->names_by_number) {
        vnr_namemap_free(map);
        return nullptr;
    }
    return map;
}

VNR_NAMEMAP *vnr_namemap_stored_new(VNR_LIB_CTX *ctx) {
    VNR_NAMEMAP *map = vnr_namemap_new(ctx);
    if (map) map->context_owned = 1;
    return map;
}

void vnr_namemap_free(VNR_NAMEMAP *map) {
    if (!map || map->context_owned) return;
    VELNOR_sk_destroy_all(map->names_by_number, free_name_list);
    vnr_hashtable_destroy(map->name_table);
    CRYPTO_lock_destroy(map->lock);
    VNR_free(map);
}

void vnr_namemap_stored_free(VNR_NAMEMAP *map) {
    if (!map) return;
    map->context_owned = 0;
    vnr_namemap_free(map);
}

int vnr_namemap_empty(VNR_NAMEMAP *map) { return !map || last_number(map) == 0; }

int vnr_namemap_name2num_n(VNR_NAMEMAP *map, const char *name, size_t len) {
    map = resolve_map(map);
    if (!map || !name) return 0;
    return lookup(map, name, len);
}

int vnr_namemap_name2num(VNR_NAMEMAP *map, const char *name) {
    return vnr_namemap_name2num_n(map, name, kMaxNameLen);
}

const char *vnr_namemap_num2name(VNR_NAMEMAP *map, int number, size_t idx) {
    if (!map || number < 1) return nullptr;
    vnr::read_lock guard(map->lock);
    if (!guard) return nullptr;
    auto *list = static_cast<VELNOR_SK *>(VELNOR_sk_get(map->names_by_number, number - 1));
    if (!list || idx >= static_cast<size_t>(VELNOR_sk_count(list))) return nullptr;
    return static_cast<const char *>(VELNOR_sk_get(list, static_cast<int>(idx)));
}

uint32_t vnr_namemap_changes(const VNR_NAMEMAP *map) { return __atomic_load_n(&map->changes, __ATOMIC_ACQUIRE); }

int vnr_namemap_for_each_name(VNR_NAMEMAP *map, int number, void (*fn)(const char *name, void *data), void *data) {
    if (!map || number < 1 || !fn) return 0;
    // The callback runs without the lock (it may add names).  Names are
    // never removed before the map is freed, so the pointers taken under the
    // read lock stay valid: a number's few names are taken onto the stack,
    // and only a longer list is copied to the heap.
    constexpr int kOnStack = 16;
    const char *names[kOnStack];
    VELNOR_SK *copy = nullptr;
    int n = 0;
    {
        vnr::read_lock guard(map->lock);
        if (!guard) return 0;
        auto *list = static_cast<VELNOR_SK *>(VELNOR_sk_get(map->names_by_number, number - 1));
        if (!list) return 0;
        n = VELNOR_sk_count(list);
        if (n <= kOnStack) {
            for (int i = 0; i < n; ++i) names[i] = static_cast<const char *>(VELNOR_sk_get(list, i));
        } else if (!(copy = VELNOR_sk_copy(list))) {
            return 0;
        }
    }
    auto each = vnr::outside(fn);
    for (int i = 0; i < n; ++i)
        each(copy ? static_cast<const char *>(VELNOR_sk_get(copy, i)) : names[i], data);
    VELNOR_sk_destroy(copy);
    return n > 0 ? 1 : 0;
}

int vnr_namemap_add_name(VNR_NAMEMAP *map, int number, const char *name) {
    if (!name || !*name) return 0;
    map = resolve_map(map);
    if (!map) return 0;
    vnr::write_lock guard(map->lock);
    if (!guard) return 0;
    return namemap_add_name(map, number, name);
}

int vnr_namemap_add_names(VNR_NAMEMAP *map, int number, const char *names, char separator) {
    if (!map) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!names) return 0;
    char *copy = VNR_strdup(names);
    if (!copy) return 0;
    vnr::scope_exit free_copy([&] { VNR_free(copy); });
    vnr::write_lock guard(map->lock);
    if (!guard) return 0;
    // First pass: every name is well formed and none belongs to a different
    // number.  The copy is split in place.
    int result = 0;
    bool ok = true;
    for (char *p = copy; ok;) {
        char *sep = std::strchr(p, separator);
        if (sep) *sep = '\0';
        if (*p == '\0') {
            if (sep) {
                VNR_RAISE(ERR_LIB_CRYPTO, CRYPTO_R_BAD_ALGORITHM_NAME);
                ok = false;
            }
            break;
        }
        int existing = lookup(map, p, kMaxNameLen);
        if (existing) {
            if (number == 0) {
                number = existing;
            } else if (existing != number) {
                VNR_RAISE_DATA(ERR_LIB_CRYPTO, CRYPTO_R_CONFLICTING_NAMES,
                               "\"%s\" has an existing different identity %d (from \"%s\")", p, existing, names);
                ok = false;
                break;
            }
        }
        if (!sep) break;
        p = sep + 1;
    }
    // Second pass over the split copy: the pieces are the NUL-separated
    // names up to the end of the original text.
    if (ok) {
        size_t total = std::strlen(names);
        for (char *p = copy; p < copy + total; p += std::strlen(p) + 1) {
            if (*p == '\0') break;
            int got = namemap_add_name(map, number, p);
            if (number == 0) number = got;
            if (got == 0 || got != number) {
                VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, "Got number %d when expecting %d", got, number);
                ok = false;
                break;
            }
        }
        if (ok) result = number;
    }
    return result;
}

int vnr_namemap_add_legacy_names(VNR_NAMEMAP *map, int base_type, int type, const char *extra) {
    int num = 0;
    if (base_type != 0) {
        num = vnr_namemap_add_name(map, num, OBJ_nid2shortname(base_type));
        num = vnr_namemap_add_name(map, num, OBJ_nid2longname(base_type));
    }
    if (type != 0) {
        num = vnr_namemap_add_name(map, num, OBJ_nid2shortname(type));
        num = vnr_namemap_add_name(map, num, OBJ_nid2longname(type));
        if (ASN1_OBJECT *obj = OBJ_nid2obj(type)) {
            char dotted[50];
            if (OBJ_obj2text(dotted, sizeof dotted, obj, 1) > 0 && dotted[0] != '\0')
                num = vnr_namemap_add_name(map, num, dotted);
        }
    }
    if (extra) num = vnr_namemap_add_name(map, num, extra);
    return num;
}

namespace {

void import_type(int type, void *arg) {
    vnr_namemap_add_legacy_names(static_cast<VNR_NAMEMAP *>(arg), 0, type, nullptr);
}

void import_key(const vnr_namemap_legacy_key *k, void *arg) {
    auto *map = static_cast<VNR_NAMEMAP *>(arg);
    if (k->type == 0) return;
    if ((k->flags & 1) == 0) {
        if (k->type == 920) vnr_namemap_add_legacy_names(map, 0, 920, "DHX");
        vnr_namemap_add_legacy_names(map, 0, k->type, k->pem_name);
    } else {
        int base = k->type == 1172 ? 0 : k->base_type;
        vnr_namemap_add_legacy_names(map, base, k->type, k->pem_name);
    }
}

}  // namespace

VNR_NAMEMAP *vnr_namemap_get(VNR_LIB_CTX *ctx) {
    auto *map = static_cast<VNR_NAMEMAP *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_NAMEMAP));
    if (!map || !vnr_namemap_empty(map)) return map;
    VELNOR_init_crypto(VELNOR_INIT_ADD_ALL_CIPHERS | VELNOR_INIT_ADD_ALL_DIGESTS, nullptr);
    // The adding steps above ran the base step, which registers the lists.
    const vnr_context_block &b = vnr_g().context;
    if (b.legacy_cipher_types) b.legacy_cipher_types(import_type, map);
    if (b.legacy_digest_types) b.legacy_digest_types(import_type, map);
    vnr_namemap_legacy_key_methods(import_key, map);
    return map;
}

void vnr_namemap_set_legacy_types(vnr_namemap_legacy_types_fn ciphers, vnr_namemap_legacy_types_fn digests) {
    vnr_context_block &b = vnr_g().context;
    b.legacy_cipher_types = ciphers;
    b.legacy_digest_types = digests;
}

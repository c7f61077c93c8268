// The object name registry: names mapped to data by type, with aliases that
// name another entry of the same type.  The registry stores the callers'
// pointers and copies neither names nor data.

#include "internal/area.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/lhash.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/objects.h"

#include "dravik/crypto_str.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"

#include <cstdlib>
#include <cstring>

namespace {

// Keeps a hash table of entries found by type and name together, where an entry holds either data
// or, for an alias, the name to look up next. Setup runs once and creates the lock and the table;
// registering, looking up and unregistering a name call it first and then take the lock. A stack
// indexed by type holds the hash, compare and free functions that the table callbacks consult.
// Removing a negative type tears all of this down and lets a later call start afresh.
constexpr int kReasonCryptoLib = 0x8000F;  // "CRYPTO lib"
// Aliases followed in a row before a lookup gives up.
constexpr int kMaxAliasChase = 10;

// A type's functions, their kinds decided when OBJ_NAME_new_index took them.
struct name_funcs {
    // Names that cmp treats as equal must get the same hash, or the table cannot find them.
    vnr::callback<OBJ_NAME_hash_fn> hash;
    vnr::callback<OBJ_NAME_compare_fn> cmp;
    // Null when the owner of the type has nothing to release.
    vnr::callback<OBJ_NAME_free_fn> free_fn;
};

vnr_objects_block &blk() {
    return vnr_g().objects;
}

uint32_t nocase_hash(const char *name) {
    return vnr_lh_string_hash_nocase(name);
}

int nocase_cmp(const char *a, const char *b) {
    return VELNOR_compare_nocase(a, b);
}

// The functions of a type set up with OBJ_NAME_new_index, or NULL.
const name_funcs *funcs_of(int type) {
    VELNOR_SK *f = blk().name_funcs;
    // Null tells the callers to fall back on hashing and comparing without regard to case.
    if (f == nullptr || type < 0 || type >= VELNOR_sk_count(f)) return nullptr;
    return static_cast<const name_funcs *>(VELNOR_sk_get(f, type));
}

uint32_t entry_hash(const void *v) {
    const auto *a = static_cast<const OBJ_NAME *>(v);
    const name_funcs *f = funcs_of(a->type);
    uint32_t ret = f != nullptr ? f->hash(a->name) : nocase_hash(a->name);
    // Mixing in the type spreads a name used by several types over different hash values;
    // entry_cmp does the real separation.
    return ret ^ static_cast<uint32_t>(a->type);
}

int entry_cmp(const void *va, const void *vb) {
    const auto *a = static_cast<const OBJ_NAME *>(va);
    const auto *b = static_cast<const OBJ_NAME *>(vb);
    // The alias flag takes no part in the comparison. An alias and a plain entry of the same type
    // and name are therefore one key, and registering either replaces the other.
    if (a->type != b->type) return a->type - b->type;
    const name_funcs *f = funcs_of(a->type);
    return f != nullptr ? f->cmp(a->name, b->name) : nocase_cmp(a->name, b->name);
}

void release_entry(OBJ_NAME *e) {
    const name_funcs *f = funcs_of(e->type);
    // Only the type's own function can release name and data, as the registry just borrows them.
    // The entry itself is freed here in any case.
    if (f != nullptr && f->free_fn != nullptr) f->free_fn(e->name, static_cast<int>(e->type), e->data);
    VNR_free(e);
}

void do_setup() {
    vnr_objects_block &b = blk();
    b.names_lock = CRYPTO_lock_create();
    if (b.names_lock == nullptr) return;
    b.names = VELNOR_lh_create(entry_hash, entry_cmp);
    if (b.names == nullptr) {
        CRYPTO_lock_destroy(b.names_lock);
        b.names_lock = nullptr;
        return;
    }
    // Set last, so that OBJ_NAME_setup reports success only when both the lock and the table
    // exist.
    b.names_ready = 1;
}

void free_funcs(void *nf) {
    VNR_free(nf);
}

struct each_arg {
    int type;
    vnr::callback<OBJ_NAME_each_fn> fn;
    void *arg;
};

void each_one(void *v, void *varg) {
    const auto *e = static_cast<const OBJ_NAME *>(v);
    const auto *d = static_cast<const each_arg *>(varg);
    if (e->type == d->type) d->fn(e, d->arg);
}

struct collect_arg {
    const OBJ_NAME **list;
    size_t n;
    int type;
    bool all;
};

void collect_one(void *v, void *varg) {
    auto *c = static_cast<collect_arg *>(varg);
    const auto *e = static_cast<const OBJ_NAME *>(v);
    // Aliases are collected along with plain entries, since the type stored in an entry no longer
    // has the alias bit.
    if (c->all || e->type == c->type) c->list[c->n++] = e;
}

int by_name(const void *a, const void *b) {
    // qsort passes pointers to the array elements, which are pointers themselves, hence the double
    // indirection.
    const auto *x = *static_cast<const OBJ_NAME *const *>(a);
    const auto *y = *static_cast<const OBJ_NAME *const *>(b);
    return std::strcmp(x->name, y->name);
}

// The entries of a type (every entry when all is set), in an array the
// caller frees; count in *n.  NULL when there are none or on failure.
const OBJ_NAME **collect(int type, bool all, size_t *n) {
    *n = 0;
    VELNOR_LH *t = blk().names;
    if (t == nullptr) return nullptr;
    const uint32_t count = VELNOR_lh_count(t);
    if (count == 0) return nullptr;
    // Room for the whole table, so collect_one needs no bounds check however many entries match.
    auto **list = static_cast<const OBJ_NAME **>(VNR_alloc(sizeof(OBJ_NAME *) * count));
    if (list == nullptr) return nullptr;
    collect_arg c{list, 0, type, all};
    VELNOR_lh_for_each_arg(t, collect_one, &c);
    *n = c.n;
    return list;
}

}  // namespace

extern "C" {

int OBJ_NAME_setup(void) {
    vnr_objects_block &b = blk();
    if (!CRYPTO_once_run(&b.names_once, do_setup)) return 0;
    return b.names_ready;
}

int OBJ_NAME_register(const char *name, int type, const char *data) {
    if (!OBJ_NAME_setup()) return 0;
    auto *onp = static_cast<OBJ_NAME *>(VNR_alloc(sizeof(OBJ_NAME)));
    if (onp == nullptr) return 0;
    onp->name = name;
    // The alias bit is split off from the type here, so that lookups and removals find the entry
    // by its plain type.
    onp->alias = type & OBJ_NAME_ALIAS;
    onp->type = type & ~OBJ_NAME_ALIAS;
    onp->data = data;
    vnr_objects_block &b = blk();
    // Held until the function returns, so the free function of a replaced entry runs under the
    // write lock.
    vnr::write_lock guard(b.names_lock);
    if (!guard) {
        VNR_free(onp);
        return 0;
    }
    int ok = 1;
    // A null result means either a new key or a failed insertion; the failure test below tells
    // them apart. On failure the new entry never reached the table and is freed here.
    auto *old = static_cast<OBJ_NAME *>(VELNOR_lh_add(b.names, onp));
    if (old != nullptr) {
        release_entry(old);
    } else if (VELNOR_lh_failed(b.names)) {
        VNR_free(onp);
        ok = 0;
    }
    return ok;
}

// Follows aliases to their final data. With the alias bit set in type, an alias is not followed
// and its target name is returned instead.
const char *OBJ_NAME_lookup(const char *name, int type) {
    if (name == nullptr || !OBJ_NAME_setup()) return nullptr;
    vnr_objects_block &b = blk();
    vnr::read_lock guard(b.names_lock);
    if (!guard) return nullptr;
    const bool no_chase = (type & OBJ_NAME_ALIAS) != 0;
    OBJ_NAME on{};
    on.name = name;
    on.type = type & ~OBJ_NAME_ALIAS;
    const char *value = nullptr;
    for (int chased = 0;;) {
        const auto *ret = static_cast<const OBJ_NAME *>(VELNOR_lh_lookup(b.names, &on));
        if (ret == nullptr) break;
        if (ret->alias && !no_chase) {
            // Ten aliases in a row are followed and the eleventh ends the search with null. This
            // also stops aliases that point at each other.
            if (++chased > kMaxAliasChase) break;
            // An alias's data is the name of its target, looked up next under the same type.
            on.name = ret->data;
            if (on.name == nullptr) break;
        } else {
            value = ret->data;
            break;
        }
    }
    return value;
}

int OBJ_NAME_unregister(const char *name, int type) {
    if (!OBJ_NAME_setup()) return 0;
    vnr_objects_block &b = blk();
    vnr::write_lock guard(b.names_lock);
    if (!guard) return 0;
    OBJ_NAME on{};
    on.name = name;
    on.type = type & ~OBJ_NAME_ALIAS;
    auto *ret = static_cast<OBJ_NAME *>(VELNOR_lh_remove(b.names, &on));
    if (ret != nullptr) release_entry(ret);
    return ret != nullptr;
}

void OBJ_NAME_for_each(int type, OBJ_NAME_each_fn fn, void *arg) {
    VELNOR_LH *t = blk().names;
    if (t == nullptr) return;
    each_arg d{type, vnr::outside(fn), arg};
    VELNOR_lh_for_each_arg(t, each_one, &d);
}

// Calls fn in strcmp order, which unlike the default lookup respects case. The array holds
// pointers to live entries, so fn must not unregister those still to come.
void OBJ_NAME_for_each_sorted(int type, OBJ_NAME_each_fn fn, void *arg) {
    size_t n;
    const OBJ_NAME **list = collect(type, false, &n);
    if (list == nullptr) return;
    std::qsort(list, n, sizeof *list, by_name);
    auto each = vnr::outside(fn);
    for (size_t i = 0; i < n; i++) each(list[i], arg);
    VNR_free(list);
}

int OBJ_NAME_new_index(OBJ_NAME_hash_fn hash_fn, OBJ_NAME_compare_fn cmp_fn, OBJ_NAME_free_fn free_fn) {
    if (!OBJ_NAME_setup()) return 0;
    vnr_objects_block &b = blk();
    vnr::write_lock guard(b.names_lock);
    if (!guard) return 0;
    int ret = 0;
    if (b.name_funcs == nullptr) b.name_funcs = VELNOR_sk_create_empty();
    if (b.name_funcs != nullptr) {
        const int t = b.names_next_type++;
        bool ok = true;
        // Fills every slot up to the new type, since the stack is indexed by type and may be
        // shorter. With an empty stack and t at 3, slots 0 to 3 are added, each with the default
        // functions.
        for (int i = VELNOR_sk_count(b.name_funcs); ok && i <= t; i++) {
            auto *nf = static_cast<name_funcs *>(VNR_alloc(sizeof(name_funcs)));
            if (nf == nullptr) {
                ok = false;
                break;
            }
            nf->hash = nocase_hash;
            nf->cmp = nocase_cmp;
            nf->free_fn = nullptr;
            if (!VELNOR_sk_append(b.name_funcs, nf)) {
                VNR_free(nf);
                VNR_RAISE(ERR_LIB_OBJ, kReasonCryptoLib);
                ok = false;
            }
        }
        if (ok) {
            auto *nf = static_cast<name_funcs *>(VELNOR_sk_get(b.name_funcs, t));
            // Only the new type's slot gets the caller's functions, and a null argument keeps the
            // default.
            if (hash_fn != nullptr) nf->hash = vnr::outside(hash_fn);
            if (cmp_fn != nullptr) nf->cmp = vnr::outside(cmp_fn);
            if (free_fn != nullptr) nf->free_fn = vnr::outside(free_fn);
            ret = t;
        }
    }
    return ret;
}

// Removes one type, or the whole registry when type is negative. The caller must not hold the
// registry lock, because each OBJ_NAME_unregister call takes it.
void OBJ_NAME_remove_type(int type) {
    vnr_objects_block &b = blk();
    if (b.names == nullptr) return;
    b.names_removing = type;
    const uint32_t load = VELNOR_lh_get_shrink_load(b.names);
    // Keeps the table from shrinking again and again during the removals; the old setting returns
    // below if the table is kept.
    VELNOR_lh_set_shrink_load(b.names, 0);
    // Collected first: entries are not removed while the table is walked.
    size_t n;
    const OBJ_NAME **list = collect(type, type < 0, &n);
    for (size_t i = 0; i < n; i++) {
        const OBJ_NAME *e = list[i];
        OBJ_NAME_unregister(e->name, static_cast<int>(e->type));
    }
    VNR_free(list);
    if (type >= 0) {
        VELNOR_lh_set_shrink_load(b.names, load);
        return;
    }
    VELNOR_lh_destroy(b.names);
    b.names = nullptr;
    // The functions go only after the entries, because hashing, comparing and releasing an entry
    // all consult them.
    VELNOR_sk_destroy_all(b.name_funcs, free_funcs);
    b.name_funcs = nullptr;
    CRYPTO_lock_destroy(b.names_lock);
    b.names_lock = nullptr;
    // A later use sets the registry up again.
    b.names_ready = 0;
    // Without this reset, OBJ_NAME_setup would not run do_setup again and the registry would stay
    // unusable.
    b.names_once = VNR_ONCE_STATIC_INIT;
}

}  // extern "C"

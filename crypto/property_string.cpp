// Interning of property names and string values: each distinct text gets a
// small positive index, numbered separately for names and for values.

#include "internal/property.h"

#include "dravik/err.h"
#include "dravik/lhash.h"
#include "dravik/stack.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"

#include <cstring>

// Common reasons of a failed lock.
#ifndef ERR_R_UNABLE_TO_GET_READ_LOCK
#define ERR_R_UNABLE_TO_GET_READ_LOCK (0x10F | ERR_R_FATAL)
#endif
#ifndef ERR_R_UNABLE_TO_GET_WRITE_LOCK
#define ERR_R_UNABLE_TO_GET_WRITE_LOCK (0x110 | ERR_R_FATAL)
#endif

namespace {

// The text follows the index in one allocation, as long as it needs to be. Hashing and comparison
// use the text alone, so a probe can leave idx unset.
struct string_entry {
    int32_t idx;
    char text[1];
};

// Each space has a hash table from text to index and a list from index to text. The hash table
// owns the entries; the list points at the text inside them. The text with index i sits at list
// position i - 1, so the counter must equal the list's length.
struct string_table {
    VNR_LOCK *lock;
    VELNOR_LH *names;
    VELNOR_LH *values;
    int32_t last_name;
    int32_t last_value;
    VELNOR_SK *name_list;
    VELNOR_SK *value_list;
};

uint32_t entry_hash(const void *v) { return VELNOR_lh_string_hash(static_cast<const string_entry *>(v)->text); }

int entry_compare(const void *a, const void *b) {
    return std::strcmp(static_cast<const string_entry *>(a)->text, static_cast<const string_entry *>(b)->text);
}

void entry_free(void *v) { VNR_free(v); }

VELNOR_LH *new_lh() { return VELNOR_lh_create(entry_hash, entry_compare); }

void free_lh(VELNOR_LH *lh) {
    if (!lh) return;
    VELNOR_lh_for_each(lh, entry_free);
    VELNOR_lh_destroy(lh);
}

string_table *table_of(VNR_LIB_CTX *ctx) {
    return static_cast<string_table *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_PROPERTY_STRINGS));
}

// Finds text in the selected space; an entry on the stack holds the probe.
int32_t find(VELNOR_LH *lh, const char *text) {
    size_t n = std::strlen(text);
    // Texts of up to 128 characters are looked up without an allocation. The caller must hold the
    // table's lock.
    char probe_buf[sizeof(string_entry) + 128];
    string_entry *probe = reinterpret_cast<string_entry *>(probe_buf);
    bool heap = n + sizeof(string_entry) > sizeof probe_buf;
    if (heap) {
        probe = static_cast<string_entry *>(VNR_alloc(sizeof(string_entry) + n));
        if (!probe) return 0;
    }
    std::memcpy(probe->text, text, n + 1);
    auto *e = static_cast<string_entry *>(VELNOR_lh_lookup(lh, probe));
    if (heap) VNR_free(probe);
    return e ? e->idx : 0;
}

// Returns the index of text, adding it if create is set. Existing texts need only the read lock. 0
// stands for not found as well as for any failure.
int32_t table_string(string_table *t, const char *text, int create, bool name) {
    if (!t || !text) return 0;
    VELNOR_LH *lh = name ? t->names : t->values;
    {
        vnr::read_lock guard(t->lock);
        if (!guard) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_READ_LOCK, 0);
        int32_t idx = find(lh, text);
        if (idx || !create) return idx;
    }
    vnr::write_lock guard(t->lock);
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_WRITE_LOCK, 0);
    // The read lock was released before the write lock was taken, so another thread may have added
    // the text in between. Without this second look it could get two indices.
    if (int32_t idx = find(lh, text)) return idx;
    int32_t &counter = name ? t->last_name : t->last_value;
    VELNOR_SK *list = name ? t->name_list : t->value_list;
    size_t n = std::strlen(text);
    auto *e = static_cast<string_entry *>(VNR_alloc(sizeof(string_entry) + n));
    if (!e) return 0;
    std::memcpy(e->text, text, n + 1);
    // Indices stay positive; once the counter is at its maximum, new texts are refused rather than
    // wrapping round.
    if (counter == INT32_MAX) {
        VNR_free(e);
        return 0;
    }
    e->idx = ++counter;
    // The list comes first because its last item is easy to take back if the hash table then
    // fails.
    if (!VELNOR_sk_append(list, e->text)) {
        VNR_free(e);
        --counter;
        return 0;
    }
    VELNOR_lh_add(lh, e);
    if (VELNOR_lh_failed(lh)) {
        // Undoes the list and the counter together; otherwise later texts would sit at the wrong
        // position for their index.
        VELNOR_sk_take_last(list);
        VNR_free(e);
        --counter;
        return 0;
    }
    return e->idx;
}

int32_t property_string(VNR_LIB_CTX *ctx, const char *text, int create, bool name) {
    return table_string(table_of(ctx), text, create, name);
}

// Returns null for an index that was never given out. The pointer can be used after the lock is
// released, since a stored entry is not moved or freed until the whole table is.
const char *property_str(VNR_LIB_CTX *ctx, int32_t index, bool name) {
    string_table *t = table_of(ctx);
    if (!t || index <= 0) return nullptr;
    vnr::read_lock guard(t->lock);
    if (!guard) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_UNABLE_TO_GET_READ_LOCK, nullptr);
    VELNOR_SK *list = name ? t->name_list : t->value_list;
    return index <= VELNOR_sk_count(list) ? static_cast<const char *>(VELNOR_sk_get(list, index - 1)) : nullptr;
}

// The names and values every provider's properties use, entered when the
// table is made so that "yes" and "no" are always the values
// VNR_PROPERTY_TRUE and VNR_PROPERTY_FALSE.
bool seed_names(string_table *t) {
    // The parser does not add undotted names, so they have to be entered here or by another caller
    // before a definition can use them.
    constexpr const char *kNames[] = {"provider", "version", "fips", "output", "input", "structure"};
    for (const char *n : kNames)
        if (!table_string(t, n, 1, true)) return false;
    // The order matters: in a new table "yes" gets 1 and "no" gets 2, and the comparison makes
    // creation fail if the constants differ.
    return table_string(t, "yes", 1, false) == VNR_PROPERTY_TRUE && table_string(t, "no", 1, false) == VNR_PROPERTY_FALSE;
}

}  // namespace

int32_t vnr_property_name_index(VNR_LIB_CTX *ctx, const char *text, int create) {
    return property_string(ctx, text, create, true);
}

int32_t vnr_property_value_index(VNR_LIB_CTX *ctx, const char *text, int create) {
    return property_string(ctx, text, create, false);
}

const char *vnr_property_name_text(VNR_LIB_CTX *ctx, int32_t index) { return property_str(ctx, index, true); }

const char *vnr_property_value_text(VNR_LIB_CTX *ctx, int32_t index) { return property_str(ctx, index, false); }

void *vnr_property_string_table_new(VNR_LIB_CTX *) {
    auto *t = static_cast<string_table *>(VNR_zalloc(sizeof(string_table)));
    if (!t) return nullptr;
    t->lock = CRYPTO_lock_create();
    t->names = new_lh();
    t->values = new_lh();
    t->name_list = VELNOR_sk_create_empty();
    t->value_list = VELNOR_sk_create_empty();
    // A table that is incomplete or not fully seeded is torn down at once, so callers get either a
    // working table or null.
    if (!t->lock || !t->names || !t->values || !t->name_list || !t->value_list || !seed_names(t)) {
        vnr_property_string_table_free(t);
        return nullptr;
    }
    return t;
}

// The lists go without touching the texts they point at, which belong to the hash entries freed
// after them. No other thread may be using the table by now, as its lock is destroyed too.
void vnr_property_string_table_free(void *p) {
    auto *t = static_cast<string_table *>(p);
    if (!t) return;
    VELNOR_sk_destroy(t->name_list);
    VELNOR_sk_destroy(t->value_list);
    free_lh(t->names);
    free_lh(t->values);
    CRYPTO_lock_destroy(t->lock);
    VNR_free(t);
}

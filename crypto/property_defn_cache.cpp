// The per-context cache of parsed property definitions: every distinct
// definition text is parsed once per context, and every implementation
// with that text shares one list.

#include "internal/property.h"

#include "dravik/lhash.h"
#include "internal/context.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// The key text lives in the same allocation as the entry, running on past the one byte declared
// here. An entry in the cache owns its list.
struct defn_entry {
    VNR_PROPERTY_LIST *defn;
    char text[1];
};

uint32_t entry_hash(const void *v) { return VELNOR_lh_string_hash(static_cast<const defn_entry *>(v)->text); }

int entry_compare(const void *a, const void *b) {
    return std::strcmp(static_cast<const defn_entry *>(a)->text, static_cast<const defn_entry *>(b)->text);
}

// Frees the list as well, so this is only for entries the cache has taken in, not for probes.
void entry_free(void *v) {
    auto *e = static_cast<defn_entry *>(v);
    vnr_property_list_free(e->defn);
    VNR_free(e);
}

VELNOR_LH *cache_of(VNR_LIB_CTX *ctx) {
    return static_cast<VELNOR_LH *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_PROPERTY_DEFINITIONS));
}

// Makes a look-up key that can also become the stored entry. The declared byte of text covers the
// NUL, so "fips=yes" needs only 8 bytes beyond the struct.
defn_entry *make_probe(const char *text) {
    size_t n = std::strlen(text);
    auto *e = static_cast<defn_entry *>(VNR_alloc(sizeof(defn_entry) + n));
    if (!e) return nullptr;
    e->defn = nullptr;
    std::memcpy(e->text, text, n + 1);
    return e;
}

}  // namespace

void *vnr_property_defn_cache_new(VNR_LIB_CTX *) { return VELNOR_lh_create(entry_hash, entry_compare); }

void vnr_property_defn_cache_free(void *cache) {
    auto *lh = static_cast<VELNOR_LH *>(cache);
    if (!lh) return;
    VELNOR_lh_for_each(lh, entry_free);
    VELNOR_lh_destroy(lh);
}

// The returned list still belongs to the cache and must not be freed by the caller. Null means
// either a miss or a failure.
VNR_PROPERTY_LIST *vnr_property_defn_get(VNR_LIB_CTX *ctx, const char *text) {
    VELNOR_LH *lh = cache_of(ctx);
    if (!lh || !text) return nullptr;
    defn_entry *probe = make_probe(text);
    if (!probe) return nullptr;
    if (!vnr_lib_ctx_read_lock(ctx)) {
        VNR_free(probe);
        return nullptr;
    }
    auto *e = static_cast<defn_entry *>(VELNOR_lh_lookup(lh, probe));
    vnr_lib_ctx_unlock(ctx);
    VNR_free(probe);
    return e ? e->defn : nullptr;
}

// On success with a non-null text the cache owns *list, which may now be a different list. On
// failure the caller still owns it.
int vnr_property_defn_put(VNR_LIB_CTX *ctx, const char *text, VNR_PROPERTY_LIST **list) {
    VELNOR_LH *lh = cache_of(ctx);
    if (!lh) return 0;
    if (!text) return 1;
    defn_entry *e = make_probe(text);
    if (!e) return 0;
    if (!vnr_lib_ctx_write_lock(ctx)) {
        VNR_free(e);
        return 0;
    }
    int rv = 1;
    if (auto *old = static_cast<defn_entry *>(VELNOR_lh_lookup(lh, e))) {
        // The text is already cached: the caller's list is dropped and replaced by the shared one,
        // so earlier users keep a valid pointer.
        vnr_property_list_free(*list);
        *list = old->defn;
        VNR_free(e);
    } else {
        e->defn = *list;
        VELNOR_lh_add(lh, e);
        if (VELNOR_lh_failed(lh)) {
            // Frees the entry alone and not through entry_free, because the list goes back to the
            // caller.
            VNR_free(e);
            rv = 0;
        }
    }
    vnr_lib_ctx_unlock(ctx);
    return rv;
}

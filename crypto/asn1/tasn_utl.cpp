// Utilities shared by the template walkers: the CHOICE selector, field
// addresses, selection of a field's type by another field, reference counts,
// the cache of received encodings, the mask bits of universal tags and the
// error data naming the failed item and field.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/refcount.h"

#include <string.h>

namespace {

// Mask bit of each universal tag 0 to 30 in a multi-string item's mask.
constexpr unsigned long kMaskBits[31] = {
    0,      0,      0,      0x400,  0x200,  0,      0,      0x1000, 0x1000, 0x1000, 0,
    0x1000, 0x2000, 0x1000, 0x1000, 0x1000, 0x10000, 0,     0x1,    0x2,    0x4,    0x8,
    0x10,   0x4000, 0x8000, 0x20,   0x40,   0x80,   0x100,  0x1000, 0x800,
};

// Returns null for a missing record, for an item that is not a sequence and for one that does not
// ask to keep its encoding. The functions below can therefore be called for any item and do
// nothing where no cache exists.
ASN1_ENCODING_CACHE *cache_of(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    if (!slot || !*slot) return nullptr;
    if (item->kind != ASN1_KIND_SEQUENCE && item->kind != ASN1_KIND_NDEF_SEQUENCE) return nullptr;
    const ASN1_ITEM_CALLBACKS *cb = vnr_asn1_item_callbacks(item);
    if (!cb || !(cb->flags & ASN1_CB_KEEP_ENCODING)) return nullptr;
    return reinterpret_cast<ASN1_ENCODING_CACHE *>(reinterpret_cast<unsigned char *>(*slot) + cb->encoding_offset);
}

}  // namespace

int vnr_asn1_choice_get(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    int32_t sel;
    // For a CHOICE item, utype holds the byte offset of the selector within the record, not a tag.
    // The record must already exist, since *slot is not tested.
    memcpy(&sel, reinterpret_cast<unsigned char *>(*slot) + item->utype, sizeof sel);
    return sel;
}

int vnr_asn1_choice_get_const(const ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    int32_t sel;
    memcpy(&sel, reinterpret_cast<const unsigned char *>(*slot) + item->utype, sizeof sel);
    return sel;
}

int vnr_asn1_choice_set(ASN1_VALUE **slot, int selector, const ASN1_ITEM_DESC *item) {
    unsigned char *p = reinterpret_cast<unsigned char *>(*slot) + item->utype;
    int32_t old;
    memcpy(&old, p, sizeof old);
    int32_t nv = selector;
    memcpy(p, &nv, sizeof nv);
    // The previous selector is returned so the caller can tell which alternative was in force
    // before.
    return old;
}

const ASN1_FIELD_TEMPLATE *vnr_asn1_do_adb_selected(const ASN1_VALUE *record, const ASN1_FIELD_TEMPLATE *tt,
                                                    int report) {
    const ASN1_SELECTOR_TABLE *tbl = tt->ref.selector();
    const void *const *sfld =
        reinterpret_cast<const void *const *>(reinterpret_cast<const unsigned char *>(record) + tbl->offset);
    // The deciding field is itself a pointer inside the record. When it is null, a table may still
    // name a template for that case; otherwise there is no match.
    if (*sfld == nullptr) {
        if (tbl->absent_tt) return tbl->absent_tt;
        if (report) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
        return nullptr;
    }
    long selector;
    if (tt->flags & ASN1_FIELD_SELECT_BY_OID)
        selector = OBJ_object2nid(static_cast<const ASN1_OBJECT *>(*sfld));
    else
        selector = ASN1_INTEGER_to_long(static_cast<const ASN1_INTEGER *>(*sfld));
    // The check gets the selector by address and may replace it, so it has to run before the table
    // is searched.
    if (tbl->check && !tbl->check(&selector)) {
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE, nullptr);
    }
    for (int32_t i = 0; i < tbl->count; ++i)
        if (tbl->entries[i].value == selector) return &tbl->entries[i].tt;
    // Reached when no entry matches; the table's default, if set, covers unknown selectors.
    if (tbl->default_tt) return tbl->default_tt;
    if (report) VNR_RAISE(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_ANY_DEFINED_BY_TYPE);
    return nullptr;
}

// Op 0 sets up the count and lock, 1 takes a reference and -1 drops one. Items without a reference
// count return 0, the same as dropping the last reference, so a releasing caller can go on to free
// in both cases.
int vnr_asn1_do_lock(ASN1_VALUE **slot, int op, const ASN1_ITEM_DESC *item) {
    if (item->kind != ASN1_KIND_SEQUENCE && item->kind != ASN1_KIND_NDEF_SEQUENCE) return 0;
    const ASN1_ITEM_CALLBACKS *cb = vnr_asn1_item_callbacks(item);
    if (!cb || !(cb->flags & ASN1_CB_REFCOUNTED)) return 0;
    unsigned char *rec = reinterpret_cast<unsigned char *>(*slot);
    int32_t *count = reinterpret_cast<int32_t *>(rec + cb->refcount_offset);
    VNR_LOCK **lock = reinterpret_cast<VNR_LOCK **>(rec + cb->lock_offset);
    switch (op) {
    case 0:
        // Relaxed order is enough, as a record being set up is not yet shared with other threads.
        __atomic_store_n(count, 1, __ATOMIC_RELAXED);
        *lock = CRYPTO_lock_create();
        if (*lock == nullptr) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB, -1);
        return 1;
    case 1:
        return vnr::ref_up(count);
    case -1: {
        int32_t r = vnr::ref_down(count);
        if (r == 0) {
            // The lock goes with the last reference; the record itself is left for the caller to
            // free.
            CRYPTO_lock_destroy(*lock);
            *lock = nullptr;
        }
        return r;
    }
    default:
        return -1;
    }
}

void vnr_asn1_encoding_init(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    ASN1_ENCODING_CACHE *enc = cache_of(slot, item);
    if (!enc) return;
    enc->enc = nullptr;
    enc->len = 0;
    // Marks the cache as unusable, so restore reports nothing until a save succeeds.
    enc->modified = 1;
}

void vnr_asn1_encoding_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    ASN1_ENCODING_CACHE *enc = cache_of(slot, item);
    if (!enc) return;
    VNR_free(enc->enc);
    enc->enc = nullptr;
    enc->len = 0;
    enc->modified = 1;
}

int vnr_asn1_encoding_save(ASN1_VALUE **slot, const unsigned char *bytes, int len, const ASN1_ITEM_DESC *item) {
    ASN1_ENCODING_CACHE *enc = cache_of(slot, item);
    if (!enc) return 1;
    // The copy is made before the old bytes are freed, so a failed allocation leaves the previous
    // cache intact. At least one byte is requested, which keeps an empty encoding from asking for
    // zero bytes.
    unsigned char *copy = static_cast<unsigned char *>(VNR_alloc(len > 0 ? static_cast<size_t>(len) : 1));
    if (!copy) return 0;
    if (len > 0) memcpy(copy, bytes, static_cast<size_t>(len));
    VNR_free(enc->enc);
    enc->enc = copy;
    enc->len = len;
    enc->modified = 0;
    return 1;
}

int vnr_asn1_encoding_restore(int *len, unsigned char **out, const ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    ASN1_ENCODING_CACHE *enc = cache_of(const_cast<ASN1_VALUE **>(slot), item);
    // Returning 0 tells the caller to encode the fields afresh.
    if (!enc || enc->modified) return 0;
    if (out) {
        // The output pointer moves past the copied bytes: after a cached encoding of 5 bytes it
        // stands 5 further on. With a null out, just the length is reported.
        if (enc->len > 0) memcpy(*out, enc->enc, static_cast<size_t>(enc->len));
        *out += enc->len;
    }
    if (len) *len = enc->len;
    return 1;
}

int vnr_asn1_call_cb(ASN1_item_callback_fn *cb, int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *item,
                     void *extra) {
    return cb(event, slot, item, extra);
}

void vnr_asn1_error_type_data(const ASN1_ITEM_DESC *item) {
    ERR_attach_texts(2, "Type=", item->name ? item->name : "");
}

void vnr_asn1_error_field_data(const ASN1_FIELD_TEMPLATE *tt, const ASN1_ITEM_DESC *item) {
    ERR_attach_texts(4, "Field=", tt->field_name ? tt->field_name : "", ", Type=", item->name ? item->name : "");
}

extern "C" unsigned long ASN1_tag_mask_bit(int tag) {
    unsigned int t = static_cast<unsigned int>(tag);
    // The unsigned cast turns a negative tag into a large number, so this one test guards both
    // ends of the table. Tag 3 gives 0x400, while 31 and -1 give 0.
    if (t > 30) return 0;
    return kMaskBits[t];
}

// Creation of values by walking their item descriptors: records are
// zero-filled, required fields get their initial values, optional fields stay
// empty and embedded records are initialised in place.

#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

#include <string.h>

namespace {

// Puts a slot into its empty state without releasing what it held, so it is meant for slots that
// own nothing yet.
void primitive_clear(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    if (item->handlers) {
        const auto *pf = static_cast<const ASN1_PRIMITIVE_HANDLERS *>(item->handlers);
        if (pf->clear)
            pf->clear(slot, item);
        else
            *slot = nullptr;
        return;
    }
    // A BOOLEAN has no null state; its empty state is the default kept in item->size, which the
    // encoder leaves out when it is TRUE or FALSE.
    if (item->kind == ASN1_KIND_PRIMITIVE && item->utype == V_ASN1_BOOLEAN)
        *reinterpret_cast<int32_t *>(slot) = item->size;
    else
        *slot = nullptr;
}

void template_clear(ASN1_VALUE **slot, const ASN1_FIELD_TEMPLATE *tt) {
    // Collections and fields of undecided type are plain pointers when empty, so no item needs to
    // be looked up.
    if (tt->flags & (ASN1_FIELD_SK_MASK | ASN1_FIELD_SELECT_MASK))
        *slot = nullptr;
    else
        asn1_item_clear_field(slot, vnr_asn1_template_item(tt));
}

// The common start of a CHOICE or a SEQUENCE: the callback's event before
// creation, then the zero-filled record (cleared in place when embedded).
// 1: go on; 2: the callback made the value itself; 0: out of memory; -1: the
// callback refused.
int record_begin(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded, ASN1_item_callback_fn *cb) {
    if (cb) {
        const int i = vnr_asn1_call_cb(cb, ASN1_EVENT_CREATE_BEFORE, slot, item, nullptr);
        if (!i) return -1;
        if (i == 2) return 2;
    }
    if (embedded) {
        // When embedded, *slot already points into the parent, so that part is zeroed instead of
        // being replaced by an allocation.
        memset(*slot, 0, static_cast<size_t>(item->size));
    } else {
        *slot = static_cast<ASN1_VALUE *>(VNR_zalloc(static_cast<size_t>(item->size)));
        if (!*slot) return 0;
    }
    return 1;
}

}  // namespace

extern "C" {

// The caller owns the result. On failure null is returned rather than ret, so that a partly
// handled slot never gets out.
ASN1_VALUE *ASN1_item_create(const ASN1_ITEM_DESC *item) {
    ASN1_VALUE *ret = nullptr;
    if (asn1_item_embed_new(&ret, item, 0, nullptr, nullptr) > 0) return ret;
    return nullptr;
}

// Passes libctx and propq down the whole walk, where they reach the create_ex handlers of external
// items.
ASN1_VALUE *ASN1_item_create_ex(const ASN1_ITEM_DESC *item, VNR_LIB_CTX *libctx, const char *propq) {
    ASN1_VALUE *ret = nullptr;
    if (asn1_item_embed_new(&ret, item, 0, libctx, propq) > 0) return ret;
    return nullptr;
}

// Stores the new value over whatever the slot held, so an old value must be released first.
// Returns 1 or 0.
int ASN1_item_ex_create(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    return asn1_item_embed_new(slot, item, 0, nullptr, nullptr);
}

}  // extern "C"

int vnr_asn1_item_ex_create_ctx(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, VNR_LIB_CTX *libctx,
                                const char *propq) {
    return asn1_item_embed_new(slot, item, 0, libctx, propq);
}

namespace {

// What the creation of one kind came to; the caller raises the reason, so
// that the entry names it.
enum class made { ok, no_memory, asn1_error, aux_error };

made create_kind(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded, VNR_LIB_CTX *libctx,
                 const char *propq) {
    ASN1_item_callback_fn *cb = vnr_asn1_item_callback(item);
    switch (item->kind) {
    case ASN1_KIND_EXTERN: {
        const auto *ef = static_cast<const ASN1_EXTERN_HANDLERS *>(item->handlers);
        // The handler that accepts a library context is preferred. An external item with neither
        // handler counts as created and its slot is left as it was.
        if (ef && ef->create_ex) {
            if (!ef->create_ex(slot, item, libctx, propq)) return made::asn1_error;
        } else if (ef && ef->create) {
            if (!ef->create(slot, item)) return made::asn1_error;
        }
        return made::ok;
    }
    case ASN1_KIND_PRIMITIVE:
        if (item->templates) {
            if (!asn1_template_new(slot, item->templates, libctx, propq)) return made::asn1_error;
        } else if (!asn1_primitive_create(slot, item, embedded)) {
            return made::asn1_error;
        }
        return made::ok;
    case ASN1_KIND_MULTI_STRING:
        if (!asn1_primitive_create(slot, item, embedded)) return made::asn1_error;
        return made::ok;
    case ASN1_KIND_CHOICE: {
        const int begun = record_begin(slot, item, embedded, cb);
        if (begun < 0) return made::aux_error;
        // The callback supplied the whole value, so neither the selector nor the event after
        // creation is applied to it.
        if (begun == 2) return made::ok;
        if (begun == 0) return made::no_memory;
        // Needed because the record is zero-filled and a selector of 0 would name the first
        // alternative, although none has been chosen.
        vnr_asn1_choice_set(slot, -1, item);
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_CREATE_AFTER, slot, item, nullptr)) {
            // The record is complete enough for the normal release path, which respects embedded
            // and clears the slot of a separate record.
            vnr_asn1_item_embed_release(slot, item, embedded);
            return made::aux_error;
        }
        return made::ok;
    }
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        const int begun = record_begin(slot, item, embedded, cb);
        if (begun < 0) return made::aux_error;
        if (begun == 2) return made::ok;
        if (begun == 0) return made::no_memory;
        // Sets up the reference count before any field exists. If that fails, there are no fields
        // to release and only the bare record is freed.
        if (vnr_asn1_do_lock(slot, 0, item) < 0) {
            if (!embedded) {
                VNR_free(*slot);
                *slot = nullptr;
            }
            return made::asn1_error;
        }
        // The cache starts empty, so the encoder walks the fields until an encoding has been
        // stored.
        vnr_asn1_encoding_init(slot, item);
        for (int32_t i = 0; i < item->tcount; ++i) {
            const ASN1_FIELD_TEMPLATE *tt = &item->templates[i];
            if (!asn1_template_new(vnr_asn1_field_ptr(slot, tt), tt, libctx, propq)) {
                // Fields created so far are released with the record, and those not reached are
                // still zero from the initial fill, so the release walk finds nothing in their
                // pointers.
                vnr_asn1_item_embed_release(slot, item, embedded);
                return made::asn1_error;
            }
        }
        if (cb && !vnr_asn1_call_cb(cb, ASN1_EVENT_CREATE_AFTER, slot, item, nullptr)) {
            vnr_asn1_item_embed_release(slot, item, embedded);
            return made::aux_error;
        }
        return made::ok;
    }
    default:
        return made::ok;
    }
}

}  // namespace

// Creates a value in *slot and returns 1 or 0. Nested creation comes back through here, so a
// failure deep inside a record can add one error entry for each enclosing level.
int asn1_item_embed_new(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded, VNR_LIB_CTX *libctx,
                        const char *propq) {
    switch (create_kind(slot, item, embedded, libctx, propq)) {
    case made::ok:
        return 1;
    // No reason is raised at this level for a failed allocation, unlike the two cases below.
    case made::no_memory:
        return 0;
    case made::asn1_error:
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_ASN1_LIB, 0);
    case made::aux_error:
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_AUX_ERROR, 0);
    }
    return 0;
}

// Creates one field: optional ones are set empty, collections start as an empty stack and the rest
// are created by their item.
int asn1_template_new(ASN1_VALUE **slot, const ASN1_FIELD_TEMPLATE *tt, VNR_LIB_CTX *libctx, const char *propq) {
    const int embedded = (tt->flags & ASN1_FIELD_EMBEDDED) != 0;
    ASN1_VALUE *tval;
    if (embedded) {
        // Adds the pointer level that an embedded field lacks, so that *slot is the address of its
        // storage inside the parent.
        tval = reinterpret_cast<ASN1_VALUE *>(slot);
        slot = &tval;
    }
    // Tested before the collection flags, so an optional SET OF stays null and is left out, while
    // a required one gets a stack and encodes as an empty SET.
    if (tt->flags & ASN1_FIELD_OPTIONAL) {
        template_clear(slot, tt);
        return 1;
    }
    // The type depends on another field that has no final value yet, so there is nothing to
    // create.
    if (tt->flags & ASN1_FIELD_SELECT_MASK) {
        *slot = nullptr;
        return 1;
    }
    if (tt->flags & ASN1_FIELD_SK_MASK) {
        VELNOR_SK *sk = VELNOR_sk_create_empty();
        if (!sk) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB, 0);
        *slot = reinterpret_cast<ASN1_VALUE *>(sk);
        return 1;
    }
    return asn1_item_embed_new(slot, vnr_asn1_template_item(tt), embedded, libctx, propq);
}

// Recurses with template_clear until it reaches a kind with a known empty state. It does not
// release the old content.
void asn1_item_clear_field(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    switch (item->kind) {
    case ASN1_KIND_EXTERN: {
        const auto *ef = static_cast<const ASN1_EXTERN_HANDLERS *>(item->handlers);
        if (ef && ef->clear)
            ef->clear(slot, item);
        else
            *slot = nullptr;
        break;
    }
    case ASN1_KIND_PRIMITIVE:
        if (item->templates)
            template_clear(slot, item->templates);
        else
            primitive_clear(slot, item);
        break;
    case ASN1_KIND_MULTI_STRING:
        primitive_clear(slot, item);
        break;
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE:
    case ASN1_KIND_CHOICE:
        *slot = nullptr;
        break;
    default:
        break;
    }
}

// Creates a primitive or string value; the item's own handlers come first, and without a suitable
// one the built-in types below apply.
int asn1_primitive_create(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded) {
    if (item->handlers) {
        const auto *pf = static_cast<const ASN1_PRIMITIVE_HANDLERS *>(item->handlers);
        if (embedded) {
            // An embedded value already has its storage, so clearing it in place takes the role of
            // creation.
            if (pf->clear) {
                pf->clear(slot, item);
                return 1;
            }
        } else if (pf->create) {
            return pf->create(slot, item);
        }
    }
    // A multi-string has no single type yet, so its string starts with type -1 until one is
    // assigned.
    const int utype = item->kind == ASN1_KIND_MULTI_STRING ? -1 : item->utype;
    switch (utype) {
    case V_ASN1_OBJECT:
        *slot = reinterpret_cast<ASN1_VALUE *>(OBJ_nid2obj(0));
        return 1;
    case V_ASN1_BOOLEAN:
        *reinterpret_cast<int32_t *>(slot) = item->size;
        return 1;
    // The encoder takes a null slot as absent, so a NULL that is present needs some non-null
    // pointer. It must never be dereferenced or freed.
    case V_ASN1_NULL:
        *slot = reinterpret_cast<ASN1_VALUE *>(static_cast<uintptr_t>(1));
        return 1;
    case V_ASN1_ANY: {
        auto *typ = static_cast<ASN1_TYPE *>(VNR_zalloc(sizeof(ASN1_TYPE)));
        if (!typ) return 0;
        // Zero-filling would leave type 0; -1 marks the type as unset, and with its null value the
        // encoder treats it as absent.
        typ->type = -1;
        *slot = reinterpret_cast<ASN1_VALUE *>(typ);
        break;
    }
    default: {
        ASN1_STRING *str;
        if (embedded) {
            str = reinterpret_cast<ASN1_STRING *>(*slot);
            // The storage lies in the parent, so the string is set up by hand; the flag records
            // that the structure itself is not a separate allocation.
            memset(str, 0, sizeof(*str));
            str->type = utype;
            str->flags = ASN1_STR_EMBEDDED;
        } else {
            str = ASN1_STRING_new_of_type(utype);
            *slot = reinterpret_cast<ASN1_VALUE *>(str);
        }
        // str may be null after a failed allocation; the test here avoids touching it, and the
        // final line turns it into a 0 result.
        if (item->kind == ASN1_KIND_MULTI_STRING && str) str->flags |= ASN1_STR_MULTI;
        break;
    }
    }
    return *slot != nullptr;
}

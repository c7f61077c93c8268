// Release of values by walking their item descriptors: everything a value
// owns is freed field by field, honouring reference counts, item callbacks,
// embedded records and strings whose data is not owned.

#include "dravik/ui.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"

extern "C" {

// Takes the pointer by value, so the caller's own copy is not cleared and must not be used
// afterwards.
void ASN1_item_release(ASN1_VALUE *value, const ASN1_ITEM_DESC *item) {
    vnr_asn1_item_embed_release(&value, item, 0);
}

// Works on the caller's slot, so the pointer is cleared there once the value is released.
void ASN1_item_ex_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item) {
    vnr_asn1_item_embed_release(slot, item, 0);
}

}  // extern "C"

// embedded says that the storage is part of a parent record: the contents are released, but the
// memory itself is left to the parent.
void vnr_asn1_item_embed_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded) {
    if (!slot) return;
    // Primitives go on with an empty slot, because a BOOLEAN held there still has to be reset.
    if (item->kind != ASN1_KIND_PRIMITIVE && !*slot) return;
    ASN1_item_callback_fn *cb = vnr_asn1_item_callback(item);
    switch (item->kind) {
    case ASN1_KIND_PRIMITIVE:
        if (item->templates)
            vnr_asn1_template_release(slot, item->templates);
        else
            vnr_asn1_primitive_release(slot, item, embedded);
        break;
    case ASN1_KIND_MULTI_STRING:
        vnr_asn1_primitive_release(slot, item, embedded);
        break;
    case ASN1_KIND_CHOICE: {
        // A result of 2 means the callback has dealt with the value itself, so neither the fields
        // nor the record are touched.
        if (cb && vnr_asn1_call_cb(cb, ASN1_EVENT_RELEASE_BEFORE, slot, item, nullptr) == 2) return;
        int i = vnr_asn1_choice_get(slot, item);
        // Only the selected alternative holds a value; with the selector at -1 there is no field
        // to release.
        if (i >= 0 && i < item->tcount) {
            const ASN1_FIELD_TEMPLATE *tt = &item->templates[i];
            vnr_asn1_template_release(vnr_asn1_field_ptr(slot, tt), tt);
        }
        if (cb) vnr_asn1_call_cb(cb, ASN1_EVENT_RELEASE_AFTER, slot, item, nullptr);
        if (!embedded) {
            VNR_free(*slot);
            *slot = nullptr;
        }
        break;
    }
    case ASN1_KIND_EXTERN: {
        const auto *ef = static_cast<const ASN1_EXTERN_HANDLERS *>(item->handlers);
        if (ef && ef->release) ef->release(slot, item);
        break;
    }
    case ASN1_KIND_SEQUENCE:
    case ASN1_KIND_NDEF_SEQUENCE: {
        // Gives up one reference. A nonzero result means the record is not to be freed now, so
        // only this slot forgets it.
        if (vnr_asn1_do_lock(slot, -1, item) != 0) {
            // Embedded records never carry a reference count.
            if (embedded) VELNOR_internal_failure("assertion failed: embed == 0", VNR_ERR_FILE, __LINE__);
            *slot = nullptr;
            return;
        }
        if (cb && vnr_asn1_call_cb(cb, ASN1_EVENT_RELEASE_BEFORE, slot, item, nullptr) == 2) return;
        vnr_asn1_encoding_release(slot, item);
        // Last field first, so that a field whose type depends on an earlier
        // one is released while that one still holds its value.
        for (int32_t i = item->tcount; i-- > 0;) {
            const ASN1_FIELD_TEMPLATE *seqtt = vnr_asn1_do_adb(*slot, &item->templates[i], 0);
            // If the dependent type cannot be resolved, the field is skipped and the rest of the
            // record is still released.
            if (!seqtt) continue;
            vnr_asn1_template_release(vnr_asn1_field_ptr(slot, seqtt), seqtt);
        }
        if (cb) vnr_asn1_call_cb(cb, ASN1_EVENT_RELEASE_AFTER, slot, item, nullptr);
        if (!embedded) {
            VNR_free(*slot);
            *slot = nullptr;
        }
        break;
    }
    default:
        break;
    }
}

void vnr_asn1_template_release(ASN1_VALUE **slot, const ASN1_FIELD_TEMPLATE *tt) {
    const int embedded = (tt->flags & ASN1_FIELD_EMBEDDED) != 0;
    ASN1_VALUE *tval;
    if (embedded) {
        // The field's address is the record itself, so a local pointer stands in for the slot.
        // Clearing it later does not write into the parent.
        tval = reinterpret_cast<ASN1_VALUE *>(slot);
        slot = &tval;
    }
    if (tt->flags & ASN1_FIELD_SELECT_MASK) return;  // not resolved: nothing known to release
    const ASN1_ITEM_DESC *item = vnr_asn1_template_item(tt);
    if (tt->flags & ASN1_FIELD_SK_MASK) {
        auto *sk = reinterpret_cast<VELNOR_SK *>(*slot);
        // The elements are released before the stack that lists them. Each has its own allocation,
        // so embedded is 0 even if the field's flags say more.
        for (int i = 0; i < VELNOR_sk_count(sk); ++i) {
            auto *vtmp = static_cast<ASN1_VALUE *>(VELNOR_sk_get(sk, i));
            vnr_asn1_item_embed_release(&vtmp, item, 0);
        }
        VELNOR_sk_destroy(sk);
        *slot = nullptr;
    } else {
        vnr_asn1_item_embed_release(slot, item, embedded);
    }
}

// A null item means that *slot is an ASN1_TYPE whose content is to be released; the ASN1_TYPE
// itself stays for the caller to free.
void vnr_asn1_primitive_release(ASN1_VALUE **slot, const ASN1_ITEM_DESC *item, int embedded) {
    if (item && item->handlers) {
        const auto *pf = static_cast<const ASN1_PRIMITIVE_HANDLERS *>(item->handlers);
        if (embedded) {
            // An embedded value is cleared in place, since releasing it would free memory that
            // belongs to the parent.
            if (pf->clear) {
                pf->clear(slot, item);
                return;
            }
        } else if (pf->release) {
            pf->release(slot, item);
            return;
        }
    }
    int utype;
    if (!item) {
        auto *typ = reinterpret_cast<ASN1_TYPE *>(*slot);
        utype = typ->type;
        slot = &typ->value.asn1_value;
        if (!*slot) return;
    } else if (item->kind == ASN1_KIND_MULTI_STRING) {
        // -1 matches none of the special cases, so a multi-string is released as a string whatever
        // its actual type.
        utype = -1;
        if (!*slot) return;
    } else {
        utype = item->utype;
        if (utype != V_ASN1_BOOLEAN && !*slot) return;
    }
    switch (utype) {
    case V_ASN1_OBJECT:
        ASN1_OBJECT_free(reinterpret_cast<ASN1_OBJECT *>(*slot));
        break;
    // Returns instead of breaking: the slot is a 32-bit value, and the pointer store at the end
    // would overwrite its default and could reach past it.
    case V_ASN1_BOOLEAN:
        *reinterpret_cast<int32_t *>(slot) = item ? item->size : -1;
        return;
    // The value is only a non-null marker set at creation, not an allocation, so clearing the slot
    // is enough.
    case V_ASN1_NULL:
        break;
    case V_ASN1_ANY:
        // The inner call empties the ASN1_TYPE through a slot of its own, so *slot here still
        // points at the ASN1_TYPE for the free that follows.
        vnr_asn1_primitive_release(slot, nullptr, 0);
        VNR_free(*slot);
        break;
    default:
        vnr_asn1_string_release_embedded(reinterpret_cast<ASN1_STRING *>(*slot), embedded);
        break;
    }
    *slot = nullptr;
}

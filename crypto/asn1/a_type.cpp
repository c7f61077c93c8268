// Operations on ASN1_TYPE, the value of the ANY item.

#include "internal/asn1_item.h"
#include "internal/err.h"

extern "C" {

// Holds the value of an ANY as a type number plus a union, read by that number: BOOLEAN is stored
// inline, NULL has no value, and the rest are owned pointers. The pack, copy and assign functions
// all end in ASN1_TYPE_assign, which frees the old value and takes over the new one. A kind of 0
// means a pointer type with no value set.
int ASN1_TYPE_get_kind(const ASN1_TYPE *a) {
    if (a->type == V_ASN1_BOOLEAN || a->type == V_ASN1_NULL || a->value.ptr != nullptr) return a->type;
    return 0;
}

// Takes ownership of value without copying; for BOOLEAN only its being non-null counts, stored as
// 0xFF.
void ASN1_TYPE_assign(ASN1_TYPE *a, int type, void *value) {
    if (a->type != V_ASN1_BOOLEAN && a->type != V_ASN1_NULL && a->value.ptr != nullptr) {
        ASN1_VALUE *holder = reinterpret_cast<ASN1_VALUE *>(a);
        vnr_asn1_primitive_release(&holder, nullptr, 0);
    }
    a->type = type;
    a->value.ptr = nullptr;
    if (type == V_ASN1_BOOLEAN)
        a->value.boolean = value ? 0xFF : 0;
    else
        a->value.ptr = static_cast<char *>(value);
}

// Duplicates before the old value is released, so a failed copy returns 0 with a unchanged.
int ASN1_TYPE_assign_copy(ASN1_TYPE *a, int type, const void *value) {
    void *used;
    if (!value || type == V_ASN1_BOOLEAN) {
        used = const_cast<void *>(value);
    } else if (type == V_ASN1_OBJECT) {
        ASN1_OBJECT *odup = OBJ_dup(static_cast<const ASN1_OBJECT *>(value));
        if (!odup) return 0;
        used = odup;
    } else {
        ASN1_STRING *sdup = ASN1_STRING_dup(static_cast<const ASN1_STRING *>(value));
        if (!sdup) return 0;
        used = sdup;
    }
    ASN1_TYPE_assign(a, type, used);
    return 1;
}

// Zero means equal; -1 also covers a null argument or differing types, so the result is no sort
// order.
int ASN1_TYPE_compare(const ASN1_TYPE *a, const ASN1_TYPE *b) {
    if (!a || !b || a->type != b->type) return -1;
    switch (a->type) {
    case V_ASN1_OBJECT:
        return OBJ_compare(a->value.object, b->value.object);
    case V_ASN1_BOOLEAN:
        return a->value.boolean - b->value.boolean;
    case V_ASN1_NULL:
        return 0;
    default:
        if (!a->value.asn1_string || !b->value.asn1_string)
            return a->value.asn1_string == b->value.asn1_string ? 0 : -1;
        return ASN1_STRING_compare(a->value.asn1_string, b->value.asn1_string);
    }
}

// A caller's existing *slot is reused and its old value freed; a failed pack leaves it untouched.
ASN1_TYPE *ASN1_TYPE_pack_seq(const ASN1_ITEM_DESC *item, void *value, ASN1_TYPE **slot) {
    ASN1_OCTET_STRING *oct = nullptr;
    if (!ASN1_item_pack(value, item, &oct)) return nullptr;
    ASN1_TYPE *rt;
    if (slot && *slot) {
        rt = *slot;
    } else {
        rt = ASN1_TYPE_new();
        if (!rt) {
            ASN1_STRING_free(oct);
            return nullptr;
        }
        if (slot) *slot = rt;
    }
    ASN1_TYPE_assign(rt, V_ASN1_SEQUENCE, oct);
    return rt;
}

void *ASN1_TYPE_unpack_seq(const ASN1_ITEM_DESC *item, const ASN1_TYPE *value) {
    if (!value || value->type != V_ASN1_SEQUENCE || !value->value.asn1_string) return nullptr;
    return ASN1_item_unpack(value->value.asn1_string, item);
}

}  // extern "C"

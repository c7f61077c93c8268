// The Attribute item (RFC 2986 4.1, RFC 5958 2): a type and a SET OF ANY
// values, the attribute's fields, and the position-based operations on lists
// of attributes that requests and private keys keep.  A new attribute has
// no values; an empty SET OF is legal on the wire.

#include "internal/x509_ext.h"

#include "dravik/objects.h"

#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"

extern "C" {

// Builds, edits and searches attributes, each pairing an object identifier with a set of typed
// values. The creating functions by number and by text resolve the type and hand over to
// X509_ATTRIBUTE_create_by_OBJ, which sets the object first and the data second, because multibyte
// text is converted according to the object already in place. The list functions create the list
// on the first insertion and store copies, so the caller keeps the attribute it passed in. The
// X509at_add1 forms refuse a type the list already has, while the vnr_x509at_add1 forms append
// without that check. Handles own each new piece until its container has accepted it.
VNR_ASN1_SEQUENCE(X509_ATTRIBUTE) = {
    VNR_ASN1_FIELD(X509_ATTRIBUTE, object, ASN1_OBJECT),
    VNR_ASN1_SET_OF(X509_ATTRIBUTE, set, ASN1_ANY),
};
VNR_ASN1_SEQUENCE_END(X509_ATTRIBUTE)

const ASN1_ITEM_DESC *X509_ATTRIBUTE_it(void) { return X509_ATTRIBUTE_item(); }

VNR_ASN1_ITEM_FUNCS(X509_ATTRIBUTE, X509_ATTRIBUTE)

X509_ATTRIBUTE *X509_ATTRIBUTE_dup(const X509_ATTRIBUTE *a) {
    return static_cast<X509_ATTRIBUTE *>(ASN1_item_dup(X509_ATTRIBUTE_item(), a));
}

}  // extern "C"

namespace {

using attr_owner = vnr::handle<X509_ATTRIBUTE, X509_ATTRIBUTE_free>;
using type_owner = vnr::handle<ASN1_TYPE, ASN1_TYPE_free>;
using string_owner = vnr::handle<ASN1_STRING, ASN1_STRING_free>;
using object_owner = vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free>;

X509_ATTRIBUTE *attr_at(const VELNOR_SK *x, int i) { return static_cast<X509_ATTRIBUTE *>(VELNOR_sk_get(x, i)); }

// Frees the attributes together with the list that holds them, for dropping a partly built copy.
void attr_list_free(VELNOR_SK *x) {
    VELNOR_sk_destroy_all(x, [](void *a) { X509_ATTRIBUTE_free(static_cast<X509_ATTRIBUTE *>(a)); });
}

// Whether obj is missing from the list; when it is there, the duplicate is
// reported under the caller's name.
bool not_listed(const VELNOR_SK *x, const ASN1_OBJECT *obj, const char *caller) {
    // The start position -1 searches the list from its beginning.
    if (X509at_get_attr_by_OBJ(x, obj, -1) < 0) return true;
    const char *sn = OBJ_nid2shortname(OBJ_object2nid(obj));
    ERR_start_entry();
    // The entry is assembled by hand so that it carries the caller's function name; the public
    // adders pass __func__.
    ERR_set_location(VNR_ERR_FILE, __LINE__, caller);
    ERR_set_reason(ERR_LIB_X509, X509_R_DUPLICATE_ATTRIBUTE, "name=%s", sn != nullptr ? sn : "");
    return false;
}

}  // namespace

extern "C" {

// ---- one attribute -----------------------------------------------------------

X509_ATTRIBUTE *X509_ATTRIBUTE_create(int nid, int atrtype, void *value) {
    // Takes ownership of value only on success: every failing return comes before the assignment,
    // so after a null result the caller still owns value.
    const ASN1_OBJECT *oid = OBJ_nid2obj(nid);
    if (oid == nullptr) return nullptr;
    attr_owner ret(X509_ATTRIBUTE_new());
    if (!ret) return nullptr;
    type_owner val(ASN1_TYPE_new());
    if (!val) return nullptr;
    ret->object = OBJ_dup(oid);
    // The empty ASN1_TYPE goes into the set before it is given value. Appending is the last step
    // that can fail, and until then the handle frees only the empty shell, not the caller's value.
    if (ret->object == nullptr || !VELNOR_sk_append(ret->set, val.get())) return nullptr;
    ASN1_TYPE_assign(val.release(), atrtype, value);
    return ret.release();
}

X509_ATTRIBUTE *X509_ATTRIBUTE_create_by_NID(X509_ATTRIBUTE **attr, int nid, int atrtype, const void *data,
                                             int len) {
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_NID, nullptr);
    return X509_ATTRIBUTE_create_by_OBJ(attr, obj, atrtype, data, len);
}

// With a null attr or an empty slot a new attribute is made, and the slot is filled only after
// both setters succeed. With an attribute already in the slot, that one is changed in place: its
// type is replaced and the value is added to those it has.
X509_ATTRIBUTE *X509_ATTRIBUTE_create_by_OBJ(X509_ATTRIBUTE **attr, const ASN1_OBJECT *obj, int atrtype,
                                             const void *data, int len) {
    attr_owner made;
    X509_ATTRIBUTE *ret = attr != nullptr ? *attr : nullptr;
    if (ret == nullptr) {
        made.reset(X509_ATTRIBUTE_new());
        if (!made) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
        ret = made.get();
    }
    if (!X509_ATTRIBUTE_set1_object(ret, obj) || !X509_ATTRIBUTE_set1_data(ret, atrtype, data, len)) return nullptr;
    if (attr != nullptr && *attr == nullptr) *attr = ret;
    // Ownership passes to the caller here; when the caller's own attribute was used the handle is
    // empty and this does nothing.
    made.release();
    return ret;
}

X509_ATTRIBUTE *X509_ATTRIBUTE_create_by_txt(X509_ATTRIBUTE **attr, const char *atrname, int type,
                                             const unsigned char *bytes, int len) {
    // The 0 accepts registered names as well as dotted numbers.
    object_owner obj(OBJ_txt2obj(atrname, 0));
    if (!obj) {
        VNR_RAISE_DATA(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME, "name=%s", atrname);
        return nullptr;
    }
    return X509_ATTRIBUTE_create_by_OBJ(attr, obj.get(), type, bytes, len);
}

int X509_ATTRIBUTE_set1_object(X509_ATTRIBUTE *attr, const ASN1_OBJECT *obj) {
    if (attr == nullptr || obj == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    ASN1_OBJECT_free(attr->object);
    attr->object = OBJ_dup(obj);
    return attr->object != nullptr;
}

// Appends one value, so repeated calls build up a multi-valued attribute. The data is read in one
// of three ways: as text to convert when attrtype has MBSTRING_FLAG, as len raw content bytes when
// len is not -1, or, when len is -1 without the flag, as a pointer to a ready value of that type,
// which is copied.
int X509_ATTRIBUTE_set1_data(X509_ATTRIBUTE *attr, int attrtype, const void *data, int len) {
    if (attr == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    string_owner stmp;
    const bool multibyte = (attrtype & MBSTRING_FLAG) != 0;
    if (multibyte) {
        stmp.reset(ASN1_STRING_assign_by_NID(nullptr, static_cast<const unsigned char *>(data), len, attrtype,
                                             OBJ_object2nid(attr->object)));
        if (!stmp) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
        // The conversion chooses the string type, so from here attrtype is a real ASN.1 tag rather
        // than the input format flag.
        attrtype = stmp->type;
    } else if (len != -1) {
        stmp.reset(ASN1_STRING_new_of_type(attrtype));
        if (!stmp || !ASN1_STRING_set(stmp.get(), data, len)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    }
    // Type 0 asks for an attribute without values.
    if (attrtype == 0) return 1;
    type_owner ttmp(ASN1_TYPE_new());
    if (!ttmp) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    // The multibyte test is needed because text may also come with len -1; its converted string is
    // already in stmp and must not be treated as a ready value.
    if (len == -1 && !multibyte) {
        if (!ASN1_TYPE_assign_copy(ttmp.get(), attrtype, data)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    } else {
        // The string now belongs to ttmp, so a failed append below frees both through one handle.
        ASN1_TYPE_assign(ttmp.get(), attrtype, stmp.release());
    }
    if (!VELNOR_sk_append(attr->set, ttmp.get())) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    // The set owns the value now; without the release it would be freed while still listed.
    ttmp.release();
    return 1;
}

// A null attribute counts as 0 values, whereas X509at_get_attr_count answers -1 for a null list.
int X509_ATTRIBUTE_count(const X509_ATTRIBUTE *attr) { return attr == nullptr ? 0 : VELNOR_sk_count(attr->set); }

ASN1_OBJECT *X509_ATTRIBUTE_get0_object(X509_ATTRIBUTE *attr) {
    if (attr == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    return attr->object;
}

ASN1_TYPE *X509_ATTRIBUTE_get0_type(X509_ATTRIBUTE *attr, int idx) {
    if (attr == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // An index out of range gives null without raising an error, so callers can step through the
    // values until null.
    if (idx < 0 || idx >= VELNOR_sk_count(attr->set)) return nullptr;
    return static_cast<ASN1_TYPE *>(VELNOR_sk_get(attr->set, idx));
}

// The result points into the attribute and must not be freed. atrtype has to equal the stored kind
// exactly; a mismatch raises an error, while a missing index returns null quietly. The last
// parameter is ignored.
void *X509_ATTRIBUTE_get0_data(X509_ATTRIBUTE *attr, int idx, int atrtype, void *) {
    ASN1_TYPE *ttmp = X509_ATTRIBUTE_get0_type(attr, idx);
    if (ttmp == nullptr) return nullptr;
    // BOOLEAN and NULL values have no content to point at.
    if (atrtype == V_ASN1_BOOLEAN || atrtype == V_ASN1_NULL || atrtype != ASN1_TYPE_get_kind(ttmp))
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_WRONG_TYPE, nullptr);
    return ttmp->value.ptr;
}

// ---- lists ------------------------------------------------------------------------

int X509at_get_attr_count(const VELNOR_SK *x) { return x == nullptr ? -1 : VELNOR_sk_count(x); }

int X509at_get_attr_by_NID(const VELNOR_SK *x, int nid, int lastpos) {
    const ASN1_OBJECT *obj = vnr_x509_lookup_object(nid);
    // -2 tells an unknown number apart from -1, an attribute that is not in the list.
    if (obj == nullptr) return -2;
    return X509at_get_attr_by_OBJ(x, obj, lastpos);
}

int X509at_get_attr_by_OBJ(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos) {
    return vnr_x509_find_object<X509_ATTRIBUTE>(x, obj, lastpos);
}

X509_ATTRIBUTE *X509at_get_attr(const VELNOR_SK *x, int loc) {
    if (x == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (loc < 0 || loc >= VELNOR_sk_count(x)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    return attr_at(x, loc);
}

// The removed attribute is handed to the caller, who must free it. Later entries move down one
// position, so a loop that deletes while going forward has to look at loc again.
X509_ATTRIBUTE *X509at_delete_attr(VELNOR_SK *x, int loc) {
    if (x == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (loc < 0 || loc >= VELNOR_sk_count(x)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, nullptr);
    return static_cast<X509_ATTRIBUTE *>(VELNOR_sk_remove_at(x, loc));
}

// Takes over elem only on success; on null the caller still owns it. A list made here reaches *x
// only after the insertion worked, so a failure leaves *x null.
VELNOR_SK *vnr_x509_list_insert(VELNOR_SK **x, void *elem, int loc) {
    vnr::handle<VELNOR_SK, VELNOR_sk_destroy> made;
    VELNOR_SK *list = *x;
    if (list == nullptr) {
        made.reset(VELNOR_sk_create_empty());
        if (!made) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, nullptr);
        list = made.get();
    }
    const int n = VELNOR_sk_count(list);
    // A position outside the list means append: with 3 elements, loc -1 and loc 7 both become 3,
    // while loc 1 inserts before the second element.
    if (loc < 0 || loc > n) loc = n;
    if (!VELNOR_sk_insert(list, elem, loc)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, nullptr);
    if (*x == nullptr) *x = made.release();
    return list;
}

// Does not look for duplicates; callers that need types to be unique use X509at_add1_attr. The
// copy is released from its handle only once the list holds it.
VELNOR_SK *vnr_x509at_add1_attr(VELNOR_SK **x, X509_ATTRIBUTE *attr) {
    if (x == nullptr || attr == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    attr_owner copy(X509_ATTRIBUTE_dup(attr));
    if (!copy) return nullptr;
    VELNOR_SK *list = vnr_x509_list_insert(x, copy.get(), -1);
    if (list != nullptr) copy.release();
    return list;
}

VELNOR_SK *X509at_add1_attr(VELNOR_SK **x, X509_ATTRIBUTE *attr) {
    if (x == nullptr || attr == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    if (*x != nullptr && !not_listed(*x, attr->object, __func__)) return nullptr;
    return vnr_x509at_add1_attr(x, attr);
}

// The creating forms: make the attribute, append a copy, free it.
VELNOR_SK *vnr_x509at_add1_attr_by_OBJ(VELNOR_SK **x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                       int len) {
    attr_owner attr(X509_ATTRIBUTE_create_by_OBJ(nullptr, obj, type, bytes, len));
    return attr ? vnr_x509at_add1_attr(x, attr.get()) : nullptr;
}

VELNOR_SK *vnr_x509at_add1_attr_by_NID(VELNOR_SK **x, int nid, int type, const unsigned char *bytes, int len) {
    attr_owner attr(X509_ATTRIBUTE_create_by_NID(nullptr, nid, type, bytes, len));
    return attr ? vnr_x509at_add1_attr(x, attr.get()) : nullptr;
}

VELNOR_SK *vnr_x509at_add1_attr_by_txt(VELNOR_SK **x, const char *attrname, int type, const unsigned char *bytes,
                                       int len) {
    attr_owner attr(X509_ATTRIBUTE_create_by_txt(nullptr, attrname, type, bytes, len));
    return attr ? vnr_x509at_add1_attr(x, attr.get()) : nullptr;
}

VELNOR_SK *X509at_add1_attr_by_OBJ(VELNOR_SK **x, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                                   int len) {
    if (x == nullptr || obj == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // Checked before the attribute is built, so a duplicate is refused without any allocation for
    // it.
    if (*x != nullptr && !not_listed(*x, obj, __func__)) return nullptr;
    return vnr_x509at_add1_attr_by_OBJ(x, obj, type, bytes, len);
}

VELNOR_SK *X509at_add1_attr_by_NID(VELNOR_SK **x, int nid, int type, const unsigned char *bytes, int len) {
    if (x == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    const ASN1_OBJECT *obj = vnr_x509_lookup_object(nid);
    // A number with no object skips the duplicate check and leaves the failure to the creating
    // function.
    if (*x != nullptr && obj != nullptr && !not_listed(*x, obj, __func__)) return nullptr;
    return vnr_x509at_add1_attr_by_NID(x, nid, type, bytes, len);
}

VELNOR_SK *X509at_add1_attr_by_txt(VELNOR_SK **x, const char *attrname, int type, const unsigned char *bytes,
                                   int len) {
    // The type is known only once the text is parsed, so the attribute is built first and
    // X509at_add1_attr then checks for null and duplicates.
    attr_owner attr(X509_ATTRIBUTE_create_by_txt(nullptr, attrname, type, bytes, len));
    return attr ? X509at_add1_attr(x, attr.get()) : nullptr;
}

// lastpos doubles as a strictness setting: -2 or lower requires the type to occur once in the
// list, and -3 or lower also requires that attribute to hold exactly one value. With matches at
// positions 1 and 4, lastpos -1 reads the first value at position 1, but -2 finds the second match
// and returns null.
void *X509at_get0_data_by_OBJ(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos, int type) {
    const int i = X509at_get_attr_by_OBJ(x, obj, lastpos);
    if (i == -1) return nullptr;
    if (lastpos <= -2 && X509at_get_attr_by_OBJ(x, obj, i) != -1) return nullptr;
    X509_ATTRIBUTE *at = attr_at(x, i);
    if (lastpos <= -3 && X509_ATTRIBUTE_count(at) != 1) return nullptr;
    return X509_ATTRIBUTE_get0_data(at, 0, type, nullptr);
}

// Null is returned for a null or empty source as well as for a failure. Each attribute goes
// through the checked add, so a source with two attributes of one type also gives null.
VELNOR_SK *vnr_x509at_dup(const VELNOR_SK *x) {
    const int n = x == nullptr ? 0 : VELNOR_sk_count(x);
    if (n == 0) return nullptr;
    VELNOR_SK *ret = nullptr;
    for (int i = 0; i < n; i++) {
        if (X509at_add1_attr(&ret, attr_at(x, i)) == nullptr) {
            // Copies made so far are freed with the list; the source is untouched.
            attr_list_free(ret);
            return nullptr;
        }
    }
    return ret;
}

}  // extern "C"

// Entry operations of distinguished names: lookup by object or NID, the
// text of an entry, insertion and deletion that keep the RDN indexes
// consistent (entries of one RDN contiguous, the first index 0, each next
// one the same or one more), and the building of entries from objects,
// NIDs or field names and typed bytes.
//
// Variable time: names are public data.

#include "internal/x509_name.h"

#include "dravik/err.h"
#include "dravik/x509err.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/handle.h"

#include <algorithm>
#include <cstring>

namespace {

// Does no range check of its own, so each caller passes an index it has already bounded by the
// entry count. The pointer is the stack's own element, not a copy.
X509_NAME_ENTRY *entry_at(const X509_NAME *name, int i) {
    return static_cast<X509_NAME_ENTRY *>(VELNOR_sk_get(name->entries, i));
}

// The value of the first entry of type obj: -1 when there is none; the
// length with no buffer; else the bytes copied, NUL-terminated.
int text_by_obj(const X509_NAME *name, const ASN1_OBJECT *obj, char *buf, int len) {
    // Starting at -1 makes the search include index 0. Later entries of the same type are not
    // reached from here; a caller that wants them walks the indexes instead.
    const int i = X509_NAME_get_index_by_OBJ(name, obj, -1);
    if (i < 0) return -1;
    const ASN1_STRING *data = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, i));
    if (buf == nullptr) return data->length;
    // Nothing is written in this case, not even a NUL, so buf must not be read as a string after
    // it.
    if (len <= 0) return 0;
    // One byte is kept for the NUL. A 10-byte value with len 5 gives n = 4, a NUL at buf[4] and a
    // return of 4, so a cut value shows only by comparison with the length that a null buf
    // returns. The bytes are copied as stored, with no character set conversion.
    const int n = std::min(data->length, len - 1);
    std::memcpy(buf, data->data, static_cast<size_t>(n));
    buf[n] = '\0';
    return n;
}

void object_free(ASN1_OBJECT *o) { ASN1_OBJECT_free(o); }

}  // namespace

extern "C" {

int X509_NAME_entry_count(const X509_NAME *name) {
    return name == nullptr ? 0 : VELNOR_sk_count(name->entries);
}

int X509_NAME_get_index_by_NID(const X509_NAME *name, int nid, int lastpos) {
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    // An unknown NID gives -2, which keeps it apart from -1, no such entry. The text lookup by NID
    // returns -1 for both.
    if (obj == nullptr) return -2;
    return X509_NAME_get_index_by_OBJ(name, obj, lastpos);
}

// The search begins just after lastpos, so passing back the last result walks all matches. With
// matches at 1 and 3, the calls go -1 to 1, 1 to 3, then 3 to -1.
int X509_NAME_get_index_by_OBJ(const X509_NAME *name, const ASN1_OBJECT *obj, int lastpos) {
    if (name == nullptr) return -1;
    if (lastpos < 0) lastpos = -1;
    const int n = VELNOR_sk_count(name->entries);
    for (int i = lastpos + 1; i < n; ++i)
        if (OBJ_compare(entry_at(name, i)->object, obj) == 0) return i;
    return -1;
}

// The entry returned still belongs to the name, and an index outside the entries gives null.
X509_NAME_ENTRY *X509_NAME_get_entry(const X509_NAME *name, int loc) {
    if (name == nullptr || loc < 0 || loc >= VELNOR_sk_count(name->entries)) return nullptr;
    return entry_at(name, loc);
}

int X509_NAME_get_text_by_NID(const X509_NAME *name, int nid, char *buf, int len) {
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr) return -1;
    return text_by_obj(name, obj, buf, len);
}

int X509_NAME_get_text_by_OBJ(const X509_NAME *name, const ASN1_OBJECT *obj, char *buf, int len) {
    return text_by_obj(name, obj, buf, len);
}

// Takes the entry out and hands it to the caller, who must free it. It keeps the RDN index it had
// in the name.
X509_NAME_ENTRY *X509_NAME_delete_entry(X509_NAME *name, int loc) {
    if (name == nullptr || loc < 0 || loc >= VELNOR_sk_count(name->entries)) return nullptr;
    auto *ret = static_cast<X509_NAME_ENTRY *>(VELNOR_sk_remove_at(name->entries, loc));
    // Marks the cached encodings stale, so that the next comparison or hash encodes the name
    // again.
    name->modified = 1;
    const int n = VELNOR_sk_count(name->entries);
    // n is the count after the removal, so here the last entry went and none is left to renumber.
    if (loc == n) return ret;
    // When the removed entry was alone in its RDN, the RDNs after it move
    // down by one.
    const int32_t prev = loc != 0 ? entry_at(name, loc - 1)->set : ret->set - 1;
    const int32_t next = entry_at(name, loc)->set;
    // A gap means that the RDN is now empty. Deleting index 1 from sets 0,1,2 gives prev 0 and
    // next 2, and the rest closes up to 0,1. From sets 0,1,1 next is 1, so nothing moves.
    if (prev + 1 < next)
        for (int i = loc; i < n; ++i) entry_at(name, i)->set--;
    return ret;
}

int X509_NAME_add_entry(X509_NAME *name, const X509_NAME_ENTRY *ne, int loc, int set) {
    if (name == nullptr) return 0;
    const int n = VELNOR_sk_count(name->entries);
    // An index out of range, -1 included, means append.
    if (loc > n || loc < 0) loc = n;
    name->modified = 1;
    bool shift = false;
    // With -1 the entry joins the RDN of the one before it. At the front there is none, so it
    // opens RDN 0 and the others move up.
    if (set == -1) {
        if (loc == 0) {
            set = 0;
            shift = true;
        } else {
            set = entry_at(name, loc - 1)->set;
        }
    } else {
        // set 0 opens a new RDN at loc; any other value joins the RDN of
        // the entry at loc, or opens a new last one when appending.
        shift = set == 0;
        // With sets 0,1,2 and loc 1, the new entry gets 1 either way: set 0 then shifts the rest
        // to give 0,1,2,3, while set 1 leaves 0,1,1,2. Appending gives 3.
        if (loc < n)
            set = entry_at(name, loc)->set;
        else
            set = n > 0 ? entry_at(name, loc - 1)->set + 1 : 0;
    }
    // The name stores a duplicate, so the caller still owns ne.
    vnr::handle<X509_NAME_ENTRY, X509_NAME_ENTRY_free> copy(X509_NAME_ENTRY_dup(ne));
    if (!copy) return 0;
    copy->set = set;
    if (!VELNOR_sk_insert(name->entries, copy.get(), loc)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    // The stack owns the copy only once the insertion has succeeded; until then the handle frees
    // it on failure.
    copy.release();
    // n was counted before the insertion, so n + 1 is the present count. The loop starts past the
    // new entry, which already has its final index.
    if (shift)
        for (int i = loc + 1; i < n + 1; ++i) entry_at(name, i)->set++;
    return 1;
}

int X509_NAME_add_entry_by_OBJ(X509_NAME *name, const ASN1_OBJECT *obj, int type, const unsigned char *bytes,
                               int len, int loc, int set) {
    // A temporary, freed on return, because the name keeps its own duplicate.
    vnr::handle<X509_NAME_ENTRY, X509_NAME_ENTRY_free> ne(
        X509_NAME_ENTRY_create_by_OBJ(nullptr, obj, type, bytes, len));
    return ne ? X509_NAME_add_entry(name, ne.get(), loc, set) : 0;
}

int X509_NAME_add_entry_by_NID(X509_NAME *name, int nid, int type, const unsigned char *bytes, int len, int loc,
                               int set) {
    vnr::handle<X509_NAME_ENTRY, X509_NAME_ENTRY_free> ne(
        X509_NAME_ENTRY_create_by_NID(nullptr, nid, type, bytes, len));
    return ne ? X509_NAME_add_entry(name, ne.get(), loc, set) : 0;
}

int X509_NAME_add_entry_by_txt(X509_NAME *name, const char *field, int type, const unsigned char *bytes, int len,
                               int loc, int set) {
    vnr::handle<X509_NAME_ENTRY, X509_NAME_ENTRY_free> ne(
        X509_NAME_ENTRY_create_by_txt(nullptr, field, type, bytes, len));
    return ne ? X509_NAME_add_entry(name, ne.get(), loc, set) : 0;
}

X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_txt(X509_NAME_ENTRY **ne, const char *field, int type,
                                               const unsigned char *bytes, int len) {
    vnr::handle<ASN1_OBJECT, object_free> obj(OBJ_txt2obj(field, 0));
    if (!obj) {
        VNR_RAISE_DATA(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME, "name=%s", field != nullptr ? field : "");
        return nullptr;
    }
    return X509_NAME_ENTRY_create_by_OBJ(ne, obj.get(), type, bytes, len);
}

X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_NID(X509_NAME_ENTRY **ne, int nid, int type,
                                               const unsigned char *bytes, int len) {
    vnr::handle<ASN1_OBJECT, object_free> obj(OBJ_nid2obj(nid));
    if (!obj) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_NID, nullptr);
    return X509_NAME_ENTRY_create_by_OBJ(ne, obj.get(), type, bytes, len);
}

// With ne or *ne null a new entry is made, and stored in *ne if ne is given; otherwise *ne is
// changed in place. On failure a new entry is freed and *ne stays null, but a reused one may
// already have its new object.
X509_NAME_ENTRY *X509_NAME_ENTRY_create_by_OBJ(X509_NAME_ENTRY **ne, const ASN1_OBJECT *obj, int type,
                                               const unsigned char *bytes, int len) {
    X509_NAME_ENTRY *ret = ne != nullptr ? *ne : nullptr;
    vnr::handle<X509_NAME_ENTRY, X509_NAME_ENTRY_free> made;
    if (ret == nullptr) {
        made.reset(X509_NAME_ENTRY_new());
        if (!made) return nullptr;
        ret = made.get();
    }
    // The object goes first, because for multibyte types the data step looks up the NID of the
    // entry's object.
    if (!X509_NAME_ENTRY_set_object(ret, obj)) return nullptr;
    if (!X509_NAME_ENTRY_set_data(ret, type, bytes, len)) return nullptr;
    made.release();
    if (ne != nullptr && *ne == nullptr) *ne = ret;
    return ret;
}

int X509_NAME_ENTRY_set_object(X509_NAME_ENTRY *ne, const ASN1_OBJECT *obj) {
    if (ne == nullptr || obj == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    ASN1_OBJECT_free(ne->object);
    ne->object = OBJ_dup(obj);
    return ne->object != nullptr ? 1 : 0;
}

int X509_NAME_ENTRY_set_data(X509_NAME_ENTRY *ne, int type, const unsigned char *bytes, int len) {
    if (ne == nullptr || (bytes == nullptr && len != 0)) return 0;
    // The sign test comes first because a negative type such as -1 has its high bits set and would
    // pass the flag test.
    if (type > 0 && (type & MBSTRING_FLAG))
        return ASN1_STRING_assign_by_NID(&ne->value, bytes, len, type, OBJ_object2nid(ne->object)) ? 1 : 0;
    // A negative len means NUL-terminated text. Null bytes were refused above for any nonzero len,
    // so strlen never gets a null pointer. The type choice below needs the real length.
    if (len < 0) len = static_cast<int>(std::strlen(reinterpret_cast<const char *>(bytes)));
    if (!ASN1_STRING_set(ne->value, bytes, len)) return 0;
    // V_ASN1_UNDEF leaves the string type the value already had.
    if (type != V_ASN1_UNDEF) {
        if (type == V_ASN1_APP_CHOOSE)
            ne->value->type = ASN1_PRINTABLE_choose_type(bytes, len);
        else
            ne->value->type = type;
    }
    return 1;
}

ASN1_OBJECT *X509_NAME_ENTRY_get_object(const X509_NAME_ENTRY *ne) {
    return ne == nullptr ? nullptr : ne->object;
}

ASN1_STRING *X509_NAME_ENTRY_get_data(const X509_NAME_ENTRY *ne) {
    return ne == nullptr ? nullptr : ne->value;
}

// Entries of one name with equal results belong to the same RDN. ne must not be null.
int X509_NAME_ENTRY_set(const X509_NAME_ENTRY *ne) { return ne->set; }

int X509_NAME_set(X509_NAME **xn, const X509_NAME *name) {
    // Setting a name to itself must not free it. It succeeds unless both are null.
    if (*xn == name) return *xn != nullptr;
    X509_NAME *copy = X509_NAME_dup(name);
    if (copy == nullptr) return 0;
    // The old name is freed only after the copy exists, so a failure leaves *xn as it was.
    X509_NAME_free(*xn);
    *xn = copy;
    return 1;
}

int X509_NAME_get0_der(const X509_NAME *nm, const unsigned char **pder, size_t *pderlen) {
    // Refreshes the cached encoding.
    if (i2d_X509_NAME(nm, nullptr) <= 0) return 0;
    // The pointer leads into the name's own cached encoding; the caller must not free it, nor use
    // it once the name is changed or freed.
    if (pder != nullptr) *pder = reinterpret_cast<const unsigned char *>(nm->bytes->data);
    if (pderlen != nullptr) *pderlen = nm->bytes->length;
    return 1;
}

}  // extern "C"

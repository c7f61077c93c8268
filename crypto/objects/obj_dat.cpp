// The object database over the built-in table: records, ids, names and
// contents, and the copying and freeing of object records.

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/scope_exit.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

#include "obj_dat.inc"

// The halving search of the indexes: the first equal element met wins,
// which decides between the ids that share a key ("NULL", 1.3).
template <typename Cmp>
const int32_t *index_search(const int32_t *index, size_t count, Cmp cmp) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        int c = cmp(obj_nid_table[index[mid]]);
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid + 1;
        else
            return &index[mid];
    }
    return nullptr;
}

int content_cmp(const ASN1_OBJECT *a, const ASN1_OBJECT *b) {
    if (a->length != b->length) return a->length < b->length ? -1 : 1;
    if (a->length == 0) return 0;
    return std::memcmp(a->data, b->data, static_cast<size_t>(a->length));
}

int name_cmp(const char *key, const char *name) {
    // strcmp compares as unsigned char, which is the order of the indexes.
    return std::strcmp(key, name);
}

bool is_builtin(int32_t nid) {
    return nid >= 0 && nid < kObjNumNids && (nid == 0 || obj_nid_table[nid].nid != 0);
}

}  // namespace

extern "C" {

ASN1_OBJECT *ASN1_OBJECT_new(void) {
    auto *o = static_cast<ASN1_OBJECT *>(VNR_zalloc(sizeof(ASN1_OBJECT)));
    if (o != nullptr) o->flags = VNR_OBJ_FLAG_DYNAMIC;
    return o;
}

void ASN1_OBJECT_free(ASN1_OBJECT *obj) {
    if (obj == nullptr) return;
    if (obj->flags & VNR_OBJ_FLAG_DYNAMIC_STRINGS) {
        VNR_free(const_cast<char *>(obj->sn));
        VNR_free(const_cast<char *>(obj->ln));
        obj->sn = obj->ln = nullptr;
    }
    if (obj->flags & VNR_OBJ_FLAG_DYNAMIC_DATA) {
        VNR_free(const_cast<unsigned char *>(obj->data));
        obj->data = nullptr;
        obj->length = 0;
    }
    if (obj->flags & VNR_OBJ_FLAG_DYNAMIC) VNR_free(obj);
}

ASN1_OBJECT *OBJ_dup(const ASN1_OBJECT *obj) {
    if (obj == nullptr) return nullptr;
    if (!(obj->flags & VNR_OBJ_FLAG_DYNAMIC)) return const_cast<ASN1_OBJECT *>(obj);
    ASN1_OBJECT *r = ASN1_OBJECT_new();
    if (r == nullptr) VNR_RAISE_RETURN(ERR_LIB_OBJ, ERR_R_ASN1_LIB, nullptr);
    r->flags = obj->flags | VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_STRINGS |
               VNR_OBJ_FLAG_DYNAMIC_DATA;
    vnr::scope_exit drop([&] { ASN1_OBJECT_free(r); });
    if (obj->length > 0 && obj->data != nullptr) {
        auto *d = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(obj->length)));
        if (d == nullptr) return nullptr;
        std::memcpy(d, obj->data, static_cast<size_t>(obj->length));
        r->data = d;
        r->length = obj->length;
    }
    r->nid = obj->nid;
    if (obj->ln != nullptr && (r->ln = VNR_strdup(obj->ln)) == nullptr) return nullptr;
    if (obj->sn != nullptr && (r->sn = VNR_strdup(obj->sn)) == nullptr) return nullptr;
    drop.release();
    return r;
}

ASN1_OBJECT *ASN1_OBJECT_from_parts(int32_t nid, const unsigned char *data, int32_t len,
                                    const char *sn, const char *ln) {
    ASN1_OBJECT o{};
    o.sn = sn;
    o.ln = ln;
    o.nid = nid;
    o.length = len;
    o.data = data;
    o.flags = VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_STRINGS | VNR_OBJ_FLAG_DYNAMIC_DATA;
    return OBJ_dup(&o);
}

int OBJ_compare(const ASN1_OBJECT *a, const ASN1_OBJECT *b) {
    int32_t d = a->length - b->length;
    if (d != 0) return d;
    if (a->length == 0) return 0;
    return std::memcmp(a->data, b->data, static_cast<size_t>(a->length));
}

size_t OBJ_der_length(const ASN1_OBJECT *obj) {
    return obj == nullptr || obj->length < 0 ? 0 : static_cast<size_t>(obj->length);
}

const unsigned char *OBJ_der_data(const ASN1_OBJECT *obj) {
    return obj == nullptr ? nullptr : obj->data;
}

ASN1_OBJECT *OBJ_nid2obj(int32_t nid) {
    if (is_builtin(nid)) return const_cast<ASN1_OBJECT *>(&obj_nid_table[nid]);
    ASN1_OBJECT key{};
    key.nid = nid;
    ASN1_OBJECT *r = vnr_obj_added_find(VNR_OBJ_ADDED_BY_NID, &key, 1);
    if (r == nullptr) VNR_RAISE(ERR_LIB_OBJ, OBJ_R_UNKNOWN_NID);
    return r;
}

const char *OBJ_nid2shortname(int32_t nid) {
    const ASN1_OBJECT *o = OBJ_nid2obj(nid);
    return o == nullptr ? nullptr : o->sn;
}

const char *OBJ_nid2longname(int32_t nid) {
    const ASN1_OBJECT *o = OBJ_nid2obj(nid);
    return o == nullptr ? nullptr : o->ln;
}

int32_t OBJ_sn2nid(const char *sn) {
    if (sn == nullptr) return 0;
    const int32_t *hit = index_search(obj_sn_index, kObjNameIndexSize,
                                      [sn](const ASN1_OBJECT &o) { return name_cmp(sn, o.sn); });
    if (hit != nullptr) return *hit;
    ASN1_OBJECT key{};
    key.sn = sn;
    const ASN1_OBJECT *r = vnr_obj_added_find(VNR_OBJ_ADDED_BY_SN, &key, 1);
    return r == nullptr ? 0 : r->nid;
}

int32_t OBJ_ln2nid(const char *ln) {
    if (ln == nullptr) return 0;
    const int32_t *hit = index_search(obj_ln_index, kObjNameIndexSize,
                                      [ln](const ASN1_OBJECT &o) { return name_cmp(ln, o.ln); });
    if (hit != nullptr) return *hit;
    ASN1_OBJECT key{};
    key.ln = ln;
    const ASN1_OBJECT *r = vnr_obj_added_find(VNR_OBJ_ADDED_BY_LN, &key, 1);
    return r == nullptr ? 0 : r->nid;
}

int32_t vnr_obj_obj2nid(const ASN1_OBJECT *obj, int lock) {
    if (obj == nullptr) return 0;
    if (obj->nid != 0) return obj->nid;
    if (obj->length == 0) return 0;
    const int32_t *hit = index_search(obj_content_index, kObjContentIndexSize,
                                      [obj](const ASN1_OBJECT &o) { return content_cmp(obj, &o); });
    if (hit != nullptr) return *hit;
    const ASN1_OBJECT *r = vnr_obj_added_find(VNR_OBJ_ADDED_BY_CONTENT, obj, lock);
    return r == nullptr ? 0 : r->nid;
}

int32_t OBJ_object2nid(const ASN1_OBJECT *obj) {
    return vnr_obj_obj2nid(obj, 1);
}

}  // extern "C"

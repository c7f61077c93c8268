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
    // The range is half-open, so a miss ends with lo == hi and an empty index returns nullptr
    // without calling cmp.
    size_t lo = 0, hi = count;
    while (lo < hi) {
        // The rounding of the midpoint settles which of several equal entries is returned: with
        // five entries, position 2 is tried first, even when position 1 holds the same key.
        // Changing it can change the id a shared key gives.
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

int name_cmp(const char *key, const char *name) {
    // strcmp compares as unsigned char, which is the order of the indexes.
    return std::strcmp(key, name);
}

// The content index as a hash table built at compile time: the built-in
// object of some content in one probe or a few, where the halving search
// takes about eleven comparisons (every decoded identifier is looked up).
// Each slot holds a NID + 1, 0 when empty; for contents that several ids
// share, the slot holds the id the halving search finds, so the two agree
// on every input (checked below, at compile time).
constexpr size_t kContentSlots = 4096;
// Free slots are what end the probe loops in build_content_table and hashed_content_search; in a
// full table a lookup of an absent content would never stop.
static_assert(kContentSlots >= 2 * kObjContentIndexSize, "the table stays at most half full");
static_assert(kObjNumNids < 32767, "a slot holds a NID + 1 in 16 bits");

// FNV-1a over the content bytes.
constexpr uint32_t content_hash(const unsigned char *p, int32_t n) {
    // Unsigned arithmetic wraps, which the hash relies on. With n == 0 no byte is read and the
    // starting value is returned, so p may then be null.
    uint32_t h = 2166136261u;
    for (int32_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
    return h;
}

constexpr bool content_equal(const unsigned char *a, int32_t alen, const ASN1_OBJECT &b) {
    // Comparing lengths first keeps the loop inside both buffers.
    if (alen != b.length) return false;
    for (int32_t i = 0; i < alen; ++i)
        if (a[i] != b.data[i]) return false;
    return true;
}

// The halving search of the content index, in a form the compiler can run.
constexpr int32_t halving_content_search(const unsigned char *p, int32_t n) {
    size_t lo = 0, hi = kObjContentIndexSize;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const ASN1_OBJECT &o = obj_nid_table[obj_content_index[mid]];
        // The index is ordered by length first and by bytes within one length, the same order as
        // OBJ_compare. Any two-byte content therefore sorts before any three-byte one, and bytes
        // are compared only when the lengths match.
        int c = n < o.length ? -1 : n > o.length ? 1 : 0;
        for (int32_t i = 0; c == 0 && i < n; ++i) c = p[i] < o.data[i] ? -1 : p[i] > o.data[i] ? 1 : 0;
        if (c < 0)
            hi = mid;
        else if (c > 0)
            lo = mid + 1;
        else
            return obj_content_index[mid];
    }
    return -1;
}

struct content_table {
    int16_t slot[kContentSlots];
};

constexpr content_table build_content_table() {
    content_table t{};
    for (size_t i = 0; i < kObjContentIndexSize; ++i) {
        const ASN1_OBJECT &o = obj_nid_table[obj_content_index[i]];
        // The mask replaces a modulo and works because kContentSlots is a power of two; the result
        // lies in 0 to 4095.
        size_t at = content_hash(o.data, o.length) & (kContentSlots - 1);
        bool present = false;
        // Linear probing: step on, wrapping from slot 4095 to 0, until a free slot or one that
        // already holds this same content is found.
        while (t.slot[at] != 0 && !present) {
            present = content_equal(o.data, o.length, obj_nid_table[t.slot[at] - 1]);
            if (!present) at = (at + 1) & (kContentSlots - 1);
        }
        // The id stored comes from the halving search, not from entry i, so it does not matter
        // which of several ids sharing a content is met first; the later ones find the content
        // present and are skipped. The + 1 keeps NID 0 distinct from an empty slot.
        if (!present) t.slot[at] = static_cast<int16_t>(halving_content_search(o.data, o.length) + 1);
    }
    return t;
}

constexpr content_table kContentTable = build_content_table();

// The built-in id of a content, or -1.
constexpr int32_t hashed_content_search(const unsigned char *p, int32_t n) {
    for (size_t at = content_hash(p, n) & (kContentSlots - 1);; at = (at + 1) & (kContentSlots - 1)) {
        const int16_t v = kContentTable.slot[at];
        // Nothing is removed from the table once built, so a free slot on the probe path proves
        // that the content is absent.
        if (v == 0) return -1;
        if (content_equal(p, n, obj_nid_table[v - 1])) return v - 1;
    }
}

constexpr bool table_agrees_with_search() {
    for (size_t i = 0; i < kObjContentIndexSize; ++i) {
        const ASN1_OBJECT &o = obj_nid_table[obj_content_index[i]];
        // Only indexed contents need the check: slots hold ids taken from the index, so any other
        // content matches no slot and gives -1, as it does in the halving search.
        if (hashed_content_search(o.data, o.length) != halving_content_search(o.data, o.length)) return false;
    }
    return true;
}
static_assert(table_agrees_with_search(), "the hashed content index finds what the halving search finds");

bool is_builtin(int32_t nid) {
    // A zero nid field marks an unused row of the table. Row 0 has that value legitimately, so it
    // is accepted by a test of its own.
    return nid >= 0 && nid < kObjNumNids && (nid == 0 || obj_nid_table[nid].nid != 0);
}

}  // namespace

extern "C" {

ASN1_OBJECT *ASN1_OBJECT_new(void) {
    auto *o = static_cast<ASN1_OBJECT *>(VNR_zalloc(sizeof(ASN1_OBJECT)));
    // The flag records that the structure itself is on the allocator. Names and content have
    // separate flags, still clear here, so ASN1_OBJECT_free would release the structure alone.
    if (o != nullptr) o->flags = VNR_OBJ_FLAG_DYNAMIC;
    return o;
}

void ASN1_OBJECT_free(ASN1_OBJECT *obj) {
    if (obj == nullptr) return;
    // Each flag covers one part, so a record may own its names but not its content, or neither. A
    // record with none of the three flags passes through unchanged.
    if (obj->flags & VNR_OBJ_FLAG_DYNAMIC_STRINGS) {
        VNR_free(const_cast<char *>(obj->sn));
        VNR_free(const_cast<char *>(obj->ln));
        // The structure may outlive this call when VNR_OBJ_FLAG_DYNAMIC is clear, so the released
        // pointers must not stay in it.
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
    // A record that is not dynamic is shared rather than copied: the caller gets the same pointer
    // back and must not write through it.
    if (!(obj->flags & VNR_OBJ_FLAG_DYNAMIC)) return const_cast<ASN1_OBJECT *>(obj);
    ASN1_OBJECT *r = ASN1_OBJECT_new();
    if (r == nullptr) VNR_RAISE_RETURN(ERR_LIB_OBJ, ERR_R_ASN1_LIB, nullptr);
    // Ownership is declared before anything is copied, so that the guard below also frees whatever
    // parts exist when a later allocation fails.
    r->flags = obj->flags | VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_STRINGS |
               VNR_OBJ_FLAG_DYNAMIC_DATA;
    vnr::scope_exit drop([&] { ASN1_OBJECT_free(r); });
    if (obj->length > 0 && obj->data != nullptr) {
        auto *d = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(obj->length)));
        if (d == nullptr) return nullptr;
        std::memcpy(d, obj->data, static_cast<size_t>(obj->length));
        r->data = d;
        // The length is set together with the data; a source without content leaves the copy at
        // length 0 with null data.
        r->length = obj->length;
    }
    r->nid = obj->nid;
    if (obj->ln != nullptr && (r->ln = VNR_strdup(obj->ln)) == nullptr) return nullptr;
    if (obj->sn != nullptr && (r->sn = VNR_strdup(obj->sn)) == nullptr) return nullptr;
    // From here the caller owns the copy; every earlier return lets the guard free it.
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
    // These flags do not describe the caller's buffers, which stay the caller's. They make OBJ_dup
    // take the deep copy path instead of returning the address of this local record, which is
    // itself never passed to ASN1_OBJECT_free.
    o.flags = VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_STRINGS | VNR_OBJ_FLAG_DYNAMIC_DATA;
    return OBJ_dup(&o);
}

int OBJ_compare(const ASN1_OBJECT *a, const ASN1_OBJECT *b) {
    int32_t d = a->length - b->length;
    // Length decides before content, so lengths 2 and 5 give -3 whatever the bytes are.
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
    // The result points into the constant table itself, hence the cast; callers must treat it as
    // read-only.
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
    // The built-in names are searched before the added ones, so a built-in object wins if both
    // have the name. An unknown name gives 0 without raising an error.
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
    // An id already in the record is believed without looking at the content. Only records with
    // nid 0, such as the key built in vnr_c2i_ASN1_OBJECT, reach the searches.
    if (obj->nid != 0) return obj->nid;
    if (obj->length == 0) return 0;
    if (obj->data != nullptr) {
        const int32_t hit = hashed_content_search(obj->data, obj->length);
        // The test is >= 0 because hashed_content_search reports a miss as -1, whereas this
        // function reports it as 0.
        if (hit >= 0) return hit;
    }
    const ASN1_OBJECT *r = vnr_obj_added_find(VNR_OBJ_ADDED_BY_CONTENT, obj, lock);
    return r == nullptr ? 0 : r->nid;
}

int32_t OBJ_object2nid(const ASN1_OBJECT *obj) {
    return vnr_obj_obj2nid(obj, 1);
}

}  // extern "C"

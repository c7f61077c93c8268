// The table of objects added at run time: each added object is entered once
// per key it has (content, short name, long name, id), all entries pointing
// to one record that the table owns.

#include "internal/area.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/init_hook_table.h"
#include "internal/mem.h"
#include "internal/objects.h"
#include "internal/scope_exit.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/init.h"
#include "dravik/lhash.h"

#include <climits>
#include <cstring>

namespace {

// Keeps the objects registered at run time in one hash table, shared under a read-write lock that
// is made on first use. Adding duplicates the caller's object and enters one small record per key,
// all pointing to the same duplicate. A find builds a temporary record of the wanted kind and lets
// the hash and compare callbacks match only that key. Clean-up has to count how many records share
// an object before it can free it.
constexpr int kReasonReadLock = 0xC010F;   // "unable to get read lock"
constexpr int kReasonWriteLock = 0xC0110;  // "unable to get write lock"
constexpr int kReasonCryptoLib = 0x8000F;  // "CRYPTO lib"
// Matches no real kind, so added_compare finds an entry marked with it unequal to every key that
// is searched for.
constexpr int kKindSuperseded = -1;
// BIO_gets stores at most 511 characters and a terminator in a buffer of this size, so writing
// buf[i] stays in bounds.
constexpr int kLineMax = 512;

// One key of an object. Kind selects the field of obj that is hashed and compared; obj is shared
// by up to four entries.
struct added_entry {
    int32_t kind;
    ASN1_OBJECT *obj;
};

vnr_objects_block &blk() {
    return vnr_g().objects;
}

uint32_t added_hash(const void *v) {
    const auto *ca = static_cast<const added_entry *>(v);
    const ASN1_OBJECT *a = ca->obj;
    uint32_t ret = 0;
    switch (ca->kind) {
    case VNR_OBJ_ADDED_BY_CONTENT: {
        ret = static_cast<uint32_t>(a->length) << 20;
        // The shift cycles through 0, 3, 6 and so on to 21, then starts again at the ninth byte.
        // Content 2A 03 gives 0x200000 ^ 0x2A ^ 0x18 = 0x200032.
        for (int32_t i = 0; i < a->length; i++) ret ^= static_cast<uint32_t>(a->data[i]) << ((i * 3) % 24);
        break;
    }
    case VNR_OBJ_ADDED_BY_SN:
        ret = VELNOR_lh_string_hash(a->sn);
        break;
    case VNR_OBJ_ADDED_BY_LN:
        ret = VELNOR_lh_string_hash(a->ln);
        break;
    case VNR_OBJ_ADDED_BY_NID:
        ret = static_cast<uint32_t>(a->nid);
        break;
    default:
        return 0;
    }
    // The top two bits hold the kind, so one object's entries get different hashes. This works for
    // kinds 0 to 3 only.
    return (ret & 0x3FFFFFFFu) | (static_cast<uint32_t>(ca->kind) << 30);
}

int added_compare(const void *va, const void *vb) {
    const auto *ca = static_cast<const added_entry *>(va);
    const auto *cb = static_cast<const added_entry *>(vb);
    if (ca->kind != cb->kind) return ca->kind - cb->kind;
    const ASN1_OBJECT *a = ca->obj, *b = cb->obj;
    switch (ca->kind) {
    case VNR_OBJ_ADDED_BY_CONTENT: {
        int i = a->length - b->length;
        // Lengths are compared first, so memcmp sees equal sizes, and it is not called at all for
        // empty content.
        if (i != 0 || a->length == 0) return i;
        return std::memcmp(a->data, b->data, static_cast<size_t>(a->length));
    }
    case VNR_OBJ_ADDED_BY_SN:
        if (a->sn == nullptr) return -1;
        if (b->sn == nullptr) return 1;
        return std::strcmp(a->sn, b->sn);
    case VNR_OBJ_ADDED_BY_LN:
        if (a->ln == nullptr) return -1;
        if (b->ln == nullptr) return 1;
        return std::strcmp(a->ln, b->ln);
    case VNR_OBJ_ADDED_BY_NID:
        return a->nid - b->nid;
    default:
        return 0;
    }
}

void make_lock() {
    vnr_objects_block &b = blk();
    b.added_lock = CRYPTO_lock_create();
    // Recorded separately because the once call reports that make_lock ran, not that it got a
    // lock.
    b.added_lock_made = b.added_lock != nullptr;
}

// Objects of the configuration file exist before the first miss is
// answered; then the lock is made once.
bool ensure_lock() {
    (void)VELNOR_init_crypto(VELNOR_INIT_LOAD_CONFIG, nullptr);
    vnr_objects_block &b = blk();
    if (!CRYPTO_once_run(&b.added_once, make_lock) || !b.added_lock_made) return false;
    return true;
}

bool lock_read() {
    // ensure_lock comes before the lock is taken, since loading the configuration may itself add
    // objects and so need the write lock.
    if (!ensure_lock() || !CRYPTO_lock_read(blk().added_lock)) {
        VNR_RAISE_RETURN(ERR_LIB_OBJ, kReasonReadLock, false);
    }
    return true;
}

bool lock_write() {
    if (!ensure_lock() || !CRYPTO_lock_write(blk().added_lock)) {
        VNR_RAISE_RETURN(ERR_LIB_OBJ, kReasonWriteLock, false);
    }
    return true;
}

void unlock() {
    CRYPTO_lock_release(blk().added_lock);
}

// First of three passes over the table at clean-up. It turns nid into a use counter starting at 0
// and sets the flags that adding had cleared, so that ASN1_OBJECT_free will release the record.
void cleanup_mark(void *v) {
    auto *e = static_cast<added_entry *>(v);
    e->obj->nid = 0;
    e->obj->flags |= VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_STRINGS | VNR_OBJ_FLAG_DYNAMIC_DATA;
}

// Second pass: counts the entries of each object. It must follow a complete first pass, or a later
// mark would reset a count already begun.
void cleanup_count(void *v) {
    static_cast<added_entry *>(v)->obj->nid++;
}

void cleanup_free(void *v) {
    auto *e = static_cast<added_entry *>(v);
    // An object with four entries was counted to 4 and is freed at the fourth entry, when no other
    // entry points to it.
    if (--e->obj->nid == 0) ASN1_OBJECT_free(e->obj);
    VNR_free(e);
}

bool is_space(char c) {
    return vnr_ctype_check(static_cast<unsigned char>(c), VNR_CTYPE_SPACE) != 0;
}

}  // namespace

extern "C" {

// Returns the table's own record, which the caller must not free, or null. Only the key's field
// for the given kind has to be filled in. Pass 0 for lock when the lock is already held.
ASN1_OBJECT *vnr_obj_added_find(enum vnr_obj_added_kind kind, const ASN1_OBJECT *key, int lock) {
    if (lock && !lock_read()) return nullptr;
    vnr::scope_exit release([&] {
        if (lock) unlock();
    });
    vnr_objects_block &b = blk();
    if (b.added == nullptr) return nullptr;
    added_entry ad{kind, const_cast<ASN1_OBJECT *>(key)};
    auto *adp = static_cast<added_entry *>(VELNOR_lh_lookup(b.added, &ad));
    return adp != nullptr ? adp->obj : nullptr;
}

int32_t OBJ_allocate_nids(int32_t num) {
    // Returns the first of num consecutive ids: with next_nid at 1300 and num 3, the caller owns
    // 1300 to 1302. The atomic step needs no table lock.
    return __atomic_fetch_add(&blk().next_nid, num, __ATOMIC_SEQ_CST);
}

// Adds a duplicate of obj and returns its nid, or 0 on failure with the table's entries as they
// were. Pass 0 for lock only while holding the write lock, as OBJ_create does.
int32_t vnr_obj_add_object(const ASN1_OBJECT *obj, int lock) {
    ASN1_OBJECT *o = OBJ_dup(obj);
    if (o == nullptr) return 0;
    added_entry *ao[4] = {nullptr, nullptr, nullptr, nullptr};
    added_entry *displaced[4] = {nullptr, nullptr, nullptr, nullptr};
    // Until the object is in the table, an exit frees what was made for it.
    vnr::scope_exit drop([&] {
        for (added_entry *e : ao) VNR_free(e);
        ASN1_OBJECT_free(o);
    });
    vnr_objects_block &b = blk();

    // All entries are allocated before the lock is taken, so running out of memory here leaves the
    // table untouched. The id entry is always made, the others only for keys the object has.
    bool ok = (ao[VNR_OBJ_ADDED_BY_NID] = static_cast<added_entry *>(VNR_alloc(sizeof(added_entry)))) != nullptr;
    if (ok && o->length != 0 && obj->data != nullptr)
        ok = (ao[VNR_OBJ_ADDED_BY_CONTENT] = static_cast<added_entry *>(VNR_alloc(sizeof(added_entry)))) != nullptr;
    if (ok && o->sn != nullptr)
        ok = (ao[VNR_OBJ_ADDED_BY_SN] = static_cast<added_entry *>(VNR_alloc(sizeof(added_entry)))) != nullptr;
    if (ok && o->ln != nullptr)
        ok = (ao[VNR_OBJ_ADDED_BY_LN] = static_cast<added_entry *>(VNR_alloc(sizeof(added_entry)))) != nullptr;
    if (!ok) return 0;

    if (lock && !lock_write()) return 0;
    // Declared after drop and so run before it: the lock is released first, then the unused
    // entries are freed.
    vnr::scope_exit release([&] {
        if (lock) unlock();
    });
    if (b.added == nullptr) {
        b.added = VELNOR_lh_create(added_hash, added_compare);
        if (b.added == nullptr) VNR_RAISE_RETURN(ERR_LIB_OBJ, kReasonCryptoLib, 0);
    }
    for (int i = VNR_OBJ_ADDED_BY_CONTENT; i <= VNR_OBJ_ADDED_BY_NID; i++) {
        if (ao[i] == nullptr) continue;
        ao[i]->kind = i;
        ao[i]->obj = o;
        // Looked up before the insertion, because adding an equal key would push the older entry
        // out of the table and clean-up would never see it.
        displaced[i] = static_cast<added_entry *>(VELNOR_lh_lookup(b.added, ao[i]));
        // The older entry stays in the table, so that its object is still
        // freed at clean-up, but can no longer be found.
        if (displaced[i] != nullptr) displaced[i]->kind = kKindSuperseded;
        VELNOR_lh_add(b.added, ao[i]);
        if (VELNOR_lh_failed(b.added)) {
            if (displaced[i] != nullptr) displaced[i]->kind = i;
            // Undoes the earlier keys. Our entry is removed while the older one is still marked
            // superseded, so the removal cannot hit the wrong one; only then does the older entry
            // become findable again.
            for (int j = i - 1; j >= VNR_OBJ_ADDED_BY_CONTENT; j--) {
                if (ao[j] == nullptr) continue;
                VELNOR_lh_remove(b.added, ao[j]);
                if (displaced[j] != nullptr) displaced[j]->kind = j;
            }
            VNR_RAISE_RETURN(ERR_LIB_OBJ, kReasonCryptoLib, 0);
        }
    }
    // With these flags cleared, an ASN1_OBJECT_free by someone who was handed the record does not
    // release it. Clean-up sets them again.
    o->flags &= ~(VNR_OBJ_FLAG_DYNAMIC | VNR_OBJ_FLAG_DYNAMIC_STRINGS | VNR_OBJ_FLAG_DYNAMIC_DATA);
    // From here on the table owns the object and its entries.
    drop.release();
    return o->nid;
}

int32_t OBJ_register_object(const ASN1_OBJECT *obj) {
    return vnr_obj_add_object(obj, 1);
}

// Creates an object from dotted text and names, any of which may be null but not all, and returns
// its new id or 0.
int32_t OBJ_create(const char *oid, const char *sn, const char *ln) {
    if (oid == nullptr && sn == nullptr && ln == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_OBJ, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    }
    if ((sn != nullptr && OBJ_sn2nid(sn) != 0) || (ln != nullptr && OBJ_ln2nid(ln) != 0)) {
        VNR_RAISE_RETURN(ERR_LIB_OBJ, OBJ_R_OID_EXISTS, 0);
    }
    ASN1_OBJECT *tmp;
    if (oid != nullptr) {
        // The 1 restricts the text to the dotted form, so a known name is not accepted as an
        // identifier.
        tmp = OBJ_txt2obj(oid, 1);
        if (tmp == nullptr) return 0;
    } else {
        tmp = ASN1_OBJECT_new();
        if (tmp == nullptr) VNR_RAISE_RETURN(ERR_LIB_OBJ, ERR_R_ASN1_LIB, 0);
    }
    // The lock stays held from the identifier check to the insertion, so no other thread can add
    // the same identifier in between. That is why the add below is told not to lock.
    if (!lock_write()) {
        ASN1_OBJECT_free(tmp);
        return 0;
    }
    int32_t ok = 0;
    if (oid != nullptr && vnr_obj_obj2nid(tmp, 0) != 0) {
        VNR_RAISE(ERR_LIB_OBJ, OBJ_R_OID_EXISTS);
    } else {
        // tmp is a fresh record here: a registered identifier was refused above.
        tmp->nid = OBJ_allocate_nids(1);
        if (tmp->nid != 0) {
            tmp->sn = sn;
            tmp->ln = ln;
            ok = vnr_obj_add_object(tmp, 0);
            // The names belong to the caller and were lent to tmp for the call. They are taken out
            // so that freeing tmp cannot touch them.
            tmp->sn = nullptr;
            tmp->ln = nullptr;
        }
    }
    unlock();
    ASN1_OBJECT_free(tmp);
    return ok;
}

int OBJ_create_from_lines(BIO *in) {
    int num = 0;
    char buf[kLineMax];
    for (;;) {
        int i = BIO_gets(in, buf, kLineMax);
        if (i <= 0) return num;
        buf[i] = '\0';
        // Only a real line end is removed: a last line without one keeps
        // all its characters.
        if (buf[i - 1] == '\n') {
            buf[--i] = '\0';
            if (i > 0 && buf[i - 1] == '\r') buf[--i] = '\0';
        }
        // An empty line or one starting with a character such as '#' ends the input and is not
        // skipped.
        if (!vnr_ctype_check(static_cast<unsigned char>(buf[0]), VNR_CTYPE_ALNUM)) return num;
        char *o = buf, *s = buf, *l = nullptr;
        while (vnr_char_is_digit(static_cast<unsigned char>(*s)) || *s == '.') s++;
        if (*s != '\0') {
            *s++ = '\0';
            while (is_space(*s)) s++;
            if (*s == '\0') {
                s = nullptr;
            } else {
                l = s;
                while (*l != '\0' && !is_space(*l)) l++;
                if (*l != '\0') {
                    *l++ = '\0';
                    while (is_space(*l)) l++;
                    if (*l == '\0') l = nullptr;
                } else {
                    l = nullptr;
                }
            }
        } else {
            s = nullptr;
        }
        // A line that starts with a letter gets here with an empty identifier, because no digit or
        // dot was passed over.
        if (*o == '\0') return num;
        if (!OBJ_create(o, s, l)) return num;
        num++;
    }
}

// Takes no lock, since it destroys the lock itself; no other thread may be using the table by
// then.
void vnr_obj_table_cleanup(void) {
    vnr_objects_block &b = blk();
    if (b.added != nullptr) {
        VELNOR_lh_set_shrink_load(b.added, 0);
        // The order of mark, count and free is essential, and each pass must finish before the
        // next starts. Superseded entries are still in the table and are counted and freed too.
        VELNOR_lh_for_each(b.added, cleanup_mark);
        VELNOR_lh_for_each(b.added, cleanup_count);
        VELNOR_lh_for_each(b.added, cleanup_free);
        VELNOR_lh_destroy(b.added);
        b.added = nullptr;
    }
    CRYPTO_lock_destroy(b.added_lock);
    b.added_lock = nullptr;
    b.added_lock_made = 0;
}

}  // extern "C"

// The library clean-up's step for the object database.  The name registry
// and the run-time signature triples are released here too (both clean-ups
// do nothing when called a second time).
void vnr_obj_cleanup(void) {
    // A negative type selects the full teardown of the name registry, with its functions and lock.
    OBJ_NAME_remove_type(-1);
    OBJ_sigid_table_cleanup();
    vnr_obj_table_cleanup();
}

extern "C" {

// The table must already be sorted in the order cmp defines, as a binary search requires.
const void *OBJ_bsearch_table(const void *key, const void *base, int num, size_t size,
                              VNR_OBJ_compare_fn cmp) {
    return vnr_binary_search(key, base, num, size, vnr::outside(cmp), 0);
}

const void *OBJ_bsearch_table_ex(const void *key, const void *base, int num, size_t size,
                                 VNR_OBJ_compare_fn cmp, int flags) {
    return vnr_binary_search(key, base, num, size, vnr::outside(cmp), flags);
}

}  // extern "C"

// The extension method table: the built-in methods sorted by NID, the
// methods added at run time, and the decoding and encoding of extension
// values through them (RFC 5280 4.2).  Built-in methods are looked up by
// binary search and cannot be overridden; the run-time list is searched
// only on a miss.  Additions are not locked: add methods before several
// threads work with extensions.

#include "internal/x509v3.h"
#include "internal/x509v3_types.h"

#include "dravik/objects.h"

#include "internal/area.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"

#include <climits>
#include <cstring>

namespace {

// Finds the method for an extension's NID and uses it to turn extension values into DER and back,
// and to read or change a list of extensions. Lookups go through X509V3_EXT_get_nid, which tries
// the constant table and then the list kept in the library's global state. Decoding and encoding
// prefer a method's ASN.1 item and fall back to its d2i and i2d functions. X509V3_add1_i2d builds
// on the encoder to add, replace or delete an entry. X509V3_EXT_cleanup empties the run-time list,
// after which aliases obtained earlier are no longer valid.
struct method_row {
    int nid;
    const X509V3_EXT_METHOD *method;
};

#define VNR_V3_TABLE_ROW(nid, record) {nid, &record},
// The closing row keeps the table non-empty while rows are still arriving.
constexpr method_row kStandard[] = {VNR_V3_METHOD_ROWS(VNR_V3_TABLE_ROW){INT_MAX, nullptr}};
#undef VNR_V3_TABLE_ROW
// Leaves out the closing row, whose method is null, so that a lookup never returns it.
constexpr int kStandardCount = static_cast<int>(sizeof kStandard / sizeof kStandard[0]) - 1;

// The loop runs up to and including the closing INT_MAX row, so the last real NID is checked too.
// Using >= rejects duplicates as well as disorder, either of which would mislead the binary
// search.
constexpr bool rows_ascend() {
    for (int i = 1; i <= kStandardCount; i++)
        if (kStandard[i - 1].nid >= kStandard[i].nid) return false;
    return true;
}
static_assert(rows_ascend(), "the built-in extension methods must ascend by NID, one row per NID");

// Narrows [lo, hi) to the first row whose NID is not below nid, then tests that row for equality.
// With rows 72, 85, 88 and nid 85: mid 1 sets hi to 1, mid 0 sets lo to 1, and row 1 matches. A
// nid above all rows ends with lo at kStandardCount, which the bound check catches before the row
// is read.
const X509V3_EXT_METHOD *standard_lookup(int nid) {
    int lo = 0, hi = kStandardCount;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (kStandard[mid].nid < nid)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < kStandardCount && kStandard[lo].nid == nid ? kStandard[lo].method : nullptr;
}

// The list hands over pointers to its elements, which are themselves method pointers, hence the
// double indirection.
int method_cmp(const void *a, const void *b) {
    const auto *ma = *static_cast<const X509V3_EXT_METHOD *const *>(a);
    const auto *mb = *static_cast<const X509V3_EXT_METHOD *const *>(b);
    return ma->ext_nid < mb->ext_nid ? -1 : ma->ext_nid > mb->ext_nid;
}

// Returns a reference so that callers can create the list in place or reset it to null.
VELNOR_SK *&ext_list() { return vnr_g().x509v3.ext_list; }

// The value's encoding, in a new buffer; the length or -1.
int encode_value(const X509V3_EXT_METHOD *method, void *value, unsigned char **out) {
    if (method->it != nullptr) {
        *out = nullptr;
        const int len = ASN1_item_encode(static_cast<const ASN1_VALUE *>(value), out, method->it());
        return len < 0 ? -1 : len;
    }
    // A method with neither an item nor an i2d cannot be encoded. The result -2 is kept apart from
    // -1 for a failed allocation, so that X509V3_EXT_i2d does not raise a second error for it.
    if (method->i2d == nullptr) return -1;
    // The first i2d call only measures; the second writes through p, which it advances, so buf
    // keeps the start of the buffer.
    const int len = method->i2d(value, nullptr);
    if (len <= 0) return -1;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(len)));
    if (buf == nullptr) return -2;
    unsigned char *p = buf;
    method->i2d(value, &p);
    *out = buf;
    return len;
}

}  // namespace

extern "C" {

const X509V3_EXT_METHOD *X509V3_EXT_get_nid(int nid) {
    if (nid < 0) return nullptr;
    if (const X509V3_EXT_METHOD *m = standard_lookup(nid)) return m;
    VELNOR_SK *list = ext_list();
    if (list == nullptr) return nullptr;
    // Appending may leave the list unsorted, so it is sorted on the next lookup that misses the
    // table. A lookup can therefore modify shared state.
    if (!VELNOR_sk_sorted(list)) VELNOR_sk_qsort(list);
    // Only ext_nid needs a value in the key, as method_cmp reads nothing else.
    X509V3_EXT_METHOD key{};
    key.ext_nid = nid;
    const int i = VELNOR_sk_index_of(list, &key);
    return i < 0 ? nullptr : static_cast<const X509V3_EXT_METHOD *>(VELNOR_sk_get(list, i));
}

const X509V3_EXT_METHOD *X509V3_EXT_get(X509_EXTENSION *ext) {
    const int nid = OBJ_object2nid(X509_EXTENSION_get_object(ext));
    return nid == NID_undef ? nullptr : X509V3_EXT_get_nid(nid);
}

// The list keeps the caller's pointer, so the method must outlive its use there; cleanup frees
// only those marked X509V3_EXT_DYNAMIC.
int X509V3_EXT_add(X509V3_EXT_METHOD *ext) {
    VELNOR_SK *&list = ext_list();
    if (list == nullptr && (list = VELNOR_sk_create(method_cmp)) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    if (!VELNOR_sk_append(list, ext)) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    return 1;
}

// The array must end with an entry whose ext_nid is -1. If one addition fails, the earlier ones
// stay in the list.
int X509V3_EXT_add_list(X509V3_EXT_METHOD *extlist) {
    for (; extlist->ext_nid != -1; extlist++)
        if (!X509V3_EXT_add(extlist)) return 0;
    return 1;
}

int X509V3_EXT_add_alias(int nid_to, int nid_from) {
    const X509V3_EXT_METHOD *from = X509V3_EXT_get_nid(nid_from);
    if (from == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_EXTENSION_NOT_FOUND, 0);
    auto *copy = static_cast<X509V3_EXT_METHOD *>(VNR_alloc(sizeof(X509V3_EXT_METHOD)));
    if (copy == nullptr) return 0;
    *copy = *from;
    copy->ext_nid = nid_to;
    // Marks the copy as heap memory so that X509V3_EXT_cleanup frees it; methods added by callers
    // are left alone.
    copy->ext_flags |= X509V3_EXT_DYNAMIC;
    if (!X509V3_EXT_add(copy)) {
        VNR_free(copy);
        return 0;
    }
    return 1;
}

void X509V3_EXT_cleanup(void) {
    VELNOR_SK *&list = ext_list();
    VELNOR_sk_destroy_all(list, [](void *m) {
        auto *method = static_cast<X509V3_EXT_METHOD *>(m);
        if (method->ext_flags & X509V3_EXT_DYNAMIC) VNR_free(method);
    });
    // With the pointer reset, a later X509V3_EXT_add starts a new list instead of using the
    // destroyed one.
    list = nullptr;
}

int X509V3_add_standard_extensions(void) { return 1; }

void *X509V3_EXT_d2i(X509_EXTENSION *ext) {
    const X509V3_EXT_METHOD *method = X509V3_EXT_get(ext);
    if (method == nullptr) return nullptr;
    const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(ext);
    // The decoder advances the pointer it is given, so it gets a copy and the extension's own data
    // pointer stays put.
    const unsigned char *p = data->data;
    if (method->it != nullptr)
        return ASN1_item_decode(nullptr, &p, data->length, method->it());
    return method->d2i != nullptr ? method->d2i(nullptr, &p, data->length) : nullptr;
}

// With idx the search starts after *idx and stops at the first match: for matches at 0 and 3,
// starting from -1, successive calls set 0, 3 and then -1. Without idx the whole list is scanned,
// and crit reports -1 for absent or -2 for repeated.
void *X509V3_get_d2i(const VELNOR_SK *x, int nid, int *crit, int *idx) {
    if (x == nullptr) {
        if (idx != nullptr) *idx = -1;
        if (crit != nullptr) *crit = -1;
        return nullptr;
    }
    int start = idx != nullptr ? *idx + 1 : 0;
    if (start < 0) start = 0;
    X509_EXTENSION *found = nullptr;
    const int n = VELNOR_sk_count(x);
    for (int i = start; i < n; i++) {
        auto *ex = static_cast<X509_EXTENSION *>(VELNOR_sk_get(x, i));
        if (OBJ_object2nid(X509_EXTENSION_get_object(ex)) != nid) continue;
        if (idx != nullptr) {
            *idx = i;
            found = ex;
            break;
        }
        if (found != nullptr) {
            // Without an index a second occurrence is ambiguous.
            if (crit != nullptr) *crit = -2;
            return nullptr;
        }
        found = ex;
    }
    if (found == nullptr) {
        if (idx != nullptr) *idx = -1;
        if (crit != nullptr) *crit = -1;
        return nullptr;
    }
    // Set before decoding, so a null result with crit at 0 or above means the extension is present
    // but could not be decoded. check_cert_names relies on this difference from -1.
    if (crit != nullptr) *crit = X509_EXTENSION_get_critical(found);
    return X509V3_EXT_d2i(found);
}

X509_EXTENSION *X509V3_EXT_i2d(int ext_nid, int crit, void *ext_struc) {
    const X509V3_EXT_METHOD *method = X509V3_EXT_get_nid(ext_nid);
    if (method == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_UNKNOWN_EXTENSION, nullptr);
    unsigned char *der = nullptr;
    const int len = encode_value(method, ext_struc, &der);
    if (len == -2) return nullptr;  // the allocator reported it
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    vnr::handle<ASN1_OCTET_STRING, ASN1_OCTET_STRING_free> oct(ASN1_OCTET_STRING_new());
    if (!oct) {
        // The octet string does not own the encoding until ASN1_STRING_adopt below, so it must be
        // freed by hand here.
        VNR_free(der);
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_ASN1_LIB, nullptr);
    }
    ASN1_STRING_adopt(oct.get(), der, len);
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, ext_nid, crit, oct.get());
    if (ext == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_X509V3_LIB, nullptr);
    return ext;
}

// Returns 1 when done, 0 when the operation is refused or the extension cannot be created, and -1
// when changing the list fails. With no match, the default, keep and plain replace operations all
// append.
int X509V3_add1_i2d(VELNOR_SK **x, int nid, void *value, int crit, unsigned long flags) {
    const unsigned long op = flags & X509V3_ADD_OP_MASK;
    const bool silent = (flags & X509V3_ADD_SILENT) != 0;
    // Appending skips the search and leaves this at -1, so a second extension with the same NID
    // can be added.
    int at = -1;
    if (op != X509V3_ADD_APPEND) {
        at = X509v3_get_ext_by_NID(*x, nid, -1);
        if (at < -1) at = -1;  // an unknown NID is not found
    }
    if (at >= 0) {
        if (op == X509V3_ADD_KEEP_EXISTING) return 1;
        if (op == X509V3_ADD_DEFAULT) {
            if (!silent) VNR_RAISE(ERR_LIB_X509V3, X509V3_R_EXTENSION_EXISTS);
            return 0;
        }
        if (op == X509V3_ADD_DELETE) {
            X509_EXTENSION *old = X509v3_delete_ext(*x, at);
            if (old == nullptr) return -1;
            X509_EXTENSION_free(old);
            return 1;
        }
    } else if (op == X509V3_ADD_REPLACE_EXISTING || op == X509V3_ADD_DELETE) {
        if (!silent) VNR_RAISE(ERR_LIB_X509V3, X509V3_R_EXTENSION_NOT_FOUND);
        return 0;
    }
    // The new extension is built before the list is touched, so a value that cannot be encoded
    // leaves the list as it was.
    vnr::handle<X509_EXTENSION, X509_EXTENSION_free> ext(X509V3_EXT_i2d(nid, crit, value));
    if (!ext) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_ERROR_CREATING_EXTENSION, 0);
    if (at >= 0) {
        // Replacing: the new extension takes the old one's place.
        X509_EXTENSION *old = static_cast<X509_EXTENSION *>(VELNOR_sk_get(*x, at));
        if (VELNOR_sk_set(*x, at, ext.get()) == nullptr) return -1;
        // The list owns the new extension only once the set has succeeded; releasing it earlier
        // would leak it on the failure return.
        ext.release();
        X509_EXTENSION_free(old);
        return 1;
    }
    // Holds a list created here until the append succeeds. On failure it is destroyed and *x stays
    // null.
    vnr::handle<VELNOR_SK, VELNOR_sk_destroy> made;
    VELNOR_SK *list = *x;
    if (list == nullptr) {
        made.reset(VELNOR_sk_create_empty());
        if (!made) return -1;
        list = made.get();
    }
    if (!VELNOR_sk_append(list, ext.get())) return -1;
    ext.release();
    if (*x == nullptr) *x = made.release();
    return 1;
}

}  // extern "C"

// The library's stop frees the methods added at run time.
void vnr_x509v3_stop(void) { X509V3_EXT_cleanup(); }

// The extension record's fields and the position-based operations on lists
// of extensions (RFC 5280 4.2), on which the certificate, revocation-list and
// revoked-entry extension families are built.  The operations copy what they
// store and mark nothing modified.

#include "internal/x509_ext.h"

#include "dravik/objects.h"

#include "internal/err.h"
#include "internal/handle.h"

namespace {

// Stored for any nonzero crit, so 1 and 7 both become 255. Code here tests the field only for
// being above zero.
constexpr int kCriticalTrue = 255;

using ext_owner = vnr::handle<X509_EXTENSION, X509_EXTENSION_free>;

// Turns the previous hit into the next index to look at: 2 gives 3, while -1 and anything below it
// give 0, the start of the list.
int start_after(int lastpos) { return lastpos < -1 ? 0 : lastpos + 1; }

X509_EXTENSION *ext_at(const VELNOR_SK *x, int i) { return static_cast<X509_EXTENSION *>(VELNOR_sk_get(x, i)); }

}  // namespace

extern "C" {

// Frees the extensions as well as the stack, so it suits only a list that owns its entries.
void vnr_x509_extension_list_free(VELNOR_SK *list) {
    VELNOR_sk_destroy_all(list, [](void *e) { X509_EXTENSION_free(static_cast<X509_EXTENSION *>(e)); });
}

// ---- one extension ------------------------------------------------------------

X509_EXTENSION *X509_EXTENSION_create_by_NID(X509_EXTENSION **ex, int nid, int crit, const ASN1_OCTET_STRING *data) {
    const ASN1_OBJECT *obj = OBJ_nid2obj(nid);
    if (obj == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_NID, nullptr);
    return X509_EXTENSION_create_by_OBJ(ex, obj, crit, data);
}

// Fills the caller's record when ex points to one, otherwise a new one. The result is the same
// record that *ex holds, not a second one to free.
X509_EXTENSION *X509_EXTENSION_create_by_OBJ(X509_EXTENSION **ex, const ASN1_OBJECT *obj, int crit,
                                             const ASN1_OCTET_STRING *data) {
    // Owns only a record allocated here, so an early return frees that one and never the caller's.
    ext_owner made;
    X509_EXTENSION *ret = ex != nullptr ? *ex : nullptr;
    if (ret == nullptr) {
        made.reset(X509_EXTENSION_new());
        if (!made) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
        ret = made.get();
    }
    if (!X509_EXTENSION_set_object(ret, obj) || !X509_EXTENSION_set_critical(ret, crit) ||
        !X509_EXTENSION_set_data(ret, data))
        return nullptr;
    // Published only after all three fields are set, so a failed call leaves a null *ex null.
    if (ex != nullptr && *ex == nullptr) *ex = ret;
    made.release();
    return ret;
}

int X509_EXTENSION_set_object(X509_EXTENSION *ex, const ASN1_OBJECT *obj) {
    if (ex == nullptr || obj == nullptr) return 0;
    ASN1_OBJECT_free(ex->object);
    ex->object = OBJ_dup(obj);
    return ex->object != nullptr;
}

int X509_EXTENSION_set_critical(X509_EXTENSION *ex, int crit) {
    if (ex == nullptr) return 0;
    ex->critical = crit ? kCriticalTrue : 0;
    return 1;
}

int X509_EXTENSION_set_data(X509_EXTENSION *ex, const ASN1_OCTET_STRING *data) {
    if (ex == nullptr || data == nullptr) return 0;
    return ASN1_OCTET_STRING_assign(&ex->value, data->data, data->length);
}

ASN1_OBJECT *X509_EXTENSION_get_object(const X509_EXTENSION *ex) { return ex != nullptr ? ex->object : nullptr; }

// The pointer leads into the record itself: it lasts no longer than ex, and writes through it
// change the extension.
ASN1_OCTET_STRING *X509_EXTENSION_get_data(const X509_EXTENSION *ex) {
    return ex != nullptr ? const_cast<ASN1_OCTET_STRING *>(&ex->value) : nullptr;
}

// Zero and negative values both read as not critical. The result is exactly 0 or 1, which the
// search by criticality compares against.
int X509_EXTENSION_get_critical(const X509_EXTENSION *ex) { return ex != nullptr && ex->critical > 0 ? 1 : 0; }

// ---- lists --------------------------------------------------------------------

int X509v3_get_ext_count(const VELNOR_SK *x) { return x == nullptr ? 0 : VELNOR_sk_count(x); }

// Returns -2 for a NID without an object, before the list is looked at.
int X509v3_get_ext_by_NID(const VELNOR_SK *x, int nid, int lastpos) {
    const ASN1_OBJECT *obj = vnr_x509_lookup_object(nid);
    if (obj == nullptr) return -2;
    return X509v3_get_ext_by_OBJ(x, obj, lastpos);
}

int X509v3_get_ext_by_OBJ(const VELNOR_SK *x, const ASN1_OBJECT *obj, int lastpos) {
    return vnr_x509_find_object<X509_EXTENSION>(x, obj, lastpos);
}

int X509v3_get_ext_by_critical(const VELNOR_SK *x, int crit, int lastpos) {
    if (x == nullptr) return -1;
    // Reduced to 0 or 1 to match the getter, so a crit of 5 finds critical entries too.
    const int want = crit != 0;
    const int n = VELNOR_sk_count(x);
    for (int i = start_after(lastpos); i < n; i++)
        if (X509_EXTENSION_get_critical(ext_at(x, i)) == want) return i;
    return -1;
}

X509_EXTENSION *X509v3_get_ext(const VELNOR_SK *x, int loc) {
    if (x == nullptr || loc < 0 || loc >= VELNOR_sk_count(x)) return nullptr;
    return ext_at(x, loc);
}

// The removed extension passes to the caller, who must free it. Later entries move down one
// position.
X509_EXTENSION *X509v3_delete_ext(VELNOR_SK *x, int loc) {
    if (x == nullptr || loc < 0 || loc >= VELNOR_sk_count(x)) return nullptr;
    return static_cast<X509_EXTENSION *>(VELNOR_sk_remove_at(x, loc));
}

VELNOR_SK *X509v3_add_ext(VELNOR_SK **x, X509_EXTENSION *ex, int loc) {
    if (x == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    ext_owner copy(X509_EXTENSION_dup(ex));
    if (!copy) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, nullptr);
    // The list owns the copy only once the insertion succeeds; until then the handle frees it. The
    // caller keeps ex either way.
    VELNOR_SK *list = vnr_x509_list_insert(x, copy.get(), loc);
    if (list != nullptr) copy.release();
    return list;
}

// Each extension in exts replaces those in the target with the same object. If exts holds one
// object twice, the later entry wins.
VELNOR_SK *X509v3_add_extensions(VELNOR_SK **target, const VELNOR_SK *exts) {
    if (target == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    const int n = X509v3_get_ext_count(exts);
    for (int i = 0; i < n; i++) {
        X509_EXTENSION *ext = X509v3_get_ext(exts, i);
        // Removes every match, not just the first. The search restarts from the beginning each
        // time because a deletion shifts the positions.
        for (int at; (at = X509v3_get_ext_by_OBJ(*target, ext->object, -1)) >= 0;)
            X509_EXTENSION_free(X509v3_delete_ext(*target, at));
        if (X509v3_add_ext(target, ext, -1) == nullptr) return nullptr;
    }
    // With a null or empty exts the loop does not run and *target comes back unchanged, null
    // included.
    return *target;
}

}  // extern "C"

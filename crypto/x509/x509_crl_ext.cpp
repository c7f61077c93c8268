// The extension lists of revocation lists and of their entries (RFC 5280
// sections 5.2 and 5.3): each operation forwards to the list operation of
// the same name over the object's own list.  None marks the list's cached
// to-be-signed encoding modified: a change shows in i2d_X509_CRL only once
// that part is encoded again.

#include "dravik/x509_ext.h"
#include "dravik/x509v3.h"
#include "internal/x509_crl.h"

namespace {

// Gives the address of the object's list field, not the list, so that an add operation can store a
// list there when the field is still null.
VELNOR_SK **list_of(X509_CRL *x) { return &x->crl.extensions; }
VELNOR_SK **list_of(X509_REVOKED *x) { return &x->extensions; }
// Constness picks the overload: a const object yields the list itself, a non-const one the address
// of its field.
const VELNOR_SK *list_of(const X509_CRL *x) { return x->crl.extensions; }
const VELNOR_SK *list_of(const X509_REVOKED *x) { return x->extensions; }

// Reduces the list pointer that comes back to 1 or 0. T selects the CRL's own list or that of a
// single entry.
template <class T>
int add_ext(T *x, X509_EXTENSION *ex, int loc) {
    return X509v3_add_ext(list_of(x), ex, loc) != nullptr;
}

}  // namespace

extern "C" {

int X509_CRL_get_ext_count(const X509_CRL *x) { return X509v3_get_ext_count(list_of(x)); }
// A search starts after lastpos: pass -1 first, then the last index found. After a hit at 2,
// passing 2 resumes at 3.
int X509_CRL_get_ext_by_NID(const X509_CRL *x, int nid, int lastpos) {
    return X509v3_get_ext_by_NID(list_of(x), nid, lastpos);
}
int X509_CRL_get_ext_by_OBJ(const X509_CRL *x, const ASN1_OBJECT *obj, int lastpos) {
    return X509v3_get_ext_by_OBJ(list_of(x), obj, lastpos);
}
int X509_CRL_get_ext_by_critical(const X509_CRL *x, int crit, int lastpos) {
    return X509v3_get_ext_by_critical(list_of(x), crit, lastpos);
}
X509_EXTENSION *X509_CRL_get_ext(const X509_CRL *x, int loc) { return X509v3_get_ext(list_of(x), loc); }
// Since x is not const, list_of gives an address and must be dereferenced. The callee gets only
// the list, so the field keeps its pointer even when the last extension goes.
X509_EXTENSION *X509_CRL_delete_ext(X509_CRL *x, int loc) { return X509v3_delete_ext(*list_of(x), loc); }
int X509_CRL_add_ext(X509_CRL *x, X509_EXTENSION *ex, int loc) { return add_ext(x, ex, loc); }
// A null result has several causes, which crit tells apart when given: -1 for an absent extension,
// -2 for one that occurs more than once.
void *X509_CRL_get_ext_d2i(const X509_CRL *x, int nid, int *crit, int *idx) {
    return X509V3_get_d2i(list_of(x), nid, crit, idx);
}
// The result passes through unchanged, not reduced to 1 or 0 as in add_ext.
int X509_CRL_add1_ext_i2d(X509_CRL *x, int nid, void *value, int crit, unsigned long flags) {
    return X509V3_add1_i2d(list_of(x), nid, value, crit, flags);
}

int X509_REVOKED_get_ext_count(const X509_REVOKED *x) { return X509v3_get_ext_count(list_of(x)); }
int X509_REVOKED_get_ext_by_NID(const X509_REVOKED *x, int nid, int lastpos) {
    return X509v3_get_ext_by_NID(list_of(x), nid, lastpos);
}
int X509_REVOKED_get_ext_by_OBJ(const X509_REVOKED *x, const ASN1_OBJECT *obj, int lastpos) {
    return X509v3_get_ext_by_OBJ(list_of(x), obj, lastpos);
}
int X509_REVOKED_get_ext_by_critical(const X509_REVOKED *x, int crit, int lastpos) {
    return X509v3_get_ext_by_critical(list_of(x), crit, lastpos);
}
X509_EXTENSION *X509_REVOKED_get_ext(const X509_REVOKED *x, int loc) { return X509v3_get_ext(list_of(x), loc); }
// Dereferenced for the same reason as in X509_CRL_delete_ext.
X509_EXTENSION *X509_REVOKED_delete_ext(X509_REVOKED *x, int loc) { return X509v3_delete_ext(*list_of(x), loc); }
int X509_REVOKED_add_ext(X509_REVOKED *x, X509_EXTENSION *ex, int loc) { return add_ext(x, ex, loc); }
void *X509_REVOKED_get_ext_d2i(const X509_REVOKED *x, int nid, int *crit, int *idx) {
    return X509V3_get_d2i(list_of(x), nid, crit, idx);
}
// Changes this entry's list alone; the CRL's own extensions stay untouched.
int X509_REVOKED_add1_ext_i2d(X509_REVOKED *x, int nid, void *value, int crit, unsigned long flags) {
    return X509V3_add1_i2d(list_of(x), nid, value, crit, flags);
}

}  // extern "C"

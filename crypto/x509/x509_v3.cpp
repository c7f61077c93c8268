// The certificate's extension list (RFC 5280 section 4.1.2.9): each
// operation forwards to the list operation of the same name on the
// extensions of the signed part.  None marks the cached encoding modified,
// so a decoded certificate encodes as received until it is re-encoded or
// signed.

#include "internal/x509.h"

#include "dravik/x509v3.h"

extern "C" {

int X509_get_ext_count(const X509 *x) { return X509v3_get_ext_count(x->cert_info.extensions); }

int X509_get_ext_by_NID(const X509 *x, int nid, int lastpos) {
    return X509v3_get_ext_by_NID(x->cert_info.extensions, nid, lastpos);
}

int X509_get_ext_by_OBJ(const X509 *x, const ASN1_OBJECT *obj, int lastpos) {
    return X509v3_get_ext_by_OBJ(x->cert_info.extensions, obj, lastpos);
}

int X509_get_ext_by_critical(const X509 *x, int crit, int lastpos) {
    return X509v3_get_ext_by_critical(x->cert_info.extensions, crit, lastpos);
}

X509_EXTENSION *X509_get_ext(const X509 *x, int loc) { return X509v3_get_ext(x->cert_info.extensions, loc); }

X509_EXTENSION *X509_delete_ext(X509 *x, int loc) { return X509v3_delete_ext(x->cert_info.extensions, loc); }

int X509_add_ext(X509 *x, X509_EXTENSION *ex, int loc) {
    return X509v3_add_ext(&x->cert_info.extensions, ex, loc) ? 1 : 0;
}

void *X509_get_ext_d2i(const X509 *x, int nid, int *crit, int *idx) {
    return X509V3_get_d2i(x->cert_info.extensions, nid, crit, idx);
}

int X509_add1_ext_i2d(X509 *x, int nid, void *value, int crit, unsigned long flags) {
    return X509V3_add1_i2d(&x->cert_info.extensions, nid, value, crit, flags);
}

}  // extern "C"

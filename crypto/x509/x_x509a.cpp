// Auxiliary trust data of a certificate: the uses it is trusted for and
// rejected for, its friendly name and key identifier.  Written after the
// certificate in the trusted form (x_x509.cpp); none of these operations
// marks the certificate's signed part modified, since the data is not
// signed.

#include "internal/x509.h"

#include "dravik/objects.h"
#include "internal/handle.h"

namespace {

X509_CERT_AUX *aux_get(X509 *x) {
    if (!x) return nullptr;
    if (!x->aux) x->aux = X509_CERT_AUX_new();
    return x->aux;
}

// Sets (or with null bytes removes) one string field of the auxiliary data.
int aux_string_set1(X509 *x, ASN1_STRING *X509_CERT_AUX::*field, int type, const unsigned char *bytes, int len) {
    if (!bytes) {
        if (!x || !x->aux || !(x->aux->*field)) return 1;
        ASN1_STRING_free(x->aux->*field);
        x->aux->*field = nullptr;
        return 1;
    }
    X509_CERT_AUX *aux = aux_get(x);
    if (!aux) return 0;
    if (!(aux->*field)) {
        aux->*field = ASN1_STRING_new_of_type(type);
        if (!(aux->*field)) return 0;
    }
    return ASN1_STRING_set(aux->*field, bytes, len);
}

unsigned char *aux_string_get0(X509 *x, ASN1_STRING *X509_CERT_AUX::*field, int *len) {
    if (!x->aux || !(x->aux->*field)) return nullptr;
    if (len) *len = (x->aux->*field)->length;
    return (x->aux->*field)->data;
}

void free_object(void *obj) { ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(obj)); }

void objects_clear(X509 *x, VELNOR_SK *X509_CERT_AUX::*field) {
    if (!x->aux) return;
    VELNOR_sk_destroy_all(x->aux->*field, free_object);
    x->aux->*field = nullptr;
}

using object_handle = vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free>;

// Makes sure the list exists, then appends obj when given.
int objects_add(X509 *x, VELNOR_SK *X509_CERT_AUX::*field, object_handle obj) {
    X509_CERT_AUX *aux = aux_get(x);
    if (!aux) return 0;
    if (!(aux->*field)) {
        aux->*field = VELNOR_sk_create_empty();
        if (!(aux->*field)) return 0;
    }
    if (!obj) return 1;
    if (!VELNOR_sk_append(aux->*field, obj.get())) return 0;
    obj.release();
    return 1;
}

}  // namespace

extern "C" {

int X509_trusted(const X509 *x) { return x->aux ? 1 : 0; }

int X509_alias_set1(X509 *x, const unsigned char *name, int len) {
    return aux_string_set1(x, &X509_CERT_AUX::alias, V_ASN1_UTF8STRING, name, len);
}

int X509_keyid_set1(X509 *x, const unsigned char *id, int len) {
    return aux_string_set1(x, &X509_CERT_AUX::keyid, V_ASN1_OCTET_STRING, id, len);
}

unsigned char *X509_alias_get0(X509 *x, int *len) { return aux_string_get0(x, &X509_CERT_AUX::alias, len); }

unsigned char *X509_keyid_get0(X509 *x, int *len) { return aux_string_get0(x, &X509_CERT_AUX::keyid, len); }

int X509_add1_trust_object(X509 *x, const ASN1_OBJECT *obj) {
    object_handle copy;
    if (obj) {
        copy.reset(OBJ_dup(obj));
        if (!copy) return 0;
    }
    return objects_add(x, &X509_CERT_AUX::trust, static_cast<object_handle &&>(copy));
}

int X509_add1_reject_object(X509 *x, const ASN1_OBJECT *obj) {
    object_handle copy(OBJ_dup(obj));
    if (!copy) return 0;
    return objects_add(x, &X509_CERT_AUX::reject, static_cast<object_handle &&>(copy));
}

void X509_trust_clear(X509 *x) { objects_clear(x, &X509_CERT_AUX::trust); }

void X509_reject_clear(X509 *x) { objects_clear(x, &X509_CERT_AUX::reject); }

VELNOR_SK *X509_get0_trust_objects(X509 *x) { return x->aux ? x->aux->trust : nullptr; }

VELNOR_SK *X509_get0_reject_objects(X509 *x) { return x->aux ? x->aux->reject : nullptr; }

}  // extern "C"

// Certificates (RFC 5280 section 4.1): the items of the certificate, its
// to-be-signed part and the auxiliary trust data, the item callback that
// keeps the cached values of a certificate consistent across creation,
// decoding, duplication and release, the trusted form (certificate followed
// by auxiliary data), and the library context a certificate carries.

#include "internal/x509.h"

#include "dravik/x509v3_types.h"
#include "dravik/x509_ncons.h"

#include "dravik/err.h"
#include "dravik/objects.h"
#include "internal/asn1_funcs.h"
#include "internal/asn1_item.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/pcy_tree.h"
#include "internal/refcount.h"

#include <cstring>

namespace {

void free_dist_point(void *dp) { DIST_POINT_free(static_cast<DIST_POINT *>(dp)); }

// The decoded extension values the cache keeps, and the policy cache.  The
// RFC 3779 values have no decoder yet, so the cache leaves them null.
void release_cache_values(X509 *x) {
    AUTHORITY_KEYID_free(x->authority_key_id);
    VELNOR_sk_destroy_all(x->crl_dist_points, free_dist_point);
    GENERAL_NAMES_free(x->alt_names);
    NAME_CONSTRAINTS_free(x->name_constraints);
    vnr_policy_cache_free(x->policy_cache);
}

}  // namespace

extern "C" {

// TBSCertificate: the cached encoding makes a decoded certificate re-encode
// byte for byte until a setter or signing marks it modified.
constexpr ASN1_ITEM_CALLBACKS X509_CINF_callbacks = {
    nullptr, ASN1_CB_KEEP_ENCODING, 0, 0, nullptr, static_cast<int32_t>(offsetof(X509_CINF, enc)), nullptr};

VNR_ASN1_SEQUENCE(X509_CINF) = {
    VNR_ASN1_EXP_OPT(X509_CINF, version, ASN1_INTEGER, 0),
    VNR_ASN1_EMBED(X509_CINF, serialNumber, ASN1_INTEGER),
    VNR_ASN1_EMBED(X509_CINF, signature, X509_ALGOR),
    VNR_ASN1_FIELD(X509_CINF, issuer, X509_NAME),
    VNR_ASN1_EMBED(X509_CINF, validity, X509_VAL),
    VNR_ASN1_FIELD(X509_CINF, subject, X509_NAME),
    VNR_ASN1_FIELD(X509_CINF, key, X509_PUBKEY),
    VNR_ASN1_IMP_OPT(X509_CINF, issuerUID, ASN1_BIT_STRING, 1),
    VNR_ASN1_IMP_OPT(X509_CINF, subjectUID, ASN1_BIT_STRING, 2),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 3,
                      X509_CINF, extensions, X509_EXTENSION),
};
VNR_ASN1_SEQUENCE_END_CB(X509_CINF, X509_CINF_callbacks)

}  // extern "C"

namespace {

X509 *&cert_of(ASN1_VALUE **slot) { return *reinterpret_cast<X509 **>(slot); }

// Frees the values the extension cache and the callers attached to the
// certificate; the fingerprint and the signature summary are overwritten by
// the next cache run.
void release_cached(X509 *x) {
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_X509, x, &x->ex_data);
    X509_CERT_AUX_free(x->aux);
    ASN1_OCTET_STRING_free(x->subject_key_id);
    release_cache_values(x);
    ASN1_OCTET_STRING_free(x->distinguishing_id);
    VNR_free(x->der);
}

// The cleared cache of a new certificate, and its extra data.
int clear_cached(X509 *x) {
    x->extensions_cached = 0;
    x->extension_flags = 0;
    x->key_usage = 0;
    x->ext_key_usage = 0;
    x->ns_cert_type = 0;
    x->path_length = -1;
    x->proxy_path_length = -1;
    x->subject_key_id = nullptr;
    x->authority_key_id = nullptr;
    x->policy_cache = nullptr;
    x->alt_names = nullptr;
    x->name_constraints = nullptr;
    x->ip_addr_blocks = nullptr;
    x->as_ids = nullptr;
    x->distinguishing_id = nullptr;
    x->aux = nullptr;
    x->crl_dist_points = nullptr;
    x->der = nullptr;
    x->der_len = 0;
    return CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_X509, x, &x->ex_data);
}

int x509_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *extra) {
    X509 *x = cert_of(slot);
    switch (event) {
    case ASN1_EVENT_CREATE_AFTER:
        return clear_cached(x);
    case ASN1_EVENT_DECODE_BEFORE:
        release_cached(x);
        return clear_cached(x);
    case ASN1_EVENT_RELEASE_AFTER:
        release_cached(x);
        VNR_free(x->propq);
        x->propq = nullptr;
        return 1;
    case ASN1_EVENT_DUP_AFTER: {
        const X509 *from = reinterpret_cast<const X509 *>(extra);
        return vnr_x509_set0_libctx(x, from->libctx, from->propq);
    }
    case ASN1_EVENT_GET_LIBCTX:
        *static_cast<VNR_LIB_CTX **>(extra) = x->libctx;
        return 1;
    case ASN1_EVENT_GET_PROPQ:
        *static_cast<const char **>(extra) = x->propq;
        return 1;
    default:
        return 1;
    }
}

// The kept encoding while it stands for the certificate: null when there
// is none or the signed part has been marked modified since.
const unsigned char *kept_der(const X509 *x, int *len) {
    if (!x || x->cert_info.enc.modified) return nullptr;
    const unsigned char *der = __atomic_load_n(&x->der, __ATOMIC_ACQUIRE);
    if (der) *len = __atomic_load_n(&x->der_len, __ATOMIC_RELAXED);
    return der;
}

// Keeps a copy of an encoding just made of a certificate whose signed part
// is unmodified, unless one is kept already.  Silent when memory is short:
// the encoding was made, only the copy is not kept.
void keep_der(const X509 *x, const unsigned char *der, int len) {
    auto *copy = static_cast<unsigned char *>(CRYPTO_alloc(static_cast<size_t>(len), nullptr, 0));
    if (!copy) return;
    memcpy(copy, der, static_cast<size_t>(len));
    auto *rec = const_cast<X509 *>(x);
    // Every encoding of the same fields has the same length.
    __atomic_store_n(&rec->der_len, len, __ATOMIC_RELAXED);
    unsigned char *none = nullptr;
    if (!__atomic_compare_exchange_n(&rec->der, &none, copy, false, __ATOMIC_RELEASE, __ATOMIC_RELAXED))
        VNR_free(copy);
}

}  // namespace

extern "C" {

constexpr ASN1_ITEM_CALLBACKS X509_callbacks = {nullptr,
                                                ASN1_CB_REFCOUNTED,
                                                static_cast<int32_t>(offsetof(X509, references)),
                                                static_cast<int32_t>(offsetof(X509, lock)),
                                                x509_cb,
                                                0,
                                                nullptr};

VNR_ASN1_SEQUENCE(X509) = {
    VNR_ASN1_EMBED(X509, cert_info, X509_CINF),
    VNR_ASN1_EMBED(X509, sig_alg, X509_ALGOR),
    VNR_ASN1_EMBED(X509, signature, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END_CB(X509, X509_callbacks)

VNR_ASN1_SEQUENCE(X509_CERT_AUX) = {
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, X509_CERT_AUX, trust, ASN1_OBJECT),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      X509_CERT_AUX, reject, ASN1_OBJECT),
    VNR_ASN1_FIELD_OPT(X509_CERT_AUX, alias, ASN1_UTF8STRING),
    VNR_ASN1_FIELD_OPT(X509_CERT_AUX, keyid, ASN1_OCTET_STRING),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_IMPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 1,
                      X509_CERT_AUX, other, X509_ALGOR),
};
VNR_ASN1_SEQUENCE_END(X509_CERT_AUX)

const ASN1_ITEM_DESC *X509_it(void) { return X509_item(); }
const ASN1_ITEM_DESC *X509_CINF_it(void) { return X509_CINF_item(); }
const ASN1_ITEM_DESC *X509_CERT_AUX_it(void) { return X509_CERT_AUX_item(); }

X509 *X509_new(void) { return reinterpret_cast<X509 *>(ASN1_item_create(X509_item())); }
void X509_free(X509 *x) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(x), X509_item()); }

X509 *d2i_X509(X509 **a, const unsigned char **in, long len) {
    return reinterpret_cast<X509 *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_item()));
}

// A certificate whose signed part is unmodified is written by copying the
// first encoding made of it: the outer SEQUENCE, the signature algorithm
// and the signature need no walk of the template each time.
int i2d_X509(const X509 *x, unsigned char **out) {
    int n = 0;
    if (const unsigned char *der = kept_der(x, &n)) {
        if (!out) return n;
        if (*out) {
            memcpy(*out, der, static_cast<size_t>(n));
            *out += n;
            return n;
        }
        auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(n)));
        if (!buf) return -1;
        memcpy(buf, der, static_cast<size_t>(n));
        *out = buf;
        return n;
    }
    const unsigned char *given = out ? *out : nullptr;
    n = ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(x), out, X509_item());
    if (n > 0 && out && !x->cert_info.enc.modified) keep_der(x, given ? *out - n : *out, n);
    return n;
}

VNR_ASN1_ITEM_FUNCS(X509_CINF, X509_CINF)
VNR_ASN1_ITEM_FUNCS(X509_CERT_AUX, X509_CERT_AUX)

X509 *X509_dup(const X509 *a) { return static_cast<X509 *>(ASN1_item_dup(X509_item(), a)); }

// ---- life cycle and context ----------------------------------------------

int vnr_x509_set0_libctx(X509 *x, VNR_LIB_CTX *libctx, const char *propq) {
    return vnr_x509_record_set0_libctx(x, libctx, propq);
}

X509 *X509_new_ex(VNR_LIB_CTX *libctx, const char *propq) {
    vnr::handle<X509, X509_free> x(
        reinterpret_cast<X509 *>(ASN1_item_create_ex(X509_item(), libctx, propq)));
    if (!x || !vnr_x509_set0_libctx(x.get(), libctx, propq)) return nullptr;
    return x.release();
}

int X509_up_ref(X509 *x) { return vnr::ref_up(&x->references) > 1 ? 1 : 0; }

int X509_set_ex_data(X509 *x, int idx, void *arg) { return CRYPTO_set_ex_data(&x->ex_data, idx, arg); }

void *X509_get_ex_data(const X509 *x, int idx) { return CRYPTO_get_extra_data(&x->ex_data, idx); }

void X509_set0_distinguishing_id(X509 *x, ASN1_OCTET_STRING *d_id) {
    ASN1_OCTET_STRING_free(x->distinguishing_id);
    x->distinguishing_id = d_id;
}

ASN1_OCTET_STRING *X509_get0_distinguishing_id(X509 *x) { return x->distinguishing_id; }

// ---- the trusted form -----------------------------------------------------

X509 *d2i_X509_AUX(X509 **a, const unsigned char **pp, long length) {
    const unsigned char *q = *pp;
    const bool made_here = !a || !*a;
    X509 *ret = d2i_X509(a, &q, length);
    if (!ret) return nullptr;
    length -= q - *pp;
    if (length > 0 && !d2i_X509_CERT_AUX(&ret->aux, &q, length)) {
        if (made_here) {
            X509_free(ret);
            if (a) *a = nullptr;
        }
        return nullptr;
    }
    *pp = q;
    return ret;
}

}  // extern "C"

namespace {

// The certificate and its auxiliary data into *pp (or measured when pp is
// null), the position put back when the auxiliary part fails.
int i2d_x509_aux_internal(const X509 *a, unsigned char **pp) {
    unsigned char *start = pp ? *pp : nullptr;
    int length = i2d_X509(a, pp);
    if (length <= 0 || !a) return length;
    const int tmplen = i2d_X509_CERT_AUX(a->aux, pp);
    if (tmplen < 0) {
        if (start) *pp = start;
        return tmplen;
    }
    return length + tmplen;
}

}  // namespace

extern "C" {

int i2d_X509_AUX(const X509 *a, unsigned char **pp) {
    if (!pp || *pp) return i2d_x509_aux_internal(a, pp);
    const int length = i2d_x509_aux_internal(a, nullptr);
    if (length <= 0) return length;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(length)));
    if (!buf) return -1;
    unsigned char *tmp = buf;
    const int written = i2d_x509_aux_internal(a, &tmp);
    if (written <= 0) {
        VNR_free(buf);
        return written;
    }
    *pp = buf;
    return written;
}

int i2d_re_X509_tbs(X509 *x, unsigned char **pp) {
    x->cert_info.enc.modified = 1;
    return i2d_X509_CINF(&x->cert_info, pp);
}

}  // extern "C"

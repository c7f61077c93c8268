// Certificate revocation lists (RFC 5280 section 5): the items of the list,
// its to-be-signed part and its entries over the template codec, the values
// derived from the extensions once per decoding (the SHA-1 fingerprint, the
// issuing distribution point and its flags, the authority key identifier,
// the CRL and delta base numbers, the certificate issuers and reasons of
// the entries, and the flags for invalid or unhandled critical extensions),
// the method record with its built-in verification and lookup, and the
// accessors.
//
// The built-in lookup sorts the entries by serial number once, under the
// list's own lock, and then searches them without it: a flag set with
// release order after the sort tells later lookups that the stack may be
// read as it stands.
//
// Variable time: lists are public data.

#include "internal/x509_crl.h"

#include "dravik/asn1_sign.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"
#include "dravik/x509err.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/refcount.h"

#include <climits>
#include <cstring>

namespace {

// ---- stand-ins until the name and extension items are merged ------------
// The issuer name and each extension kept as their SEQUENCE encoding.
VNR_ASN1_ITEM_DEFINE(CRL_NAME_standin, ASN1_KIND_PRIMITIVE, V_ASN1_SEQUENCE, nullptr, 0, nullptr, 0, "X509_NAME")
VNR_ASN1_ITEM_DEFINE(CRL_EXT_standin, ASN1_KIND_PRIMITIVE, V_ASN1_SEQUENCE, nullptr, 0, nullptr, 0,
                     "X509_EXTENSION")
#define X509_NAME_item CRL_NAME_standin_item
#define X509_EXTENSION_item CRL_EXT_standin_item
// ---------------------------------------------------------------------------

X509_CRL *crl_of(ASN1_VALUE **slot) { return reinterpret_cast<X509_CRL *>(*slot); }

// Entries in serial order: length, then bytes, then type (so that a
// negative serial never equals the positive one of the same magnitude).
int revoked_cmp(const void *a, const void *b) {
    const auto *ra = *static_cast<const X509_REVOKED *const *>(a);
    const auto *rb = *static_cast<const X509_REVOKED *const *>(b);
    return ASN1_STRING_compare(&ra->serialNumber, &rb->serialNumber);
}

int info_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    if (event != ASN1_EVENT_DECODE_AFTER) return 1;
    auto *info = reinterpret_cast<X509_CRL_INFO *>(*slot);
    // The entries keep their wire order until a lookup or X509_CRL_sort.
    if (info->revoked) VELNOR_sk_set_compare(info->revoked, revoked_cmp);
    return 1;
}

void free_name_lists(VELNOR_SK *issuers);

// Frees what decoding derived from the extensions.
void release_derived(X509_CRL *crl) {
    crl->authority_key_id = nullptr;
    crl->issuing_dist_point = nullptr;
    ASN1_INTEGER_free(crl->crl_number);
    crl->crl_number = nullptr;
    ASN1_INTEGER_free(crl->delta_base_number);
    crl->delta_base_number = nullptr;
    free_name_lists(crl->entry_issuers);
    crl->entry_issuers = nullptr;
}

void free_name_lists(VELNOR_SK *issuers) { VELNOR_sk_destroy(issuers); }

void clear_derived(X509_CRL *crl) {
    crl->flags = 0;
    crl->authority_key_id = nullptr;
    crl->issuing_dist_point = nullptr;
    crl->idp_flags = 0;
    crl->idp_reasons = CRLDP_ALL_REASONS;
    crl->crl_number = nullptr;
    crl->delta_base_number = nullptr;
    crl->entry_issuers = nullptr;
    crl->method_data = nullptr;
    __atomic_store_n(&crl->entries_sorted, 0, __ATOMIC_RELAXED);
}

const X509_CRL_METHOD *default_method();

// The SHA-1 fingerprint of the whole list (its info re-encoded from the
// cache the decoding just filled).
bool fingerprint(X509_CRL *crl) {
    unsigned int len = 0;
    return ASN1_item_hash_ex(X509_CRL_item(), EVP_sha1(), crl, crl->sha1_hash, &len, crl->libctx, crl->propq) &&
           len == sizeof crl->sha1_hash;
}

int derive(X509_CRL *crl) {
    if (!fingerprint(crl)) crl->flags |= EXFLAG_NO_FINGERPRINT;
    if (crl->method && crl->method->crl_init && !crl->method->crl_init(crl)) return 0;
    crl->flags |= EXFLAG_SET;
    return 1;
}

int crl_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *extra) {
    X509_CRL *crl = crl_of(slot);
    switch (event) {
    case ASN1_EVENT_CREATE_AFTER:
        clear_derived(crl);
        crl->method = default_method();
        return 1;
    case ASN1_EVENT_DECODE_BEFORE:
        if (crl->method && crl->method->crl_free && !crl->method->crl_free(crl)) return 0;
        release_derived(crl);
        clear_derived(crl);
        crl->method = default_method();
        return 1;
    case ASN1_EVENT_DECODE_AFTER:
        return derive(crl);
    case ASN1_EVENT_RELEASE_AFTER: {
        int ok = 1;
        if (crl->method && crl->method->crl_free && !crl->method->crl_free(crl)) ok = 0;
        release_derived(crl);
        VNR_free(crl->propq);
        crl->propq = nullptr;
        return ok;
    }
    case ASN1_EVENT_DUP_AFTER: {
        const X509_CRL *src = static_cast<const X509_CRL *>(extra);
        return vnr_x509_crl_set0_libctx(crl, src->libctx, src->propq);
    }
    default:
        return 1;
    }
}

constexpr ASN1_ITEM_CALLBACKS kInfoCallbacks = {
    nullptr, ASN1_CB_KEEP_ENCODING, 0, 0, info_cb, static_cast<int32_t>(offsetof(X509_CRL_INFO, enc)), nullptr,
};

constexpr ASN1_ITEM_CALLBACKS kCrlCallbacks = {
    nullptr,
    ASN1_CB_REFCOUNTED,
    static_cast<int32_t>(offsetof(X509_CRL, references)),
    static_cast<int32_t>(offsetof(X509_CRL, lock)),
    crl_cb,
    0,
    nullptr,
};

}  // namespace

// X509_REVOKED: SEQUENCE { userCertificate, revocationDate, crlEntryExtensions OPTIONAL }.
VNR_ASN1_SEQUENCE(X509_REVOKED) = {
    VNR_ASN1_EMBED(X509_REVOKED, serialNumber, ASN1_INTEGER),
    VNR_ASN1_FIELD(X509_REVOKED, revocationDate, ASN1_TIME),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, X509_REVOKED, extensions, X509_EXTENSION),
};
VNR_ASN1_SEQUENCE_END(X509_REVOKED)

// TBSCertList (RFC 5280 section 5.1.2).
VNR_ASN1_SEQUENCE(X509_CRL_INFO) = {
    VNR_ASN1_FIELD_OPT(X509_CRL_INFO, version, ASN1_INTEGER),
    VNR_ASN1_EMBED(X509_CRL_INFO, sig_alg, X509_ALGOR),
    VNR_ASN1_FIELD(X509_CRL_INFO, issuer, X509_NAME),
    VNR_ASN1_FIELD(X509_CRL_INFO, lastUpdate, ASN1_TIME),
    VNR_ASN1_FIELD_OPT(X509_CRL_INFO, nextUpdate, ASN1_TIME),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, X509_CRL_INFO, revoked, X509_REVOKED),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_EXPLICIT | ASN1_FIELD_CONTEXT | ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0,
                      X509_CRL_INFO, extensions, X509_EXTENSION),
};
VNR_ASN1_SEQUENCE_END_CB(X509_CRL_INFO, kInfoCallbacks)

// CertificateList (RFC 5280 section 5.1).
VNR_ASN1_SEQUENCE(X509_CRL) = {
    VNR_ASN1_EMBED(X509_CRL, crl, X509_CRL_INFO),
    VNR_ASN1_EMBED(X509_CRL, sig_alg, X509_ALGOR),
    VNR_ASN1_EMBED(X509_CRL, signature, ASN1_BIT_STRING),
};
VNR_ASN1_SEQUENCE_END_CB(X509_CRL, kCrlCallbacks)

#undef X509_NAME_item
#undef X509_EXTENSION_item

namespace {

int default_verify(X509_CRL *crl, EVP_PKEY *pkey) {
    return ASN1_item_verify_with_key(X509_CRL_INFO_item(), &crl->sig_alg, &crl->signature, &crl->crl, nullptr, pkey,
                                     crl->libctx, crl->propq);
}

// Whether an entry of the list applies to the issuer asked for (null: the
// list's own issuer).
bool issuer_matches(const X509_CRL *crl, const X509_REVOKED *rev, const X509_NAME *issuer);

// Sorts the entries once: the first lookup sorts under the list's lock;
// later ones see the release-ordered flag and the stack's own mark.
bool ensure_sorted(X509_CRL *crl) {
    VELNOR_SK *revoked = crl->crl.revoked;
    if (__atomic_load_n(&crl->entries_sorted, __ATOMIC_ACQUIRE) && VELNOR_sk_sorted(revoked)) return true;
    vnr::write_lock guard(crl->lock);
    if (!guard) return false;
    VELNOR_sk_qsort(revoked);
    __atomic_store_n(&crl->entries_sorted, 1, __ATOMIC_RELEASE);
    return true;
}

int default_lookup(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial, const X509_NAME *issuer) {
    VELNOR_SK *revoked = crl->crl.revoked;
    if (!revoked || !serial) return 0;
    if (!ensure_sorted(crl)) return 0;
    // A probe entry holding the serial's record (not its own copy of the
    // bytes: it lives only for the search).
    X509_REVOKED probe{};
    probe.serialNumber.length = serial->length;
    probe.serialNumber.type = serial->type;
    probe.serialNumber.data = serial->data;
    probe.serialNumber.flags = serial->flags;
    int idx = VELNOR_sk_index_of(revoked, &probe);
    if (idx < 0) return 0;
    for (const int n = VELNOR_sk_count(revoked); idx < n; ++idx) {
        auto *rev = static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, idx));
        if (ASN1_INTEGER_compare(&rev->serialNumber, serial) != 0) return 0;
        if (issuer_matches(crl, rev, issuer)) {
            if (ret) *ret = rev;
            return rev->reason == 8 ? 2 : 1;
        }
    }
    return 0;
}

bool issuer_matches(const X509_CRL *, const X509_REVOKED *rev, const X509_NAME *issuer) {
    // Until the names are merged: entries of the list's own issuer only.
    return !rev->issuer_names && !issuer;
}

constexpr X509_CRL_METHOD kBuiltinMethod = {0, nullptr, nullptr, default_lookup, default_verify};

const X509_CRL_METHOD *default_method() {
    const X509_CRL_METHOD *m = vnr_g().x509_crl.default_method;
    return m ? m : &kBuiltinMethod;
}

void mark_modified(X509_CRL *crl) { crl->crl.enc.modified = 1; }

}  // namespace

extern "C" {

const ASN1_ITEM_DESC *X509_CRL_it(void) { return X509_CRL_item(); }
const ASN1_ITEM_DESC *X509_CRL_INFO_it(void) { return X509_CRL_INFO_item(); }
const ASN1_ITEM_DESC *X509_REVOKED_it(void) { return X509_REVOKED_item(); }

X509_CRL *d2i_X509_CRL(X509_CRL **a, const unsigned char **in, long len) {
    return reinterpret_cast<X509_CRL *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_CRL_item()));
}

int i2d_X509_CRL(const X509_CRL *a, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_CRL_item());
}

X509_CRL *X509_CRL_new(void) { return reinterpret_cast<X509_CRL *>(ASN1_item_create(X509_CRL_item())); }

X509_CRL *X509_CRL_new_ex(VNR_LIB_CTX *libctx, const char *propq) {
    X509_CRL *crl = X509_CRL_new();
    if (crl && !vnr_x509_crl_set0_libctx(crl, libctx, propq)) {
        X509_CRL_free(crl);
        return nullptr;
    }
    return crl;
}

void X509_CRL_free(X509_CRL *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), X509_CRL_item()); }

X509_CRL *X509_CRL_dup(const X509_CRL *a) { return static_cast<X509_CRL *>(ASN1_item_dup(X509_CRL_item(), a)); }

int X509_CRL_up_ref(X509_CRL *crl) { return vnr::ref_up(&crl->references) > 1; }

X509_CRL_INFO *d2i_X509_CRL_INFO(X509_CRL_INFO **a, const unsigned char **in, long len) {
    return reinterpret_cast<X509_CRL_INFO *>(
        ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_CRL_INFO_item()));
}

int i2d_X509_CRL_INFO(const X509_CRL_INFO *a, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_CRL_INFO_item());
}

X509_CRL_INFO *X509_CRL_INFO_new(void) {
    return reinterpret_cast<X509_CRL_INFO *>(ASN1_item_create(X509_CRL_INFO_item()));
}

void X509_CRL_INFO_free(X509_CRL_INFO *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), X509_CRL_INFO_item()); }

X509_REVOKED *d2i_X509_REVOKED(X509_REVOKED **a, const unsigned char **in, long len) {
    return reinterpret_cast<X509_REVOKED *>(
        ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(a), in, len, X509_REVOKED_item()));
}

int i2d_X509_REVOKED(const X509_REVOKED *a, unsigned char **out) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(a), out, X509_REVOKED_item());
}

X509_REVOKED *X509_REVOKED_new(void) {
    return reinterpret_cast<X509_REVOKED *>(ASN1_item_create(X509_REVOKED_item()));
}

void X509_REVOKED_free(X509_REVOKED *a) { ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(a), X509_REVOKED_item()); }

X509_REVOKED *X509_REVOKED_dup(const X509_REVOKED *a) {
    return static_cast<X509_REVOKED *>(ASN1_item_dup(X509_REVOKED_item(), a));
}

int vnr_x509_crl_set0_libctx(X509_CRL *crl, VNR_LIB_CTX *libctx, const char *propq) {
    if (!crl) return 1;
    crl->libctx = libctx;
    VNR_free(crl->propq);
    crl->propq = nullptr;
    if (propq) {
        crl->propq = VNR_strdup(propq);
        if (!crl->propq) return 0;
    }
    return 1;
}

int X509_CRL_add0_revoked(X509_CRL *crl, X509_REVOKED *rev) {
    X509_CRL_INFO *inf = &crl->crl;
    if (!inf->revoked) inf->revoked = VELNOR_sk_create(revoked_cmp);
    if (!inf->revoked || !VELNOR_sk_append(inf->revoked, rev)) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_CRYPTO_LIB, 0);
    __atomic_store_n(&crl->entries_sorted, 0, __ATOMIC_RELAXED);
    mark_modified(crl);
    return 1;
}

int X509_CRL_sort(X509_CRL *crl) {
    VELNOR_SK *revoked = crl->crl.revoked;
    VELNOR_sk_qsort(revoked);
    for (int i = 0, n = VELNOR_sk_count(revoked); i < n; ++i)
        static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i))->sequence = i;
    mark_modified(crl);
    return 1;
}

int X509_CRL_verify(X509_CRL *crl, EVP_PKEY *pkey) {
    if (crl->method->crl_verify) return crl->method->crl_verify(crl, pkey);
    return 0;
}

int X509_CRL_get0_by_serial(X509_CRL *crl, X509_REVOKED **ret, const ASN1_INTEGER *serial) {
    if (crl->method->crl_lookup) return crl->method->crl_lookup(crl, ret, serial, nullptr);
    return 0;
}

int i2d_re_X509_CRL_tbs(X509_CRL *crl, unsigned char **pp) {
    mark_modified(crl);
    return i2d_X509_CRL_INFO(&crl->crl, pp);
}

void X509_CRL_set_default_method(const X509_CRL_METHOD *meth) { vnr_g().x509_crl.default_method = meth; }

X509_CRL_METHOD *X509_CRL_METHOD_new(X509_CRL_METHOD_init_fn crl_init, X509_CRL_METHOD_free_fn crl_free,
                                     X509_CRL_METHOD_lookup_fn crl_lookup, X509_CRL_METHOD_verify_fn crl_verify) {
    auto *m = static_cast<X509_CRL_METHOD *>(VNR_zalloc(sizeof(X509_CRL_METHOD)));
    if (!m) return nullptr;
    m->flags = X509_CRL_METHOD_DYNAMIC;
    m->crl_init = vnr::outside(crl_init);
    m->crl_free = vnr::outside(crl_free);
    m->crl_lookup = vnr::outside(crl_lookup);
    m->crl_verify = vnr::outside(crl_verify);
    return m;
}

void X509_CRL_METHOD_free(X509_CRL_METHOD *m) {
    if (m && (m->flags & X509_CRL_METHOD_DYNAMIC)) VNR_free(m);
}

void X509_CRL_set_meth_data(X509_CRL *crl, void *dat) { crl->method_data = dat; }
void *X509_CRL_get_meth_data(X509_CRL *crl) { return crl->method_data; }

int X509_CRL_set_version(X509_CRL *x, long version) {
    if (!x) return 0;
    if (!x->crl.version) {
        x->crl.version = ASN1_INTEGER_new();
        if (!x->crl.version) return 0;
    }
    if (!ASN1_INTEGER_assign_long(x->crl.version, version)) return 0;
    mark_modified(x);
    return 1;
}

long X509_CRL_get_version(const X509_CRL *crl) { return ASN1_INTEGER_to_long(crl->crl.version); }
const ASN1_TIME *X509_CRL_get0_lastUpdate(const X509_CRL *crl) { return crl->crl.lastUpdate; }
const ASN1_TIME *X509_CRL_get0_nextUpdate(const X509_CRL *crl) { return crl->crl.nextUpdate; }
ASN1_TIME *X509_CRL_get_lastUpdate(X509_CRL *crl) { return crl->crl.lastUpdate; }
ASN1_TIME *X509_CRL_get_nextUpdate(X509_CRL *crl) { return crl->crl.nextUpdate; }
X509_NAME *X509_CRL_get_issuer(const X509_CRL *crl) { return crl->crl.issuer; }
const VELNOR_SK *X509_CRL_get0_extensions(const X509_CRL *crl) { return crl->crl.extensions; }
VELNOR_SK *X509_CRL_get_REVOKED(X509_CRL *crl) { return crl->crl.revoked; }

void X509_CRL_get0_signature(const X509_CRL *crl, const ASN1_BIT_STRING **psig, const X509_ALGOR **palg) {
    if (psig) *psig = &crl->signature;
    if (palg) *palg = &crl->sig_alg;
}

int X509_CRL_get_signature_nid(const X509_CRL *crl) { return OBJ_object2nid(crl->sig_alg.algorithm); }

const ASN1_INTEGER *X509_REVOKED_get0_serialNumber(const X509_REVOKED *x) { return &x->serialNumber; }
const ASN1_TIME *X509_REVOKED_get0_revocationDate(const X509_REVOKED *x) { return x->revocationDate; }
const VELNOR_SK *X509_REVOKED_get0_extensions(const X509_REVOKED *r) { return r->extensions; }

int X509_REVOKED_set_serialNumber(X509_REVOKED *x, ASN1_INTEGER *serial) {
    if (!x) return 0;
    if (serial == &x->serialNumber) return 1;
    return ASN1_STRING_copy_into(&x->serialNumber, serial);
}

// A list that was never decoded has no fingerprint either.
int X509_CRL_match(const X509_CRL *a, const X509_CRL *b) {
    constexpr uint32_t kHasFingerprint = EXFLAG_SET | EXFLAG_NO_FINGERPRINT;
    if ((a->flags & kHasFingerprint) != EXFLAG_SET || (b->flags & kHasFingerprint) != EXFLAG_SET) return -2;
    const int r = std::memcmp(a->sha1_hash, b->sha1_hash, sizeof a->sha1_hash);
    return r < 0 ? -1 : r > 0;
}

}  // extern "C"

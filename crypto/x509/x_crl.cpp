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

#include "internal/x509.h"

#include "dravik/asn1_sign.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "internal/area.h"
#include "internal/err.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/refcount.h"

#include <climits>
#include <cstring>

namespace {

X509_CRL *crl_of(ASN1_VALUE **slot) { return reinterpret_cast<X509_CRL *>(*slot); }

// Entries in serial order: ASN1_STRING_compare's order (length, then
// octets, then type, so that a negative serial never equals the positive
// one of the same magnitude), written out: the sort of a long list makes
// thousands of these comparisons, most decided by the first octet.
int revoked_cmp(const void *a, const void *b) {
    const ASN1_INTEGER &sa = (*static_cast<const X509_REVOKED *const *>(a))->serialNumber;
    const ASN1_INTEGER &sb = (*static_cast<const X509_REVOKED *const *>(b))->serialNumber;
    if (sa.length != sb.length) return sa.length - sb.length;
    for (int i = 0; i < sa.length; ++i)
        if (sa.data[i] != sb.data[i]) return int(sa.data[i]) - int(sb.data[i]);
    return sa.type - sb.type;
}

int info_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    if (event != ASN1_EVENT_DECODE_AFTER) return 1;
    auto *info = reinterpret_cast<X509_CRL_INFO *>(*slot);
    // The entries keep their wire order until a lookup or X509_CRL_sort.
    if (info->revoked) VELNOR_sk_set_compare(info->revoked, revoked_cmp);
    return 1;
}

// Object numbers of the extensions read at decoding (RFC 5280 sections
// 5.2 and 5.3).
constexpr int kNidCrlNumber = 88;
constexpr int kNidAuthorityKeyId = 90;
constexpr int kNidDeltaCrl = 140;
constexpr int kNidCrlReason = 141;
constexpr int kNidIssuingDistPoint = 770;
constexpr int kNidCertificateIssuer = 771;
constexpr int kNidFreshestCrl = 857;

constexpr int kReasonRemoveFromCrl = 8;

void free_general_names(void *names) { GENERAL_NAMES_free(static_cast<GENERAL_NAMES *>(names)); }

// Frees what decoding derived from the extensions.
void release_derived(X509_CRL *crl) {
    AUTHORITY_KEYID_free(crl->authority_key_id);
    crl->authority_key_id = nullptr;
    ISSUING_DIST_POINT_free(crl->issuing_dist_point);
    crl->issuing_dist_point = nullptr;
    ASN1_INTEGER_free(crl->crl_number);
    crl->crl_number = nullptr;
    ASN1_INTEGER_free(crl->delta_base_number);
    crl->delta_base_number = nullptr;
    VELNOR_sk_destroy_all(crl->entry_issuers, free_general_names);
    crl->entry_issuers = nullptr;
}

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

// The SHA-1 fingerprint of the whole list (EXFLAG_SET is clear during
// decoding, so X509_CRL_digest computes it rather than answer the cache).
bool fingerprint(X509_CRL *crl) {
    unsigned int len = 0;
    return X509_CRL_digest(crl, EVP_sha1(), crl->sha1_hash, &len) && len == sizeof crl->sha1_hash;
}

// An extension of the list decoded: the value, or null with the list
// marked invalid when the extension is there (once or more) but gave none.
void *list_ext(X509_CRL *crl, int nid) {
    int crit = 0;
    void *v = X509_CRL_get_ext_d2i(crl, nid, &crit, nullptr);
    if (!v && crit != -1) crl->flags |= EXFLAG_INVALID;
    return v;
}

// The issuing distribution point's flags and reasons (RFC 5280 section
// 5.2.5): at most one of the three "only" fields may be set.
void read_idp(X509_CRL *crl, ISSUING_DIST_POINT *idp) {
    crl->idp_flags |= IDP_PRESENT;
    int only = 0;
    if (idp->onlyuser > 0) {
        ++only;
        crl->idp_flags |= IDP_ONLYUSER;
    }
    if (idp->onlyCA > 0) {
        ++only;
        crl->idp_flags |= IDP_ONLYCA;
    }
    if (idp->onlyattr > 0) {
        ++only;
        crl->idp_flags |= IDP_ONLYATTR;
    }
    if (only > 1) crl->idp_flags |= IDP_INVALID;
    if (idp->indirectCRL > 0) crl->idp_flags |= IDP_INDIRECT;
    if (const ASN1_BIT_STRING *r = idp->onlysomereasons) {
        crl->idp_flags |= IDP_REASONS;
        // ReasonFlags bit 0 is the first byte's high bit; the mask keeps the
        // nine defined reasons in the order of CRLDP_ALL_REASONS.
        uint32_t reasons = 0;
        if (r->length > 0) reasons = r->data[0];
        if (r->length > 1) reasons |= uint32_t(r->data[1]) << 8;
        crl->idp_reasons = reasons & CRLDP_ALL_REASONS;
    }
    if (!DIST_POINT_set_dpname(idp->distpoint, crl->crl.issuer)) crl->flags |= EXFLAG_INVALID;
}

// Step through the list's own extensions: freshestCRL noted, and the first
// critical one this code does not handle marks the list.
void scan_list_extensions(X509_CRL *crl) {
    const VELNOR_SK *exts = crl->crl.extensions;
    for (int i = 0, n = X509v3_get_ext_count(exts); i < n; ++i) {
        const X509_EXTENSION *ext = X509v3_get_ext(exts, i);
        const int nid = OBJ_object2nid(X509_EXTENSION_get_object(ext));
        if (nid == kNidFreshestCrl) crl->flags |= EXFLAG_FRESHEST;
        if (X509_EXTENSION_get_critical(ext) > 0 && nid != kNidAuthorityKeyId && nid != kNidDeltaCrl &&
            nid != kNidIssuingDistPoint) {
            crl->flags |= EXFLAG_CRITICAL;
            break;
        }
    }
}

// What goes wrong with one entry: nothing, an extension that will not
// decode (the scan stops, the list is marked), or memory (decoding fails).
enum class entry_result { ok, invalid, no_memory };

// The one occurrence of an entry extension decoded: the value; null with
// *bad set when it is there but gives none (or is there more than once,
// as X509V3_get_d2i without an index says); null when it is absent.
void *decode_once(X509_EXTENSION *ext, int count, bool *bad) {
    if (count == 0) return nullptr;
    void *v = count == 1 ? X509V3_EXT_d2i(ext) : nullptr;
    if (!v) *bad = true;
    return v;
}

// One entry of the list (RFC 5280 section 5.3): a certificateIssuer
// extension names the issuer of this and the following entries of an
// indirect list; the reason code; an unhandled critical extension.  The
// entry's extensions are walked once for all three (what X509V3_get_d2i
// would find for each object).
entry_result read_entry(X509_CRL *crl, X509_REVOKED *rev, VELNOR_SK *&current_issuer) {
    X509_EXTENSION *issuer_ext = nullptr, *reason_ext = nullptr;
    int issuers = 0, reasons = 0;
    bool critical = false;
    const VELNOR_SK *exts = rev->extensions;
    for (int j = 0, n = X509v3_get_ext_count(exts); j < n; ++j) {
        X509_EXTENSION *ext = X509v3_get_ext(exts, j);
        const int nid = OBJ_object2nid(X509_EXTENSION_get_object(ext));
        if (nid == kNidCertificateIssuer && issuers++ == 0) issuer_ext = ext;
        if (nid == kNidCrlReason && reasons++ == 0) reason_ext = ext;
        if (nid != kNidCertificateIssuer && X509_EXTENSION_get_critical(ext) > 0) critical = true;
    }
    bool bad = false;
    auto *names = static_cast<GENERAL_NAMES *>(decode_once(issuer_ext, issuers, &bad));
    if (bad) return entry_result::invalid;
    if (names) {
        if (!crl->entry_issuers) crl->entry_issuers = VELNOR_sk_create_empty();
        if (!crl->entry_issuers || !VELNOR_sk_append(crl->entry_issuers, names)) {
            GENERAL_NAMES_free(names);
            return entry_result::no_memory;
        }
        current_issuer = names;
    }
    rev->issuer_names = current_issuer;
    auto *reason = static_cast<ASN1_ENUMERATED *>(decode_once(reason_ext, reasons, &bad));
    if (bad) return entry_result::invalid;
    rev->reason = -1;
    if (reason) {
        const long r = ASN1_ENUMERATED_to_long(reason);
        if (r >= INT32_MIN && r <= INT32_MAX) rev->reason = int32_t(r);
        ASN1_ENUMERATED_free(reason);
    }
    if (critical) crl->flags |= EXFLAG_CRITICAL;
    return entry_result::ok;
}

// The values derived at decoding: extension problems mark the list (the
// revocation checker refuses it) but never fail the decoding; memory and
// the method's init do.
int derive_values(X509_CRL *crl) {
    if (!fingerprint(crl)) crl->flags |= EXFLAG_NO_FINGERPRINT;
    crl->issuing_dist_point = static_cast<ISSUING_DIST_POINT *>(list_ext(crl, kNidIssuingDistPoint));
    if (crl->issuing_dist_point) read_idp(crl, crl->issuing_dist_point);
    crl->authority_key_id = static_cast<AUTHORITY_KEYID *>(list_ext(crl, kNidAuthorityKeyId));
    crl->crl_number = static_cast<ASN1_INTEGER *>(list_ext(crl, kNidCrlNumber));
    crl->delta_base_number = static_cast<ASN1_INTEGER *>(list_ext(crl, kNidDeltaCrl));
    // A delta CRL must carry its own number (RFC 5280 section 5.2.4).
    if (crl->delta_base_number && !crl->crl_number) crl->flags |= EXFLAG_INVALID;
    scan_list_extensions(crl);
    VELNOR_SK *current_issuer = nullptr;
    VELNOR_SK *revoked = crl->crl.revoked;
    for (int i = 0, n = VELNOR_sk_count(revoked); i < n; ++i) {
        const entry_result r = read_entry(crl, static_cast<X509_REVOKED *>(VELNOR_sk_get(revoked, i)), current_issuer);
        if (r == entry_result::no_memory) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
        if (r == entry_result::invalid) {
            crl->flags |= EXFLAG_INVALID;
            break;
        }
    }
    return 1;
}

int derive(X509_CRL *crl) {
    // What the extensions' decoders raise is dropped: their failures are
    // the flags.
    ERR_place_mark();
    if (!derive_values(crl)) {
        ERR_drop_mark();
        return 0;
    }
    ERR_unwind_to_mark();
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
            return rev->reason == kReasonRemoveFromCrl ? 2 : 1;
        }
    }
    return 0;
}

bool issuer_matches(const X509_CRL *crl, const X509_REVOKED *rev, const X509_NAME *issuer) {
    if (!rev->issuer_names) return !issuer || X509_NAME_cmp(issuer, crl->crl.issuer) == 0;
    // An entry of an indirect list applies to the certificate issuer its
    // extension names (RFC 5280 section 5.3.3).
    const X509_NAME *want = issuer ? issuer : crl->crl.issuer;
    for (int i = 0, n = VELNOR_sk_count(rev->issuer_names); i < n; ++i) {
        const auto *gen = static_cast<const GENERAL_NAME *>(VELNOR_sk_get(rev->issuer_names, i));
        if (gen->type == GEN_DIRNAME && X509_NAME_cmp(gen->d.directoryName, want) == 0) return true;
    }
    return false;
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
    return vnr_x509_record_set0_libctx(crl, libctx, propq);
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

int X509_CRL_get0_by_cert(X509_CRL *crl, X509_REVOKED **ret, X509 *x) {
    if (crl->method->crl_lookup)
        return crl->method->crl_lookup(crl, ret, &x->cert_info.serialNumber, x->cert_info.issuer);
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

// Certificate purposes: the ten built-in purposes and those added at run
// time (both the opener's), their checks over the extension cache (key
// usage and extended key usage, RFC 5280 4.2.1.3 and 4.2.1.12; the
// Netscape certificate type; the CA test), and X509_check_purpose.
//
// The table and the added list are the opener's and take no lock:
// additions and clean-up must not overlap with lookups of the same opener.
//
// Not constant time: certificates are public data.

#include "dravik/x509_purpose.h"

#include "dravik/stack.h"
#include "dravik/x509.h"
#include "dravik/x509_ext.h"
#include "dravik/x509err.h"
#include "dravik/x509v3err.h"
#include "internal/area.h"
#include "internal/callback.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509_trust.h"

#include <cstring>

namespace {

// Decides whether a certificate fits a purpose by reading the flags and bit masks that
// vnr_x509v3_cache_extensions leaves in the X509. X509_check_purpose fills that cache, turns the
// id into a position and calls the check function of the record there. Positions 0 to 9 are the
// opener's copy of the built-in table, and higher ones index the added list. vnr_x509_purpose_open
// must fill the table before a lookup, and vnr_x509_purpose_stop frees what additions left behind
// and restores it.
constexpr int kBuiltinCount = 10;
// These two are needed by ext_critical only: the cached flags tell that an extension is present,
// not that it is critical.
constexpr int kNidKeyUsage = 83;
constexpr int kNidExtKeyUsage = 126;

// The name fields are plain char pointers, so the literals lose their const here. They must not be
// written or freed, which is why the built-in rows carry no X509_PURPOSE_DYNAMIC_NAME flag.
constexpr char *text(const char *s) { return const_cast<char *>(s); }

// The built-in purposes, ids 1 to 10, which each opener's table starts from.
const X509_PURPOSE kBuiltinPurposes[kBuiltinCount] = {
        {X509_PURPOSE_SSL_CLIENT, X509_TRUST_SSL_CLIENT, 0, vnr_purpose_ssl_client,
         text("SSL client"), text("sslclient"), nullptr},
        {X509_PURPOSE_SSL_SERVER, X509_TRUST_SSL_SERVER, 0, vnr_purpose_ssl_server,
         text("SSL server"), text("sslserver"), nullptr},
        {X509_PURPOSE_NS_SSL_SERVER, X509_TRUST_SSL_SERVER, 0, vnr_purpose_ns_ssl_server,
         text("Netscape SSL server"), text("nssslserver"), nullptr},
        {X509_PURPOSE_SMIME_SIGN, X509_TRUST_EMAIL, 0, vnr_purpose_smime_sign,
         text("S/MIME signing"), text("smimesign"), nullptr},
        {X509_PURPOSE_SMIME_ENCRYPT, X509_TRUST_EMAIL, 0, vnr_purpose_smime_encrypt,
         text("S/MIME encryption"), text("smimeencrypt"), nullptr},
        {X509_PURPOSE_CRL_SIGN, X509_TRUST_COMPAT, 0, vnr_purpose_crl_sign, text("CRL signing"),
         text("crlsign"), nullptr},
        {X509_PURPOSE_ANY, X509_TRUST_DEFAULT, 0, vnr_purpose_any, text("Any Purpose"),
         text("any"), nullptr},
        {X509_PURPOSE_OCSP_HELPER, X509_TRUST_COMPAT, 0, vnr_purpose_ocsp_helper,
         text("OCSP helper"), text("ocsphelper"), nullptr},
        {X509_PURPOSE_TIMESTAMP_SIGN, X509_TRUST_TSA, 0, vnr_purpose_timestamp_sign,
         text("Time Stamp signing"), text("timestampsign"), nullptr},
        {X509_PURPOSE_CODE_SIGN, X509_TRUST_OBJECT_SIGN, 0, vnr_purpose_code_sign,
         text("Code signing"), text("codesign"), nullptr},
};

vnr_x509_trust_block &block() { return vnr_g().x509_trust; }

// The list holds pointers, so each argument is a pointer to a record pointer. Subtracting the two
// comparisons gives -1, 0 or 1 without the overflow that subtracting the ids could cause: 12
// against 11 is 1 - 0 = 1.
int purpose_cmp(const void *a, const void *b) {
    const auto *x = *static_cast<const X509_PURPOSE *const *>(a);
    const auto *y = *static_cast<const X509_PURPOSE *const *>(b);
    return (x->purpose > y->purpose) - (x->purpose < y->purpose);
}

// "Rejects": the extension is present and has none of the bits.
bool xku_reject(const X509 *x, uint32_t bits) {
    // An absent extension restricts nothing, so it does not reject. One matching bit is enough:
    // with the mask XKU_SSL_SERVER | XKU_SGC, a certificate with only XKU_SGC passes.
    return (x->extension_flags & EXFLAG_XKUSAGE) && !(x->ext_key_usage & bits);
}
bool ku_reject(const X509 *x, uint32_t bits) {
    return (x->extension_flags & EXFLAG_KUSAGE) && !(x->key_usage & bits);
}
bool ns_reject(const X509 *x, uint32_t bits) {
    return (x->extension_flags & EXFLAG_NSCERT) && !(x->ns_cert_type & bits);
}

// The CA test of the extension cache: 0, 1, 3, 4 or 5.
int ca_test(const X509 *x) { return X509_check_ca(const_cast<X509 *>(x)); }

// Folds the CA results 1, 3 and 4 into 1. Result 5 rests on the Netscape type alone, so it counts
// only if that type names an SSL CA.
int ssl_ca(const X509 *x) {
    const int r = ca_test(x);
    if (r == 0) return 0;
    if (r == 5) return (x->ns_cert_type & NS_SSL_CA) ? 1 : 0;
    return 1;
}

// Shared first half of the two S/MIME checks. The result is graded, not just 0 or 1, so callers
// must test for nonzero.
int smime(const X509 *x, int require_ca) {
    if (xku_reject(x, XKU_SMIME)) return 0;
    if (require_ca) {
        const int r = ca_test(x);
        // A 5 says only that some Netscape CA bit is there; the S/MIME one must be among them.
        if (r == 5) return (x->ns_cert_type & NS_SMIME_CA) ? 5 : 0;
        return r;
    }
    if (!(x->extension_flags & EXFLAG_NSCERT)) return 1;
    if (x->ns_cert_type & NS_SMIME) return 1;
    // A Netscape type with the SSL client bit but no S/MIME bit is tolerated, and the 2 lets the
    // caller tell it from a full match.
    if (x->ns_cert_type & NS_SSL_CLIENT) return 2;
    return 0;
}

bool ext_critical(const X509 *x, int nid) {
    // The search starts at -1, which means from the first extension. An absent extension counts as
    // not critical.
    const int at = X509_get_ext_by_NID(x, nid, -1);
    return at >= 0 && X509_EXTENSION_get_critical(X509_get_ext(x, at)) > 0;
}

void free_names(X509_PURPOSE *p) {
    VNR_free(p->name);
    VNR_free(p->sname);
    // A built-in record outlives its names, so the pointers are cleared: X509_PURPOSE_get_by_sname
    // skips a null short name, and a second free does no harm.
    p->name = p->sname = nullptr;
}

// Serves both the added list and the handle in X509_PURPOSE_add. The two flags are independent: a
// changed built-in has copied names to free, but its record lies in the table and must not go to
// VNR_free.
void free_purpose(void *ptr) {
    auto *p = static_cast<X509_PURPOSE *>(ptr);
    if (p == nullptr) return;
    if (p->flags & X509_PURPOSE_DYNAMIC_NAME) free_names(p);
    if (p->flags & X509_PURPOSE_DYNAMIC) VNR_free(p);
}

}  // namespace

extern "C" {

// The extended key usage binds CA and end certificates alike, so it is tested before the split.
// Key usage and Netscape client type are asked of end certificates only.
int vnr_purpose_ssl_client(const X509_PURPOSE *, const X509 *x, int require_ca) {
    if (xku_reject(x, XKU_SSL_CLIENT)) return 0;
    if (require_ca) return ssl_ca(x);
    if (ku_reject(x, KU_DIGITAL_SIGNATURE | KU_KEY_AGREEMENT)) return 0;
    if (ns_reject(x, NS_SSL_CLIENT)) return 0;
    return 1;
}

int vnr_purpose_ssl_server(const X509_PURPOSE *, const X509 *x, int require_ca) {
    if (xku_reject(x, XKU_SSL_SERVER | XKU_SGC)) return 0;
    if (require_ca) return ssl_ca(x);
    if (ns_reject(x, NS_SSL_SERVER)) return 0;
    if (ku_reject(x, KU_DIGITAL_SIGNATURE | KU_KEY_ENCIPHERMENT | KU_KEY_AGREEMENT)) return 0;
    return 1;
}

// Takes the SSL server verdict first and only narrows it: a refusal or a CA result goes back
// unchanged.
int vnr_purpose_ns_ssl_server(const X509_PURPOSE *xp, const X509 *x, int require_ca) {
    const int r = vnr_purpose_ssl_server(xp, x, require_ca);
    if (r == 0 || require_ca) return r;
    // The key must be able to encrypt the premaster secret.
    if (ku_reject(x, KU_KEY_ENCIPHERMENT)) return 0;
    return r;
}

// For an end certificate either signing bit will do, and the 1 or 2 from smime is passed on. CA
// results skip the key usage test.
int vnr_purpose_smime_sign(const X509_PURPOSE *, const X509 *x, int require_ca) {
    const int r = smime(x, require_ca);
    if (r == 0 || require_ca) return r;
    if (ku_reject(x, KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION)) return 0;
    return r;
}

int vnr_purpose_smime_encrypt(const X509_PURPOSE *, const X509 *x, int require_ca) {
    const int r = smime(x, require_ca);
    if (r == 0 || require_ca) return r;
    if (ku_reject(x, KU_KEY_ENCIPHERMENT)) return 0;
    return r;
}

int vnr_purpose_crl_sign(const X509_PURPOSE *, const X509 *x, int require_ca) {
    if (require_ca) return ca_test(x);
    return ku_reject(x, KU_CRL_SIGN) ? 0 : 1;
}

// Accepts without looking at the certificate, even when a CA is asked for. X509_check_purpose can
// still return -1 before this is reached, if the extensions cannot be cached.
int vnr_purpose_any(const X509_PURPOSE *, const X509 *, int) { return 1; }

int vnr_purpose_ocsp_helper(const X509_PURPOSE *, const X509 *x, int require_ca) {
    // A responder certificate is judged by the OCSP code itself.
    return require_ca ? ca_test(x) : 1;
}

// RFC 3161 2.3: the one key purpose timeStamping, in a critical extension.
int vnr_purpose_timestamp_sign(const X509_PURPOSE *, const X509 *x, int require_ca) {
    if (require_ca) return ca_test(x);
    constexpr uint32_t kSign = KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION;
    // Key usage may be absent, but if present it must hold one or both signing bits and nothing
    // else. KU_NON_REPUDIATION alone passes; KU_DIGITAL_SIGNATURE with KU_KEY_ENCIPHERMENT fails
    // on the extra bit.
    if ((x->extension_flags & EXFLAG_KUSAGE) && ((x->key_usage & ~kSign) != 0 || (x->key_usage & kSign) == 0))
        return 0;
    // Compared for equality, not by mask, so a second purpose beside time stamping rejects.
    // xku_reject would not do here, as it lets an absent extension through.
    if (!(x->extension_flags & EXFLAG_XKUSAGE) || x->ext_key_usage != XKU_TIMESTAMP) return 0;
    return ext_critical(x, kNidExtKeyUsage) ? 1 : 0;
}

// Code signing (CA/Browser Forum code-signing requirements): a critical
// keyUsage with digitalSignature and no certificate or CRL signing, and
// codeSigning without serverAuth or anyExtendedKeyUsage.
int vnr_purpose_code_sign(const X509_PURPOSE *, const X509 *x, int require_ca) {
    if (require_ca) return ca_test(x);
    // Unlike ku_reject, this also refuses a certificate without the extension.
    if (!(x->extension_flags & EXFLAG_KUSAGE) || !(x->key_usage & KU_DIGITAL_SIGNATURE) ||
        (x->key_usage & (KU_KEY_CERT_SIGN | KU_CRL_SIGN)))
        return 0;
    if (!ext_critical(x, kNidKeyUsage)) return 0;
    // Other purposes may stand beside code signing, such as XKU_SMIME; only the two named in the
    // last mask are refused.
    if (!(x->extension_flags & EXFLAG_XKUSAGE) || !(x->ext_key_usage & XKU_CODE_SIGN) ||
        (x->ext_key_usage & (XKU_ANYEKU | XKU_SSL_SERVER)))
        return 0;
    return 1;
}

// Returns -1 when no verdict is possible (extensions not cacheable, or unknown id), 0 for a
// refusal and otherwise the check's own nonzero grade. A caller that tests only for nonzero would
// take -1 for acceptance.
int X509_check_purpose(X509 *x, int id, int require_ca) {
    // Must come first: the check functions read the cached fields directly and do not fill them.
    if (!vnr_x509v3_cache_extensions(x)) return -1;
    // The id -1 asks only for the cache to be filled.
    if (id == -1) return 1;
    const int idx = X509_PURPOSE_get_by_id(id);
    if (idx == -1) return -1;
    const X509_PURPOSE *pt = X509_PURPOSE_get0(idx);
    return vnr_call(pt->check_purpose, pt, x, require_ca);
}

int X509_PURPOSE_get_count(void) {
    const VELNOR_SK *added = block().purpose_added;
    return kBuiltinCount + (added != nullptr ? VELNOR_sk_count(added) : 0);
}

X509_PURPOSE *X509_PURPOSE_get0(int idx) {
    if (idx < 0) return nullptr;
    if (idx < kBuiltinCount) return &block().purposes[idx];
    // Added purposes follow the built-in ones, so position 12 is element 2 of the list.
    return static_cast<X509_PURPOSE *>(VELNOR_sk_get(block().purpose_added, idx - kBuiltinCount));
}

// Returns a position for X509_PURPOSE_get0, not an id. The built-in table is scanned first, and
// the match is case-sensitive.
int X509_PURPOSE_get_by_sname(const char *sname) {
    if (sname == nullptr) return -1;
    for (int i = 0; i < X509_PURPOSE_get_count(); i++) {
        const X509_PURPOSE *p = X509_PURPOSE_get0(i);
        if (p->sname != nullptr && std::strcmp(p->sname, sname) == 0) return i;
    }
    return -1;
}

int X509_PURPOSE_get_by_id(int id) {
    // Built-in ids map straight to positions without a search: id 3 is position 2.
    if (id >= X509_PURPOSE_MIN && id <= X509_PURPOSE_MAX) return id - X509_PURPOSE_MIN;
    VELNOR_SK *added = block().purpose_added;
    if (added == nullptr) return -1;
    // purpose_cmp reads nothing but the id, so the rest of the key can stay zero.
    X509_PURPOSE key{};
    key.purpose = id;
    // The list is never sorted, so this scans it in order.
    const int i = VELNOR_sk_index_of(added, &key);
    return i < 0 ? -1 : i + kBuiltinCount;
}

// The id is not reserved: until a purpose is added under it, a second call gives the same one.
// With 11 and 12 taken by added purposes the result is 13.
int X509_PURPOSE_get_unused_id(void) {
    int id = X509_PURPOSE_MAX + 1;
    while (X509_PURPOSE_get_by_id(id) != -1) id++;
    return id;
}

int X509_PURPOSE_set(int *p, int purpose) {
    // Zero is accepted without a lookup. On an unknown id *p keeps its old value.
    if (purpose != 0 && X509_PURPOSE_get_by_id(purpose) == -1)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_PURPOSE, 0);
    *p = purpose;
    return 1;
}

// The short name decides what happens: a known one changes that record in place, built-in or
// added, and a new one creates a record. The name texts are copied, while arg is stored as the
// bare pointer, so it must stay valid as long as the check uses it.
int X509_PURPOSE_add(int id, int trust, int flags, int (*ck)(const X509_PURPOSE *, const X509 *, int),
                     const char *name, const char *sname, void *arg) {
    if (id < 1) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_INVALID_PURPOSE, 0);
    if (trust < 0 || name == nullptr || sname == nullptr || ck == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    // The caller cannot set X509_PURPOSE_DYNAMIC, since on a table record it would make
    // free_purpose free memory that was not allocated on its own.
    flags = (flags & ~X509_PURPOSE_DYNAMIC) | X509_PURPOSE_DYNAMIC_NAME;

    const int idx = X509_PURPOSE_get_by_sname(sname);
    X509_PURPOSE *ptmp = nullptr;
    vnr::handle<X509_PURPOSE, free_purpose> made;
    if (idx == -1) {
        if (X509_PURPOSE_get_by_id(id) != -1) VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_PURPOSE_NOT_UNIQUE, 0);
        made.reset(static_cast<X509_PURPOSE *>(VNR_zalloc(sizeof(X509_PURPOSE))));
        if (!made) return 0;
        // Set at once, so that the handle frees the record on an early return; its zeroed names
        // need no freeing yet.
        made->flags = X509_PURPOSE_DYNAMIC;
        ptmp = made.get();
    } else {
        ptmp = X509_PURPOSE_get0(idx);
        // A record may keep its own id, but must not take one that another purpose holds.
        if (ptmp->purpose != id && X509_PURPOSE_get_by_id(id) != -1)
            VNR_RAISE_RETURN(ERR_LIB_X509V3, X509V3_R_PURPOSE_NOT_UNIQUE, 0);
    }

    // The copies are made before the old names go, which may be the very
    // texts passed in.
    char *new_name = VNR_strdup(name);
    char *new_sname = VNR_strdup(sname);
    if (ptmp->flags & X509_PURPOSE_DYNAMIC_NAME) free_names(ptmp);
    if (new_name == nullptr || new_sname == nullptr) {
        // One of the two copies may have succeeded, so both are freed.
        VNR_free(new_name);
        VNR_free(new_sname);
        // A new record goes with `made`; an existing one keeps no names,
        // and its flags say there are none to free.
        ptmp->flags &= ~X509_PURPOSE_DYNAMIC_NAME;
        return 0;
    }
    ptmp->name = new_name;
    ptmp->sname = new_sname;
    ptmp->trust = trust;
    ptmp->check_purpose = ck;
    ptmp->usr_data = arg;
    // Only the record's own X509_PURPOSE_DYNAMIC bit survives; the other flags are replaced. A
    // changed built-in thus gets X509_PURPOSE_DYNAMIC_NAME without being marked as allocated.
    ptmp->flags = (ptmp->flags & X509_PURPOSE_DYNAMIC) | flags;
    ptmp->purpose = id;
    // An existing record is already in the table or the list and needs no appending.
    if (!made) return 1;

    VELNOR_SK *&added = block().purpose_added;
    // The list is created with the first addition, and purpose_cmp is what lets
    // X509_PURPOSE_get_by_id search it.
    if (added == nullptr && (added = VELNOR_sk_create(purpose_cmp)) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    if (!VELNOR_sk_append(added, made.get())) VNR_RAISE_RETURN(ERR_LIB_X509V3, ERR_R_CRYPTO_LIB, 0);
    // The list owns the record only once the append has succeeded; until then a failure frees it,
    // names included, through the handle.
    made.release();
    return 1;
}

void X509_PURPOSE_cleanup(void) {
    VELNOR_SK *&added = block().purpose_added;
    VELNOR_sk_destroy_all(added, free_purpose);
    // Cleared so that lookups see no list and the next addition starts a new one. The built-in
    // table is not touched here.
    added = nullptr;
}

int X509_PURPOSE_get_id(const X509_PURPOSE *xp) { return xp->purpose; }
// The text still belongs to the record: changing the purpose through X509_PURPOSE_add or cleaning
// up can free it, so it must not be kept beyond that.
char *X509_PURPOSE_get0_name(const X509_PURPOSE *xp) { return xp->name; }
char *X509_PURPOSE_get0_sname(const X509_PURPOSE *xp) { return xp->sname; }
int X509_PURPOSE_get_trust(const X509_PURPOSE *xp) { return xp->trust; }

}  // extern "C"

void vnr_x509_purpose_open(void) {
    for (int i = 0; i < kBuiltinCount; ++i) block().purposes[i] = kBuiltinPurposes[i];
}

void vnr_x509_purpose_stop(void) {
    X509_PURPOSE_cleanup();
    // A built-in purpose changed by X509_PURPOSE_add holds copied names;
    // the purpose goes back to its built-in form.
    for (int i = 0; i < kBuiltinCount; ++i) {
        X509_PURPOSE &p = block().purposes[i];
        // Must precede the assignment below, which overwrites the only pointers to the copied
        // names.
        if (p.flags & X509_PURPOSE_DYNAMIC_NAME) free_names(&p);
        p = kBuiltinPurposes[i];
    }
}

// Trust settings: the trust table of each opener (eight built-in entries,
// the entries added at run time ordered by id, and a default routine for
// ids in neither), the check routines over a certificate's auxiliary trust
// and reject lists, and X509_check_trust.
//
// The table and the default routine are the opener's and take no lock:
// additions and clean-up must not overlap with checks of the same opener.
// Lookups never reorder the added entries (they are kept in id order as
// they are added), so concurrent checks only read.
//
// Not constant time: certificates and trust settings are public data.

#include "dravik/x509_trust.h"

#include "dravik/objects.h"
#include "dravik/stack.h"
#include "dravik/x509err.h"
#include "dravik/x509v3_cache.h"
#include "internal/area.h"
#include "internal/callback.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "internal/x509_lookup.h"
#include "internal/x509_trust.h"

namespace {

constexpr int kBuiltinCount = 8;
constexpr int kNidAnyExtendedKeyUsage = 910;

constexpr char *text(const char *s) { return const_cast<char *>(s); }

// The built-in entries, ids 1 to 8, which each opener's table starts from.
const X509_TRUST kBuiltinTrust[kBuiltinCount] = {
        {X509_TRUST_COMPAT, 0, vnr_x509_trust_compat, text("compatible"), 0, nullptr},
        {X509_TRUST_SSL_CLIENT, 0, vnr_x509_trust_1oidany, text("SSL Client"), 130, nullptr},
        {X509_TRUST_SSL_SERVER, 0, vnr_x509_trust_1oidany, text("SSL Server"), 129, nullptr},
        {X509_TRUST_EMAIL, 0, vnr_x509_trust_1oidany, text("S/MIME email"), 132, nullptr},
        {X509_TRUST_OBJECT_SIGN, 0, vnr_x509_trust_1oidany, text("Object Signer"), 131, nullptr},
        {X509_TRUST_OCSP_SIGN, 0, vnr_x509_trust_1oid, text("OCSP responder"), 180, nullptr},
        {X509_TRUST_OCSP_REQUEST, 0, vnr_x509_trust_1oid, text("OCSP request"), 178, nullptr},
        {X509_TRUST_TSA, 0, vnr_x509_trust_1oidany, text("TSA server"), 133, nullptr},
};

vnr_x509_trust_block &block() { return vnr_g().x509_trust; }

int trust_cmp(const void *a, const void *b) {
    const auto *x = *static_cast<const X509_TRUST *const *>(a);
    const auto *y = *static_cast<const X509_TRUST *const *>(b);
    return (x->trust > y->trust) - (x->trust < y->trust);
}

// Whether a list of objects names the use (or anyExtendedKeyUsage when
// any_eku).
bool names_use(const VELNOR_SK *objects, int nid, bool any_eku) {
    for (int i = 0; i < VELNOR_sk_count(objects); i++) {
        const int n = OBJ_object2nid(static_cast<const ASN1_OBJECT *>(VELNOR_sk_get(objects, i)));
        if (n == nid || (any_eku && n == kNidAnyExtendedKeyUsage)) return true;
    }
    return false;
}

void free_entry(void *p) {
    auto *t = static_cast<X509_TRUST *>(p);
    if (t == nullptr || !(t->flags & X509_TRUST_DYNAMIC)) return;
    if (t->flags & X509_TRUST_DYNAMIC_NAME) VNR_free(t->name);
    VNR_free(t);
}

}  // namespace

extern "C" {

int vnr_x509_obj_trust(int trust_nid, X509 *x, int flags) {
    const bool any_eku = (flags & X509_TRUST_OK_ANY_EKU) != 0;
    const X509_CERT_AUX *aux = x->aux;
    if (aux != nullptr && aux->reject != nullptr && names_use(aux->reject, trust_nid, any_eku))
        return X509_TRUST_REJECTED;
    if (aux != nullptr && aux->trust != nullptr)
        // Explicit trust data that does not name the use rejects it.
        return names_use(aux->trust, trust_nid, any_eku) ? X509_TRUST_TRUSTED : X509_TRUST_REJECTED;
    if (!(flags & X509_TRUST_DO_SS_COMPAT)) return X509_TRUST_UNTRUSTED;
    return vnr_x509_trust_compat(nullptr, x, flags);
}

int vnr_x509_trust_compat(X509_TRUST *, X509 *x, int flags) {
    // Also fills the extension cache, whose self-signed flag is read below.
    if (X509_check_purpose(x, -1, 0) != 1) return X509_TRUST_UNTRUSTED;
    if (flags & X509_TRUST_NO_SS_COMPAT) return X509_TRUST_UNTRUSTED;
    return (x->extension_flags & EXFLAG_SS) ? X509_TRUST_TRUSTED : X509_TRUST_UNTRUSTED;
}

int vnr_x509_trust_1oidany(X509_TRUST *trust, X509 *x, int flags) {
    return vnr_x509_obj_trust(trust->trust_nid, x, flags | X509_TRUST_DO_SS_COMPAT | X509_TRUST_OK_ANY_EKU);
}

int vnr_x509_trust_1oid(X509_TRUST *trust, X509 *x, int flags) {
    return vnr_x509_obj_trust(trust->trust_nid, x, flags & ~(X509_TRUST_DO_SS_COMPAT | X509_TRUST_OK_ANY_EKU));
}

int X509_check_trust(X509 *x, int id, int flags) {
    if (id == X509_TRUST_DEFAULT)
        return vnr_x509_obj_trust(kNidAnyExtendedKeyUsage, x, flags | X509_TRUST_DO_SS_COMPAT);
    const int idx = X509_TRUST_get_by_id(id);
    if (idx < 0) {
        // No default routine set stands for the built-in one.
        const X509_TRUST_default_fn fn = block().default_trust;
        return fn != nullptr ? vnr_call(fn, id, x, flags) : vnr_x509_obj_trust(id, x, flags);
    }
    X509_TRUST *entry = X509_TRUST_get0(idx);
    return vnr_call(entry->check_trust, entry, x, flags);
}

X509_TRUST_default_fn X509_TRUST_set_default(X509_TRUST_default_fn trust) {
    X509_TRUST_default_fn old = block().default_trust;
    block().default_trust = trust;
    return old;
}

int X509_TRUST_get_count(void) {
    const VELNOR_SK *added = block().trust_added;
    return kBuiltinCount + (added != nullptr ? VELNOR_sk_count(added) : 0);
}

X509_TRUST *X509_TRUST_get0(int idx) {
    if (idx < 0) return nullptr;
    if (idx < kBuiltinCount) return &block().trust_table[idx];
    return static_cast<X509_TRUST *>(VELNOR_sk_get(block().trust_added, idx - kBuiltinCount));
}

int X509_TRUST_get_by_id(int id) {
    if (id >= X509_TRUST_MIN && id <= X509_TRUST_MAX) return id - X509_TRUST_MIN;
    // Id 0 is the default trust and never has an entry, so it cannot be set.
    VELNOR_SK *added = block().trust_added;
    if (id == X509_TRUST_DEFAULT || added == nullptr) return -1;
    X509_TRUST key{};
    key.trust = id;
    const int i = VELNOR_sk_index_of(added, &key);
    return i < 0 ? -1 : i + kBuiltinCount;
}

int X509_TRUST_set(int *t, int trust) {
    if (X509_TRUST_get_by_id(trust) < 0) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_INVALID_TRUST, 0);
    *t = trust;
    return 1;
}

int X509_TRUST_add(int id, int flags, int (*ck)(X509_TRUST *, X509 *, int), const char *name, int trust_nid,
                   void *app_data) {
    // An entry for id 0 could never be found; one without a routine or a
    // name could not be checked or shown.
    if (id == X509_TRUST_DEFAULT) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_INVALID_TRUST, 0);
    if (ck == nullptr || name == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // The caller's flags never say the record was allocated; the name
    // always is.
    flags = (flags & ~X509_TRUST_DYNAMIC) | X509_TRUST_DYNAMIC_NAME;
    const int idx = X509_TRUST_get_by_id(id);
    X509_TRUST *entry = nullptr;
    vnr::handle<X509_TRUST, free_entry> made;
    if (idx < 0) {
        made.reset(static_cast<X509_TRUST *>(VNR_zalloc(sizeof(X509_TRUST))));
        if (!made) return 0;
        made->flags = X509_TRUST_DYNAMIC;
        entry = made.get();
    } else {
        entry = X509_TRUST_get0(idx);
    }
    // The copy is made before the old name goes, which may be the very
    // text passed in; an existing entry whose copy fails keeps no name.
    char *copy = VNR_strdup(name);
    if (entry->flags & X509_TRUST_DYNAMIC_NAME) VNR_free(entry->name);
    entry->name = copy;
    if (copy == nullptr) {
        entry->flags &= ~X509_TRUST_DYNAMIC_NAME;
        return 0;
    }
    entry->flags = (entry->flags & X509_TRUST_DYNAMIC) | flags;
    entry->trust = id;
    entry->check_trust = ck;
    entry->trust_nid = trust_nid;
    entry->app_data = app_data;
    if (!made) return 1;

    VELNOR_SK *&added = block().trust_added;
    if (added == nullptr && (added = VELNOR_sk_create(trust_cmp)) == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    // Kept in id order as it grows, so that lookups never reorder it.
    int at = 0;
    while (at < VELNOR_sk_count(added) && static_cast<X509_TRUST *>(VELNOR_sk_get(added, at))->trust < id) at++;
    if (!VELNOR_sk_insert(added, made.get(), at)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, 0);
    made.release();
    return 1;
}

void X509_TRUST_cleanup(void) {
    VELNOR_SK *&added = block().trust_added;
    VELNOR_sk_destroy_all(added, free_entry);
    added = nullptr;
}

int X509_TRUST_get_flags(const X509_TRUST *xp) { return xp->flags; }
char *X509_TRUST_get0_name(const X509_TRUST *xp) { return xp->name; }
int X509_TRUST_get_trust(const X509_TRUST *xp) { return xp->trust; }

}  // extern "C"

int vnr_x509_trust_open(void) {
    for (int i = 0; i < kBuiltinCount; ++i) block().trust_table[i] = kBuiltinTrust[i];
    block().default_trust = vnr_x509_obj_trust;
    vnr_x509_purpose_open();
    vnr_x509_lookup_open();
    return 1;
}

void vnr_x509_trust_stop(void) {
    X509_TRUST_cleanup();
    // A built-in entry changed by X509_TRUST_add holds a copied name; the
    // entry goes back to its built-in form.
    for (int i = 0; i < kBuiltinCount; ++i) {
        X509_TRUST &t = block().trust_table[i];
        if (t.flags & X509_TRUST_DYNAMIC_NAME) VNR_free(t.name);
        t = kBuiltinTrust[i];
    }
    block().default_trust = vnr_x509_obj_trust;
    vnr_x509_purpose_stop();
}

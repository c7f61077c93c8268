// The certificate store of path validation: the cache of certificates and
// revocation lists sorted by name, the lookups that fetch more on demand,
// the store's parameters and callbacks, and the searches a verification
// context makes of its store.
//
// Concurrency: the cache is guarded by the store's lock.  Additions,
// sorting and every search take it; searches take it for reading first and
// sort only under the write lock.  Lookups run without the lock (one that
// adds to the cache takes it through X509_STORE_add_cert / _add_crl).  The
// reference count is changed atomically.  Entries are never removed before
// the store is freed, so an entry found under the lock stays valid after.
//
// Variable time: certificates, names and revocation lists are public data.

#include "internal/x509_store.h"

#include "dravik/x509_cmp.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_name.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509err.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/refcount.h"
#include "internal/x509_vfy.h"

namespace {

const X509_NAME *name_of(const X509_OBJECT *e) {
    return e->type == X509_LU_X509 ? X509_get_subject_name(e->data.x509) : X509_CRL_get_issuer(e->data.crl);
}

// The object order: by type, then certificates by subject and revocation
// lists by issuer (canonical name comparison); entries of type none are
// equal.
int object_order(const X509_OBJECT *a, const X509_OBJECT *b) {
    const int d = a->type - b->type;
    if (d != 0) return d;
    switch (a->type) {
    case X509_LU_X509:
        return X509_subject_name_cmp(a->data.x509, b->data.x509);
    case X509_LU_CRL:
        return X509_CRL_cmp(a->data.crl, b->data.crl);
    default:
        return 0;
    }
}

int object_slot_order(const void *a, const void *b) {
    return object_order(*static_cast<const X509_OBJECT *const *>(a), *static_cast<const X509_OBJECT *const *>(b));
}

X509_OBJECT *entry(const VELNOR_SK *h, int i) { return static_cast<X509_OBJECT *>(VELNOR_sk_get(h, i)); }

// The first index whose entry the key's order puts level with it
// (order(e) is the key's order against entry e), -1 when none: a binary
// search for the first of the equal entries on a sorted stack, the entries
// one by one in stack order otherwise.
template <typename Order>
int first_equal(VELNOR_SK *h, Order order) {
    const int n = VELNOR_sk_count(h);
    if (!VELNOR_sk_sorted(h)) {
        for (int i = 0; i < n; ++i)
            if (order(entry(h, i)) == 0) return i;
        return -1;
    }
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        if (order(entry(h, mid)) > 0)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo < n && order(entry(h, lo)) == 0 ? lo : -1;
}

// The first entry of the type with that name, and how many follow it
// level in the object order on a sorted stack.
int idx_cnt(VELNOR_SK *h, X509_LOOKUP_TYPE type, const X509_NAME *name, int *count) {
    if (count) *count = 0;
    if (h == nullptr || (type != X509_LU_X509 && type != X509_LU_CRL)) return -1;
    auto order = [type, name](const X509_OBJECT *e) {
        const int d = static_cast<int>(type) - e->type;
        return d != 0 ? d : X509_NAME_cmp(name, name_of(e));
    };
    const int idx = first_equal(h, order);
    if (idx >= 0 && count) {
        const int n = VELNOR_sk_count(h);
        int i = idx;
        while (i < n && order(entry(h, i)) == 0) ++i;
        *count = i - idx;
    }
    return idx;
}

bool same_object(const X509_OBJECT *a, const X509_OBJECT *b) {
    if (a->type == X509_LU_X509) return X509_cmp(a->data.x509, b->data.x509) == 0;
    if (a->type == X509_LU_CRL) return X509_CRL_match(a->data.crl, b->data.crl) == 0;
    return true;
}

void free_cert_stack(VELNOR_SK *sk) { VELNOR_sk_destroy_all(sk, reinterpret_cast<VELNOR_sk_free_fn>(X509_free)); }
void free_crl_stack(VELNOR_SK *sk) {
    VELNOR_sk_destroy_all(sk, reinterpret_cast<VELNOR_sk_free_fn>(X509_CRL_free));
}
void free_object_stack(VELNOR_SK *sk) {
    VELNOR_sk_destroy_all(sk, reinterpret_cast<VELNOR_sk_free_fn>(X509_OBJECT_free));
}
void free_lookup_stack(VELNOR_SK *sk) { VELNOR_sk_destroy(sk); }

// Under the write lock: sorts the cache and appends to sk every cached
// object of the type with that name, each with a new reference.  The
// number appended, or -1 when the lock cannot be taken or memory is short.
int append_matches(X509_STORE *store, X509_LOOKUP_TYPE type, const X509_NAME *nm, VELNOR_SK *sk) {
    vnr::write_lock guard(store->lock);
    if (!guard) return -1;
    VELNOR_sk_qsort(store->objs);
    int count = 0;
    const int idx = idx_cnt(store->objs, type, nm, &count);
    for (int i = 0; idx >= 0 && i < count; ++i) {
        X509_OBJECT *e = entry(store->objs, idx + i);
        if (type == X509_LU_X509) {
            if (!X509_add_cert(sk, e->data.x509, X509_ADD_FLAG_UP_REF)) return -1;
        } else {
            if (!X509_CRL_up_ref(e->data.crl)) return -1;
            if (!VELNOR_sk_append(sk, e->data.crl)) {
                X509_CRL_free(e->data.crl);
                return -1;
            }
        }
    }
    return idx >= 0 ? count : 0;
}

// Drops the entry's reference and leaves it of type none.
void object_clear(X509_OBJECT *a) {
    if (a->type == X509_LU_X509)
        X509_free(a->data.x509);
    else if (a->type == X509_LU_CRL)
        X509_CRL_free(a->data.crl);
    a->type = X509_LU_NONE;
    a->data.ptr = nullptr;
}

// Replaces the entry's object by one whose reference it now holds: 1.
int object_set0(X509_OBJECT *a, X509_LOOKUP_TYPE type, void *obj) {
    object_clear(a);
    a->type = type;
    a->data.ptr = obj;
    return 1;
}

// Frees the store's members (any may be missing) and the record, in the
// order of X509_STORE_free: the lookups (shut down, then freed), the cache,
// the application data when it was set up, the parameters and the lock.
void store_release(X509_STORE *xs, bool ex_data) {
    for (int i = 0; i < VELNOR_sk_count(xs->get_cert_methods); ++i) {
        auto *lu = static_cast<X509_LOOKUP *>(VELNOR_sk_get(xs->get_cert_methods, i));
        X509_LOOKUP_shutdown(lu);
        X509_LOOKUP_free(lu);
    }
    free_lookup_stack(xs->get_cert_methods);
    free_object_stack(xs->objs);
    if (ex_data) CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_X509_STORE, xs, &xs->ex_data);
    X509_VERIFY_PARAM_free(xs->param);
    CRYPTO_lock_destroy(xs->lock);
    VNR_free(xs);
}

// A store whose creation failed before its application data was set up.
void store_discard(X509_STORE *xs) { store_release(xs, false); }

}  // namespace

int vnr_x509_store_add(X509_STORE *store, void *x, int crl) {
    if (store == nullptr || x == nullptr) return 0;
    vnr::handle<X509_OBJECT, X509_OBJECT_free> obj(X509_OBJECT_new());
    if (!obj) return 0;
    const int up = crl ? X509_CRL_up_ref(static_cast<X509_CRL *>(x)) : X509_up_ref(static_cast<X509 *>(x));
    if (!up) return 0;  // the entry is still of type none: nothing to drop
    obj->type = crl ? X509_LU_CRL : X509_LU_X509;
    obj->data.ptr = x;
    // Declared after obj: the lock is released before an entry that was
    // not pushed is freed.
    vnr::write_lock guard(store->lock);
    if (!guard) return 0;
    if (X509_OBJECT_retrieve_match(store->objs, obj.get()) != nullptr) return 1;
    if (!VELNOR_sk_append(store->objs, obj.get())) return 0;
    obj.release();
    return 1;
}

int vnr_x509_store_ctx_get_by_subject(const X509_STORE_CTX *ctx, X509_LOOKUP_TYPE type, const X509_NAME *name,
                                      X509_OBJECT *ret) {
    X509_STORE *store = ctx != nullptr ? ctx->store : nullptr;
    if (store == nullptr) return 0;
    X509_OBJECT *found = nullptr;
    {
        vnr::read_lock rguard(store->lock);
        if (!rguard) return 0;
        if (VELNOR_sk_sorted(store->objs)) {
            found = X509_OBJECT_retrieve_by_subject(store->objs, type, name);
        } else {
            rguard.unlock();
            vnr::write_lock wguard(store->lock);
            if (!wguard) return 0;
            VELNOR_sk_qsort(store->objs);
            found = X509_OBJECT_retrieve_by_subject(store->objs, type, name);
        }
    }
    // Lookups can add newer revocation lists, so they are always asked for
    // lists; certificates only on a miss.  A lookup's answer refers to an
    // object it holds (normally one it cached) and carries no reference.
    X509_OBJECT tmp{};
    if (found == nullptr || type == X509_LU_CRL) {
        for (int i = 0; i < VELNOR_sk_count(store->get_cert_methods); ++i) {
            auto *lu = static_cast<X509_LOOKUP *>(VELNOR_sk_get(store->get_cert_methods, i));
            if (lu->skip) continue;
            if (lu->method == nullptr) return -1;
            if (X509_LOOKUP_by_subject_ex(lu, type, name, &tmp, ctx->libctx, ctx->propq) != 0) {
                found = &tmp;
                break;
            }
        }
        if (found == nullptr) return 0;
        // An answer without an object of the type asked for (a lookup's
        // error, or a caller's lookup that filled nothing) is an error, not
        // a find: callers take the object from the entry.
        if (found == &tmp && (tmp.type != type || tmp.data.ptr == nullptr)) return -1;
    }
    if (ret != nullptr) {
        if (!X509_OBJECT_up_ref_count(found)) return -1;
        ret->type = found->type;
        ret->data.ptr = found->data.ptr;
    }
    return 1;
}

extern "C" {

// ---- store life and settings ----

X509_STORE *X509_STORE_new(void) {
    auto *xs = static_cast<X509_STORE *>(VNR_zalloc(sizeof(X509_STORE)));
    if (xs == nullptr) return nullptr;
    vnr::handle<X509_STORE, store_discard> owner(xs);
    xs->objs = VELNOR_sk_create(object_slot_order);
    if (xs->objs == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, nullptr);
    xs->cache = 1;
    xs->get_cert_methods = VELNOR_sk_create_empty();
    if (xs->get_cert_methods == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, nullptr);
    xs->param = X509_VERIFY_PARAM_new();
    if (xs->param == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
    xs->lock = CRYPTO_lock_create();
    if (xs->lock == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, nullptr);
    // Last, so that the application data's free callbacks run only for a
    // store whose new callbacks ran.
    if (!CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_X509_STORE, xs, &xs->ex_data)) {
        CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_X509_STORE, xs, &xs->ex_data);
        VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_CRYPTO_LIB, nullptr);
    }
    xs->references = 1;
    return owner.release();
}

void X509_STORE_free(X509_STORE *xs) {
    if (xs == nullptr || vnr::ref_down(&xs->references) > 0) return;
    store_release(xs, true);
}

int X509_STORE_up_ref(X509_STORE *xs) { return vnr::ref_up(&xs->references) > 1 ? 1 : 0; }

int X509_STORE_lock(X509_STORE *xs) { return xs != nullptr && CRYPTO_lock_write(xs->lock) ? 1 : 0; }

int X509_STORE_unlock(X509_STORE *xs) { return xs != nullptr && CRYPTO_lock_release(xs->lock) ? 1 : 0; }

int X509_STORE_set_flags(X509_STORE *xs, unsigned long flags) { return X509_VERIFY_PARAM_set_flags(xs->param, flags); }

int X509_STORE_set_depth(X509_STORE *xs, int depth) {
    X509_VERIFY_PARAM_set_depth(xs->param, depth);
    return 1;
}

int X509_STORE_set_purpose(X509_STORE *xs, int purpose) { return X509_VERIFY_PARAM_set_purpose(xs->param, purpose); }

int X509_STORE_set_trust(X509_STORE *xs, int trust) { return X509_VERIFY_PARAM_set_trust(xs->param, trust); }

int X509_STORE_set1_param(X509_STORE *xs, const X509_VERIFY_PARAM *pm) { return X509_VERIFY_PARAM_set1(xs->param, pm); }

X509_VERIFY_PARAM *X509_STORE_get0_param(const X509_STORE *xs) { return xs->param; }

#define VNR_STORE_CALLBACK(field, type)                                                         \
    void X509_STORE_set_##field(X509_STORE *xs, type fn) { xs->field = vnr::outside(fn); } \
    type X509_STORE_get_##field(const X509_STORE *xs) { return xs->field.get(); }

VNR_STORE_CALLBACK(verify, X509_STORE_CTX_verify_fn)
VNR_STORE_CALLBACK(verify_cb, X509_STORE_CTX_verify_cb)
VNR_STORE_CALLBACK(get_issuer, X509_STORE_CTX_get_issuer_fn)
VNR_STORE_CALLBACK(check_issued, X509_STORE_CTX_check_issued_fn)
VNR_STORE_CALLBACK(check_revocation, X509_STORE_CTX_check_revocation_fn)
VNR_STORE_CALLBACK(get_crl, X509_STORE_CTX_get_crl_fn)
VNR_STORE_CALLBACK(check_crl, X509_STORE_CTX_check_crl_fn)
VNR_STORE_CALLBACK(cert_crl, X509_STORE_CTX_cert_crl_fn)
VNR_STORE_CALLBACK(check_policy, X509_STORE_CTX_check_policy_fn)
VNR_STORE_CALLBACK(lookup_certs, X509_STORE_CTX_lookup_certs_fn)
VNR_STORE_CALLBACK(lookup_crls, X509_STORE_CTX_lookup_crls_fn)
VNR_STORE_CALLBACK(cleanup, X509_STORE_CTX_cleanup_fn)

#undef VNR_STORE_CALLBACK

int X509_STORE_set_ex_data(X509_STORE *xs, int idx, void *data) { return CRYPTO_set_ex_data(&xs->ex_data, idx, data); }

void *X509_STORE_get_ex_data(const X509_STORE *xs, int idx) { return CRYPTO_get_extra_data(&xs->ex_data, idx); }

// ---- cache contents ----

int X509_STORE_add_cert(X509_STORE *xs, X509 *x) {
    if (!vnr_x509_store_add(xs, x, 0)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, 0);
    return 1;
}

int X509_STORE_add_crl(X509_STORE *xs, X509_CRL *x) {
    if (!vnr_x509_store_add(xs, x, 1)) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, 0);
    return 1;
}

VELNOR_SK *X509_STORE_get0_objects(const X509_STORE *xs) { return xs->objs; }

VELNOR_SK *X509_STORE_get1_objects(X509_STORE *xs) {
    if (xs == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    vnr::read_lock guard(xs->lock);
    if (!guard) return nullptr;
    const int n = VELNOR_sk_count(xs->objs);
    vnr::handle<VELNOR_SK, free_object_stack> out(VELNOR_sk_create_reserved(object_slot_order, n));
    if (!out) return nullptr;
    for (int i = 0; i < n; ++i) {
        const X509_OBJECT *e = entry(xs->objs, i);
        vnr::handle<X509_OBJECT, X509_OBJECT_free> copy(X509_OBJECT_new());
        if (!copy || !X509_OBJECT_up_ref_count(const_cast<X509_OBJECT *>(e))) return nullptr;
        copy->type = e->type;
        copy->data.ptr = e->data.ptr;
        if (!VELNOR_sk_append(out.get(), copy.get())) return nullptr;
        copy.release();
    }
    return out.release();
}

VELNOR_SK *X509_STORE_get1_all_certs(X509_STORE *xs) {
    if (xs == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    vnr::handle<VELNOR_SK, free_cert_stack> out(VELNOR_sk_create_empty());
    if (!out) return nullptr;
    vnr::write_lock guard(xs->lock);
    if (!guard) return nullptr;
    VELNOR_sk_qsort(xs->objs);
    for (int i = 0; i < VELNOR_sk_count(xs->objs); ++i) {
        const X509_OBJECT *e = entry(xs->objs, i);
        if (e->type == X509_LU_X509 && !X509_add_cert(out.get(), e->data.x509, X509_ADD_FLAG_UP_REF))
            return nullptr;
    }
    return out.release();
}

// ---- lookups ----

X509_LOOKUP *X509_STORE_add_lookup(X509_STORE *xs, const X509_LOOKUP_METHOD *m) {
    for (int i = 0; i < VELNOR_sk_count(xs->get_cert_methods); ++i) {
        auto *lu = static_cast<X509_LOOKUP *>(VELNOR_sk_get(xs->get_cert_methods, i));
        if (lu->method == m) return lu;
    }
    X509_LOOKUP *lu = X509_LOOKUP_new(m);
    if (lu == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_X509_LIB, nullptr);
    lu->store_ctx = xs;
    if (!VELNOR_sk_append(xs->get_cert_methods, lu)) {
        VNR_RAISE(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        X509_LOOKUP_free(lu);
        return nullptr;
    }
    return lu;
}

X509_LOOKUP *X509_LOOKUP_new(const X509_LOOKUP_METHOD *method) {
    auto *lu = static_cast<X509_LOOKUP *>(VNR_zalloc(sizeof(X509_LOOKUP)));
    if (lu == nullptr) return nullptr;
    lu->method = method;
    if (method != nullptr && method->new_item && !method->new_item(lu)) {
        VNR_free(lu);
        return nullptr;
    }
    return lu;
}

void X509_LOOKUP_free(X509_LOOKUP *ctx) {
    if (ctx == nullptr) return;
    if (ctx->method != nullptr && ctx->method->free) ctx->method->free(ctx);
    VNR_free(ctx);
}

int X509_LOOKUP_init(X509_LOOKUP *ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return 0;
    return ctx->method->init ? ctx->method->init(ctx) : 1;
}

int X509_LOOKUP_shutdown(X509_LOOKUP *ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return 0;
    return ctx->method->shutdown ? ctx->method->shutdown(ctx) : 1;
}

int X509_LOOKUP_ctrl_ex(X509_LOOKUP *ctx, int cmd, const char *argc, long argl, char **ret, VNR_LIB_CTX *libctx,
                        const char *propq) {
    if (ctx == nullptr || ctx->method == nullptr) return -1;
    if (ctx->method->ctrl_ex) return ctx->method->ctrl_ex(ctx, cmd, argc, argl, ret, libctx, propq);
    if (ctx->method->ctrl) return ctx->method->ctrl(ctx, cmd, argc, argl, ret);
    return 1;
}

int X509_LOOKUP_ctrl(X509_LOOKUP *ctx, int cmd, const char *argc, long argl, char **ret) {
    return X509_LOOKUP_ctrl_ex(ctx, cmd, argc, argl, ret, nullptr, nullptr);
}

int X509_LOOKUP_by_subject_ex(X509_LOOKUP *ctx, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret,
                              VNR_LIB_CTX *libctx, const char *propq) {
    if (ctx == nullptr || ctx->skip || ctx->method == nullptr) return 0;
    const X509_LOOKUP_METHOD *m = ctx->method;
    if (m->get_by_subject_ex) return m->get_by_subject_ex(ctx, type, name, ret, libctx, propq);
    if (m->get_by_subject) return m->get_by_subject(ctx, type, name, ret);
    return 0;
}

int X509_LOOKUP_by_subject(X509_LOOKUP *ctx, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret) {
    return X509_LOOKUP_by_subject_ex(ctx, type, name, ret, nullptr, nullptr);
}

int X509_LOOKUP_by_issuer_serial(X509_LOOKUP *ctx, X509_LOOKUP_TYPE type, const X509_NAME *name,
                                 const ASN1_INTEGER *serial, X509_OBJECT *ret) {
    if (ctx == nullptr || ctx->method == nullptr || !ctx->method->get_by_issuer_serial) return 0;
    return ctx->method->get_by_issuer_serial(ctx, type, name, serial, ret);
}

int X509_LOOKUP_by_fingerprint(X509_LOOKUP *ctx, X509_LOOKUP_TYPE type, const unsigned char *bytes, int len,
                               X509_OBJECT *ret) {
    if (ctx == nullptr || ctx->method == nullptr || !ctx->method->get_by_fingerprint) return 0;
    return ctx->method->get_by_fingerprint(ctx, type, bytes, len, ret);
}

int X509_LOOKUP_by_alias(X509_LOOKUP *ctx, X509_LOOKUP_TYPE type, const char *str, int len, X509_OBJECT *ret) {
    if (ctx == nullptr || ctx->method == nullptr || !ctx->method->get_by_alias) return 0;
    return ctx->method->get_by_alias(ctx, type, str, len, ret);
}

int X509_LOOKUP_set_method_data(X509_LOOKUP *ctx, void *data) {
    ctx->method_data = data;
    return 1;
}

void *X509_LOOKUP_get_method_data(const X509_LOOKUP *ctx) { return ctx->method_data; }

X509_STORE *X509_LOOKUP_get_store(const X509_LOOKUP *ctx) { return ctx->store_ctx; }

// ---- cache entries ----

X509_OBJECT *X509_OBJECT_new(void) { return static_cast<X509_OBJECT *>(VNR_zalloc(sizeof(X509_OBJECT))); }

void X509_OBJECT_free(X509_OBJECT *a) {
    if (a == nullptr) return;
    object_clear(a);
    VNR_free(a);
}

int X509_OBJECT_up_ref_count(X509_OBJECT *a) {
    switch (a->type) {
    case X509_LU_X509:
        return X509_up_ref(a->data.x509);
    case X509_LU_CRL:
        return X509_CRL_up_ref(a->data.crl);
    default:
        return 1;
    }
}

X509_LOOKUP_TYPE X509_OBJECT_get_type(const X509_OBJECT *a) {
    return a != nullptr ? static_cast<X509_LOOKUP_TYPE>(a->type) : X509_LU_NONE;
}

X509 *X509_OBJECT_get0_X509(const X509_OBJECT *a) {
    return a != nullptr && a->type == X509_LU_X509 ? a->data.x509 : nullptr;
}

X509_CRL *X509_OBJECT_get0_X509_CRL(const X509_OBJECT *a) {
    return a != nullptr && a->type == X509_LU_CRL ? a->data.crl : nullptr;
}

int X509_OBJECT_set1_X509(X509_OBJECT *a, X509 *obj) {
    return a != nullptr && obj != nullptr && X509_up_ref(obj) ? object_set0(a, X509_LU_X509, obj) : 0;
}

int X509_OBJECT_set1_X509_CRL(X509_OBJECT *a, X509_CRL *obj) {
    return a != nullptr && obj != nullptr && X509_CRL_up_ref(obj) ? object_set0(a, X509_LU_CRL, obj) : 0;
}

int X509_OBJECT_idx_by_subject(VELNOR_SK *h, X509_LOOKUP_TYPE type, const X509_NAME *name) {
    return idx_cnt(h, type, name, nullptr);
}

X509_OBJECT *X509_OBJECT_retrieve_by_subject(VELNOR_SK *h, X509_LOOKUP_TYPE type, const X509_NAME *name) {
    const int idx = idx_cnt(h, type, name, nullptr);
    return idx >= 0 ? entry(h, idx) : nullptr;
}

// On a sorted stack the entries level with x in the object order form one
// run from the first; on a stack not sorted since its last change they may
// lie anywhere after it, so every later entry is looked at (otherwise an
// object added again after another name could be cached twice).
X509_OBJECT *X509_OBJECT_retrieve_match(VELNOR_SK *h, X509_OBJECT *x) {
    if (h == nullptr || x == nullptr) return nullptr;
    auto order = [x](const X509_OBJECT *e) { return object_order(x, e); };
    const int idx = first_equal(h, order);
    if (idx < 0) return nullptr;
    if (x->type != X509_LU_X509 && x->type != X509_LU_CRL) return entry(h, idx);
    const bool sorted = VELNOR_sk_sorted(h) != 0;
    for (int i = idx; i < VELNOR_sk_count(h); ++i) {
        X509_OBJECT *e = entry(h, i);
        if (order(e) != 0) {
            if (sorted) return nullptr;
            continue;
        }
        if (same_object(e, x)) return e;
    }
    return nullptr;
}

// ---- searches of a verification context ----

int X509_STORE_CTX_get_by_subject(const X509_STORE_CTX *vs, X509_LOOKUP_TYPE type, const X509_NAME *name,
                                  X509_OBJECT *ret) {
    return vnr_x509_store_ctx_get_by_subject(vs, type, name, ret) > 0 ? 1 : 0;
}

X509_OBJECT *X509_STORE_CTX_get_obj_by_subject(X509_STORE_CTX *vs, X509_LOOKUP_TYPE type, const X509_NAME *name) {
    vnr::handle<X509_OBJECT, X509_OBJECT_free> ret(X509_OBJECT_new());
    if (!ret || !X509_STORE_CTX_get_by_subject(vs, type, name, ret.get())) return nullptr;
    return ret.release();
}

VELNOR_SK *X509_STORE_CTX_get1_certs(X509_STORE_CTX *ctx, const X509_NAME *nm) {
    vnr::handle<VELNOR_SK, free_cert_stack> out(VELNOR_sk_create_empty());
    if (!out) return nullptr;
    X509_STORE *store = ctx->store;
    if (store == nullptr) return out.release();
    int n = append_matches(store, X509_LU_X509, nm, out.get());
    if (n < 0) return nullptr;
    if (n == 0) {
        // Nothing cached: the lookups may add certificates to the cache.
        const int found = vnr_x509_store_ctx_get_by_subject(ctx, X509_LU_X509, nm, nullptr);
        if (found < 0) return nullptr;
        if (found > 0 && append_matches(store, X509_LU_X509, nm, out.get()) < 0) return nullptr;
    }
    return out.release();
}

VELNOR_SK *X509_STORE_CTX_get1_crls(X509_STORE_CTX *ctx, const X509_NAME *nm) {
    const int found = vnr_x509_store_ctx_get_by_subject(ctx, X509_LU_CRL, nm, nullptr);
    if (found < 0) return nullptr;
    vnr::handle<VELNOR_SK, free_crl_stack> out(VELNOR_sk_create_empty());
    if (!out) return nullptr;
    if (found > 0 && append_matches(ctx->store, X509_LU_CRL, nm, out.get()) < 0) return nullptr;
    return out.release();
}

}  // extern "C"

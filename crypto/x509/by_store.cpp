// The store lookup: certificates and revocation lists loaded from store
// URIs through the store framework, either at once (X509_L_LOAD_STORE) or
// on demand for a subject name from every URI remembered with
// X509_L_ADD_STORE.  A URI's names (directory entries) are followed one
// level deep on a search; any other object than a name, a certificate or
// a revocation list (a key, parameters) ends the caching of that URI.
//
// Not constant time: certificates and lists are public data.
#include "dravik/err.h"
#include "dravik/store.h"
#include "dravik/x509.h"
#include "dravik/x509_crl.h"
#include "dravik/x509err.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509_lookup.h"

namespace {

void uri_free(void *p) { VNR_free(p); }

// Loads the URI's objects into the lookup's store: the outcome of the last
// object (0 when the URI held nothing or could not be opened).
int cache_objects(X509_LOOKUP *lctx, const char *uri, const VNR_STORE_SEARCH *criterion, int depth,
                  VNR_LIB_CTX *libctx, const char *propq) {
    VNR_STORE_CTX *ctx = VNR_STORE_open_ex(uri, libctx, propq, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (ctx == nullptr) return 0;
    // Whether the store can use the criterion does not matter: the search
    // of the cache afterwards picks what was sought.
    if (criterion != nullptr) (void)VNR_STORE_find(ctx, criterion);
    X509_STORE *xstore = X509_LOOKUP_get_store(lctx);
    int ok = 0;
    for (;;) {
        vnr::handle<VNR_STORE_INFO, VNR_STORE_INFO_free> info(VNR_STORE_load(ctx));
        if (!info) break;
        switch (VNR_STORE_INFO_get_type(info.get())) {
            case VNR_STORE_INFO_NAME:
                ok = depth > 0 ? cache_objects(lctx, VNR_STORE_INFO_get0_NAME(info.get()), criterion, depth - 1,
                                               libctx, propq)
                               : 0;
                break;
            case VNR_STORE_INFO_CERT: ok = X509_STORE_add_cert(xstore, VNR_STORE_INFO_get0_CERT(info.get())); break;
            case VNR_STORE_INFO_CRL: ok = X509_STORE_add_crl(xstore, VNR_STORE_INFO_get0_CRL(info.get())); break;
            default: ok = 0; break;
        }
        if (!ok) break;
    }
    VNR_STORE_close_and_free(ctx);
    return ok;
}

}  // namespace

void vnr_by_store_free(X509_LOOKUP *lu) {
    VELNOR_sk_destroy_all(static_cast<VELNOR_SK *>(X509_LOOKUP_get_method_data(lu)), uri_free);
    X509_LOOKUP_set_method_data(lu, nullptr);
}

int vnr_by_store_ctrl(X509_LOOKUP *lu, int cmd, const char *argp, long argl, char **retp) {
    return vnr_by_store_ctrl_ex(lu, cmd, argp, argl, retp, nullptr, nullptr);
}

int vnr_by_store_ctrl_ex(X509_LOOKUP *lu, int cmd, const char *argp, long, char **, VNR_LIB_CTX *libctx,
                         const char *propq) {
    switch (cmd) {
        case X509_L_ADD_STORE: {
            if (argp == nullptr) return 1;
            auto *uris = static_cast<VELNOR_SK *>(X509_LOOKUP_get_method_data(lu));
            if (uris == nullptr) {
                uris = VELNOR_sk_create_empty();
                if (uris == nullptr) return 0;
                X509_LOOKUP_set_method_data(lu, uris);
            }
            vnr::handle<char, uri_free> copy(VNR_strdup(argp));
            if (!copy || !VELNOR_sk_append(uris, copy.get())) return 0;
            copy.release();
            return 1;
        }
        case X509_L_LOAD_STORE: return cache_objects(lu, argp, nullptr, 0, libctx, propq);
        default: return 0;
    }
}

int vnr_by_store_get_by_subject(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name, X509_OBJECT *ret) {
    return vnr_by_store_get_by_subject_ex(lu, type, name, ret, nullptr, nullptr);
}

int vnr_by_store_get_by_subject_ex(X509_LOOKUP *lu, X509_LOOKUP_TYPE type, const X509_NAME *name,
                                   X509_OBJECT *ret, VNR_LIB_CTX *libctx, const char *propq) {
    vnr::handle<VNR_STORE_SEARCH, VNR_STORE_SEARCH_free> criterion(
        VNR_STORE_SEARCH_by_name(const_cast<X509_NAME *>(name)));
    if (!criterion) return 0;
    auto *uris = static_cast<VELNOR_SK *>(X509_LOOKUP_get_method_data(lu));
    int ok = 0;
    for (int i = 0; i < VELNOR_sk_count(uris) && !ok; ++i)
        ok = cache_objects(lu, static_cast<const char *>(VELNOR_sk_get(uris, i)), criterion.get(), 1, libctx,
                           propq);
    if (!ok) return 0;

    // The cache is read without the lock: entries are only ever added.
    X509_OBJECT *tmp =
        X509_OBJECT_retrieve_by_subject(X509_STORE_get0_objects(X509_LOOKUP_get_store(lu)), type, name);
    if (tmp == nullptr) return 0;
    // The store search takes its own reference: the one the set takes is
    // dropped again.
    if (type == X509_LU_X509) {
        X509 *x = X509_OBJECT_get0_X509(tmp);
        ok = X509_OBJECT_set1_X509(ret, x);
        if (ok) X509_free(x);
    } else {
        X509_CRL *crl = X509_OBJECT_get0_X509_CRL(tmp);
        ok = X509_OBJECT_set1_X509_CRL(ret, crl);
        if (ok) X509_CRL_free(crl);
    }
    return ok;
}

extern "C" {

X509_LOOKUP_METHOD *X509_LOOKUP_store(void) { return vnr_x509_builtin_lookup(vnr_builtin_lookup::store); }

}  // extern "C"

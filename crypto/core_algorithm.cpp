// The walk over the algorithm tables of one or all activated providers.

#include "internal/core.h"

#include "internal/context.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/provider.h"

#include <cstring>

namespace {

// Visits provider algorithm tables and hands their entries to a caller's callback. The caller's
// functions and data pointer are packed into one record, which travels through the provider walk
// as an opaque argument. For each provider the walk queries one operation or the whole range, runs
// the hooks around the table, and gives the table back. No result reaches the caller, so callbacks
// have to record what they need behind the data pointer.
struct walk_data {
    VNR_LIB_CTX *libctx;
    int operation_id;
    int (*pre)(VNR_PROVIDER *, int, int, void *, int *);
    int (*reserve_store)(int, void *);
    void (*fn)(VNR_PROVIDER *, const VNR_ALGORITHM *, int, void *);
    int (*unreserve_store)(void *);
    int (*post)(VNR_PROVIDER *, int, int, void *, int *);
    void *data;
};

// One provider's table: -1 error, 0 failure, 1 success.
int algorithm_do_map(VNR_PROVIDER *provider, const VNR_ALGORITHM *map, int cur_operation, int no_store,
                     walk_data *d) {
    // Nothing is reserved when this fails, so the early return skips the release; each later path
    // reaches unreserve_store.
    if (d->reserve_store && !d->reserve_store(no_store, d->data)) return -1;
    int ret = 1;
    // The hook reports twice: a false return is an error, while true with ret set to 0 means the
    // table is not wanted.
    if (d->pre && !d->pre(provider, cur_operation, no_store, d->data, &ret)) {
        ret = -1;
    } else if (ret == 0) {
        ret = 1;  // the table is skipped
    } else {
        // The table ends at the entry with null names. A null table calls fn zero times, yet pre
        // and post still run.
        for (const VNR_ALGORITHM *a = map; a && a->algorithm_names; ++a) d->fn(provider, a, no_store, d->data);
        ret = 1;
        if (d->post && !d->post(provider, cur_operation, no_store, d->data, &ret)) ret = -1;
    }
    if (d->unreserve_store) d->unreserve_store(d->data);
    return ret;
}

int algorithm_do_this(VNR_PROVIDER *provider, void *cbdata) {
    auto *d = static_cast<walk_data *>(cbdata);
    // Operation 0 stands for all of them, from 1 up to and including VNR_OP__HIGHEST; 5 would give
    // the range 5 to 5.
    int first = d->operation_id ? d->operation_id : 1;
    int last = d->operation_id ? d->operation_id : VNR_OP__HIGHEST;
    int ok = 1;
    for (int op = first; op <= last; ++op) {
        int no_store = 0;
        const VNR_ALGORITHM *map = vnr_provider_query_operation(provider, op, &no_store);
        int ret = algorithm_do_map(provider, map, op, no_store, d);
        // The table is given back before ret is looked at, so an error cannot skip it.
        vnr_provider_unquery_operation(provider, op, map);
        if (ret < 0) return 0;
        // A plain failure is remembered but the remaining operations are still visited; only an
        // error stops the loop.
        if (ret == 0) ok = 0;
    }
    return ok;
}

}  // namespace

void vnr_algorithm_do_all(VNR_LIB_CTX *libctx, int operation_id, VNR_PROVIDER *provider,
                          int (*pre)(VNR_PROVIDER *, int, int, void *, int *), int (*reserve_store)(int, void *),
                          void (*fn)(VNR_PROVIDER *, const VNR_ALGORITHM *, int, void *),
                          int (*unreserve_store)(void *), int (*post)(VNR_PROVIDER *, int, int, void *, int *),
                          void *data) {
    walk_data d{libctx, operation_id, pre, reserve_store, fn, unreserve_store, post, data};
    if (!provider) {
        vnr_provider_doall_activated(libctx, algorithm_do_this, &d);
        return;
    }
    VNR_LIB_CTX *own = vnr_provider_get_libctx(provider);
    // Both sides are resolved first, so a null context matches a provider of the current default
    // context. On a mismatch no callback runs.
    if (vnr_lib_ctx_resolve(libctx) != vnr_lib_ctx_resolve(own)) return;
    d.libctx = own;
    algorithm_do_this(provider, &d);
}

// Copies the text before the first colon: "RSA:rsaEncryption" gives n = 3 and a 4-byte buffer
// holding "RSA". The caller owns the copy; null means no names or no memory.
char *vnr_algorithm_first_name(const VNR_ALGORITHM *algo) {
    if (!algo || !algo->algorithm_names) return nullptr;
    const char *names = algo->algorithm_names;
    const char *colon = std::strchr(names, ':');
    size_t n = colon ? static_cast<size_t>(colon - names) : std::strlen(names);
    auto *s = static_cast<char *>(VNR_alloc(n + 1));
    if (!s) return nullptr;
    std::memcpy(s, names, n);
    s[n] = '\0';
    return s;
}

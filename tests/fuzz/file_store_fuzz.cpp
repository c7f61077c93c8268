// Fuzzes the "file" store loader attached to memory: the input is served
// through a core transport, and objects are loaded until the loader says
// eof (or a bounded number of loads), each object abstraction checked to
// carry its data, as the store framework would read it.  A fixed pass
// phrase serves any encrypted object.

#include "fuzz_support.h"

#include "dravik/core.h"
#include "dravik/err.h"
#include "dravik/params.h"
#include "dravik/provider.h"
#include "internal/bio_core.h"
#include "internal/dispatch.h"

#include <cstdlib>
#include <cstring>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

int object_cb(const VNR_PARAM params[], void *arg) {
    const VNR_PARAM *d = VNR_PARAM_find_const(params, "data");
    const VNR_PARAM *r = VNR_PARAM_find_const(params, "reference");
    check(d != nullptr || r != nullptr);
    if (d != nullptr && d->data_type == VNR_PARAM_OCTET_STRING && d->data_size > 0) {
        // Touch every byte handed over.
        const auto *b = static_cast<const unsigned char *>(d->data);
        unsigned char x = 0;
        for (size_t i = 0; i < d->data_size; ++i) x ^= b[i];
        *static_cast<unsigned char *>(arg) ^= x;
    }
    return 1;
}

int pass_cb(char *pass, size_t pass_size, size_t *pass_len, const VNR_PARAM *, void *) {
    static const char kPass[] = "fuzz";
    if (pass_size < sizeof kPass - 1) return 0;
    std::memcpy(pass, kPass, sizeof kPass - 1);
    *pass_len = sizeof kPass - 1;
    return 1;
}

template <class F>
typename F::pointer find(const VNR_DISPATCH *fns) {
    for (const VNR_DISPATCH *d = fns; d->function_id != 0; ++d)
        if (d->function_id == F::id) return vnr::dispatch_fn<F>(d);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    // The default context: its method stores and caches live on from input
    // to input, as in a program that opens many stores.
    VNR_PROVIDER *prov = VNR_PROVIDER_load(nullptr, "default");
    check(prov != nullptr);
    int nc = 0;
    const VNR_ALGORITHM *algs = VNR_PROVIDER_query_operation(prov, VNR_OP_STORE, &nc);
    check(algs != nullptr && algs[0].algorithm_names != nullptr);
    const VNR_DISPATCH *fns = algs[0].implementation;
    VNR_CORE_BIO *cb = vnr_core_bio_new_mem_buf(data, static_cast<int>(size));
    check(cb != nullptr);
    void *ctx = find<vnr::func::STORE_ATTACH>(fns)(VNR_PROVIDER_get_ctx(prov), cb);
    vnr_core_bio_free(cb);
    if (ctx != nullptr) {
        unsigned char sink = 0;
        auto load = find<vnr::func::STORE_LOAD>(fns);
        auto eof = find<vnr::func::STORE_EOF>(fns);
        // Every load that passes nothing on consumes input or ends it.
        for (int i = 0; i < 64 && !eof(ctx); ++i) load(ctx, object_cb, &sink, pass_cb, nullptr);
        check(find<vnr::func::STORE_CLOSE>(fns)(ctx) == 1);
    }
    ERR_clear_queue();
    VNR_PROVIDER_unload(prov);
    return 0;
}

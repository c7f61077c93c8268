// Fetching from a method store: a fetch answered by the query cache and one
// that parses, merges and scores, with one task and with eight tasks of one
// opener fetching at once (every fetch takes the store's lock).

#include "unit_fixture.h"

#include "internal/context.h"
#include "internal/method_store.h"
#include "internal/namemap.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Method {
    int refs;
};
int method_up_ref(void *m) {
    __atomic_fetch_add(&static_cast<Method *>(m)->refs, 1, __ATOMIC_RELAXED);
    return 1;
}
void method_free(void *m) { __atomic_fetch_sub(&static_cast<Method *>(m)->refs, 1, __ATOMIC_RELAXED); }

// One opener shared by all benchmark threads, with a store holding three
// implementations of one algorithm and one cached query.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener;
    VNR_LIB_CTX *ctx = nullptr;
    VNR_METHOD_STORE *store = nullptr;
    Method methods[3] = {};
    int tokens[3] = {};
    int nid = 0;

    Setup() {
        opener = std::make_unique<vnrtest::UnitOpener>();
        ctx = VNR_LIB_CTX_new();
        store = static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_METHOD_STORE));
        nid = vnr_namemap_add_names(vnr_namemap_get(ctx), 0, "SHA2-256:SHA-256:SHA256", ':');
        const char *defs[] = {"provider=default", "provider=legacy", "provider=default,fips=yes"};
        for (int i = 0; i < 3; ++i)
            vnr_method_store_add(store, reinterpret_cast<const VNR_PROVIDER *>(&tokens[i]), nid, defs[i], &methods[i],
                                 method_up_ref, method_free);
        vnr_method_store_cache_put(store, reinterpret_cast<const VNR_PROVIDER *>(&tokens[2]), nid, "fips=yes",
                                   &methods[2], method_up_ref, method_free);
        opener->leave();
    }
    ~Setup() {
        vnr_area_guard g(opener->area());
        VNR_LIB_CTX_free(ctx);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_FetchCached(benchmark::State &state) {
    Setup &s = setup();
    vnr_area_guard g(s.opener->area());
    for (auto _ : state) {
        int nid = vnr_namemap_name2num(vnr_namemap_get(s.ctx), "sha256");
        void *m = nullptr;
        if (!vnr_method_store_cache_get(s.store, nullptr, nid, "fips=yes", &m)) state.SkipWithError("cache miss");
        method_free(m);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchCached)->Threads(1)->Threads(8)->UseRealTime();

void BM_FetchUncached(benchmark::State &state) {
    Setup &s = setup();
    vnr_area_guard g(s.opener->area());
    for (auto _ : state) {
        int nid = vnr_namemap_name2num(vnr_namemap_get(s.ctx), "sha256");
        void *m = nullptr;
        if (!vnr_method_store_fetch(s.store, nid, "?fips=yes,provider=default", nullptr, &m))
            state.SkipWithError("no method");
        method_free(m);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchUncached)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

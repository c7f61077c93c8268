// Fetching from a method store: a fetch answered by the query cache and one
// that parses, merges and scores, with one task and with eight tasks of one
// opener fetching at once.  A cached fetch takes no lock; the methods count
// their references as the library's digest and cipher records do (per task
// while the store holds them), so that tasks fetching the same algorithm
// share no written line either.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/tasktags.h"
#include "internal/context.h"
#include "internal/frame.h"
#include "internal/method_store.h"
#include "internal/namemap.h"
#include "internal/shared_count.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

struct alignas(64) Method {  // a cache line each, as separately allocated methods have
    vnr::shared_count refs;
    Method() { refs.init(1); }
};
int method_up_ref(void *m) {
    static_cast<Method *>(m)->refs.up();
    return 1;
}
void method_free(void *m) { static_cast<Method *>(m)->refs.down(); }
int method_hold(void *m) {
    static_cast<Method *>(m)->refs.hold();
    return 1;
}
void method_let_go(void *m) { static_cast<Method *>(m)->refs.let_go(); }

// One opener shared by all benchmark threads, with a store holding three
// implementations of one algorithm and one cached query.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener;
    VNR_LIB_CTX *ctx = nullptr;
    VNR_METHOD_STORE *store = nullptr;
    Method methods[3] = {};
    int tokens[3] = {};
    int nid = 0;
    // One algorithm and method per benchmark thread.
    static constexpr int kOwn = 8;
    Method own_methods[kOwn] = {};
    int own_nids[kOwn] = {};

    Setup() {
        opener = std::make_unique<vnrtest::UnitOpener>();
        ctx = VNR_LIB_CTX_new();
        store = static_cast<VNR_METHOD_STORE *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_METHOD_STORE));
        nid = vnr_namemap_add_names(vnr_namemap_get(ctx), 0, "SHA2-256:SHA-256:SHA256", ':');
        const char *defs[] = {"provider=default", "provider=legacy", "provider=default,fips=yes"};
        for (int i = 0; i < 3; ++i)
            vnr_method_store_add_held(store, reinterpret_cast<const VNR_PROVIDER *>(&tokens[i]), nid, defs[i],
                                      &methods[i], method_up_ref, method_free, method_hold, method_let_go);
        vnr_method_store_cache_put(store, reinterpret_cast<const VNR_PROVIDER *>(&tokens[2]), nid, "fips=yes",
                                   &methods[2], method_up_ref, method_free);
        for (int i = 0; i < kOwn; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "OWN-ALG-%d", i);
            own_nids[i] = vnr_namemap_add_names(vnr_namemap_get(ctx), 0, name, ':');
            vnr_method_store_add_held(store, reinterpret_cast<const VNR_PROVIDER *>(&tokens[0]), own_nids[i],
                                      "provider=default", &own_methods[i], method_up_ref, method_free, method_hold,
                                      method_let_go);
            vnr_method_store_cache_put(store, reinterpret_cast<const VNR_PROVIDER *>(&tokens[0]), own_nids[i],
                                       "provider=default", &own_methods[i], method_up_ref, method_free);
        }
        opener->leave();
    }
    ~Setup() {
        vnr_area_guard g(opener->area());
        VNR_LIB_CTX_free(ctx);
        for (auto &m : methods) m.refs.release_memory();
        for (auto &m : own_methods) m.refs.release_memory();
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

// A benchmark thread runs as a registered task of the opener, as the tasks
// of an application do (the thread that made the opener already is one).
struct Task {
    vnr_area_guard area;
    bool registered;
    explicit Task(Setup &s) : area(s.opener->area()), registered(!frame_task_record() && RegisterTaskTagList(nullptr) == 0) {}
    ~Task() {
        if (registered) UnregisterTaskTagList(nullptr);
    }
};

void BM_FetchCached(benchmark::State &state) {
    Setup &s = setup();
    Task task(s);
    for (auto _ : state) {
        int nid = vnr_namemap_name2num(vnr_namemap_get(s.ctx), "sha256");
        void *m = nullptr;
        if (!vnr_method_store_cache_get(s.store, nullptr, nid, "fips=yes", &m)) state.SkipWithError("cache miss");
        method_free(m);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchCached)->Threads(1)->Threads(8)->UseRealTime();

// Each thread fetches an algorithm of its own through the same store.
void BM_FetchCachedOwnAlgorithm(benchmark::State &state) {
    Setup &s = setup();
    Task task(s);
    char name[16];
    std::snprintf(name, sizeof name, "own-alg-%d", state.thread_index() % Setup::kOwn);
    for (auto _ : state) {
        int nid = vnr_namemap_name2num(vnr_namemap_get(s.ctx), name);
        void *m = nullptr;
        if (!vnr_method_store_cache_get(s.store, nullptr, nid, "provider=default", &m))
            state.SkipWithError("cache miss");
        method_free(m);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FetchCachedOwnAlgorithm)->Threads(1)->Threads(8)->UseRealTime();

void BM_FetchUncached(benchmark::State &state) {
    Setup &s = setup();
    Task task(s);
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

VNR_BENCH_SCALING("cached fetch, same algorithm, 8 tasks", "BM_FetchCached/real_time/threads:1",
                  "BM_FetchCached/real_time/threads:8", 3);
VNR_BENCH_SCALING("cached fetch, an algorithm per task, 8 tasks", "BM_FetchCachedOwnAlgorithm/real_time/threads:1",
                  "BM_FetchCachedOwnAlgorithm/real_time/threads:8", 3);

}  // namespace

VNR_BENCH_RATIO_MAIN();

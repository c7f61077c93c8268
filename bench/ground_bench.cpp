// Hot paths of the ground floor as a program sees them: through the main
// interface of the shipped library file (a slot call per operation), beside
// their peers in the same run (dispatch_bench has the static archive's).
//   - allocation and free, 16 B to 4 KiB, with one task and with eight,
//     against glibc malloc and free;
//   - an empty slot call against a plain indirect call;
//   - an error raised and the queue cleared;
//   - a cached digest fetch, with one task and with eight of one opener.

#include "bench_ratio.h"
#include "library_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "platform/sim.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

namespace {

// One opener of the shipped file per thread, its task registered.
struct shipped {
    vnrtest::Opener lib;
    bool ok = false;
    shipped() {
        if (!std::getenv("DRAVIK_LIBS")) sim_set_libs_dir(VNR_BENCH_LIBS_DIR);
        ok = lib.open() && lib.register_task() == 0;
    }
    ~shipped() {
        if (lib.iface) lib.unregister_task();
        lib.close();
    }
};

void BM_Malloc(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(n);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}

void BM_AllocShipped(benchmark::State &state) {
    shipped s;
    if (!s.ok) return state.SkipWithError("library not opened");
    const size_t n = static_cast<size_t>(state.range(0));
    DravikIFace *i = s.lib.iface;
    for (auto _ : state) {
        void *p = i->CRYPTO_alloc(i, n, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        i->CRYPTO_dealloc(i, p, __FILE__, __LINE__);
    }
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int n : {16, 64, 256, 1024, 4096}) b->Arg(n);
}
BENCHMARK(BM_Malloc)->Apply(sizes);
BENCHMARK(BM_Malloc)->Apply(sizes)->Threads(8);
BENCHMARK(BM_AllocShipped)->Apply(sizes);
BENCHMARK(BM_AllocShipped)->Apply(sizes)->Threads(8);

const std::vector<std::string> kSizes = {"/16", "/64", "/256", "/1024", "/4096"};
const std::vector<std::string> kSizes8 = {"/16/threads:8", "/64/threads:8", "/256/threads:8", "/1024/threads:8",
                                          "/4096/threads:8"};
const bool kPairs = [] {
    vnrbench::add_pairs("alloc+free, shipped file", "BM_AllocShipped", "BM_Malloc", kSizes, 1.5);
    vnrbench::add_pairs("alloc+free, shipped, 8 tasks", "BM_AllocShipped", "BM_Malloc", kSizes8, 2);
    return true;
}();

using plain_fn = int (*)(void);
int plain_target(void) { return 0; }

void BM_PlainIndirectCall(benchmark::State &state) {
    static volatile plain_fn f = plain_target;
    int sum = 0;
    for (auto _ : state) sum += f();
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_PlainIndirectCall);

// A slot that does almost nothing: the error queue's peek at an empty queue.
void BM_EmptySlotCallShipped(benchmark::State &state) {
    shipped s;
    if (!s.ok) return state.SkipWithError("library not opened");
    DravikIFace *i = s.lib.iface;
    i->ERR_clear_queue(i);
    unsigned long sum = 0;
    for (auto _ : state) sum += i->ERR_peek_oldest_code(i);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_EmptySlotCallShipped);
VNR_BENCH_PAIR("empty slot call, shipped file", "BM_EmptySlotCallShipped", "BM_PlainIndirectCall");

void BM_ErrorRaiseAndClearShipped(benchmark::State &state) {
    shipped s;
    if (!s.ok) return state.SkipWithError("library not opened");
    DravikIFace *i = s.lib.iface;
    for (auto _ : state) {
        i->ERR_start_entry(i);
        i->ERR_set_location(i, "crypto/bench", __LINE__, "bench");
        i->ERR_set_reason(i, ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR, nullptr);
        i->ERR_clear_queue(i);
    }
}
BENCHMARK(BM_ErrorRaiseAndClearShipped);
VNR_BENCH_PAIR("error raise and clear, shipped file (target 300 ns)", "BM_ErrorRaiseAndClearShipped",
               "BM_PlainIndirectCall");

// A cached fetch through the shipped file: tasks of one opener fetching
// the same digest (they share its reference count) or each a digest of its
// own.
struct shared_opener {
    vnrtest::Opener lib;
    bool ok = false;
    shared_opener() {
        if (!std::getenv("DRAVIK_LIBS")) sim_set_libs_dir(VNR_BENCH_LIBS_DIR);
        ok = lib.open();
    }
};

shared_opener &fetch_opener() {
    static shared_opener o;  // kept open until the program ends
    return o;
}

void fetch_loop(benchmark::State &state, bool own_digest) {
    static const char *const kDigests[] = {"SHA256", "SHA384", "SHA512", "SHA224",
                                           "SHA1",   "MD5",    "SHA3-256", "SHA512-256"};
    shared_opener &o = fetch_opener();
    if (!o.ok || o.lib.register_task() != 0) return state.SkipWithError("library not opened");
    DravikIFace *i = o.lib.iface;
    const char *name = own_digest ? kDigests[state.thread_index() % 8] : "SHA256";
    if (EVP_MD *md = i->EVP_MD_fetch(i, nullptr, name, nullptr)) i->EVP_MD_free(i, md);  // fills the cache
    for (auto _ : state) {
        EVP_MD *md = i->EVP_MD_fetch(i, nullptr, name, nullptr);
        if (!md) {
            state.SkipWithError("fetch failed");
            break;
        }
        i->EVP_MD_free(i, md);
    }
    state.SetItemsProcessed(state.iterations());
    o.lib.unregister_task();
}

void BM_FetchCachedShipped(benchmark::State &state) { fetch_loop(state, false); }
BENCHMARK(BM_FetchCachedShipped)->Threads(1)->Threads(8)->UseRealTime();

void BM_FetchCachedOwnDigestShipped(benchmark::State &state) { fetch_loop(state, true); }
BENCHMARK(BM_FetchCachedOwnDigestShipped)->Threads(1)->Threads(8)->UseRealTime();
VNR_BENCH_SCALING("cached digest fetch, shipped, same digest", "BM_FetchCachedShipped/real_time/threads:1",
                  "BM_FetchCachedShipped/real_time/threads:8", 3);
VNR_BENCH_SCALING("cached digest fetch, shipped, a digest each", "BM_FetchCachedOwnDigestShipped/real_time/threads:1",
                  "BM_FetchCachedOwnDigestShipped/real_time/threads:8", 3);

}  // namespace

VNR_BENCH_RATIO_MAIN();

// Calls through function pointers: a slot of a library-owned method table
// (the null transport's control), an outside native callback kept with its
// kind, and one through the dispatch helper, each beside a plain indirect
// call of the same function.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "internal/bio_local.h"
#include "internal/frame.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using ctrl_fn = long (*)(BIO *, int, long, void *);

// Loaded through a volatile pointer so that no call is devirtualised.
const BIO_METHOD *method() {
    static const BIO_METHOD *volatile m = BIO_null_method();
    return m;
}

ctrl_fn plain() {
    static volatile ctrl_fn f = nullptr;
    if (!f) f = method()->ctrl.get();
    return f;
}

void BM_IndirectCall(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    long sum = 0;
    for (auto _ : state) {
        ctrl_fn f = plain();
        sum += f(nullptr, BIO_CTRL_FLUSH, 0, nullptr);
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_IndirectCall);
BENCHMARK(BM_IndirectCall)->Threads(8);

void BM_MethodTableCall(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    long sum = 0;
    for (auto _ : state) sum += method()->ctrl(nullptr, BIO_CTRL_FLUSH, 0, nullptr);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_MethodTableCall);
BENCHMARK(BM_MethodTableCall)->Threads(8);

// An application's callback handed in once and kept with its kind.
void BM_OutsideCallbackKept(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    static vnr::callback<ctrl_fn> kept;
    kept = vnr::outside(plain());
    const vnr::callback<ctrl_fn> *volatile slot = &kept;
    long sum = 0;
    for (auto _ : state) sum += (*slot)(nullptr, BIO_CTRL_FLUSH, 0, nullptr);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_OutsideCallbackKept);
BENCHMARK(BM_OutsideCallbackKept)->Threads(8);

// An application's callback through the dispatch helper, which tests the
// pointer at every call (against the bounds of 68k memory; exec is asked
// only inside them).
void BM_OutsideCallbackViaHelper(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    long sum = 0;
    for (auto _ : state) sum += vnr_call(plain(), nullptr, BIO_CTRL_FLUSH, 0L, nullptr);
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_OutsideCallbackViaHelper);
BENCHMARK(BM_OutsideCallbackViaHelper)->Threads(8);

// Allocation through the static archive beside glibc.
void BM_Malloc(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = std::malloc(n);
        benchmark::DoNotOptimize(p);
        std::free(p);
    }
}
void BM_AllocStatic(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const size_t n = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        void *p = CRYPTO_alloc(n, __FILE__, __LINE__);
        benchmark::DoNotOptimize(p);
        CRYPTO_dealloc(p, __FILE__, __LINE__);
    }
}
BENCHMARK(BM_Malloc)->Arg(16)->Arg(1024)->Arg(4096);
BENCHMARK(BM_AllocStatic)->Arg(16)->Arg(1024)->Arg(4096);
const bool kAllocPairs = [] {
    vnrbench::add_pairs("alloc+free, static archive", "BM_AllocStatic", "BM_Malloc", {"/16", "/1024", "/4096"}, 1.5);
    return true;
}();

VNR_BENCH_PAIR("library-owned method table", "BM_MethodTableCall", "BM_IndirectCall", 1.5);
VNR_BENCH_PAIR("outside callback kept with its kind", "BM_OutsideCallbackKept", "BM_IndirectCall", 3);
VNR_BENCH_PAIR("outside callback via the helper", "BM_OutsideCallbackViaHelper", "BM_IndirectCall", 3);
VNR_BENCH_PAIR("library-owned method table, 8 tasks", "BM_MethodTableCall/threads:8",
               "BM_IndirectCall/threads:8", 1.5);
VNR_BENCH_PAIR("outside callback via the helper, 8 tasks", "BM_OutsideCallbackViaHelper/threads:8",
               "BM_IndirectCall/threads:8", 3);

}  // namespace

VNR_BENCH_RATIO_MAIN();

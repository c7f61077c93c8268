// The generic stack: appending and sorting.

#include "unit_fixture.h"

#include "dravik/stack.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

// Times filling a pointer stack, and sorting then searching one, with integers cast to pointers as
// the elements, so the elements themselves are never dereferenced. by_value orders them through
// the pointers to elements it receives, and pseudo_random supplies a repeatable sequence.
int by_value(const void *a, const void *b) {
    auto x = reinterpret_cast<uintptr_t>(*static_cast<const void *const *>(a));
    auto y = reinterpret_cast<uintptr_t>(*static_cast<const void *const *>(b));
    return x < y ? -1 : x > y ? 1 : 0;
}

// A linear congruential step modulo 2^32. The shift drops the low bits, which repeat soonest, and
// the added 1 keeps null out: results run from 1 to 2^24.
const void *pseudo_random(uint32_t &x) {
    x = x * 1103515245u + 12345u;
    return reinterpret_cast<const void *>(static_cast<uintptr_t>(x >> 8) + 1);
}

void BM_StackAppend(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        VELNOR_SK *st = VELNOR_sk_create_empty();
        for (int i = 0; i < n; ++i) VELNOR_sk_append(st, reinterpret_cast<const void *>(static_cast<uintptr_t>(i + 1)));
        benchmark::DoNotOptimize(st);
        VELNOR_sk_destroy(st);
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StackAppend)->Arg(16)->Arg(1024)->Arg(65536);

void BM_StackSortAndFind(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const int n = static_cast<int>(state.range(0));
    // Carried across iterations, so each one sorts different data.
    uint32_t seed = 1;
    for (auto _ : state) {
        state.PauseTiming();
        VELNOR_SK *st = VELNOR_sk_create(by_value);
        for (int i = 0; i < n; ++i) VELNOR_sk_append(st, pseudo_random(seed));
        state.ResumeTiming();
        VELNOR_sk_qsort(st);
        int found = 0;
        // Looks up every sixteenth element, 64 searches for 1,024 elements.
        for (int i = 0; i < n; i += 16) found += VELNOR_sk_index_of(st, VELNOR_sk_get(st, i)) >= 0;
        benchmark::DoNotOptimize(found);
        state.PauseTiming();
        VELNOR_sk_destroy(st);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_StackSortAndFind)->Arg(1024)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();

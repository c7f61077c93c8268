// The error queue: raising an entry (with and without a data text) and
// clearing the queue.

#include "unit_fixture.h"

#include "internal/err.h"

#include <benchmark/benchmark.h>

namespace {

void BM_RaiseAndClear(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    ERR_clear_queue();
    for (auto _ : state) {
        VNR_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
        ERR_clear_queue();
    }
}
BENCHMARK(BM_RaiseAndClear);

void BM_RaiseWithTextAndTake(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    ERR_clear_queue();
    for (auto _ : state) {
        VNR_RAISE_DATA(ERR_LIB_CRYPTO, ERR_R_PASSED_INVALID_ARGUMENT, "index=%d name=%s", 42, "key");
        benchmark::DoNotOptimize(ERR_take_oldest_code());
    }
}
BENCHMARK(BM_RaiseWithTextAndTake);

// The ring is full after 15 raises; later raises overwrite the oldest.
void BM_RaiseIntoAFullRing(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    ERR_clear_queue();
    for (auto _ : state) VNR_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
    ERR_clear_queue();
}
BENCHMARK(BM_RaiseIntoAFullRing);

}  // namespace

BENCHMARK_MAIN();

// The buffer formatter against the C library's snprintf on the same
// formats, with the ratio.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/bio.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

char g_buf[256];

void BM_Ours_Integers(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    for (auto _ : state)
        benchmark::DoNotOptimize(BIO_snprintf(g_buf, sizeof g_buf, "%d %5u %08x %lld", 123456, 42u, 0xBEEFu, -1234567890123LL));
}
BENCHMARK(BM_Ours_Integers);

void BM_Libc_Integers(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%d %5u %08x %lld", 123456, 42u, 0xBEEFu, -1234567890123LL));
}
BENCHMARK(BM_Libc_Integers);

void BM_Ours_Strings(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    for (auto _ : state)
        benchmark::DoNotOptimize(BIO_snprintf(g_buf, sizeof g_buf, "%s:%-10s|%.3s", "library", "name", "truncated"));
}
BENCHMARK(BM_Ours_Strings);

void BM_Libc_Strings(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%s:%-10s|%.3s", "library", "name", "truncated"));
}
BENCHMARK(BM_Libc_Strings);

void BM_Ours_Floats(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    for (auto _ : state)
        benchmark::DoNotOptimize(BIO_snprintf(g_buf, sizeof g_buf, "%f %.2e %g", 3.14159, 1234.5678, 0.001234));
}
BENCHMARK(BM_Ours_Floats);

void BM_Libc_Floats(benchmark::State &state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, "%f %.2e %g", 3.14159, 1234.5678, 0.001234));
}
BENCHMARK(BM_Libc_Floats);

VNR_BENCH_PAIR("formatter, integers / snprintf", "BM_Ours_Integers", "BM_Libc_Integers", 1.3);
VNR_BENCH_PAIR("formatter, strings / snprintf", "BM_Ours_Strings", "BM_Libc_Strings", 1.3);
VNR_BENCH_PAIR("formatter, floats / snprintf", "BM_Ours_Floats", "BM_Libc_Floats", 1.3);

}  // namespace

VNR_BENCH_RATIO_MAIN();

// The buffer formatter against the C library's snprintf on the same
// formats, with the ratio.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/bio.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

// Times BIO_snprintf and std::snprintf on identical formats and arguments, one benchmark for each
// side. Both sides write their timed output to the same buffer, so neither gains from where its
// output lies. The pairs made by FORMAT_PAIR first compare the two texts, and a mismatch skips our
// side before its loop starts. The ratios are then worked out from the registered names.
char g_buf[256];
// Holds the C library's text during the comparison. Both formatters run as arguments of one call,
// in an order C++ leaves open, so they need separate buffers.
char g_ref[256];

// Both formatters gave the same text.
bool same_as_libc(int ours, int libc) {
    // The returned lengths are compared as well as the texts, so a wrong count is caught even when
    // the characters agree.
    if (ours == libc && std::strcmp(g_buf, g_ref) == 0) return true;
    std::fprintf(stderr, "ours (%d): [%s]\nlibc (%d): [%s]\n", ours, g_buf, libc, g_ref);
    return false;
}

void BM_Ours_Integers(benchmark::State &state) {
    // Made before the loop, so its set-up is not timed. The main of this file makes no opener, so
    // each benchmark of ours has its own.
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

// The three conversions take different paths: fixed notation gives 3.141590, the exponent form
// rounds to 1.23e+03, and %g keeps 0.001234 in fixed notation because its exponent, -3, is not
// below -4.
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

// A pair of benchmarks on one format, ours checked against the C library's
// text first.
#define FORMAT_PAIR(Name, ...)                                                                         \
    void BM_Ours_##Name(benchmark::State &state) {                                                     \
        vnrtest::UnitOpener opener;                                                                    \
        if (!same_as_libc(BIO_snprintf(g_buf, sizeof g_buf, __VA_ARGS__),                              \
                          std::snprintf(g_ref, sizeof g_ref, __VA_ARGS__)))                            \
            return state.SkipWithError("the formatters differ");                                       \
        for (auto _ : state) benchmark::DoNotOptimize(BIO_snprintf(g_buf, sizeof g_buf, __VA_ARGS__)); \
    }                                                                                                  \
    BENCHMARK(BM_Ours_##Name);                                                                         \
    void BM_Libc_##Name(benchmark::State &state) {                                                     \
        for (auto _ : state) benchmark::DoNotOptimize(std::snprintf(g_buf, sizeof g_buf, __VA_ARGS__)); \
    }                                                                                                  \
    BENCHMARK(BM_Libc_##Name)

// Padding, precision and flags on integers and strings.
FORMAT_PAIR(Padding, "%10d|%-8u|%.6d|%+d|% d|%#o|%#10.4x|%*d|%12.3s|%c|", 4711, 42u, 77, 5, 9, 8u, 0xABu, 7, -3,
            "precision", 'q');

// A log-line style mixture of text, strings, integers, a float and a
// percent sign.
FORMAT_PAIR(Mixed, "%s:%d: connection %lu from %s port %u: %ld bytes (%.1f%%) state=%x %c", "bss_conn.cpp", 412,
            98765ul, "192.168.100.200", 4433u, 1048576l, 87.26, 0x3Au, 'Y');

VNR_BENCH_PAIR("formatter, integers / snprintf", "BM_Ours_Integers", "BM_Libc_Integers", 1.3);
VNR_BENCH_PAIR("formatter, strings / snprintf", "BM_Ours_Strings", "BM_Libc_Strings", 1.3);
VNR_BENCH_PAIR("formatter, floats / snprintf", "BM_Ours_Floats", "BM_Libc_Floats", 1.3);
// FORMAT_PAIR builds these function names from its first argument, so renaming a pair there means
// changing the strings here. A name that matches no timed run drops its row without a message.
VNR_BENCH_PAIR("formatter, padding and precision / snprintf", "BM_Ours_Padding", "BM_Libc_Padding", 1.3);
VNR_BENCH_PAIR("formatter, mixed formats / snprintf", "BM_Ours_Mixed", "BM_Libc_Mixed", 1.3);

}  // namespace

VNR_BENCH_RATIO_MAIN();

// The error texts: looking a reason up, turning a code into its text and
// printing a queue entry.

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/init.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ReasonText(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    // A library's own reason and one found only among the common reasons.
    const uint32_t codes[] = {0x0780006A, (6u << 23) | 0xC0100u};
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(ERR_reason_text(codes[i++ & 1]));
}
BENCHMARK(BM_ReasonText);

void BM_CodeToText(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    char buf[256];
    for (auto _ : state) {
        ERR_code_to_text_n(0x0780006A, buf, sizeof buf);
        benchmark::DoNotOptimize(buf);
    }
}
BENCHMARK(BM_CodeToText);

int count_line(const char *, size_t len, void *user) {
    *static_cast<size_t *>(user) += len;
    return 1;
}

void BM_PrintQueueEntry(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    VELNOR_init_crypto(VELNOR_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    size_t total = 0;
    for (auto _ : state) {
        ERR_start_entry();
        ERR_set_location("crypto/bench", 1, "bench");
        ERR_set_reason(15, 106, "n=%d", 1);
        ERR_print_queue_cb(count_line, &total);
    }
    benchmark::DoNotOptimize(total);
}
BENCHMARK(BM_PrintQueueEntry);

}  // namespace

BENCHMARK_MAIN();

// Round trips over a datagram pair: one half writes a datagram, the other
// reads it and answers, the first reads the answer.

#include "unit_fixture.h"

#include "dravik/bio_socket.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_DgramPairRoundTrip(benchmark::State &state) {
    vnrtest::UnitOpener o;
    const int size = static_cast<int>(state.range(0));
    BIO *a = nullptr, *b = nullptr;
    if (!BIO_new_dgram_pair(&a, 0, &b, 0)) {
        state.SkipWithError("no pair");
        return;
    }
    std::vector<char> msg(static_cast<size_t>(size), 'q'), buf(2048);
    for (auto _ : state) {
        BIO_write(a, msg.data(), size);
        BIO_read(b, buf.data(), static_cast<int>(buf.size()));
        BIO_write(b, msg.data(), size);
        benchmark::DoNotOptimize(BIO_read(a, buf.data(), static_cast<int>(buf.size())));
    }
    state.SetItemsProcessed(state.iterations());
    BIO_free(a);
    BIO_free(b);
}
BENCHMARK(BM_DgramPairRoundTrip)->Arg(64)->Arg(512)->Arg(1472);

}  // namespace

BENCHMARK_MAIN();

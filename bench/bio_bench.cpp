// Transports: a memory transport whose reader lags behind its writer,
// beside a plain byte FIFO doing the same (one growable array, a read index,
// the unread bytes moved to the front when the array is full), and many
// small writes through a buffer filter into a null transport.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/bio_transport.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

// Writes `total` bytes in 64-byte pieces and reads back 32 bytes after each
// write, so the unread amount grows to half of everything written; the rest
// is read at the end.  With `compact_every_write` the buffer record is
// fetched after every write, which moves the unread bytes to the front each
// time (the cost a write would have if it compacted on every call).
void lagging_round_trip(benchmark::State &state, bool compact_every_write) {
    vnrtest::UnitOpener opener;
    const long total = state.range(0);
    char piece[64];
    std::memset(piece, 'm', sizeof piece);
    char out[4096];
    for (auto _ : state) {
        BIO *b = BIO_new(BIO_mem_method());
        for (long done = 0; done < total; done += sizeof piece) {
            BIO_write(b, piece, sizeof piece);
            if (compact_every_write) benchmark::DoNotOptimize(BIO_ctrl_get_pointer(b, BIO_C_GET_BUF_MEM_PTR, 0));
            BIO_read(b, out, 32);
        }
        while (BIO_read(b, out, sizeof out) > 0) {
        }
        BIO_free(b);
    }
    state.SetBytesProcessed(state.iterations() * total);
}

void BM_MemLaggingReader(benchmark::State &state) { lagging_round_trip(state, false); }
BENCHMARK(BM_MemLaggingReader)->RangeMultiplier(4)->Range(1 << 14, 1 << 20);

// The byte FIFO peer.
struct byte_fifo {
    unsigned char *data = nullptr;
    size_t cap = 0, head = 0, tail = 0;
    ~byte_fifo() { std::free(data); }
    void write(const void *p, size_t n) {
        if (cap - tail < n) {
            std::memmove(data, data + head, tail - head);
            tail -= head;
            head = 0;
            if (cap - tail < n) {
                size_t c = cap ? cap : 256;
                while (c - tail < n) c *= 2;
                data = static_cast<unsigned char *>(std::realloc(data, c));
                cap = c;
            }
        }
        std::memcpy(data + tail, p, n);
        tail += n;
    }
    size_t read(void *p, size_t n) {
        if (n > tail - head) n = tail - head;
        std::memcpy(p, data + head, n);
        head += n;
        return n;
    }
};

void BM_ByteFifoLaggingReader(benchmark::State &state) {
    const long total = state.range(0);
    char piece[64];
    std::memset(piece, 'm', sizeof piece);
    char out[4096];
    for (auto _ : state) {
        byte_fifo f;
        for (long done = 0; done < total; done += sizeof piece) {
            f.write(piece, sizeof piece);
            f.read(out, 32);
        }
        while (f.read(out, sizeof out) > 0) {
        }
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * total);
}
BENCHMARK(BM_ByteFifoLaggingReader)->RangeMultiplier(4)->Range(1 << 14, 1 << 20);

const bool kPairs = [] {
    vnrbench::add_pairs("memory transport / byte FIFO", "BM_MemLaggingReader", "BM_ByteFifoLaggingReader",
                        {"/16384", "/65536", "/262144", "/1048576"}, 2);
    return true;
}();

void BM_MemLaggingReaderCompactEveryWrite(benchmark::State &state) {
    lagging_round_trip(state, true);
}
BENCHMARK(BM_MemLaggingReaderCompactEveryWrite)->RangeMultiplier(4)->Range(1 << 14, 1 << 18);

// Many small writes through a buffer filter into a null transport.
void BM_BufferedSmallWritesToNull(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const int piece_len = static_cast<int>(state.range(0));
    const int pieces = 10000;
    char piece[256];
    std::memset(piece, 'b', sizeof piece);
    for (auto _ : state) {
        BIO *chain = BIO_push(BIO_new(BIO_buffer_method()), BIO_new(BIO_null_method()));
        for (int i = 0; i < pieces; ++i) BIO_write(chain, piece, piece_len);
        BIO_ctrl(chain, BIO_CTRL_FLUSH, 0, nullptr);
        BIO_free_all(chain);
    }
    state.SetBytesProcessed(state.iterations() * pieces * piece_len);
    state.SetItemsProcessed(state.iterations() * pieces);
}
BENCHMARK(BM_BufferedSmallWritesToNull)->Arg(8)->Arg(64)->Arg(200);

}  // namespace

VNR_BENCH_RATIO_MAIN();

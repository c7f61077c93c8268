// RAND_bytes of 16 B, 32 B and 4 KiB per call, on one task and on eight at
// once (each with its own public generator under the shared primary), beside
// the getrandom system call and libsodium's randombytes_buf in the same run;
// the ratios follow the table.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/rand.h"

#include <benchmark/benchmark.h>
#include <sodium.h>
#include <sys/random.h>

#include <memory>
#include <vector>

namespace {

vnr_area *g_area = nullptr;

// Each benchmark thread enters the opener's area and registers as a task
// once; the task stays registered for the program's life.
void enter_task() {
    thread_local std::unique_ptr<vnr_area_guard> guard;
    if (guard) return;
    guard = std::make_unique<vnr_area_guard>(g_area);
    if (RegisterTaskTagList(nullptr) != 0) std::abort();
}

void BM_RandBytes_Ours(benchmark::State &state) {
    enter_task();
    std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (RAND_bytes(buf.data(), static_cast<int>(buf.size())) != 1) state.SkipWithError("RAND_bytes failed");
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RandBytes_Getrandom(benchmark::State &state) {
    std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        size_t done = 0;
        while (done < buf.size()) {
            ssize_t n = getrandom(buf.data() + done, buf.size() - done, 0);
            if (n <= 0) break;
            done += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RandBytes_Sodium(benchmark::State &state) {
    std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        randombytes_buf(buf.data(), buf.size());
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

}  // namespace

BENCHMARK(BM_RandBytes_Ours)->Arg(16)->Arg(32)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RandBytes_Getrandom)->Arg(16)->Arg(32)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();
BENCHMARK(BM_RandBytes_Sodium)->Arg(16)->Arg(32)->Arg(4096)->Threads(1)->Threads(8)->UseRealTime();

int main(int argc, char **argv) {
    for (const char *n : {"16", "32", "4096"})
        for (const char *t : {"1", "8"}) {
            std::string suffix = std::string("/") + n + "/real_time/threads:" + t;
            std::string label = std::string(n) + " B, " + t + " task" + (t[0] == '1' ? "" : "s");
            vnrbench::pairs().push_back({"RAND_bytes " + label + " / getrandom", "BM_RandBytes_Ours" + suffix,
                                         "BM_RandBytes_Getrandom" + suffix, 0});
            vnrbench::pairs().push_back({"RAND_bytes " + label + " / libsodium", "BM_RandBytes_Ours" + suffix,
                                         "BM_RandBytes_Sodium" + suffix, 0});
        }
    if (sodium_init() < 0) return 1;
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    g_area = opener.area();
    VNR_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    if (!c) RAND_set_DRBG_type(nullptr, "HMAC-DRBG", nullptr, nullptr, "SHA2-256");
    EVP_CIPHER_free(c);
    ERR_clear_queue();
    return vnrbench::run_main(argc, argv);
}

// Digest update through the front end (a fetched record bound to a
// context: one call into the provider) against the same core called
// directly, at 64 bytes and 16 KiB, with nettle's SHA-256 beside them; the
// ratios and the per-call overhead are printed at the end.
//
// The provider is the test provider's SHA-256 over its own core.

#include "evp_test_provider.h"
#include "unit_fixture.h"

#include "dravik/evp.h"

#include <benchmark/benchmark.h>

#if defined(VNR_HAVE_NETTLE)
#include <nettle/sha2.h>
#endif

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

void BM_FrontEndUpdate(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    VNR_PROVIDER *prov = evptest::load(nullptr, evptest::kName, evptest::provider_init);
    EVP_MD *md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    if (!prov || !md || !ctx || !EVP_DigestInit_ex(ctx, md, nullptr)) {
        state.SkipWithError("no digest");
        return;
    }
    std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)), 0x61);
    for (auto _ : state) {
        EVP_DigestUpdate(ctx, buf.data(), buf.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    EVP_MD_CTX_free(ctx);
    EVP_MD_free(md);
    VNR_PROVIDER_unload(prov);
}
BENCHMARK(BM_FrontEndUpdate)->Arg(64)->Arg(16384);

void BM_CoreUpdate(benchmark::State &state) {
    evptest::Sha256 s;
    evptest::sha256_begin(&s);
    std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)), 0x61);
    for (auto _ : state) {
        evptest::sha256_add(&s, buf.data(), buf.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_CoreUpdate)->Arg(64)->Arg(16384);

#if defined(VNR_HAVE_NETTLE)
void BM_NettleUpdate(benchmark::State &state) {
    sha256_ctx s;
    nettle_sha256_init(&s);
    std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)), 0x61);
    for (auto _ : state) {
        nettle_sha256_update(&s, buf.size(), buf.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_NettleUpdate)->Arg(64)->Arg(16384);
#endif

// Keeps the time per iteration of every run for the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &r : runs)
            if (!r.error_occurred) ns_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    void print() const {
        for (const char *size : {"64", "16384"}) {
            auto fe = ns_.find(std::string("BM_FrontEndUpdate/") + size);
            auto core = ns_.find(std::string("BM_CoreUpdate/") + size);
            if (fe == ns_.end() || core == ns_.end()) continue;
            std::printf("update of %5s B: front end / core = %.3f (%+.1f ns a call)", size, fe->second / core->second,
                        fe->second - core->second);
            auto nettle = ns_.find(std::string("BM_NettleUpdate/") + size);
            if (nettle != ns_.end()) std::printf(", core / nettle = %.3f", core->second / nettle->second);
            std::printf("\n");
        }
    }

private:
    std::map<std::string, double> ns_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    summary.print();
    benchmark::Shutdown();
    return 0;
}

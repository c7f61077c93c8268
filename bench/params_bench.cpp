// Typed parameters: locating a record in a 20-entry array and reading it,
// the way a provider answers a settings call.

#include "unit_fixture.h"

#include "dravik/params.h"
#include "internal/param_names.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// Times finding a typed parameter by its key and reading it, and turning a key into its number.
// Array20 builds twenty uint32 records and an end marker over its own keys and values; one
// benchmark looks up a single record in it, another walks all of them. The third benchmark needs
// no array and times only the key-to-number step.
struct Array20 {
    std::vector<std::string> keys;
    std::vector<uint32_t> values;
    std::vector<VNR_PARAM> params;
    Array20() : keys(20), values(20) {
        const char *names[20] = {"cipher", "digest", "properties", "iv", "ivlen", "keylen", "mode", "padding",
                                 "num", "rounds", "tag", "taglen", "tlsaad", "tlsivfixed", "updated-iv",
                                 "use-bits", "xts_standard", "blocksize", "aead", "mackey"};
        for (int i = 0; i < 20; ++i) {
            keys[i] = names[i];
            values[i] = static_cast<uint32_t>(i * 7);
            // The record is made from addresses inside keys and values, which is why both get
            // their full size first and must not be resized afterwards.
            params.push_back(VNR_PARAM_make_uint32(keys[i].c_str(), &values[i]));
        }
        params.push_back(VNR_PARAM_make_end());
    }
};

void BM_ParamFindAndGet(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    Array20 a;
    // Picks the first, the twelfth or the last record, holding 0, 77 and 133, so the rows show
    // what the position costs.
    const char *wanted = state.range(0) == 0 ? "cipher" : state.range(0) == 1 ? "taglen" : "mackey";
    for (auto _ : state) {
        const VNR_PARAM *p = VNR_PARAM_find_const(a.params.data(), wanted);
        uint32_t v = 0;
        if (!p || !VNR_PARAM_get_uint32(p, &v)) state.SkipWithError("lookup failed");
        benchmark::DoNotOptimize(v);
    }
}
BENCHMARK(BM_ParamFindAndGet)->Arg(0)->Arg(1)->Arg(2);

// Walking the whole array and switching on each key's number.
void BM_ParamWalkByNameIndex(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    Array20 a;
    for (auto _ : state) {
        uint64_t sum = 0;
        for (const VNR_PARAM *p = a.params.data(); p->key; ++p) {
            uint32_t v = 0;
            // The labels must agree with the numbers VNR_PARAM_name_index gives these keys. The
            // matching records hold 28, 35 and 77, so sum ends at 140.
            switch (VNR_PARAM_name_index(p->key)) {
            case 53:  // ivlen
            case 38:  // taglen
            case 54:  // keylen
                if (VNR_PARAM_get_uint32(p, &v)) sum += v;
                break;
            default:
                break;
            }
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(BM_ParamWalkByNameIndex);

void BM_ParamNameIndex(benchmark::State &state) {
    const char *keys[] = {"iv", "tls-sigalg-keytype-oid", "rsa-coefficient9", "nonexistent-key"};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VNR_PARAM_name_index(keys[i]));
        // The mask wraps the index only because there are four keys.
        i = (i + 1) & 3;
    }
}
BENCHMARK(BM_ParamNameIndex);

}  // namespace

BENCHMARK_MAIN();

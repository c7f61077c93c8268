// The linear hash table: inserting (with its splits) and looking up.

#include "unit_fixture.h"

#include "dravik/lhash.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Times filling a VELNOR_LH table with n string keys and looking them up again. make_keys builds
// the strings first, keeping formatting out of the timing; the insert run makes and destroys a
// table per iteration, while the lookup run fills one and cycles through its keys.
std::vector<std::string> make_keys(int n) {
    std::vector<std::string> keys;
    keys.reserve(n);
    char buf[32];
    for (int i = 0; i < n; ++i) {
        // The odd multiplier, modulo 2^32, keeps the keys distinct: i = 1 gives key-9e3779b1.
        std::snprintf(buf, sizeof buf, "key-%08x", static_cast<unsigned>(i * 2654435761u));
        keys.emplace_back(buf);
    }
    return keys;
}

void BM_LhashInsert(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> keys = make_keys(n);
    for (auto _ : state) {
        VELNOR_LH *lh = VELNOR_lh_create(nullptr, nullptr);
        for (auto &k : keys) VELNOR_lh_add(lh, k.data());
        benchmark::DoNotOptimize(lh);
        VELNOR_lh_destroy(lh);
    }
    // Counts insertions, so each item's time includes a share of creating and destroying the
    // table.
    state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_LhashInsert)->Arg(64)->Arg(4096)->Arg(65536);

void BM_LhashLookup(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const int n = static_cast<int>(state.range(0));
    std::vector<std::string> keys = make_keys(n);
    VELNOR_LH *lh = VELNOR_lh_create(nullptr, nullptr);
    for (auto &k : keys) VELNOR_lh_add(lh, k.data());
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(VELNOR_lh_lookup(lh, keys[i].c_str()));
        // Wraps by comparison, sparing the timed loop a division.
        if (++i == keys.size()) i = 0;
    }
    VELNOR_lh_destroy(lh);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LhashLookup)->Arg(64)->Arg(4096)->Arg(65536);

}  // namespace

BENCHMARK_MAIN();

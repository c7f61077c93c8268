// The configuration parser: loading a file of sections with plain, quoted
// and expanded values, and looking values up.

#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/conf.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

std::string make_text(int sections) {
    std::string t = "home = /usr/local\n";
    for (int s = 0; s < sections; ++s) {
        t += "[section_" + std::to_string(s) + "]\n";
        t += "name = value " + std::to_string(s) + " # a comment\n";
        t += "quoted = \"a b c\" 'd e f'\n";
        t += "path = $home/lib/${home}\n";
        t += "continued = first \\\n  second\n";
    }
    return t;
}

void BM_ConfLoad(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::string text = make_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CONF *conf = NCONF_new(nullptr);
        BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
        benchmark::DoNotOptimize(NCONF_load_bio(conf, in, nullptr));
        BIO_free(in);
        NCONF_free(conf);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ConfLoad)->Arg(10)->Arg(1000);

void BM_ConfGetString(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::string text = make_text(1000);
    CONF *conf = NCONF_new(nullptr);
    BIO *in = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    NCONF_load_bio(conf, in, nullptr);
    BIO_free(in);
    for (auto _ : state) benchmark::DoNotOptimize(NCONF_get_string(conf, "section_517", "path"));
    NCONF_free(conf);
}
BENCHMARK(BM_ConfGetString);

}  // namespace

BENCHMARK_MAIN();

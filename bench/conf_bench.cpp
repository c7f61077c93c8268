// The configuration parser: loading a file of sections with plain, quoted
// and expanded values, and looking values up; beside GLib's key-file parser
// loading a file of the same sections and lines (its syntax has no
// quoting, expansion or continuation lines, so those values are plain
// there).

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/conf.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdio>
#include <string>

#include <unistd.h>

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
// 167 sections make 1,003 lines (one value continues on a second line).
BENCHMARK(BM_ConfLoad)->Arg(10)->Arg(167)->Arg(200)->Arg(1000);

// The same text read from a file (through the DOS file handle's line reads)
// beside GLib loading its file.
std::string temp_file(const std::string &text, const char *tag) {
    std::string path = std::string("/tmp/vnr_conf_bench_") + tag + "_" + std::to_string(::getpid()) + ".cnf";
    if (FILE *f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
    return path;
}

void BM_ConfLoadFile(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::string text = make_text(static_cast<int>(state.range(0)));
    std::string path = temp_file(text, "ours");
    for (auto _ : state) {
        CONF *conf = NCONF_new(nullptr);
        if (!NCONF_load(conf, path.c_str(), nullptr)) state.SkipWithError("load failed");
        NCONF_free(conf);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ConfLoadFile)->Arg(167)->Arg(200)->Arg(1000);

// The same sections and as many lines in GLib's key-file syntax.
std::string make_keyfile_text(int sections) {
    std::string t = "[top]\nhome = /usr/local\n";
    for (int s = 0; s < sections; ++s) {
        t += "[section_" + std::to_string(s) + "]\n";
        t += "name = value " + std::to_string(s) + "\n";
        t += "quoted = a b c d e f\n";
        t += "path = /usr/local/lib//usr/local\n";
        t += "continued = first second\n";
    }
    return t;
}

void BM_GlibKeyFileLoad(benchmark::State &state) {
    std::string text = make_keyfile_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GKeyFile *kf = g_key_file_new();
        benchmark::DoNotOptimize(g_key_file_load_from_data(kf, text.data(), text.size(), G_KEY_FILE_NONE, nullptr));
        g_key_file_free(kf);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GlibKeyFileLoad)->Arg(10)->Arg(167)->Arg(200)->Arg(1000);

void BM_GlibKeyFileLoadFile(benchmark::State &state) {
    std::string text = make_keyfile_text(static_cast<int>(state.range(0)));
    std::string path = temp_file(text, "glib");
    for (auto _ : state) {
        GKeyFile *kf = g_key_file_new();
        benchmark::DoNotOptimize(g_key_file_load_from_file(kf, path.c_str(), G_KEY_FILE_NONE, nullptr));
        g_key_file_free(kf);
    }
    std::remove(path.c_str());
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_GlibKeyFileLoadFile)->Arg(167)->Arg(200)->Arg(1000);

// 200 sections: 1,201 lines here (one value continues on a second line),
// 1,002 in the key file.
VNR_BENCH_PAIR("configuration, 1,000 lines / GLib key file", "BM_ConfLoad/167", "BM_GlibKeyFileLoad/167", 2);
VNR_BENCH_PAIR("configuration, 200 sections / GLib key file", "BM_ConfLoad/200", "BM_GlibKeyFileLoad/200", 2);
VNR_BENCH_PAIR("configuration, 1,000 sections / GLib key file", "BM_ConfLoad/1000", "BM_GlibKeyFileLoad/1000", 2);
VNR_BENCH_PAIR("configuration file, 1,000 lines / GLib", "BM_ConfLoadFile/167", "BM_GlibKeyFileLoadFile/167", 2);
VNR_BENCH_PAIR("configuration file, 200 sections / GLib", "BM_ConfLoadFile/200", "BM_GlibKeyFileLoadFile/200", 2);
VNR_BENCH_PAIR("configuration file, 1,000 sections / GLib", "BM_ConfLoadFile/1000", "BM_GlibKeyFileLoadFile/1000", 2);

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

VNR_BENCH_RATIO_MAIN();

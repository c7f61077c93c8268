// The key front end's fixed costs, against the recording provider (its log
// switched off): a cached export of a legacy RSA-2048 key (the look-up every
// operation start makes; it should stay under 100 ns), and a key context
// made from the key, started for signing on the provider path and released
// (under 5 us).  The signing operation itself (EVP_PKEY_sign beside RSA_sign)
// joins when the signature operations are built.

#include "bench_ratio.h"
#include "recording_provider.h"
#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/evp_pkey.h"
#include "internal/evp_pkey.h"

#include <benchmark/benchmark.h>

#include <memory>

namespace {

struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    VNR_LIB_CTX *libctx = VNR_LIB_CTX_new();
    VNR_PROVIDER *prov = recprov::load(libctx);
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", nullptr);
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048);
    Setup() {
        if (prov) recprov::recorder(prov)->set_logging(false);
    }
    ~Setup() {
        EVP_PKEY_free(pk);
        EVP_KEYMGMT_free(km);
        VNR_PROVIDER_unload(prov);
        VNR_LIB_CTX_free(libctx);
    }
    bool ok() const { return opener->ok() && prov && km && pk; }
};

Setup &setup() {
    static Setup s;
    return s;
}

void BM_CachedExport(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no recording provider");
    EVP_KEYMGMT *want = s.km;
    if (!evp_pkey_export_to_provider(s.pk, s.libctx, &want, nullptr)) return state.SkipWithError("export failed");
    for (auto _ : state) {
        want = s.km;
        benchmark::DoNotOptimize(evp_pkey_export_to_provider(s.pk, s.libctx, &want, nullptr));
    }
}
BENCHMARK(BM_CachedExport);

void BM_ContextSignInitFree(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no recording provider");
    for (auto _ : state) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(s.libctx, s.pk, nullptr);
        if (!ctx || EVP_PKEY_sign_init(ctx) != 1) {
            EVP_PKEY_CTX_free(ctx);
            return state.SkipWithError("sign start failed");
        }
        EVP_PKEY_CTX_free(ctx);
    }
}
BENCHMARK(BM_ContextSignInitFree);

}  // namespace

VNR_BENCH_RATIO_MAIN();

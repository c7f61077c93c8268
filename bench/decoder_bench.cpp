// Key-decoding contexts: VNR_DECODER_CTX_new_for_pkey answered by the
// context's cache of chains (one look-up and a copy) against a cold build
// (the cache emptied first, so that every key manager and decoder is
// enumerated and the chain built again).  The library context holds the
// built-in default provider, whose RSA chain is measured, and a small
// decoder provider of the benchmark's own ("TOY": PEM to DER to key).

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/context.h"
#include "dravik/decoder.h"
#include "dravik/provider.h"
#include "internal/dispatch.h"
#include "internal/encode_decode.h"

#include <memory>

namespace {

int toy_key;
void *km_load(const void *, size_t) { return &toy_key; }
void km_free(void *) {}
int km_has(const void *, int) { return 1; }
int dec_ctx;
void *dec_newctx(void *) { return &dec_ctx; }
void dec_freectx(void *) {}
int dec_decode(void *, VNR_CORE_BIO *, int, vnr::func::decoder_data_cb, void *, vnr::func::decoder_pw_cb, void *) {
    return 1;
}

const VNR_DISPATCH kKeymgmt[] = {VNR_FN(KEYMGMT_LOAD, km_load), VNR_FN(KEYMGMT_FREE, km_free),
                                 VNR_FN(KEYMGMT_HAS, km_has), {0, nullptr}};
const VNR_DISPATCH kDecoder[] = {VNR_FN(DECODER_NEWCTX, dec_newctx), VNR_FN(DECODER_FREECTX, dec_freectx),
                                 VNR_FN(DECODER_DECODE, dec_decode), {0, nullptr}};
const VNR_ALGORITHM kKeymgmts[] = {{"TOY", "provider=benchdec", kKeymgmt, nullptr}, {nullptr, nullptr, nullptr, nullptr}};
const VNR_ALGORITHM kDecoders[] = {
    {"TOY", "provider=benchdec,input=der,structure=SubjectPublicKeyInfo", kDecoder, nullptr},
    {"TOY", "provider=benchdec,input=der,structure=type-specific", kDecoder, nullptr},
    {"DER", "provider=benchdec,input=pem", kDecoder, nullptr},
    {"DER", "provider=benchdec,input=der", kDecoder, nullptr},
    {nullptr, nullptr, nullptr, nullptr}};
const VNR_ALGORITHM *query(void *, int op, int *no_cache) {
    *no_cache = 0;
    return op == VNR_OP_KEYMGMT ? kKeymgmts : op == VNR_OP_DECODER ? kDecoders : nullptr;
}
const VNR_DISPATCH kProvider[] = {VNR_FN(PROVIDER_QUERY_OPERATION, query), {0, nullptr}};
int provider_init(const VNR_CORE_HANDLE *, const VNR_DISPATCH *, const VNR_DISPATCH **out, void **provctx) {
    *out = kProvider;
    *provctx = nullptr;
    return 1;
}

struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    VNR_LIB_CTX *ctx = VNR_LIB_CTX_new();
    VNR_PROVIDER *deflt = VNR_PROVIDER_load(ctx, "default");
    bool added = VNR_PROVIDER_add_builtin(ctx, "benchdec", provider_init) != 0;
    VNR_PROVIDER *own = VNR_PROVIDER_load(ctx, "benchdec");
    ~Setup() {
        VNR_PROVIDER_unload(own);
        VNR_PROVIDER_unload(deflt);
        VNR_LIB_CTX_free(ctx);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

void new_for_pkey(benchmark::State &state, const char *keytype, bool flush) {
    Setup &s = setup();
    if (!s.own) {
        state.SkipWithError("no provider");
        return;
    }
    EVP_PKEY *pk = nullptr;
    for (auto _ : state) {
        if (flush) vnr_decoder_cache_flush(s.ctx);
        VNR_DECODER_CTX *dctx = VNR_DECODER_CTX_new_for_pkey(&pk, "PEM", "SubjectPublicKeyInfo", keytype,
                                                             0x86, s.ctx, nullptr);
        if (!dctx || VNR_DECODER_CTX_count_decoders(dctx) == 0) state.SkipWithError("no chain");
        VNR_DECODER_CTX_free(dctx);
    }
    state.SetItemsProcessed(state.iterations());
}

// The built-in RSA chain (PEM, SubjectPublicKeyInfo, RSA) of the default
// provider, and the benchmark provider's own.
void BM_NewForPkeyCacheHit(benchmark::State &state) { new_for_pkey(state, "RSA", false); }
void BM_NewForPkeyColdBuild(benchmark::State &state) { new_for_pkey(state, "RSA", true); }
void BM_NewForPkeyToyCacheHit(benchmark::State &state) { new_for_pkey(state, "TOY", false); }
void BM_NewForPkeyToyColdBuild(benchmark::State &state) { new_for_pkey(state, "TOY", true); }
BENCHMARK(BM_NewForPkeyCacheHit);
BENCHMARK(BM_NewForPkeyColdBuild);
BENCHMARK(BM_NewForPkeyToyCacheHit);
BENCHMARK(BM_NewForPkeyToyColdBuild);

}  // namespace

VNR_BENCH_PAIR("new_for_pkey RSA: cache hit / cold build", "BM_NewForPkeyCacheHit", "BM_NewForPkeyColdBuild", 0.1);
VNR_BENCH_PAIR("new_for_pkey TOY: cache hit / cold build", "BM_NewForPkeyToyCacheHit", "BM_NewForPkeyToyColdBuild",
               0.1);
VNR_BENCH_RATIO_MAIN();

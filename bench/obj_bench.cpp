// Object lookups: names to ids over the built-in indexes (and a name added
// at run time), and DER encodings to ids.

#include "unit_fixture.h"

#include "dravik/objects.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const char *const kShortNames[] = {"CN", "SHA256", "rsaEncryption", "id-ecPublicKey", "ED25519", "id-ml-dsa-65",
                                   "id-aes256-GCM", "SHA3-512", "emailAddress", "keyUsage"};

void BM_ShortNameToId(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OBJ_sn2nid(kShortNames[i]));
        i = (i + 1) % (sizeof kShortNames / sizeof kShortNames[0]);
    }
}
BENCHMARK(BM_ShortNameToId);

void BM_LongNameToId(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::vector<std::string> names;
    for (const char *sn : kShortNames) names.emplace_back(OBJ_nid2longname(OBJ_sn2nid(sn)));
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(OBJ_ln2nid(names[i].c_str()));
        i = (i + 1) % names.size();
    }
}
BENCHMARK(BM_LongNameToId);

// A miss in the built-in index that the table of added objects answers.
void BM_AddedNameToId(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    OBJ_create("1.3.6.1.4.1.99999.1", "benchAdded", "bench added object");
    for (auto _ : state) benchmark::DoNotOptimize(OBJ_sn2nid("benchAdded"));
}
BENCHMARK(BM_AddedNameToId);

// Complete DER encodings of registered identifiers decoded to their ids.
void BM_DerToId(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    std::vector<std::vector<unsigned char>> ders;
    for (const char *sn : kShortNames) {
        const ASN1_OBJECT *o = OBJ_nid2obj(OBJ_sn2nid(sn));
        unsigned char *der = nullptr;
        int n = i2d_ASN1_OBJECT(o, &der);
        if (n <= 0) continue;
        ders.emplace_back(der, der + n);
        CRYPTO_dealloc(der, __FILE__, __LINE__);
    }
    size_t i = 0;
    for (auto _ : state) {
        const unsigned char *p = ders[i].data();
        ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &p, static_cast<long>(ders[i].size()));
        benchmark::DoNotOptimize(OBJ_object2nid(o));
        ASN1_OBJECT_free(o);
        i = (i + 1) % ders.size();
    }
}
BENCHMARK(BM_DerToId);

// An identifier that is not registered: a record is made and freed.
void BM_UnknownDerToObject(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    static const unsigned char der[] = {0x06, 0x06, 0x2B, 0x06, 0x01, 0x04, 0x01, 0x7F};
    for (auto _ : state) {
        const unsigned char *p = der;
        ASN1_OBJECT *o = d2i_ASN1_OBJECT(nullptr, &p, sizeof der);
        benchmark::DoNotOptimize(o);
        ASN1_OBJECT_free(o);
    }
}
BENCHMARK(BM_UnknownDerToObject);

}  // namespace

BENCHMARK_MAIN();

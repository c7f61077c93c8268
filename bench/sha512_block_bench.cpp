// The SHA-512 block function of the row this processor reaches (the AVX-512
// row with AVX-512VL, else the AVX2 row), timed alone on runs of 1, 2, 3, 8, 9
// and 128 blocks, and on the calls of a 1 KiB message (a run of eight
// blocks, then the lone padded block the final compresses), beside
// libgcrypt's whole hash of a message of as many blocks: where the time of
// a short message goes, with the glue of the update and the final left out
// on our side (the peer's figure carries its own).  The 1 KiB message also
// runs whole through SHA512_Init, SHA512_Update and SHA512_Final.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/init.h"
#include "dravik/sha.h"
#include "internal/sha.h"

#include <benchmark/benchmark.h>
#include <gcrypt.h>

#include <cstdio>
#include <vector>

namespace {

constexpr size_t kBlocks[] = {1, 2, 3, 8, 9, 128};

std::vector<unsigned char> message(size_t len) {
    std::vector<unsigned char> m(len);
    for (size_t i = 0; i < len; ++i) m[i] = static_cast<unsigned char>(i * 131 + 7);
    return m;
}

// A run of n blocks through the row's block function.
void BM_Block(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const auto m = message(n * SHA512_CBLOCK);
    const auto block = vnr_sha512_path().block;
    uint64_t h[8] = {};
    for (auto _ : state) {
        block(h, m.data(), n);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * SHA512_CBLOCK));
}

// libgcrypt's hash of a message that pads to n blocks (17 bytes short of
// them: the padding's 0x80 and 16-byte length fit in the last).
void BM_GcryptHash(benchmark::State &state) {
    const size_t n = static_cast<size_t>(state.range(0));
    const auto m = message(n * SHA512_CBLOCK - 17);
    unsigned char out[64];
    for (auto _ : state) {
        gcry_md_hash_buffer(GCRY_MD_SHA512, out, m.data(), m.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * n * SHA512_CBLOCK));
}

// The block calls of a 1 KiB message: eight blocks from the update, the
// padded block of the final alone.
void BM_Block1K(benchmark::State &state) {
    const auto m = message(1024 + SHA512_CBLOCK);
    const auto block = vnr_sha512_path().block;
    uint64_t h[8] = {};
    for (auto _ : state) {
        block(h, m.data(), 8);
        block(h, m.data() + 1024, 1);
        benchmark::DoNotOptimize(h);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024));
}

void BM_Sha512_1K(benchmark::State &state) {
    const auto m = message(1024);
    unsigned char out[64];
    SHA512_CTX c;
    for (auto _ : state) {
        SHA512_Init(&c);
        SHA512_Update(&c, m.data(), m.size());
        SHA512_Final(out, &c);
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024));
}

void BM_Gcrypt1K(benchmark::State &state) {
    const auto m = message(1024);
    unsigned char out[64];
    for (auto _ : state) {
        gcry_md_hash_buffer(GCRY_MD_SHA512, out, m.data(), m.size());
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * 1024));
}

void blocks(benchmark::internal::Benchmark *b) {
    for (size_t n : kBlocks) b->Arg(static_cast<int64_t>(n));
}

}  // namespace

BENCHMARK(BM_Block)->Apply(blocks);
BENCHMARK(BM_GcryptHash)->Apply(blocks);
BENCHMARK(BM_Block1K);
BENCHMARK(BM_Sha512_1K);
BENCHMARK(BM_Gcrypt1K);

VNR_BENCH_PAIR("1 block: block function / libgcrypt hash", "BM_Block/1", "BM_GcryptHash/1");
VNR_BENCH_PAIR("2 blocks: block function / libgcrypt hash", "BM_Block/2", "BM_GcryptHash/2");
VNR_BENCH_PAIR("3 blocks: block function / libgcrypt hash", "BM_Block/3", "BM_GcryptHash/3");
VNR_BENCH_PAIR("8 blocks: block function / libgcrypt hash", "BM_Block/8", "BM_GcryptHash/8");
VNR_BENCH_PAIR("9 blocks: block function / libgcrypt hash", "BM_Block/9", "BM_GcryptHash/9");
VNR_BENCH_PAIR("128 blocks: block function / libgcrypt hash", "BM_Block/128", "BM_GcryptHash/128");
VNR_BENCH_PAIR("1 KiB: block calls (8 + 1) / libgcrypt hash", "BM_Block1K", "BM_Gcrypt1K");
VNR_BENCH_PAIR("1 KiB: SHA512_Init, Update, Final / libgcrypt hash", "BM_Sha512_1K", "BM_Gcrypt1K");

int main(int argc, char **argv) {
    gcry_check_version(nullptr);
    vnrtest::UnitOpener opener;
    // The base initialisation reads the processor's capabilities.
    if (!opener.ok() || VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr) != 1) return 1;
    std::printf("SHA-512 row: %s\n", vnr::impl_select(kSha512Paths)->name);
    return vnrbench::run_main(argc, argv);
}

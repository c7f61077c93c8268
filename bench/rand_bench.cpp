// RAND_bytes of 16 B, 32 B, 1 KiB, 4 KiB and 16 KiB per call, on one task
// and on eight at once (each with its own public generator under the shared
// primary), beside the getrandom system call, libsodium's randombytes_buf,
// libgcrypt's gcry_randomize, Botan's AutoSeeded_RNG and HMAC_DRBG(SHA-256)
// and nettle's Yarrow-256 in the same run; the ratios follow the table.
// Botan's and nettle's generators are not shared between threads: every
// benchmark thread has its own, as every task has its own generator here.
// Our HMAC-DRBG(SHA2-256) also runs alone through EVP_RAND_generate (one
// instance per thread under the primary), beside Botan's HMAC_DRBG.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/evp.h"
#include "dravik/evp_rand.h"
#include "dravik/rand.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/hmac_drbg.h>
#include <botan/mac.h>
#include <gcrypt.h>
#include <nettle/yarrow.h>
#include <sodium.h>
#include <sys/random.h>

#include <memory>
#include <string>
#include <vector>

namespace {

vnr_area *g_area = nullptr;
const char *g_generator = "CTR-DRBG (AES-256)";

// Each benchmark thread enters the opener's area and registers as a task
// once; the task stays registered for the program's life.
void enter_task() {
    thread_local std::unique_ptr<vnr_area_guard> guard;
    if (guard) return;
    guard = std::make_unique<vnr_area_guard>(g_area);
    if (RegisterTaskTagList(nullptr) != 0) std::abort();
}

template <typename Fill>
void run(benchmark::State &state, Fill fill) {
    std::vector<unsigned char> buf(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        if (!fill(buf.data(), buf.size())) {
            state.SkipWithError("generator failed");
            break;
        }
        benchmark::DoNotOptimize(buf.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

void BM_RandBytes_Ours(benchmark::State &state) {
    enter_task();
    state.SetLabel(g_generator);
    run(state, [](unsigned char *p, size_t n) { return RAND_bytes(p, static_cast<int>(n)) == 1; });
}

// One HMAC-DRBG(SHA2-256) instance per thread, its parent the primary.
void BM_RandBytes_OursHmacDrbg(benchmark::State &state) {
    enter_task();
    thread_local struct Drbg {
        EVP_RAND_CTX *ctx = nullptr;
        Drbg() {
            EVP_RAND *rand = EVP_RAND_fetch(nullptr, "HMAC-DRBG", nullptr);
            ctx = rand ? EVP_RAND_CTX_new(rand, RAND_get0_primary(nullptr)) : nullptr;
            EVP_RAND_free(rand);
            char mac[] = "HMAC", digest[] = "SHA2-256";
            const VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("mac", mac, 0),
                                   VNR_PARAM_make_utf8_string("digest", digest, 0), VNR_PARAM_make_end()};
            if (ctx && !EVP_RAND_instantiate(ctx, 0, 0, nullptr, 0, p)) {
                EVP_RAND_CTX_free(ctx);
                ctx = nullptr;
            }
        }
    } d;
    if (!d.ctx) {
        state.SkipWithError("HMAC-DRBG not available");
        return;
    }
    run(state, [](unsigned char *p, size_t n) { return EVP_RAND_generate(d.ctx, p, n, 0, 0, nullptr, 0) == 1; });
}

void BM_RandBytes_Getrandom(benchmark::State &state) {
    run(state, [](unsigned char *p, size_t n) {
        for (size_t done = 0; done < n;) {
            ssize_t got = getrandom(p + done, n - done, 0);
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    });
}

void BM_RandBytes_Sodium(benchmark::State &state) {
    run(state, [](unsigned char *p, size_t n) {
        randombytes_buf(p, n);
        return true;
    });
}

void BM_RandBytes_Gcrypt(benchmark::State &state) {
    run(state, [](unsigned char *p, size_t n) {
        gcry_randomize(p, n, GCRY_STRONG_RANDOM);
        return true;
    });
}

void BM_RandBytes_BotanAuto(benchmark::State &state) {
    thread_local Botan::AutoSeeded_RNG rng;
    run(state, [](unsigned char *p, size_t n) {
        rng.randomize(p, n);
        return true;
    });
}

void BM_RandBytes_BotanHmacDrbg(benchmark::State &state) {
    thread_local Botan::AutoSeeded_RNG seed;
    thread_local Botan::HMAC_DRBG rng(Botan::MessageAuthenticationCode::create_or_throw("HMAC(SHA-256)"), seed);
    run(state, [](unsigned char *p, size_t n) {
        rng.randomize(p, n);
        return true;
    });
}

void BM_RandBytes_NettleYarrow(benchmark::State &state) {
    thread_local struct Yarrow {
        yarrow256_ctx ctx;
        Yarrow() {
            uint8_t seed[YARROW256_SEED_FILE_SIZE];
            randombytes_buf(seed, sizeof seed);
            yarrow256_init(&ctx, 0, nullptr);
            yarrow256_seed(&ctx, sizeof seed, seed);
        }
    } y;
    run(state, [](unsigned char *p, size_t n) {
        yarrow256_random(&y.ctx, n, p);
        return true;
    });
}

constexpr const char *kSizes[] = {"16", "32", "1024", "4096", "16384"};

void sizes(benchmark::internal::Benchmark *b) {
    for (const char *s : kSizes) b->Arg(std::stol(s));
    b->Threads(1)->Threads(8)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_RandBytes_Ours)->Apply(sizes);
BENCHMARK(BM_RandBytes_OursHmacDrbg)->Apply(sizes);
BENCHMARK(BM_RandBytes_Getrandom)->Apply(sizes);
BENCHMARK(BM_RandBytes_Sodium)->Apply(sizes);
BENCHMARK(BM_RandBytes_Gcrypt)->Apply(sizes);
BENCHMARK(BM_RandBytes_BotanAuto)->Apply(sizes);
BENCHMARK(BM_RandBytes_BotanHmacDrbg)->Apply(sizes);
BENCHMARK(BM_RandBytes_NettleYarrow)->Apply(sizes);

int main(int argc, char **argv) {
    const std::pair<const char *, const char *> peers[] = {
        {"getrandom", "BM_RandBytes_Getrandom"},       {"libsodium", "BM_RandBytes_Sodium"},
        {"libgcrypt", "BM_RandBytes_Gcrypt"},          {"Botan auto", "BM_RandBytes_BotanAuto"},
        {"Botan HMAC_DRBG", "BM_RandBytes_BotanHmacDrbg"}, {"nettle yarrow", "BM_RandBytes_NettleYarrow"},
    };
    for (const char *n : kSizes)
        for (const char *t : {"1", "8"}) {
            std::string suffix = std::string("/") + n + "/real_time/threads:" + t;
            std::string label = std::string(n) + " B, " + t + " task" + (t[0] == '1' ? "" : "s");
            for (const auto &[peer, bm] : peers)
                vnrbench::pairs().push_back({"RAND_bytes " + label + " / " + peer, "BM_RandBytes_Ours" + suffix,
                                             bm + suffix, 0});
            vnrbench::pairs().push_back({"HMAC-DRBG " + label + " / Botan HMAC_DRBG", "BM_RandBytes_OursHmacDrbg" + suffix,
                                         "BM_RandBytes_BotanHmacDrbg" + suffix, 0});
        }
    if (sodium_init() < 0) return 1;
    if (!gcry_check_version(nullptr)) return 1;
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    vnrtest::UnitOpener opener;
    if (!opener.ok()) return 1;
    g_area = opener.area();
    VNR_PROVIDER_load(nullptr, "default");
    EVP_CIPHER *c = EVP_CIPHER_fetch(nullptr, "AES-256-CTR", nullptr);
    if (!c) {
        // Without the AES ciphers the tree runs on HMAC-DRBG.
        RAND_set_DRBG_type(nullptr, "HMAC-DRBG", nullptr, nullptr, "SHA2-256");
        g_generator = "HMAC-DRBG (SHA2-256)";
    }
    EVP_CIPHER_free(c);
    ERR_clear_queue();
    return vnrbench::run_main(argc, argv);
}

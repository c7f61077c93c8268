// Big numbers beside GMP and Botan in the same run: products and squares
// from 256 to 4,096 bits, modular powers with a secret exponent (the
// constant-time form; GMP's mpz_powm_sec, Botan's power_mod) at the sizes of
// RSA private-key halves and whole keys, one Montgomery product (GMP has no
// public one: its product and remainder stand beside it), and the
// generation of a 1,024-bit prime.  The table at the end gives the time of
// this library over each peer's.

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "internal/bn.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/monty.h>
#include <botan/numthry.h>
#include <botan/reducer.h>
#include <gmp.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> bytes_of(const BIGNUM *x) {
    std::vector<uint8_t> v(static_cast<size_t>(BN_num_bytes(x)));
    BN_bn2bin(x, v.data());
    return v;
}

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    explicit Mpz(const BIGNUM *x) : Mpz() {
        auto b = bytes_of(x);
        mpz_import(v, b.size(), 1, 1, 0, 0, b.data());
    }
    ~Mpz() { mpz_clear(v); }
};

Botan::BigInt to_botan(const BIGNUM *x) {
    auto v = bytes_of(x);
    return Botan::BigInt(v.data(), v.size());
}

// One case of the given bits, in this library's numbers: a, b below m, m
// odd with its top bit set, e of the same length, a scratch context and
// the Montgomery context of m; the opener's area is entered meanwhile.
struct Case {
    vnrtest::UnitOpener opener;
    BIGNUM *a = BN_new(), *b = BN_new(), *m = BN_new(), *e = BN_new(), *r = BN_new();
    BN_CTX *ctx = BN_CTX_new();
    BN_MONT_CTX *mont = BN_MONT_CTX_new();
    explicit Case(const benchmark::State &state) {
        int bits = static_cast<int>(state.range(0));
        BN_rand(m, bits, 0, 1);
        BN_rand_range(a, m);
        BN_rand_range(b, m);
        BN_rand(e, bits, 0, 0);
        BN_MONT_CTX_set(mont, m, ctx);
    }
    ~Case() {
        for (BIGNUM *x : {a, b, m, e, r}) BN_free(x);
        BN_MONT_CTX_free(mont);
        BN_CTX_free(ctx);
    }
};

// ---- products and squares -------------------------------------------------

void BM_Mul_Dravik(benchmark::State &state) {
    Case c(state);
    for (auto _ : state) benchmark::DoNotOptimize(BN_mul(c.r, c.a, c.b, c.ctx));
}
void BM_Mul_GMP(benchmark::State &state) {
    Case c(state);
    Mpz a(c.a), b(c.b), r;
    for (auto _ : state) mpz_mul(r.v, a.v, b.v);
}
void BM_Mul_Botan(benchmark::State &state) {
    Case c(state);
    Botan::BigInt a = to_botan(c.a), b = to_botan(c.b), r;
    for (auto _ : state) {
        r = a * b;
        benchmark::DoNotOptimize(r);
    }
}
void BM_Sqr_Dravik(benchmark::State &state) {
    Case c(state);
    for (auto _ : state) benchmark::DoNotOptimize(BN_sqr(c.r, c.a, c.ctx));
}
void BM_Sqr_GMP(benchmark::State &state) {
    Case c(state);
    Mpz a(c.a), r;
    for (auto _ : state) mpz_mul(r.v, a.v, a.v);
}
void BM_Sqr_Botan(benchmark::State &state) {
    Case c(state);
    Botan::BigInt a = to_botan(c.a), r;
    for (auto _ : state) {
        r = Botan::square(a);
        benchmark::DoNotOptimize(r);
    }
}

// ---- modular powers with a secret exponent --------------------------------

void BM_ModExpSecret_Dravik(benchmark::State &state) {
    Case c(state);
    BN_set_flags(c.e, BN_FLG_CONSTTIME);
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp_mont_consttime(c.r, c.a, c.e, c.m, c.ctx, c.mont));
}
void BM_ModExpSecret_GMP(benchmark::State &state) {
    Case c(state);
    Mpz a(c.a), e(c.e), m(c.m), r;
    for (auto _ : state) mpz_powm_sec(r.v, a.v, e.v, m.v);
}
void BM_ModExpSecret_Botan(benchmark::State &state) {
    Case c(state);
    Botan::BigInt a = to_botan(c.a), e = to_botan(c.e), m = to_botan(c.m), r;
    for (auto _ : state) {
        r = Botan::power_mod(a, e, m);
        benchmark::DoNotOptimize(r);
    }
}

// ---- one Montgomery product -------------------------------------------------

void BM_MontMul_Dravik(benchmark::State &state) {
    Case c(state);
    BIGNUM *x = BN_new(), *y = BN_new();
    bn_to_mont_fixed_top(x, c.a, c.mont, c.ctx);
    bn_to_mont_fixed_top(y, c.b, c.mont, c.ctx);
    for (auto _ : state) benchmark::DoNotOptimize(bn_mul_mont_fixed_top(x, x, y, c.mont, c.ctx));
    BN_free(x);
    BN_free(y);
}
void BM_MontMul_GMP(benchmark::State &state) {
    Case c(state);
    Mpz a(c.a), b(c.b), m(c.m), r;
    for (auto _ : state) {
        mpz_mul(r.v, a.v, b.v);
        mpz_tdiv_r(a.v, r.v, m.v);
    }
}
void BM_MontMul_Botan(benchmark::State &state) {
    Case c(state);
    Botan::BigInt m = to_botan(c.m), x = to_botan(c.a), y = to_botan(c.b);
    Botan::Montgomery_Params params(m);
    Botan::secure_vector<Botan::word> ws;
    for (auto _ : state) params.mul_by(x, y, ws);
}

// ---- a 1,024-bit prime ----------------------------------------------------------

void BM_Prime1024_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *p = BN_new();
    for (auto _ : state) benchmark::DoNotOptimize(BN_generate_prime_ex2(p, 1024, 0, nullptr, nullptr, nullptr, ctx));
    BN_free(p);
    BN_CTX_free(ctx);
}
void BM_Prime1024_GMP(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    BIGNUM *start = BN_new();
    for (auto _ : state) {
        BN_rand(start, 1024, 1, 1);
        Mpz p(start);
        mpz_nextprime(p.v, p.v);
    }
    BN_free(start);
}
void BM_Prime1024_Botan(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    Botan::AutoSeeded_RNG rng;
    for (auto _ : state) {
        Botan::BigInt p = Botan::random_prime(rng, 1024);
        benchmark::DoNotOptimize(p);
    }
}

#define PEERS(name, ...)                               \
    BENCHMARK(BM_##name##_Dravik)__VA_ARGS__;          \
    BENCHMARK(BM_##name##_GMP)__VA_ARGS__;             \
    BENCHMARK(BM_##name##_Botan)__VA_ARGS__

PEERS(Mul, ->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096));
PEERS(Sqr, ->Arg(256)->Arg(512)->Arg(1024)->Arg(2048)->Arg(4096));
PEERS(ModExpSecret, ->Arg(1024)->Arg(2048)->Arg(4096)->Unit(benchmark::kMicrosecond));
PEERS(MontMul, ->Arg(1024)->Arg(2048)->Arg(4096));
PEERS(Prime1024, ->Unit(benchmark::kMillisecond));

// Keeps every run's time per iteration, by its name with the library's part
// taken out ("BM_Mul_GMP/256" -> "Mul/256", "GMP").
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            if (r.error_occurred || r.run_type != Run::RT_Iteration) continue;
            std::string name = r.benchmark_name();
            for (const char *lib : {"Dravik", "GMP", "Botan"}) {
                std::string tag = std::string("_") + lib;
                size_t at = name.find(tag);
                if (at == std::string::npos) continue;
                std::string key = name.substr(3, at - 3) + name.substr(at + tag.size());
                times_[key][lib] = r.GetAdjustedRealTime();
            }
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-22s %14s %14s\n", "dravik time over", "GMP's", "Botan's");
        for (auto &[key, t] : times_) {
            auto ratio = [&](const char *peer) {
                return t.count("Dravik") && t.count(peer) && t.at(peer) > 0 ? t.at("Dravik") / t.at(peer) : 0.0;
            };
            std::printf("%-22s %13.2fx %13.2fx\n", key.c_str(), ratio("GMP"), ratio("Botan"));
        }
    }

private:
    std::map<std::string, std::map<std::string, double>> times_;
};

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

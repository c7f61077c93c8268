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

struct Inputs {
    BIGNUM *a = BN_new(), *b = BN_new(), *m = BN_new(), *e = BN_new();
    ~Inputs() {
        BN_free(a);
        BN_free(b);
        BN_free(m);
        BN_free(e);
    }
};

// Random operands of the given bits: a, b below m, m odd with its top bit
// set, e of the same length.
void make_inputs(Inputs &in, int bits) {
    BN_rand(in.m, bits, 0, 1);
    BN_rand_range(in.a, in.m);
    BN_rand_range(in.b, in.m);
    BN_rand(in.e, bits, 0, 0);
}

std::vector<uint8_t> bytes_of(const BIGNUM *x) {
    std::vector<uint8_t> v(static_cast<size_t>(BN_num_bytes(x)));
    BN_bn2bin(x, v.data());
    return v;
}
void to_mpz(mpz_t out, const BIGNUM *x) {
    auto v = bytes_of(x);
    mpz_import(out, v.size(), 1, 1, 0, 0, v.data());
}
Botan::BigInt to_botan(const BIGNUM *x) {
    auto v = bytes_of(x);
    return Botan::BigInt(v.data(), v.size());
}

struct Mpz {
    mpz_t v;
    Mpz() { mpz_init(v); }
    ~Mpz() { mpz_clear(v); }
};

// ---- products and squares -------------------------------------------------

void BM_Mul_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *r = BN_new();
    for (auto _ : state) benchmark::DoNotOptimize(BN_mul(r, in.a, in.b, ctx));
    BN_free(r);
    BN_CTX_free(ctx);
}
void BM_Mul_GMP(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Mpz a, b, r;
    to_mpz(a.v, in.a);
    to_mpz(b.v, in.b);
    for (auto _ : state) mpz_mul(r.v, a.v, b.v);
}
void BM_Mul_Botan(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Botan::BigInt a = to_botan(in.a), b = to_botan(in.b), r;
    for (auto _ : state) {
        r = a * b;
        benchmark::DoNotOptimize(r);
    }
}
void BM_Sqr_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *r = BN_new();
    for (auto _ : state) benchmark::DoNotOptimize(BN_sqr(r, in.a, ctx));
    BN_free(r);
    BN_CTX_free(ctx);
}
void BM_Sqr_GMP(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Mpz a, r;
    to_mpz(a.v, in.a);
    for (auto _ : state) mpz_mul(r.v, a.v, a.v);
}
void BM_Sqr_Botan(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Botan::BigInt a = to_botan(in.a), r;
    for (auto _ : state) {
        r = Botan::square(a);
        benchmark::DoNotOptimize(r);
    }
}

// ---- modular powers with a secret exponent --------------------------------

void BM_ModExpSecret_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    BN_CTX *ctx = BN_CTX_new();
    BN_MONT_CTX *mont = BN_MONT_CTX_new();
    BN_MONT_CTX_set(mont, in.m, ctx);
    BN_set_flags(in.e, BN_FLG_CONSTTIME);
    BIGNUM *r = BN_new();
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp_mont_consttime(r, in.a, in.e, in.m, ctx, mont));
    BN_free(r);
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
}
void BM_ModExpSecret_GMP(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Mpz a, e, m, r;
    to_mpz(a.v, in.a);
    to_mpz(e.v, in.e);
    to_mpz(m.v, in.m);
    for (auto _ : state) mpz_powm_sec(r.v, a.v, e.v, m.v);
}
void BM_ModExpSecret_Botan(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Botan::BigInt a = to_botan(in.a), e = to_botan(in.e), m = to_botan(in.m), r;
    for (auto _ : state) {
        r = Botan::power_mod(a, e, m);
        benchmark::DoNotOptimize(r);
    }
}

// ---- one Montgomery product -------------------------------------------------

void BM_MontMul_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    BN_CTX *ctx = BN_CTX_new();
    BN_MONT_CTX *mont = BN_MONT_CTX_new();
    BN_MONT_CTX_set(mont, in.m, ctx);
    BIGNUM *x = BN_new(), *y = BN_new();
    bn_to_mont_fixed_top(x, in.a, mont, ctx);
    bn_to_mont_fixed_top(y, in.b, mont, ctx);
    for (auto _ : state) benchmark::DoNotOptimize(bn_mul_mont_fixed_top(x, x, y, mont, ctx));
    BN_free(x);
    BN_free(y);
    BN_MONT_CTX_free(mont);
    BN_CTX_free(ctx);
}
void BM_MontMul_GMP(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Mpz a, b, m, r;
    to_mpz(a.v, in.a);
    to_mpz(b.v, in.b);
    to_mpz(m.v, in.m);
    for (auto _ : state) {
        mpz_mul(r.v, a.v, b.v);
        mpz_tdiv_r(a.v, r.v, m.v);
    }
}
void BM_MontMul_Botan(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Inputs in;
    make_inputs(in, static_cast<int>(state.range(0)));
    Botan::BigInt m = to_botan(in.m), x = to_botan(in.a), y = to_botan(in.b);
    Botan::Montgomery_Params params(m);
    Botan::secure_vector<Botan::word> ws;
    for (auto _ : state) params.mul_by(x, y, ws);
}

// ---- a 1,024-bit prime ----------------------------------------------------------

void BM_Prime1024_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener o;
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *p = BN_new();
    for (auto _ : state) benchmark::DoNotOptimize(BN_generate_prime_ex2(p, 1024, 0, nullptr, nullptr, nullptr, ctx));
    BN_free(p);
    BN_CTX_free(ctx);
}
void BM_Prime1024_GMP(benchmark::State &state) {
    vnrtest::UnitOpener o;
    Mpz p;
    BIGNUM *start = BN_new();
    for (auto _ : state) {
        BN_rand(start, 1024, 1, 1);
        to_mpz(p.v, start);
        mpz_nextprime(p.v, p.v);
    }
    BN_free(start);
}
void BM_Prime1024_Botan(benchmark::State &state) {
    vnrtest::UnitOpener o;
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

// Big numbers beside GMP, Botan, libgcrypt and nettle in the same run:
// products and squares from 256 to 4,096 bits, modular powers with a secret
// exponent as long as the modulus (the constant-time form; GMP's
// mpz_powm_sec, Botan's power_mod, libgcrypt's gcry_mpi_powm, whose window
// table is read in constant time) at the sizes of RSA private-key halves and
// whole keys, modular powers with the public exponent 65537 (each call sets
// up its Montgomery context, as the peers do; GMP's mpz_powm), one
// Montgomery product (GMP has no
// public one: its product and remainder stand beside it), the private-key
// operation of RSA by the Chinese remainder theorem (nettle's
// rsa_compute_root beside the others' halves and recombination), and the
// generation of a 1,024-bit prime.  nettle offers no public product or power
// of its own (it computes them with GMP), so it stands only in the last two.
// The word routines follow the capability word (VELNOR_CAPS_OFF switches
// the MULX/ADX row off, for the portable figures).
// The table at the end gives the time of this library over each peer's.

#include "unit_fixture.h"

#include "dravik/bn.h"
#include "internal/bn.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/bigint.h>
#include <botan/monty.h>
#include <botan/numthry.h>
#include <botan/reducer.h>
#include <gcrypt.h>
#include <gmp.h>
#include <nettle/bignum.h>
#include <nettle/rsa.h>

#include "bench_ratio.h"
#include "nettle_random.h"

#include <map>
#include <memory>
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

struct Gcry {
    gcry_mpi_t v = nullptr;
    explicit Gcry(const BIGNUM *x = nullptr) {
        static const bool ready = [] {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            return true;
        }();
        (void)ready;
        if (!x) {
            v = gcry_mpi_new(0);
            return;
        }
        auto b = bytes_of(x);
        gcry_mpi_scan(&v, GCRYMPI_FMT_USG, b.data(), b.size(), nullptr);
    }
    ~Gcry() { gcry_mpi_release(v); }
    Gcry(const Gcry &) = delete;
    Gcry &operator=(const Gcry &) = delete;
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
// A peer's operation on the case's a and b (or a and m).
template <class F>
void gmp_binary(benchmark::State &state, bool modulus, F f) {
    Case c(state);
    Mpz a(c.a), b(modulus ? c.m : c.b), r;
    for (auto _ : state) f(r.v, a.v, b.v);
}
template <class F>
void botan_binary(benchmark::State &state, bool modulus, F f) {
    Case c(state);
    Botan::BigInt a = to_botan(c.a), b = to_botan(modulus ? c.m : c.b), r;
    for (auto _ : state) {
        r = f(a, b);
        benchmark::DoNotOptimize(r);
    }
}

void BM_Mul_GMP(benchmark::State &state) { gmp_binary(state, false, mpz_mul); }
void BM_Mul_Botan(benchmark::State &state) {
    botan_binary(state, false, [](const Botan::BigInt &a, const Botan::BigInt &b) { return a * b; });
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
// The peers' powers: the case's own exponent (secret) or 65537 (public).
template <bool Public>
void power_gmp(benchmark::State &state) {
    Case c(state);
    if (Public) BN_set_word(c.e, 65537);
    Mpz a(c.a), e(c.e), m(c.m), r;
    for (auto _ : state) (Public ? mpz_powm : mpz_powm_sec)(r.v, a.v, e.v, m.v);
}
template <bool Public>
void power_botan(benchmark::State &state) {
    Case c(state);
    if (Public) BN_set_word(c.e, 65537);
    Botan::BigInt a = to_botan(c.a), e = to_botan(c.e), m = to_botan(c.m), r;
    for (auto _ : state) {
        r = Botan::power_mod(a, e, m);
        benchmark::DoNotOptimize(r);
    }
}
template <bool Public>
void power_gcrypt(benchmark::State &state) {
    Case c(state);
    if (Public) BN_set_word(c.e, 65537);
    Gcry a(c.a), e(c.e), m(c.m), r;
    for (auto _ : state) gcry_mpi_powm(r.v, a.v, e.v, m.v);
}

void BM_ModExpSecret_GMP(benchmark::State &state) { power_gmp<false>(state); }
void BM_ModExpSecret_Botan(benchmark::State &state) { power_botan<false>(state); }
void BM_ModExpSecret_libgcrypt(benchmark::State &state) { power_gcrypt<false>(state); }

// ---- modular powers with the public exponent 65537 --------------------------

void BM_ModExpPublic_Dravik(benchmark::State &state) {
    Case c(state);
    BN_set_word(c.e, 65537);
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp_mont(c.r, c.a, c.e, c.m, c.ctx, nullptr));
}
// The same with the modulus's Montgomery context made once, as the RSA
// public operation keeps it with the key (no peer row: the peers' calls
// take no such context).
void BM_ModExpPublicKeptContext_Dravik(benchmark::State &state) {
    Case c(state);
    BN_set_word(c.e, 65537);
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_exp_mont(c.r, c.a, c.e, c.m, c.ctx, c.mont));
}
void BM_ModExpPublic_GMP(benchmark::State &state) { power_gmp<true>(state); }
void BM_ModExpPublic_Botan(benchmark::State &state) { power_botan<true>(state); }
void BM_ModExpPublic_libgcrypt(benchmark::State &state) { power_gcrypt<true>(state); }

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

// ---- gcd and modular inverse ---------------------------------------------------

// The gcd of two numbers of the case's length (the constant-time divstep
// form); the inverse of a modulo the odd m, plain and with a flagged
// (secret) a; GMP's mpz_gcd and mpz_invert, Botan's inverse_mod (constant
// time for an odd modulus) beside them.
void BM_Gcd_Dravik(benchmark::State &state) {
    Case c(state);
    for (auto _ : state) benchmark::DoNotOptimize(BN_gcd(c.r, c.a, c.b, c.ctx));
}
void BM_Gcd_GMP(benchmark::State &state) { gmp_binary(state, false, mpz_gcd); }
void BM_Gcd_Botan(benchmark::State &state) { botan_binary(state, false, Botan::gcd); }
void BM_ModInverse_Dravik(benchmark::State &state) {
    Case c(state);
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_inverse(c.r, c.a, c.m, c.ctx));
}
void BM_ModInverseSecret_Dravik(benchmark::State &state) {
    Case c(state);
    BN_set_flags(c.a, BN_FLG_CONSTTIME);
    for (auto _ : state) benchmark::DoNotOptimize(BN_mod_inverse(c.r, c.a, c.m, c.ctx));
}
void BM_ModInverse_GMP(benchmark::State &state) { gmp_binary(state, true, mpz_invert); }
void BM_ModInverse_Botan(benchmark::State &state) { botan_binary(state, true, Botan::inverse_mod); }
void BM_ModInverseSecret_GMP(benchmark::State &state) { BM_ModInverse_GMP(state); }
void BM_ModInverseSecret_Botan(benchmark::State &state) { BM_ModInverse_Botan(state); }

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

// ---- the private-key operation of RSA ------------------------------------------

// A key of the given bits and a message below its modulus, made once a size
// (the framework calls each benchmark several times) and kept as bytes: the
// numbers belong to the opener of the run that uses them.
struct RsaKey {
    BIGNUM *p = BN_new(), *q = BN_new(), *dp = BN_new(), *dq = BN_new(), *qinv = BN_new(), *msg = BN_new();
    explicit RsaKey(int bits) {
        static std::map<int, std::vector<std::vector<uint8_t>>> made;
        auto &parts = made[bits];
        std::vector<BIGNUM *> v = all();
        if (parts.empty()) {
            make(bits);
            for (BIGNUM *x : v) parts.push_back(bytes_of(x));
        } else {
            for (size_t i = 0; i < v.size(); i++) BN_bin2bn(parts[i].data(), static_cast<int>(parts[i].size()), v[i]);
        }
    }
    ~RsaKey() {
        for (BIGNUM *x : all()) BN_clear_free(x);
    }
    std::vector<BIGNUM *> all() const { return {p, q, dp, dq, qinv, msg}; }

private:
    void make(int bits) {
        BN_CTX *ctx = BN_CTX_new();
        BIGNUM *e = BN_new(), *t = BN_new(), *d = BN_new(), *phi = BN_new(), *n = BN_new();
        BN_set_word(e, 65537);
        do {
            BN_generate_prime_ex2(p, bits / 2, 0, nullptr, nullptr, nullptr, ctx);
            BN_generate_prime_ex2(q, bits / 2, 0, nullptr, nullptr, nullptr, ctx);
            if (BN_cmp(p, q) < 0) BN_swap(p, q);
            BN_mul(n, p, q, ctx);
        } while (BN_num_bits(n) != bits || BN_cmp(p, q) == 0);
        BN_sub(t, p, BN_value_one());
        BN_sub(phi, q, BN_value_one());
        BN_mul(phi, phi, t, ctx);
        BN_mod_inverse(d, e, phi, ctx);
        BN_mod(dp, d, t, ctx);
        BN_sub(t, q, BN_value_one());
        BN_mod(dq, d, t, ctx);
        BN_mod_inverse(qinv, q, p, ctx);
        BN_rand_range(msg, n);
        for (BIGNUM *x : {e, t, d, phi, n}) BN_free(x);
        BN_CTX_free(ctx);
    }
};

void BM_RsaPrivate_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    RsaKey k(static_cast<int>(state.range(0)));
    BN_CTX *ctx = BN_CTX_new();
    BN_MONT_CTX *mp = BN_MONT_CTX_new(), *mq = BN_MONT_CTX_new();
    BN_MONT_CTX_set(mp, k.p, ctx);
    BN_MONT_CTX_set(mq, k.q, ctx);
    BIGNUM *cp = BN_new(), *cq = BN_new(), *m1 = BN_new(), *m2 = BN_new(), *h = BN_new(), *r = BN_new();
    for (BIGNUM *x : {k.dp, k.dq}) BN_set_flags(x, BN_FLG_CONSTTIME);
    for (auto _ : state) {
        BN_mod(cp, k.msg, k.p, ctx);
        BN_mod(cq, k.msg, k.q, ctx);
        BN_mod_exp_mont_consttime_x2(m1, cp, k.dp, k.p, mp, m2, cq, k.dq, k.q, mq, ctx);
        BN_mod_sub(h, m1, m2, k.p, ctx);
        BN_mod_mul(h, h, k.qinv, k.p, ctx);
        BN_mul(r, h, k.q, ctx);
        benchmark::DoNotOptimize(BN_add(r, r, m2));
    }
    for (BIGNUM *x : {cp, cq, m1, m2, h, r}) BN_free(x);
    BN_MONT_CTX_free(mp);
    BN_MONT_CTX_free(mq);
    BN_CTX_free(ctx);
}
void BM_RsaPrivate_GMP(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    RsaKey k(static_cast<int>(state.range(0)));
    Mpz p(k.p), q(k.q), dp(k.dp), dq(k.dq), qinv(k.qinv), msg(k.msg), m1, m2, h, r;
    for (auto _ : state) {
        mpz_mod(m1.v, msg.v, p.v);
        mpz_powm_sec(m1.v, m1.v, dp.v, p.v);
        mpz_mod(m2.v, msg.v, q.v);
        mpz_powm_sec(m2.v, m2.v, dq.v, q.v);
        mpz_sub(h.v, m1.v, m2.v);
        mpz_mul(h.v, h.v, qinv.v);
        mpz_mod(h.v, h.v, p.v);
        mpz_mul(r.v, h.v, q.v);
        mpz_add(r.v, r.v, m2.v);
    }
}
void BM_RsaPrivate_Botan(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    RsaKey k(static_cast<int>(state.range(0)));
    Botan::BigInt p = to_botan(k.p), q = to_botan(k.q), dp = to_botan(k.dp), dq = to_botan(k.dq),
                  qinv = to_botan(k.qinv), msg = to_botan(k.msg);
    Botan::Modular_Reducer mod_p(p), mod_q(q);
    for (auto _ : state) {
        Botan::BigInt m1 = Botan::power_mod(mod_p.reduce(msg), dp, p);
        Botan::BigInt m2 = Botan::power_mod(mod_q.reduce(msg), dq, q);
        Botan::BigInt h = mod_p.multiply(mod_p.reduce(m1 - m2), qinv);
        Botan::BigInt r = h * q + m2;
        benchmark::DoNotOptimize(r);
    }
}
void BM_RsaPrivate_nettle(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    RsaKey k(static_cast<int>(state.range(0)));
    struct rsa_private_key key;
    rsa_private_key_init(&key);
    Mpz p(k.p), q(k.q), dp(k.dp), dq(k.dq), qinv(k.qinv), msg(k.msg), r;
    mpz_set(key.p, p.v);
    mpz_set(key.q, q.v);
    mpz_set(key.a, dp.v);
    mpz_set(key.b, dq.v);
    mpz_set(key.c, qinv.v);
    if (!rsa_private_key_prepare(&key)) state.SkipWithError("nettle refused the key");
    for (auto _ : state) rsa_compute_root(&key, r.v, msg.v);
    rsa_private_key_clear(&key);
}

using vnrbench::nettle_random;
void BM_Prime1024_nettle(benchmark::State &state) {
    Mpz p;
    for (auto _ : state) nettle_random_prime(p.v, 1024, 1, nullptr, nettle_random, nullptr, nullptr);
}

// ---- registration and the ratios ------------------------------------------------

const std::vector<std::string> kProductBits = {"/256", "/512", "/1024", "/2048", "/4096"};
const std::vector<std::string> kPowerBits = {"/1024", "/2048", "/4096"};
const std::vector<std::string> kRsaBits = {"/2048", "/4096"};
const std::vector<std::string> kInverseBits = {"/256", "/1024", "/2048"};

// Each case beside each of its peers.
struct Peers {
    Peers(const char *name, const std::vector<const char *> &peers, const std::vector<std::string> &suffixes) {
        for (const char *peer : peers)
            vnrbench::add_pairs((std::string(name) + " vs " + peer).c_str(), std::string("BM_") + name + "_Dravik",
                                std::string("BM_") + name + "_" + peer, suffixes);
    }
};
const Peers kPairs[] = {
    {"Mul", {"GMP", "Botan"}, kProductBits},
    {"Sqr", {"GMP", "Botan"}, kProductBits},
    {"ModExpSecret", {"GMP", "Botan", "libgcrypt"}, kPowerBits},
    {"ModExpPublic", {"GMP", "Botan", "libgcrypt"}, kPowerBits},
    {"MontMul", {"GMP", "Botan"}, kPowerBits},
    {"RsaPrivate", {"GMP", "Botan", "nettle"}, kRsaBits},
    {"Gcd", {"GMP", "Botan"}, kInverseBits},
    {"ModInverse", {"GMP", "Botan"}, kInverseBits},
    {"ModInverseSecret", {"GMP", "Botan"}, kInverseBits},
    {"Prime1024", {"GMP", "Botan", "nettle"}, {""}},
};

#define ARGS(...) ->ArgsProduct({{__VA_ARGS__}})
#define PEERS(name, args)                   \
    BENCHMARK(BM_##name##_Dravik) args;     \
    BENCHMARK(BM_##name##_GMP) args;        \
    BENCHMARK(BM_##name##_Botan) args

PEERS(Mul, ARGS(256, 512, 1024, 2048, 4096));
PEERS(Sqr, ARGS(256, 512, 1024, 2048, 4096));
PEERS(ModExpSecret, ARGS(1024, 2048, 4096)->Unit(benchmark::kMicrosecond));
BENCHMARK(BM_ModExpSecret_libgcrypt) ARGS(1024, 2048, 4096)->Unit(benchmark::kMicrosecond);
PEERS(ModExpPublic, ARGS(1024, 2048, 4096)->Unit(benchmark::kMicrosecond));
BENCHMARK(BM_ModExpPublic_libgcrypt) ARGS(1024, 2048, 4096)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ModExpPublicKeptContext_Dravik) ARGS(1024, 2048, 4096)->Unit(benchmark::kMicrosecond);
PEERS(MontMul, ARGS(1024, 2048, 4096));
PEERS(RsaPrivate, ARGS(2048, 4096)->Unit(benchmark::kMicrosecond));
BENCHMARK(BM_RsaPrivate_nettle) ARGS(2048, 4096)->Unit(benchmark::kMicrosecond);
PEERS(Gcd, ARGS(256, 1024, 2048)->Unit(benchmark::kMicrosecond));
PEERS(ModInverse, ARGS(256, 1024, 2048)->Unit(benchmark::kMicrosecond));
PEERS(ModInverseSecret, ARGS(256, 1024, 2048)->Unit(benchmark::kMicrosecond));
PEERS(Prime1024, ->Unit(benchmark::kMillisecond));
BENCHMARK(BM_Prime1024_nettle)->Unit(benchmark::kMillisecond);

}  // namespace

VNR_BENCH_RATIO_MAIN()

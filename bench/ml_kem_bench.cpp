// ML-KEM key generation (from a seed), encapsulation (with given entropy)
// and decapsulation for the three parameter sets, ours beside PQClean's
// portable C implementation (built into this benchmark with the same
// flags), and beside X25519 key generation and derive of libsodium: the
// reference for the hybrid key share.  The library's own X25519 is not in
// the tree yet, so its rows are absent.  The ratios follow the run (time
// per operation, ours over the peer's): ML-KEM-768's three operations
// against libsodium's X25519 derive (target 2), and every operation
// against PQClean's (target 1).

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "internal/ml_kem.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <cstdint>
#include <cstring>
#include <vector>

#if VNR_HAVE_PQCLEAN_MLKEM
extern "C" {
#define PQ_DECL(set)                                                                                            \
    int PQCLEAN_MLKEM##set##_CLEAN_crypto_kem_keypair_derand(uint8_t *pk, uint8_t *sk, const uint8_t *coins); \
    int PQCLEAN_MLKEM##set##_CLEAN_crypto_kem_enc_derand(uint8_t *ct, uint8_t *ss, const uint8_t *pk,         \
                                                         const uint8_t *coins);                                \
    int PQCLEAN_MLKEM##set##_CLEAN_crypto_kem_dec(uint8_t *ss, const uint8_t *ct, const uint8_t *sk);
PQ_DECL(512)
PQ_DECL(768)
PQ_DECL(1024)
#undef PQ_DECL
}
#endif

namespace {

using bytes = std::vector<uint8_t>;

bytes pattern(size_t n, uint8_t start) {
    bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(start + 37 * i);
    return b;
}

// ---- ours ---------------------------------------------------------------------

struct Ours {
    vnrtest::UnitOpener opener;
    ML_KEM_KEY *key;
    bytes c, k;
    explicit Ours(int nid) : key(vnr_ml_kem_key_new(nullptr, nullptr, nid)) {
        const bytes seed = pattern(64, 1), m = pattern(32, 2);
        vnr_ml_kem_set_seed(seed.data(), seed.size(), key);
        vnr_ml_kem_generate_key(nullptr, 0, key);
        c.resize(key->vinfo->ctext_bytes);
        k.resize(32);
        vnr_ml_kem_encapsulate_with_entropy(c.data(), c.size(), k.data(), 32, m.data(), 32, key);
    }
    ~Ours() { vnr_ml_kem_key_free(key); }
};

void ours_keygen(benchmark::State &state, int nid) {
    Ours o(nid);
    const bytes seed = pattern(64, 3);
    bytes pub(o.key->vinfo->pubkey_bytes);
    for (auto _ : state) {
        ML_KEM_KEY *k = vnr_ml_kem_key_new(nullptr, nullptr, nid);
        vnr_ml_kem_set_seed(seed.data(), seed.size(), k);
        if (vnr_ml_kem_generate_key(pub.data(), pub.size(), k) != 1) state.SkipWithError("generation failed");
        vnr_ml_kem_key_free(k);
        benchmark::DoNotOptimize(pub.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void ours_encaps(benchmark::State &state, int nid) {
    Ours o(nid);
    const bytes m = pattern(32, 4);
    for (auto _ : state) {
        if (vnr_ml_kem_encapsulate_with_entropy(o.c.data(), o.c.size(), o.k.data(), 32, m.data(), 32, o.key) != 1)
            state.SkipWithError("encapsulation failed");
        benchmark::DoNotOptimize(o.k.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void ours_decaps(benchmark::State &state, int nid) {
    Ours o(nid);
    bytes s(32);
    for (auto _ : state) {
        if (vnr_ml_kem_decapsulate(s.data(), 32, o.c.data(), o.c.size(), o.key) != 1)
            state.SkipWithError("decapsulation failed");
        benchmark::DoNotOptimize(s.data());
    }
    if (s != o.k) state.SkipWithError("decapsulation gave another secret");
    state.SetItemsProcessed(state.iterations());
}

// ---- PQClean (portable C) ------------------------------------------------------

#if VNR_HAVE_PQCLEAN_MLKEM
struct Pq {
    int (*keypair)(uint8_t *, uint8_t *, const uint8_t *);
    int (*enc)(uint8_t *, uint8_t *, const uint8_t *, const uint8_t *);
    int (*dec)(uint8_t *, const uint8_t *, const uint8_t *);
    size_t pk, sk, ct;
};
const Pq kPq512 = {PQCLEAN_MLKEM512_CLEAN_crypto_kem_keypair_derand, PQCLEAN_MLKEM512_CLEAN_crypto_kem_enc_derand,
                   PQCLEAN_MLKEM512_CLEAN_crypto_kem_dec, 800, 1632, 768};
const Pq kPq768 = {PQCLEAN_MLKEM768_CLEAN_crypto_kem_keypair_derand, PQCLEAN_MLKEM768_CLEAN_crypto_kem_enc_derand,
                   PQCLEAN_MLKEM768_CLEAN_crypto_kem_dec, 1184, 2400, 1088};
const Pq kPq1024 = {PQCLEAN_MLKEM1024_CLEAN_crypto_kem_keypair_derand,
                    PQCLEAN_MLKEM1024_CLEAN_crypto_kem_enc_derand, PQCLEAN_MLKEM1024_CLEAN_crypto_kem_dec, 1568, 3168,
                    1568};

void pq_run(benchmark::State &state, const Pq &p, int op) {
    bytes pk(p.pk), sk(p.sk), ct(p.ct), ss(32), ss2(32);
    const bytes seed = pattern(64, 1), m = pattern(32, 2);
    p.keypair(pk.data(), sk.data(), seed.data());
    p.enc(ct.data(), ss.data(), pk.data(), m.data());
    for (auto _ : state) {
        if (op == 0) p.keypair(pk.data(), sk.data(), seed.data());
        if (op == 1) p.enc(ct.data(), ss.data(), pk.data(), m.data());
        if (op == 2) p.dec(ss2.data(), ct.data(), sk.data());
        benchmark::DoNotOptimize(ss2.data());
    }
    state.SetItemsProcessed(state.iterations());
}
#endif

// ---- libsodium X25519 ------------------------------------------------------------

void sodium_keygen(benchmark::State &state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
    bytes sk = pattern(32, 5), pk(32);
    for (auto _ : state) {
        crypto_scalarmult_base(pk.data(), sk.data());
        benchmark::DoNotOptimize(pk.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void sodium_derive(benchmark::State &state) {
    if (sodium_init() < 0) state.SkipWithError("sodium_init failed");
    bytes sk = pattern(32, 5), peer_sk = pattern(32, 6), peer(32), out(32);
    crypto_scalarmult_base(peer.data(), peer_sk.data());
    for (auto _ : state) {
        if (crypto_scalarmult(out.data(), sk.data(), peer.data()) != 0) state.SkipWithError("derive failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
}

int register_all() {
    benchmark::RegisterBenchmark("ML-KEM-512 keygen/ours", ours_keygen, ML_KEM_NID_512);
    benchmark::RegisterBenchmark("ML-KEM-512 encaps/ours", ours_encaps, ML_KEM_NID_512);
    benchmark::RegisterBenchmark("ML-KEM-512 decaps/ours", ours_decaps, ML_KEM_NID_512);
    benchmark::RegisterBenchmark("ML-KEM-768 keygen/ours", ours_keygen, ML_KEM_NID_768);
    benchmark::RegisterBenchmark("ML-KEM-768 encaps/ours", ours_encaps, ML_KEM_NID_768);
    benchmark::RegisterBenchmark("ML-KEM-768 decaps/ours", ours_decaps, ML_KEM_NID_768);
    benchmark::RegisterBenchmark("ML-KEM-1024 keygen/ours", ours_keygen, ML_KEM_NID_1024);
    benchmark::RegisterBenchmark("ML-KEM-1024 encaps/ours", ours_encaps, ML_KEM_NID_1024);
    benchmark::RegisterBenchmark("ML-KEM-1024 decaps/ours", ours_decaps, ML_KEM_NID_1024);
#if VNR_HAVE_PQCLEAN_MLKEM
    const char *ops[] = {"keygen", "encaps", "decaps"};
    const struct {
        const char *set;
        const Pq *p;
    } sets[] = {{"512", &kPq512}, {"768", &kPq768}, {"1024", &kPq1024}};
    for (const auto &s : sets)
        for (int op = 0; op < 3; ++op) {
            const std::string what = std::string("ML-KEM-") + s.set + " " + ops[op];
            benchmark::RegisterBenchmark((what + "/pqclean").c_str(), pq_run, *s.p, op);
            vnrbench::pairs().push_back({what + " vs PQClean portable", what + "/ours", what + "/pqclean", 1.0});
        }
#endif
    benchmark::RegisterBenchmark("X25519 keygen/libsodium", sodium_keygen);
    benchmark::RegisterBenchmark("X25519 derive/libsodium", sodium_derive);
    for (const char *op : {"keygen", "encaps", "decaps"}) {
        const std::string what = std::string("ML-KEM-768 ") + op;
        vnrbench::pairs().push_back({what + " vs X25519 derive (libsodium)", what + "/ours", "X25519 derive/libsodium", 2.0});
    }
    return 0;
}
const int registered = register_all();

}  // namespace

VNR_BENCH_RATIO_MAIN()

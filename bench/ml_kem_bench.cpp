// ML-KEM key generation (from a seed), encapsulation (with given entropy)
// and decapsulation for the three parameter sets, ours beside PQClean's
// portable C implementation (built into this benchmark with the same
// flags), and beside X25519 key generation and derive of libsodium: the
// reference for the hybrid key share.  The library's own X25519 is not in
// the tree yet, so its rows are absent.  The ratios follow the run (time
// per operation, ours over the peer's): ML-KEM-768's three operations
// against libsodium's X25519 derive (target 2), and every operation
// against PQClean's (target 1).
// Through the provider: ML-KEM-768 encapsulation (fresh random message) and
// decapsulation with EVP_PKEY_encapsulate / EVP_PKEY_decapsulate on a
// context started once, against the core called directly (target 1.05);
// and the hybrid X25519MLKEM768 the same way, against its work done with
// the cores directly: ML-KEM-768 encapsulation, an X25519 key made from 32
// bytes of the private generator (as the ephemeral key is) and its derive
// (decapsulation: ML-KEM-768 decapsulation and one X25519 derive), target
// 1.02: the hybrid KEM's calls are one ML-KEM call through a context
// started with it and the X25519 functions on the component's raw keys, so
// all it adds is the dispatch and its checks.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/rand.h"
#include "internal/curve25519.h"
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

// ---- through the provider ----------------------------------------------------------

// A started key context of the default provider on a fresh key of the
// type, for encapsulation (decap false) or decapsulation, with one
// ciphertext made; null with the row skipped.
struct ProvKem {
    vnrtest::UnitOpener opener;
    EVP_PKEY *pkey = nullptr;
    EVP_PKEY_CTX *ctx = nullptr;
    bytes c, k;
    ProvKem(benchmark::State &state, const char *type, bool decap) {
        EVP_PKEY_CTX *g = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
        if (g && EVP_PKEY_keygen_init(g) == 1) EVP_PKEY_generate(g, &pkey);
        EVP_PKEY_CTX_free(g);
        ctx = pkey ? EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr) : nullptr;
        size_t clen = 0, slen = 0;
        if (!ctx || EVP_PKEY_encapsulate_init(ctx, nullptr) != 1 ||
            EVP_PKEY_encapsulate(ctx, nullptr, &clen, nullptr, &slen) != 1) {
            ERR_clear_queue();
            state.SkipWithError((std::string("no ") + type + " encapsulation in the default provider").c_str());
            return;
        }
        c.resize(clen);
        k.resize(slen);
        if (EVP_PKEY_encapsulate(ctx, c.data(), &clen, k.data(), &slen) != 1 ||
            (decap && EVP_PKEY_decapsulate_init(ctx, nullptr) != 1)) {
            state.SkipWithError("encapsulation failed");
            EVP_PKEY_CTX_free(ctx);
            ctx = nullptr;
        }
    }
    ~ProvKem() {
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY_free(pkey);
    }
};

void prov_encaps(benchmark::State &state, const char *type) {
    ProvKem p(state, type, false);
    if (!p.ctx) return;
    for (auto _ : state) {
        size_t clen = p.c.size(), slen = p.k.size();
        if (EVP_PKEY_encapsulate(p.ctx, p.c.data(), &clen, p.k.data(), &slen) != 1)
            state.SkipWithError("encapsulation failed");
        benchmark::DoNotOptimize(p.k.data());
    }
    state.SetItemsProcessed(state.iterations());
}

void prov_decaps(benchmark::State &state, const char *type) {
    ProvKem p(state, type, true);
    if (!p.ctx) return;
    bytes s(p.k.size());
    for (auto _ : state) {
        size_t slen = s.size();
        if (EVP_PKEY_decapsulate(p.ctx, s.data(), &slen, p.c.data(), p.c.size()) != 1)
            state.SkipWithError("decapsulation failed");
        benchmark::DoNotOptimize(s.data());
    }
    if (s != p.k) state.SkipWithError("decapsulation gave another secret");
    state.SetItemsProcessed(state.iterations());
}

// The cores the two provider rows stand on, called directly: the
// encapsulation with a random message.
void core_encaps_random(benchmark::State &state) {
    Ours o(ML_KEM_NID_768);
    for (auto _ : state) {
        if (vnr_ml_kem_encapsulate(o.c.data(), o.c.size(), o.k.data(), 32, o.key) != 1)
            state.SkipWithError("encapsulation failed");
        benchmark::DoNotOptimize(o.k.data());
    }
    state.SetItemsProcessed(state.iterations());
}

// X25519MLKEM768 with the cores: ML-KEM-768 encapsulation and an ephemeral
// X25519 key with its derive against the static one; decapsulation is
// ML-KEM-768 decapsulation and one derive.
void core_hybrid(benchmark::State &state, bool decap) {
    Ours o(ML_KEM_NID_768);
    bytes static_sk = pattern(32, 7), static_pk(32), eph = pattern(32, 8), eph_pk(32), x(32);
    vnr_x25519_public_from_private(static_pk.data(), static_sk.data());
    vnr_x25519_public_from_private(eph_pk.data(), eph.data());
    for (auto _ : state) {
        bool ok;
        if (decap) {
            ok = vnr_ml_kem_decapsulate(o.k.data(), 32, o.c.data(), o.c.size(), o.key) == 1 &&
                 vnr_x25519(x.data(), static_sk.data(), eph_pk.data()) == 1;
        } else {
            ok = vnr_ml_kem_encapsulate(o.c.data(), o.c.size(), o.k.data(), 32, o.key) == 1 &&
                 RAND_priv_bytes(eph.data(), 32) == 1;
            vnr_x25519_public_from_private(eph_pk.data(), eph.data());
            ok = ok && vnr_x25519(x.data(), eph.data(), static_pk.data()) == 1;
        }
        if (!ok) state.SkipWithError("hybrid operation failed");
        benchmark::DoNotOptimize(x.data());
    }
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
    benchmark::RegisterBenchmark("ML-KEM-768 encaps random/ours", core_encaps_random);
    benchmark::RegisterBenchmark("ML-KEM-768 encaps random/provider", prov_encaps, "ML-KEM-768");
    benchmark::RegisterBenchmark("ML-KEM-768 decaps/provider", prov_decaps, "ML-KEM-768");
    benchmark::RegisterBenchmark("X25519MLKEM768 encaps/cores", core_hybrid, false);
    benchmark::RegisterBenchmark("X25519MLKEM768 decaps/cores", core_hybrid, true);
    benchmark::RegisterBenchmark("X25519MLKEM768 encaps/provider", prov_encaps, "X25519MLKEM768");
    benchmark::RegisterBenchmark("X25519MLKEM768 decaps/provider", prov_decaps, "X25519MLKEM768");
    vnrbench::pairs().push_back({"ML-KEM-768 encaps: provider vs core", "ML-KEM-768 encaps random/provider",
                                 "ML-KEM-768 encaps random/ours", 1.05});
    vnrbench::pairs().push_back(
        {"ML-KEM-768 decaps: provider vs core", "ML-KEM-768 decaps/provider", "ML-KEM-768 decaps/ours", 1.05});
    vnrbench::pairs().push_back({"X25519MLKEM768 encaps: provider vs cores", "X25519MLKEM768 encaps/provider",
                                 "X25519MLKEM768 encaps/cores", 1.02});
    vnrbench::pairs().push_back({"X25519MLKEM768 decaps: provider vs cores", "X25519MLKEM768 decaps/provider",
                                 "X25519MLKEM768 decaps/cores", 1.02});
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

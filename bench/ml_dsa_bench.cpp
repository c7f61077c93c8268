// ML-DSA key generation, signing (over many messages) and verification for
// the three sets, beside PQClean's portable C ML-DSA (built into the
// benchmark only) and the RSA-3072 signing (PKCS#1 v1.5, SHA-256) and
// ECDSA P-256 verification of Botan and nettle in the same run.  The ratios
// printed after the table: ML-DSA-65 signing against half of RSA-3072
// signing and verification against three times ECDSA P-256 verification
// (each peer's), and every row against PQClean's.
#include <benchmark/benchmark.h>

#include <botan/auto_rng.h>
#include <botan/ec_group.h>
#include <botan/ecdsa.h>
#include <botan/pubkey.h>
#include <botan/rsa.h>

#include <nettle/ecc-curve.h>
#include <nettle/ecdsa.h>
#include <nettle/rsa.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_ratio.h"
#include "nettle_random.h"
#include "internal/ml_dsa.h"
#include "pqclean_mldsa.h"
#include "unit_fixture.h"

namespace {

using bytes = std::vector<uint8_t>;

// ML-DSA signing repeats its internal attempt until one passes the rejection checks, so its time
// depends on the message. Cycling through 64 messages averages over easy and hard ones, where a
// single message could make the row look fast or slow by luck.
constexpr int kMessages = 64;  // signing cycles through these

// Byte j of message i is (31 * i + j) mod 256: message 0 runs 0, 1, 2 ... 63 and message 1 starts
// at 31. Since 31 is odd, the first bytes differ for the kMessages indices, so no two messages are
// equal.
bytes message(int i) {
    bytes m(64);
    for (size_t j = 0; j < m.size(); ++j) m[j] = static_cast<uint8_t>(i * 31 + j);
    return m;
}

// Signs the kMessages messages in turn, one each iteration.
template <class Sign>
void sign_each(benchmark::State &state, Sign sign_one) {
    // The messages are built before the timed loop, so neither their allocation nor their filling
    // counts towards the signing time.
    std::vector<bytes> msgs;
    for (int i = 0; i < kMessages; ++i) msgs.push_back(message(i));
    int i = 0;
    // The index wraps by the remainder: the 65th iteration has i = 64 and signs message 0 again.
    // The signer's return value goes to DoNotOptimize so that the call can't be dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(sign_one(msgs[i++ % kMessages]));
}

// Owns one generated key for the length of a benchmark. The seed has to be set between creating
// the key object and generating, and the destructor frees the key, so a holder stays where it was
// made: a copy would hold the same pointer and free it again.
struct key_holder {
    ML_DSA_KEY *key;
    explicit key_holder(int type) : key(vnr_ml_dsa_key_new(nullptr, nullptr, type)) {
        // Only the first byte is given; the other 31 are zero by aggregate initialisation. The
        // fixed seed keeps the signing and verification rows on the same key input from run to
        // run.
        uint8_t seed[32] = {7};
        vnr_ml_dsa_set_prekey(key, 0, 0, seed, 32, nullptr, 0);
        vnr_ml_dsa_generate_key(key);
    }
    ~key_holder() { vnr_ml_dsa_key_free(key); }
};

// Times the whole life of a key object: allocation, seeding, generation and release all fall
// inside the loop.
void BM_Keygen_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    const int type = static_cast<int>(state.range(0));
    uint8_t seed[32] = {1};
    for (auto _ : state) {
        ML_DSA_KEY *k = vnr_ml_dsa_key_new(nullptr, nullptr, type);
        // Changes the seed before each use, so the first key comes from a leading byte of 2. The
        // byte wraps from 255 to 0, which gives a cycle of 256 seeds.
        ++seed[0];
        vnr_ml_dsa_set_prekey(k, 0, 0, seed, 32, nullptr, 0);
        benchmark::DoNotOptimize(vnr_ml_dsa_generate_key(k));
        vnr_ml_dsa_key_free(k);
    }
}

// The opener is declared before the key and so destroyed after it: the key is released while the
// opener still exists.
void BM_Sign_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    key_holder k(static_cast<int>(state.range(0)));
    // The signature buffer takes its size from the key's own parameter set. The 32 bytes of
    // signing randomness are fixed, so drawing random bytes is no part of the row.
    bytes sig(vnr_ml_dsa_key_get_sig_len(k.key)), rnd(32, 0x11);
    size_t len = 0;
    sign_each(state, [&](const bytes &m) {
        return vnr_ml_dsa_sign(k.key, 0, m.data(), m.size(), nullptr, 0, rnd.data(), rnd.size(), 1, sig.data(), &len,
                               sig.size());
    });
}

void BM_Verify_Dravik(benchmark::State &state) {
    vnrtest::UnitOpener opener;
    key_holder k(static_cast<int>(state.range(0)));
    bytes sig(vnr_ml_dsa_key_get_sig_len(k.key)), rnd(32, 0x11), m = message(0);
    size_t len = 0;
    // Signs once, outside the timing. The call stores the signature's length in len, which the
    // loop then hands to the verification along with the same message and empty context.
    vnr_ml_dsa_sign(k.key, 0, m.data(), m.size(), nullptr, 0, rnd.data(), rnd.size(), 1, sig.data(), &len,
                    sig.size());
    for (auto _ : state)
        benchmark::DoNotOptimize(vnr_ml_dsa_verify(k.key, 0, m.data(), m.size(), nullptr, 0, 1, sig.data(), len));
}

#if defined(VNR_HAVE_PQCLEAN_MLDSA)
// Finds the peer's function table by type id with a linear search. An id that matches no entry
// gets the first set, so callers pass only the ids listed in SETS.
const pqclean::mldsa &peer_of(int type) {
    for (const auto &p : pqclean::kSets)
        if (p.evp_type == type) return p;
    return pqclean::kSets[0];
}

// Sizes both buffers from this library's parameter table and lets the peer fill them, which relies
// on the two implementations using the same key encodings and lengths.
struct pq_key {
    bytes pk, sk;
    explicit pq_key(int type) {
        const ML_DSA_PARAMS *p = vnr_ml_dsa_params_get(type);
        pk.resize(static_cast<size_t>(p->pk_len));
        sk.resize(static_cast<size_t>(p->sk_len));
        peer_of(type).keypair(pk.data(), sk.data());
    }
};

// The constructor has already made one key pair; the loop overwrites it in the same buffers, so
// this row has no allocation of its own inside the timing.
void BM_Keygen_PQClean(benchmark::State &state) {
    const int type = static_cast<int>(state.range(0));
    pq_key k(type);
    for (auto _ : state) benchmark::DoNotOptimize(peer_of(type).keypair(k.pk.data(), k.sk.data()));
}

// The null pointer and zero length are an empty context, as in the row it is compared with. The
// peer's function takes no randomness argument.
void BM_Sign_PQClean(benchmark::State &state) {
    const int type = static_cast<int>(state.range(0));
    pq_key k(type);
    bytes sig(static_cast<size_t>(vnr_ml_dsa_params_get(type)->sig_len));
    size_t len = 0;
    sign_each(state, [&](const bytes &m) {
        return peer_of(type).sign(sig.data(), &len, m.data(), m.size(), nullptr, 0, k.sk.data());
    });
}

void BM_Verify_PQClean(benchmark::State &state) {
    const int type = static_cast<int>(state.range(0));
    pq_key k(type);
    bytes sig(static_cast<size_t>(vnr_ml_dsa_params_get(type)->sig_len)), m = message(0);
    size_t len = 0;
    // One signature made before the loop; its length in len is what each verification reads.
    peer_of(type).sign(sig.data(), &len, m.data(), m.size(), nullptr, 0, k.sk.data());
    for (auto _ : state)
        benchmark::DoNotOptimize(
            peer_of(type).verify(sig.data(), len, m.data(), m.size(), nullptr, 0, k.pk.data()));
}
#endif

void BM_RSA3072_Sign_Botan(benchmark::State &state) {
    Botan::AutoSeeded_RNG rng;
    Botan::RSA_PrivateKey key(rng, 3072);
    // EMSA3 is Botan's name for the PKCS#1 v1.5 signature padding. The signer hashes the message
    // itself, so the hash is inside the timing.
    Botan::PK_Signer signer(key, rng, "EMSA3(SHA-256)");
    sign_each(state, [&](const bytes &m) { return signer.sign_message(m.data(), m.size(), rng); });
}

void BM_P256_Verify_Botan(benchmark::State &state) {
    Botan::AutoSeeded_RNG rng;
    Botan::ECDSA_PrivateKey key(rng, Botan::EC_Group("secp256r1"));
    Botan::PK_Signer signer(key, rng, "EMSA1(SHA-256)");
    // Botan's ECDSA private key is also a public key object, so the same key serves the verifier
    // directly.
    Botan::PK_Verifier verifier(key, "EMSA1(SHA-256)");
    bytes m = message(0);
    std::vector<uint8_t> sig = signer.sign_message(m.data(), m.size(), rng);
    for (auto _ : state) benchmark::DoNotOptimize(verifier.verify_message(m.data(), m.size(), sig.data(), sig.size()));
}

// nettle's signer takes the SHA-256 digest: it is computed each time, as a
// signer of a message does.
void BM_RSA3072_Sign_nettle(benchmark::State &state) {
    rsa_public_key pub;
    rsa_private_key key;
    rsa_public_key_init(&pub);
    rsa_private_key_init(&key);
    // The exponent has to be set before generation: the last argument below, an exponent size of
    // 0, tells nettle to use the value already in pub.e instead of choosing one.
    mpz_set_ui(pub.e, 65537);
    rsa_generate_keypair(&pub, &key, nullptr, vnrbench::nettle_random, nullptr, nullptr, 3072, 0);
    mpz_t s;
    mpz_init(s);
    sign_each(state, [&](const bytes &m) {
        sha256_ctx h;
        uint8_t digest[SHA256_DIGEST_SIZE];
        sha256_init(&h);
        sha256_update(&h, m.size(), m.data());
        sha256_digest(&h, sizeof(digest), digest);
        // This variant blinds the private operation with random numbers and checks the result with
        // the public key, which is why it needs both keys and a random source. The result lands in
        // s, reused for every message.
        return rsa_sha256_sign_digest_tr(&pub, &key, nullptr, vnrbench::nettle_random, digest, s);
    });
    mpz_clear(s);
    rsa_private_key_clear(&key);
    rsa_public_key_clear(&pub);
}

void BM_P256_Verify_nettle(benchmark::State &state) {
    ecc_point pub;
    ecc_scalar key;
    ecc_point_init(&pub, nettle_get_secp_256r1());
    ecc_scalar_init(&key, nettle_get_secp_256r1());
    ecdsa_generate_keypair(&pub, &key, nullptr, vnrbench::nettle_random);
    bytes m = message(0);
    // Hashes the message with a fresh context on each call. It serves once for signing and then in
    // every timed iteration, because Botan's verifier hashes the message each time too.
    auto digest = [&](uint8_t *out) {
        sha256_ctx h;
        sha256_init(&h);
        sha256_update(&h, m.size(), m.data());
        sha256_digest(&h, SHA256_DIGEST_SIZE, out);
    };
    uint8_t d[SHA256_DIGEST_SIZE];
    digest(d);
    dsa_signature sig;
    dsa_signature_init(&sig);
    ecdsa_sign(&key, nullptr, vnrbench::nettle_random, sizeof(d), d, &sig);
    for (auto _ : state) {
        digest(d);
        benchmark::DoNotOptimize(ecdsa_verify(&pub, sizeof(d), d, &sig));
    }
    dsa_signature_clear(&sig);
    ecc_scalar_clear(&key);
    ecc_point_clear(&pub);
}

// Chains one run per parameter set onto a registration. The argument becomes part of the row's
// name, so BM_Sign_Dravik run with 1458 is reported as BM_Sign_Dravik/1458.
#define SETS ->Arg(kMlDsa44Type)->Arg(kMlDsa65Type)->Arg(kMlDsa87Type)->Unit(benchmark::kMicrosecond)

BENCHMARK(BM_Keygen_Dravik) SETS;
BENCHMARK(BM_Sign_Dravik) SETS;
BENCHMARK(BM_Verify_Dravik) SETS;
#if defined(VNR_HAVE_PQCLEAN_MLDSA)
BENCHMARK(BM_Keygen_PQClean) SETS;
BENCHMARK(BM_Sign_PQClean) SETS;
BENCHMARK(BM_Verify_PQClean) SETS;
#endif
// These four take no argument, so their rows carry the bare function name.
BENCHMARK(BM_RSA3072_Sign_Botan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256_Verify_Botan)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RSA3072_Sign_nettle)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_P256_Verify_nettle)->Unit(benchmark::kMicrosecond);

// The pairs find rows by exact name, so a renamed function or a changed type id must be changed in
// these strings too. The last number is the target for our time over the peer's: with 0.5, an RSA
// signature of 1000 microseconds allows 500 for ML-DSA-65.
VNR_BENCH_PAIR("ML-DSA-65 sign / RSA-3072 sign (Botan)", "BM_Sign_Dravik/1458", "BM_RSA3072_Sign_Botan", 0.5);
// Here the target lets ours be slower: a P-256 verification of 100 microseconds allows 300.
VNR_BENCH_PAIR("ML-DSA-65 verify / P-256 verify (Botan)", "BM_Verify_Dravik/1458", "BM_P256_Verify_Botan", 3.0);
VNR_BENCH_PAIR("ML-DSA-65 sign / RSA-3072 sign (nettle)", "BM_Sign_Dravik/1458", "BM_RSA3072_Sign_nettle", 0.5);
VNR_BENCH_PAIR("ML-DSA-65 verify / P-256 verify (nettle)", "BM_Verify_Dravik/1458", "BM_P256_Verify_nettle", 3.0);
// From here on both rows of a pair run the same parameter set, and 1.0 asks for no more time than
// the peer's.
VNR_BENCH_PAIR("ML-DSA-44 keygen / PQClean", "BM_Keygen_Dravik/1457", "BM_Keygen_PQClean/1457", 1.0);
VNR_BENCH_PAIR("ML-DSA-65 keygen / PQClean", "BM_Keygen_Dravik/1458", "BM_Keygen_PQClean/1458", 1.0);
VNR_BENCH_PAIR("ML-DSA-87 keygen / PQClean", "BM_Keygen_Dravik/1459", "BM_Keygen_PQClean/1459", 1.0);
VNR_BENCH_PAIR("ML-DSA-44 sign / PQClean", "BM_Sign_Dravik/1457", "BM_Sign_PQClean/1457", 1.0);
VNR_BENCH_PAIR("ML-DSA-65 sign / PQClean", "BM_Sign_Dravik/1458", "BM_Sign_PQClean/1458", 1.0);
VNR_BENCH_PAIR("ML-DSA-87 sign / PQClean", "BM_Sign_Dravik/1459", "BM_Sign_PQClean/1459", 1.0);
VNR_BENCH_PAIR("ML-DSA-44 verify / PQClean", "BM_Verify_Dravik/1457", "BM_Verify_PQClean/1457", 1.0);
VNR_BENCH_PAIR("ML-DSA-65 verify / PQClean", "BM_Verify_Dravik/1458", "BM_Verify_PQClean/1458", 1.0);
VNR_BENCH_PAIR("ML-DSA-87 verify / PQClean", "BM_Verify_Dravik/1459", "BM_Verify_PQClean/1459", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN()

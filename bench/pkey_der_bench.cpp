// The DER key codec beside nettle and Botan in one run: reading Go's
// RSA-2048 private key (tests/data/keys/go-rsa2048.der, PKCS#1) into a key
// object, untyped (d2i_AutoPrivateKey: the PKCS#8 probe and the shape guess
// first) and typed (d2i_PrivateKey), against nettle's rsa_keypair_from_der
// and Botan's RSA_PrivateKey from the key bits; writing it back
// (i2d_PrivateKey into a buffer of the caller's) against Botan's
// private_key_bits.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "dravik/evp_pkey.h"

#include <benchmark/benchmark.h>
#include <botan/alg_id.h>
#include <botan/rsa.h>
#include <nettle/rsa.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

// A file that can't be opened gives an empty vector instead of an error; Setup::ok() turns that
// into a skipped benchmark.
std::vector<unsigned char> read_key() {
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/go-rsa2048.der", std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The opener is declared first, so it is constructed before the key is read and destroyed after
// it.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    std::vector<unsigned char> der = read_key();
    long len() const { return static_cast<long>(der.size()); }
    // The size test catches an empty or cut-off file. A full RSA-2048 PKCS#1 key has two 256-byte
    // numbers and five of 128 bytes, 1152 bytes before the DER headers, so it passes.
    bool ok() const { return opener->ok() && der.size() > 1000; }
};

Setup &setup() {
    // Built on the first call from a running benchmark, then shared by the later ones.
    static Setup s;
    return s;
}

// Reads the key again and again with one of our readers.
void read_loop(benchmark::State &state, EVP_PKEY *(*reader)(const unsigned char **p, long len)) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    for (auto _ : state) {
        // A successful d2i call moves p past the bytes it read, so each pass must start again from
        // the front of the buffer.
        const unsigned char *p = s.der.data();
        EVP_PKEY *k = reader(&p, s.len());
        if (!k) return state.SkipWithError("read failed");
        // The free is inside the timed loop, as are the clears in the nettle loop and the
        // destructor in the Botan loop.
        EVP_PKEY_free(k);
    }
}

void BM_ReadAuto(benchmark::State &state) {
    read_loop(state, [](const unsigned char **p, long len) { return d2i_AutoPrivateKey(nullptr, p, len); });
}
BENCHMARK(BM_ReadAuto);

void BM_ReadTyped(benchmark::State &state) {
    read_loop(state, [](const unsigned char **p, long len) { return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, p, len); });
}
BENCHMARK(BM_ReadTyped);

void BM_Read_nettle(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    for (auto _ : state) {
        rsa_public_key pub;
        rsa_private_key priv;
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        // The limit of 0 means that nettle puts no upper bound on the modulus size.
        if (!rsa_keypair_from_der(&pub, &priv, 0, s.der.size(), s.der.data())) state.SkipWithError("nettle failed");
        rsa_private_key_clear(&priv);
        rsa_public_key_clear(&pub);
    }
}
BENCHMARK(BM_Read_nettle);

void BM_Read_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    // PKCS#1 bytes carry no algorithm identifier, so Botan is given one separately. It and the
    // copied key bits are made before the loop and stay out of the timing.
    const Botan::AlgorithmIdentifier alg("RSA", Botan::AlgorithmIdentifier::USE_NULL_PARAM);
    const Botan::secure_vector<uint8_t> bits(s.der.begin(), s.der.end());
    for (auto _ : state) {
        Botan::RSA_PrivateKey k(alg, bits);
        benchmark::DoNotOptimize(k);
    }
}
BENCHMARK(BM_Read_botan);

void BM_Write(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    const unsigned char *p = s.der.data();
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY *)> k(d2i_AutoPrivateKey(nullptr, &p, s.len()), EVP_PKEY_free);
    if (!k) return state.SkipWithError("read failed");
    std::vector<unsigned char> out(s.der.size());
    for (auto _ : state) {
        // i2d moves o past the bytes it wrote; without this reset the second pass would start at
        // the end of the buffer.
        unsigned char *o = out.data();
        if (i2d_PrivateKey(k.get(), &o) != s.len()) return state.SkipWithError("write failed");
    }
    // Checks the last pass byte for byte, outside the timed loop, since the length test alone
    // would accept wrong contents.
    if (out != s.der) state.SkipWithError("written bytes differ");
}
BENCHMARK(BM_Write);

void BM_Write_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no key");
    const Botan::AlgorithmIdentifier alg("RSA", Botan::AlgorithmIdentifier::USE_NULL_PARAM);
    Botan::RSA_PrivateKey k(alg, Botan::secure_vector<uint8_t>(s.der.begin(), s.der.end()));
    // Each call returns a new vector, so its allocation is timed too, while BM_Write reuses one
    // buffer.
    for (auto _ : state) benchmark::DoNotOptimize(k.private_key_bits());
}
BENCHMARK(BM_Write_botan);

// The names repeat the registered benchmark names, so renaming a function above means changing its
// pairs here.
VNR_BENCH_PAIR("read RSA-2048 PKCS#1, untyped", "BM_ReadAuto", "BM_Read_nettle");
VNR_BENCH_PAIR("read RSA-2048 PKCS#1, typed", "BM_ReadTyped", "BM_Read_nettle");
VNR_BENCH_PAIR("read RSA-2048 PKCS#1, typed (Botan)", "BM_ReadTyped", "BM_Read_botan");
VNR_BENCH_PAIR("write RSA-2048 PKCS#1 (Botan)", "BM_Write", "BM_Write_botan");

}  // namespace

VNR_BENCH_RATIO_MAIN();

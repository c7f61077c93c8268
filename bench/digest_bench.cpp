// The hash and MAC cores beside nettle, libgcrypt, libsodium and Botan: one
// whole digest (or tag) of a 64-byte, 1-KiB and 16-KiB message per
// iteration, each peer through its own fastest message-level interface.
// After the runs a table gives our throughput, each peer's and the ratio
// (ours / theirs: above 1 means faster than the peer).  "ours" runs the
// code paths the processor's capabilities select; "ours (portable)" the
// portable paths (every capability switched off), where they differ;
// "ours (EVP)" the default provider's digest through the front end with a
// re-used context.  "SHAKE128 x4" is the matrix expansion's pattern: four
// 34-byte seeds absorbed and three 168-byte blocks squeezed from each, four
// at once ("ours", AVX2 where the processor has it), or as four separate
// SHAKE128 computations (the core's, the front end's block by block, and
// libgcrypt's).

#include "unit_fixture.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/init.h"
#include "dravik/provider.h"
#include "dravik/md5.h"
#include "dravik/sha.h"
#include "internal/blake2.h"
#include "internal/poly1305.h"
#include "internal/sha3.h"
#include "internal/sha3_x4.h"
#include "internal/siphash.h"

#include <benchmark/benchmark.h>
#include <botan/hash.h>
#include <botan/mac.h>
#include <gcrypt.h>
#include <nettle/md5.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>
#include <nettle/sha3.h>
#include <sodium.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr size_t kSizes[] = {16, 64, 1024, 16384};

using one_shot = std::function<void(const unsigned char *in, size_t len, unsigned char *out)>;

struct Impl {
    std::string who;
    one_shot run;
};

// ---- ours ---------------------------------------------------------------

template <class Ctx, int (*Init)(Ctx *), int (*Update)(Ctx *, const void *, size_t),
          int (*Final)(unsigned char *, Ctx *)>
void ours_md(const unsigned char *in, size_t len, unsigned char *out) {
    Ctx c;
    Init(&c);
    Update(&c, in, len);
    Final(out, &c);
}

void ours_sha3_256(const unsigned char *in, size_t len, unsigned char *out) {
    KECCAK1600_CTX c;
    vnr_sha3_init(&c, 0x06, 256);
    vnr_sha3_update(&c, in, len);
    vnr_sha3_final(&c, out, 32);
}

void ours_blake2b(const unsigned char *in, size_t len, unsigned char *out) {
    BLAKE2B_PARAM P;
    vnr_blake2b_param_init(&P);
    BLAKE2B_CTX c;
    vnr_blake2b_init(&c, &P);
    vnr_blake2b_update(&c, in, len);
    vnr_blake2b_final(out, &c);
}

void ours_blake2s(const unsigned char *in, size_t len, unsigned char *out) {
    BLAKE2S_PARAM P;
    vnr_blake2s_param_init(&P);
    BLAKE2S_CTX c;
    vnr_blake2s_init(&c, &P);
    vnr_blake2s_update(&c, in, len);
    vnr_blake2s_final(out, &c);
}

const unsigned char kKey[32] = {0x85, 0xd6, 0xbe, 0x78, 0x57, 0x55, 0x6d, 0x33, 0x7f, 0x44, 0x52,
                                0xfe, 0x42, 0xd5, 0x06, 0xa8, 0x01, 0x03, 0x80, 0x8a, 0xfb, 0x0d,
                                0xb2, 0xfd, 0x4a, 0xbf, 0xf6, 0xaf, 0x41, 0x49, 0xf5, 0x1b};

// Ours with the capability bits in mask switched off for the call (the
// setting belongs to the opener, so every one of ours sets its own).
one_shot masked(uint64_t mask, one_shot f) {
    return [mask, f](const unsigned char *in, size_t len, unsigned char *out) {
        vnr_cpu_caps_switch_off(mask);
        f(in, len, out);
    };
}
constexpr uint64_t kPortable = ~uint64_t{0};

// The routine set follows the capability word, as in the library: the
// chosen set, the floating-point set and the 32-bit integer set.
one_shot ours_poly1305(uint64_t mask) {
    return [mask](const unsigned char *in, size_t len, unsigned char *out) {
        vnr_cpu_caps_switch_off(mask);
        POLY1305_CTX c;
        Poly1305_Init(&c, kKey);
        Poly1305_Update(&c, in, len);
        Poly1305_Final(&c, out);
    };
}

void ours_siphash(const unsigned char *in, size_t len, unsigned char *out) {
    SIPHASH_CTX c{};
    SipHash_set_hash_size(&c, 8);
    SipHash_Init(&c, kKey, 0, 0);
    SipHash_Update(&c, in, len);
    SipHash_Final(&c, out, 8);
}

// Through the front end with one fetched digest and one context, re-used
// for every message as a program that hashes many would keep them (the
// default provider's digest, on the rows the capabilities select).
// The context owns the digest's reference; both null when it is missing.
std::shared_ptr<EVP_MD_CTX> fetch_with_ctx(const char *name, EVP_MD **md_out) {
    EVP_MD *md = EVP_MD_fetch(nullptr, name, nullptr);
    EVP_MD_CTX *ctx = md ? EVP_MD_CTX_new() : nullptr;
    *md_out = ctx ? md : nullptr;
    if (!ctx) {
        EVP_MD_free(md);
        ERR_clear_queue();
        return nullptr;
    }
    return std::shared_ptr<EVP_MD_CTX>(ctx, [md](EVP_MD_CTX *c) {
        EVP_MD_CTX_free(c);
        EVP_MD_free(md);
    });
}

one_shot ours_evp(const char *name) {
    EVP_MD *md;
    std::shared_ptr<EVP_MD_CTX> keep = fetch_with_ctx(name, &md);
    if (!keep) return nullptr;
    return [keep, md](const unsigned char *in, size_t len, unsigned char *out) {
        vnr_cpu_caps_switch_off(0);
        unsigned int n = 0;
        EVP_DigestInit_ex2(keep.get(), md, nullptr);
        EVP_DigestUpdate(keep.get(), in, len);
        EVP_DigestFinal_ex(keep.get(), out, &n);
    };
}

// Four SHAKE128 instances over four 34-byte seeds (in, in + 34, ...), three
// blocks of each into out[0..2015].
constexpr size_t kX4Seed = 34, kX4Out = 3 * 168;

void ours_shake128_x4(const unsigned char *in, size_t, unsigned char *out) {
    VNR_SHAKE_X4 x;
    vnr_shake_x4_init(&x, 128);
    const unsigned char *ins[4] = {in, in + kX4Seed, in + 2 * kX4Seed, in + 3 * kX4Seed};
    vnr_shake_x4_absorb(&x, ins, kX4Seed);
    unsigned char *outs[4] = {out, out + kX4Out, out + 2 * kX4Out, out + 3 * kX4Out};
    vnr_shake_x4_squeezeblocks(&x, outs, 3);
}

void ours_shake128_single(const unsigned char *in, size_t, unsigned char *out) {
    for (size_t j = 0; j < 4; ++j) {
        KECCAK1600_CTX c;
        vnr_keccak_init(&c, 0x1f, 128, 0);
        vnr_sha3_update(&c, in + j * kX4Seed, kX4Seed);
        vnr_sha3_squeeze(&c, out + j * kX4Out, kX4Out);
    }
}

// The same through the front end, as the samplers call it today: one fetched
// SHAKE128 and one context, re-initialised for each seed.
one_shot ours_shake128_evp() {
    EVP_MD *md;
    std::shared_ptr<EVP_MD_CTX> keep = fetch_with_ctx("SHAKE128", &md);
    if (!keep) return nullptr;
    return [keep, md](const unsigned char *in, size_t, unsigned char *out) {
        vnr_cpu_caps_switch_off(0);
        for (size_t j = 0; j < 4; ++j) {
            EVP_DigestInit_ex(keep.get(), md, nullptr);
            EVP_DigestUpdate(keep.get(), in + j * kX4Seed, kX4Seed);
            for (size_t b = 0; b < 3; ++b) EVP_DigestSqueeze(keep.get(), out + j * kX4Out + 168 * b, 168);
        }
    };
}

// ---- the peers ------------------------------------------------------------

one_shot gcrypt_md(int algo) {
    return [algo](const unsigned char *in, size_t len, unsigned char *out) { gcry_md_hash_buffer(algo, out, in, len); };
}

void gcrypt_shake128_single(const unsigned char *in, size_t, unsigned char *out) {
    for (size_t j = 0; j < 4; ++j) {
        gcry_md_hd_t h;
        gcry_md_open(&h, GCRY_MD_SHAKE128, 0);
        gcry_md_write(h, in + j * kX4Seed, kX4Seed);
        gcry_md_extract(h, GCRY_MD_SHAKE128, out + j * kX4Out, kX4Out);
        gcry_md_close(h);
    }
}

one_shot gcrypt_poly1305() {
    return [](const unsigned char *in, size_t len, unsigned char *out) {
        gcry_mac_hd_t h;
        gcry_mac_open(&h, GCRY_MAC_POLY1305, 0, nullptr);
        gcry_mac_setkey(h, kKey, 32);
        gcry_mac_write(h, in, len);
        size_t n = 16;
        gcry_mac_read(h, out, &n);
        gcry_mac_close(h);
    };
}

template <class Ctx, void (*Init)(Ctx *), void (*Update)(Ctx *, size_t, const uint8_t *),
          void (*Digest)(Ctx *, size_t, uint8_t *), size_t N>
void nettle_md(const unsigned char *in, size_t len, unsigned char *out) {
    Ctx c;
    Init(&c);
    Update(&c, len, in);
    Digest(&c, N, out);
}

// Botan's objects are made once, as a caller that hashes many messages
// would keep them.
one_shot botan_hash(const std::string &name) {
    std::shared_ptr<Botan::HashFunction> h(Botan::HashFunction::create(name));
    if (!h) return nullptr;
    return [h](const unsigned char *in, size_t len, unsigned char *out) {
        h->update(in, len);
        h->final(out);
    };
}

one_shot botan_mac(const std::string &name, size_t key_len) {
    std::shared_ptr<Botan::MessageAuthenticationCode> m(Botan::MessageAuthenticationCode::create(name));
    if (!m) return nullptr;
    return [m, key_len](const unsigned char *in, size_t len, unsigned char *out) {
        m->set_key(kKey, key_len);  // a one-time key is set for every message
        m->update(in, len);
        m->final(out);
    };
}

struct Algorithm {
    std::string name;
    std::vector<Impl> impls;  // ours first
    std::vector<size_t> sizes = {std::begin(kSizes), std::end(kSizes)};
};

std::vector<Algorithm> algorithms() {
    std::vector<Algorithm> a = {
        {"SHA-1",
         {{"ours", masked(0, ours_md<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final>)},
          {"ours (portable)", masked(kPortable, ours_md<SHA_CTX, SHA1_Init, SHA1_Update, SHA1_Final>)},
          {"nettle", nettle_md<sha1_ctx, nettle_sha1_init, nettle_sha1_update, nettle_sha1_digest, 20>},
          {"libgcrypt", gcrypt_md(GCRY_MD_SHA1)},
          {"Botan", botan_hash("SHA-1")}}},
        {"SHA-256",
         {{"ours", masked(0, ours_md<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final>)},
          {"ours (portable)", masked(kPortable, ours_md<SHA256_CTX, SHA256_Init, SHA256_Update, SHA256_Final>)},
          {"nettle", nettle_md<sha256_ctx, nettle_sha256_init, nettle_sha256_update, nettle_sha256_digest, 32>},
          {"libgcrypt", gcrypt_md(GCRY_MD_SHA256)},
          {"libsodium", [](const unsigned char *in, size_t len, unsigned char *out) { crypto_hash_sha256(out, in, len); }},
          {"Botan", botan_hash("SHA-256")}}},
        {"SHA-512",
         {{"ours", masked(0, ours_md<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final>)},
          {"ours (portable)", masked(kPortable, ours_md<SHA512_CTX, SHA512_Init, SHA512_Update, SHA512_Final>)},
          {"nettle", nettle_md<sha512_ctx, nettle_sha512_init, nettle_sha512_update, nettle_sha512_digest, 64>},
          {"libgcrypt", gcrypt_md(GCRY_MD_SHA512)},
          {"libsodium", [](const unsigned char *in, size_t len, unsigned char *out) { crypto_hash_sha512(out, in, len); }},
          {"Botan", botan_hash("SHA-512")}}},
        {"SHA3-256",
         {{"ours", masked(0, ours_sha3_256)},
          {"ours (portable)", masked(kPortable, ours_sha3_256)},
          {"ours (EVP)", ours_evp("SHA3-256")},
          {"nettle", nettle_md<sha3_256_ctx, nettle_sha3_256_init, nettle_sha3_256_update, nettle_sha3_256_digest, 32>},
          {"libgcrypt", gcrypt_md(GCRY_MD_SHA3_256)},
          {"Botan", botan_hash("SHA-3(256)")}}},
        {"BLAKE2b-512",
         {{"ours", masked(0, ours_blake2b)},
          {"ours (portable)", masked(kPortable, ours_blake2b)},
          {"ours (EVP)", ours_evp("BLAKE2B-512")},
          {"libgcrypt", gcrypt_md(GCRY_MD_BLAKE2B_512)},
          {"libsodium",
           [](const unsigned char *in, size_t len, unsigned char *out) {
               crypto_generichash_blake2b(out, 64, in, len, nullptr, 0);
           }},
          {"Botan", botan_hash("BLAKE2b(512)")}}},
        {"BLAKE2s-256",
         {{"ours", masked(0, ours_blake2s)}, {"libgcrypt", gcrypt_md(GCRY_MD_BLAKE2S_256)}, {"Botan", botan_hash("BLAKE2s(256)")}}},
        {"MD5",
         {{"ours", masked(0, ours_md<MD5_CTX, MD5_Init, MD5_Update, MD5_Final>)},
          {"nettle", nettle_md<md5_ctx, nettle_md5_init, nettle_md5_update, nettle_md5_digest, 16>},
          {"libgcrypt", gcrypt_md(GCRY_MD_MD5)},
          {"Botan", botan_hash("MD5")}}},
        {"Poly1305",
         {{"ours", ours_poly1305(0)},
          {"ours (floating-point set)", ours_poly1305(VNR_CAP_X86_MASK)},
          {"ours (32-bit integer set)", ours_poly1305(kPortable)},
          {"libgcrypt", gcrypt_poly1305()},
          {"libsodium",
           [](const unsigned char *in, size_t len, unsigned char *out) {
               crypto_onetimeauth_poly1305(out, in, len, kKey);
           }},
          {"Botan", botan_mac("Poly1305", 32)}}},
        {"SipHash-2-4",
         {{"ours", masked(0, ours_siphash)},
          {"libsodium",
           [](const unsigned char *in, size_t len, unsigned char *out) {
               crypto_shorthash_siphash24(out, in, len, kKey);
           }},
          {"Botan", botan_mac("SipHash(2,4)", 16)}}},
        {"SHAKE128 x4",
         {{"ours", masked(0, ours_shake128_x4)},
          {"ours (portable)", masked(kPortable, ours_shake128_x4)},
          {"ours (4 single)", masked(0, ours_shake128_single)},
          {"ours (4 EVP)", ours_shake128_evp()},
          {"libgcrypt (4 single)", gcrypt_shake128_single}},
         {4 * kX4Seed}},
    };
    // A peer without the algorithm (Botan 2 has no BLAKE2s) is left out.
    for (auto &alg : a) std::erase_if(alg.impls, [](const Impl &i) { return !i.run; });
    return a;
}

// Processor seconds per message of each run, by name (steadier than wall
// time on a shared machine); with --benchmark_repetitions=N (best with
// --benchmark_enable_random_interleaving=true) the fastest repetition, the
// same rule for ours and the peers.
class Collector : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto &r : runs) {
            if (r.error_occurred || r.iterations == 0 || r.run_type != Run::RT_Iteration) continue;
            const double s = r.GetAdjustedCPUTime() / 1e9;
            auto [it, fresh] = seconds.try_emplace(r.benchmark_name(), s);
            if (!fresh && s < it->second) it->second = s;
        }
    }
    std::map<std::string, double> seconds;
};

std::string run_name(const Algorithm &a, const Impl &i, size_t size) {
    return a.name + "/" + i.who + "/" + std::to_string(size);
}

}  // namespace

int main(int argc, char **argv) {
    gcry_check_version(nullptr);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    if (sodium_init() < 0) return 1;
    vnrtest::UnitOpener opener;
    VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr);  // reads the capability words
    VNR_PROVIDER_load(nullptr, "default");                // for the front-end rows
    const std::vector<Algorithm> algs = algorithms();
    static std::vector<unsigned char> message(16384, 0xa5);
    for (const auto &a : algs)
        for (const auto &impl : a.impls)
            for (size_t size : a.sizes) {
                const one_shot run = impl.run;
                benchmark::RegisterBenchmark(run_name(a, impl, size).c_str(), [run, size](benchmark::State &st) {
                    unsigned char out[4 * kX4Out];
                    for (auto _ : st) {
                        run(message.data(), size, out);
                        benchmark::DoNotOptimize(out);
                        benchmark::ClobberMemory();
                    }
                    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * size));
                });
            }
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\n%-12s %6s %12s  %-20s %12s %7s\n", "algorithm", "bytes", "ours MB/s", "peer", "peer MB/s",
                "ratio");
    for (const auto &a : algs)
        for (size_t size : a.sizes) {
            const auto ours = collector.seconds.find(run_name(a, a.impls[0], size));
            if (ours == collector.seconds.end()) continue;
            const double ours_mbs = size / ours->second / 1e6;
            for (size_t k = 1; k < a.impls.size(); ++k) {
                const auto theirs = collector.seconds.find(run_name(a, a.impls[k], size));
                if (theirs == collector.seconds.end()) continue;
                const double theirs_mbs = size / theirs->second / 1e6;
                std::printf("%-12s %6zu %12.1f  %-20s %12.1f %7.2f\n", a.name.c_str(), size, ours_mbs,
                            a.impls[k].who.c_str(), theirs_mbs, ours_mbs / theirs_mbs);
            }
        }
    // The runs hold the front-end contexts: they go while the opener lives.
    benchmark::ClearRegisteredBenchmarks();
    return 0;
}

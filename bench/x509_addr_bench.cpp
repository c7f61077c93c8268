// RFC 3779 resources in one run: X509v3_addr_validate_path over a chain of
// three certificates holding 1,000 prefixes each; X509v3_addr_canonize of
// 10,000 random IPv4 prefixes (building the blocks included) beside
// Python's ipaddress.collapse_addresses of the same prefixes, the only
// peer (bench/x509_addr_collapse.py, timing its own loop on networks made
// beforehand); and X509_verify_cert of a three-certificate chain with and
// without resource extensions.  Goals: canonization at or ahead of the
// peer, and the resource checks adding under a tenth to verification.

#include "bench_ratio.h"
#include "unit_fixture.h"

#include "../tests/crypto/x509/chain_fixture.h"

#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "internal/callback.h"
#include "internal/x509_vfy.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#ifndef VNR_ADDR_COLLAPSE_PEER
// Times the nesting check of address blocks along a chain, the canonical form of a prefix list,
// and whole chain verification with and without resource extensions. One Setup object, built on
// first use, supplies all the benchmarks: it signs three chains with the same three keys, fills
// two stores and writes the random prefixes to a temporary file for the Python row. It sets good
// as its last step, so each benchmark tests good before using the rest. The pairs at the end find
// their rows by name.
#define VNR_ADDR_COLLAPSE_PEER ""
#endif

namespace {

using vnrtest::chain::cert_ptr;
using vnrtest::chain::Key;
using vnrtest::chain::make;

// Adapts the typed free function to the void pointer that VELNOR_sk_destroy_all passes.
void free_family(void *f) { IPAddressFamily_free(static_cast<IPAddressFamily *>(f)); }

// 2030-01-01T00:00:00Z.
constexpr int64_t kCheckTime = 1893456000;

// An empty ip or as leaves that extension out, and a null signer makes key sign its own
// certificate. Signing comes last because the signature covers the extensions. The first failure
// returns null.
cert_ptr with_ext(const char *subject, const char *issuer, const std::string &ip, const std::string &as,
                  EVP_PKEY *key, EVP_PKEY *signer, int ca) {
    cert_ptr x = make({.subject = subject, .issuer = issuer, .ca = ca}, key, signer);
    if (!x) return nullptr;
    if (!ip.empty() && !vnrtest::chain::add_ext(x.get(), "sbgp-ipAddrBlock", ip)) return nullptr;
    if (!as.empty() && !vnrtest::chain::add_ext(x.get(), "sbgp-autonomousSysNum", as)) return nullptr;
    if (X509_sign(x.get(), signer != nullptr ? signer : key, nullptr) <= 0) return nullptr;
    return x;
}

// count prefixes of the given length within 10.0.0.0/8, one at the start
// of every other /24 (so that none merge), as configuration text.
std::string prefixes(int count, int len) {
    std::string s;
    for (int i = 0; i < count; i++) {
        const uint32_t a = (10u << 24) | (uint32_t(2 * i) << 8);
        s += "IPv4:" + std::to_string(a >> 24) + "." + std::to_string((a >> 16) & 255) + "." +
             std::to_string((a >> 8) & 255) + "." + std::to_string(a & 255) + "/" + std::to_string(len) + ",";
    }
    // Drops the comma after the last prefix; count must be at least 1, or there is no character to
    // remove.
    s.pop_back();
    return s;
}

struct Setup {
    // Declared first and so destroyed last, after the keys and certificates below.
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    std::unique_ptr<Key> kr, ka, kl;
    cert_ptr big[3];                  // leaf, intermediate, root: 1,000 prefixes each
    cert_ptr plain[3], resources[3];  // small chains for X509_verify_cert
    X509_STORE *plain_store = nullptr, *res_store = nullptr;
    VELNOR_SK *plain_untrusted = nullptr, *res_untrusted = nullptr;
    std::vector<uint32_t> random_prefixes;  // 10,000 distinct /24s of 10.0.0.0/8
    std::string prefix_file;
    bool good = false;

    Setup() {
        if (!opener->ok()) return;
        kr = std::make_unique<Key>();
        ka = std::make_unique<Key>();
        kl = std::make_unique<Key>();
        // The root holds 1,000 /24s (every other one), the intermediate a
        // /26 in each, the leaf a /28 in each of those.
        big[2] = with_ext("Root", nullptr, prefixes(1000, 24), "", kr->get(), nullptr, 1);
        big[1] = with_ext("CA", "Root", prefixes(1000, 26), "", ka->get(), kr->get(), 1);
        big[0] = with_ext("Leaf", "CA", prefixes(1000, 28), "", kl->get(), ka->get(), -1);
        plain[2] = with_ext("Root", nullptr, "", "", kr->get(), nullptr, 1);
        plain[1] = with_ext("CA", "Root", "", "", ka->get(), kr->get(), 1);
        plain[0] = with_ext("Leaf", "CA", "", "", kl->get(), ka->get(), -1);
        resources[2] = with_ext("Root", nullptr, "IPv4:10.0.0.0/8, IPv6:2001:db8::/32", "AS:64496-64511", kr->get(),
                                nullptr, 1);
        resources[1] = with_ext("CA", "Root", "IPv4:10.1.0.0/16, IPv6:inherit", "AS:64500", ka->get(), kr->get(), 1);
        resources[0] = with_ext("Leaf", "CA", "IPv4:10.1.2.0/24", "AS:inherit", kl->get(), ka->get(), -1);
        for (auto *c : {&big, &plain, &resources})
            for (auto &x : *c)
                if (!x) return;
        plain_store = X509_STORE_new();
        X509_STORE_add_cert(plain_store, plain[2].get());
        res_store = X509_STORE_new();
        X509_STORE_add_cert(res_store, resources[2].get());
        plain_untrusted = vnrtest::chain::stack_of({plain[1].get()});
        res_untrusted = vnrtest::chain::stack_of({resources[1].get()});
        std::mt19937 rng(3779);
        std::set<uint32_t> seen;
        // The 16 random bits fill the second and third bytes, so 0x0102 gives 10.1.2.0. With
        // 65,536 such values, 10,000 distinct ones can be found. The set turns repeats away while
        // the vector keeps the random order, and the fixed seed gives the same list in every run.
        while (random_prefixes.size() < 10000) {
            const uint32_t a = (10u << 24) | ((rng() & 0xFFFF) << 8);
            if (seen.insert(a).second) random_prefixes.push_back(a);
        }
        char name[] = "/tmp/x509_addr_bench_XXXXXX";
        const int fd = mkstemp(name);
        if (fd < 0) return;
        close(fd);
        prefix_file = name;
        // The stream's destructor flushes the file when the constructor returns, before a
        // benchmark can start the Python peer on it.
        std::ofstream out(prefix_file);
        for (uint32_t a : random_prefixes)
            out << (a >> 24) << "." << ((a >> 16) & 255) << "." << ((a >> 8) & 255) << ".0/24\n";
        good = true;
    }
    ~Setup() {
        if (!prefix_file.empty()) std::remove(prefix_file.c_str());
        // Frees the stacks alone; the certificates in them belong to plain and resources, which
        // are destroyed after this body.
        VELNOR_sk_destroy(plain_untrusted);
        VELNOR_sk_destroy(res_untrusted);
        X509_STORE_free(plain_store);
        X509_STORE_free(res_store);
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

// Returns the verdict it was given, so a failed check stays failed.
int accept_cb(int ok, X509_STORE_CTX *) { return ok; }

void BM_addr_validate_path(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no chain");
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    // The path check gets its chain directly, leaf first, with no store or search for issuers
    // involved.
    ctx->chain = vnrtest::chain::stack_of({s.big[0].get(), s.big[1].get(), s.big[2].get()});
    ctx->verify_cb = vnr::callback<X509_STORE_CTX_verify_cb>::own(accept_cb);
    for (auto _ : state)
        if (X509v3_addr_validate_path(ctx) != 1) return state.SkipWithError("the chain does not nest");
    VELNOR_sk_destroy(ctx->chain);
    // The stack is already gone, so the context must not find it again when it is freed.
    ctx->chain = nullptr;
    X509_STORE_CTX_free(ctx);
}
BENCHMARK(BM_addr_validate_path);

void BM_addr_canonize(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no prefixes");
    for (auto _ : state) {
        // Canonizing reorders and merges the list in place, so each iteration needs a fresh one.
        IPAddrBlocks *b = VELNOR_sk_create_empty();
        for (uint32_t a : s.random_prefixes) {
            unsigned char bytes[4] = {static_cast<unsigned char>(a >> 24), static_cast<unsigned char>(a >> 16),
                                      static_cast<unsigned char>(a >> 8), 0};
            X509v3_addr_add_prefix(b, IANA_AFI_IPV4, nullptr, bytes, 24);
        }
        if (!X509v3_addr_canonize(b)) state.SkipWithError("canonize failed");
        VELNOR_sk_destroy_all(b, free_family);
    }
}
BENCHMARK(BM_addr_canonize);

void BM_addr_canonize_python(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no prefixes");
    if (std::system("python3 -c '' >/dev/null 2>&1") != 0) return state.SkipWithError("python3 not found");
    const std::string cmd = std::string("python3 ") + VNR_ADDR_COLLAPSE_PEER + " " + s.prefix_file + " 5";
    for (auto _ : state) {
        FILE *out = popen(cmd.c_str(), "r");
        long long ns = 0;
        if (out == nullptr || std::fscanf(out, "%lld", &ns) != 1) state.SkipWithError("the Python peer failed");
        if (out != nullptr) pclose(out);
        // The peer prints nanoseconds and the library wants seconds: 2,500,000 becomes 0.0025.
        // Manual time keeps the start of the interpreter out of the figure.
        state.SetIterationTime(static_cast<double>(ns) / 1e9);
    }
}
BENCHMARK(BM_addr_canonize_python)->Iterations(3)->UseManualTime();

template <bool Resources>
void BM_X509_verify_cert(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no chain");
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    X509 *leaf = Resources ? s.resources[0].get() : s.plain[0].get();
    for (auto _ : state) {
        X509_STORE_CTX_init(ctx, Resources ? s.res_store : s.plain_store, leaf,
                            Resources ? s.res_untrusted : s.plain_untrusted);
        // Has to follow the init, which sets up fresh parameters. The fixed time makes the result
        // independent of the clock.
        X509_STORE_CTX_set_time(ctx, 0, kCheckTime);
        if (X509_verify_cert(ctx) != 1) {
            state.SkipWithError(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)));
            // Leaves the loop rather than the function, so that the context is still freed below.
            break;
        }
        X509_STORE_CTX_cleanup(ctx);
    }
    X509_STORE_CTX_free(ctx);
}
BENCHMARK_TEMPLATE(BM_X509_verify_cert, false)->Name("BM_X509_verify_cert/plain");
BENCHMARK_TEMPLATE(BM_X509_verify_cert, true)->Name("BM_X509_verify_cert/resources");

// The suffix on the Python row is what the benchmark library appends for Iterations(3) and
// UseManualTime, so the name changes when those calls do.
VNR_BENCH_PAIR("X509v3_addr_canonize of 10,000 prefixes vs Python collapse_addresses", "BM_addr_canonize",
               "BM_addr_canonize_python/iterations:3/manual_time", 1.0);
// The limit of 1.1 stands for the tenth that the resource checks may add, say 110 microseconds
// against 100.
VNR_BENCH_PAIR("X509_verify_cert with resources vs without", "BM_X509_verify_cert/resources",
               "BM_X509_verify_cert/plain", 1.1);

}  // namespace

VNR_BENCH_RATIO_MAIN();

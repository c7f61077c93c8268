// The policy extensions beside GnuTLS and Go in one run: X509V3_EXT_nconf
// of a certificatePolicies section (three policies, each with a CPS URI
// and a user notice with a notice reference); and the three-policy
// extension of tests/data/x509_policy_bench/policies3.der (written by
// certtool, gen.sh) decoded and printed (d2i_CERTIFICATEPOLICIES and the
// extension's printer into a memory transport, emptied each time) against
// gnutls_x509_ext_import_policies with each policy read back
// (gnutls_x509_policies_get) and Go's x509.ParseCertificate of the whole
// certificate (tests/peers/go/polpeer, timing its own loop).  Every pair's
// goal is at or ahead of the peer.
//
// The policy tree: X509_verify_cert of a four-certificate chain with
// mappings (P-256, made at start-up; each iteration decodes the chain, so
// every cache starts cold), with and without policy checking, beside
// pkijs's CertificateChainValidationEngine (bench/x509_policy_pkijs.mjs,
// timing its own loop; skipped without node or the package): checking
// should cost under a tenth more than not checking.  And X509_policy_check
// of a chain whose mappings would need more than 1000 nodes, which ends at
// the node limit (a row; goal under 5 ms).

#include "bench_files.h"
#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_ext.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_policy.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "../tests/crypto/x509/cert_build.h"
#include "../tests/crypto/x509/policy_chain.h"

#include <benchmark/benchmark.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509-ext.h>
#include <gnutls/x509.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#ifndef VNR_POLPEER
// Falls back to an empty path when the build does not name the Go peer, so the file still
// compiles.
#define VNR_POLPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

// The library's number for certificatePolicies, used both to find the extension in the certificate
// and to fetch its printing method.
constexpr int kNidCertPolicies = 89;

// The path is handed to the Go peer, which opens the file itself; Setup reads the same file for
// the in-process benchmarks.
const std::string kCertFile = std::string(VNR_POLICY_BENCH_DATA) + "/policies3.der";

// The extension value "@p1, @p2, @p3" leads to the three policy sections, and each of those leads
// to its notice section through userNotice.1. The section names must agree with these references.
// The third notice has explicit text alone, without organization or noticeNumbers.
constexpr const char kConf[] =
    "[p1]\npolicyIdentifier = 2.16.840.1.101.3.2.1.48.1\nCPS.1 = http://pki.example/cps/1\n"
    "userNotice.1 = @n1\n"
    "[n1]\nexplicitText = UTF8:Certificates under the first test policy\norganization = Example\n"
    "noticeNumbers = 1, 2\n"
    "[p2]\npolicyIdentifier = 2.16.840.1.101.3.2.1.48.2\nCPS.1 = http://pki.example/cps/2\n"
    "userNotice.1 = @n2\n"
    "[n2]\nexplicitText = UTF8:Certificates under the second test policy\norganization = Example\n"
    "noticeNumbers = 3\n"
    "[p3]\npolicyIdentifier = 1.3.6.1.4.1.5484.1.10.99.1.3\nCPS.1 = http://pki.example/cps/3\n"
    "userNotice.1 = @n3\n"
    "[n3]\nexplicitText = UTF8:A third policy\n";

// Members are initialised in the order declared: the opener, then the file's bytes, then an empty
// ext that the constructor body fills in.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes cert = vnrbench::read_file(VNR_POLICY_BENCH_DATA, "policies3.der");
    bytes ext;  // the certificatePolicies value
    Setup() {
        const unsigned char *p = cert.data();
        X509 *x = d2i_X509(nullptr, &p, long(cert.size()));
        // The -1 as last argument starts the search at the first extension. A certificate that
        // does not decode also gives -1, so both failures leave ext empty and ok() false.
        const int loc = x != nullptr ? X509_get_ext_by_NID(x, kNidCertPolicies, -1) : -1;
        if (loc >= 0) {
            const ASN1_OCTET_STRING *os = X509_EXTENSION_get_data(X509_get_ext(x, loc));
            const unsigned char *d = ASN1_STRING_get_data(os);
            // The octets belong to the certificate, so they are copied out before X509_free below.
            ext.assign(d, d + ASN1_STRING_get_length(os));
        }
        X509_free(x);
    }
    bool ok() const { return opener->ok() && !ext.empty(); }
};

// Built on first use and then shared. TreeSetup also goes through here for the opener, so the
// order in which benchmarks run does not matter.
Setup &setup() {
    static Setup s;
    return s;
}

// ---- ours ----------------------------------------------------------------------------------

void BM_X509V3_EXT_nconf_certpol(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    CONF *conf = NCONF_new(nullptr);
    // A length of -1 makes the call measure the text up to its terminating zero.
    BIO *in = BIO_new_mem_buf(kConf, -1);
    long eline = 0;
    // The tests run left to right, so the load is attempted only when both objects exist. eline
    // receives the line of a syntax error and is not reported.
    const bool loaded = conf != nullptr && in != nullptr && NCONF_load_bio(conf, in, &eline) == 1;
    BIO_free(in);
    if (!loaded) {
        NCONF_free(conf);
        return state.SkipWithError("configuration");
    }
    X509V3_CTX ctx;
    // There is no issuer, subject, request or CRL to refer to, and building policies from text
    // needs none of them.
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    // Ties the configuration to the context so that the "@" references can be looked up. conf
    // therefore has to stay alive until the loop is done.
    X509V3_set_nconf(&ctx, conf);
    for (auto _ : state) {
        // The text is parsed once, before the loop; what is timed is the section lookups, building
        // the policies and encoding them into an extension.
        X509_EXTENSION *ext = X509V3_EXT_nconf(conf, &ctx, "certificatePolicies", "@p1, @p2, @p3");
        if (ext == nullptr) {
            state.SkipWithError("not made");
            // A break rather than a return, so that the configuration is freed below.
            break;
        }
        X509_EXTENSION_free(ext);
    }
    NCONF_free(conf);
}
BENCHMARK(BM_X509V3_EXT_nconf_certpol);

void BM_certpol_d2i_print(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(kNidCertPolicies);
    // One memory transport serves the whole run, so creating it is not part of the timing.
    BIO *mem = BIO_new(BIO_mem_method());
    if (m == nullptr || mem == nullptr) {
        BIO_free(mem);
        return state.SkipWithError("setup failed");
    }
    for (auto _ : state) {
        // d2i advances the pointer it is given, so p is set afresh on each pass.
        const unsigned char *p = s.ext.data();
        CERTIFICATEPOLICIES *pol = d2i_CERTIFICATEPOLICIES(nullptr, &p, long(s.ext.size()));
        // Empties the transport before printing; without this the output would pile up over the
        // iterations and the byte count below would be a running total.
        BIO_ctrl(mem, BIO_CTRL_RESET, 0, nullptr);
        // The printer is reached only after a successful decode. The 4 is the indent.
        const bool ok = pol != nullptr && m->i2r(m, pol, mem, 4) == 1;
        // The decoded policies are released before ok is examined, so the failing path needs no
        // clean-up of its own for them.
        CERTIFICATEPOLICIES_free(pol);
        if (!ok) {
            state.SkipWithError("decode or print failed");
            break;
        }
    }
    // The transport was emptied ahead of the last print, so this is the size of one printed
    // extension, not of all of them.
    state.counters["bytes"] = double(BIO_pending_bytes(mem));
    BIO_free(mem);
}
BENCHMARK(BM_certpol_d2i_print);

// ---- GnuTLS --------------------------------------------------------------------------------

void BM_certpol_import_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    const gnutls_datum_t d = {s.ext.data(), unsigned(s.ext.size())};
    for (auto _ : state) {
        // A fresh policy list is made and released on each pass, matching the decode and free in
        // our own loop.
        gnutls_x509_policies_t pols;
        if (gnutls_x509_policies_init(&pols) < 0) return state.SkipWithError("init");
        bool ok = gnutls_x509_ext_import_policies(&d, pols, 0) == 0;
        // The bound of 3 is the number of policies in the fixture. A failed import or a failed
        // read ends the loop through ok.
        for (unsigned i = 0; ok && i < 3; i++) {
            // The entry's pointers refer to storage held by pols, so st is not freed and must not
            // be used after the deinit.
            struct gnutls_x509_policy_st st;
            ok = gnutls_x509_policies_get(pols, i, &st) == 0;
        }
        gnutls_x509_policies_deinit(pols);
        if (!ok) return state.SkipWithError("import failed");
    }
}
BENCHMARK(BM_certpol_import_gnutls);

// ---- Go ------------------------------------------------------------------------------------

void BM_certpol_parse_go(benchmark::State &state) {
    // No call to setup() is needed: the peer reads the certificate from its path and parses all of
    // it, not just the extension.
    vnrbench::run_timed_peer(state, VNR_POLPEER, std::string(VNR_POLPEER) + " bench -cert " + kCertFile + " -count 20000");
}
BENCHMARK(BM_certpol_parse_go)->Iterations(3)->UseManualTime();

// ---- The policy tree -----------------------------------------------------------------------

namespace pol = vnrtest::policy;

bytes der_of(X509 *x) {
    unsigned char *d = nullptr;
    // With d null on entry, i2d_X509 allocates the output, which is released below with VNR_free.
    // A result of zero or less gives an empty vector.
    const int n = i2d_X509(x, &d);
    bytes b(d, d + (n > 0 ? n : 0));
    VNR_free(d);
    return b;
}

// Makes two four-certificate chains from the same four keys: one that verifies, kept as DER and as
// JSON, and one that overflows the policy tree, kept as certificate objects. If the opener failed,
// the body returns at once, the chains stay empty and ok() is false.
struct TreeSetup {
    std::vector<bytes> chain;  // root first
    pol::Chain limit;          // past the node limit
    std::string json;          // the chain for the pkijs peer
    TreeSetup() {
        if (!setup().opener->ok()) return;
        std::vector<EVP_PKEY *> keys;
        for (int i = 0; i < 4; i++) keys.push_back(certbuild::p256_key());
        const std::string p1 = "1.2.3.1", p2 = "1.2.3.2", p3 = "1.2.3.3", p4 = "1.2.3.4";
        // Mappings run from the issuer's policy to the subject's. Here p1 becomes p3 and p2 passes
        // unchanged; the next certificate keeps p3 and turns p2 into p4. The leaf asserts p3 and
        // p4, so both paths reach it and the policy check has a valid result.
        pol::Exts i1{.policies = pol::cert_policies({p1, p2}), .mappings = pol::policy_mappings({{p1, p3}})};
        pol::Exts i2{.policies = pol::cert_policies({p3, p2}), .mappings = pol::policy_mappings({{p2, p4}})};
        pol::Exts leaf{.policies = pol::cert_policies({p3, p4})};
        pol::Chain c = pol::make_chain({{}, {i1}, {i2}, {leaf}}, keys, EVP_sha256());
        // 2.5.29.32.0 is anyPolicy, the same initial policy that verify_chain sets, so pkijs is
        // asked the same question.
        json = "{\"initial\":[\"2.5.29.32.0\"],\"certs\":[";
        for (size_t i = 0; i < c.certs.size(); i++) {
            chain.push_back(der_of(c.certs[i].get()));
            // The certificates go in as hex strings, root first like chain, with a comma before
            // each one but the first.
            json += std::string(i ? "," : "") + "\"" + vnrbench::to_hex(chain.back().data(), chain.back().size()) + "\"";
        }
        json += "]}";
        // Every P(i) mapped to every Q(j), 32 by 32: 1 + 32 + 1024 nodes.
        std::vector<std::string> ps, qs;
        std::vector<std::pair<std::string, std::string>> maps;
        for (int i = 1; i <= 32; i++) {
            ps.push_back("1.2.3." + std::to_string(i));
            qs.push_back("1.2.4." + std::to_string(i));
        }
        // Pairs each of the 32 policies with each of the other 32, which gives 1024 mappings in a
        // single certificate.
        for (const auto &a : ps)
            for (const auto &b : qs) maps.emplace_back(a, b);
        pol::Exts fan{.policies = pol::cert_policies(ps), .mappings = pol::policy_mappings(maps)};
        // The certificate below the mapping one asserts all 32 mapped policies, so the fan-out is
        // not pruned for lack of a match. The leaf needs just one.
        limit = pol::make_chain({{}, {fan}, {pol::Exts{.policies = pol::cert_policies(qs)}},
                                 {pol::Exts{.policies = pol::cert_policies({qs[0]})}}},
                                keys, EVP_sha256());
        // The keys are needed for building both chains, so they are freed after the second is
        // done.
        for (EVP_PKEY *k : keys) EVP_PKEY_free(k);
    }
    // verify_chain indexes entries 0 to 3 without a check of its own, so this exact count is its
    // precondition.
    bool ok() const { return chain.size() == 4 && limit.certs.size() == 4; }
};

TreeSetup &tree_setup() {
    static TreeSetup s;
    return s;
}

X509 *decode(const bytes &b) {
    const unsigned char *p = b.data();
    return d2i_X509(nullptr, &p, long(b.size()));
}

// Decodes the chain and verifies it, with the root trusted: 1 when valid.
int verify_chain(const std::vector<bytes> &chain, bool policy) {
    // Root, two intermediates and leaf are decoded anew on each call, so nothing cached in a
    // certificate object carries over between iterations.
    X509 *root = decode(chain[0]), *leaf = decode(chain[3]);
    X509 *i1 = decode(chain[1]), *i2 = decode(chain[2]);
    X509_STORE *store = X509_STORE_new();
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    VELNOR_SK *untrusted = VELNOR_sk_create_empty();
    int ok = 0;
    // A chain of conditions in which each step relies on those before it. If one fails, ok stays 0
    // and control goes straight to the shared clean-up.
    if (root && leaf && i1 && i2 && store && ctx && untrusted && X509_STORE_add_cert(store, root) == 1 &&
        VELNOR_sk_append(untrusted, i1) && VELNOR_sk_append(untrusted, i2) &&
        X509_STORE_CTX_init(ctx, store, leaf, untrusted) == 1) {
        X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
        // A fixed verification time keeps the result from depending on the machine's clock.
        X509_VERIFY_PARAM_set_time(param, 1767225600);
        if (policy) {
            // The parameter takes ownership of the object, as add0 says, so it is not freed here.
            X509_VERIFY_PARAM_add0_policy(param, OBJ_txt2obj("2.5.29.32.0", 1));
            // The explicit-policy flag demands a policy valid for the whole path, so a result of 1
            // shows that the mappings were followed and did not leave an empty tree.
            X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_POLICY_CHECK | X509_V_FLAG_EXPLICIT_POLICY);
        }
        ok = X509_verify_cert(ctx);
    }
    // The context goes first because it refers to the store, the leaf and the untrusted stack.
    // Destroying the stack leaves its certificates alone; they are freed in the loop below, along
    // with this function's reference to the root.
    X509_STORE_CTX_free(ctx);
    VELNOR_sk_destroy(untrusted);
    X509_STORE_free(store);
    for (X509 *x : {root, leaf, i1, i2}) X509_free(x);
    return ok;
}

void BM_policy_verify(benchmark::State &state, bool policy) {
    // Both variants share the cost of decoding and of building the store, so their ratio compares
    // complete verifications, not the policy step by itself.
    TreeSetup &s = tree_setup();
    if (!s.ok()) return state.SkipWithError("no chain");
    for (auto _ : state)
        if (verify_chain(s.chain, policy) != 1) return state.SkipWithError("the chain does not verify");
}
// The second argument becomes part of the name, giving BM_policy_verify/unchecked and
// BM_policy_verify/policy, the strings used in the pairs below.
BENCHMARK_CAPTURE(BM_policy_verify, unchecked, false);
BENCHMARK_CAPTURE(BM_policy_verify, policy, true);

void BM_policy_check_node_limit(benchmark::State &state) {
    TreeSetup &s = tree_setup();
    if (!s.ok()) return state.SkipWithError("no chain");
    // The policy check takes the chain leaf first, the reverse of the root-first order used for
    // chain.
    VELNOR_SK *certs = vnrtest::chain::stack_of(s.limit.leaf_first());
    VELNOR_SK *initial = VELNOR_sk_create_empty();
    for (auto _ : state) {
        X509_POLICY_TREE *tree = nullptr;
        int explicit_policy = 0;
        // Here 0 is the wanted result: it means the tree could not be completed. Any other value
        // means the chain no longer reaches the limit, and the timing would be of something else.
        if (X509_policy_check(&tree, &explicit_policy, certs, initial, 0) != 0)
            return state.SkipWithError("the node limit was not reached");
        X509_policy_tree_free(tree);
    }
    VELNOR_sk_destroy(initial);
    VELNOR_sk_destroy(certs);
}
BENCHMARK(BM_policy_check_node_limit)->Unit(benchmark::kMicrosecond);

void BM_policy_verify_pkijs(benchmark::State &state) {
    TreeSetup &s = tree_setup();
    const std::string modules = VNR_PKIJS_MODULES;
    if (!s.ok()) return state.SkipWithError("no chain");
    // The cheap file test comes first, so node is started only when the package is readable.
    if (access((modules + "/pkijs/package.json").c_str(), R_OK) != 0 ||
        std::system("node --version > /dev/null 2>&1") != 0)
        return state.SkipWithError("node or pkijs not installed");
    // The process id in the name keeps two runs at the same time from overwriting each other's
    // input.
    const std::string path = "/tmp/vnr_policy_bench_" + std::to_string(getpid()) + ".json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before node opens it.
    std::ofstream(path) << s.json;
    const std::string cmd = "node " + std::string(VNR_PKIJS_SCRIPT) + " " + modules + " " + path + " 100";
    for (auto _ : state) {
        FILE *out = popen(cmd.c_str(), "r");
        long long ns = 0;
        // The peer prints one integer, its own measurement in nanoseconds. No output or no number
        // counts as a failure, as does a value of zero or less.
        const bool read = out != nullptr && std::fscanf(out, "%lld", &ns) == 1;
        if (out != nullptr) pclose(out);
        if (!read || ns <= 0) {
            state.SkipWithError("the pkijs peer failed");
            // Leaving by break lets the temporary file be removed below.
            break;
        }
        // Manual time is in seconds, so 2500000 ns is recorded as 0.0025. Starting node and
        // loading the modules stay out of the result unless the script counts them.
        state.SetIterationTime(double(ns) * 1e-9);
    }
    std::remove(path.c_str());
}
BENCHMARK(BM_policy_verify_pkijs)->Iterations(3)->UseManualTime();

VNR_BENCH_PAIR("verify 4 certificates, policy vs pkijs", "BM_policy_verify/policy",
               "BM_policy_verify_pkijs/iterations:3/manual_time", 1.0);
// Both sides are our own code. The limit of 1.1 allows checking to cost up to a tenth more: 110
// microseconds against 100 without it.
VNR_BENCH_PAIR("verify, policy checking vs none", "BM_policy_verify/policy", "BM_policy_verify/unchecked", 1.1);

VNR_BENCH_PAIR("certificatePolicies d2i+print vs GnuTLS import", "BM_certpol_d2i_print", "BM_certpol_import_gnutls",
               1.0);
VNR_BENCH_PAIR("certificatePolicies d2i+print vs Go ParseCertificate", "BM_certpol_d2i_print",
               "BM_certpol_parse_go/iterations:3/manual_time", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN()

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

#include <benchmark/benchmark.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509-ext.h>
#include <gnutls/x509.h>

#include <memory>
#include <string>
#include <vector>

#ifndef VNR_POLPEER
#define VNR_POLPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

constexpr int kNidCertPolicies = 89;

const std::string kCertFile = std::string(VNR_POLICY_BENCH_DATA) + "/policies3.der";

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

struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes cert = vnrbench::read_file(VNR_POLICY_BENCH_DATA, "policies3.der");
    bytes ext;  // the certificatePolicies value
    Setup() {
        const unsigned char *p = cert.data();
        X509 *x = d2i_X509(nullptr, &p, long(cert.size()));
        const int loc = x != nullptr ? X509_get_ext_by_NID(x, kNidCertPolicies, -1) : -1;
        if (loc >= 0) {
            const ASN1_OCTET_STRING *os = X509_EXTENSION_get_data(X509_get_ext(x, loc));
            const unsigned char *d = ASN1_STRING_get_data(os);
            ext.assign(d, d + ASN1_STRING_get_length(os));
        }
        X509_free(x);
    }
    bool ok() const { return opener->ok() && !ext.empty(); }
};

Setup &setup() {
    static Setup s;
    return s;
}

// ---- ours ----------------------------------------------------------------------------------

void BM_X509V3_EXT_nconf_certpol(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    CONF *conf = NCONF_new(nullptr);
    BIO *in = BIO_new_mem_buf(kConf, -1);
    long eline = 0;
    const bool loaded = conf != nullptr && in != nullptr && NCONF_load_bio(conf, in, &eline) == 1;
    BIO_free(in);
    if (!loaded) {
        NCONF_free(conf);
        return state.SkipWithError("configuration");
    }
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    X509V3_set_nconf(&ctx, conf);
    for (auto _ : state) {
        X509_EXTENSION *ext = X509V3_EXT_nconf(conf, &ctx, "certificatePolicies", "@p1, @p2, @p3");
        if (ext == nullptr) {
            state.SkipWithError("not made");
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
    BIO *mem = BIO_new(BIO_mem_method());
    if (m == nullptr || mem == nullptr) {
        BIO_free(mem);
        return state.SkipWithError("setup failed");
    }
    for (auto _ : state) {
        const unsigned char *p = s.ext.data();
        CERTIFICATEPOLICIES *pol = d2i_CERTIFICATEPOLICIES(nullptr, &p, long(s.ext.size()));
        BIO_ctrl(mem, BIO_CTRL_RESET, 0, nullptr);
        const bool ok = pol != nullptr && m->i2r(m, pol, mem, 4) == 1;
        CERTIFICATEPOLICIES_free(pol);
        if (!ok) {
            state.SkipWithError("decode or print failed");
            break;
        }
    }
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
        gnutls_x509_policies_t pols;
        if (gnutls_x509_policies_init(&pols) < 0) return state.SkipWithError("init");
        bool ok = gnutls_x509_ext_import_policies(&d, pols, 0) == 0;
        for (unsigned i = 0; ok && i < 3; i++) {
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
    vnrbench::run_timed_peer(state, VNR_POLPEER, std::string(VNR_POLPEER) + " bench -cert " + kCertFile + " -count 20000");
}
BENCHMARK(BM_certpol_parse_go)->Iterations(3)->UseManualTime();

VNR_BENCH_PAIR("certificatePolicies d2i+print vs GnuTLS import", "BM_certpol_d2i_print", "BM_certpol_import_gnutls",
               1.0);
VNR_BENCH_PAIR("certificatePolicies d2i+print vs Go ParseCertificate", "BM_certpol_d2i_print",
               "BM_certpol_parse_go/iterations:3/manual_time", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN()

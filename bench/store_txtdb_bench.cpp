// The text database and the store beside their peers in one run.
//
// TXT_DB: TXT_DB_read of a 100,000-row table of six fields (a certificate
// authority's index: status, expiry, revocation, serial, file, subject; one
// subject in seven holds an escaped tab) from a memory transport, a unique
// index on the serial and 10,000 lookups (every tenth row's serial), against
// Python's csv module doing the same (bench/store_txtdb_csv_peer.py, a list
// of rows checked for their field count, a dict as the index; timing its
// own loop).
//
// Store: VNR_STORE_open, expecting certificates, of a bundle of 150 PEM
// certificates (the first 150 of /etc/ssl/certs/ca-certificates.crt, taken
// again from its start when it holds fewer, or the repository's three test
// certificates repeated when it is absent) and every certificate loaded,
// against GnuTLS (gnutls_load_file with gnutls_x509_crt_list_import2), Go
// (os.ReadFile, pem.Decode and x509.ParseCertificate,
// tests/peers/go/storepeer, timing its own loop) and Botan
// (X509_Certificate over a DataSource_Stream).  Every side reads the file
// each time.  Every pair's goal is at or ahead of the peer.

#include "bench_files.h"
#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/lhash.h"
#include "dravik/store.h"
#include "dravik/txt_db.h"
#include "dravik/x509.h"
#include "dravik/x509_pem.h"

#include <benchmark/benchmark.h>
#include <botan/data_src.h>
#include <botan/x509cert.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#ifndef VNR_STOREPEER
#define VNR_STOREPEER ""
#endif

namespace {

constexpr int kRows = 100000, kFields = 6, kKeyField = 3, kLookupStep = 10;
constexpr int kBundleCerts = 150;
const char kCaBundle[] = "/etc/ssl/certs/ca-certificates.crt";

// The table in the file format.
std::string make_table() {
    std::string text;
    text.reserve(static_cast<size_t>(kRows) * 96);
    char line[256];
    for (int i = 0; i < kRows; ++i) {
        const bool revoked = i % 13 == 0;
        const uint32_t serial = static_cast<uint32_t>(i) * 0x9E3779B1u;
        std::snprintf(line, sizeof line, "%s\t271231235959Z\t%s\t%08X%04X\tunknown\t/C=XX/O=Example%s%d/CN=host%d.example\n",
                      revoked ? "R" : "V", revoked ? "260101000000Z" : "", serial, i & 0xffff,
                      i % 7 == 0 ? " Org\\\t" : " Org ", i, i);
        text += line;
    }
    return text;
}

std::vector<std::string> pem_blocks(const std::string &text) {
    static const std::string kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    std::vector<std::string> out;
    for (size_t at = text.find(kBegin); at != std::string::npos; at = text.find(kBegin, at)) {
        size_t end = text.find(kEnd, at);
        if (end == std::string::npos) break;
        end += kEnd.size();
        out.push_back(text.substr(at, end - at) + "\n");
        at = end;
    }
    return out;
}

// The repository's test certificates in PEM, for a machine without a CA
// bundle.
std::vector<std::string> fixture_blocks() {
    std::vector<std::string> out;
    for (const char *name : {"gnutls-rsa2048-cert.der", "gnutls-p256-cert.der", "gnutls-ed448-cert.der"}) {
        std::vector<unsigned char> der = vnrbench::read_file(VNR_KEY_TEST_DATA, name);
        const unsigned char *p = der.data();
        X509 *x = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        BIO *mem = BIO_new(BIO_mem_method());
        if (x != nullptr && mem != nullptr && PEM_write_bio_X509(mem, x) == 1) {
            std::string pem;
            char buf[1024];
            int n;
            while ((n = BIO_read(mem, buf, sizeof buf)) > 0) pem.append(buf, static_cast<size_t>(n));
            out.push_back(pem);
        }
        BIO_free(mem);
        X509_free(x);
    }
    return out;
}

struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    std::string dir, table_file, bundle_file, table;
    // The lookup keys: rows whose serial field points at a kept text.
    std::vector<std::string> serials;
    std::vector<std::vector<char *>> keys;
    bool ok = false;

    Setup() {
        char tmpl[] = "/tmp/store_txtdb_bench-XXXXXX";
        if (!opener->ok() || mkdtemp(tmpl) == nullptr) return;
        dir = tmpl;
        table = make_table();
        table_file = dir + "/index.txt";
        std::ofstream(table_file, std::ios::binary) << table;
        std::istringstream in(table);
        std::string line;
        for (int i = 0; std::getline(in, line); ++i) {
            if (i % kLookupStep != 0) continue;
            size_t a = 0;
            for (int f = 0; f < kKeyField; ++f) a = line.find('\t', a) + 1;
            serials.push_back(line.substr(a, line.find('\t', a) - a));
        }
        for (std::string &s : serials) {
            std::vector<char *> row(kFields + 1, const_cast<char *>(""));
            row[kKeyField] = s.data();
            keys.push_back(row);
        }

        std::ifstream ca(kCaBundle, std::ios::binary);
        std::stringstream ca_text;
        ca_text << ca.rdbuf();
        std::vector<std::string> blocks = pem_blocks(ca_text.str());
        if (blocks.empty()) blocks = fixture_blocks();
        if (blocks.empty()) return;
        std::string bundle;
        for (int i = 0; i < kBundleCerts; ++i) bundle += blocks[static_cast<size_t>(i) % blocks.size()];
        bundle_file = dir + "/bundle.pem";
        std::ofstream(bundle_file, std::ios::binary) << bundle;
        ok = true;
    }
    ~Setup() {
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

uint32_t hash_serial(const void *row) { return VELNOR_lh_string_hash(static_cast<char *const *>(row)[kKeyField]); }
int compare_serial(const void *a, const void *b) {
    return std::strcmp(static_cast<char *const *>(a)[kKeyField], static_cast<char *const *>(b)[kKeyField]);
}

// ---- the text database ---------------------------------------------------------------------

void BM_TXT_DB_read_index_lookup(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) return state.SkipWithError("no fixtures");
    for (auto _ : state) {
        BIO *in = BIO_new_mem_buf(s.table.data(), static_cast<int>(s.table.size()));
        TXT_DB *db = TXT_DB_read(in, kFields);
        BIO_free(in);
        if (db == nullptr || VELNOR_sk_count(db->data) != kRows ||
            TXT_DB_create_index(db, kKeyField, nullptr, hash_serial, compare_serial) != 1) {
            TXT_DB_free(db);
            return state.SkipWithError("read or index failed");
        }
        for (auto &key : s.keys) {
            if (TXT_DB_get_by_index(db, kKeyField, key.data()) == nullptr) {
                TXT_DB_free(db);
                return state.SkipWithError("lookup failed");
            }
        }
        TXT_DB_free(db);
    }
}
BENCHMARK(BM_TXT_DB_read_index_lookup)->Unit(benchmark::kMillisecond);

void BM_TXT_DB_python_csv(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) return state.SkipWithError("no fixtures");
    vnrbench::run_timed_peer(state, VNR_PYTHON3,
                             "echo time " + s.table_file + " 6 3 3 | " VNR_PYTHON3 " " VNR_CSV_PEER);
}
BENCHMARK(BM_TXT_DB_python_csv)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the store -----------------------------------------------------------------------------

void BM_STORE_load_bundle(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) return state.SkipWithError("no fixtures");
    for (auto _ : state) {
        VNR_STORE_CTX *ctx = VNR_STORE_open(s.bundle_file.c_str(), nullptr, nullptr, nullptr, nullptr);
        if (ctx == nullptr || VNR_STORE_expect(ctx, VNR_STORE_INFO_CERT) != 1) {
            VNR_STORE_close_and_free(ctx);
            ERR_clear_queue();
            return state.SkipWithError("the store does not open the bundle");
        }
        int n = 0;
        while (!VNR_STORE_eof(ctx)) {
            VNR_STORE_INFO *info = VNR_STORE_load(ctx);
            if (info == nullptr) break;
            if (VNR_STORE_INFO_get_type(info) == VNR_STORE_INFO_CERT && VNR_STORE_INFO_get0_CERT(info) != nullptr) ++n;
            VNR_STORE_INFO_free(info);
        }
        VNR_STORE_close_and_free(ctx);
        if (n != kBundleCerts) return state.SkipWithError("the store gave another number of certificates");
    }
}
BENCHMARK(BM_STORE_load_bundle)->Unit(benchmark::kMicrosecond);

void BM_STORE_load_bundle_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) return state.SkipWithError("no fixtures");
    for (auto _ : state) {
        gnutls_datum_t d;
        if (gnutls_load_file(s.bundle_file.c_str(), &d) != 0) return state.SkipWithError("load failed");
        gnutls_x509_crt_t *list = nullptr;
        unsigned int n = 0;
        const int rc = gnutls_x509_crt_list_import2(&list, &n, &d, GNUTLS_X509_FMT_PEM, 0);
        for (unsigned i = 0; i < n; ++i) gnutls_x509_crt_deinit(list[i]);
        gnutls_free(list);
        gnutls_free(d.data);
        if (rc < 0 || n != kBundleCerts) return state.SkipWithError("import failed");
    }
}
BENCHMARK(BM_STORE_load_bundle_gnutls)->Unit(benchmark::kMicrosecond);

void BM_STORE_load_bundle_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) return state.SkipWithError("no fixtures");
    for (auto _ : state) {
        int n = 0;
        try {
            std::ifstream file(s.bundle_file, std::ios::binary);
            Botan::DataSource_Stream src(file, s.bundle_file);
            while (!src.end_of_data()) {
                Botan::X509_Certificate cert(src);
                benchmark::DoNotOptimize(cert);
                ++n;
            }
        } catch (const std::exception &) {
            // The whitespace after the last certificate ends the stream.
        }
        if (n != kBundleCerts) return state.SkipWithError("Botan read another number of certificates");
    }
}
BENCHMARK(BM_STORE_load_bundle_botan)->Unit(benchmark::kMicrosecond);

void BM_STORE_load_bundle_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok) return state.SkipWithError("no fixtures");
    vnrbench::run_timed_peer(state, VNR_STOREPEER,
                             "echo time " + s.bundle_file + " 150 200 | " VNR_STOREPEER " bench");
}
BENCHMARK(BM_STORE_load_bundle_go)->Iterations(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

VNR_BENCH_PAIR("TXT_DB 100,000 rows, index, 10,000 lookups vs Python csv", "BM_TXT_DB_read_index_lookup",
               "BM_TXT_DB_python_csv/iterations:3/manual_time", 1.0);
VNR_BENCH_PAIR("store open + 150 certificates vs GnuTLS", "BM_STORE_load_bundle", "BM_STORE_load_bundle_gnutls", 1.0);
VNR_BENCH_PAIR("store open + 150 certificates vs Go", "BM_STORE_load_bundle",
               "BM_STORE_load_bundle_go/iterations:3/manual_time", 1.0);
VNR_BENCH_PAIR("store open + 150 certificates vs Botan", "BM_STORE_load_bundle", "BM_STORE_load_bundle_botan", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN()

// Certificate requests and certificate printing beside GnuTLS and Go in one
// run: d2i_X509_REQ of a P-256 request (tests/data/x509_req_bench/
// p256-req.der, written by certtool, with an extension request) with its
// public key decoded (X509_REQ_get0_pubkey), against gnutls_x509_crq_import
// with gnutls_pubkey_import_x509_crq and Go's x509.ParseCertificateRequest
// (tests/peers/go/reqpeer, timing its own loop); X509_REQ_verify of the
// decoded request against gnutls_x509_crq_verify and Go's CheckSignature;
// X509_print_ex of an RSA-2048 certificate (tests/data/keys/
// gnutls-rsa2048-cert.der) into a memory transport, emptied each time,
// against gnutls_x509_crt_print with GNUTLS_CRT_PRINT_FULL (which also
// hashes the certificate and key for its "Other Information").  Go has no
// text printer of certificates, so the printing row has no Go peer.  Every
// pair's goal is at or ahead of the peer.

#include "bench_files.h"
#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_print.h"
#include "dravik/x509_req.h"

#include <benchmark/benchmark.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifndef VNR_REQPEER
// The empty default keeps the macro a string literal, which the Go rows need because they join it
// to its neighbours at compile time.
#define VNR_REQPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

// The Go rows hand their program this path and not the bytes, so the name here has to stay the
// same as the one Setup reads.
const std::string kReqFile = std::string(VNR_REQ_BENCH_DATA) + "/p256-req.der";

// Members are built in declaration order, so opener comes first and is destroyed last. An empty
// vector counts as a fixture that was not read, and ok() then makes the GnuTLS rows and ours skip
// instead of measuring a failure.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes req = vnrbench::read_file(VNR_REQ_BENCH_DATA, "p256-req.der");
    bytes cert = vnrbench::read_file(VNR_KEY_TEST_DATA, "gnutls-rsa2048-cert.der");
    bool ok() const { return opener->ok() && !req.empty() && !cert.empty(); }
};

// Built on the first call, which comes from a running benchmark, and shared by the later ones;
// registering the benchmarks alone reads no fixture.
Setup &setup() {
    static Setup s;
    return s;
}

// The result borrows b's memory, so b must outlive it and keep its size. The const_cast is there
// because the datum's pointer is not const; the bytes are only used as input.
gnutls_datum_t datum_of(const bytes &b) {
    return gnutls_datum_t{const_cast<unsigned char *>(b.data()), static_cast<unsigned>(b.size())};
}

// ---- ours ----------------------------------------------------------------------------------

X509_REQ *decode_req(const bytes &der) {
    // d2i moves the pointer it is given past what it parsed, so it gets a local copy. The caller
    // owns the returned request and frees it; null means the decoding failed.
    const unsigned char *p = der.data();
    return d2i_X509_REQ(nullptr, &p, long(der.size()));
}

void BM_d2i_X509_REQ(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    for (auto _ : state) {
        X509_REQ *r = decode_req(s.req);
        // Asking for the key inside the loop keeps its decoding in the measured time, to match the
        // key import of the GnuTLS row. The key belongs to r and is not freed on its own.
        if (r == nullptr || X509_REQ_get0_pubkey(r) == nullptr) {
            X509_REQ_free(r);
            return state.SkipWithError("decode failed");
        }
        X509_REQ_free(r);
    }
}
BENCHMARK(BM_d2i_X509_REQ);

void BM_X509_REQ_verify(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    X509_REQ *r = decode_req(s.req);
    // The key is fetched before the loop, so only the signature check is timed. It is borrowed
    // from r, which therefore has to live until the loop is done.
    EVP_PKEY *key = r != nullptr ? X509_REQ_get0_pubkey(r) : nullptr;
    if (key == nullptr) {
        X509_REQ_free(r);
        return state.SkipWithError("decode failed");
    }
    for (auto _ : state) {
        // Only 1 is a success; 0 and negative results both end the run. The break, unlike a
        // return, still reaches the free below.
        if (X509_REQ_verify(r, key) != 1) {
            state.SkipWithError("does not verify");
            break;
        }
    }
    X509_REQ_free(r);
}
BENCHMARK(BM_X509_REQ_verify);

void BM_X509_print_ex(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    const unsigned char *p = s.cert.data();
    X509 *x = d2i_X509(nullptr, &p, long(s.cert.size()));
    BIO *mem = BIO_new(BIO_mem_method());
    if (x == nullptr || mem == nullptr) {
        X509_free(x);
        BIO_free(mem);
        return state.SkipWithError("setup failed");
    }
    for (auto _ : state) {
        // Without the reset the text of every iteration would pile up in memory, and the byte
        // count after the loop would be that of all iterations together.
        BIO_ctrl(mem, BIO_CTRL_RESET, 0, nullptr);
        if (X509_print_ex(mem, x, 0, 0) != 1) {
            state.SkipWithError("print failed");
            break;
        }
    }
    // Read before the transport is freed: it still holds the text of the last iteration. The
    // GnuTLS row reports the same counter, so the amount of text behind the two times can be
    // compared.
    state.counters["bytes"] = double(BIO_pending_bytes(mem));
    BIO_free(mem);
    X509_free(x);
}
BENCHMARK(BM_X509_print_ex);

// ---- GnuTLS --------------------------------------------------------------------------------

void BM_d2i_X509_REQ_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    const gnutls_datum_t d = datum_of(s.req);
    for (auto _ : state) {
        // Request and key objects are made anew in each iteration, as our row also allocates and
        // frees its request every time.
        gnutls_x509_crq_t crq;
        gnutls_pubkey_t pub;
        if (gnutls_x509_crq_init(&crq) < 0 || gnutls_pubkey_init(&pub) < 0) return state.SkipWithError("init");
        // The key import runs only if the request was imported. Both objects are released before
        // ok is looked at, so a failure takes the same way out as a success.
        const bool ok = gnutls_x509_crq_import(crq, &d, GNUTLS_X509_FMT_DER) == 0 &&
                        gnutls_pubkey_import_x509_crq(pub, crq, 0) == 0;
        gnutls_pubkey_deinit(pub);
        gnutls_x509_crq_deinit(crq);
        if (!ok) return state.SkipWithError("import failed");
    }
}
BENCHMARK(BM_d2i_X509_REQ_gnutls);

void BM_X509_REQ_verify_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    const gnutls_datum_t d = datum_of(s.req);
    gnutls_x509_crq_t crq;
    if (gnutls_x509_crq_init(&crq) < 0 || gnutls_x509_crq_import(crq, &d, GNUTLS_X509_FMT_DER) != 0)
        return state.SkipWithError("import failed");
    for (auto _ : state) {
        if (gnutls_x509_crq_verify(crq, 0) < 0) {
            state.SkipWithError("does not verify");
            break;
        }
    }
    gnutls_x509_crq_deinit(crq);
}
BENCHMARK(BM_X509_REQ_verify_gnutls);

void BM_X509_print_ex_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no fixtures");
    const gnutls_datum_t d = datum_of(s.cert);
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0 || gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) != 0)
        return state.SkipWithError("import failed");
    // Kept outside the loop because each printed text is freed within its iteration; it ends up as
    // the size of the last one.
    unsigned size = 0;
    for (auto _ : state) {
        gnutls_datum_t out;
        if (gnutls_x509_crt_print(crt, GNUTLS_CRT_PRINT_FULL, &out) != 0) {
            state.SkipWithError("print failed");
            break;
        }
        size = out.size;
        // The printer allocates a new text on each call and the caller has to free it, so that
        // cost is part of this row's time.
        gnutls_free(out.data);
    }
    state.counters["bytes"] = size;
    gnutls_x509_crt_deinit(crt);
}
BENCHMARK(BM_X509_print_ex_gnutls);

// ---- Go ------------------------------------------------------------------------------------

void BM_d2i_X509_REQ_go(benchmark::State &state) {
    // The program gets one line on its standard input: the word time, the path and the count
    // 20000.
    vnrbench::run_timed_peer(state, VNR_REQPEER, "echo time " + kReqFile + " 20000 | " VNR_REQPEER " bench");
}
// Manual time takes the figure the program reports, leaving out the start of the process. Both
// settings become part of the row's name, which ends in /iterations:3/manual_time, and the pair
// below must spell it that way.
BENCHMARK(BM_d2i_X509_REQ_go)->Iterations(3)->UseManualTime();

void BM_X509_REQ_verify_go(benchmark::State &state) {
    vnrbench::run_timed_peer(state, VNR_REQPEER, "echo verifytime " + kReqFile + " 5000 | " VNR_REQPEER " bench");
}
BENCHMARK(BM_X509_REQ_verify_go)->Iterations(3)->UseManualTime();

// Rows are named by string, so renaming a benchmark function means changing its pairs too; the
// compiler does not notice a mismatch.
VNR_BENCH_PAIR("d2i_X509_REQ P-256 vs GnuTLS", "BM_d2i_X509_REQ", "BM_d2i_X509_REQ_gnutls", 1.0);
VNR_BENCH_PAIR("d2i_X509_REQ P-256 vs Go", "BM_d2i_X509_REQ", "BM_d2i_X509_REQ_go/iterations:3/manual_time", 1.0);
VNR_BENCH_PAIR("X509_REQ_verify P-256 vs GnuTLS", "BM_X509_REQ_verify", "BM_X509_REQ_verify_gnutls", 1.0);
VNR_BENCH_PAIR("X509_REQ_verify P-256 vs Go", "BM_X509_REQ_verify", "BM_X509_REQ_verify_go/iterations:3/manual_time",
               1.0);
VNR_BENCH_PAIR("X509_print_ex RSA-2048 vs GnuTLS", "BM_X509_print_ex", "BM_X509_print_ex_gnutls", 1.0);

}  // namespace

int main(int argc, char **argv) {
    // The result is kept so that the closing note can be printed after the run without changing
    // the exit status.
    const int rc = vnrbench::run_main(argc, argv);
    std::printf("X509_print_ex RSA-2048 vs Go: no row (Go's crypto/x509 has no text printer of certificates)\n");
    return rc;
}

// Reading a revocation list and looking one serial up, beside GnuTLS,
// Botan, mbedTLS and Go in one run: d2i_X509_CRL of a 1,000-entry list
// (tests/data/x509_crl/go-p256-1000.crl: Go's CreateRevocationList, 20-octet
// serials each with a reason code, a CRL number and an authority key
// identifier, P-256 signed; no issuing distribution point, which mbedTLS
// refuses as an unknown critical extension), one X509_CRL_get0_by_serial of the
// 500th entry's serial and X509_CRL_free, against gnutls_x509_crl_import
// with a walk of gnutls_x509_crl_iter_crt_serial, Botan::X509_CRL with a
// walk of its entries, mbedtls_x509_crl_parse_der with a walk of its chain,
// and Go's x509.ParseRevocationList with a walk of its entries (through
// tests/peers/go/crlpeer, timing its own loop).  Every pair's goal is at or
// ahead of the peer.

#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/x509_crl.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>
#include <botan/x509_crl.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <mbedtls/x509_crl.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifndef VNR_CRLPEER
#define VNR_CRLPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

const std::string kList = std::string(VNR_CRL_BENCH_DATA) + "/go-p256-1000.crl";

struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes der;
    bytes serial;  // the content octets of the 500th entry's serial
    ASN1_INTEGER *serial_int = nullptr;
    Setup() {
        std::ifstream f(kList, std::ios::binary);
        der.assign(std::istreambuf_iterator<char>(f), {});
        const unsigned char *p = der.data();
        X509_CRL *crl = d2i_X509_CRL(nullptr, &p, long(der.size()));
        if (!crl) return;
        auto *rev = static_cast<X509_REVOKED *>(VELNOR_sk_get(X509_CRL_get_REVOKED(crl), 499));
        if (rev) {
            serial_int = ASN1_INTEGER_dup(X509_REVOKED_get0_serialNumber(rev));
            const unsigned char *d = ASN1_STRING_get_data(serial_int);
            serial.assign(d, d + ASN1_STRING_get_length(serial_int));
        }
        X509_CRL_free(crl);
    }
    bool ok() const { return opener->ok() && serial_int != nullptr; }
};

Setup &setup() {
    static Setup s;
    return s;
}

// The serial as DER INTEGER content: a leading zero when the high bit is set.
bytes integer_content(const bytes &magnitude) {
    bytes out;
    if (!magnitude.empty() && (magnitude[0] & 0x80)) out.push_back(0);
    out.insert(out.end(), magnitude.begin(), magnitude.end());
    return out;
}

void BM_CrlDecodeLookup(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no list");
    for (auto _ : state) {
        const unsigned char *p = s.der.data();
        X509_CRL *crl = d2i_X509_CRL(nullptr, &p, long(s.der.size()));
        if (!crl) return state.SkipWithError("decode failed");
        X509_REVOKED *rev = nullptr;
        const int r = X509_CRL_get0_by_serial(crl, &rev, s.serial_int);
        X509_CRL_free(crl);
        if (r != 1) return state.SkipWithError("serial not found");
    }
}

void BM_CrlDecodeLookup_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no list");
    const gnutls_datum_t d{s.der.data(), unsigned(s.der.size())};
    const bytes want = integer_content(s.serial);
    for (auto _ : state) {
        gnutls_x509_crl_t crl;
        if (gnutls_x509_crl_init(&crl) < 0) return state.SkipWithError("gnutls_x509_crl_init");
        if (gnutls_x509_crl_import(crl, &d, GNUTLS_X509_FMT_DER) < 0) {
            gnutls_x509_crl_deinit(crl);
            return state.SkipWithError("gnutls_x509_crl_import failed");
        }
        gnutls_x509_crl_iter_t iter = nullptr;
        bool found = false;
        for (;;) {
            unsigned char serial[64];
            size_t len = sizeof serial;
            time_t t;
            if (gnutls_x509_crl_iter_crt_serial(crl, &iter, serial, &len, &t) < 0) break;
            if (len == want.size() && std::memcmp(serial, want.data(), len) == 0) {
                found = true;
                break;
            }
        }
        gnutls_x509_crl_iter_deinit(iter);
        gnutls_x509_crl_deinit(crl);
        if (!found) return state.SkipWithError("serial not found");
    }
}

void BM_CrlDecodeLookup_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no list");
    const std::vector<uint8_t> in(s.der.begin(), s.der.end());
    const std::vector<uint8_t> want(s.serial.begin(), s.serial.end());
    for (auto _ : state) {
        Botan::X509_CRL crl(in);
        bool found = false;
        for (const Botan::CRL_Entry &e : crl.get_revoked()) {
            if (e.serial_number() == want) {
                found = true;
                break;
            }
        }
        if (!found) return state.SkipWithError("serial not found");
    }
}

void BM_CrlDecodeLookup_mbedtls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no list");
    const bytes want = integer_content(s.serial);
    for (auto _ : state) {
        mbedtls_x509_crl crl;
        mbedtls_x509_crl_init(&crl);
        if (mbedtls_x509_crl_parse_der(&crl, s.der.data(), s.der.size()) != 0) {
            mbedtls_x509_crl_free(&crl);
            return state.SkipWithError("mbedtls_x509_crl_parse_der failed");
        }
        bool found = false;
        for (const mbedtls_x509_crl_entry *e = &crl.entry; e && e->serial.len; e = e->next) {
            if (e->serial.len == want.size() && std::memcmp(e->serial.p, want.data(), want.size()) == 0) {
                found = true;
                break;
            }
        }
        mbedtls_x509_crl_free(&crl);
        if (!found) return state.SkipWithError("serial not found");
    }
}

std::string hex_of(const bytes &b) { return vnrbench::to_hex(b.data(), b.size()); }

void BM_CrlDecodeLookup_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no list");
    vnrbench::run_timed_peer(state, VNR_CRLPEER,
                             std::string(VNR_CRLPEER) + " time -crl " + kList + " -serial " + hex_of(s.serial) +
                                 " -count 2000");
}

BENCHMARK(BM_CrlDecodeLookup);
BENCHMARK(BM_CrlDecodeLookup_gnutls);
BENCHMARK(BM_CrlDecodeLookup_botan);
BENCHMARK(BM_CrlDecodeLookup_mbedtls);
BENCHMARK(BM_CrlDecodeLookup_go)->Iterations(3)->UseManualTime();
VNR_BENCH_PAIR("d2i_X509_CRL 1000 entries + lookup vs GnuTLS", "BM_CrlDecodeLookup", "BM_CrlDecodeLookup_gnutls",
               1.0);
VNR_BENCH_PAIR("d2i_X509_CRL 1000 entries + lookup vs Botan", "BM_CrlDecodeLookup", "BM_CrlDecodeLookup_botan", 1.0);
VNR_BENCH_PAIR("d2i_X509_CRL 1000 entries + lookup vs mbedTLS", "BM_CrlDecodeLookup", "BM_CrlDecodeLookup_mbedtls",
               1.0);
VNR_BENCH_PAIR("d2i_X509_CRL 1000 entries + lookup vs Go", "BM_CrlDecodeLookup",
               "BM_CrlDecodeLookup_go/iterations:3/manual_time", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN();

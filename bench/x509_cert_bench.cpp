// Certificates beside GnuTLS, Botan, mbedTLS and Go in one run: d2i_X509
// of a 1.2 KB RSA-2048 certificate and of a P-256 certificate
// (tests/data/keys/gnutls-rsa2048-cert.der, gnutls-p256-cert.der) with the
// public key decoded (X509_PUBKEY_get0), against gnutls_x509_crt_import
// with gnutls_pubkey_import_x509, Botan::X509_Certificate with
// load_subject_public_key, mbedtls_x509_crt_parse_der and Go's
// x509.ParseCertificate (tests/peers/go/certpeer, timing its own loop);
// i2d_X509 of a decoded certificate against gnutls_x509_crt_export2 and
// Botan's BER_encode; X509_verify of the self-signed certificates against
// gnutls_x509_crt_verify, Botan's check_signature, mbedtls_pk_verify over
// the signed part's digest and Go's CheckSignature.  Every pair's goal is
// at or ahead of the peer.

#include "bench_files.h"
#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "internal/mem.h"
#include "internal/x509.h"

#include <benchmark/benchmark.h>
#include <botan/pubkey.h>
#include <botan/x509cert.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#ifdef VNR_HAVE_MBEDX509
#include <mbedtls/md.h>
#include <mbedtls/pk.h>
#include <mbedtls/x509_crt.h>
#endif

#include <memory>
#include <string>
#include <vector>

#ifndef VNR_CERTPEER
// Runs decoding, encoding and signature checks of two test certificates through this library and
// its peers, as templates that take the certificate as their argument. One Setup, built on first
// use, keeps both DER files in memory, and each benchmark asks its ok for the certificate before
// reading the bytes. The encoding and verifying rows that run in this process decode their
// certificate ahead of the timed loop. The macros at the end turn the templates into named rows
// and pair each peer's row with ours, while the Go rows take their time from an outside program.
#define VNR_CERTPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

bytes read_file(const char *name) { return vnrbench::read_file(VNR_KEY_TEST_DATA, name); }

// kCerts is the count and sizes the arrays, so a new certificate goes before it, with its file
// name at the same position in kFiles.
enum Cert { kRsa, kP256, kCerts };
constexpr const char *kFiles[kCerts] = {"gnutls-rsa2048-cert.der", "gnutls-p256-cert.der"};

struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes der[kCerts];
    Setup() {
        for (int c = 0; c < kCerts; ++c) der[c] = read_file(kFiles[c]);
    }
    // Asked for one certificate at a time, so an empty file skips its own rows and leaves the
    // other certificate's running.
    bool ok(Cert c) const { return opener->ok() && !der[c].empty(); }
};

Setup &setup() {
    static Setup s;
    return s;
}

X509 *decode(const bytes &der) {
    // d2i_X509 moves the pointer it is given past the bytes it read, so it gets a local one. The
    // caller owns the object returned.
    const unsigned char *p = der.data();
    return d2i_X509(nullptr, &p, long(der.size()));
}

// ---- ours ----------------------------------------------------------------------------------

template <Cert C>
void BM_d2i_X509(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const bytes &in = s.der[C];
    for (auto _ : state) {
        X509 *x = decode(in);
        // Asking for the key inside the loop keeps its decoding in the measured time, as in the
        // GnuTLS and Botan rows. The key belongs to x and is not freed separately.
        if (!x || !X509_PUBKEY_get0(X509_get_X509_PUBKEY(x))) return state.SkipWithError("decode failed");
        X509_free(x);
    }
}

template <Cert C>
void BM_i2d_X509(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    X509 *x = decode(s.der[C]);
    if (!x) return state.SkipWithError("decode failed");
    for (auto _ : state) {
        // A null pointer makes i2d_X509 allocate the buffer, so it must be reset on each pass; the
        // allocation and its release are part of the time.
        unsigned char *out = nullptr;
        const int n = i2d_X509(x, &out);
        if (n <= 0) return state.SkipWithError("encode failed");
        VNR_free(out);
    }
    X509_free(x);
}

template <Cert C>
void BM_X509_verify(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    X509 *x = decode(s.der[C]);
    EVP_PKEY *key = x ? X509_PUBKEY_get0(X509_get_X509_PUBKEY(x)) : nullptr;
    // Checking once ahead of the loop shows that the certificate verifies under its own key, and
    // keeps any first-use work out of the timing. The key is borrowed from x, so x has to stay
    // alive until the loop ends.
    if (!key || X509_verify(x, key) != 1) return state.SkipWithError("does not verify");
    for (auto _ : state)
        if (X509_verify(x, key) != 1) return state.SkipWithError("verify failed");
    X509_free(x);
}

// ---- GnuTLS --------------------------------------------------------------------------------

gnutls_datum_t datum_of(const bytes &b) {
    // Borrows the bytes without copying them, so b must outlive the datum. The cast is there
    // because the field is not const, even for input.
    return gnutls_datum_t{const_cast<unsigned char *>(b.data()), static_cast<unsigned>(b.size())};
}

template <Cert C>
void BM_d2i_X509_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const gnutls_datum_t d = datum_of(s.der[C]);
    for (auto _ : state) {
        gnutls_x509_crt_t crt;
        gnutls_pubkey_t pub;
        if (gnutls_x509_crt_init(&crt) < 0 || gnutls_pubkey_init(&pub) < 0) return state.SkipWithError("init");
        // The key import runs only if the certificate import succeeded. Both handles are released
        // before ok is tested, so they go on either outcome.
        const bool ok = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) == 0 &&
                        gnutls_pubkey_import_x509(pub, crt, 0) == 0;
        gnutls_pubkey_deinit(pub);
        gnutls_x509_crt_deinit(crt);
        if (!ok) return state.SkipWithError("import failed");
    }
}

template <Cert C>
void BM_i2d_X509_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const gnutls_datum_t d = datum_of(s.der[C]);
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0 || gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) != 0)
        return state.SkipWithError("import failed");
    for (auto _ : state) {
        gnutls_datum_t out;
        if (gnutls_x509_crt_export2(crt, GNUTLS_X509_FMT_DER, &out) != 0) return state.SkipWithError("export");
        // The export allocates a new buffer each time, and it has to go back through GnuTLS's own
        // free function.
        gnutls_free(out.data);
    }
    gnutls_x509_crt_deinit(crt);
}

// The bytes of the first element of a DER SEQUENCE (the signed part of a
// certificate), from its header.
gnutls_datum_t first_element(const bytes &der) {
    // Returns the size of the header at this offset and stores the content length in len. A length
    // byte below 0x80 is the length itself; otherwise its low seven bits count the length bytes
    // that follow. For 30 82 03 1A, k is 2, the length 0x031A or 794, and the header 4 bytes. The
    // input must be complete DER with a one-byte tag.
    const auto header = [&](size_t at, size_t *len) {
        size_t n = der[at + 1], h = 2;
        if (n & 0x80) {
            const size_t k = n & 0x7f;
            n = 0;
            for (size_t i = 0; i < k; ++i) n = n << 8 | der[at + 2 + i];
            h += k;
        }
        *len = n;
        return h;
    };
    size_t outer, inner;
    // The outer header's size is also the offset of the first element. That element's own header
    // is part of what was signed, hence h + inner: with two 4-byte headers and 500 bytes of
    // content, the result starts at 4 and spans 504.
    const size_t at = header(0, &outer);
    const size_t h = header(at, &inner);
    return gnutls_datum_t{const_cast<unsigned char *>(der.data() + at), static_cast<unsigned>(h + inner)};
}

// The signature over the signed part checked with the certificate's own key
// (gnutls_x509_crt_verify would find the certificate among the trusted ones
// and check nothing).
template <Cert C>
void BM_X509_verify_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const gnutls_datum_t d = datum_of(s.der[C]);
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0 || gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) != 0)
        return state.SkipWithError("import failed");
    unsigned char sig[512];
    // Goes in as the room available and comes back as the signature's size. An RSA-2048 signature
    // takes 256 bytes and a P-256 one at most 72, so 512 holds either.
    size_t siglen = sizeof sig;
    if (gnutls_x509_crt_get_signature(crt, reinterpret_cast<char *>(sig), &siglen) != 0)
        return state.SkipWithError("no signature");
    // Called after GnuTLS has parsed the same bytes, so the headers it walks are known to be well
    // formed.
    const gnutls_datum_t tbs = first_element(s.der[C]);
    const gnutls_datum_t sigd = {sig, static_cast<unsigned>(siglen)};
    // Taken from the certificate, so one template serves both the RSA and the ECDSA signature.
    const auto algo = static_cast<gnutls_sign_algorithm_t>(gnutls_x509_crt_get_signature_algorithm(crt));
    for (auto _ : state)
        if (gnutls_x509_crt_verify_data2(crt, algo, 0, &tbs, &sigd) < 0) return state.SkipWithError("verify failed");
    gnutls_x509_crt_deinit(crt);
}

// ---- Botan ---------------------------------------------------------------------------------

template <Cert C>
void BM_d2i_X509_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const std::vector<uint8_t> in(s.der[C].begin(), s.der[C].end());
    for (auto _ : state) {
        // Botan reports bad input by throwing, so there is no return value to test here.
        Botan::X509_Certificate cert(in);
        std::unique_ptr<Botan::Public_Key> k(cert.load_subject_public_key());
        benchmark::DoNotOptimize(k);
    }
}

template <Cert C>
void BM_i2d_X509_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const Botan::X509_Certificate cert(std::vector<uint8_t>(s.der[C].begin(), s.der[C].end()));
    for (auto _ : state) {
        std::vector<uint8_t> out = cert.BER_encode();
        benchmark::DoNotOptimize(out);
    }
}

template <Cert C>
void BM_X509_verify_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const Botan::X509_Certificate cert(std::vector<uint8_t>(s.der[C].begin(), s.der[C].end()));
    std::unique_ptr<Botan::Public_Key> key(cert.load_subject_public_key());
    for (auto _ : state)
        if (!cert.check_signature(*key)) return state.SkipWithError("verify failed");
}

// ---- mbedTLS -------------------------------------------------------------------------------

#ifdef VNR_HAVE_MBEDX509
template <Cert C>
void BM_d2i_X509_mbedtls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    const bytes &in = s.der[C];
    for (auto _ : state) {
        mbedtls_x509_crt crt;
        mbedtls_x509_crt_init(&crt);
        // Parsing fills in the public key too, so this row has no separate key step.
        const int r = mbedtls_x509_crt_parse_der(&crt, in.data(), in.size());
        // Comes before the test of r so that a failed parse is cleaned up as well; the init above
        // makes that valid.
        mbedtls_x509_crt_free(&crt);
        if (r != 0) return state.SkipWithError("parse failed");
    }
}

// The signature of the self-signed certificate over its signed part, as
// mbedTLS's chain verification checks it.
template <Cert C>
void BM_X509_verify_mbedtls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    mbedtls_x509_crt crt;
    mbedtls_x509_crt_init(&crt);
    if (mbedtls_x509_crt_parse_der(&crt, s.der[C].data(), s.der[C].size()) != 0)
        return state.SkipWithError("parse failed");
    const mbedtls_md_info_t *md = mbedtls_md_info_from_type(crt.sig_md);
    for (auto _ : state) {
        // The digest is computed anew in each pass, because checking a signature from the
        // certificate alone, as X509_verify does, includes hashing the signed part.
        unsigned char hash[MBEDTLS_MD_MAX_SIZE];
        if (mbedtls_md(md, crt.tbs.p, crt.tbs.len, hash) != 0 ||
            mbedtls_pk_verify(&crt.pk, crt.sig_md, hash, mbedtls_md_get_size(md), crt.sig.p, crt.sig.len) != 0)
            return state.SkipWithError("verify failed");
    }
    mbedtls_x509_crt_free(&crt);
}
#endif

// ---- Go ------------------------------------------------------------------------------------

void go_peer(benchmark::State &state, const char *request, const bytes &in, int count) {
    // Pipes one request line into the peer, such as "echo time 3082... 20000", with count as the
    // last field. Hex turns the binary certificate into characters that the shell passes on
    // unchanged.
    vnrbench::run_timed_peer(state, VNR_CERTPEER,
                             std::string("echo ") + request + " " + vnrbench::to_hex(in.data(), in.size()) + " " +
                                 std::to_string(count) + " | " + VNR_CERTPEER);
}

template <Cert C>
void BM_d2i_X509_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    go_peer(state, "time", s.der[C], 20000);
}

template <Cert C>
void BM_X509_verify_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(C)) return state.SkipWithError("no certificate");
    go_peer(state, "verifytime", s.der[C], C == kRsa ? 5000 : 3000);
}

// Builds the object's name from op, cert and peer, as in pair_d2i_X509_kRsa_Go, so each
// combination may appear once. Our row's name is put together from op and name, here
// BM_d2i_X509/RSA-2048, and must match the one given at registration.
#define PAIR(op, cert, name, peer, row)                                                                      \
    const vnrbench::pair_registrar pair_##op##_##cert##_##peer(#op " " name " vs " #peer, "BM_" #op "/" name, \
                                                                row, 1.0)

// Also registers our own row, which the mbedTLS and Go pairs refer to, so it is used once for each
// operation and certificate.
#define PEER_BENCHES(op, cert, name)                                                                         \
    BENCHMARK_TEMPLATE(BM_##op, cert)->Name("BM_" #op "/" name);                                             \
    BENCHMARK_TEMPLATE(BM_##op##_gnutls, cert)->Name("BM_" #op "_gnutls/" name);                             \
    BENCHMARK_TEMPLATE(BM_##op##_botan, cert)->Name("BM_" #op "_botan/" name);                               \
    PAIR(op, cert, name, GnuTLS, "BM_" #op "_gnutls/" name);                                                 \
    PAIR(op, cert, name, Botan, "BM_" #op "_botan/" name)

// The row string repeats the suffix that the library adds for Iterations(3) and UseManualTime; the
// two have to change together.
#define GO_BENCH(op, cert, name)                                                                             \
    BENCHMARK_TEMPLATE(BM_##op##_go, cert)->Name("BM_" #op "_go/" name)->Iterations(3)->UseManualTime();    \
    PAIR(op, cert, name, Go, "BM_" #op "_go/" name "/iterations:3/manual_time")

#ifdef VNR_HAVE_MBEDX509
#define MBEDTLS_BENCH(op, cert, name)                                                                        \
    BENCHMARK_TEMPLATE(BM_##op##_mbedtls, cert)->Name("BM_" #op "_mbedtls/" name);                           \
    PAIR(op, cert, name, mbedTLS, "BM_" #op "_mbedtls/" name)
#else
// Expands to a declaration without effect that takes up the semicolon after each use, so the lines
// below stay the same without mbedTLS.
#define MBEDTLS_BENCH(op, cert, name) static_assert(true, "")
#endif

PEER_BENCHES(d2i_X509, kRsa, "RSA-2048");
PEER_BENCHES(d2i_X509, kP256, "P-256");
MBEDTLS_BENCH(d2i_X509, kRsa, "RSA-2048");
MBEDTLS_BENCH(d2i_X509, kP256, "P-256");
GO_BENCH(d2i_X509, kRsa, "RSA-2048");
GO_BENCH(d2i_X509, kP256, "P-256");
// Encoding is paired with GnuTLS and Botan alone, as there is no mbedTLS or Go template for it.
PEER_BENCHES(i2d_X509, kRsa, "RSA-2048");
PEER_BENCHES(i2d_X509, kP256, "P-256");
PEER_BENCHES(X509_verify, kRsa, "RSA-2048");
PEER_BENCHES(X509_verify, kP256, "P-256");
MBEDTLS_BENCH(X509_verify, kRsa, "RSA-2048");
MBEDTLS_BENCH(X509_verify, kP256, "P-256");
GO_BENCH(X509_verify, kRsa, "RSA-2048");
GO_BENCH(X509_verify, kP256, "P-256");

}  // namespace

VNR_BENCH_RATIO_MAIN();

// Comparing and hashing distinguished names beside GnuTLS, Botan, mbedTLS
// and Go in one run, on the 190-byte six-RDN subject of Botan's
// misc/contains_utf8string.pem (a self-signed certificate):
//
// - X509_NAME_cmp of two names decoded from those bytes, against GnuTLS's
//   issuer check of the certificate against itself
//   (gnutls_x509_crt_check_issuer, which compares the raw names), Botan's
//   X509_DN equality (attribute by attribute, case and space folded) and
//   Go's issuer-to-subject match (bytes.Equal of the raw names, through
//   tests/peers/go/namepeer timing its own loop); mbedTLS has no public
//   name comparison.
// - X509_NAME_hash_ex (SHA-1 of the canonical encoding, the first four
//   bytes little-endian) against the SHA-1 of the name's DER by each peer:
//   gnutls_hash_fast, a Botan hash object made once, mbedtls_sha1_ret and
//   Go's sha1.Sum.
//
// The goal of every pair is at or ahead of the peer.

#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/pem.h"
#include "dravik/x509_name.h"
#include "internal/endian.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>
#include <botan/ber_dec.h>
#include <botan/hash.h>
#include <botan/pkix_types.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#ifdef VNR_HAVE_MBEDTLS
#include <mbedtls/sha1.h>
#endif

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#ifndef VNR_NAMEPEER
// Falls back to an empty path when the build does not name the Go peer, so the file still compiles
// and go_peer passes the empty string on.
#define VNR_NAMEPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

// The length of the DER element at p (tag and length included), or 0.
size_t element_length(const unsigned char *p, size_t avail) {
    // An element needs at least a tag byte and a length byte. A return of 0 means "no usable
    // element", which cannot be mistaken for a length because a real element is at least 2 bytes
    // long.
    if (avail < 2) return 0;
    size_t len = p[1], hdr = 2;
    if (len & 0x80) {
        // Long form: the low seven bits count the length bytes that follow. For 30 81 bb, n is 1,
        // len becomes 187 and hdr 3, so the result is 190.
        const size_t n = len & 0x7f;
        // Refuses the indefinite form (n of 0) and lengths of more than three bytes, which keeps
        // len at or below 0xffffff so neither the shift nor the later sum can overflow. The avail
        // test must come before the loop below reads p[2 + i].
        if (n == 0 || n > 3 || avail < 2 + n) return 0;
        len = 0;
        for (size_t i = 0; i < n; ++i) len = len << 8 | p[2 + i];
        hdr += n;
    }
    // An element that claims more bytes than remain yields 0, so a caller can slice or step by the
    // result without leaving the buffer.
    return hdr + len <= avail ? hdr + len : 0;
}

// The subject Name of a certificate: the fifth field of the TBSCertificate
// after an optional [0] version.
bytes subject_of(const bytes &cert) {
    // The walk steps into the two outer SEQUENCEs by skipping just their headers, then moves
    // across the TBSCertificate fields as whole elements. Empty or cut-off input ends in an empty
    // result.
    size_t off = 0;
    for (int skip = 0; skip < 2; ++skip) {  // into Certificate, then TBSCertificate
        // A header is 2 bytes in short form, plus the count of length bytes in long form: 30 82 xx
        // xx gives 2 + 2 = 4. The outer lengths are not checked here. If off ends up past the end,
        // the loop below does not run.
        const size_t hdr = (cert.size() > off + 1 && (cert[off + 1] & 0x80)) ? 2 + (cert[off + 1] & 0x7f) : 2;
        off += hdr;
    }
    // Counts fields without the version: serial number 0, signature algorithm 1, issuer 2,
    // validity 3, subject 4.
    int field = 0;
    while (off < cert.size()) {
        const size_t n = element_length(cert.data() + off, cert.size() - off);
        if (n == 0) return {};
        // The tag 0xa0 marks the explicit version, which is optional. It is stepped over without
        // being counted; otherwise a certificate that carries it would return its validity as
        // field 4.
        const bool version = field == 0 && cert[off] == 0xa0;
        if (!version) {
            // The slice keeps the tag and length, because d2i_X509_NAME, the Botan decoder and the
            // hash benchmarks all take the complete DER element.
            if (field == 4) return bytes(cert.begin() + long(off), cert.begin() + long(off + n));
            ++field;
        }
        // n is at least 2 here, so off grows on each pass and the loop ends.
        off += n;
    }
    return {};
}

// Holds the inputs shared by the benchmarks: the certificate's DER for GnuTLS, the raw subject for
// the hashes and for the Botan and Go peers, and two decoded names for our own calls. The opener
// is the first member, so it is constructed before the constructor body makes its first library
// call.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes pem, cert, name;
    X509_NAME *a = nullptr, *b = nullptr;
    Setup() {
        std::ifstream f(VNR_NAME_BENCH_CERT, std::ios::binary);
        pem.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
        BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
        char *nm = nullptr, *hdr = nullptr;
        unsigned char *data = nullptr;
        long len = 0;
        // If the file is missing or is not PEM, cert stays empty, and so does name. The
        // constructor reports nothing itself; callers learn of it through ok().
        if (bio && PEM_read_bio(bio, &nm, &hdr, &data, &len)) cert.assign(data, data + len);
        VNR_free(nm);
        VNR_free(hdr);
        VNR_free(data);
        BIO_free(bio);
        // Taking the subject out of the certificate means the peers and our own decoder work on
        // the same bytes.
        name = subject_of(cert);
        const unsigned char *p = name.data();
        a = d2i_X509_NAME(nullptr, &p, long(name.size()));
        // d2i_X509_NAME moves p past what it read, so p goes back to the start before the second
        // decode. Two decodes give two separate objects, so the comparison is not of a pointer
        // with itself.
        p = name.data();
        b = d2i_X509_NAME(nullptr, &p, long(name.size()));
    }
    bool ok() const { return opener->ok() && a != nullptr && b != nullptr; }
};

// The fixture is built on the first call, by whichever benchmark runs first. The benchmarks call
// this before their timed loop, so file reading and decoding are not measured.
Setup &setup() {
    static Setup s;
    return s;
}

// ---- ours ----------------------------------------------------------------------------------

void BM_NAME_cmp(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    for (auto _ : state) {
        // Zero means equal. Checking it on each pass also confirms that the full comparison ran,
        // as a mismatch could stop early and look faster.
        const int r = X509_NAME_cmp(s.a, s.b);
        if (r != 0) return state.SkipWithError("names differ");
        benchmark::DoNotOptimize(r);
    }
}

void BM_NAME_hash(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    for (auto _ : state) {
        // Failure is reported through ok, because the returned hash has no value set aside for
        // errors.
        int ok = 0;
        const unsigned long h = X509_NAME_hash_ex(s.a, nullptr, nullptr, &ok);
        if (!ok) return state.SkipWithError("hash failed");
        benchmark::DoNotOptimize(h);
    }
}

// ---- GnuTLS --------------------------------------------------------------------------------

void BM_NAME_cmp_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    // The certificate is imported once, before the loop, so the timing covers the issuer check
    // alone, just as our own names are decoded beforehand.
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0) return state.SkipWithError("gnutls_x509_crt_init");
    const gnutls_datum_t d{s.cert.data(), unsigned(s.cert.size())};
    if (gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) < 0) {
        gnutls_x509_crt_deinit(crt);
        return state.SkipWithError("gnutls_x509_crt_import");
    }
    for (auto _ : state) {
        // The same certificate serves as subject and issuer. It is self-signed, so its two names
        // match and the expected answer is 1.
        const unsigned r = gnutls_x509_crt_check_issuer(crt, crt);
        if (r != 1) {
            state.SkipWithError("not its own issuer");
            // Leaves by break rather than return so that the deinit after the loop still runs.
            break;
        }
        benchmark::DoNotOptimize(r);
    }
    gnutls_x509_crt_deinit(crt);
}

void BM_NAME_hash_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    for (auto _ : state) {
        unsigned char d[20];
        // The one-shot call does set-up, hashing and output together on each pass; the 20-byte
        // buffer is the size of a SHA-1 digest.
        if (gnutls_hash_fast(GNUTLS_DIG_SHA1, s.name.data(), s.name.size(), d) < 0)
            return state.SkipWithError("gnutls_hash_fast");
        benchmark::DoNotOptimize(vnr::load_le32(d));
    }
}

// ---- Botan ---------------------------------------------------------------------------------

void BM_NAME_cmp_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    Botan::X509_DN a, b;
    // Both names are decoded from the same bytes ahead of the loop, leaving just the equality
    // operator to be timed.
    Botan::BER_Decoder(s.name.data(), s.name.size()).decode(a);
    Botan::BER_Decoder(s.name.data(), s.name.size()).decode(b);
    for (auto _ : state) {
        const bool eq = a == b;
        if (!eq) return state.SkipWithError("names differ");
        benchmark::DoNotOptimize(eq);
    }
}

void BM_NAME_hash_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    std::unique_ptr<Botan::HashFunction> h = Botan::HashFunction::create("SHA-1");
    if (!h) return state.SkipWithError("no SHA-1");
    for (auto _ : state) {
        unsigned char d[20];
        h->update(s.name.data(), s.name.size());
        // final writes the 20-byte digest and resets the object, which is why one hash object can
        // serve all iterations.
        h->final(d);
        benchmark::DoNotOptimize(vnr::load_le32(d));
    }
}

// ---- mbedTLS -------------------------------------------------------------------------------

void BM_NAME_hash_mbedtls(benchmark::State &state) {
#ifdef VNR_HAVE_MBEDTLS
    // The preprocessor test sits inside the function, so the benchmark exists and can be
    // registered and paired whether or not mbedTLS is there.
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    for (auto _ : state) {
        unsigned char d[20];
        if (mbedtls_sha1_ret(s.name.data(), s.name.size(), d) != 0) return state.SkipWithError("mbedtls_sha1_ret");
        benchmark::DoNotOptimize(vnr::load_le32(d));
    }
#else
    // Without mbedTLS the row shows up as skipped with this message and nothing is timed.
    state.SkipWithError("mbedTLS is not installed");
#endif
}

// ---- Go ------------------------------------------------------------------------------------

void go_peer(benchmark::State &state, const char *op, bool two) {
    Setup &s = setup();
    if (!s.ok()) return state.SkipWithError("no name");
    // The name travels on the command line as hex, since raw DER can hold zero bytes and shell
    // characters.
    const std::string hex = vnrbench::to_hex(s.name.data(), s.name.size());
    std::string cmd = std::string(VNR_NAMEPEER) + " -op " + op + " -a hex:" + hex;
    // The comparison gets the same name as both operands, so the peer also measures the equal
    // case, which has to look at the full length.
    if (two) cmd += " -b hex:" + hex;
    vnrbench::run_timed_peer(state, VNR_NAMEPEER, cmd + " -count 20000000");
}

// The flag follows the operation: a comparison needs a second operand, a hash does not.
void BM_NAME_cmp_go(benchmark::State &state) { go_peer(state, "cmp", true); }
void BM_NAME_hash_go(benchmark::State &state) { go_peer(state, "hash", false); }

// Each registration takes the function's name as the benchmark's name, and the pairs below refer
// to it as a string. Renaming a function means changing its pair too.
BENCHMARK(BM_NAME_cmp);
BENCHMARK(BM_NAME_cmp_gnutls);
BENCHMARK(BM_NAME_cmp_botan);
// The time comes from the peer's own loop, so manual timing is used, with three runs of the peer.
// Both settings become part of the reported name, as "/iterations:3/manual_time".
BENCHMARK(BM_NAME_cmp_go)->Iterations(3)->UseManualTime();
BENCHMARK(BM_NAME_hash);
BENCHMARK(BM_NAME_hash_gnutls);
BENCHMARK(BM_NAME_hash_botan);
BENCHMARK(BM_NAME_hash_mbedtls);
BENCHMARK(BM_NAME_hash_go)->Iterations(3)->UseManualTime();

VNR_BENCH_PAIR("X509_NAME_cmp vs GnuTLS", "BM_NAME_cmp", "BM_NAME_cmp_gnutls", 1.0);
VNR_BENCH_PAIR("X509_NAME_cmp vs Botan", "BM_NAME_cmp", "BM_NAME_cmp_botan", 1.0);
// The Go row is looked up by its full reported name; changing Iterations(3) above without changing
// this string would leave the pair pointing at a name that is not reported.
VNR_BENCH_PAIR("X509_NAME_cmp vs Go", "BM_NAME_cmp", "BM_NAME_cmp_go/iterations:3/manual_time", 1.0);
VNR_BENCH_PAIR("X509_NAME_hash_ex vs GnuTLS", "BM_NAME_hash", "BM_NAME_hash_gnutls", 1.0);
VNR_BENCH_PAIR("X509_NAME_hash_ex vs Botan", "BM_NAME_hash", "BM_NAME_hash_botan", 1.0);
VNR_BENCH_PAIR("X509_NAME_hash_ex vs mbedTLS", "BM_NAME_hash", "BM_NAME_hash_mbedtls", 1.0);
VNR_BENCH_PAIR("X509_NAME_hash_ex vs Go", "BM_NAME_hash", "BM_NAME_hash_go/iterations:3/manual_time", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN();

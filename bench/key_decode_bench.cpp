// Reading keys from outside beside GnuTLS, Botan and Go in one run:
// d2i_AutoPrivateKey on the PKCS#8 DER of RSA-2048, P-256 and Ed25519 keys
// (tests/data/keys/go-*-p8.der) against gnutls_privkey_import_x509_raw,
// Botan::PKCS8::load_key and Go's x509.ParsePKCS8PrivateKey (through the
// test tree's tests/peers/go/keyparsepeer, timing its own loop); the PEM
// reading path on the same keys as PEM "PRIVATE KEY" blocks (RFC 7468
// section 10), read by PEM_read_bio_PrivateKey; and d2i_PUBKEY on the SubjectPublicKeyInfos of
// the RSA-2048 and P-256 keys against gnutls_pubkey_import,
// Botan::X509::load_key and x509.ParsePKIXPublicKey, with the legacy
// key-method path (vnr_d2i_PUBKEY_legacy) beside it.  Every pair's goal is
// at or ahead of the peer.

#include "bench_files.h"
#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509.h"

#include "dravik/bio_transport.h"
#include "dravik/pem.h"

#include <benchmark/benchmark.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/x509_key.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>

#include <memory>
#include <string>
#include <vector>

#ifndef VNR_KEYPARSEPEER
// Fallback for builds that do not define the peer program's path, so that go_peer below still
// compiles.
#define VNR_KEYPARSEPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

bytes read_file(const char *name) { return vnrbench::read_file(VNR_KEY_TEST_DATA, name); }

// A PEM block of the bytes, 64 characters a line (RFC 7468 section 2).
bytes pem_of(const bytes &der, const char *label) {
    // The table is indexed by a 6-bit value, 0 to 63, so the order of its characters is the
    // encoding itself.
    static const char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string b64;
    for (size_t i = 0; i < der.size(); i += 3) {
        // Three input bytes become one 24-bit number, with zeros standing in for bytes past the
        // end. For example 30 82 04 gives 0x308204, whose 6-bit groups 12, 8, 8, 4 select "MIIE".
        const unsigned v = unsigned(der[i]) << 16 | (i + 1 < der.size() ? unsigned(der[i + 1]) << 8 : 0) |
                           (i + 2 < der.size() ? der[i + 2] : 0);
        b64 += kB64[v >> 18 & 63];
        b64 += kB64[v >> 12 & 63];
        // A group with no input byte behind it is written as '=': one leftover byte gives two
        // characters and "==", two give three characters and "=".
        b64 += i + 1 < der.size() ? kB64[v >> 6 & 63] : '=';
        b64 += i + 2 < der.size() ? kB64[v & 63] : '=';
    }
    std::string out = std::string("-----BEGIN ") + label + "-----\n";
    // substr stops at the end of the string, so the last line may be shorter than 64 characters; a
    // length that is an exact multiple of 64 adds no blank line.
    for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
    out += std::string("-----END ") + label + "-----\n";
    // No terminating NUL is stored, so readers of the block have to be given its size.
    return bytes(out.begin(), out.end());
}

// The enumerators index kPkcs8Files, kGoCount and the arrays in Setup, so a new key goes before
// kKeys, which is the array length, and needs an entry in the same position of both tables.
enum Key { kRsa, kP256, kEd25519, kKeys };
constexpr const char *kPkcs8Files[kKeys] = {"go-rsa2048-p8.der", "go-ec-p256-p8.der", "go-ed25519-p8.der"};

// Holds the inputs that every benchmark here reads, prepared once in three encodings for each key.
// The opener is a member with an initialiser, so it exists before the constructor body makes its
// first library call, and being declared first it is destroyed last.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes pkcs8[kKeys], pem[kKeys], spki[kKeys];
    Setup() {
        for (int k = 0; k < kKeys; ++k) {
            pkcs8[k] = read_file(kPkcs8Files[k]);
            pem[k] = pem_of(pkcs8[k], "PRIVATE KEY");
            // The public key's SubjectPublicKeyInfo, written from the
            // private key read as a legacy key (a key held by a provider
            // is written through the encoders).
            const unsigned char *p = pkcs8[k].data();
            // The reader advances the pointer it is given, hence the separate p rather than the
            // vector's own pointer.
            PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(pkcs8[k].size()));
            // A failed step carries forward as null: no p8 gives no pk, n stays 0 and spki[k]
            // stays empty, which ok() reports later instead of stopping the setup of the other
            // keys.
            EVP_PKEY *pk = p8 ? evp_pkcs82pkey_legacy(p8, nullptr, nullptr) : nullptr;
            PKCS8_PRIV_KEY_INFO_free(p8);
            unsigned char *der = nullptr;
            // With der null on entry the writer allocates the buffer itself; its bytes are copied
            // into spki[k] and the buffer is released with VNR_free.
            const int n = pk ? i2d_PUBKEY(pk, &der) : 0;
            if (n > 0) spki[k].assign(der, der + n);
            VNR_free(der);
            EVP_PKEY_free(pk);
        }
    }
    // The PEM form is not tested because pem_of returns its BEGIN and END lines even for empty
    // input; an empty pkcs8[k] is the reliable sign. A key whose public half could not be written
    // is skipped in the private-key rows too.
    bool ok(Key k) const { return opener->ok() && !pkcs8[k].empty() && !spki[k].empty(); }
};

Setup &setup() {
    // Built on the first call, which each benchmark makes ahead of its timed loop, so reading
    // files and converting keys is not measured.
    static Setup s;
    return s;
}

// ---- ours ----------------------------------------------------------------------------------

template <EVP_PKEY *(*Reader)(EVP_PKEY **, const unsigned char **, long)>
void read_loop(benchmark::State &state, const bytes &in) {
    for (auto _ : state) {
        // Set again for each pass, since the reader moves p past what it has parsed; a p kept from
        // the previous pass would start at the end of the input.
        const unsigned char *p = in.data();
        // A null first argument asks for a new key each time, and the free below is timed with the
        // read, as the peers' loops time theirs.
        EVP_PKEY *k = Reader(nullptr, &p, long(in.size()));
        if (!k) return state.SkipWithError("read failed");
        EVP_PKEY_free(k);
    }
}

template <Key K>
void BM_AutoPrivateKey(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    read_loop<d2i_AutoPrivateKey>(state, s.pkcs8[K]);
}

template <Key K>
void BM_PUBKEY(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    read_loop<d2i_PUBKEY>(state, s.spki[K]);
}

template <Key K>
void BM_PUBKEY_legacy(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    // Same input bytes as BM_PUBKEY, so the two rows differ only in the reader called.
    read_loop<vnr_d2i_PUBKEY_legacy>(state, s.spki[K]);
}

// The PEM reader: PEM_read_bio_PrivateKey over a memory transport of the
// block (the PEM-to-DER decoder, then the DER-to-key decoders).
template <Key K>
void BM_PemPrivateKey(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    const bytes &in = s.pem[K];
    for (auto _ : state) {
        // Reading consumes the transport, so each pass makes a new one, and its creation and
        // release count in the measured time.
        BIO *b = BIO_new_mem_buf(in.data(), static_cast<int>(in.size()));
        EVP_PKEY *k = b ? PEM_read_bio_PrivateKey(b, nullptr, nullptr, nullptr) : nullptr;
        // Freed before the key is tested, so the early return on a failed read does not leave it
        // behind.
        BIO_free(b);
        if (!k) return state.SkipWithError("read failed");
        EVP_PKEY_free(k);
    }
}

// ---- GnuTLS --------------------------------------------------------------------------------

gnutls_datum_t datum_of(const bytes &b) {
    // The datum borrows the vector's storage, so the vector must outlive it. The cast is there
    // because the struct's pointer is not const; the imports only read through it.
    return gnutls_datum_t{const_cast<unsigned char *>(b.data()), static_cast<unsigned>(b.size())};
}

void gnutls_private(benchmark::State &state, const bytes &in, gnutls_x509_crt_fmt_t fmt) {
    const gnutls_datum_t d = datum_of(in);
    for (auto _ : state) {
        gnutls_privkey_t k;
        if (gnutls_privkey_init(&k) < 0) return state.SkipWithError("gnutls_privkey_init");
        // Null password and zero flags: the keys are unencrypted PKCS#8.
        const int r = gnutls_privkey_import_x509_raw(k, &d, fmt, nullptr, 0);
        // Released before r is examined, so a failed import gives its handle back as well.
        gnutls_privkey_deinit(k);
        if (r < 0) return state.SkipWithError("gnutls_privkey_import_x509_raw failed");
    }
}

template <Key K>
void BM_AutoPrivateKey_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    gnutls_private(state, s.pkcs8[K], GNUTLS_X509_FMT_DER);
}

template <Key K>
void BM_PemPrivateKey_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    gnutls_private(state, s.pem[K], GNUTLS_X509_FMT_PEM);
}

template <Key K>
void BM_PUBKEY_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    // Made once outside the loop; it points into the static Setup, which outlives the run.
    const gnutls_datum_t d = datum_of(s.spki[K]);
    for (auto _ : state) {
        gnutls_pubkey_t k;
        if (gnutls_pubkey_init(&k) < 0) return state.SkipWithError("gnutls_pubkey_init");
        const int r = gnutls_pubkey_import(k, &d, GNUTLS_X509_FMT_DER);
        gnutls_pubkey_deinit(k);
        if (r < 0) return state.SkipWithError("gnutls_pubkey_import failed");
    }
}

// ---- Botan ---------------------------------------------------------------------------------

void botan_private(benchmark::State &state, const bytes &in) {
    for (auto _ : state) {
        // A source is used up by reading, so each pass needs its own. No format is passed:
        // load_key recognises DER and PEM itself, which lets both private-key rows share this
        // loop. It reports failure by throwing, so there is no null to test.
        Botan::DataSource_Memory src(in.data(), in.size());
        std::unique_ptr<Botan::Private_Key> k = Botan::PKCS8::load_key(src);
        benchmark::DoNotOptimize(k);
    }
}

template <Key K>
void BM_AutoPrivateKey_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    botan_private(state, s.pkcs8[K]);
}

template <Key K>
void BM_PemPrivateKey_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    botan_private(state, s.pem[K]);
}

template <Key K>
void BM_PUBKEY_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    // Copied before the loop, so the copy is not timed.
    const std::vector<uint8_t> in(s.spki[K].begin(), s.spki[K].end());
    for (auto _ : state) {
        // Direct initialisation accepts either a raw owning pointer or a unique_ptr from load_key;
        // the key is freed at the end of each pass, inside the timing.
        std::unique_ptr<Botan::Public_Key> k(Botan::X509::load_key(in));
        benchmark::DoNotOptimize(k);
    }
}

// ---- Go ------------------------------------------------------------------------------------

void go_peer(benchmark::State &state, const char *kind, const bytes &in, int count) {
    // The key travels on the command line as hex, PEM text included, still under -der; -kind tells
    // the peer how to parse it. An RSA private key in DER gives "-kind pkcs8 -der hex:3082...
    // -count 2000".
    vnrbench::run_timed_peer(state, VNR_KEYPARSEPEER,
                             std::string(VNR_KEYPARSEPEER) + " -kind " + kind + " -der hex:" +
                                 vnrbench::to_hex(in.data(), in.size()) + " -count " + std::to_string(count));
}

// Enough parses for a few tenths of a second of the peer's loop.
constexpr int kGoCount[kKeys] = {2000, 10000, 20000};

template <Key K>
void BM_AutoPrivateKey_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    go_peer(state, "pkcs8", s.pkcs8[K], kGoCount[K]);
}

template <Key K>
void BM_PemPrivateKey_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    go_peer(state, "pem", s.pem[K], kGoCount[K]);
}

template <Key K>
void BM_PUBKEY_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    // One count serves both public keys, as kGoCount is set for the private-key parses.
    go_peer(state, "pkix", s.spki[K], 20000);
}


// Ours and each peer for one operation on one key.
#define KEY_BENCHES(op, key, name)                                                                             \
    BENCHMARK_TEMPLATE(BM_##op, key)->Name("BM_" #op "/" name);                                                \
    BENCHMARK_TEMPLATE(BM_##op##_gnutls, key)->Name("BM_" #op "_gnutls/" name);                                \
    BENCHMARK_TEMPLATE(BM_##op##_botan, key)->Name("BM_" #op "_botan/" name);                                  \
    BENCHMARK_TEMPLATE(BM_##op##_go, key)->Name("BM_" #op "_go/" name)->Iterations(3)->UseManualTime();        \
    const vnrbench::pair_registrar pair_##op##_##key##_gnutls(#op " " name " vs GnuTLS", "BM_" #op "/" name,   \
                                                               "BM_" #op "_gnutls/" name, 1.0);              \
    const vnrbench::pair_registrar pair_##op##_##key##_botan(#op " " name " vs Botan", "BM_" #op "/" name,     \
                                                              "BM_" #op "_botan/" name, 1.0);                \
    const vnrbench::pair_registrar pair_##op##_##key##_go(#op " " name " vs Go", "BM_" #op "/" name,           \
                                                           "BM_" #op "_go/" name "/iterations:3/manual_time", 1.0)

// Registers four rows and three pairs. Pairs refer to rows by their full reported name, and the
// library appends the Iterations and UseManualTime settings to it: the Go row here is
// "BM_AutoPrivateKey_go/RSA-2048/iterations:3/manual_time". Changing the iteration count in the
// macro means changing that suffix as well, or the pair no longer matches its row.
KEY_BENCHES(AutoPrivateKey, kRsa, "RSA-2048");
KEY_BENCHES(AutoPrivateKey, kP256, "P-256");
KEY_BENCHES(AutoPrivateKey, kEd25519, "Ed25519");
KEY_BENCHES(PemPrivateKey, kRsa, "RSA-2048");
KEY_BENCHES(PemPrivateKey, kP256, "P-256");
KEY_BENCHES(PemPrivateKey, kEd25519, "Ed25519");
// Public-key rows exist for RSA-2048 and P-256 only, though Setup writes the Ed25519 public key
// too.
KEY_BENCHES(PUBKEY, kRsa, "RSA-2048");
KEY_BENCHES(PUBKEY, kP256, "P-256");
// Registered by hand because the legacy reader has no peer variants of its own; the pairs below
// reuse the GnuTLS rows that KEY_BENCHES made, so their strings must match those names exactly.
BENCHMARK_TEMPLATE(BM_PUBKEY_legacy, kRsa)->Name("BM_PUBKEY_legacy/RSA-2048");
BENCHMARK_TEMPLATE(BM_PUBKEY_legacy, kP256)->Name("BM_PUBKEY_legacy/P-256");
VNR_BENCH_PAIR("PUBKEY (legacy path) RSA-2048 vs GnuTLS", "BM_PUBKEY_legacy/RSA-2048", "BM_PUBKEY_gnutls/RSA-2048",
               1.0);
VNR_BENCH_PAIR("PUBKEY (legacy path) P-256 vs GnuTLS", "BM_PUBKEY_legacy/P-256", "BM_PUBKEY_gnutls/P-256", 1.0);

}  // namespace

VNR_BENCH_RATIO_MAIN();

// Writing keys beside GnuTLS, Botan and Go in one run, on the RSA-2048,
// P-256 and Ed25519 keys of tests/data/keys (go-*-p8.der), each peer
// writing the same key it read once:
//   PrivateKey  i2d_PrivateKey, the key type's own structure (PKCS#1
//               RSAPrivateKey, SEC 1 ECPrivateKey), against
//               gnutls_x509_privkey_export2, Botan's private_key_bits and
//               Go's x509.MarshalPKCS1PrivateKey / MarshalECPrivateKey;
//   PKCS8       PrivateKeyInfo DER through a key-encoding context (made per
//               write, as the writers make theirs), against
//               gnutls_x509_privkey_export2_pkcs8 (GNUTLS_PKCS_PLAIN),
//               Botan::PKCS8::BER_encode and x509.MarshalPKCS8PrivateKey;
//   PemPKCS8    PEM_write_bio_PKCS8PrivateKey ("PRIVATE KEY"), against the
//               same in PEM, Botan::PKCS8::PEM_encode and pem.Encode of
//               Go's PKCS#8;
//   PUBKEY      i2d_PUBKEY on all three keys, against gnutls_pubkey_export2,
//               Botan::X509::BER_encode and x509.MarshalPKIXPublicKey;
//   PBES2       i2d_PKCS8PrivateKey_bio under AES-256-CBC (PBKDF2 at 2048
//               iterations with HMAC-SHA256), against Botan's
//               PKCS8::BER_encode_encrypted_pbkdf_iter with the same
//               settings.  GnuTLS's gnutls_x509_privkey_export2_pkcs8 fixes
//               600,000 iterations (no parameter sets them), Go's standard
//               library has no PKCS#8 encryption: GnuTLS runs for the
//               record, without a ratio.
// Every pair's goal is at or ahead of the peer.  For the record, PKCS8 and
// PUBKEY also run on a key-encoding context made once (no ratio).

#include "bench_files.h"
#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/encoder.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/pem.h"
#include "dravik/pkcs12.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/mem.h"

#include <benchmark/benchmark.h>
#include <botan/auto_rng.h>
#include <botan/data_src.h>
#include <botan/pkcs8.h>
#include <botan/x509_key.h>
#include <gnutls/abstract.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#ifndef VNR_KEYENCPEER
#define VNR_KEYENCPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

constexpr const char *kPass = "bench pass phrase";

bytes read_file(const char *name) { return vnrbench::read_file(VNR_KEY_TEST_DATA, name); }

enum Key { kRsa, kP256, kEd25519, kKeys };
constexpr const char *kPkcs8Files[kKeys] = {"go-rsa2048-p8.der", "go-ec-p256-p8.der", "go-ed25519-p8.der"};

gnutls_datum_t datum_of(const bytes &b) {
    return gnutls_datum_t{const_cast<unsigned char *>(b.data()), static_cast<unsigned>(b.size())};
}

// Each key as ours (read by the provider decoders), GnuTLS's, Botan's,
// with its PKCS#8 and SubjectPublicKeyInfo for the peers that read them.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes pkcs8[kKeys], spki[kKeys];
    EVP_PKEY *ours[kKeys] = {};
    gnutls_x509_privkey_t gnutls_priv[kKeys] = {};
    gnutls_pubkey_t gnutls_pub[kKeys] = {};
    std::unique_ptr<Botan::Private_Key> botan[kKeys];
    EVP_CIPHER *aes256 = nullptr;
    Setup() {
        for (int k = 0; k < kKeys; ++k) {
            pkcs8[k] = read_file(kPkcs8Files[k]);
            const unsigned char *p = pkcs8[k].data();
            ours[k] = d2i_AutoPrivateKey(nullptr, &p, long(pkcs8[k].size()));
            unsigned char *der = nullptr;
            const int n = ours[k] ? i2d_PUBKEY(ours[k], &der) : 0;
            if (n > 0) spki[k].assign(der, der + n);
            VNR_free(der);

            const gnutls_datum_t d = datum_of(pkcs8[k]);
            if (gnutls_x509_privkey_init(&gnutls_priv[k]) < 0 ||
                gnutls_x509_privkey_import(gnutls_priv[k], &d, GNUTLS_X509_FMT_DER) < 0) {
                gnutls_x509_privkey_deinit(gnutls_priv[k]);
                gnutls_priv[k] = nullptr;
            }
            const gnutls_datum_t s = datum_of(spki[k]);
            if (gnutls_pubkey_init(&gnutls_pub[k]) < 0 || gnutls_pubkey_import(gnutls_pub[k], &s, GNUTLS_X509_FMT_DER) < 0) {
                gnutls_pubkey_deinit(gnutls_pub[k]);
                gnutls_pub[k] = nullptr;
            }
            Botan::DataSource_Memory src(pkcs8[k].data(), pkcs8[k].size());
            botan[k] = Botan::PKCS8::load_key(src);
        }
        aes256 = EVP_CIPHER_fetch(nullptr, "AES-256-CBC", nullptr);
    }
    bool ok(Key k) const { return opener->ok() && ours[k] && !spki[k].empty(); }
};

Setup &setup() {
    static Setup s;
    return s;
}

// ---- ours ----------------------------------------------------------------------------------

template <int (*Writer)(const EVP_PKEY *, unsigned char **)>
void write_loop(benchmark::State &state, EVP_PKEY *key) {
    for (auto _ : state) {
        unsigned char *der = nullptr;
        const int n = Writer(key, &der);
        if (n <= 0) return state.SkipWithError("write failed");
        VNR_clear_free(der, size_t(n));
    }
}

template <Key K>
void BM_PrivateKey(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    write_loop<i2d_PrivateKey>(state, s.ours[K]);
}

template <Key K>
void BM_PUBKEY(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    write_loop<i2d_PUBKEY>(state, s.ours[K]);
}

// A key-encoding context for PrivateKeyInfo DER run into a new buffer, as
// the key writers do per call.
template <Key K>
void BM_PKCS8(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    for (auto _ : state) {
        VNR_ENCODER_CTX *ctx =
            VNR_ENCODER_CTX_new_for_pkey(s.ours[K], EVP_PKEY_KEYPAIR, "DER", "PrivateKeyInfo", nullptr);
        unsigned char *out = nullptr;
        size_t len = 0;
        const bool ok = ctx && VNR_ENCODER_to_data(ctx, &out, &len) == 1;
        VNR_ENCODER_CTX_free(ctx);
        VNR_clear_free(out, len);
        if (!ok) return state.SkipWithError("write failed");
    }
}

// For the record: the same encoding on a context made once, which tells
// the cost of making the context (the writers make one per call) from the
// cost of the encoding itself.
void reused_context(benchmark::State &state, Key k, int selection, const char *structure) {
    Setup &s = setup();
    if (!s.ok(k)) return state.SkipWithError("no key");
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(s.ours[k], selection, "DER", structure, nullptr);
    for (auto _ : state) {
        unsigned char *out = nullptr;
        size_t len = 0;
        if (!ctx || VNR_ENCODER_to_data(ctx, &out, &len) != 1) return state.SkipWithError("write failed");
        VNR_clear_free(out, len);
    }
    VNR_ENCODER_CTX_free(ctx);
}

template <Key K>
void BM_PKCS8_reused_context(benchmark::State &state) {
    reused_context(state, K, EVP_PKEY_KEYPAIR, "PrivateKeyInfo");
}

template <Key K>
void BM_PUBKEY_reused_context(benchmark::State &state) {
    reused_context(state, K, EVP_PKEY_PUBLIC_KEY, "SubjectPublicKeyInfo");
}

// The writers into a memory transport emptied after each write.
template <typename Write>
void bio_loop(benchmark::State &state, Write write) {
    BIO *b = BIO_new(BIO_mem_method());
    for (auto _ : state) {
        if (!b || write(b) != 1) return state.SkipWithError("write failed");
        BIO_ctrl(b, BIO_CTRL_RESET, 0, nullptr);
    }
    BIO_free(b);
}

template <Key K>
void BM_PemPKCS8(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    bio_loop(state, [&](BIO *b) {
        return PEM_write_bio_PKCS8PrivateKey(b, s.ours[K], nullptr, nullptr, 0, nullptr, nullptr);
    });
}

// i2d_PKCS8PrivateKey_bio under AES-256-CBC: the encoders' PBES2.
template <Key K>
void BM_PBES2(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K) || !s.aes256) return state.SkipWithError("no key");
    bio_loop(state, [&](BIO *b) {
        return i2d_PKCS8PrivateKey_bio(b, s.ours[K], s.aes256, kPass, int(std::strlen(kPass)), nullptr, nullptr);
    });
}

// ---- GnuTLS --------------------------------------------------------------------------------

template <typename F>
void gnutls_loop(benchmark::State &state, F export_one) {
    for (auto _ : state) {
        gnutls_datum_t out{};
        if (export_one(&out) < 0) return state.SkipWithError("GnuTLS export failed");
        gnutls_free(out.data);
    }
}

template <Key K>
void BM_PrivateKey_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.gnutls_priv[K]) return state.SkipWithError("GnuTLS did not read the key");
    gnutls_loop(state, [&](gnutls_datum_t *out) { return gnutls_x509_privkey_export2(s.gnutls_priv[K], GNUTLS_X509_FMT_DER, out); });
}

template <Key K>
void BM_PKCS8_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.gnutls_priv[K]) return state.SkipWithError("GnuTLS did not read the key");
    gnutls_loop(state, [&](gnutls_datum_t *out) {
        return gnutls_x509_privkey_export2_pkcs8(s.gnutls_priv[K], GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, out);
    });
}

template <Key K>
void BM_PemPKCS8_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.gnutls_priv[K]) return state.SkipWithError("GnuTLS did not read the key");
    gnutls_loop(state, [&](gnutls_datum_t *out) {
        return gnutls_x509_privkey_export2_pkcs8(s.gnutls_priv[K], GNUTLS_X509_FMT_PEM, nullptr, GNUTLS_PKCS_PLAIN, out);
    });
}

template <Key K>
void BM_PUBKEY_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.gnutls_pub[K]) return state.SkipWithError("GnuTLS did not read the key");
    gnutls_loop(state, [&](gnutls_datum_t *out) { return gnutls_pubkey_export2(s.gnutls_pub[K], GNUTLS_X509_FMT_DER, out); });
}

// For the record: GnuTLS's 600,000 iterations.
template <Key K>
void BM_PBES2_gnutls_600000_iterations(benchmark::State &state) {
    Setup &s = setup();
    if (!s.gnutls_priv[K]) return state.SkipWithError("GnuTLS did not read the key");
    gnutls_loop(state, [&](gnutls_datum_t *out) {
        return gnutls_x509_privkey_export2_pkcs8(s.gnutls_priv[K], GNUTLS_X509_FMT_DER, kPass,
                                                 GNUTLS_PKCS_PBES2_AES_256, out);
    });
}

// ---- Botan ---------------------------------------------------------------------------------

template <Key K>
void BM_PrivateKey_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.botan[K]) return state.SkipWithError("Botan did not read the key");
    for (auto _ : state) benchmark::DoNotOptimize(s.botan[K]->private_key_bits());
}

template <Key K>
void BM_PKCS8_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.botan[K]) return state.SkipWithError("Botan did not read the key");
    for (auto _ : state) benchmark::DoNotOptimize(Botan::PKCS8::BER_encode(*s.botan[K]));
}

template <Key K>
void BM_PemPKCS8_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.botan[K]) return state.SkipWithError("Botan did not read the key");
    for (auto _ : state) benchmark::DoNotOptimize(Botan::PKCS8::PEM_encode(*s.botan[K]));
}

template <Key K>
void BM_PUBKEY_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.botan[K]) return state.SkipWithError("Botan did not read the key");
    for (auto _ : state) benchmark::DoNotOptimize(Botan::X509::BER_encode(*s.botan[K]));
}

template <Key K>
void BM_PBES2_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.botan[K]) return state.SkipWithError("Botan did not read the key");
    Botan::AutoSeeded_RNG rng;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            Botan::PKCS8::BER_encode_encrypted_pbkdf_iter(*s.botan[K], rng, kPass, 2048, "AES-256/CBC", "SHA-256"));
    }
}

// ---- Go ------------------------------------------------------------------------------------

void go_peer(benchmark::State &state, const char *kind, const bytes &in, int count) {
    vnrbench::run_timed_peer(state, VNR_KEYENCPEER,
                             std::string(VNR_KEYENCPEER) + " -kind " + kind + " -der hex:" +
                                 vnrbench::to_hex(in.data(), in.size()) + " -count " + std::to_string(count));
}

// Enough writes for a few tenths of a second of the peer's loop.
constexpr int kGoCount = 50000;

template <Key K>
void BM_PrivateKey_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    go_peer(state, "typed", s.pkcs8[K], kGoCount);
}

template <Key K>
void BM_PKCS8_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    go_peer(state, "pkcs8", s.pkcs8[K], kGoCount);
}

template <Key K>
void BM_PemPKCS8_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    go_peer(state, "pem", s.pkcs8[K], kGoCount);
}

template <Key K>
void BM_PUBKEY_go(benchmark::State &state) {
    Setup &s = setup();
    if (!s.ok(K)) return state.SkipWithError("no key");
    go_peer(state, "pkix", s.spki[K], kGoCount);
}

// Ours and a peer for one operation on one key, with the pair of their
// figures.
#define PEER_BENCH(op, key, name, peer, label)                                                                 \
    BENCHMARK_TEMPLATE(BM_##op##_##peer, key)->Name("BM_" #op "_" #peer "/" name);                             \
    const vnrbench::pair_registrar pair_##op##_##key##_##peer(#op " " name " vs " label, "BM_" #op "/" name,    \
                                                               "BM_" #op "_" #peer "/" name, 1.0)
#define GO_BENCH(op, key, name)                                                                                \
    BENCHMARK_TEMPLATE(BM_##op##_go, key)->Name("BM_" #op "_go/" name)->Iterations(3)->UseManualTime();        \
    const vnrbench::pair_registrar pair_##op##_##key##_go(#op " " name " vs Go", "BM_" #op "/" name,           \
                                                           "BM_" #op "_go/" name "/iterations:3/manual_time", 1.0)
#define KEY_BENCHES(op, key, name)                                                                             \
    BENCHMARK_TEMPLATE(BM_##op, key)->Name("BM_" #op "/" name);                                                \
    PEER_BENCH(op, key, name, gnutls, "GnuTLS");                                                               \
    PEER_BENCH(op, key, name, botan, "Botan");                                                                 \
    GO_BENCH(op, key, name)

KEY_BENCHES(PrivateKey, kRsa, "RSA-2048");
KEY_BENCHES(PrivateKey, kP256, "P-256");
KEY_BENCHES(PKCS8, kRsa, "RSA-2048");
KEY_BENCHES(PKCS8, kP256, "P-256");
KEY_BENCHES(PemPKCS8, kRsa, "RSA-2048");
KEY_BENCHES(PemPKCS8, kP256, "P-256");
KEY_BENCHES(PUBKEY, kRsa, "RSA-2048");
KEY_BENCHES(PUBKEY, kP256, "P-256");
KEY_BENCHES(PUBKEY, kEd25519, "Ed25519");
BENCHMARK_TEMPLATE(BM_PBES2, kP256)->Name("BM_PBES2/P-256");
BENCHMARK_TEMPLATE(BM_PKCS8_reused_context, kRsa)->Name("BM_PKCS8_reused_context/RSA-2048");
BENCHMARK_TEMPLATE(BM_PKCS8_reused_context, kP256)->Name("BM_PKCS8_reused_context/P-256");
BENCHMARK_TEMPLATE(BM_PUBKEY_reused_context, kRsa)->Name("BM_PUBKEY_reused_context/RSA-2048");
BENCHMARK_TEMPLATE(BM_PUBKEY_reused_context, kP256)->Name("BM_PUBKEY_reused_context/P-256");
BENCHMARK_TEMPLATE(BM_PUBKEY_reused_context, kEd25519)->Name("BM_PUBKEY_reused_context/Ed25519");
PEER_BENCH(PBES2, kP256, "P-256", botan, "Botan");
BENCHMARK_TEMPLATE(BM_PBES2_gnutls_600000_iterations, kP256)->Name("BM_PBES2_gnutls_600000_iterations/P-256");

}  // namespace

VNR_BENCH_RATIO_MAIN();

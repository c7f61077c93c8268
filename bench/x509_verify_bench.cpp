// Path validation beside GnuTLS, Botan, mbedTLS and Go in one run:
// X509_verify_cert of a three-certificate chain (leaf and intermediate
// offered, the root among 151 trusted roots) for RSA-2048 and P-256, without
// and with revocation lists for every certificate of the chain (the fixtures
// of tests/data/x509_verify, made by its make-fixtures.sh), against
// gnutls_x509_trust_list_verify_crt2, Botan's x509_path_validate,
// mbedtls_x509_crt_verify and Go's x509.Verify (tests/peers/go/verifypeer,
// timing its own loop; Go checks no lists, so it has no row with them).
// Each side decodes the certificates and fills its store once; an iteration
// is one validation with a fresh context.  Every pair's goal is at or ahead
// of the peer.

#include "bench_files.h"
#include "bench_ratio.h"
#include "peer_program.h"
#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/stack.h"
#include "dravik/x509.h"
#include "dravik/x509_vfy.h"

#include <benchmark/benchmark.h>
#include <botan/certstor.h>
#include <botan/data_src.h>
#include <botan/x509_crl.h>
#include <botan/x509cert.h>
#include <botan/x509path.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#ifdef VNR_HAVE_MBEDX509
#include <mbedtls/x509_crl.h>
#include <mbedtls/x509_crt.h>
#endif

#include <memory>
#include <string>
#include <vector>

#ifndef VNR_VERIFYPEER
// Keeps the Go rows compiling when the build names no program.
#define VNR_VERIFYPEER ""
#endif

namespace {

using bytes = std::vector<unsigned char>;

// The values index the arrays of Setup, and kKinds, here 2, is their size. A new kind goes before
// kKinds and needs its prefix in kPrefix at the same position.
enum Kind { kRsa, kP256, kKinds };
// Start of the fixture names: kP256 leads to p256-chain.pem, p256-int.crl.pem and
// p256-root.crl.pem.
constexpr const char *kPrefix[kKinds] = {"rsa", "p256"};

bytes read(const std::string &name) { return vnrbench::read_file(VNR_VERIFY_BENCH_DATA, name.c_str()); }

// Every PEM block of a file, decoded by the library's reader.
template <typename T, T *(*Read)(BIO *, T **, pem_password_cb, void *)>
std::vector<T *> read_pem(const bytes &pem) {
    // The objects come back in file order and belong to the caller. A block that cannot be decoded
    // ends the loop just as the end of the data does, so a caller that needs a certain number has
    // to check the size.
    std::vector<T *> out;
    BIO *bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    while (T *x = Read(bio, nullptr, nullptr, nullptr)) out.push_back(x);
    BIO_free(bio);
    // The loop ends with a read that fails, even on a good file; clearing the queue keeps that
    // expected error from showing up after a later call.
    ERR_clear_queue();
    return out;
}

// The PEM bytes stay beside the decoded objects because GnuTLS, Botan and mbedTLS each parse them
// into their own types. Certificates, stacks and stores are kept for the whole run and shared by
// the rows, which must not change or free them.
struct Setup {
    std::unique_ptr<vnrtest::UnitOpener> opener = std::make_unique<vnrtest::UnitOpener>();
    bytes roots = read("roots.pem");
    bytes chain[kKinds], crls[kKinds];
    X509_STORE *store = nullptr, *store_crl[kKinds] = {};
    X509 *leaf[kKinds] = {};
    VELNOR_SK *untrusted[kKinds] = {};
    // Stays false if the constructor returns early, so the rows skip when the opener fails.
    bool good = false;

    Setup() {
        if (!opener->ok()) return;
        store = X509_STORE_new();
        for (X509 *x : read_pem<X509, PEM_read_bio_X509>(roots)) {
            X509_STORE_add_cert(store, x);
            // Each root goes into three stores: the plain one and one for each kind, the latter
            // created when the first root arrives. Our reference is dropped only after all of them
            // have been given the certificate.
            for (auto &s : store_crl) {
                if (s == nullptr) s = X509_STORE_new();
                X509_STORE_add_cert(s, x);
            }
            X509_free(x);
        }
        // Set before the loop, which can only take it back.
        good = true;
        for (int k = 0; k < kKinds; ++k) {
            chain[k] = read(std::string(kPrefix[k]) + "-chain.pem");
            const bytes a = read(std::string(kPrefix[k]) + "-int.crl.pem");
            const bytes b = read(std::string(kPrefix[k]) + "-root.crl.pem");
            // PEM blocks can simply follow each other, so the intermediate's and the root's lists
            // become one buffer that a peer loads in a single call.
            crls[k] = a;
            crls[k].insert(crls[k].end(), b.begin(), b.end());
            // The lists go only into this kind's own store; the plain store has none, so the rows
            // without lists cannot come across one.
            for (X509_CRL *c : read_pem<X509_CRL, PEM_read_bio_X509_CRL>(crls[k])) {
                X509_STORE_add_crl(store_crl[k], c);
                X509_CRL_free(c);
            }
            std::vector<X509 *> certs = read_pem<X509, PEM_read_bio_X509>(chain[k]);
            // The file must hold exactly the leaf and then the intermediate. Any other count
            // clears good for both kinds, so a broken P-256 chain also stops the RSA rows.
            if (certs.size() != 2) {
                good = false;
                continue;
            }
            // These references are not released here: leaf and untrusted hold on to them for later
            // iterations.
            leaf[k] = certs[0];
            untrusted[k] = VELNOR_sk_create_empty();
            VELNOR_sk_append(untrusted[k], certs[1]);
        }
    }
};

Setup &setup() {
    static Setup s;
    return s;
}

// ---- ours ----------------------------------------------------------------------------------

template <Kind K, bool Crl>
void BM_X509_verify_cert(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no fixtures");
    // The choice is fixed by the template arguments, so nothing about it is decided inside the
    // timed loop.
    X509_STORE *store = Crl ? s.store_crl[K] : s.store;
    // Allocated once; each iteration pays for init, validation and cleanup but not for the
    // allocation of the context.
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    for (auto _ : state) {
        if (!X509_STORE_CTX_init(ctx, store, s.leaf[K], s.untrusted[K])) return state.SkipWithError("init failed");
        // Flags are set after every init because they belong to the context being prepared, not to
        // the store. CRL_CHECK alone covers the leaf; CRL_CHECK_ALL extends the check to the rest
        // of the chain.
        if (Crl)
            X509_VERIFY_PARAM_set_flags(X509_STORE_CTX_get0_param(ctx), X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL);
        if (X509_verify_cert(ctx) != 1) {
            // The error is read from the context, so this has to come before the context is freed.
            state.SkipWithError(X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx)));
            break;
        }
        X509_STORE_CTX_cleanup(ctx);
    }
    X509_STORE_CTX_free(ctx);
}

// ---- GnuTLS --------------------------------------------------------------------------------

gnutls_datum_t datum_of(const bytes &b) {
    return gnutls_datum_t{const_cast<unsigned char *>(b.data()), static_cast<unsigned>(b.size())};
}

// Trust list and chain are loaded from the same PEM bytes before the loop, so only the verify call
// is timed.
template <Kind K, bool Crl>
void BM_X509_verify_cert_gnutls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no fixtures");
    gnutls_x509_trust_list_t list;
    gnutls_x509_trust_list_init(&list, 0);
    const gnutls_datum_t roots = datum_of(s.roots);
    // The call returns how many entries it added, so zero roots count as a failure too.
    if (gnutls_x509_trust_list_add_trust_mem(list, &roots, nullptr, GNUTLS_X509_FMT_PEM, 0, 0) <= 0)
        return state.SkipWithError("roots not loaded");
    if (Crl) {
        const gnutls_datum_t crls = datum_of(s.crls[K]);
        if (gnutls_x509_trust_list_add_trust_mem(list, nullptr, &crls, GNUTLS_X509_FMT_PEM, 0, 0) < 0)
            return state.SkipWithError("lists not loaded");
    }
    // The import allocates the array and sets n; afterwards each certificate is released first and
    // then the array itself.
    gnutls_x509_crt_t *certs = nullptr;
    unsigned n = 0;
    const gnutls_datum_t chain = datum_of(s.chain[K]);
    if (gnutls_x509_crt_list_import2(&certs, &n, &chain, GNUTLS_X509_FMT_PEM, 0) < 0 || n != 2)
        return state.SkipWithError("chain not loaded");
    for (auto _ : state) {
        unsigned status = 0;
        // Two results matter: a negative return means the check could not be carried out, while a
        // nonzero status means it ran and rejected the chain.
        if (gnutls_x509_trust_list_verify_crt2(list, certs, n, nullptr, 0, 0, &status, nullptr) < 0 || status != 0)
            return state.SkipWithError("does not verify");
    }
    for (unsigned i = 0; i < n; ++i) gnutls_x509_crt_deinit(certs[i]);
    gnutls_free(certs);
    // The 1 asks for a full release, which includes the roots and lists held by the trust list.
    gnutls_x509_trust_list_deinit(list, 1);
}

// ---- Botan ---------------------------------------------------------------------------------

template <Kind K, bool Crl>
void BM_X509_verify_cert_botan(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no fixtures");
    Botan::Certificate_Store_In_Memory store;
    {
        Botan::DataSource_Memory in(s.roots.data(), s.roots.size());
        // Text after the last block, such as a newline, can leave the source short of its end, and
        // the next constructor then throws. The exception is therefore the usual way out of this
        // loop and of the two like it below.
        while (!in.end_of_data()) {
            try {
                store.add_certificate(Botan::X509_Certificate(in));
            } catch (const std::exception &) {
                break;
            }
        }
    }
    if (Crl) {
        Botan::DataSource_Memory in(s.crls[K].data(), s.crls[K].size());
        while (!in.end_of_data()) {
            try {
                store.add_crl(Botan::X509_CRL(in));
            } catch (const std::exception &) {
                break;
            }
        }
    }
    // Filled in file order, leaf first, which is the order the validation expects.
    std::vector<Botan::X509_Certificate> chain;
    {
        Botan::DataSource_Memory in(s.chain[K].data(), s.chain[K].size());
        while (!in.end_of_data()) {
            try {
                chain.emplace_back(in);
            } catch (const std::exception &) {
                break;
            }
        }
    }
    // Botan's defaults ask for 110-bit keys and refuse SHA-1; the chain
    // meets both.  With lists, every certificate's revocation is required.
    const Botan::Path_Validation_Restrictions restrictions(Crl, 110);
    for (auto _ : state) {
        const Botan::Path_Validation_Result r = Botan::x509_path_validate(chain, restrictions, store);
        // The reason is taken from the result object, which is made new in each iteration.
        if (!r.successful_validation()) return state.SkipWithError(r.result_string().c_str());
    }
}

// ---- mbedTLS -------------------------------------------------------------------------------

#ifdef VNR_HAVE_MBEDX509
// mbedTLS's PEM parsers want the terminating NUL counted.
bytes with_nul(bytes b) {
    // The parameter is a copy, so the shared fixture keeps its length for the other peers, which
    // take it without the extra byte.
    b.push_back(0);
    return b;
}

template <Kind K, bool Crl>
void BM_X509_verify_cert_mbedtls(benchmark::State &state) {
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no fixtures");
    mbedtls_x509_crt roots, chain;
    mbedtls_x509_crl crl;
    // The init calls come before any parsing, because the parsers append to an existing object and
    // the free calls need a defined one.
    mbedtls_x509_crt_init(&roots);
    mbedtls_x509_crt_init(&chain);
    mbedtls_x509_crl_init(&crl);
    const bytes r = with_nul(s.roots), c = with_nul(s.chain[K]), l = with_nul(s.crls[K]);
    // The certificate parser returns a positive count when only some blocks were read, so
    // comparing with 0 demands that all of them were. The lists are parsed only for the rows that
    // use them.
    if (mbedtls_x509_crt_parse(&roots, r.data(), r.size()) != 0 || mbedtls_x509_crt_parse(&chain, c.data(), c.size()) != 0 ||
        (Crl && mbedtls_x509_crl_parse(&crl, l.data(), l.size()) != 0))
        return state.SkipWithError("fixtures not loaded");
    for (auto _ : state) {
        uint32_t flags = 0;
        // The chain object is a linked list: its first entry is the certificate to verify and the
        // next one serves as the intermediate. The null name leaves out the host name comparison.
        if (mbedtls_x509_crt_verify(&chain, &roots, Crl ? &crl : nullptr, nullptr, &flags, nullptr, nullptr) != 0)
            return state.SkipWithError("does not verify");
    }
    mbedtls_x509_crl_free(&crl);
    mbedtls_x509_crt_free(&chain);
    mbedtls_x509_crt_free(&roots);
}
#endif

// ---- Go ------------------------------------------------------------------------------------

template <Kind K>
void BM_X509_verify_cert_go(benchmark::State &state) {
    // Used here only to check the fixtures; the Go program is given file paths, not the decoded
    // objects.
    Setup &s = setup();
    if (!s.good) return state.SkipWithError("no fixtures");
    const std::string dir = VNR_VERIFY_BENCH_DATA;
    // For kRsa the command's input line is: time, the path of roots.pem, the path of
    // rsa-chain.pem, 3000. For kP256 the count is 2000.
    vnrbench::run_timed_peer(state, VNR_VERIFYPEER,
                             "echo time " + dir + "/roots.pem " + dir + "/" + kPrefix[K] + "-chain.pem " +
                                 (K == kRsa ? "3000" : "2000") + " | " + VNR_VERIFYPEER);
}

// The arguments are pasted into the variable's name to keep it unique: kRsa, true and Botan give
// pair_kRsa_true_Botan. They must therefore be plain tokens, and name and row string literals.
#define PAIR(kind, crl, name, peer, row)                                                                           \
    const vnrbench::pair_registrar pair_##kind##_##crl##_##peer("X509_verify_cert " name " vs " #peer,             \
                                                                 "BM_X509_verify_cert/" name, row, 1.0)

// The explicit names replace the ones made from the template arguments. PAIR looks for our row as
// BM_X509_verify_cert/ plus name, so both places must build the same string. The last line has no
// semicolon because the use supplies it.
#define BENCHES(kind, crl, name)                                                                                   \
    BENCHMARK_TEMPLATE(BM_X509_verify_cert, kind, crl)->Name("BM_X509_verify_cert/" name);                         \
    BENCHMARK_TEMPLATE(BM_X509_verify_cert_gnutls, kind, crl)->Name("BM_X509_verify_cert_gnutls/" name);           \
    BENCHMARK_TEMPLATE(BM_X509_verify_cert_botan, kind, crl)->Name("BM_X509_verify_cert_botan/" name);             \
    PAIR(kind, crl, name, GnuTLS, "BM_X509_verify_cert_gnutls/" name);                                             \
    PAIR(kind, crl, name, Botan, "BM_X509_verify_cert_botan/" name)

#ifdef VNR_HAVE_MBEDX509
// Kept apart from BENCHES so that only these rows depend on the library being there.
#define MBEDTLS_BENCH(kind, crl, name)                                                                             \
    BENCHMARK_TEMPLATE(BM_X509_verify_cert_mbedtls, kind, crl)->Name("BM_X509_verify_cert_mbedtls/" name);         \
    PAIR(kind, crl, name, mbedTLS, "BM_X509_verify_cert_mbedtls/" name)
#else
// Expands to a declaration that does nothing but take the semicolon of the use, so the calls below
// need no condition of their own.
#define MBEDTLS_BENCH(kind, crl, name) static_assert(true, "")
#endif

// The pair uses the longer name because the benchmark library appends the iteration count and the
// manual time mark to the one given here.
#define GO_BENCH(kind, name)                                                                                       \
    BENCHMARK_TEMPLATE(BM_X509_verify_cert_go, kind)                                                               \
        ->Name("BM_X509_verify_cert_go/" name)                                                                     \
        ->Iterations(3)                                                                                            \
        ->UseManualTime();                                                                                         \
    PAIR(kind, false, name, Go, "BM_X509_verify_cert_go/" name "/iterations:3/manual_time")

// This use registers BM_X509_verify_cert/RSA-2048 and its GnuTLS and Botan rows, with two pairs.
// Our row has to come from here, since the mbedTLS and Go macros add only the peer's row and refer
// to ours by name.
BENCHES(kRsa, false, "RSA-2048");
BENCHES(kP256, false, "P-256");
BENCHES(kRsa, true, "RSA-2048+CRL");
BENCHES(kP256, true, "P-256+CRL");
MBEDTLS_BENCH(kRsa, false, "RSA-2048");
MBEDTLS_BENCH(kP256, false, "P-256");
MBEDTLS_BENCH(kRsa, true, "RSA-2048+CRL");
MBEDTLS_BENCH(kP256, true, "P-256+CRL");
GO_BENCH(kRsa, "RSA-2048");
GO_BENCH(kP256, "P-256");

}  // namespace

VNR_BENCH_RATIO_MAIN();

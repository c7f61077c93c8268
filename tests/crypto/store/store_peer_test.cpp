// Store sessions against independent readers: the certificates of the
// distribution's CA bundle, opened with the expected type "certificate",
// come out in the bundle's order with the DER that GnuTLS
// (gnutls_x509_crt_list_import2), Go (pem.Decode with ParseCertificate,
// tests/peers/go/storepeer) and Botan (X509_Certificate over a
// DataSource_Stream) read; and PKCS#8 keys that certtool writes, plain and
// under a pass phrase (RFC 5958), load as private keys that match the
// public key certtool gives for them.

#include "dravik/bio.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/store.h"
#include "dravik/ui.h"
#include "dravik/pem.h"
#include "dravik/x509.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "peer_batch.h"
#include "peer_commands.h"
#include "test_helpers.h"
#include "vectors.h"

#include <botan/data_src.h>
#include <botan/exceptn.h>
#include <botan/x509cert.h>
#include <gnutls/crypto.h>
#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// The test below opens this one path with the store and Botan, passes it to the Go program and
// hands its text to GnuTLS, so the resulting lists can be compared entry by entry.
constexpr const char *kBundle = "/etc/ssl/certs/ca-certificates.crt";

// The certificates the store yields from the file, as DER, up to its end.
std::vector<bytes> store_certificates(const char *path, int *failed_loads) {
    // A session that cannot be opened gives an empty list, which the caller's ASSERT_FALSE on an
    // empty result turns into a failure.
    std::vector<bytes> out;
    VNR_STORE_CTX *ctx = VNR_STORE_open(path, nullptr, nullptr, nullptr, nullptr);
    if (ctx == nullptr) return out;
    // The expected type has to be set before the first load; once loading has started the call is
    // refused.
    EXPECT_EQ(1, VNR_STORE_expect(ctx, VNR_STORE_INFO_CERT));
    while (!VNR_STORE_eof(ctx)) {
        VNR_STORE_INFO *info = VNR_STORE_load(ctx);
        // A null result has two meanings. With the error flag set, one object failed, so it is
        // counted and the session goes on; without it, there is nothing more to give and the loop
        // ends.
        if (info == nullptr) {
            if (!VNR_STORE_error(ctx)) break;
            ++*failed_loads;
            continue;
        }
        EXPECT_EQ(VNR_STORE_INFO_CERT, VNR_STORE_INFO_get_type(info));
        unsigned char *der = nullptr;
        // Because der starts as null, the encoder allocates the buffer, which VNR_free releases
        // below. The certificate is borrowed from info, so it is encoded before info is freed.
        const int n = i2d_X509(VNR_STORE_INFO_get0_CERT(info), &der);
        if (n > 0) out.emplace_back(der, der + n);
        VNR_free(der);
        VNR_STORE_INFO_free(info);
    }
    VNR_STORE_close_and_free(ctx);
    return out;
}

std::vector<bytes> gnutls_certificates(const std::string &pem) {
    std::vector<bytes> out;
    // The datum has a non-const data pointer, hence the cast; it borrows the bytes of pem, which
    // must stay alive through the import.
    gnutls_datum_t in = {reinterpret_cast<unsigned char *>(const_cast<char *>(pem.data())),
                         static_cast<unsigned>(pem.size())};
    gnutls_x509_crt_t *crts = nullptr;
    unsigned n = 0;
    // The import allocates the array as well as the certificates in it, so each certificate is
    // deinitialised in the loop and the array is freed after it.
    if (gnutls_x509_crt_list_import2(&crts, &n, &in, GNUTLS_X509_FMT_PEM, 0) < 0) return out;
    for (unsigned i = 0; i < n; ++i) {
        gnutls_datum_t der = {nullptr, 0};
        // A certificate that fails to export is left out, which shows up as a shorter list in the
        // comparison. On success der.data is a new buffer that belongs to this function.
        if (gnutls_x509_crt_export2(crts[i], GNUTLS_X509_FMT_DER, &der) == 0) out.emplace_back(der.data, der.data + der.size);
        gnutls_free(der.data);
        gnutls_x509_crt_deinit(crts[i]);
    }
    gnutls_free(crts);
    return out;
}

std::vector<bytes> botan_certificates(const char *path) {
    std::vector<bytes> out;
    Botan::DataSource_Stream src(path);
    // Constructing a certificate consumes the next one from the stream, so the loop needs no
    // index. A certificate that Botan refuses also ends it early, and the shorter list then fails
    // the comparison.
    while (!src.end_of_data()) {
        try {
            Botan::X509_Certificate c(src);
            const std::vector<uint8_t> der = c.BER_encode();
            out.emplace_back(der.begin(), der.end());
        } catch (const Botan::Exception &) {
            break;  // the bundle's trailing text
        }
    }
    return out;
}

// Turns each DER certificate into the hex of its SHA-256, 32 bytes as 64 digits, so that the list
// can be compared with the lines the Go program prints.
std::vector<std::string> digests(const std::vector<bytes> &certs) {
    std::vector<std::string> out;
    for (const bytes &c : certs) {
        unsigned char md[32];
        gnutls_hash_fast(GNUTLS_DIG_SHA256, c.data(), c.size(), md);
        out.push_back(vnrtest::vectors::to_hex(bytes(md, md + sizeof md)));
    }
    return out;
}

class StorePeerTest : public vnrtest::BuiltinProvidersTest {};

TEST_F(StorePeerTest, TheCaBundleComesOutAsThePeersReadIt) {
    if (access(kBundle, R_OK) != 0) GTEST_SKIP() << kBundle << " not found";
    int failed = 0;
    const std::vector<bytes> ours = store_certificates(kBundle, &failed);
    EXPECT_EQ(0, failed);
    // The queue is emptied once the loads are over, so entries they may have left do not stay
    // behind for later code.
    ERR_clear_queue();
    // Without this check an empty store result would equal the empty list that the GnuTLS helper
    // returns when its import fails, and the comparison would pass without testing anything.
    ASSERT_FALSE(ours.empty());
    const std::string pem = vnrtest::slurp_file(kBundle);
    EXPECT_EQ(gnutls_certificates(pem), ours) << "GnuTLS";
    EXPECT_EQ(botan_certificates(kBundle), ours) << "Botan";
    if (vnrtest::have_peer_program(VNR_STOREPEER)) {
        std::vector<std::string> go;
        // The program's output is read as one digest per line, in bundle order; blank lines are
        // dropped before the comparison.
        std::istringstream lines(vnrtest::command_output(std::string(VNR_STOREPEER) + " digests " + kBundle));
        for (std::string l; std::getline(lines, l);)
            if (!l.empty()) go.push_back(l);
        EXPECT_EQ(go, digests(ours)) << "Go";
    }
}

// A pass phrase handed to the store through a wrapped PEM-style callback.
int give_pass(char *buf, int size, int, void *u) {
    // The user pointer is the pass phrase given to VNR_STORE_open. The result is its length
    // without a terminator, 15 for "store test pass", so a phrase that exactly fills buf still
    // fits; a longer one returns -1 instead of being cut short.
    const char *p = static_cast<const char *>(u);
    const int n = static_cast<int>(std::strlen(p));
    if (n > size) return -1;
    std::memcpy(buf, p, static_cast<size_t>(n));
    return n;
}

TEST_F(StorePeerTest, CerttoolsPkcs8KeysLoadAsTheirKeys) {
    if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool not found";
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string key = dir.file("k.pem"), pub = dir.file("pub.pem");
    struct Case {
        // An empty password asks certtool for a plain PKCS#8 file, and any other for an encrypted
        // one.
        const char *what, *keygen, *password;
    } cases[] = {
        {"EC, plain", "--key-type ecdsa --curve secp256r1", ""},
        {"EC, under a pass phrase", "--key-type ecdsa --curve secp256r1", "store test pass"},
        {"RSA, under a pass phrase", "--key-type rsa --bits 2048", "another one"},
        {"Ed25519, plain", "--key-type ed25519", ""},
    };
    // One wrapper serves all the cases, since the pass phrase travels with each open as its user
    // data. It is destroyed after the loop, when the sessions that used it are closed.
    UI_METHOD *ui = UI_UTIL_wrap_read_pem_callback(give_pass, 0);
    ASSERT_NE(nullptr, ui);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const std::string p8 = dir.file("p8.pem");
        // The key must exist before the next two commands read it, and each case overwrites the
        // same files. Input comes from /dev/null so that a prompt cannot hang the test.
        vnrtest::command_output(std::string("certtool --generate-privkey ") + c.keygen + " --no-text --outfile " + key +
                                " </dev/null");
        // The quotes keep a phrase with spaces as one argument, and keep an empty one present as
        // an argument.
        vnrtest::command_output("certtool --to-p8 --load-privkey " + key + " --password '" + c.password +
                                "' --no-text --outfile " + p8 + " </dev/null");
        // The public key is taken from the original key and not from the PKCS#8 file, so the
        // expected value does not depend on the file being loaded.
        vnrtest::command_output("certtool --load-privkey " + key + " --pubkey-info --no-text --outfile " + pub +
                                " </dev/null");
        const std::string p8_text = vnrtest::slurp_file(p8);
        // Confirms that certtool wrote the intended form: the PEM label contains ENCRYPTED exactly
        // when the case has a pass phrase. Otherwise an encrypted case could pass on a plain file.
        EXPECT_EQ(c.password[0] != '\0', p8_text.find("ENCRYPTED") != std::string::npos);

        VNR_STORE_CTX *ctx =
            VNR_STORE_open(p8.c_str(), ui, const_cast<char *>(c.password), nullptr, nullptr);
        ASSERT_NE(nullptr, ctx);
        VNR_STORE_INFO *info = VNR_STORE_load(ctx);
        ASSERT_NE(nullptr, info);
        EXPECT_EQ(VNR_STORE_INFO_PKEY, VNR_STORE_INFO_get_type(info));
        EXPECT_STREQ("Pkey", VNR_STORE_INFO_type_string(VNR_STORE_INFO_get_type(info)));

        const std::string pub_text = vnrtest::slurp_file(pub);
        // The memory BIO reads pub_text in place, so the string must outlive it.
        BIO *b = BIO_new_mem_buf(pub_text.data(), static_cast<int>(pub_text.size()));
        EVP_PKEY *theirs = PEM_read_bio_PUBKEY(b, nullptr, nullptr, nullptr);
        BIO_free(b);
        ASSERT_NE(nullptr, theirs);
        // The comparison covers the public parts, and 1 means equal. The store's key is borrowed
        // from info, while theirs is owned here and freed separately.
        EXPECT_EQ(1, EVP_PKEY_eq(VNR_STORE_INFO_get0_PKEY(info), theirs));
        EVP_PKEY_free(theirs);
        VNR_STORE_INFO_free(info);
        // The file holds one key, so a second load gives nothing and the session is then at its
        // end.
        EXPECT_EQ(nullptr, VNR_STORE_load(ctx));
        EXPECT_EQ(1, VNR_STORE_eof(ctx));
        VNR_STORE_close_and_free(ctx);
    }
    UI_destroy_method(ui);
}

// A PKCS#12 container is not opened through a store yet: certtool's, with a
// key and its certificate, ends its load with "unsupported".
TEST_F(StorePeerTest, APkcs12FileEndsWithUnsupported) {
    if (!vnrtest::on_path("certtool")) GTEST_SKIP() << "certtool not found";
    vnrtest::ScratchDir dir;
    ASSERT_TRUE(dir.ok());
    const std::string key = dir.file("k.pem"), cert = dir.file("c.pem"), p12 = dir.file("b.p12");
    const std::string tmpl = dir.file("t.cfg");
    // The temporary stream is closed at the end of this statement, so the template is complete on
    // disk before certtool reads it.
    std::ofstream(tmpl) << "cn = store test\nexpiration_days = 30\n";
    vnrtest::command_output("certtool --generate-privkey --key-type ecdsa --no-text --outfile " + key + " </dev/null");
    vnrtest::command_output("certtool --generate-self-signed --load-privkey " + key + " --template " + tmpl +
                            " --no-text --outfile " + cert + " </dev/null");
    vnrtest::command_output("certtool --to-p12 --load-privkey " + key + " --load-certificate " + cert +
                            " --p12-name x --password secret --outder --outfile " + p12 + " </dev/null");
    // Opening succeeds because the file itself is readable; the refusal comes with the first load.
    VNR_STORE_CTX *ctx = VNR_STORE_open(p12.c_str(), nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, ctx);
    EXPECT_EQ(nullptr, VNR_STORE_load(ctx));
    EXPECT_EQ(1, VNR_STORE_error(ctx));
    bool unsupported = false;
    // The whole queue is drained because the "unsupported" entry need not be the oldest one; code
    // 0 means that the queue is empty.
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        unsupported = unsupported || (ERR_LIB_STORE == vnr_err_code_lib(c) && vnr_err_code_reason(c) == ERR_R_UNSUPPORTED);
    EXPECT_TRUE(unsupported);
    VNR_STORE_close_and_free(ctx);
}

}  // namespace

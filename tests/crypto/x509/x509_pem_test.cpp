// Certificates, trusted certificates and revocation lists as PEM blocks:
// Botan's files read to the DER of their blocks, write back to blocks that
// read to the same DER, and each reader takes the labels it should.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "bio_helpers.h"
#include "cert_files.h"
#include "dravik/bio_transport.h"
#include "dravik/x509.h"
#include "test_helpers.h"

namespace {

using certfiles::bytes;

class X509Pem : public vnrtest::QueueCheckedTest {};

const std::string kDir = VNR_BOTAN_X509_DATA;

// A memory transport over its own copy of the input (a read-only memory
// transport reads the caller's bytes in place), or an empty one to write.
struct Bio {
    bytes data;
    BIO *b;
    explicit Bio(bytes in) : data(std::move(in)), b(BIO_new_mem_buf(data.data(), int(data.size()))) {}
    explicit Bio(const std::string &text) : Bio(bytes(text.begin(), text.end())) {}
    Bio() : b(BIO_new(BIO_mem_method())) {}
    ~Bio() { BIO_free(b); }
};

template <class T>
bytes der(const T *x, int (*i2d)(const T *, unsigned char **)) {
    unsigned char *out = nullptr;
    const int n = i2d(x, &out);
    bytes b;
    if (n > 0) b.assign(out, out + n);
    CRYPTO_dealloc(out, nullptr, 0);
    return b;
}

// What a writer put into a memory transport (read out of it).
std::string text_of(BIO *b) { return vnrtest::drain(b); }

// A block of the given label around the DER (64 Base64 characters a line).
std::string block(const std::string &label, const bytes &d) {
    Bio out;
    EXPECT_GT(PEM_write_bio(out.b, label.c_str(), "", d.data(), long(d.size())), 0);
    return text_of(out.b);
}

TEST_F(X509Pem, CertificatesReadAndWriteBack) {
    for (const char *file : {"misc/contains_utf8string.pem", "misc/contains_bmpstring.pem", "misc/aruba.pem"}) {
        SCOPED_TRACE(file);
        const bytes want = certfiles::der_of(kDir + "/" + file);
        Bio in(certfiles::read_file(kDir + "/" + file));
        X509 *x = PEM_read_bio_X509(in.b, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, x);
        EXPECT_EQ(want, der(x, i2d_X509));
        Bio out;
        ASSERT_EQ(1, PEM_write_bio_X509(out.b, x));
        const std::string pem = text_of(out.b);
        EXPECT_EQ(0u, pem.find("-----BEGIN CERTIFICATE-----\n"));
        Bio back(pem);
        X509 *again = PEM_read_bio_X509(back.b, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(want, der(again, i2d_X509));
        X509_free(again);
        X509_free(x);
    }
}

TEST_F(X509Pem, LabelsEachReaderTakes) {
    const bytes cert = certfiles::der_of(kDir + "/misc/contains_utf8string.pem");
    // The old label reads as a certificate; a plain certificate reads as a
    // trusted one without trust settings.
    Bio old(block("X509 CERTIFICATE", cert));
    X509 *x = PEM_read_bio_X509(old.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, x);
    X509_free(x);
    Bio plain(block("CERTIFICATE", cert));
    x = PEM_read_bio_X509_trusted(plain.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, x);
    EXPECT_EQ(0, X509_trusted(x));
    X509_free(x);
    // A list is no certificate.
    Bio crl(certfiles::read_file(kDir + "/misc/crl_number_160bit.pem"));
    EXPECT_EQ(nullptr, PEM_read_bio_X509(crl.b, nullptr, nullptr, nullptr));
    ERR_clear_queue();
}

TEST_F(X509Pem, TrustedCertificateKeepsItsTrustSettings) {
    Bio in(certfiles::read_file(kDir + "/misc/contains_utf8string.pem"));
    X509 *x = PEM_read_bio_X509(in.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, x);
    ASSERT_EQ(1, X509_alias_set1(x, reinterpret_cast<const unsigned char *>("friend"), 6));
    Bio out;
    ASSERT_EQ(1, PEM_write_bio_X509_trusted(out.b, x));
    const std::string pem = text_of(out.b);
    EXPECT_EQ(0u, pem.find("-----BEGIN TRUSTED CERTIFICATE-----\n"));
    Bio back(pem);
    X509 *again = PEM_read_bio_X509_trusted(back.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, again);
    int len = 0;
    const unsigned char *alias = X509_alias_get0(again, &len);
    ASSERT_NE(nullptr, alias);
    EXPECT_EQ("friend", std::string(reinterpret_cast<const char *>(alias), size_t(len)));
    EXPECT_EQ(der(x, i2d_X509_AUX), der(again, i2d_X509_AUX));
    X509_free(again);
    X509_free(x);
}

TEST_F(X509Pem, RevocationListsReadAndWriteBack) {
    const std::string file = kDir + "/misc/crl_number_160bit.pem";
    const bytes want = certfiles::der_of(file);
    Bio in(certfiles::read_file(file));
    X509_CRL *crl = PEM_read_bio_X509_CRL(in.b, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, crl);
    EXPECT_EQ(want, der(crl, i2d_X509_CRL));
    Bio out;
    ASSERT_EQ(1, PEM_write_bio_X509_CRL(out.b, crl));
    const std::string pem = text_of(out.b);
    EXPECT_EQ(0u, pem.find("-----BEGIN X509 CRL-----\n"));
    Bio back(pem);
    X509_CRL *slot = nullptr;
    X509_CRL *again = PEM_read_bio_X509_CRL(back.b, &slot, nullptr, nullptr);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(again, slot);
    EXPECT_EQ(want, der(again, i2d_X509_CRL));
    X509_CRL_free(again);
    X509_CRL_free(crl);
}

}  // namespace

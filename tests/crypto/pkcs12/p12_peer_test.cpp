// PKCS#12 password-based encryption against GnuTLS on random passwords:
// keys we encrypt under the PKCS#12 schemes (RFC 7292 appendix C: triple
// DES, RC2-40 and RC4-128 with SHA-1) with random UTF-8 passwords (ASCII,
// Latin-1 letters, CJK characters and characters beyond U+FFFF, which
// become surrogate pairs), salts and counts, GnuTLS opens to the same key;
// and keys GnuTLS encrypts with random passwords we open.  The key is the
// fixture key of tests/data/pkcs12 (GnuTLS's own plain form).

#include "p12_test_util.h"
#include "test_helpers.h"
#include "vectors.h"

#include "dravik/pkcs12.h"
#include "dravik/provider.h"

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace vectors = vnrtest::vectors;
using bytes = std::vector<unsigned char>;

namespace {

using p12test::read_file;

using p12test::append_utf8;

// A password GnuTLS's normalisation (RFC 8265's OpaqueString: NFC, no
// controls) leaves as it is: printable ASCII, precomposed Latin-1 letters,
// CJK ideographs and emoji.
std::string random_password(std::mt19937 &rng) {
    static const uint32_t kRanges[][2] = {{0x21, 0x7e}, {0xc0, 0xff}, {0x4e00, 0x4fff}, {0x1f600, 0x1f64f}};
    std::string s;
    const int n = 1 + static_cast<int>(rng() % 16);
    for (int i = 0; i < n; ++i) {
        const auto &r = kRanges[rng() % 4];
        uint32_t cp = r[0] + rng() % (r[1] - r[0] + 1);
        if (cp == 0xd7 || cp == 0xf7) cp = 'x';  // symbols, not letters
        append_utf8(s, cp);
    }
    return s;
}

class P12PeerTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(nullptr, "default"));
        ASSERT_NE(nullptr, legacy = VNR_PROVIDER_load(nullptr, "legacy"));
        ASSERT_EQ(0, gnutls_global_init());
        plain = read_file("plain.p8.der");
        ASSERT_FALSE(plain.empty());
    }
    void TearDown() override {
        gnutls_global_deinit();
        VNR_PROVIDER_unload(legacy);
        VNR_PROVIDER_unload(deflt);
        QueueCheckedTest::TearDown();
    }
    // GnuTLS's plain PKCS#8 of the key it reads from der with pass, or
    // empty.
    static bytes gnutls_open(const bytes &der, const std::string &pass) {
        gnutls_x509_privkey_t key;
        if (gnutls_x509_privkey_init(&key) != 0) return {};
        gnutls_datum_t in{const_cast<unsigned char *>(der.data()), static_cast<unsigned int>(der.size())};
        bytes out;
        gnutls_datum_t p8{};
        if (gnutls_x509_privkey_import_pkcs8(key, &in, GNUTLS_X509_FMT_DER, pass.c_str(), 0) == 0 &&
            gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN, &p8) == 0) {
            out.assign(p8.data, p8.data + p8.size);
            gnutls_free(p8.data);
        }
        gnutls_x509_privkey_deinit(key);
        return out;
    }
    VNR_PROVIDER *deflt = nullptr, *legacy = nullptr;
    bytes plain;
};

TEST_F(P12PeerTest, GnutlsOpensOurs) {
    const unsigned char *pp = plain.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &pp, static_cast<long>(plain.size()));
    ASSERT_NE(nullptr, p8);
    std::mt19937 rng(7292);
    const int kSchemes[] = {146, 149, 144};
    for (int round = 0; round < 300; ++round) {
        const std::string pass = random_password(rng);
        const int nid = kSchemes[round % 3];
        const bytes salt = vnrtest::random_bytes(rng, 1 + rng() % 20);
        const int iter = 1 + static_cast<int>(rng() % 40);
        X509_SIG *sig = PKCS8_encrypt(nid, nullptr, pass.c_str(), -1, salt.data(), static_cast<int>(salt.size()),
                                      iter, p8);
        ASSERT_NE(nullptr, sig) << round;
        unsigned char *der = nullptr;
        const int n = i2d_X509_SIG(sig, &der);
        ASSERT_GT(n, 0);
        EXPECT_EQ(vectors::to_hex(plain), vectors::to_hex(gnutls_open(bytes(der, der + n), pass)))
            << "round " << round << ", scheme " << nid << ", password " << vectors::to_hex(bytes(pass.begin(), pass.end()));
        CRYPTO_dealloc(der, __FILE__, __LINE__);
        X509_SIG_free(sig);
    }
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// GnuTLS writes its PKCS#12 scheme with 600000 iterations: two rounds.
TEST_F(P12PeerTest, WeOpenGnutls) {
    std::mt19937 rng(5958);
    gnutls_x509_privkey_t key;
    ASSERT_EQ(0, gnutls_x509_privkey_init(&key));
    gnutls_datum_t in{plain.data(), static_cast<unsigned int>(plain.size())};
    ASSERT_EQ(0, gnutls_x509_privkey_import_pkcs8(key, &in, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN));
    for (int round = 0; round < 2; ++round) {
        const std::string pass = random_password(rng);
        gnutls_datum_t enc{};
        ASSERT_EQ(0, gnutls_x509_privkey_export2_pkcs8(key, GNUTLS_X509_FMT_DER, pass.c_str(),
                                                       GNUTLS_PKCS_PKCS12_3DES, &enc));
        const unsigned char *p = enc.data;
        X509_SIG *sig = d2i_X509_SIG(nullptr, &p, enc.size);
        gnutls_free(enc.data);
        ASSERT_NE(nullptr, sig);
        PKCS8_PRIV_KEY_INFO *back = PKCS8_decrypt(sig, pass.c_str(), -1);
        ASSERT_NE(nullptr, back) << vectors::to_hex(bytes(pass.begin(), pass.end()));
        unsigned char *der = nullptr;
        const int n = i2d_PKCS8_PRIV_KEY_INFO(back, &der);
        EXPECT_EQ(vectors::to_hex(plain), vectors::to_hex(bytes(der, der + n)));
        CRYPTO_dealloc(der, __FILE__, __LINE__);
        PKCS8_PRIV_KEY_INFO_free(back);
        X509_SIG_free(sig);
    }
    gnutls_x509_privkey_deinit(key);
}

}  // namespace

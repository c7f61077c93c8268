// Signed public keys and challenges: signing and verifying with RSA, P-256
// and Ed25519 keys (a changed challenge refused), the Base64 text both ways
// back to the same DER, bad Base64 refused with its reason, and the SPKACs
// Go built and signed (tests/data/spkac/gen.go) read and verified; and the
// certificate type of certificates over every key family the bits name,
// signed by each signer family.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_time.h"
#include "dravik/x509_spki.h"
#include "dravik/x509err.h"
#include "internal/mem.h"
#include "spki_checks.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::take_newest_reason;

bytes read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

struct pkey_free {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using pkey_ptr = std::unique_ptr<EVP_PKEY, pkey_free>;
struct spki_free {
    void operator()(NETSCAPE_SPKI *s) const { NETSCAPE_SPKI_free(s); }
};
using spki_ptr = std::unique_ptr<NETSCAPE_SPKI, spki_free>;
struct x509_free {
    void operator()(X509 *x) const { X509_free(x); }
};
using x509_ptr = std::unique_ptr<X509, x509_free>;
struct text_free {
    void operator()(char *t) const { VNR_free(t); }
};
using text_ptr = std::unique_ptr<char, text_free>;

// A PKCS #8 private key of tests/data/keys (Go's and GnuTLS certtool's).
pkey_ptr key(const char *name) {
    const bytes der = read_file(std::string(VNR_KEY_TEST_DATA) + "/" + name);
    const unsigned char *p = der.data();
    return pkey_ptr(d2i_AutoPrivateKey(nullptr, &p, long(der.size())));
}

bytes der_of(const NETSCAPE_SPKI *s) {
    unsigned char *out = nullptr;
    const int n = i2d_NETSCAPE_SPKI(s, &out);
    if (n <= 0) return {};
    bytes b(out, out + n);
    VNR_free(out);
    return b;
}

// A signed key of the key with the challenge, signed with md.
spki_ptr make_spki(EVP_PKEY *k, const char *challenge, const EVP_MD *md) {
    spki_ptr s(NETSCAPE_SPKI_new());
    if (!s || !NETSCAPE_SPKI_set_pubkey(s.get(), k)) return nullptr;
    if (!ASN1_STRING_set(s->spkac->challenge, challenge, -1)) return nullptr;
    if (NETSCAPE_SPKI_sign(s.get(), k, md) <= 0) return nullptr;
    return s;
}

class SpkiTest : public vnrtest::QueueCheckedTest {};

TEST_F(SpkiTest, SignVerifyAndTheBase64Form) {
    struct Row {
        const char *key;
        const EVP_MD *md;
    };
    const Row rows[] = {
        {"go-rsa2048-p8.der", EVP_sha256()},
        {"go-ec-p256-p8.der", EVP_sha256()},
        {"go-ed25519-p8.der", nullptr},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.key);
        pkey_ptr k = key(row.key);
        ASSERT_NE(nullptr, k);
        spki_ptr s = make_spki(k.get(), "challenge text", row.md);
        ASSERT_NE(nullptr, s);

        // The key it carries is the signer's, and verifies it.
        pkey_ptr got(NETSCAPE_SPKI_get_pubkey(s.get()));
        ASSERT_NE(nullptr, got);
        EXPECT_EQ(1, EVP_PKEY_eq(got.get(), k.get()));
        EXPECT_EQ(1, NETSCAPE_SPKI_verify(s.get(), got.get()));

        // Base64 and back: the same DER, still verifying.
        const bytes der = der_of(s.get());
        text_ptr b64(NETSCAPE_SPKI_b64_encode(s.get()));
        ASSERT_NE(nullptr, b64);
        EXPECT_EQ((der.size() + 2) / 3 * 4, std::string(b64.get()).size());
        spki_ptr back(NETSCAPE_SPKI_b64_decode(b64.get(), -1));
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(der, der_of(back.get()));
        EXPECT_EQ(1, NETSCAPE_SPKI_verify(back.get(), k.get()));
        // With an explicit length the text need not end in a NUL.
        std::string padded = std::string(b64.get()) + "garbage";
        spki_ptr sized(NETSCAPE_SPKI_b64_decode(padded.data(), int(std::string(b64.get()).size())));
        ASSERT_NE(nullptr, sized);
        EXPECT_EQ(der, der_of(sized.get()));

        // A changed challenge no longer verifies.
        ASSERT_EQ(1, ASN1_STRING_set(back->spkac->challenge, "challenge texT", -1));
        EXPECT_GE(0, NETSCAPE_SPKI_verify(back.get(), k.get()));
        ERR_clear_queue();
    }

    // A key of another holder does not verify.
    pkey_ptr rsa = key("go-rsa2048-p8.der"), ec = key("go-ec-p256-p8.der");
    spki_ptr s = make_spki(rsa.get(), "x", EVP_sha256());
    ASSERT_NE(nullptr, s);
    EXPECT_GE(0, NETSCAPE_SPKI_verify(s.get(), ec.get()));
    ERR_clear_queue();
}

TEST_F(SpkiTest, BadBase64Refused) {
    pkey_ptr k = key("go-ec-p256-p8.der");
    spki_ptr s = make_spki(k.get(), "c", EVP_sha256());
    ASSERT_NE(nullptr, s);
    text_ptr b64(NETSCAPE_SPKI_b64_encode(s.get()));
    const std::string good(b64.get());
    ASSERT_GT(good.size(), 20u);
    const std::string bad[] = {
        good.substr(0, 10) + "*" + good.substr(11),  // a character outside the alphabet
        "!" + good.substr(1),
        good.substr(0, 10) + "\x80" + good.substr(11),
        good.substr(0, good.size() - 1),  // not a whole number of groups
    };
    for (const std::string &text : bad) {
        SCOPED_TRACE(text);
        EXPECT_EQ(nullptr, NETSCAPE_SPKI_b64_decode(text.c_str(), int(text.size())));
        EXPECT_EQ(std::make_pair(int(ERR_LIB_X509), int(X509_R_BASE64_DECODE_ERROR)), take_newest_reason());
    }
    // Good Base64 that is no signed key: refused by the decoder, not as Base64.
    EXPECT_EQ(nullptr, NETSCAPE_SPKI_b64_decode("MAMCAQU=", 0));
    EXPECT_NE(int(X509_R_BASE64_DECODE_ERROR), take_newest_reason().second);

    // Null objects.
    EXPECT_EQ(nullptr, NETSCAPE_SPKI_get_pubkey(nullptr));
    EXPECT_EQ(0, NETSCAPE_SPKI_set_pubkey(nullptr, k.get()));
    NETSCAPE_SPKI empty{};
    EXPECT_EQ(nullptr, NETSCAPE_SPKI_get_pubkey(&empty));
    EXPECT_EQ(0, NETSCAPE_SPKI_set_pubkey(&empty, k.get()));
}

// SPKACs Go built and signed: they read from their Base64 line, encode to
// Go's DER byte for byte, and verify under their own key.
TEST_F(SpkiTest, GoMadeSpkacsVerify) {
    struct Row {
        const char *file;
        const char *challenge;
        int key_id;
    };
    const Row rows[] = {
        {"go_rsa.b64", "go-rsa-challenge", 6},
        {"go_p256.b64", "go-p256-challenge", 408},
        {"go_ed25519.b64", "go-ed25519-challenge", 1087},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.file);
        bytes text = read_file(std::string(VNR_SPKAC_DATA) + "/" + row.file);
        ASSERT_FALSE(text.empty());
        text.push_back(0);
        // The line ends in a line feed, which the decoder passes over.
        spki_ptr s(NETSCAPE_SPKI_b64_decode(reinterpret_cast<const char *>(text.data()), 0));
        ASSERT_NE(nullptr, s);
        EXPECT_EQ(row.challenge, std::string(reinterpret_cast<const char *>(s->spkac->challenge->data),
                                             size_t(s->spkac->challenge->length)));
        pkey_ptr k(NETSCAPE_SPKI_get_pubkey(s.get()));
        ASSERT_NE(nullptr, k);
        EXPECT_EQ(row.key_id, EVP_PKEY_get_id(k.get()));
        EXPECT_EQ(1, NETSCAPE_SPKI_verify(s.get(), k.get()));
    }
    const bytes go_der = read_file(std::string(VNR_SPKAC_DATA) + "/go_rsa.der");
    const unsigned char *p = go_der.data();
    spki_ptr s(d2i_NETSCAPE_SPKI(nullptr, &p, long(go_der.size())));
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(go_der, der_of(s.get()));
    text_ptr b64(NETSCAPE_SPKI_b64_encode(s.get()));
    bytes go_text = read_file(std::string(VNR_SPKAC_DATA) + "/go_rsa.b64");
    ASSERT_EQ('\n', go_text.back());
    go_text.pop_back();
    EXPECT_EQ(std::string(go_text.begin(), go_text.end()), std::string(b64.get()));
}

// A certificate over subject_key signed by signer_key (with md).
x509_ptr cert(EVP_PKEY *subject_key, EVP_PKEY *signer_key, const EVP_MD *md) {
    x509_ptr x(X509_new());
    if (!x || !X509_set_pubkey(x.get(), subject_key)) return nullptr;
    ASN1_INTEGER_assign_long(X509_get_serialNumber(x.get()), 7);
    ASN1_TIME *t = ASN1_TIME_new();
    ASN1_TIME_assign(t, 1700000000);
    X509_set1_notBefore(x.get(), t);
    X509_set1_notAfter(x.get(), t);
    ASN1_TIME_free(t);
    if (X509_sign(x.get(), signer_key, md) <= 0) return nullptr;
    return x;
}

TEST_F(SpkiTest, CertificateType) {
    pkey_ptr rsa = key("go-rsa2048-p8.der"), pss = key("gnutls-rsapss2048-p8.der"), dsa = key("go-dsa2048-p8.der"),
             ec = key("go-ec-p256-p8.der"), ed25519 = key("go-ed25519-p8.der"), ed448 = key("go-ed448-p8.der"),
             dh = key("go-dh2048-p8.der"), x25519 = key("go-x25519-p8.der");
    for (EVP_PKEY *k : {rsa.get(), pss.get(), dsa.get(), ec.get(), ed25519.get(), ed448.get(), dh.get(), x25519.get()})
        ASSERT_NE(nullptr, k);

    struct Row {
        const char *what;
        EVP_PKEY *subject;
        EVP_PKEY *signer;
        const EVP_MD *md;
        int type;
    };
    const Row rows[] = {
        {"RSA under an EC issuer", rsa.get(), ec.get(), EVP_sha256(), 0x431},
        {"X25519 under RSA", x25519.get(), rsa.get(), EVP_sha256(), 0x100},
        {"RSA under RSA", rsa.get(), rsa.get(), EVP_sha256(), 0x131},
        {"RSA-PSS key; a PSS signer adds no bit", pss.get(), pss.get(), EVP_sha256(), 0x11},
        {"DSA under DSA", dsa.get(), dsa.get(), EVP_sha256(), 0x212},
        {"EC under EC", ec.get(), ec.get(), EVP_sha256(), 0x458},
        {"Ed25519 under Ed25519", ed25519.get(), ed25519.get(), nullptr, 0x10},
        {"Ed448 under DSA", ed448.get(), dsa.get(), EVP_sha256(), 0x210},
        {"DH under EC", dh.get(), ec.get(), EVP_sha256(), 0x444},
        {"X25519 under Ed448", x25519.get(), ed448.get(), nullptr, 0},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        x509_ptr x = cert(row.subject, row.signer, row.md);
        ASSERT_NE(nullptr, x);
        EXPECT_EQ(row.type, X509_certificate_type(x.get(), nullptr));
    }

    // A given key stands in for the certificate's own; the signer bits still
    // come from the certificate's signature.
    x509_ptr x = cert(rsa.get(), ec.get(), EVP_sha256());
    ASSERT_NE(nullptr, x);
    EXPECT_EQ(0x458, X509_certificate_type(x.get(), ec.get()));
    EXPECT_EQ(0x400, X509_certificate_type(x.get(), x25519.get()));

    // No certificate, or a certificate without a key: 0 even with a
    // signature.
    EXPECT_EQ(0, X509_certificate_type(nullptr, rsa.get()));
    x509_ptr keyless(X509_new());
    ASSERT_NE(nullptr, keyless);
    EXPECT_EQ(0, X509_certificate_type(keyless.get(), nullptr));
    ERR_clear_queue();
}

}  // namespace

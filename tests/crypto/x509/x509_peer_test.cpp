// Certificates exchanged with independent implementations (native leg):
// self-signed RSA-2048, RSA-PSS, P-256, P-384, Ed25519 and Ed448
// certificates made at test time by GnuTLS's certtool and by the botan
// command (Botan 2 makes no Ed448 keys) in a scratch directory decode and
// re-encode byte for byte, verify under their own key (and not after one
// flipped signature bit), agree field by field with Go's
// x509.ParseCertificate (serial, raw names, validity, SubjectPublicKeyInfo,
// every extension's OID, critical flag and value), and digest to nettle's
// SHA-1 and SHA-256 of their DER; certificates signed here with each key
// type verify with Go and with GnuTLS.

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>
#include <nettle/sha1.h>
#include <nettle/sha2.h>

#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "dravik/x509.h"
#include "internal/asn1_string.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "der_bytes.h"
#include "peer_commands.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::to_hex;

// Lets cert_ptr release its certificate on every way out of a scope, including the early return
// that a failed ASSERT makes.
struct cert_free {
    void operator()(X509 *x) const { X509_free(x); }
};
using cert_ptr = std::unique_ptr<X509, cert_free>;

bytes as_bytes(const std::string &s) { return bytes(s.begin(), s.end()); }

// What this library reads of a certificate, in certpeer's "parse" form.
std::string fields_here(const X509 *x) {
    // The integer is encoded in two passes: with a null destination the call only reports the
    // length, then it writes through c. The writer takes the address of its pointer, so c is a
    // separate variable and serial's own storage pointer is left alone.
    unsigned char *c = nullptr;
    const int n = vnr_i2c_ASN1_INTEGER(&x->cert_info.serialNumber, nullptr);
    // A zero or negative length becomes an empty vector. Without the test, a negative n would turn
    // into a huge size_t.
    bytes serial(size_t(n > 0 ? n : 0));
    c = serial.data();
    vnr_i2c_ASN1_INTEGER(&x->cert_info.serialNumber, &c);
    // timegm reads the broken-down time as UTC, so the seconds do not depend on the machine's time
    // zone as they would with mktime. A time that cannot be converted shows as "?" in its field.
    const auto unix_of = [](const ASN1_TIME *t) {
        struct tm tm = {};
        if (!ASN1_TIME_to_tm(t, &tm)) return std::string("?");
        return std::to_string(static_cast<long long>(timegm(&tm)));
    };
    std::string exts;
    for (int i = 0; i < X509_get_ext_count(x); i++) {
        const X509_EXTENSION *e = X509_get_ext(x, i);
        char oid[128];
        // The final 1 asks for the dotted number even when the library knows a name for the OID,
        // so the text does not depend on its name table.
        OBJ_obj2text(oid, sizeof oid, X509_EXTENSION_get_object(e), 1);
        const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(e);
        if (!exts.empty()) exts += ",";
        exts += std::string(oid) + "/" + (X509_EXTENSION_get_critical(e) ? "1" : "0") + "/" +
                to_hex(bytes(v->data, v->data + v->length));
    }
    // The result is compared with Go's reply as one string, so field order, single spaces and the
    // "-" for no extensions are all part of the format. A change here needs the same change in
    // certpeer.
    return to_hex(serial) + " " + to_hex(vnrtest::der_allocated(x->cert_info.issuer, i2d_X509_NAME)) + " " +
           to_hex(vnrtest::der_allocated(x->cert_info.subject, i2d_X509_NAME)) + " " + unix_of(X509_get0_notBefore(x)) + " " +
           unix_of(X509_get0_notAfter(x)) + " " + to_hex(vnrtest::der_allocated(X509_get_X509_PUBKEY(x), i2d_X509_PUBKEY)) + " " +
           (exts.empty() ? "-" : exts);
}

// Gives the test a digest computed outside this library, so X509_digest is not checked against its
// own code.
bytes nettle_sha1(const bytes &b) {
    sha1_ctx c;
    sha1_init(&c);
    sha1_update(&c, b.size(), b.data());
    bytes out(SHA1_DIGEST_SIZE);
    sha1_digest(&c, out.size(), out.data());
    return out;
}

bytes nettle_sha256(const bytes &b) {
    sha256_ctx c;
    sha256_init(&c);
    sha256_update(&c, b.size(), b.data());
    bytes out(SHA256_DIGEST_SIZE);
    sha256_digest(&c, out.size(), out.data());
    return out;
}

// GnuTLS's verdict on a self-signed certificate's signature.
bool gnutls_verifies(const bytes &der) {
    gnutls_x509_crt_t crt;
    if (gnutls_x509_crt_init(&crt) < 0) return false;
    // The datum borrows der's bytes, so der must outlive the import. The cast is there because
    // gnutls_datum_t holds a non-const pointer.
    gnutls_datum_t d = {const_cast<unsigned char *>(der.data()), unsigned(der.size())};
    // Starts non-zero, so the result can be true only if GnuTLS itself writes a zero status.
    unsigned status = 1;
    // The certificate is passed as its own one-entry CA list. A return of 0 from the verify call
    // means only that the check ran; the verdict is in status, so both are tested. Time checks are
    // off, which leaves validity dates out of the result.
    const bool ok = gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) == 0 &&
                    gnutls_x509_crt_verify(crt, &crt, 1, GNUTLS_VERIFY_DISABLE_TIME_CHECKS, &status) == 0 &&
                    status == 0;
    gnutls_x509_crt_deinit(crt);
    return ok;
}

// Skips a test that lacks the Go peer or a scratch directory, because a skip in SetUp keeps the
// test body from running. The directory is a member, so it is already constructed when SetUp asks
// whether it is usable.
class X509Peer : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        if (!vnrtest::have_peer_program(VNR_CERTPEER)) GTEST_SKIP() << "Go's certpeer is not built";
        if (!dir_.ok()) GTEST_SKIP() << "no scratch directory";
    }
    vnrtest::ScratchDir dir_;
};

struct made {
    std::string what;
    bytes der;
};

// The certificates the two command-line tools make.
std::vector<made> tool_certificates(const vnrtest::ScratchDir &dir) {
    std::vector<made> out;
    const std::string tmpl = dir.file("cert.tmpl");
    {
        // The inner block closes the stream, which flushes the template to disk before certtool
        // reads it.
        std::ofstream t(tmpl);
        // The serial's first significant byte, c0, has its top bit set, so its DER contents are 00
        // c0 ff ee 12 34 56 78. Without the leading zero it would read as negative, so this value
        // exercises the padding in fields_here.
        t << "cn = \"peer test\"\norganization = \"Dravik\"\nserial = 0x00c0ffee12345678\n"
             "expiration_days = 365\nca\ncert_signing_key\nsigning_key\ndns_name = \"peer.example\"\n"
             "crl_dist_points = \"http://crl.example/ca.crl\"\n";
    }
    if (vnrtest::on_path("certtool")) {
        const struct {
            const char *what, *keyargs;
        } keys[] = {
            {"RSA-2048", "--key-type=rsa --bits=2048"},   {"RSA-PSS", "--key-type=rsa-pss --bits=2048"},
            {"P-256", "--key-type=ecdsa --curve=secp256r1"}, {"P-384", "--key-type=ecdsa --curve=secp384r1"},
            {"Ed25519", "--key-type=ed25519"},            {"Ed448", "--key-type=ed448"},
        };
        for (const auto &k : keys) {
            // Every pass reuses these two file names, so the certificate is read into memory
            // before the next pass writes over it.
            const std::string key = dir.file("gk.pem"), cert = dir.file("gc.der");
            vnrtest::command_output("certtool --generate-privkey " + std::string(k.keyargs) + " --outfile " + key);
            vnrtest::command_output("certtool --generate-self-signed --load-privkey " + key + " --template " + tmpl +
                                    " --outder --outfile " + cert);
            out.push_back({std::string("certtool ") + k.what, as_bytes(vnrtest::slurp_file(cert))});
        }
    } else {
        // Records a failure without returning, so the botan certificates are still made and
        // checked.
        ADD_FAILURE() << "certtool (gnutls-bin) is not installed";
    }
    if (vnrtest::on_path("botan")) {
        // The RSA-PSS row differs from certtool's: here an ordinary RSA key signs with PSS padding
        // (EMSA4), while certtool makes the key itself an rsa-pss one. Ed25519 fixes its own hash,
        // so that row passes none.
        const struct {
            const char *what, *keyargs, *certargs;
        } keys[] = {
            {"RSA-2048", "--algo=RSA --params=2048", "--hash=SHA-256"},
            {"RSA-PSS", "--algo=RSA --params=2048", "--hash=SHA-256 --emsa=EMSA4"},
            {"P-256", "--algo=ECDSA --params=secp256r1", "--hash=SHA-256"},
            {"P-384", "--algo=ECDSA --params=secp384r1", "--hash=SHA-384"},
            {"Ed25519", "--algo=Ed25519", ""},
        };
        for (const auto &k : keys) {
            const std::string key = dir.file("bk.pem"), cert = dir.file("bc.der");
            vnrtest::command_output("botan keygen " + std::string(k.keyargs) + " --output=" + key);
            vnrtest::command_output("botan gen_self_signed " + key + " 'peer test' --ca --dns=peer.example " +
                                    k.certargs + " --der --output=" + cert);
            out.push_back({std::string("botan ") + k.what, as_bytes(vnrtest::slurp_file(cert))});
        }
    } else {
        ADD_FAILURE() << "the botan command is not installed";
    }
    return out;
}

TEST_F(X509Peer, ToolCertificatesAgreeWithGoAndNettle) {
    const std::vector<made> certs = tool_certificates(dir_);
    std::vector<std::string> requests;
    // All requests go to Go in one batch, and replies are matched to certificates by position. The
    // size check below must therefore come before go[i] is used.
    for (const made &m : certs) requests.push_back("parse " + to_hex(m.der));
    const std::vector<std::string> go = vnrtest::peer_batch(VNR_CERTPEER, "", requests);
    ASSERT_EQ(go.size(), certs.size());
    for (size_t i = 0; i < certs.size(); i++) {
        const made &m = certs[i];
        SCOPED_TRACE(m.what);
        ASSERT_FALSE(m.der.empty());
        const unsigned char *p = m.der.data();
        cert_ptr x(d2i_X509(nullptr, &p, long(m.der.size())));
        ASSERT_TRUE(x);
        // d2i_X509 moves p past what it consumed, so this shows that no bytes were left over.
        EXPECT_EQ(p, m.der.data() + m.der.size());
        EXPECT_EQ(vnrtest::der_allocated(x.get(), i2d_X509), m.der);
        EXPECT_EQ(fields_here(x.get()), go[i]);

        // The key belongs to the certificate and is not freed here; it stays usable as long as x
        // lives.
        EVP_PKEY *key = X509_PUBKEY_get0(X509_get_X509_PUBKEY(x.get()));
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(X509_verify(x.get(), key), 1);

        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        ASSERT_EQ(X509_digest(x.get(), EVP_sha256(), md, &len), 1);
        EXPECT_EQ(bytes(md, md + len), nettle_sha256(m.der));
        const EVP_MD *sha1 = EVP_get_digestbyname("SHA1");
        ASSERT_EQ(X509_digest(x.get(), sha1, md, &len), 1);
        EXPECT_EQ(bytes(md, md + len), nettle_sha1(m.der));
        // With the extension cache filled, SHA-1 comes from the fingerprint.
        (void)X509_check_purpose(x.get(), -1, -1);
        // The purpose check is called only for its effect on the cache. Its result is ignored, and
        // any errors it queued are dropped before the digest is taken again.
        ERR_clear_queue();
        ASSERT_EQ(X509_digest(x.get(), sha1, md, &len), 1);
        EXPECT_EQ(bytes(md, md + len), nettle_sha1(m.der));

        // One flipped bit of the signature: no longer valid.
        x->signature.data[x->signature.length / 2] ^= 0x10;
        EXPECT_EQ(X509_verify(x.get(), key), 0);
        ERR_clear_queue();
    }
}

// Returns a new key that the caller must free, or null if any step fails. Zero rsa_bits or a null
// group skips that setting: ("EC", 0, "P-256") sets only the group, ("ED25519", 0, nullptr) sets
// neither.
EVP_PKEY *generate(const char *type, int rsa_bits, const char *group) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && (!rsa_bits || EVP_PKEY_CTX_set_rsa_keygen_bits(ctx, rsa_bits) > 0) &&
        (!group || EVP_PKEY_CTX_set_group_name(ctx, group) > 0))
        EVP_PKEY_keygen(ctx, &pk);
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

// A version 1 certificate with a basicConstraints extension, signed here
// with X509_sign, or with RSASSA-PSS (salt as long as the digest) through
// X509_sign_ctx: either makes it version 3.
bytes signed_here(EVP_PKEY *key, const EVP_MD *md, bool pss_padding) {
    cert_ptr x(X509_new());
    if (!x) return {};
    // The serial, name, times and extension below are each passed to the certificate and then
    // freed at once, so this relies on the setters keeping their own copies.
    ASN1_INTEGER *sn = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(sn, 0x5eed);
    X509_set_serialNumber(x.get(), sn);
    ASN1_INTEGER_free(sn);
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("signed here"), -1,
                               -1, 0);
    // Issuer and subject are the same name, and the key set below is also the one that signs,
    // which makes the certificate self-signed.
    X509_set_issuer_name(x.get(), name);
    X509_set_subject_name(x.get(), name);
    X509_NAME_free(name);
    ASN1_TIME *t = ASN1_TIME_new();
    // Validity starts an hour ago, so a slightly slow clock does not see a certificate from the
    // future. The same object is then reset to 365 days from now for the end date.
    ASN1_TIME_assign(t, time(nullptr) - 3600);
    X509_set1_notBefore(x.get(), t);
    ASN1_TIME_adj(t, time(nullptr), 365, 0);
    X509_set1_notAfter(x.get(), t);
    ASN1_TIME_free(t);
    X509_set_pubkey(x.get(), key);
    // basicConstraints cA TRUE (RFC 5280 section 4.2.1.9), critical.
    ASN1_OCTET_STRING *bc = ASN1_OCTET_STRING_new();
    // The five bytes are a SEQUENCE of length 3 (30 03) holding a BOOLEAN TRUE (01 01 ff). The
    // explicit length leaves out the literal's terminating NUL.
    ASN1_OCTET_STRING_assign(bc, reinterpret_cast<const unsigned char *>("\x30\x03\x01\x01\xff"), 5);
    // 87 is the NID of basicConstraints, and the 1 marks the extension critical.
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, 87, 1, bc);
    ASN1_OCTET_STRING_free(bc);
    X509_add_ext(x.get(), ext, -1);
    X509_EXTENSION_free(ext);
    // The version field counts from zero: 0 is version 1 and 2 is version 3. Adding an extension
    // does not raise it; signing does, as the check after signing shows.
    EXPECT_EQ(X509_get_version(x.get()), 0);
    if (pss_padding) {
        EVP_MD_CTX *mctx = EVP_MD_CTX_new();
        // Belongs to mctx once EVP_DigestSignInit sets it, so only mctx is freed. Padding and salt
        // length must be set after that call and before signing.
        EVP_PKEY_CTX *pctx = nullptr;
        const bool ok = EVP_DigestSignInit(mctx, &pctx, md, nullptr, key) == 1 &&
                        EVP_PKEY_CTX_set_rsa_padding(pctx, RSA_PKCS1_PSS_PADDING) > 0 &&
                        EVP_PKEY_CTX_set_rsa_pss_saltlen(pctx, RSA_PSS_SALTLEN_DIGEST) > 0 &&
                        X509_sign_ctx(x.get(), mctx) > 0;
        EVP_MD_CTX_free(mctx);
        if (!ok) return {};
    } else if (X509_sign(x.get(), key, md) <= 0) {
        return {};
    }
    EXPECT_EQ(X509_get_version(x.get()), 2);
    return vnrtest::der_allocated(x.get(), i2d_X509);
}

TEST_F(X509Peer, SignedHereVerifiesWithGoAndGnutls) {
    // Go 1.19 reads neither Ed448 keys nor RSA-PSS keys (id-RSASSA-PSS in
    // the SubjectPublicKeyInfo), so it checks the rows marked go only;
    // RSASSA-PSS signatures it checks under an rsaEncryption key.
    const struct {
        // bits is 0 for keys other than RSA, group is null for keys other than EC, and md is null
        // for the Ed25519 and Ed448 rows, whose schemes fix their own hash.
        const char *what, *type;
        int bits;
        const char *group;
        const EVP_MD *md;
        bool pss_padding, go;
    } keys[] = {
        {"RSA-2048", "RSA", 2048, nullptr, EVP_sha256(), false, true},
        {"RSA-2048 PSS padding", "RSA", 2048, nullptr, EVP_sha256(), true, true},
        {"RSA-PSS key", "RSA-PSS", 2048, nullptr, EVP_sha256(), false, false},
        {"P-256", "EC", 0, "P-256", EVP_sha256(), false, true},
        {"P-384", "EC", 0, "P-384", EVP_sha384(), false, true},
        {"Ed25519", "ED25519", 0, nullptr, nullptr, false, true},
        {"Ed448", "ED448", 0, nullptr, nullptr, false, false},
    };
    std::vector<bytes> ders;
    std::vector<std::string> requests;
    for (const auto &k : keys) {
        SCOPED_TRACE(k.what);
        EVP_PKEY *key = generate(k.type, k.bits, k.group);
        ASSERT_NE(key, nullptr);
        const bytes der = signed_here(key, k.md, k.pss_padding);
        // The private key is no longer needed: the checks that follow use only the public key
        // carried in the certificate.
        EVP_PKEY_free(key);
        ASSERT_FALSE(der.empty());
        ders.push_back(der);
        // The certificate is sent twice because, being self-signed, it is both the one to verify
        // and its own issuer.
        requests.push_back("verify " + to_hex(der) + " " + to_hex(der));
        EXPECT_TRUE(gnutls_verifies(der)) << "GnuTLS refuses it";
        // And here, after decoding it again.
        const unsigned char *p = der.data();
        cert_ptr back(d2i_X509(nullptr, &p, long(der.size())));
        ASSERT_TRUE(back);
        EXPECT_EQ(X509_verify(back.get(), X509_PUBKEY_get0(X509_get_X509_PUBKEY(back.get()))), 1);
    }
    // Rows not marked go are sent too, which keeps go[i] lined up with keys[i]; their replies are
    // ignored in the loop below.
    const std::vector<std::string> go = vnrtest::peer_batch(VNR_CERTPEER, "", requests);
    ASSERT_EQ(go.size(), ders.size());
    for (size_t i = 0; i < go.size(); i++) {
        if (keys[i].go) {
            EXPECT_EQ(go[i], "1") << keys[i].what << ": Go refuses it";
        }
    }
    ERR_clear_queue();
}

}  // namespace

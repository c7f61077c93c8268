// Certificates: Botan's certificates (string types, RSA-PSS and RSA-OAEP
// keys, the serial-number edge cases, explicit curves, SLH-DSA, a version 2
// field in a version 1 certificate, the RSA-PSS suite) decode and re-encode
// byte for byte, directly and through a duplicate; the RSA-PSS suite
// verifies as its expected.txt says; the trusted form with and without
// auxiliary data; the setters' marking of the cached signed part; reference
// counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "bio_helpers.h"
#include "der_bytes.h"
#include "dravik/bio_transport.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/rsa.h"
#include "internal/mem.h"
#include "dravik/pem.h"
#include "dravik/x509_crl.h"
#include "dravik/x509v3.h"
#include "internal/rsa_backend.h"
#include "internal/x509.h"
#include "spki_checks.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

bytes read_file(const std::string &relative) {
    std::ifstream in(vnrtest::vectors::path(relative), std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The .der files of one folder of the copied Botan certificates.
std::vector<std::string> der_files(const std::string &folder) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto &e :
         std::filesystem::directory_iterator(vnrtest::vectors::path("botan/x509/" + folder), ec))
        if (e.path().extension() == ".der") out.push_back("botan/x509/" + folder + "/" + e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

struct cert_free {
    void operator()(X509 *x) const { X509_free(x); }
};
using cert_ptr = std::unique_ptr<X509, cert_free>;

cert_ptr decode(const bytes &der) {
    const unsigned char *p = der.data();
    cert_ptr x(d2i_X509(nullptr, &p, long(der.size())));
    if (x && p != der.data() + der.size()) return nullptr;
    return x;
}

bytes encode(const X509 *x) { return vnrtest::der_allocated(x, i2d_X509); }

class X509Aux : public vnrtest::QueueCheckedTest {};
class X509Codec : public vnrtest::QueueCheckedTest {};
class X509Life : public vnrtest::QueueCheckedTest {};
class X509Set : public vnrtest::QueueCheckedTest {};
class X509Verify : public vnrtest::QueueCheckedTest {};

// ---- decoding and encoding again ------------------------------------------

TEST_F(X509Codec, BotanCertificatesReencodeByteForByte) {
    int count = 0;
    for (const char *folder : {"misc", "serial_numbers", "ecc", "slh-dsa", "v2-in-v1", "pss_certs"}) {
        for (const std::string &f : der_files(folder)) {
            SCOPED_TRACE(f);
            const bytes file = read_file(f);
            // Two of the explicit-curve files hold their certificate twice.
            const unsigned char *p = file.data();
            while (p < file.data() + file.size()) {
                const unsigned char *start = p;
                cert_ptr x(d2i_X509(nullptr, &p, long(file.data() + file.size() - p)));
                ASSERT_TRUE(x) << "does not decode at " << (start - file.data());
                const bytes der(start, p);
                EXPECT_EQ(encode(x.get()), der);
                cert_ptr dup(X509_dup(x.get()));
                ASSERT_TRUE(dup);
                EXPECT_EQ(encode(dup.get()), der);
                ++count;
            }
        }
    }
    EXPECT_GT(count, 200);  // the copied files are there
}

// A serial number is kept as its bytes: zero, negative, and the 20- and
// 21-octet forms (RFC 5280 section 4.1.2.2 allows 20; the decoder takes
// more, as real certificates carry them).
TEST_F(X509Codec, SerialNumbersAsDecoded) {
    struct row {
        const char *file;
        int type;
        int length;
    } rows[] = {
        {"zero", V_ASN1_INTEGER, 1},           {"neg255", V_ASN1_NEG_INTEGER, 1},
        {"pos255", V_ASN1_INTEGER, 1},         {"twenty_octets", V_ASN1_INTEGER, 20},
        {"twentyone_octets", V_ASN1_INTEGER, 21},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.file);
        cert_ptr x = decode(read_file(std::string("botan/x509/serial_numbers/") + r.file + ".der"));
        ASSERT_TRUE(x);
        const ASN1_INTEGER *sn = &x->cert_info.serialNumber;
        EXPECT_EQ(sn->type, r.type);
        EXPECT_EQ(sn->length, r.length);
    }
}

TEST_F(X509Codec, TruncatedAndTrailingInputRefused) {
    const bytes der = read_file("botan/x509/misc/rsa_pss.der");
    for (size_t cut : {size_t(1), size_t(10), der.size() / 2, der.size() - 1}) {
        const unsigned char *p = der.data();
        EXPECT_EQ(d2i_X509(nullptr, &p, long(cut)), nullptr) << cut;
    }
    // Decoding into an existing certificate replaces it.
    cert_ptr x = decode(read_file("botan/x509/serial_numbers/zero.der"));
    ASSERT_TRUE(x);
    X509 *slot = x.get();
    const unsigned char *p = der.data();
    ASSERT_EQ(d2i_X509(&slot, &p, long(der.size())), x.get());
    EXPECT_EQ(encode(x.get()), der);
    ERR_clear_queue();
}

// ---- verification of the RSA-PSS suite -------------------------------------

TEST_F(X509Verify, PssSuiteAsExpected) {
    std::ifstream in(vnrtest::vectors::path("botan/x509/pss_certs/expected.txt"));
    std::string line;
    int checked = 0;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string id = line.substr(0, colon), verdict = line.substr(colon + 1);
        const bytes end = read_file("botan/x509/pss_certs/" + id + "-end.der");
        if (end.empty()) continue;  // a request or list, not a certificate
        SCOPED_TRACE(id + " " + verdict);
        bytes root = read_file("botan/x509/pss_certs/" + id + "-root.der");
        cert_ptr leaf = decode(end);
        ASSERT_TRUE(leaf);
        cert_ptr issuer = root.empty() ? nullptr : decode(root);
        X509 *signer = issuer ? issuer.get() : leaf.get();
        EVP_PKEY *key = X509_PUBKEY_get0(X509_get_X509_PUBKEY(signer));
        const bool expect_ok = verdict == "Verified" || verdict == "CRL bad signature";
        if (!key) {
            EXPECT_FALSE(expect_ok) << "issuer key does not decode";
            continue;
        }
        EXPECT_EQ(X509_verify(leaf.get(), key) == 1, expect_ok);
        ++checked;
        ERR_clear_queue();
    }
    EXPECT_GT(checked, 100);
}

// ---- the signature summary -------------------------------------------------

EVP_PKEY *generate(const char *type) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, type, nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1) EVP_PKEY_keygen(ctx, &pk);
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

class X509SigInfo : public vnrtest::QueueCheckedTest {};

TEST_F(X509SigInfo, Table) {
    constexpr uint32_t V = X509_SIG_INFO_VALID, T = X509_SIG_INFO_TLS;
    struct row {
        const char *what;
        const char *file;  // a certificate; its signature algorithm replaced when sig_nid is set
        int sig_nid;
        const char *key;  // a generated key replaces the certificate's
        int mdnid, pknid, secbits;
        uint32_t flags;
    } rows[] = {
        // Collision attacks bound the digests' strength: SHA-1 63, MD5 39.
        {"sha1WithRSAEncryption", "misc/rsa_oaep.der", 65, nullptr, 64, 6, 63, V | T},
        {"md5WithRSAEncryption", "misc/rsa_oaep.der", 8, nullptr, 4, 6, 39, V},
        {"sha256WithRSAEncryption", "misc/rsa_oaep.der", 668, nullptr, 672, 6, 128, V | T},
        {"sha224WithRSAEncryption", "misc/rsa_oaep.der", 671, nullptr, 675, 6, 112, V},
        {"ecdsa-with-SHA384", "misc/rsa_pss.der", 795, nullptr, 673, 408, 192, V | T},
        // RSA-PSS: the key method reads the parameters (SHA-1: 64 bits).
        {"RSA-PSS SHA-1 defaults", "pss_certs/01-end.der", 0, nullptr, 64, 912, 64, V},
        {"RSA-PSS SHA-256 salt 32", "pss_certs/10-end.der", 0, nullptr, 672, 912, 128, V | T},
        // Ed25519: no digest of its own; the strength is the key's.
        {"Ed25519", "misc/rsa_oaep.der", 1087, "ED25519", 0, 1087, 128, V},
        {"Ed448", "misc/rsa_oaep.der", 1088, "ED448", 0, 1088, 224, V},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        cert_ptr x = decode(read_file(std::string("botan/x509/") + r.file));
        ASSERT_TRUE(x);
        if (r.sig_nid) {
            ASSERT_TRUE(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(r.sig_nid), V_ASN1_UNDEF, nullptr));
        }
        if (r.key) {
            EVP_PKEY *pk = generate(r.key);
            ASSERT_NE(pk, nullptr);
            ASSERT_EQ(X509_set_pubkey(x.get(), pk), 1);
            EVP_PKEY_free(pk);
        }
        ASSERT_EQ(vnr_x509_sig_info_init(x.get()), 1);
        int mdnid = -5, pknid = -5, secbits = -5;
        uint32_t flags = 99;
        EXPECT_EQ(X509_SIG_INFO_get(&x->sig_info, &mdnid, &pknid, &secbits, &flags), 1);
        EXPECT_EQ(mdnid, r.mdnid);
        EXPECT_EQ(pknid, r.pknid);
        EXPECT_EQ(secbits, r.secbits);
        EXPECT_EQ(flags, r.flags);
    }
}

TEST_F(X509SigInfo, Refusals) {
    cert_ptr x = decode(read_file("botan/x509/misc/rsa_oaep.der"));
    ASSERT_TRUE(x);
    // rsaEncryption names no signature.
    ASSERT_TRUE(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(6), V_ASN1_NULL, nullptr));
    EXPECT_EQ(vnr_x509_sig_info_init(x.get()), 0);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS));
    EXPECT_EQ(X509_SIG_INFO_get(&x->sig_info, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(x->sig_info.secbits, -1);
    // RSA-PSS with parameters that do not decode, over a key that does not
    // either: neither the key method nor the key can say.
    ASSERT_TRUE(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(912), V_ASN1_UNDEF, nullptr));
    X509_PUBKEY *bad = X509_PUBKEY_new();
    ASSERT_TRUE(X509_PUBKEY_set0_param(bad, OBJ_nid2obj(6), V_ASN1_NULL, nullptr, nullptr, 0));
    X509_PUBKEY_free(x->cert_info.key);
    x->cert_info.key = bad;
    EXPECT_EQ(vnr_x509_sig_info_init(x.get()), 0);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_X509, X509_R_ERROR_USING_SIGINF_SET));
}

// ---- the trusted form -----------------------------------------------------

TEST_F(X509Aux, TrustedForm) {
    const bytes der = read_file("botan/x509/misc/rsa_oaep.der");
    // No trailing bytes: no auxiliary data.
    {
        const unsigned char *p = der.data();
        cert_ptr x(d2i_X509_AUX(nullptr, &p, long(der.size())));
        ASSERT_TRUE(x);
        EXPECT_EQ(p, der.data() + der.size());
        EXPECT_EQ(x->aux, nullptr);
        EXPECT_FALSE(X509_trusted(x.get()));
        EXPECT_EQ(vnrtest::der_allocated(x.get(), i2d_X509_AUX), der);
    }
    // Trailing bytes that are not auxiliary data.
    {
        bytes bad = der;
        bad.insert(bad.end(), {0x04, 0x01, 0x00});
        const unsigned char *p = bad.data();
        EXPECT_EQ(d2i_X509_AUX(nullptr, &p, long(bad.size())), nullptr);
        EXPECT_EQ(p, bad.data());
        ERR_clear_queue();
    }
    // Built auxiliary data survives the trusted form; an empty trust list
    // marks the certificate trusted for no use.
    cert_ptr x = decode(der);
    ASSERT_TRUE(x);
    ASSERT_EQ(X509_add1_trust_object(x.get(), nullptr), 1);
    EXPECT_TRUE(X509_trusted(x.get()));
    EXPECT_EQ(VELNOR_sk_count(X509_get0_trust_objects(x.get())), 0);
    ASSERT_EQ(X509_add1_trust_object(x.get(), OBJ_nid2obj(129)), 1);
    ASSERT_EQ(X509_add1_reject_object(x.get(), OBJ_nid2obj(130)), 1);
    EXPECT_EQ(X509_add1_reject_object(x.get(), nullptr), 0);
    ASSERT_EQ(X509_alias_set1(x.get(), reinterpret_cast<const unsigned char *>("friend"), 6), 1);
    ASSERT_EQ(X509_keyid_set1(x.get(), reinterpret_cast<const unsigned char *>("\x01\x02"), 2), 1);
    // None of that is signed: the certificate encodes as before.
    EXPECT_EQ(encode(x.get()), der);

    unsigned char *buf = nullptr;
    const int len = i2d_X509_AUX(x.get(), &buf);
    ASSERT_GT(len, int(der.size()));
    const bytes trusted(buf, buf + len);
    VNR_free(buf);
    EXPECT_TRUE(std::equal(der.begin(), der.end(), trusted.begin()));
    // SEQUENCE { SEQUENCE { serverAuth } [0] { clientAuth } UTF8String "friend" OCTET STRING 0102 }
    EXPECT_EQ(to_hex(bytes(trusted.begin() + long(der.size()), trusted.end())),
              "3024300a06082b06010505070301a00a06082b060105050703020c06667269656e6404020102");

    const unsigned char *p = trusted.data();
    cert_ptr back(d2i_X509_AUX(nullptr, &p, long(trusted.size())));
    ASSERT_TRUE(back);
    EXPECT_EQ(p, trusted.data() + trusted.size());
    int alen = 0;
    const unsigned char *alias = X509_alias_get0(back.get(), &alen);
    ASSERT_NE(alias, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(alias), size_t(alen)), "friend");
    EXPECT_EQ(vnrtest::der_allocated(back.get(), i2d_X509_AUX), trusted);

    // Clearing and removing.
    X509_trust_clear(back.get());
    X509_reject_clear(back.get());
    EXPECT_EQ(X509_get0_trust_objects(back.get()), nullptr);
    EXPECT_EQ(X509_alias_set1(back.get(), nullptr, 0), 1);
    EXPECT_EQ(X509_alias_get0(back.get(), nullptr), nullptr);
    EXPECT_EQ(X509_alias_set1(nullptr, nullptr, 0), 1);
    EXPECT_EQ(X509_alias_set1(nullptr, reinterpret_cast<const unsigned char *>("a"), 1), 0);
}

// ---- setters and the cached signed part -----------------------------------

TEST_F(X509Set, ModifiedFlagAndVersion) {
    const bytes der = read_file("botan/x509/v2-in-v1/root.der");
    cert_ptr x = decode(der);
    ASSERT_TRUE(x);
    const long v = X509_get_version(x.get());
    // The same version: nothing marked.
    ASSERT_EQ(X509_set_version(x.get(), v), 1);
    EXPECT_EQ(x->cert_info.enc.modified, 0);
    EXPECT_EQ(encode(x.get()), der);

    // A version 1 certificate without the field: 0 is no change, 2 adds
    // the field, 0 removes it again and the original bytes come back.
    cert_ptr v1(X509_new());
    ASSERT_TRUE(v1);
    EXPECT_EQ(X509_get_version(v1.get()), 0);
    v1->cert_info.enc.modified = 0;
    EXPECT_EQ(X509_set_version(v1.get(), 0), 1);
    EXPECT_EQ(v1->cert_info.enc.modified, 0);
    EXPECT_EQ(v1->cert_info.version, nullptr);
    EXPECT_EQ(X509_set_version(v1.get(), 2), 1);
    EXPECT_EQ(v1->cert_info.enc.modified, 1);
    EXPECT_EQ(X509_get_version(v1.get()), 2);
    EXPECT_EQ(X509_set_version(v1.get(), 0), 1);
    EXPECT_EQ(v1->cert_info.version, nullptr);
    // Any value is accepted; one beyond a long reads as -1.
    EXPECT_EQ(X509_set_version(v1.get(), 77), 1);
    EXPECT_EQ(X509_get_version(v1.get()), 77);
    ASSERT_TRUE(ASN1_STRING_set(v1->cert_info.version, "\x01\x00\x00\x00\x00\x00\x00\x00\x00", 9));
    EXPECT_EQ(X509_get_version(v1.get()), -1);
    // 2^32 fits a long on x86-64, not on the 32-bit PowerPC leg.
    ASSERT_TRUE(ASN1_STRING_set(v1->cert_info.version, "\x01\x00\x00\x00\x00", 5));
    EXPECT_EQ(X509_get_version(v1.get()), sizeof(long) == 4 ? -1L : static_cast<long>(0x100000000LL));
    EXPECT_EQ(ERR_peek_oldest_code(), 0u);

    EXPECT_EQ(X509_set_version(nullptr, 2), 0);
    EXPECT_EQ(X509_set_serialNumber(nullptr, nullptr), 0);
    EXPECT_EQ(X509_set1_notBefore(nullptr, nullptr), 0);
    EXPECT_EQ(X509_set1_notBefore(x.get(), nullptr), 0);
    EXPECT_EQ(X509_set_pubkey(nullptr, nullptr), 0);
}

TEST_F(X509Set, SerialAndTimesChangeTheEncodingOnlyWhenMarked) {
    const bytes der = read_file("botan/x509/serial_numbers/pos255.der");
    cert_ptr x = decode(der);
    ASSERT_TRUE(x);
    // The certificate's own serial: only marks.
    ASSERT_EQ(X509_set_serialNumber(x.get(), &x->cert_info.serialNumber), 1);
    EXPECT_EQ(x->cert_info.enc.modified, 1);
    // Re-encoding the unchanged fields gives the same signed part.
    EXPECT_EQ(encode(x.get()), der);

    cert_ptr y = decode(der);
    ASN1_INTEGER *sn = ASN1_INTEGER_new();
    ASSERT_TRUE(ASN1_INTEGER_assign_long(sn, 0x1234));
    ASSERT_EQ(X509_set_serialNumber(y.get(), sn), 1);
    ASN1_INTEGER_free(sn);
    const bytes changed = encode(y.get());
    EXPECT_NE(changed, der);
    EXPECT_NE(to_hex(changed).find("02021234"), std::string::npos);

    // The very time already held: nothing happens.
    cert_ptr z = decode(der);
    ASSERT_EQ(X509_set1_notBefore(z.get(), X509_get0_notBefore(z.get())), 1);
    EXPECT_EQ(z->cert_info.enc.modified, 0);
    ASN1_TIME *t = ASN1_TIME_new();
    ASSERT_TRUE(ASN1_TIME_assign_text(t, "20300101000000Z"));
    ASSERT_EQ(X509_set1_notAfter(z.get(), t), 1);
    ASN1_TIME_free(t);
    EXPECT_EQ(z->cert_info.enc.modified, 1);
    EXPECT_NE(to_hex(encode(z.get())).find(to_hex(bytes{'2', '0', '3', '0', '0', '1'})), std::string::npos);

    // i2d_re_X509_tbs marks and encodes afresh.
    cert_ptr w = decode(der);
    EXPECT_GT(i2d_re_X509_tbs(w.get(), nullptr), 0);
    EXPECT_EQ(w->cert_info.enc.modified, 1);
}

// ---- DER over transports ---------------------------------------------------

bytes key_file(const char *name) {
    std::ifstream in(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

BIO *mem_of(const bytes &b) {
    BIO *m = BIO_new(BIO_mem_method());
    BIO_write(m, b.data(), int(b.size()));
    return m;
}

bytes drained(BIO *b) {
    const std::string s = vnrtest::drain(b);
    return bytes(s.begin(), s.end());
}

// Each reader takes one object from the transport and its writer puts the
// same bytes back: Go's and GnuTLS's keys and a GnuTLS certificate.
template <class T>
void bio_round_trip(const char *file, T *(*reader)(BIO *, T **), int (*writer)(BIO *, const T *),
                    void (*release)(T *)) {
    SCOPED_TRACE(file);
    const bytes der = key_file(file);
    ASSERT_FALSE(der.empty());
    BIO *in = mem_of(der);
    T *v = reader(in, nullptr);
    BIO_free(in);
    ASSERT_NE(v, nullptr);
    BIO *out = BIO_new(BIO_mem_method());
    EXPECT_EQ(writer(out, v), 1);
    EXPECT_EQ(drained(out), der);
    BIO_free(out);
    release(v);
}

class X509Bio : public vnrtest::QueueCheckedTest {};

TEST_F(X509Bio, ReadersAndWritersRoundTrip) {
    bio_round_trip<X509>("gnutls-p256-cert.der", d2i_X509_bio, i2d_X509_bio, X509_free);
    bio_round_trip<RSA>("go-rsa2048.der", d2i_RSAPrivateKey_bio, i2d_RSAPrivateKey_bio, RSA_free);
    bio_round_trip<RSA>("go-rsa2048-pub.der", d2i_RSAPublicKey_bio, i2d_RSAPublicKey_bio, RSA_free);
    bio_round_trip<RSA>("go-rsa2048-spki.der", d2i_RSA_PUBKEY_bio, i2d_RSA_PUBKEY_bio, RSA_free);
    bio_round_trip<DSA>("go-dsa2048.der", d2i_DSAPrivateKey_bio, i2d_DSAPrivateKey_bio, DSA_free);
    bio_round_trip<EC_KEY>("go-ec-p256.der", d2i_ECPrivateKey_bio, i2d_ECPrivateKey_bio, EC_KEY_free);
    bio_round_trip<EVP_PKEY>("go-rsa2048-spki.der", d2i_PUBKEY_bio, i2d_PUBKEY_bio, EVP_PKEY_free);
    bio_round_trip<EVP_PKEY>("go-rsa2048.der", d2i_PrivateKey_bio, i2d_PrivateKey_bio, EVP_PKEY_free);
    bio_round_trip<PKCS8_PRIV_KEY_INFO>("go-rsa2048-p8.der", d2i_PKCS8_PRIV_KEY_INFO_bio, i2d_PKCS8_PRIV_KEY_INFO_bio,
                                        PKCS8_PRIV_KEY_INFO_free);
    // A key object as PKCS#8, and the readers in a context.
    const bytes p8 = key_file("go-rsa2048-p8.der");
    BIO *in = mem_of(p8);
    EVP_PKEY *pk = d2i_PrivateKey_ex_bio(in, nullptr, nullptr, nullptr);
    BIO_free(in);
    ASSERT_NE(pk, nullptr);
    BIO *out = BIO_new(BIO_mem_method());
    EXPECT_EQ(i2d_PKCS8PrivateKeyInfo_bio(out, pk), 1);
    EXPECT_EQ(drained(out), p8);
    BIO_free(out);
    EVP_PKEY_free(pk);
}

TEST_F(X509Bio, ReaderTakesOneObject) {
    // Two keys back to back: the first is decoded, the second stays unread.
    bytes two = key_file("go-rsa2048-p8.der");
    const bytes spki = key_file("go-rsa2048-spki.der");
    const size_t first = two.size();
    two.insert(two.end(), spki.begin(), spki.end());
    BIO *in = mem_of(two);
    EVP_PKEY *pk = d2i_PrivateKey_ex_bio(in, nullptr, nullptr, nullptr);
    ASSERT_NE(pk, nullptr);
    EVP_PKEY_free(pk);
    EXPECT_EQ(drained(in), bytes(two.begin() + long(first), two.end()));
    BIO_free(in);
    // An empty transport and a truncated object give nothing.
    BIO *empty = BIO_new(BIO_mem_method());
    EXPECT_EQ(d2i_X509_bio(empty, nullptr), nullptr);
    BIO_free(empty);
    const bytes cert = key_file("gnutls-p256-cert.der");
    BIO *cut = mem_of(bytes(cert.begin(), cert.end() - 1));
    EXPECT_EQ(d2i_X509_bio(cut, nullptr), nullptr);
    BIO_free(cut);
    ERR_clear_queue();
}

// ---- extension lists, signing and digests ----------------------------------

X509_EXTENSION *basic_constraints_ca() {
    ASN1_OCTET_STRING *bc = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(bc, reinterpret_cast<const unsigned char *>("\x30\x03\x01\x01\xff"), 5);
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, 87, 1, bc);
    ASN1_OCTET_STRING_free(bc);
    return ext;
}

class X509Ext : public vnrtest::QueueCheckedTest {};

// The list operations change the extensions, not the cached signed part:
// the certificate encodes as decoded until it is re-encoded or signed.
TEST_F(X509Ext, ListOperationsMarkNothing) {
    const bytes der = read_file("botan/x509/misc/contains_any_extended_key_usage.der");
    cert_ptr x = decode(der);
    ASSERT_TRUE(x);
    const int n = X509_get_ext_count(x.get());
    ASSERT_GT(n, 0);
    EXPECT_EQ(X509_get_ext(x.get(), n), nullptr);
    EXPECT_EQ(X509_get_ext(x.get(), -1), nullptr);
    EXPECT_GE(X509_get_ext_by_NID(x.get(), 126, -1), 0);  // extendedKeyUsage
    EXPECT_EQ(X509_get_ext_by_NID(x.get(), 369, -1), -1);  // no noCheck
    int crit = -5;
    EXPECT_EQ(X509_get_ext_d2i(x.get(), 369, &crit, nullptr), nullptr);
    EXPECT_EQ(crit, -1);

    X509_EXTENSION *ext = basic_constraints_ca();
    ASSERT_EQ(X509_add_ext(x.get(), ext, -1), 1);
    X509_EXTENSION_free(ext);
    EXPECT_EQ(X509_get_ext_count(x.get()), n + 1);
    EXPECT_EQ(x->cert_info.enc.modified, 0);
    EXPECT_EQ(encode(x.get()), der);
    EXPECT_EQ(X509_get_ext_by_critical(x.get(), 1, n - 1), n);
    // Now twice: the decoding refuses and says so.
    EXPECT_EQ(X509_get_ext_d2i(x.get(), 87, &crit, nullptr), nullptr);
    EXPECT_EQ(crit, -2);
    // Re-encoding the signed part takes the new extension in.
    unsigned char *t = nullptr;
    const int tlen = i2d_re_X509_tbs(x.get(), &t);
    ASSERT_GT(tlen, 0);
    const bytes tbs(t, t + tlen);
    VNR_free(t);
    EXPECT_NE(to_hex(tbs).find("0603551d130101ff040530030101ff"), std::string::npos);
    EXPECT_NE(encode(x.get()), der);
    X509_EXTENSION_free(X509_delete_ext(x.get(), n));
    EXPECT_EQ(X509_get_ext_count(x.get()), n);

    // A certificate without extensions.
    cert_ptr v1 = decode(read_file("botan/x509/v2-in-v1/root.der"));
    ASSERT_TRUE(v1);
    if (!X509_get0_extensions(v1.get())) {
        EXPECT_EQ(X509_get_ext_count(v1.get()), 0);
    }
}

// A version 1 certificate built here, with one extension or none.
cert_ptr built(EVP_PKEY *key, bool with_extension) {
    cert_ptr x(X509_new());
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("here"), -1, -1, 0);
    X509_set_issuer_name(x.get(), name);
    X509_set_subject_name(x.get(), name);
    X509_NAME_free(name);
    ASN1_TIME *t = ASN1_TIME_new();
    ASN1_TIME_assign_text(t, "20250101000000Z");
    X509_set1_notBefore(x.get(), t);
    X509_set1_notAfter(x.get(), t);
    ASN1_TIME_free(t);
    X509_set_pubkey(x.get(), key);
    if (with_extension) {
        X509_EXTENSION *ext = basic_constraints_ca();
        X509_add_ext(x.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    return x;
}

class X509Sign : public vnrtest::QueueCheckedTest {};

TEST_F(X509Sign, ExtensionsMakeVersion3) {
    EVP_PKEY *key = generate("ED25519");
    ASSERT_NE(key, nullptr);
    for (bool ext : {false, true}) {
        SCOPED_TRACE(ext ? "one extension" : "no extension");
        cert_ptr x = built(key, ext);
        ASSERT_GT(X509_sign(x.get(), key, nullptr), 0);
        EXPECT_EQ(X509_get_version(x.get()), ext ? 2 : 0);
        EXPECT_EQ(X509_verify(x.get(), key), 1);
        cert_ptr back = decode(encode(x.get()));
        ASSERT_TRUE(back);
        EXPECT_EQ(X509_get_version(back.get()), ext ? 2 : 0);
        EXPECT_EQ(X509_get_ext_count(back.get()), ext ? 1 : 0);
        EXPECT_EQ(X509_verify(back.get(), key), 1);
        // A change after signing breaks the signature once re-encoded.
        ASSERT_EQ(X509_set_version(back.get(), 1), 1);
        EXPECT_EQ(X509_verify(back.get(), key), 0);
    }
    // Different outer and inner algorithms never verify.
    cert_ptr x = built(key, false);
    ASSERT_GT(X509_sign(x.get(), key, nullptr), 0);
    ASSERT_TRUE(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(1088), V_ASN1_UNDEF, nullptr));
    EXPECT_EQ(X509_verify(x.get(), key), 0);
    EXPECT_EQ(X509_sign(nullptr, key, nullptr), 0);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER));
    EVP_PKEY_free(key);
    ERR_clear_queue();
}

// The digest of a certificate with its own signature algorithm's hash
// (RFC 5929 section 4.1): the signature's digest, the RSA-PSS parameters'
// digest, or the fallback for an algorithm without one.
TEST_F(X509Sign, DigestSig) {
    const bytes der = read_file("botan/x509/misc/rsa_oaep.der");
    RSA_PSS_PARAMS *pss = vnr_rsa_pss_params_create(EVP_sha384(), EVP_sha384(), 48);
    ASN1_STRING *packed = ASN1_item_pack(pss, RSA_PSS_PARAMS_item(), nullptr);
    RSA_PSS_PARAMS_free(pss);
    struct row {
        const char *what;
        int sig_nid;
        ASN1_STRING *param;
        const char *md;
        int fallback;
    } rows[] = {
        {"sha256WithRSAEncryption", 668, nullptr, "SHA256", 0},
        {"sha1WithRSAEncryption", 65, nullptr, "SHA1", 0},
        {"md5WithRSAEncryption", 8, nullptr, "MD5", 0},
        {"RSA-PSS with SHA-384", 912, packed, "SHA384", 0},
        {"Ed25519", 1087, nullptr, "SHA512", 1},
    };
    for (const row &r : rows) {
        SCOPED_TRACE(r.what);
        cert_ptr x = decode(der);
        ASSERT_TRUE(x);
        ASSERT_TRUE(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(r.sig_nid), r.param ? V_ASN1_SEQUENCE : V_ASN1_UNDEF,
                                      r.param ? ASN1_STRING_dup(r.param) : nullptr));
        EVP_MD *used = nullptr;
        int fallback = -1;
        ASN1_OCTET_STRING *d = X509_digest_sig(x.get(), &used, &fallback);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(used, nullptr);
        EXPECT_TRUE(EVP_MD_is_a(used, r.md)) << EVP_MD_get0_name(used);
        EXPECT_EQ(fallback, r.fallback);
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        const bytes now = encode(x.get());  // the outer algorithm changed
        ASSERT_EQ(EVP_Digest(now.data(), now.size(), md, &len, used, nullptr), 1);
        EXPECT_EQ(bytes(d->data, d->data + d->length), bytes(md, md + len));
        ASN1_OCTET_STRING_free(d);
        EVP_MD_free(used);
    }
    ASN1_STRING_free(packed);
    // Ed448 falls back to SHAKE256 with 64 bytes of output: a certificate
    // from GnuTLS certtool, its digest from nettle's sha3_256_shake.
    {
        cert_ptr x = decode(key_file("gnutls-ed448-cert.der"));
        ASSERT_TRUE(x);
        ASSERT_EQ(X509_get_signature_nid(x.get()), 1088);
        EVP_MD *used = nullptr;
        int fallback = -1;
        ASN1_OCTET_STRING *d = X509_digest_sig(x.get(), &used, &fallback);
        ASSERT_NE(d, nullptr);
        ASSERT_NE(used, nullptr);
        EXPECT_TRUE(EVP_MD_is_a(used, "SHAKE256")) << EVP_MD_get0_name(used);
        EXPECT_EQ(fallback, 1);
        EXPECT_EQ(to_hex(bytes(d->data, d->data + d->length)),
                  "514fc5b98c6ffe023cd65e2eee3247383b41f438431f44c153f4b7044a21550d"
                  "70e1533f2778b9d1655cae2d264ab18c0e47f5c1fd2fb51a4b89a6e2bd9dffcd");
        ASN1_OCTET_STRING_free(d);
        EVP_MD_free(used);
        EXPECT_EQ(ERR_peek_oldest_code(), 0u);
    }
    // No signature algorithm: refused.
    cert_ptr x = decode(der);
    ASSERT_TRUE(X509_ALGOR_assign(&x->sig_alg, OBJ_nid2obj(6), V_ASN1_NULL, nullptr));
    EVP_MD *used = reinterpret_cast<EVP_MD *>(1);
    EXPECT_EQ(X509_digest_sig(x.get(), &used, nullptr), nullptr);
    EXPECT_EQ(used, nullptr);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_X509, X509_R_UNKNOWN_SIGID_ALGS));
    EXPECT_EQ(X509_digest_sig(nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER));
}

// With the extension cache filled, SHA-1 is the cached fingerprint (a
// marked fingerprint shows it is not computed again); new bytes decoded into
// the certificate drop the cache, and the digest is computed.
TEST_F(X509Sign, DigestShortcutAndCache) {
    const bytes first = read_file("botan/x509/ecc/root_SHA1.163.der");
    const bytes second = read_file("botan/x509/misc/rsa_pss.der");
    cert_ptr x = decode(first);
    ASSERT_TRUE(x);
    const EVP_MD *sha1 = EVP_get_digestbyname("SHA1");
    const auto digest = [&](const EVP_MD *md) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EXPECT_EQ(X509_digest(x.get(), md, out, &len), 1);
        return bytes(out, out + len);
    };
    const auto hash = [](const bytes &b, const EVP_MD *md) {
        unsigned char out[EVP_MAX_MD_SIZE];
        unsigned int len = 0;
        EXPECT_EQ(EVP_Digest(b.data(), b.size(), out, &len, md, nullptr), 1);
        return bytes(out, out + len);
    };
    EXPECT_EQ(digest(sha1), hash(first, sha1));
    // The summary runs the cache: ecdsa-with-SHA1 is 63 bits and TLS-usable.
    int mdnid = 0, pknid = 0, secbits = 0;
    uint32_t flags = 0;
    EXPECT_EQ(X509_get_signature_info(x.get(), &mdnid, &pknid, &secbits, &flags), 1);
    EXPECT_EQ(mdnid, 64);
    EXPECT_EQ(pknid, 408);
    EXPECT_EQ(secbits, 63);
    EXPECT_EQ(flags, uint32_t(X509_SIG_INFO_VALID | X509_SIG_INFO_TLS));
    ASSERT_TRUE(x->extension_flags & EXFLAG_SET);
    EXPECT_EQ(digest(sha1), hash(first, sha1));
    x->sha1_hash[0] ^= 1;
    bytes marked = hash(first, sha1);
    marked[0] ^= 1;
    EXPECT_EQ(digest(sha1), marked);
    EXPECT_EQ(digest(EVP_sha256()), hash(first, EVP_sha256()));
    ERR_clear_queue();
    X509 *slot = x.get();
    const unsigned char *p = second.data();
    ASSERT_EQ(d2i_X509(&slot, &p, long(second.size())), x.get());
    EXPECT_EQ(x->extension_flags, 0u);
    EXPECT_EQ(digest(sha1), hash(second, sha1));
}

// Until the HTTP client exists, downloads fail cleanly.
TEST_F(X509Sign, DownloadsFailCleanly) {
    EXPECT_EQ(X509_load_http("http://127.0.0.1/ca.crt", nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_HTTP, ERR_R_UNSUPPORTED));
    EXPECT_EQ(X509_CRL_load_http("http://127.0.0.1/ca.crl", nullptr, nullptr, 1), nullptr);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_HTTP, ERR_R_UNSUPPORTED));
}

// A revocation list over a transport, signed here, digested.
TEST_F(X509Sign, RevocationListRows) {
    const bytes pem = read_file("botan/x509/misc/crl_without_nextupdate/valid_forever.crl");
    BIO *pb = mem_of(pem);
    unsigned char *data = nullptr;
    long dlen = 0;
    char *pname = nullptr;
    ASSERT_EQ(PEM_bytes_read_bio(&data, &dlen, &pname, "X509 CRL", pb, nullptr, nullptr), 1);
    BIO_free(pb);
    const bytes der(data, data + dlen);
    VNR_free(data);
    VNR_free(pname);

    BIO *in = mem_of(der);
    X509_CRL *crl = d2i_X509_CRL_bio(in, nullptr);
    BIO_free(in);
    ASSERT_NE(crl, nullptr);
    BIO *out = BIO_new(BIO_mem_method());
    EXPECT_EQ(i2d_X509_CRL_bio(out, crl), 1);
    EXPECT_EQ(drained(out), der);
    BIO_free(out);
    unsigned char md[EVP_MAX_MD_SIZE], want[EVP_MAX_MD_SIZE];
    unsigned int len = 0, wlen = 0;
    ASSERT_EQ(X509_CRL_digest(crl, EVP_sha256(), md, &len), 1);
    ASSERT_EQ(EVP_Digest(der.data(), der.size(), want, &wlen, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(bytes(md, md + len), bytes(want, want + wlen));
    EXPECT_EQ(X509_CRL_digest(crl, nullptr, md, &len), 0);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER));

    EVP_PKEY *key = generate("ED25519");
    ASSERT_NE(key, nullptr);
    EXPECT_LE(X509_CRL_verify(crl, key), 0);
    ERR_clear_queue();
    ASSERT_GT(X509_CRL_sign(crl, key, nullptr), 0);
    EXPECT_EQ(X509_CRL_verify(crl, key), 1);
    const bytes resigned = vnrtest::der_allocated(crl, i2d_X509_CRL);
    EXPECT_NE(resigned, der);
    EXPECT_EQ(X509_CRL_sign(nullptr, key, nullptr), 0);
    EXPECT_EQ(vnrtest::take_newest_reason(), std::make_pair(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER));
    EVP_PKEY_free(key);
    X509_CRL_free(crl);
}

// ---- life cycle --------------------------------------------------------------

TEST_F(X509Life, ReferencesAndContext) {
    cert_ptr x(X509_new_ex(nullptr, "provider=default"));
    ASSERT_TRUE(x);
    ASSERT_NE(x->propq, nullptr);
    EXPECT_STREQ(x->propq, "provider=default");
    EXPECT_EQ(x->path_length, -1);
    EXPECT_EQ(X509_up_ref(x.get()), 1);
    X509_free(x.get());  // one reference left
    EXPECT_EQ(x->references, 1);
    EXPECT_EQ(vnr_x509_set0_libctx(nullptr, nullptr, "x"), 1);

    // A duplicate keeps the context and query.
    cert_ptr src = decode(read_file("botan/x509/misc/rsa_pss.der"));
    ASSERT_EQ(vnr_x509_set0_libctx(src.get(), nullptr, "fips=no"), 1);
    cert_ptr dup(X509_dup(src.get()));
    ASSERT_TRUE(dup);
    EXPECT_STREQ(dup->propq, "fips=no");

    ASN1_OCTET_STRING *id = ASN1_OCTET_STRING_new();
    X509_set0_distinguishing_id(dup.get(), id);
    EXPECT_EQ(X509_get0_distinguishing_id(dup.get()), id);
}

}  // namespace

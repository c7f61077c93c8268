// The text print-outs, byte for byte: a certtool certificate, the version
// and serial forms, a 256-byte signature dump, the one-field-per-line name
// style, a request's attribute padding, revocation lists with and without
// entries, an attribute certificate, the brief form and the verification
// reports (hostname mismatch with two expected hosts, a context without a
// store, a report raised from a 68k verification callback).  A transport
// that fails after n bytes shows that every routine reports a cut-off
// print-out.  Golden files are in tests/data/x509_print (rewritten when
// VNR_UPDATE_GOLDEN is set; read them against the formats before
// committing).

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bio_helpers.h"
#include "chain_fixture.h"
#include "m68k_code.h"
#include "test_helpers.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/slot68k_map.h"
#include "dravik/x509.h"
#include "dravik/x509_acert.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_print.h"
#include "dravik/x509_req.h"
#include "dravik/x509_store.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/x509.h"

namespace {

using vnrtest::chain::cert_ptr;
using vnrtest::chain::make;

std::string read_file(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Compares text with a golden file (or rewrites it under VNR_UPDATE_GOLDEN).
void expect_golden(const std::string &name, const std::string &text) {
    const std::string path = std::string(VNR_PRINT_GOLDEN) + "/" + name;
    if (std::getenv("VNR_UPDATE_GOLDEN") != nullptr) {
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    EXPECT_EQ(read_file(path), text) << "golden file " << name;
}

struct BioFree {
    void operator()(BIO *b) const { BIO_free(b); }
};
using bio_ptr = std::unique_ptr<BIO, BioFree>;

bio_ptr mem() { return bio_ptr(BIO_new(BIO_mem_method())); }

// Prints with fn into memory and returns the text (the result through r).
std::string print(const std::function<int(BIO *)> &fn, int *r = nullptr) {
    bio_ptr b = mem();
    const int ret = fn(b.get());
    if (r != nullptr) *r = ret;
    return vnrtest::drain(b.get());
}

// A transport that takes `budget` bytes and then fails every write.
struct Budget {
    size_t left;
};
int budget_write(BIO *b, const char *, int n) {
    auto *s = static_cast<Budget *>(BIO_get_data(b));
    if (static_cast<size_t>(n) > s->left) {
        s->left = 0;
        return -1;
    }
    s->left -= static_cast<size_t>(n);
    return n;
}
int budget_puts(BIO *b, const char *text) { return budget_write(b, text, static_cast<int>(std::strlen(text))); }
long budget_ctrl(BIO *, int, long, void *) { return 0; }

struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using key_ptr = std::unique_ptr<EVP_PKEY, KeyFree>;

// An Ed25519 key from a fixed seed: its signatures are deterministic, so
// the print-outs of what it signs are too.
key_ptr fixed_key(unsigned char fill) {
    unsigned char seed[32];
    for (int i = 0; i < 32; i++) seed[i] = static_cast<unsigned char>(fill + i);
    return key_ptr(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, seed, sizeof seed));
}

X509_NAME *cn_name(const char *cn) {
    X509_NAME *n = X509_NAME_new();
    X509_NAME_add_entry_by_txt(n, "C", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("DE"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(n, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Dravik Test"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn), -1, -1, 0);
    return n;
}

ASN1_TIME *time_of(const char *text) {
    ASN1_TIME *t = ASN1_TIME_new();
    EXPECT_EQ(1, ASN1_TIME_assign_text(t, text));
    return t;
}

class X509Print : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        root_key = fixed_key(1);
        leaf_key = fixed_key(64);
        ASSERT_TRUE(root_key && leaf_key);
        root = make({.subject = "Print Root", .not_after = "20991231235959Z", .ca = 1,
                     .key_usage = "critical,keyCertSign,cRLSign", .serial = 4096},
                    root_key.get());
        leaf = make({.subject = "www.example.com", .issuer = "Print Root", .not_after = "20991231235959Z", .ca = 0,
                     .ext_key_usage = "serverAuth", .serial = 77},
                    leaf_key.get(), root_key.get());
        ASSERT_TRUE(root && leaf);
    }
    void TearDown() override {
        root.reset();
        leaf.reset();
        root_key.reset();
        leaf_key.reset();
        QueueCheckedTest::TearDown();
    }

    // Fails every write after n bytes: each print-out must report it (and
    // leave error as its newest entry, when given; the lower printers may
    // leave their own entries).
    void expect_cut_off_fails(const char *what, const std::function<int(BIO *)> &fn, int ok, int failed,
                              uint32_t error) {
        const size_t full = print(fn).size();
        ASSERT_GT(full, 0u) << what;
        BIO_METHOD *m = BIO_METHOD_new((BIO_TYPE_START + 7) | BIO_TYPE_SOURCE_SINK, "budget");
        BIO_METHOD_set_write(m, budget_write);
        BIO_METHOD_set_puts(m, budget_puts);
        BIO_METHOD_set_ctrl(m, budget_ctrl);
        for (size_t n = 0; n <= full; n++) {
            Budget budget{n};
            BIO *b = BIO_new(m);
            BIO_set_data(b, &budget);
            BIO_set_init(b, 1);
            const int r = fn(b);
            BIO_free(b);
            if (n == full) {
                EXPECT_EQ(ok, r) << what << ": the whole print-out fits";
                EXPECT_EQ(0u, ERR_peek_oldest_code()) << what;
            } else {
                ASSERT_EQ(failed, r) << what << " cut off after " << n << " of " << full << " bytes";
                if (error != 0) {
                    EXPECT_EQ(error, ERR_peek_newest_code()) << what << " cut off after " << n;
                }
            }
            ERR_clear_queue();
        }
        BIO_METHOD_free(m);
    }

    // A list signed by the root key: without next update and entries, or
    // with two entries, a reason code and a list number.
    X509_CRL *crl_of(bool entries) {
        X509_CRL *crl = X509_CRL_new();
        X509_NAME *issuer = cn_name("Print Root");
        EXPECT_EQ(1, X509_CRL_set_issuer_name(crl, issuer));
        X509_NAME_free(issuer);
        ASN1_TIME *t = time_of("20240102030405Z");
        EXPECT_EQ(1, X509_CRL_set1_lastUpdate(crl, t));
        if (entries) {
            EXPECT_EQ(1, X509_CRL_set_version(crl, 1));
            ASN1_TIME *next = time_of("20240202030405Z");
            EXPECT_EQ(1, X509_CRL_set1_nextUpdate(crl, next));
            ASN1_TIME_free(next);
            for (int64_t serial : {int64_t{4096}, int64_t{0x0123456789}}) {
                X509_REVOKED *rev = X509_REVOKED_new();
                ASN1_INTEGER *s = ASN1_INTEGER_new();
                ASN1_INTEGER_assign_int64(s, serial);
                EXPECT_EQ(1, X509_REVOKED_set_serialNumber(rev, s));
                EXPECT_EQ(1, X509_REVOKED_set_revocationDate(rev, t));
                ASN1_ENUMERATED *reason = ASN1_ENUMERATED_new();
                ASN1_ENUMERATED_assign_int64(reason, 1);
                EXPECT_EQ(1, X509_REVOKED_add1_ext_i2d(rev, OBJ_sn2nid("CRLReason"), reason, 0, 0));
                ASN1_ENUMERATED_free(reason);
                ASN1_INTEGER_free(s);
                EXPECT_EQ(1, X509_CRL_add0_revoked(crl, rev));
            }
            ASN1_INTEGER *number = ASN1_INTEGER_new();
            ASN1_INTEGER_assign_int64(number, 12);
            EXPECT_EQ(1, X509_CRL_add1_ext_i2d(crl, OBJ_sn2nid("crlNumber"), number, 0, 0));
            ASN1_INTEGER_free(number);
        }
        ASN1_TIME_free(t);
        EXPECT_GT(X509_CRL_sign(crl, root_key.get(), nullptr), 0);
        return crl;
    }

    key_ptr root_key, leaf_key;
    cert_ptr root, leaf;
};

// A certificate certtool made (RSA-2048, tests/data/keys): every part, with
// its auxiliary data added.  Checked against the formats line by line.
TEST_F(X509Print, CerttoolCertificateGolden) {
    const std::string der = read_file(std::string(VNR_KEY_TEST_DATA) + "/gnutls-rsa2048-cert.der");
    const auto *p = reinterpret_cast<const unsigned char *>(der.data());
    cert_ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    ASSERT_TRUE(x);
    expect_golden("gnutls_rsa2048.txt", print([&](BIO *b) { return X509_print(b, x.get()); }));

    ASSERT_EQ(1, X509_alias_set1(x.get(), reinterpret_cast<const unsigned char *>("my alias"), 8));
    ASSERT_EQ(1, X509_keyid_set1(x.get(), reinterpret_cast<const unsigned char *>("\x01\xab\xff"), 3));
    ASSERT_EQ(1, X509_add1_trust_object(x.get(), OBJ_nid2obj(OBJ_sn2nid("serverAuth"))));
    ASSERT_EQ(1, X509_add1_trust_object(x.get(), OBJ_txt2obj("1.2.3.4", 1)));
    EXPECT_EQ(
        "Trusted Uses:\n  TLS Web Server Authentication, 1.2.3.4\nNo Rejected Uses.\nAlias: my alias\n"
        "Key Id: 01:AB:FF\n",
        print([&](BIO *b) { return X509_aux_print(b, x.get(), 0); }));
    expect_golden("ocspid.txt", print([&](BIO *b) { return X509_ocspid_print(b, x.get()); }));
}

// The version line (stored 2 and an unknown 5) and the serial forms: one
// that fits, a negative one, 20 bytes past 64 bits, an empty one.
TEST_F(X509Print, VersionAndSerialForms) {
    const unsigned long only = ~(X509_FLAG_NO_VERSION | X509_FLAG_NO_SERIAL);
    EXPECT_EQ("        Version: 3 (0x2)\n        Serial Number: 4096 (0x1000)\n",
              print([&](BIO *b) { return X509_print_ex(b, root.get(), 0, only); }));

    ASN1_INTEGER_assign_int64(root->cert_info.version, 5);
    struct {
        int64_t value;
        const char *bytes;  // big-endian magnitude when set
        int len;
        bool negative;
        const char *expect;
    } const cases[] = {
        {-5, nullptr, 0, false, "        Version: Unknown (5)\n        Serial Number: -5 (-0x5)\n"},
        {0, "\x01\x23\x45\x67\x89\xab\xcd\xef\x01\x23\x45\x67\x89\xab\xcd\xef\xfe\xdc\xba\x98", 20, false,
         "        Version: Unknown (5)\n        Serial Number:\n"
         "            01:23:45:67:89:ab:cd:ef:01:23:45:67:89:ab:cd:ef:fe:dc:ba:98\n"},
        {0, "\x80\x00\x00\x00\x00\x00\x00\x00\x01", 9, true,
         "        Version: Unknown (5)\n        Serial Number:\n"
         "             (Negative)80:00:00:00:00:00:00:00:01\n"},
        {0, "", 0, false, "        Version: Unknown (5)\n        Serial Number: (Empty)\n"},
        {INT64_MIN, nullptr, 0, false,
         "        Version: Unknown (5)\n        Serial Number: -9223372036854775808 (-0x8000000000000000)\n"},
    };
    for (const auto &c : cases) {
        ASN1_INTEGER *serial = &root->cert_info.serialNumber;
        if (c.bytes == nullptr) {
            ASSERT_EQ(1, ASN1_INTEGER_assign_int64(serial, c.value));
        } else {
            ASSERT_EQ(1, ASN1_STRING_set(serial, c.bytes, c.len));
            serial->type = c.negative ? V_ASN1_NEG_INTEGER : V_ASN1_INTEGER;
        }
        EXPECT_EQ(c.expect, print([&](BIO *b) { return X509_print_ex(b, root.get(), 0, only); }));
    }
}

// 256 bytes: 14 lines of 18 and one of 4, each indented by 8.
TEST_F(X509Print, SignatureDumpOf256Bytes) {
    unsigned char bytes[256];
    for (int i = 0; i < 256; i++) bytes[i] = static_cast<unsigned char>(i);
    ASN1_STRING *s = ASN1_BIT_STRING_new();
    ASSERT_EQ(1, ASN1_STRING_set(s, bytes, 256));
    const std::string text = print([&](BIO *b) { return X509_signature_dump(b, s, 8); });
    ASN1_STRING_free(s);
    expect_golden("sigdump_256.txt", text);
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    ASSERT_EQ(15u, lines.size());
    EXPECT_EQ("        00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:", lines[0]);
    EXPECT_EQ("        fc:fd:fe:ff", lines[14]);
}

// The one-field-per-line style puts a newline after "Issuer:" and
// "Subject:" and indents the name by 12; the other styles a space and 0.
TEST_F(X509Print, OneFieldPerLineNames) {
    const unsigned long names = ~(X509_FLAG_NO_ISSUER | X509_FLAG_NO_SUBJECT);
    const unsigned long multiline = NAMEPRINT_SEP_MULTILINE | NAMEPRINT_FN_LN | NAMEPRINT_SPC_EQ |
                                    NAMEPRINT_FN_ALIGN | STRPRINT_ESC_CTRL | STRPRINT_ESC_MSB;
    EXPECT_EQ(
        "        Issuer:\n            commonName                = Print Root\n"
        "        Subject:\n            commonName                = www.example.com\n",
        print([&](BIO *b) { return X509_print_ex(b, leaf.get(), multiline, names); }));
    EXPECT_EQ("        Issuer: CN=Print Root\n        Subject: CN=www.example.com\n",
              print([&](BIO *b) { return X509_print_ex(b, leaf.get(), 0, names); }));
    EXPECT_EQ("        Issuer: CN = Print Root\n        Subject: CN = www.example.com\n",
              print([&](BIO *b) { return X509_print_ex(b, leaf.get(), NAMEPRINT_SEP_CPLUS_SPC | NAMEPRINT_SPC_EQ,
                                                       names); }));
}

// Every part of a certificate made here (Ed25519, extensions), and the
// brief form of a self-issued and of an issued one.
TEST_F(X509Print, CertificateAndBriefGolden) {
    expect_golden("leaf_ed25519.txt", print([&](BIO *b) { return X509_print(b, leaf.get()); }));
    const std::string brief = print([&](BIO *b) { return vnr_x509_print_ex_brief(b, root.get(), 0); }) +
                              print([&](BIO *b) { return vnr_x509_print_ex_brief(b, leaf.get(), 0); }) +
                              print([&](BIO *b) { return vnr_x509_print_ex_brief(b, nullptr, 0); });
    expect_golden("brief.txt", brief);
    cert_ptr expired = make({.subject = "Old", .not_before = "20000101000000Z", .not_after = "20100101000000Z"},
                            leaf_key.get());
    ASSERT_TRUE(expired);
    EXPECT_NE(std::string::npos,
              print([&](BIO *b) { return vnr_x509_print_ex_brief(b, expired.get(), 0); }).find("no more valid\n"));
}

// A list without next update and entries, and one with two entries, a
// reason code and a list number.
TEST_F(X509Print, RevocationListsGolden) {
    X509_CRL *empty = crl_of(false);
    X509_CRL *full = crl_of(true);
    const std::string empty_text = print([&](BIO *b) { return X509_CRL_print(b, empty); });
    EXPECT_NE(std::string::npos, empty_text.find("\n        Next Update: NONE\n"));
    EXPECT_NE(std::string::npos, empty_text.find("\nNo Revoked Certificates.\n"));
    expect_golden("crl_empty.txt", empty_text);
    expect_golden("crl_entries.txt", print([&](BIO *b) { return X509_CRL_print(b, full); }));
    X509_CRL_free(empty);
    X509_CRL_free(full);
}

// A request with a challenge password, an attribute whose object prints
// 10 characters wide (15 spaces before ":"), a value type without a text
// form and requested extensions.
TEST_F(X509Print, RequestGolden) {
    X509_REQ *req = X509_REQ_new();
    X509_NAME *subject = cn_name("www.example.com");
    ASSERT_EQ(1, X509_REQ_set_subject_name(req, subject));
    X509_NAME_free(subject);
    ASSERT_EQ(1, X509_REQ_set_version(req, 0));
    ASSERT_EQ(1, X509_REQ_set_pubkey(req, leaf_key.get()));
    ASSERT_EQ(1, X509_REQ_add1_attr_by_NID(req, OBJ_sn2nid("challengePassword"), MBSTRING_ASC,
                                           reinterpret_cast<const unsigned char *>("secret"), -1));
    ASSERT_EQ(1, X509_REQ_add1_attr_by_txt(req, "1.2.3.4.56", V_ASN1_UTF8STRING,
                                           reinterpret_cast<const unsigned char *>("ten wide"), 8));
    ASSERT_EQ(1, X509_REQ_add1_attr_by_txt(req, "1.2.3.4.57", V_ASN1_OCTET_STRING,
                                           reinterpret_cast<const unsigned char *>("\x01\x02"), 2));
    VELNOR_SK *exts = VELNOR_sk_create_empty();
    for (const auto &[name, value] : {std::pair{"subjectAltName", "DNS:www.example.com,DNS:example.com"},
                                      std::pair{"basicConstraints", "critical,CA:FALSE"}})
        VELNOR_sk_append(exts, X509V3_EXT_nconf(nullptr, nullptr, name, value));
    ASSERT_EQ(1, X509_REQ_add_extensions(req, exts));
    VELNOR_sk_destroy_all(exts, reinterpret_cast<VELNOR_sk_free_fn>(X509_EXTENSION_free));
    ASSERT_GT(X509_REQ_sign(req, leaf_key.get(), nullptr), 0);
    const std::string text = print([&](BIO *b) { return X509_REQ_print(b, req); });
    EXPECT_NE(std::string::npos, text.find("\n            1.2.3.4.56               :ten wide\n"));
    expect_golden("req_ed25519.txt", text);
    expect_cut_off_fails(
        "X509_REQ_print", [&](BIO *b) { return X509_REQ_print(b, req); }, 1, 0,
        vnr_err_pack(ERR_LIB_X509, ERR_R_BUF_LIB));
    X509_REQ_free(req);
}

// An attribute certificate (RFC 5755) with a holder of two names and a base
// certificate, the v2-form issuer, text, structured and integer attribute
// values and an extension.
TEST_F(X509Print, AttributeCertificateGolden) {
    X509_ACERT *ac = X509_ACERT_new();
    ASSERT_NE(nullptr, ac);
    ASSERT_EQ(1, X509_ACERT_set_version(ac, 1));
    GENERAL_NAMES *names = GENERAL_NAMES_new();
    for (const char *dns : {"holder.example.com", "alt.example.com"}) {
        GENERAL_NAME *gn = GENERAL_NAME_new();
        ASN1_IA5STRING *v = ASN1_IA5STRING_new();
        ASN1_STRING_set(v, dns, -1);
        GENERAL_NAME_set0_value(gn, GEN_DNS, v);
        VELNOR_sk_append(names, gn);
    }
    X509_ACERT_set0_holder_entityName(ac, names);
    VNR_ISSUER_SERIAL *base = VNR_ISSUER_SERIAL_new();
    X509_NAME *base_issuer = cn_name("Print Root");
    ASSERT_EQ(1, VNR_ISSUER_SERIAL_set1_issuer(base, base_issuer));
    ASSERT_EQ(1, VNR_ISSUER_SERIAL_set1_serial(base, X509_get0_serialNumber(leaf.get())));
    X509_ACERT_set0_holder_baseCertId(ac, base);
    ASSERT_EQ(1, X509_ACERT_set1_issuerName(ac, base_issuer));
    X509_NAME_free(base_issuer);
    ASN1_INTEGER *serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_int64(serial, 0x1234);
    ASSERT_EQ(1, X509_ACERT_set1_serialNumber(ac, serial));
    ASN1_INTEGER_free(serial);
    for (const auto &[text, after] : {std::pair{"20240101000000Z", false}, std::pair{"20250101000000Z", true}}) {
        ASN1_GENERALIZEDTIME *t = time_of(text);
        ASSERT_EQ(1, (after ? X509_ACERT_set1_notAfter : X509_ACERT_set1_notBefore)(ac, t));
        ASN1_TIME_free(t);
    }
    // role (2.5.4.72) as text, group (RFC 5755 4.4.4) as an IETF attribute
    // syntax structure with one string value, and an integer value.
    ASSERT_EQ(1, X509_ACERT_add1_attr_by_txt(ac, "2.5.4.72", V_ASN1_UTF8STRING,
                                             reinterpret_cast<const unsigned char *>("administrator"), 13));
    const unsigned char group[] = {0x30, 0x09, 0x30, 0x07, 0x0c, 0x05, 's', 't', 'a', 'f', 'f'};
    ASSERT_EQ(1, X509_ACERT_add1_attr_by_txt(ac, "1.3.6.1.5.5.7.10.4", V_ASN1_SEQUENCE, group, sizeof group));
    ASSERT_EQ(1, X509_ACERT_add1_attr_by_txt(ac, "1.2.3.4", V_ASN1_INTEGER,
                                             reinterpret_cast<const unsigned char *>("\x05"), 1));
    ASN1_OCTET_STRING *skid = ASN1_OCTET_STRING_new();
    ASN1_STRING_set(skid, "\x01\x02\x03\x04", 4);
    ASSERT_EQ(1, X509_ACERT_add1_ext_i2d(ac, OBJ_sn2nid("subjectKeyIdentifier"), skid, 0, 0));
    ASN1_OCTET_STRING_free(skid);
    ASSERT_GT(X509_ACERT_sign(ac, root_key.get(), nullptr), 0);
    const std::string text = print([&](BIO *b) { return X509_ACERT_print(b, ac); });
    EXPECT_NE(std::string::npos, text.find("\n            Name: DNS:holder.example.com\n"
                                           "            Name: DNS:alt.example.com\n"));
    expect_golden("acert.txt", text);
    expect_cut_off_fails(
        "X509_ACERT_print", [&](BIO *b) { return X509_ACERT_print(b, ac); }, 1, 0, 0);
    X509_ACERT_free(ac);
}

// A key that does not decode prints a line saying so and the queued
// reasons, and the print-out goes on; an attribute without a value fails a
// request's and an attribute certificate's print-out with "invalid
// attributes".
TEST_F(X509Print, UnloadableKeyAndValuelessAttribute) {
    unsigned char *der = nullptr;
    const int n = i2d_X509(leaf.get(), &der);
    ASSERT_GT(n, 0);
    std::string bytes(reinterpret_cast<char *>(der), static_cast<size_t>(n));
    VNR_free(der);
    // The second Ed25519 identifier is the key's (after the inner
    // signature algorithm): make it one no key family knows.
    const std::string ed25519 = "\x06\x03\x2b\x65\x70";
    const size_t key_oid = bytes.find(ed25519, bytes.find(ed25519) + 1);
    ASSERT_NE(std::string::npos, key_oid);
    bytes[key_oid + 4] = '\x7f';
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    cert_ptr odd(d2i_X509(nullptr, &p, static_cast<long>(bytes.size())));
    ASSERT_TRUE(odd);
    int r = 0;
    const std::string text = print([&](BIO *b) { return X509_print_ex(b, odd.get(), 0, X509_FLAG_NO_SIGDUMP); }, &r);
    EXPECT_EQ(1, r);
    EXPECT_NE(std::string::npos, text.find("            Public Key Algorithm: 1.3.101.127\n"
                                           "            Unable to load Public Key\n"));
    EXPECT_NE(std::string::npos, text.find("        X509v3 extensions:\n")) << "the print-out goes on";
    ERR_clear_queue();

    X509_ATTRIBUTE *empty = X509_ATTRIBUTE_new();
    ASSERT_EQ(1, X509_ATTRIBUTE_set1_object(empty, OBJ_txt2obj("1.2.3.4.99", 1)));
    X509_REQ *req = X509_REQ_new();
    ASSERT_EQ(1, X509_REQ_add1_attr(req, empty));
    X509_ACERT *ac = X509_ACERT_new();
    ASSERT_EQ(1, X509_ACERT_add1_attr(ac, empty));
    X509_ATTRIBUTE_free(empty);
    const unsigned long attrs_only = ~X509_FLAG_NO_ATTRIBUTES;
    const std::string req_text = print([&](BIO *b) { return X509_REQ_print_ex(b, req, 0, attrs_only); }, &r);
    EXPECT_EQ(0, r);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_INVALID_ATTRIBUTES), ERR_peek_newest_code());
    EXPECT_EQ("        Attributes:\n            1.2.3.4.99", req_text);
    ERR_clear_queue();
    print([&](BIO *b) { return X509_ACERT_print_ex(b, ac, 0, attrs_only); }, &r);
    EXPECT_EQ(0, r);
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_INVALID_ATTRIBUTES), ERR_peek_newest_code());
    ERR_clear_queue();
    X509_REQ_free(req);
    X509_ACERT_free(ac);
}

// The failure result of each routine on a transport cut off anywhere; the
// list's print-out returns 0 too.
TEST_F(X509Print, CutOffTransportFailsEveryPrintOut) {
    X509_CRL *crl = crl_of(true);
    ASSERT_EQ(1, X509_alias_set1(leaf.get(), reinterpret_cast<const unsigned char *>("alias"), 5));
    ASSERT_EQ(1, X509_add1_reject_object(leaf.get(), OBJ_txt2obj("1.2.3.4", 1)));

    const struct {
        const char *what;
        std::function<int(BIO *)> fn;
        int ok, failed;
    } cases[] = {
        {"X509_print", [&](BIO *b) { return X509_print(b, leaf.get()); }, 1, 0},
        {"X509_CRL_print", [&](BIO *b) { return X509_CRL_print(b, crl); }, 1, 0},
        {"X509_ocspid_print", [&](BIO *b) { return X509_ocspid_print(b, leaf.get()); }, 1, 0},
        {"X509_aux_print", [&](BIO *b) { return X509_aux_print(b, leaf.get(), 2); }, 1, 0},
        {"vnr_x509_print_ex_brief", [&](BIO *b) { return vnr_x509_print_ex_brief(b, leaf.get(), 0); }, 1, 0},
        {"vnr_serial_number_print",
         [&](BIO *b) { return vnr_serial_number_print(b, X509_get0_serialNumber(leaf.get()), 12); }, 0, -1},
    };
    for (const auto &c : cases) expect_cut_off_fails(c.what, c.fn, c.ok, c.failed, 0);
    X509_CRL_free(crl);
}

// The verification report: the failure's line, the expected identity from
// the context's own parameters, the brief form of the failing certificate
// and, for a missing issuer, the candidate lists.
class VerifyReport : public X509Print {
protected:
    // Runs a verification of leaf with the report callback and returns the
    // report attached to the "certificate verification failed" entry.
    std::string report(X509_STORE *store, const std::vector<const char *> &hosts, int expect_error) {
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        VELNOR_SK *untrusted = vnrtest::chain::stack_of({root.get()});
        EXPECT_EQ(1, X509_STORE_CTX_init(ctx, store, leaf.get(), store == nullptr ? untrusted : nullptr));
        X509_STORE_CTX_set_time(ctx, 0, 1893456000);  // 2030-01-01
        // The first host replaces those the context took from the store.
        for (size_t i = 0; i < hosts.size(); i++)
            (i == 0 ? X509_VERIFY_PARAM_set1_host : X509_VERIFY_PARAM_add1_host)(X509_STORE_CTX_get0_param(ctx),
                                                                                 hosts[i], 0);
        X509_STORE_CTX_set_verify_cb(ctx, X509_STORE_CTX_print_verify_cb);
        EXPECT_EQ(0, X509_verify_cert(ctx));
        EXPECT_EQ(expect_error, X509_STORE_CTX_get_error(ctx));
        X509_STORE_CTX_free(ctx);
        VELNOR_sk_destroy(untrusted);
        return take_report();
    }
    static std::string take_report() {
        std::string text;
        const char *data = nullptr;
        int flags = 0;
        uint32_t code;
        while ((code = ERR_take_oldest_code_location_data(nullptr, nullptr, &data, &flags)) != 0) {
            if (code == vnr_err_pack(ERR_LIB_X509, X509_R_CERTIFICATE_VERIFICATION_FAILED) && data != nullptr)
                text += data;
        }
        return text;
    }
};

TEST_F(VerifyReport, HostnameMismatchListsBothExpectedHosts) {
    X509_STORE *store = X509_STORE_new();
    ASSERT_EQ(1, X509_STORE_add_cert(store, root.get()));
    // The store's own parameters name another host: the report shows the
    // ones the check compared.
    X509_VERIFY_PARAM_set1_host(X509_STORE_get0_param(store), "store.example.net", 0);
    const std::string text = report(store, {"mail.example.com", "ftp.example.com"}, X509_V_ERR_HOSTNAME_MISMATCH);
    EXPECT_NE(std::string::npos, text.find("\nExpected hostname(s) = mail.example.com, ftp.example.com\n"));
    expect_golden("verify_62.txt", text);
    X509_STORE_free(store);
}

// X509_build_chain and other callers verify without a store: the report
// says so instead of reading through a null store.
TEST_F(VerifyReport, ContextWithoutStore) {
    const std::string text = report(nullptr, {}, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN);
    EXPECT_NE(std::string::npos, text.find("\nCerts in trust store:\n    (no trusted store)"));
    expect_golden("verify_nostore.txt", text);
}

// The expected e-mail address and IP address lines, from the context's
// parameters, for errors 63 and 64.
TEST_F(VerifyReport, ExpectedEmailAndAddress) {
    const struct {
        int error;
        std::function<int(X509_VERIFY_PARAM *)> set;
        const char *line;
    } cases[] = {
        {X509_V_ERR_EMAIL_MISMATCH,
         [](X509_VERIFY_PARAM *p) { return X509_VERIFY_PARAM_set1_email(p, "ops@example.com", 0); },
         "error = 63 (email address mismatch)\nExpected email address = ops@example.com\nFailure for:\n"},
        {X509_V_ERR_IP_ADDRESS_MISMATCH,
         [](X509_VERIFY_PARAM *p) { return X509_VERIFY_PARAM_set1_ip_asc(p, "2001:db8::1"); },
         "error = 64 (IP address mismatch)\nExpected IP address = 2001:DB8:0:0:0:0:0:1\nFailure for:\n"},
    };
    X509_STORE *store = X509_STORE_new();
    ASSERT_EQ(1, X509_STORE_add_cert(store, root.get()));
    for (const auto &c : cases) {
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        ASSERT_EQ(1, X509_STORE_CTX_init(ctx, store, leaf.get(), nullptr));
        X509_STORE_CTX_set_time(ctx, 0, 1893456000);
        ASSERT_EQ(1, c.set(X509_STORE_CTX_get0_param(ctx)));
        X509_STORE_CTX_set_verify_cb(ctx, X509_STORE_CTX_print_verify_cb);
        EXPECT_EQ(0, X509_verify_cert(ctx));
        EXPECT_EQ(c.error, X509_STORE_CTX_get_error(ctx));
        X509_STORE_CTX_free(ctx);
        const std::string text = take_report();
        EXPECT_NE(std::string::npos, text.find(c.line)) << text;
    }
    X509_STORE_free(store);
}

TEST_F(VerifyReport, SuccessWritesNothing) {
    EXPECT_EQ(1, X509_STORE_CTX_print_verify_cb(1, nullptr));
    EXPECT_EQ(7, X509_STORE_CTX_print_verify_cb(7, nullptr));
    EXPECT_EQ(0, X509_STORE_CTX_print_verify_cb(0, nullptr));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

// A 68k verification callback whose work is the report: it calls
// X509_STORE_CTX_print_verify_cb through the library's jump table with its
// own arguments, and the report lands on the queue.  68k code reaches only
// 32-bit addresses, so this runs on the PowerPC leg.
TEST_F(VerifyReport, ReportFrom68kCallback) {
    if (sizeof(void *) != 4) GTEST_SKIP() << "68k callbacks take 32-bit pointers (PowerPC leg)";
    int position = -1;
    for (const auto &s : dravik_68k_slots)
        if (s.entry == 9214) position = s.position;
    ASSERT_GT(position, 3);
    // Positions past the first table are reached through the opener's
    // auxiliary base.
    Library *lib = opener->base();
    if (position >= DRAVIK_68K_TABLE1) {
        lib = reinterpret_cast<OPENER_BASE *>(lib)->aux_base;
        position -= DRAVIK_68K_TABLE1;
    }
    const uint32 base = uint32(reinterpret_cast<uintptr_t>(lib));
    const int off = -6 * (position + 1);
    uint8 *code = vnrtest::assemble_68k({
        0x2F0E,                                  // MOVE.L A6,-(A7)
        0x202F, 0x0008,                          // MOVE.L 8(A7),D0    ok
        0x222F, 0x000C,                          // MOVE.L 12(A7),D1   ctx
        0x2C7C, uint16(base >> 16), uint16(base), // MOVEA.L #base,A6
        0x4EAE, uint16(off),                     // JSR off(A6)
        0x2C5F,                                  // MOVEA.L (A7)+,A6
        0x4E75});                                // RTS
    X509_STORE *store = X509_STORE_new();
    ASSERT_EQ(1, X509_STORE_add_cert(store, root.get()));
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx, store, leaf.get(), nullptr));
    X509_STORE_CTX_set_time(ctx, 0, 1893456000);
    X509_VERIFY_PARAM_add1_host(X509_STORE_CTX_get0_param(ctx), "other.example.org", 0);
    X509_STORE_CTX_set_verify_cb(ctx, reinterpret_cast<X509_STORE_CTX_verify_cb>(code));
    EXPECT_EQ(0, X509_verify_cert(ctx));
    EXPECT_EQ(X509_V_ERR_HOSTNAME_MISMATCH, X509_STORE_CTX_get_error(ctx));
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
    sim_68k_free(code);
    const std::string text = take_report();
    EXPECT_NE(std::string::npos, text.find("Certificate verification at depth = 0 error = 62 (hostname mismatch)\n"
                                           "Expected hostname(s) = other.example.org\nFailure for:\n"));
}

}  // namespace

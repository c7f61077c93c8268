// Host, e-mail and IP-address matching: RFC 6125 wildcard and sub-domain
// cases, the subject fallback and its flags, e-mail local parts and
// SmtpUTF8Mailbox names, IPv4 and IPv6, the expected value's length
// rules, and thirteen name cases of x509-limbo (tests/data/vectors/limbo-names).

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cert_files.h"
#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/objects.h"
#include "dravik/bio.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_name.h"
#include "dravik/x509_pem.h"
#include "dravik/x509v3.h"
#include "internal/mem.h"
#include "test_helpers.h"

namespace {

struct x509_free {
    void operator()(X509 *x) const { X509_free(x); }
};
using x509_ptr = std::unique_ptr<X509, x509_free>;

constexpr int kNidCommonName = 13;
constexpr int kNidEmailAddress = 48;
constexpr int kNidSubjectAltName = 85;

// A certificate with the given subject attributes (NID, UTF-8 text) and
// subject alternative names in configuration text (null: none).  Matching
// reads only the names, so it is left unsigned.
x509_ptr make_cert(std::vector<std::pair<int, const char *>> subject, const char *san) {
    x509_ptr x(X509_new());
    if (!x) return x;
    X509_NAME *name = X509_NAME_new();
    for (const auto &[nid, text] : subject)
        X509_NAME_add_entry_by_NID(name, nid, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>(text), -1, -1, 0);
    X509_set_subject_name(x.get(), name);
    X509_NAME_free(name);
    if (san != nullptr) {
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, kNidSubjectAltName, san);
        if (ext == nullptr) return nullptr;
        X509_add_ext(x.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    return x;
}

// Appends a subject alternative names extension of one name built from raw
// bytes: a string name of the given general-name type, or (GEN_OTHERNAME)
// an SmtpUTF8Mailbox of the given string type.
bool add_raw_name(X509 *x, int gen_type, int str_type, const std::string &bytes) {
    ASN1_STRING *str = ASN1_STRING_new_of_type(str_type);
    ASN1_STRING_set(str, bytes.data(), static_cast<int>(bytes.size()));
    GENERAL_NAME *gen = GENERAL_NAME_new();
    if (gen_type == GEN_OTHERNAME) {
        ASN1_TYPE *value = ASN1_TYPE_new();
        ASN1_TYPE_assign(value, str_type, str);
        GENERAL_NAME_set0_othername(gen, OBJ_txt2obj("1.3.6.1.5.5.7.8.9", 1), value);
    } else {
        GENERAL_NAME_set0_value(gen, gen_type, str);
    }
    GENERAL_NAMES *gens = VELNOR_sk_create_empty();
    VELNOR_sk_append(gens, gen);
    const int ok = X509_add1_ext_i2d(x, kNidSubjectAltName, gens, 0, 0);
    GENERAL_NAMES_free(gens);
    return ok == 1;
}

struct host_case {
    const char *san;  // null: no alternative names
    const char *cn;   // null: no common name
    const char *host;
    unsigned int flags;
    int want;
    const char *peer;  // the matched name handed back (when want is 1)
};

constexpr unsigned kAlways = X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT, kNoWild = X509_CHECK_FLAG_NO_WILDCARDS,
                   kNoPartial = X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, kMulti = X509_CHECK_FLAG_MULTI_LABEL_WILDCARDS,
                   kSingle = X509_CHECK_FLAG_SINGLE_LABEL_SUBDOMAINS, kNever = X509_CHECK_FLAG_NEVER_CHECK_SUBJECT;

class HostTest : public vnrtest::QueueCheckedTest {
protected:
    void check_host(const host_case &c) {
        std::vector<std::pair<int, const char *>> subject;
        if (c.cn != nullptr) subject.emplace_back(kNidCommonName, c.cn);
        x509_ptr x = make_cert(subject, c.san);
        ASSERT_TRUE(x) << c.san;
        char *peer = nullptr;
        const std::string what = std::string(c.san ? c.san : "-") + " / CN " + (c.cn ? c.cn : "-") + " / " + c.host +
                                 " / flags " + std::to_string(c.flags);
        EXPECT_EQ(c.want, X509_check_host(x.get(), c.host, 0, c.flags, &peer)) << what;
        if (c.want == 1) {
            EXPECT_STREQ(c.peer, peer) << what;
        } else {
            EXPECT_EQ(nullptr, peer) << what;
        }
        VNR_free(peer);
        // Without an output the verdict is the same.
        EXPECT_EQ(c.want, X509_check_host(x.get(), c.host, std::strlen(c.host), c.flags, nullptr)) << what;
    }
};

TEST_F(HostTest, SubjectFallback) {
    const host_case cases[] = {
        {"DNS:x.y.z", "c.y.z", "x.y.z", 0, 1, "x.y.z"},
        {"DNS:x.y.z", "c.y.z", "c.y.z", 0, 0, nullptr},
        {"DNS:x.y.z", "c.y.z", "c.y.z", kAlways, 1, "c.y.z"},
        {"DNS:x.y.z", "c.y.z", "c.y.z", kAlways | kNever, 0, nullptr},
        {nullptr, "x.y.z", "x.y.z", 0, 1, "x.y.z"},
        {nullptr, "x.y.z", "X.Y.Z", 0, 1, "x.y.z"},
        {nullptr, "x.y.z", "x.y.z", kNever, 0, nullptr},
        {nullptr, "*.y.z", "x.y.z", 0, 1, "*.y.z"},
        // IP-address and e-mail names do not count as host names.
        {"IP:192.0.2.1", "x.y.z", "x.y.z", 0, 1, "x.y.z"},
        {"email:u@y.z", "x.y.z", "x.y.z", 0, 1, "x.y.z"},
        {"email:u@y.z, DNS:a.y.z", "x.y.z", "x.y.z", 0, 0, nullptr},
        {nullptr, nullptr, "x.y.z", 0, 0, nullptr},
    };
    for (const auto &c : cases) check_host(c);

    // Every common name is tried in order.
    x509_ptr two = make_cert({{kNidCommonName, "a.y.z"}, {kNidCommonName, "b.y.z"}}, nullptr);
    EXPECT_EQ(1, X509_check_host(two.get(), "b.y.z", 0, 0, nullptr));
}

// An alternative-names extension that cannot be read, or two of them, hide
// the common name as readable ones do.
TEST_F(HostTest, UnreadableAlternativeNamesHideTheSubject) {
    x509_ptr bad = make_cert({{kNidCommonName, "x.y.z"}}, nullptr);
    ASN1_OCTET_STRING *junk = ASN1_OCTET_STRING_new();
    ASN1_STRING_set(junk, "\x05\x00", 2);  // a NULL, not a SEQUENCE OF GeneralName
    X509_EXTENSION *ext = X509_EXTENSION_create_by_NID(nullptr, kNidSubjectAltName, 0, junk);
    ASN1_OCTET_STRING_free(junk);
    ASSERT_NE(nullptr, ext);
    X509_add_ext(bad.get(), ext, -1);
    X509_EXTENSION_free(ext);
    EXPECT_EQ(0, X509_check_host(bad.get(), "x.y.z", 0, 0, nullptr));
    EXPECT_EQ(1, X509_check_host(bad.get(), "x.y.z", 0, kAlways, nullptr));

    x509_ptr twice = make_cert({{kNidCommonName, "x.y.z"}}, "DNS:a.y.z");
    X509_EXTENSION *second = X509V3_EXT_conf_nid(nullptr, nullptr, kNidSubjectAltName, "DNS:b.y.z");
    ASSERT_NE(nullptr, second);
    X509_add_ext(twice.get(), second, -1);
    X509_EXTENSION_free(second);
    EXPECT_EQ(0, X509_check_host(twice.get(), "x.y.z", 0, 0, nullptr));
    ERR_clear_queue();  // the decoder's report of the unreadable value
}

TEST_F(HostTest, Wildcards) {
    const host_case cases[] = {
        // A whole first label.
        {"DNS:*.y.z", nullptr, "x.y.z", 0, 1, "*.y.z"},
        {"DNS:*.y.z", nullptr, "X.Y.Z", 0, 1, "*.y.z"},
        {"DNS:*.Y.Z", nullptr, "x.y.z", 0, 1, "*.Y.Z"},
        {"DNS:*.y.z", nullptr, "y.z", 0, 0, nullptr},
        {"DNS:*.y.z", nullptr, ".x.y.z", 0, 0, nullptr},
        {"DNS:*.y.z", nullptr, "w.x.y.z", 0, 0, nullptr},
        {"DNS:*.y.z", nullptr, "w.x.y.z", kMulti, 1, "*.y.z"},
        {"DNS:*.y.z", nullptr, "a_b.y.z", 0, 0, nullptr},
        {"DNS:*.y.z", nullptr, "*.y.z", 0, 1, "*.y.z"},
        {"DNS:*.y.z", nullptr, ".y.z", 0, 1, "*.y.z"},
        {"DNS:*.y.z", nullptr, "x.y.z", kNoWild, 0, nullptr},
        {"DNS:*.y.z", nullptr, "*.y.z", kNoWild, 1, "*.y.z"},
        {"DNS:*.y.z", nullptr, ".y.z", kNoWild, 1, "*.y.z"},
        {"DNS:*.y.z", nullptr, "xn--ab.y.z", 0, 1, "*.y.z"},
        {"DNS:*.xn--p1ai.y.z", nullptr, "xn--ab.xn--p1ai.y.z", 0, 1, "*.xn--p1ai.y.z"},
        // Partial wildcards, unless refused.
        {"DNS:*o.y.z", nullptr, "fo.y.z", 0, 1, "*o.y.z"},
        {"DNS:*o.y.z", nullptr, "o.y.z", 0, 1, "*o.y.z"},
        {"DNS:*o.y.z", nullptr, "xn--fo.y.z", 0, 0, nullptr},
        {"DNS:f*.y.z", nullptr, "foo.y.z", 0, 1, "f*.y.z"},
        {"DNS:*o.y.z", nullptr, "fo.y.z", kNoPartial, 0, nullptr},
        {"DNS:*o.y.z", nullptr, "*o.y.z", kNoPartial, 1, "*o.y.z"},
        {"DNS:*.y.z", nullptr, "x.y.z", kNoPartial, 1, "*.y.z"},
        // Patterns whose star is not acceptable are compared literally.
        {"DNS:*.z", nullptr, "y.z", 0, 0, nullptr},
        {"DNS:*.z", nullptr, "*.z", 0, 1, "*.z"},
        {"DNS:x.*.y.z", nullptr, "x.w.y.z", 0, 0, nullptr},
        {"DNS:a*b.y.z", nullptr, "axb.y.z", 0, 0, nullptr},
        {"DNS:xn--*.y.z", nullptr, "xn--a.y.z", 0, 0, nullptr},
        {"DNS:**.y.z", nullptr, "x.y.z", 0, 0, nullptr},
        {"DNS:*.y-.z", nullptr, "x.y-.z", 0, 0, nullptr},
        {"DNS:*..z", nullptr, "x..z", 0, 0, nullptr},
    };
    for (const auto &c : cases) check_host(c);
}

TEST_F(HostTest, SubdomainReferences) {
    const host_case cases[] = {
        {"DNS:x.y.z", nullptr, ".y.z", 0, 1, "x.y.z"},
        {"DNS:w.x.y.z", nullptr, ".y.z", 0, 1, "w.x.y.z"},
        {"DNS:w.x.y.z", nullptr, ".y.z", kSingle, 0, nullptr},
        {"DNS:x.y.z", nullptr, ".y.z", kSingle, 1, "x.y.z"},
        {"DNS:y.z", nullptr, ".y.z", 0, 0, nullptr},
        {"DNS:xy.z", nullptr, ".y.z", 0, 0, nullptr},
        {"DNS:x.Y.Z", nullptr, ".y.z", 0, 1, "x.Y.Z"},
        // A single "." is a plain (unmatchable) host.
        {"DNS:x.y.z", nullptr, ".", 0, 0, nullptr},
        // The caller cannot turn prefix skipping on for a plain host.
        {"DNS:w.x.y.z", nullptr, "x.y.z", X509_CHECK_FLAG_DOT_SUBDOMAINS, 0, nullptr},
    };
    for (const auto &c : cases) check_host(c);
}

TEST_F(HostTest, ExpectedValueLengthRules) {
    x509_ptr x = make_cert({}, "DNS:abc.y.z, email:u@y.z");
    ASSERT_TRUE(x);
    struct {
        const char *host;
        size_t len;
        int want;
    } rows[] = {
        {"abc.y.z", 0, 1},
        {"abc.y.z\0", 8, 1},   // a counted terminator is dropped
        {"a\0bc.y.z", 8, -2},  // an embedded NUL is malformed
        {"\0", 1, -2},
        {"abc.y.zzz", 7, 1},   // only the counted bytes
        {nullptr, 0, -2},
    };
    for (const auto &r : rows) EXPECT_EQ(r.want, X509_check_host(x.get(), r.host, r.len, 0, nullptr)) << r.len;
    EXPECT_EQ(1, X509_check_email(x.get(), "u@y.z\0", 6, 0));
    EXPECT_EQ(-2, X509_check_email(x.get(), "u\0@y.z", 6, 0));
    EXPECT_EQ(-2, X509_check_email(x.get(), nullptr, 0, 0));

    // A certificate name with an embedded NUL never matches its prefix.
    x509_ptr nul = make_cert({}, nullptr);
    ASSERT_TRUE(add_raw_name(nul.get(), GEN_DNS, V_ASN1_IA5STRING, std::string("abc.y.z\0.evil", 13)));
    EXPECT_EQ(0, X509_check_host(nul.get(), "abc.y.z", 0, 0, nullptr));
    EXPECT_EQ(0, X509_check_host(nul.get(), ".y.z", 0, 0, nullptr));
}

TEST_F(HostTest, Email) {
    x509_ptr x = make_cert({{kNidEmailAddress, "other@y.z"}}, "email:User@Example.COM, email:@Case.z, email:plain");
    ASSERT_TRUE(x);
    struct {
        const char *addr;
        unsigned flags;
        int want;
    } rows[] = {
        {"User@example.com", 0, 1},  // the domain is case-blind
        {"User@EXAMPLE.com", 0, 1},
        {"user@Example.COM", 0, 0},  // the local part is not
        {"@Case.z", 0, 1},           // a leading at sign: compared whole
        {"@case.z", 0, 0},
        {"plain", 0, 1},
        {"PLAIN", 0, 0},
        {"other@y.z", 0, 0},         // alternative names hide the subject
        {"other@y.z", kAlways, 1},
        {"User@Example.COMX", 0, 0},
    };
    for (const auto &r : rows) EXPECT_EQ(r.want, X509_check_email(x.get(), r.addr, 0, r.flags)) << r.addr;

    // The subject's emailAddress, unless never consulted; host names do not
    // hide it.
    x509_ptr subj = make_cert({{kNidEmailAddress, "u@Y.Z"}}, "DNS:y.z");
    EXPECT_EQ(1, X509_check_email(subj.get(), "u@y.z", 0, 0));
    EXPECT_EQ(0, X509_check_email(subj.get(), "U@y.z", 0, 0));
    EXPECT_EQ(0, X509_check_email(subj.get(), "u@y.z", 0, kNever));

    // An internationalised mailbox (RFC 8398) is compared as UTF-8 text.
    x509_ptr intl = make_cert({{kNidEmailAddress, "u@y.z"}}, nullptr);
    ASSERT_TRUE(add_raw_name(intl.get(), GEN_OTHERNAME, V_ASN1_UTF8STRING, "\xC3\xBC@y.z"));
    EXPECT_EQ(1, X509_check_email(intl.get(), "\xC3\xBC@Y.z", 0, 0));
    EXPECT_EQ(0, X509_check_email(intl.get(), "\xC3\x9C@y.z", 0, 0));
    EXPECT_EQ(0, X509_check_email(intl.get(), "u@y.z", 0, 0)) << "the mailbox hides the subject";
    // One that is not a UTF8String is passed over.
    x509_ptr bad = make_cert({{kNidEmailAddress, "u@y.z"}}, nullptr);
    ASSERT_TRUE(add_raw_name(bad.get(), GEN_OTHERNAME, V_ASN1_IA5STRING, "u@y.z"));
    EXPECT_EQ(1, X509_check_email(bad.get(), "u@y.z", 0, 0));
    // Another other-name type is not an address.
    x509_ptr upn = make_cert({}, "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:u@y.z");
    EXPECT_EQ(0, X509_check_email(upn.get(), "u@y.z", 0, kNever));
}

TEST_F(HostTest, IpAddresses) {
    x509_ptr x = make_cert({{kNidCommonName, "192.0.2.9"}}, "IP:192.0.2.1, IP:2001:db8::1, DNS:192.0.2.7");
    ASSERT_TRUE(x);
    struct {
        const char *text;
        int want;
    } rows[] = {
        {"192.0.2.1", 1},  {"2001:db8::1", 1}, {"2001:DB8:0:0:0:0:0:1", 1}, {"192.0.2.2", 0},
        {"::ffff:192.0.2.1", 0},  // another family's form of the address
        {"192.0.2.9", 0},  // never the subject
        {"192.0.2.7", 0},  // nor a host name
        {"192.0.2", -2},   {"bad", -2},        {"", -2},
    };
    for (const auto &r : rows) EXPECT_EQ(r.want, X509_check_ip_asc(x.get(), r.text, 0)) << r.text;
    EXPECT_EQ(-2, X509_check_ip_asc(x.get(), nullptr, 0));
    const unsigned char v4[] = {192, 0, 2, 1};
    EXPECT_EQ(1, X509_check_ip(x.get(), v4, 4, 0));
    EXPECT_EQ(0, X509_check_ip(x.get(), v4, 3, 0));
    EXPECT_EQ(-2, X509_check_ip(x.get(), nullptr, 4, 0));
    EXPECT_EQ(-2, X509_check_ip(x.get(), v4, 0, 0));
    // The host check does not read IP-address names.
    EXPECT_EQ(0, X509_check_host(x.get(), "192.0.2.1", 0, 0, nullptr));
}

// x509-limbo's webpki::san cases and rfc5280::san::malformed (an
// alternative-names value that is not DER hides the common name).  Two verdicts differ from limbo's, which
// follows the CA/Browser Forum rules: a partial wildcard (ba*.example.com)
// matches unless X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS is given, and a
// certificate without alternative names is matched by its common name
// unless X509_CHECK_FLAG_NEVER_CHECK_SUBJECT is given.
TEST_F(HostTest, LimboNameCases) {
    struct {
        const char *file, *host;
        unsigned flags;
        int want;
    } rows[] = {
        {"exact-san", "example.com", 0, 1},
        {"mismatch-domain-san", "example2.com", 0, 0},
        {"mismatch-subdomain-san", "def.example.com", 0, 0},
        {"mismatch-subdomain-apex-san", "abc.example.com", 0, 0},
        {"mismatch-apex-subdomain-san", "example.com", 0, 0},
        {"public-suffix-wildcard-san", "example.com", 0, 0},
        {"leftmost-wildcard-san", "foo.example.com", 0, 1},
        {"wildcard-embedded-leftmost-san", "baz.example.com", 0, 1},
        {"wildcard-embedded-leftmost-san", "baz.example.com", kNoPartial, 0},
        {"wildcard-not-in-leftmost-san", "foo.bar.example.com", 0, 0},
        {"wildcard-match-across-labels-san", "foo.bar.example.com", 0, 0},
        {"wildcard-embedded-ulabel-san", "xn--bliss-1b3c148a.example.com", 0, 0},
        {"unicode-emoji-san", "xn--628h.example.com", 0, 0},
        {"no-san", "example.com", 0, 1},
        {"no-san", "example.com", kNever, 0},
        {"malformed", "example.com", 0, 0},  // rfc5280::san::malformed
    };
    for (const auto &r : rows) {
        const std::string path = std::string(VNR_LIMBO_NAMES) + "/" + r.file + ".pem";
        const certfiles::bytes der = certfiles::der_of(path);
        const unsigned char *p = der.data();
        x509_ptr x(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
        ASSERT_TRUE(x) << path;
        EXPECT_EQ(r.want, X509_check_host(x.get(), r.host, 0, r.flags, nullptr)) << r.file << " " << r.flags;
        ERR_clear_queue();  // the decoder's report of an unreadable name list
    }
}

}  // namespace

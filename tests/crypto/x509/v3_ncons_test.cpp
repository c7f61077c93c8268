// Name constraints (RFC 5280 4.2.1.10): one table of names against
// subtrees of every supported type (DNS, e-mail, URI, IP address,
// directory names, SmtpUTF8Mailbox against e-mail subtrees), including the
// RFC's own examples, permitted against excluded, the subject common name
// as a host name, minimum and maximum, the work limit, the configuration
// reader's errors, and the printed and DER forms.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dravik/bio.h"
#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_ncons.h"
#include "dravik/x509_verr.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_cache.h"
#include "internal/mem.h"
#include "check_fixture.h"
#include "test_helpers.h"

namespace {

using vnrtest::chain::cert_ptr;
using vnrtest::chain::Key;
using vnrtest::chain::make;

// Checks name constraints by building both sides of a comparison and matching the verification
// code that comes back. The constraint side comes from configuration text through constraints() or
// is assembled by hand, and the name side is a certificate from cert() or make() whose subject or
// alternative names carry the value under test. Both go to NAME_CONSTRAINTS_check, or to
// NAME_CONSTRAINTS_check_CN for the common name, where 0 means accepted. Names go into a
// certificate before its extension flags are read, because that call fills the cache. The last
// test leaves certificates aside and looks at parsing and printing.
class NameConstraints : public ::testing::Test {
protected:
    vnrtest::UnitOpener opener_;
    // A fixture object lives for one test, so the certificates of a test share this key and the
    // next test gets a new one.
    Key key_;

    // A certificate with the subject CN and the alternative names (null:
    // none), its extension cache filled.
    cert_ptr cert(const char *cn, const char *san) {
        // A failed make() leaves x null. Both steps below test for that, and the null goes back to
        // the caller, which has to check it.
        cert_ptr x = make({.subject = cn}, key_.get());
        if (x && san != nullptr) {
            EXPECT_TRUE(vnrtest::chain::add_ext(x.get(), "subjectAltName", san)) << san;
        }
        // This comes after the alternative names are added, since a cache filled earlier would not
        // hold them.
        if (x) X509_get_extension_flags(x.get());
        return x;
    }
};

// Lets a unique_ptr own the whole constraint structure, including the subtree lists and whatever a
// test hangs into them. That is why tests must not free a subtree that is still in a list.
struct NcFree {
    void operator()(NAME_CONSTRAINTS *nc) const { NAME_CONSTRAINTS_free(nc); }
};
using nc_ptr = std::unique_ptr<NAME_CONSTRAINTS, NcFree>;

// The value of a nameConstraints extension made from configuration text.
nc_ptr constraints(const char *text) {
    // Neither a configuration nor a context is passed, so the text has to be complete in itself
    // and cannot refer to a section. A null result means the text was refused, which
    // ConfigurationAndPrinting relies on.
    X509_EXTENSION *ext = X509V3_EXT_nconf(nullptr, nullptr, "nameConstraints", text);
    if (ext == nullptr) return nullptr;
    // The value is decoded from the extension just built, so the tests work on constraints that
    // have been through DER and not on the parser's own structure. The caller owns the result, and
    // the extension can go right after.
    nc_ptr nc(static_cast<NAME_CONSTRAINTS *>(X509V3_EXT_d2i(ext)));
    X509_EXTENSION_free(ext);
    return nc;
}

// Runs one alternative-name list against one constraint list per row. The subject is the same in
// each row and no row has a directory-name subtree, so the alternative names decide the result.
TEST_F(NameConstraints, NamesAgainstSubtrees) {
    struct Row {
        const char *constraints;
        const char *san;
        int want;
    };
    const Row rows[] = {
        // DNS (4.2.1.10: "host.example.com" and any label in front).
        {"permitted;DNS:example.com", "DNS:example.com", 0},
        {"permitted;DNS:example.com", "DNS:www.Example.COM", 0},
        {"permitted;DNS:example.com", "DNS:notexample.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;DNS:.example.com", "DNS:a.b.example.com", 0},
        {"permitted;DNS:.example.com", "DNS:example.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;DNS:example.com", "DNS:com", X509_V_ERR_PERMITTED_VIOLATION},
        {"excluded;DNS:bad.example.com", "DNS:x.bad.example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;DNS:bad.example.com", "DNS:xbad.example.com", 0},
        {"permitted;DNS:.example.com,excluded;DNS:bad.example.com", "DNS:bad.example.com",
         X509_V_ERR_EXCLUDED_VIOLATION},
        // A wildcard stands for every name one label below its suffix: an
        // exclusion that covers any of them refuses it; permitted subtrees
        // take it as written.
        {"excluded;DNS:foo.example.com", "DNS:*.example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;DNS:FOO.Example.COM", "DNS:*.example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;DNS:example.com", "DNS:*.example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;DNS:com", "DNS:*.example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;DNS:.example.com", "DNS:*.example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;DNS:a.foo.example.com", "DNS:*.example.com", 0},
        {"excluded;DNS:.foo.example.com", "DNS:*.example.com", 0},
        {"excluded;DNS:xexample.com", "DNS:*.example.com", 0},
        {"excluded;DNS:foo.other.com", "DNS:*.example.com", 0},
        {"permitted;DNS:.example.com", "DNS:*.example.com", 0},
        {"permitted;DNS:.example.com", "DNS:*.other.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;DNS:foo.example.com", "DNS:*.example.com", X509_V_ERR_PERMITTED_VIOLATION},
        // Every name must satisfy the subtrees of its type.
        {"permitted;DNS:.example.com", "DNS:a.example.com,DNS:b.other.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;DNS:.example.com,permitted;DNS:.other.com", "DNS:a.example.com,DNS:b.other.com", 0},
        // A name of a type no subtree has passes.
        {"permitted;DNS:.example.com", "IP:192.0.2.1", 0},
        {"permitted;DNS:.example.com", "email:me@elsewhere.org", 0},
        // E-mail (4.2.1.10: a mailbox, a host, or a domain with a dot).
        {"permitted;email:root@example.com", "email:root@EXAMPLE.com", 0},
        {"permitted;email:root@example.com", "email:Root@example.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;email:root@example.com", "email:toor@example.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;email:example.com", "email:anyone@example.com", 0},
        {"permitted;email:example.com", "email:anyone@mail.example.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;email:.example.com", "email:anyone@mail.example.com", 0},
        {"permitted;email:.example.com", "email:anyone@example.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;email:@example.com", "email:anyone@example.com", 0},
        {"permitted;email:example.com", "email:no-at-sign", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX},
        {"excluded;email:example.com", "email:me@example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        // URI: the host of the URI.
        {"permitted;URI:.example.com", "URI:https://www.example.com/path", 0},
        {"permitted;URI:.example.com", "URI:https://example.com/", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;URI:example.com", "URI:http://user@example.com:8080/x?q#f", 0},
        {"permitted;URI:example.com", "URI:http://www.example.com/", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;URI:example.com", "URI:urn:example.com", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX},
        // IP addresses: address and mask (4.2.1.10: "192.0.2.0/24").
        {"permitted;IP:192.168.0.0/255.255.0.0", "IP:192.168.200.7", 0},
        {"permitted;IP:192.168.0.0/255.255.0.0", "IP:192.169.0.1", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;IP:192.168.0.0/255.255.0.0", "IP:2001:db8::1", X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;IP:2001:db8::/ffff:ffff::", "IP:2001:db8:1::5", 0},
        {"permitted;IP:2001:db8::/ffff:ffff::", "IP:192.168.0.1", X509_V_ERR_PERMITTED_VIOLATION},
        {"excluded;IP:10.0.0.0/255.0.0.0", "IP:10.1.2.3", X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;IP:10.0.0.0/255.0.0.0", "IP:11.1.2.3", 0},
        // SmtpUTF8Mailbox (RFC 9598) against e-mail subtrees.
        {"permitted;email:example.com", "otherName:1.3.6.1.5.5.7.8.9;UTF8:j\xc3\xb6rg@example.com", 0},
        {"permitted;email:example.com", "otherName:1.3.6.1.5.5.7.8.9;UTF8:jorg@other.com",
         X509_V_ERR_PERMITTED_VIOLATION},
        {"permitted;email:.example.com", "otherName:1.3.6.1.5.5.7.8.9;UTF8:jorg@mail.example.com", 0},
        // A mailbox base binds the local part of an SmtpUTF8Mailbox too.
        {"permitted;email:jorg@example.com", "otherName:1.3.6.1.5.5.7.8.9;UTF8:jorg@example.com", 0},
        {"permitted;email:jorg@example.com", "otherName:1.3.6.1.5.5.7.8.9;UTF8:anna@example.com",
         X509_V_ERR_PERMITTED_VIOLATION},
        {"excluded;email:jorg@example.com", "otherName:1.3.6.1.5.5.7.8.9;UTF8:jorg@example.com",
         X509_V_ERR_EXCLUDED_VIOLATION},
        {"excluded;email:jorg@example.com", "otherName:1.3.6.1.5.5.7.8.9;UTF8:anna@example.com", 0},
        // Any other otherName against its own subtree: not supported.
        {"permitted;otherName:1.2.3.4;UTF8:x", "otherName:1.2.3.4;UTF8:x", X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE},
    };
    for (const Row &r : rows) {
        // Names the row in the failures reported below, as the expectations themselves print
        // nothing but two numbers.
        SCOPED_TRACE(std::string(r.constraints) + " / " + (r.san ? r.san : "-"));
        nc_ptr nc = constraints(r.constraints);
        // A row whose constraints or certificate cannot be built ends the whole test, because the
        // check needs both.
        ASSERT_TRUE(nc);
        cert_ptr x = cert("Leaf", r.san);
        ASSERT_TRUE(x);
        EXPECT_EQ(NAME_CONSTRAINTS_check(x.get(), nc.get()), r.want);
        // Drops whatever errors this row left, so that they do not carry over into the next one.
        ERR_clear_queue();
    }
}

// Builds the constraints by hand, since a row needs X509_NAME values for the base and the subject.
// A base matches when its entries are the first entries of the subject, in the same order.
TEST_F(NameConstraints, DirectoryNamePrefixes) {
    // Entries are appended in list order, and that order matters to the match. The caller owns the
    // returned name.
    auto name = [](std::initializer_list<std::pair<const char *, const char *>> entries) {
        X509_NAME *n = X509_NAME_new();
        for (const auto &[type, value] : entries)
            X509_NAME_add_entry_by_txt(n, type, MBSTRING_ASC, reinterpret_cast<const unsigned char *>(value), -1, -1,
                                       0);
        return n;
    };
    // The two names end differently: base passes to the subtree and is released with the
    // constraints, while subject stays with the row and is freed at the end of the loop body.
    struct Row {
        X509_NAME *base;
        X509_NAME *subject;
        bool excluded;
        int want;
    };
    // The base C=DE, O=Ex is a prefix of C=DE, O=Ex, CN=a, so the first row is permitted. With O
    // before C the same entries no longer line up and the name is refused. A base with three
    // entries cannot be a prefix of a subject with two, so the fourth row is refused as well.
    const Row rows[] = {
        {name({{"C", "DE"}, {"O", "Ex"}}), name({{"C", "DE"}, {"O", "Ex"}, {"CN", "a"}}), false, 0},
        // Compared in their canonical form: case and spaces folded.
        {name({{"C", "DE"}, {"O", "Ex"}}), name({{"C", "de"}, {"O", "  ex "}, {"CN", "a"}}), false, 0},
        {name({{"C", "DE"}, {"O", "Ex"}}), name({{"O", "Ex"}, {"C", "DE"}, {"CN", "a"}}), false,
         X509_V_ERR_PERMITTED_VIOLATION},
        {name({{"C", "DE"}, {"O", "Ex"}, {"CN", "a"}}), name({{"C", "DE"}, {"O", "Ex"}}), false,
         X509_V_ERR_PERMITTED_VIOLATION},
        {name({{"C", "DE"}}), name({{"C", "DE"}, {"CN", "a"}}), true, X509_V_ERR_EXCLUDED_VIOLATION},
    };
    for (const Row &r : rows) {
        cert_ptr x = make({.subject = "unused"}, key_.get());
        // Replaces the placeholder subject before the extension flags are read, the same order
        // that cert() keeps.
        X509_set_subject_name(x.get(), r.subject);
        X509_get_extension_flags(x.get());
        nc_ptr nc(NAME_CONSTRAINTS_new());
        GENERAL_SUBTREE *sub = GENERAL_SUBTREE_new();
        // The general name takes over r.base, so the row must not free it.
        GENERAL_NAME_set0_value(sub->base, GEN_DIRNAME, r.base);
        // Picks the list that the row fills. The other list stays as NAME_CONSTRAINTS_new made it,
        // so a result can come from one kind of subtree alone.
        VELNOR_SK **list = r.excluded ? &nc->excludedSubtrees : &nc->permittedSubtrees;
        *list = VELNOR_sk_create_empty();
        // From here on the list owns the subtree, and nc releases both at the end of the
        // iteration.
        VELNOR_sk_append(*list, sub);
        EXPECT_EQ(NAME_CONSTRAINTS_check(x.get(), nc.get()), r.want);
        X509_NAME_free(r.subject);
    }
}

// An e-mail subtree also binds addresses held in the subject. The certificates here have no
// alternative names, so the result comes from the subject attribute.
TEST_F(NameConstraints, SubjectEmailAttributes) {
    nc_ptr nc = constraints("permitted;email:example.com");
    ASSERT_TRUE(nc);
    struct Row {
        int type;
        const char *value;
        int want;
    };
    // The first and last rows hold the same permitted address. MBSTRING_ASC names the input form
    // and leaves the string type to the library, whereas V_ASN1_UTF8STRING fixes it, so the last
    // row fails for its type and not for its text.
    const Row rows[] = {
        {MBSTRING_ASC, "me@example.com", 0},
        {MBSTRING_ASC, "me@other.com", X509_V_ERR_PERMITTED_VIOLATION},
        // An emailAddress must be an IA5String.
        {V_ASN1_UTF8STRING, "me@example.com", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX},
    };
    for (const Row &r : rows) {
        cert_ptr x = make({.subject = "unused"}, key_.get());
        X509_NAME *n = X509_NAME_new();
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("Leaf"), -1, -1, 0);
        X509_NAME_add_entry_by_NID(n, 48, r.type, reinterpret_cast<const unsigned char *>(r.value), -1, -1, 0);
        X509_set_subject_name(x.get(), n);
        // The name is released before the check, which therefore sees what the certificate holds
        // and not this object.
        X509_NAME_free(n);
        X509_get_extension_flags(x.get());
        EXPECT_EQ(NAME_CONSTRAINTS_check(x.get(), nc.get()), r.want) << r.value;
    }
}

// The common name is free text, so it is held to the DNS subtrees just when it has the shape of a
// host name. No certificate here has alternative names.
TEST_F(NameConstraints, CommonNamesThatLookLikeHostNames) {
    nc_ptr nc = constraints("permitted;DNS:.example.com");
    ASSERT_TRUE(nc);
    struct Row {
        const char *cn;
        int want;
    };
    // The permitted subtree is .example.com, so a 0 for a name outside it shows that the name was
    // skipped. For instance a..other.com has an empty label and a-.other.com a label ending in a
    // hyphen, and both give 0. Hyphens inside a label and underscores are accepted:
    // a-b.c_d.other.com counts as a host name and is refused.
    const Row rows[] = {
        {"www.example.com", 0},
        {"www.other.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"a-b.c_d.other.com", X509_V_ERR_PERMITTED_VIOLATION},
        // Not host names: skipped.
        {"localhost", 0},
        {"a..other.com", 0},
        {"-a.other.com", 0},
        {"a.other.com-", 0},
        {"a-.other.com", 0},
        {"a.-other.com", 0},
        {"John Smith", 0},
        {"me@other.com", 0},
        {".other.com", 0},
        {"*.example.com", 0},
        {"*.other.com", X509_V_ERR_PERMITTED_VIOLATION},
        {"a.*.other.com", 0},
    };
    for (const Row &r : rows) {
        cert_ptr x = cert(r.cn, nullptr);
        EXPECT_EQ(NAME_CONSTRAINTS_check_CN(x.get(), nc.get()), r.want) << r.cn;
    }
    // A wildcard common name is a host name for the constraints, as the
    // host check takes it.
    nc_ptr excluded = constraints("excluded;DNS:foo.example.com");
    ASSERT_TRUE(excluded);
    // With an exclusion the meaning of the results turns round: *.example.com could stand for
    // foo.example.com and is refused, while *.other.com cannot and passes.
    const Row wild[] = {
        {"*.example.com", X509_V_ERR_EXCLUDED_VIOLATION},
        {"*.other.com", 0},
        {"*.com", 0},  // a single label after the wildcard is no host name
    };
    for (const Row &r : wild) {
        cert_ptr x = cert(r.cn, nullptr);
        EXPECT_EQ(NAME_CONSTRAINTS_check_CN(x.get(), excluded.get()), r.want) << r.cn;
    }
}

// Covers two reasons to refuse that do not depend on whether a name matches: distance fields that
// are not supported, and too many comparisons. The name used for the first part lies inside the
// permitted subtree, so a refusal there comes from the fields.
TEST_F(NameConstraints, MinimumMaximumAndWorkLimit) {
    cert_ptr x = cert("Leaf", "DNS:www.example.com");
    struct Row {
        long minimum;  // -1: absent
        long maximum;  // -1: absent
        int want;
    };
    // A minimum of 0 counts the same as an absent one, and 1 is refused. A maximum is refused by
    // being present, even when it is 0.
    const Row rows[] = {
        {-1, -1, 0},
        {0, -1, 0},
        {1, -1, X509_V_ERR_SUBTREE_MINMAX},
        {-1, 0, X509_V_ERR_SUBTREE_MINMAX},
        {0, 5, X509_V_ERR_SUBTREE_MINMAX},
    };
    for (const Row &r : rows) {
        nc_ptr nc = constraints("permitted;DNS:.example.com");
        // Borrowed from the list, so nc still owns the subtree and releases the integers attached
        // to it below.
        auto *sub = static_cast<GENERAL_SUBTREE *>(VELNOR_sk_get(nc->permittedSubtrees, 0));
        if (r.minimum >= 0) {
            sub->minimum = ASN1_INTEGER_new();
            ASN1_INTEGER_assign_long(sub->minimum, r.minimum);
        }
        if (r.maximum >= 0) {
            sub->maximum = ASN1_INTEGER_new();
            ASN1_INTEGER_assign_long(sub->maximum, r.maximum);
        }
        EXPECT_EQ(NAME_CONSTRAINTS_check(x.get(), nc.get()), r.want) << r.minimum << " " << r.maximum;
        // The DER form keeps them.
        unsigned char *der = nullptr;
        // A null der asks the encoder to allocate the buffer, which is released with VNR_free once
        // the decoded copy has been checked.
        const int len = i2d_NAME_CONSTRAINTS(nc.get(), &der);
        ASSERT_GT(len, 0);
        // Decoding moves p forward, so der keeps the start of the buffer for the release.
        const unsigned char *p = der;
        nc_ptr back(d2i_NAME_CONSTRAINTS(nullptr, &p, len));
        ASSERT_TRUE(back);
        // The same code from the decoded copy shows that a minimum or maximum survived. Had the
        // encoder lost the 1 in the third row, this would give 0.
        EXPECT_EQ(NAME_CONSTRAINTS_check(x.get(), back.get()), r.want);
        VNR_free(der);
    }

    // Names times subtrees above 2^20: refused before any matching.  The
    // list holds one subtree many times (released by hand).
    cert_ptr one = cert("Leaf", nullptr);  // one name: the subject
    nc_ptr nc = constraints("permitted;DNS:.example.com");
    auto *sub = static_cast<GENERAL_SUBTREE *>(VELNOR_sk_get(nc->permittedSubtrees, 0));
    // The list already holds one entry and the loop adds 1048576, which makes 1048577, one more
    // than 2^20. With a single name the product is just above the limit. The same pointer is
    // repeated, so the list must shrink back to one entry before nc is released, or the subtree
    // would be freed many times.
    for (int i = 1; i < 1048577; i++) ASSERT_GT(VELNOR_sk_append(nc->permittedSubtrees, sub), 0);
    EXPECT_EQ(NAME_CONSTRAINTS_check(one.get(), nc.get()), X509_V_ERR_UNSPECIFIED);
    // One entry less gives exactly 2^20 comparisons, which are still allowed. The result is then
    // 0, because a directory name is not held to DNS subtrees.
    VELNOR_sk_take_last(nc->permittedSubtrees);
    EXPECT_EQ(NAME_CONSTRAINTS_check(one.get(), nc.get()), 0);
    while (VELNOR_sk_count(nc->permittedSubtrees) > 1) VELNOR_sk_take_last(nc->permittedSubtrees);
}

// First shows which texts are refused, then which list an entry lands in, then the exact printed
// layout.
TEST_F(NameConstraints, ConfigurationAndPrinting) {
    // The keyword, one separator character, the general-name type.
    for (const char *bad : {"permitted", "excluded", "allowed;DNS:example.com", "Permitted;DNS:example.com",
                            "permitted;BOGUS:x"}) {
        // The texts fail for different reasons: no separator and name after the keyword, an
        // unknown keyword, a capital letter in the keyword, and an unknown name type.
        EXPECT_FALSE(constraints(bad)) << bad;
        EXPECT_NE(ERR_peek_oldest_code(), 0u) << bad;
        // Without this, the next text would find an old error in the queue and pass the check
        // above without having raised one.
        ERR_clear_queue();
    }
    nc_ptr nc = constraints("permitted;DNS:.example.com,permitted;IP:192.168.0.0/255.255.0.0,"
                            "excluded;email:bad.example.com,excluded;IP:2001:db8::/ffff:ffff::");
    ASSERT_TRUE(nc);
    EXPECT_EQ(VELNOR_sk_count(nc->permittedSubtrees), 2);
    EXPECT_EQ(VELNOR_sk_count(nc->excludedSubtrees), 2);

    // The leading critical marks the extension and is not a subtree, so it does not show up in the
    // printed text.
    nc_ptr printed = constraints("critical,permitted;DNS:.example.com,permitted;IP:192.168.0.0/255.255.0.0,"
                                 "excluded;email:bad.example.com");
    ASSERT_TRUE(printed);
    const X509V3_EXT_METHOD *method = X509V3_EXT_get_nid(666);
    ASSERT_NE(method, nullptr);
    BIO *out = BIO_new(BIO_mem_method());
    // The indent of 2 applies to the headings, and the entries below them go in two further, to 4.
    // No newline follows the last entry.
    ASSERT_EQ(method->i2r(method, printed.get(), out, 2), 1);
    std::string text;
    char buf[256];
    // Collects the output in pieces of up to 256 bytes until the BIO has nothing left, so the
    // printed text may be longer than the buffer.
    for (int n; (n = BIO_read(out, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    EXPECT_EQ(text,
              "  Permitted:\n"
              "    DNS:.example.com\n"
              "    IP:192.168.0.0/255.255.0.0\n"
              "  Excluded:\n"
              "    email:bad.example.com");
    BIO_free(out);

    // The three extensions that share the codec.
    for (int nid : {666, 1298, 1313}) EXPECT_NE(X509V3_EXT_get_nid(nid), nullptr) << nid;
}

}  // namespace

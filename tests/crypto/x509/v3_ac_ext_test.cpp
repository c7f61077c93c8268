// The attribute-certificate extensions: AC targeting, the authority
// attribute identifier, role specification certificate identifiers, basic
// attribute constraints, attribute descriptors, mappings, allowed
// assignments, attribute lists and user notices.  Values written as DER are
// decoded through their method rows, printed with their exact text,
// encoded again byte for byte and printed to transports cut off at every
// length (the targeting printer once went on to report success after a
// failed write).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/conf.h"
#include "dravik/x509v3_ac.h"
#include "internal/err.h"
#include "internal/x509_acert.h"
#include "test_helpers.h"
#include "v3_ext_der.h"

namespace {

using namespace v3der;

// Each number selects an extension's method row, either through the rows of cases() or directly in
// X509V3_EXT_get_nid and X509V3_EXT_conf_nid. It has to equal the library's own number for that
// extension, or the DER would be handed to another type's decoder.
constexpr int kTargeting = 402, kSubjectDirAttrs = 769, kAuthAttrId = 1295, kRoleSpec = 1296, kBasicAttCons = 1297,
              kAttrDescriptor = 1300, kUserNotice = 1301, kAllowedAttrs = 1311, kAttrMappings = 1312,
              kAssociatedInfo = 1319;

// The content of an OBJECT IDENTIFIER's encoding (for IMPLICIT tags).
bytes oid_content(const char *dotted) {
    const bytes o = oid(dotted);
    return bytes(o.begin() + 2, o.end());
}
bytes issuer_serial(const char *issuer, long long serial, bool uid) {
    return uid ? seq({seq({dns(issuer)}), integer(serial), bits(0, {0x5A})}) : seq({seq({dns(issuer)}), integer(serial)});
}
// An empty list still writes the SET, so the type stands with no values; the subject directory
// attributes row uses this to reach "<No Values>".
bytes attribute(const char *type, std::initializer_list<bytes> values) { return seq({oid(type), set(values)}); }

// The DER of a row is both the input and the expected result of encoding again, so it must already
// be in the form an encoder produces: minimal integers, and the members of a SET OF in ascending
// order, as where the mapping tagged 0 stands before the one tagged 1. The text is compared
// exactly, down to trailing blank lines and to the hash rows that end without a newline. Serials
// differ by printer: 5 is "05" in a target certificate, while a role's 7 is "7 (0x7)".
std::vector<print_case> cases() {
    return {
        {"targeting: a name and a group", kTargeting, seq({seq({ctx(0, {dns("a.example")}), ctx(1, {dns("g.example")})})}),
         "Targets:\n  Target:\n    Target Name: DNS:a.example\n  Target:\n    Target Group: DNS:g.example\n", 1},
        {"targeting: a certificate with its digest", kTargeting,
         seq({seq({retag(0xA2, seq({issuer_serial("i.example", 5, false), dns("t.example"),
                                    seq({enumerated(1), seq({oid("2.16.840.1.101.3.4.2.1")}), bits(0, {0xAB, 0xCD})})}))})}),
         "Targets:\n"
         "  Target:\n"
         "    Target Cert:\n"
         "      Target Certificate:\n"
         "        Issuer Names:\n"
         "          DNS:i.example\n"
         "        Issuer Serial: 05\n"
         "        Issuer UID: <none>\n"
         "      Target Name: DNS:t.example\n"
         "      Certificate Digest Info:\n"
         "        Digest Type: Public Key Certificate\n"
         "        Signature Algorithm: sha256\n"
         "\n"
         "        Signature Value: \n"
         "            ab:cd\n"
         "\n",
         1},
        {"authority attribute identifier", kAuthAttrId, seq({issuer_serial("i.example", 0x1234, true)}),
         "Issuer-Serials:\n"
         "    Issuer Names:\n"
         "      DNS:i.example\n"
         "    Issuer Serial: 1234\n"
         "    Issuer UID: 5A\n"
         "\n",
         1},
        {"role specification identifiers #1 and #2", kRoleSpec,
         seq({seq({ctx(0, {dns("role.example")}), ctx(1, {dns("issuer.example")})}),
              seq({ctx(0, {uri("urn:role")}), ctx(1, {dns("i2.example")}), ctxp(2, {0x07}), ctx(3, {dns("loc.example")})})}),
         "Role Specification Certificate Identifier #1:\n"
         "    Role Name: DNS:role.example\n"
         "    Role Certificate Issuer: DNS:issuer.example\n"
         "\n"
         "Role Specification Certificate Identifier #2:\n"
         "    Role Name: URI:urn:role\n"
         "    Role Certificate Issuer: DNS:i2.example\n"
         "    Role Certificate Serial Number: 7 (0x7)\n"
         "    Role Certificate Locator:\n"
         "      DNS:loc.example\n",
         1},
        {"attribute descriptor with a content syntax", kAttrDescriptor,
         seq({oid("2.5.4.3"), octets("syntax"), ctxp(0, text("nm")), ctxp(1, text("desc")),
              seq({oid("1.2.3.4"), utf8("content text")})}),
         "Identifier: 2.5.4.3\n"
         "Syntax:\n"
         "    syntax\n"
         "\n"
         "Name: nm\n"
         "Description: desc\n"
         "Domination Rule:\n"
         "    Privilege Policy Identifier: 1.2.3.4\n"
         "    Privilege Policy Syntax:\n"
         "        Content: content text\n",
         1},
        {"attribute descriptor with a pointer and a hash", kAttrDescriptor,
         seq({oid("2.5.4.4"), octets("s"),
              seq({oid("1.2.3.5"), seq({seq({dns("p.example")}),
                                        seq({seq({oid("2.16.840.1.101.3.4.2.1"), null()}), bits(0, {0xDE, 0xAD})})})})}),
         "Identifier: 2.5.4.4\n"
         "Syntax:\n"
         "    s\n"
         "\n"
         "Domination Rule:\n"
         "    Privilege Policy Identifier: 1.2.3.5\n"
         "    Privilege Policy Syntax:\n"
         "        Pointer:\n"
         "            Names:\n"
         "              DNS:p.example\n"
         "            Hash:\n"
         "                Algorithm: sha256\n"
         "                Parameter:                     NULL\n"  // the value at indent 20, as printed
         "                Hash Value: DE:AD",
         1},
        {"attribute descriptor: a hash without its value prints the heading alone", kAttrDescriptor,
         seq({oid("2.5.4.4"), octets("s"),
              seq({oid("1.2.3.5"), seq({seq({dns("p.example")}), seq({seq({oid("2.16.840.1.101.3.4.2.1")})})})})}),
         "Identifier: 2.5.4.4\n"
         "Syntax:\n"
         "    s\n"
         "\n"
         "Domination Rule:\n"
         "    Privilege Policy Identifier: 1.2.3.5\n"
         "    Privilege Policy Syntax:\n"
         "        Pointer:\n"
         "            Names:\n"
         "              DNS:p.example\n"
         "            Hash:\n"
         "                Algorithm: sha256\n"
         "                Hash Value: ",
         1},
        {"attribute mappings: a type and a value mapping", kAttrMappings,
         set({ctx(0, {ctxp(0, oid_content("2.5.4.3")), ctxp(1, oid_content("2.5.4.4"))}),
              ctx(1, {ctx(0, {oid("2.5.4.3"), utf8("a")}), ctx(1, {oid("2.5.4.4"), utf8("b")})})}),
         "commonName == surname\ncommonName:a == surname:b\n", 1},
        {"allowed attribute assignments", kAllowedAttrs,
         set({seq({ctx(0, {ctxp(0, oid_content("2.5.4.3")), retag(0xA1, attribute("2.5.4.4", {utf8("x")}))}),
                   ctx(1, {dns("h.example")})})}),
         "Allowed Attributes:\n"
         "    Allowed Attribute Type or Values:\n"
         "        Attribute Type: commonName\n"
         "    Allowed Attribute Type or Values:\n"
         "        Attribute Values: surname\n"
         "            x\n"
         "    Holder Domain: DNS:h.example\n",
         1},
        {"subject directory attributes: a known type without values, an unknown one", kSubjectDirAttrs,
         seq({attribute("2.5.4.3", {}), attribute("1.2.3.4.5.6", {utf8("v")})}),
         "commonName:\n    <No Values>\n1.2.3.4.5.6:\n    v\n", 1},
        {"associated information: an empty list", kAssociatedInfo, seq({}), "<Empty Attributes>\n", 1},
        {"user notices: one number and no text, then two numbers and a text", kUserNotice,
         seq({seq({seq({utf8("Org"), seq({integer(1)})})}),
              seq({seq({utf8("Org"), seq({integer(1), integer(2)})}), utf8("Explicit")})}),
         "User Notices:\n"
         "    Organization: Org\n"
         "    Number: 1\n"
         "\n"
         "    Organization: Org\n"
         "    Numbers: 1, 2\n"
         "    Explicit Text: Explicit\n"
         "\n",
         1},
    };
}

class AcExtensions : public vnrtest::QueueClearedTest {};

TEST_F(AcExtensions, PrintsDecodedValuesAndEncodesThemAgain) {
    // A new extension value needs just a row in cases(), provided DER can express it. A state that
    // no decoded value can have needs a test of its own, like the next one.
    check_print_cases(cases());
}

// The issuer names are a mandatory part of the encoding, so decoding can't yield a value without
// them. The test decodes a complete value and then takes the names out of the structure, which
// leads the printer to its branch for a null issuer.
TEST_F(AcExtensions, IssuerSerialWithoutNamesOrUid) {
    value v(kAuthAttrId, seq({issuer_serial("i.example", 1, false)}));
    ASSERT_NE(nullptr, v.v);
    // The decoded value is itself the stack of issuer-serial records, and this one is borrowed:
    // the stack still holds it, so it isn't freed here.
    auto *is = static_cast<VNR_ISSUER_SERIAL *>(VELNOR_sk_get(reinterpret_cast<VELNOR_SK *>(v.v), 0));
    GENERAL_NAMES_free(is->issuer);
    // Without this the record would keep a pointer to freed names, which the printer would read.
    is->issuer = nullptr;
    EXPECT_EQ("Issuer-Serials:\n    Issuer Names: <none>\n    Issuer Serial: 01\n    Issuer UID: <none>\n\n",
              printed([&](BIO *b) { return v.print(b, 0); }));
}

// Each accepted text is followed through three forms: configuration text to DER, DER to the
// decoded structure, and structure to name and value pairs.
TEST_F(AcExtensions, BasicAttributeConstraintsFromAndToPairs) {
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(kBasicAttCons);
    ASSERT_NE(nullptr, m);
    // An accepted but empty value is seq({}), the two bytes 30 00, so it isn't mistaken for the
    // empty vector that marks a refusal. authority:FALSE gives just that, because DER omits a
    // default, yet the pairs still show authority=FALSE. A pathlen of 0 is written out, since zero
    // differs from an absent limit.
    struct {
        const char *conf;
        bytes der;           // empty when the text is refused
        const char *pairs;   // the i2v pairs, "name=value;..."
    } rows[] = {
        {"authority:FALSE", seq({}), "authority=FALSE;"},
        {"authority:TRUE,pathlen:3", seq({boolean(true), integer(3)}), "authority=TRUE;pathlen=3;"},
        {"pathlen:0", seq({integer(0)}), "authority=FALSE;pathlen=0;"},
        {"ca:TRUE", {}, nullptr},
        {"authority:maybe", {}, nullptr},
        {"pathlen:x", {}, nullptr},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.conf);
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, kBasicAttCons, r.conf);
        // A refusal must both return null and queue an error. The queue is cleared each time so
        // that the next refused row can't pass on this row's error.
        if (r.der.empty()) {
            EXPECT_EQ(nullptr, ext);
            EXPECT_NE(0u, ERR_peek_newest_code());
            ERR_clear_queue();
            continue;
        }
        ASSERT_NE(nullptr, ext);
        // The octets belong to ext, which therefore has to outlive the comparison; val is a
        // separate object and is freed on its own.
        const ASN1_OCTET_STRING *data = X509_EXTENSION_get_data(ext);
        EXPECT_EQ(r.der, bytes(data->data, data->data + data->length));
        void *val = X509V3_EXT_d2i(ext);
        ASSERT_NE(nullptr, val);
        // Passing a null list makes i2v start a new one, which the test then owns and destroys
        // together with its entries.
        VELNOR_SK *pairs = m->i2v(m, val, nullptr);
        std::string got;
        for (int i = 0; i < VELNOR_sk_count(pairs); i++) {
            const auto *cv = static_cast<const CONF_VALUE *>(VELNOR_sk_get(pairs, i));
            got += std::string(cv->name) + "=" + cv->value + ";";
        }
        EXPECT_EQ(r.pairs, got);
        VELNOR_sk_destroy_all(pairs, reinterpret_cast<VELNOR_sk_free_fn>(X509V3_conf_free));
        VNR_BASIC_ATTR_CONSTRAINTS_free(static_cast<VNR_BASIC_ATTR_CONSTRAINTS *>(val));
        X509_EXTENSION_free(ext);
    }
    // The loop accepts any error for a refused row. This repeats one of them to pin the exact
    // reason: the name is what is rejected, not the value TRUE.
    X509V3_EXT_conf_nid(nullptr, nullptr, kBasicAttCons, "ca:TRUE");
    EXPECT_EQ(X509V3_R_INVALID_NAME, vnr_err_code_reason(ERR_peek_newest_code()));
    ERR_clear_queue();
}

}  // namespace

// The extension values: every value of Botan's test certificates and lists
// decodes and encodes again byte for byte and reads as Go's crypto/x509
// reads it; the text forms both ways through the method rows (RFC 5280
// 4.2.1.x examples); the authority key identifier made from the
// certificates of the context, before the subject key identifier too;
// general-name comparison; and the completion of relative point names.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_types.h"
#include "bio_helpers.h"
#include "spki_checks.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::drain;
using vnrtest::take_newest_reason;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

// One fixture row, filled from the included table. The test decodes `der` with the item chosen by
// `oid`, and compares `go` with library_summary() unless it is empty. `der` has to be written as
// to_hex() writes it, since the re-encoded bytes are compared with it as text.
struct ExtRow {
    const char *file;
    const char *oid;
    bool critical;
    const char *der;
    const char *go;  // what Go 1.19's crypto/x509 reads from it
};

constexpr ExtRow kExtRows[] = {
#include "../../data/x509v3/ext_values.inc"
};

// The value item of an extension by its OID's last arc under 2.5.29.
const ASN1_ITEM_DESC *item_of(const std::string &oid) {
    const int arc = std::stoi(oid.substr(oid.rfind('.') + 1));
    switch (arc) {
        case 14:
            return ASN1_OCTET_STRING_item();
        case 15:
            return ASN1_BIT_STRING_item();
        case 16:
            return PKEY_USAGE_PERIOD_item();
        // Subject names, issuer names and the certificate issuer of a CRL entry share one ASN.1
        // type, so three arcs lead to the same item.
        case 17:
        case 18:
        case 29:
            return GENERAL_NAMES_item();
        case 19:
            return BASIC_CONSTRAINTS_item();
        case 20:
        case 27:
        case 54:
            return ASN1_INTEGER_item();
        case 21:
            return ASN1_ENUMERATED_item();
        case 28:
            return ISSUING_DIST_POINT_item();
        case 31:
        case 46:
            return CRL_DIST_POINTS_item();
        case 35:
            return AUTHORITY_KEYID_item();
        case 37:
            return EXTENDED_KEY_USAGE_item();
        default:
            return nullptr;
    }
}

// Sorting works on the by-value copy, so the caller's vector keeps its order. Pass `sorted` where
// both sides may list the same values in a different order. {"b", "a"} sorted gives "a|b".
std::string joined(std::vector<std::string> v, bool sorted) {
    if (sorted) std::sort(v.begin(), v.end());
    std::string out;
    for (const auto &s : v) out += (out.empty() ? "" : "|") + s;
    return out;
}

std::string take_text(char *s) {
    std::string out = s != nullptr ? s : "<none>";
    CRYPTO_dealloc(s, __FILE__, __LINE__);
    return out;
}

// name:value entries of a CONF_VALUE list (freed).
std::vector<std::string> entries(VELNOR_SK *list) {
    // The strings are copied out before the list goes, so the result stays valid and the caller
    // must not use or free `list` again. An entry with both parts gives "CA:TRUE", one with a name
    // alone gives "Digital Signature", and one with a value alone gives just the value.
    std::vector<std::string> out;
    for (int i = 0; i < VELNOR_sk_count(list); i++) {
        const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(list, i));
        std::string e = v->name != nullptr ? v->name : "";
        if (v->value != nullptr) e += (v->name != nullptr ? ":" : "") + std::string(v->value);
        out.push_back(e);
    }
    X509V3_conf_list_free(list);
    return out;
}

// What the library reads from a value, in the form the fixture gives Go's.
std::string library_summary(const std::string &oid, void *value) {
    // The method row is found from the same identifier that selected the item, so `value` must
    // have been decoded with item_of(oid). The casts below rely on that pairing. The value is only
    // read here and stays with the caller.
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(OBJ_text2nid(oid.c_str()));
    if (oid == "2.5.29.14") return take_text(i2s_ASN1_OCTET_STRING(m, static_cast<ASN1_OCTET_STRING *>(value)));
    if (oid == "2.5.29.35") {
        const auto *akid = static_cast<AUTHORITY_KEYID *>(value);
        // An identifier holding just an issuer name and serial number gives an empty text, as the
        // summary covers nothing but the key identifier.
        return akid->keyid != nullptr ? take_text(i2s_ASN1_OCTET_STRING(m, akid->keyid)) : "";
    }
    if (oid == "2.5.29.15")
        return joined(entries(i2v_ASN1_BIT_STRING(m, static_cast<ASN1_BIT_STRING *>(value), nullptr)), false);
    if (oid == "2.5.29.19") {
        auto e = entries(m->i2v(m, value, nullptr));
        return joined(e, false);
    }
    if (oid == "2.5.29.17") {
        // Four kinds of name are kept and the rest are dropped. The kept ones are sorted, so the
        // comparison is by content and not by position in the certificate.
        std::vector<std::string> kept;
        for (const auto &e : entries(i2v_GENERAL_NAMES(m, static_cast<GENERAL_NAMES *>(value), nullptr)))
            if (e.rfind("DNS:", 0) == 0 || e.rfind("email:", 0) == 0 || e.rfind("URI:", 0) == 0 ||
                e.rfind("IP Address:", 0) == 0)
                kept.push_back(e);
        return joined(kept, true);
    }
    if (oid == "2.5.29.37") {
        std::vector<std::string> oids;
        auto *eku = static_cast<EXTENDED_KEY_USAGE *>(value);
        for (int i = 0; i < VELNOR_sk_count(eku); i++) {
            char buf[80];
            // The final 1 asks for the dotted form, so that usages with a well-known name still
            // compare as numbers.
            OBJ_obj2text(buf, sizeof buf, static_cast<ASN1_OBJECT *>(VELNOR_sk_get(eku, i)), 1);
            oids.push_back(buf);
        }
        return joined(oids, true);
    }
    if (oid == "2.5.29.31") {
        std::vector<std::string> uris;
        auto *crld = static_cast<CRL_DIST_POINTS *>(value);
        for (int i = 0; i < VELNOR_sk_count(crld); i++) {
            const auto *dp = static_cast<DIST_POINT *>(VELNOR_sk_get(crld, i));
            // `name` is a union selected by `type`: 0 means `fullname` is the live member. A
            // relative name has type 1 and must not be walked as a list of general names, so it is
            // skipped along with points that have no name.
            if (dp->distpoint == nullptr || dp->distpoint->type != 0) continue;
            for (int j = 0; j < VELNOR_sk_count(dp->distpoint->name.fullname); j++) {
                const auto *gen = static_cast<GENERAL_NAME *>(VELNOR_sk_get(dp->distpoint->name.fullname, j));
                // The string is built from pointer and length, so it does not depend on a
                // terminating NUL in the ASN.1 data.
                if (gen->type == GEN_URI)
                    uris.emplace_back(
                        reinterpret_cast<const char *>(ASN1_STRING_get_data(gen->d.uniformResourceIdentifier)),
                        ASN1_STRING_get_length(gen->d.uniformResourceIdentifier));
            }
        }
        return joined(uris, true);
    }
    if (oid == "2.5.29.20") return take_text(i2s_ASN1_INTEGER(nullptr, static_cast<ASN1_INTEGER *>(value)));
    // Reached for an extension with no summary above. A row with a non-empty `go` for such an
    // extension fails its comparison, so add a branch here before filling that column.
    return "";
}

class ExtValues : public vnrtest::QueueCheckedTest {};

// Every value decodes with its item, encodes to the same bytes and, where
// Go reads the extension, reads the same; a copy encodes alike.
TEST_F(ExtValues, BotanValuesRoundTripAndAgreeWithGo) {
    // Counts the rows that really were compared with Go's reading. The check after the loop uses
    // it.
    int compared = 0;
    for (const auto &r : kExtRows) {
        SCOPED_TRACE(std::string(r.file) + " " + r.oid);
        const ASN1_ITEM_DESC *item = item_of(r.oid);
        // Stops at a row whose arc item_of() does not know, before the null item could reach the
        // decoder.
        ASSERT_NE(nullptr, item);
        const bytes der = from_hex(r.der);
        const unsigned char *p = der.data();
        ASN1_VALUE *v = ASN1_item_decode(nullptr, &p, long(der.size()), item);
        ASSERT_NE(nullptr, v);
        // The decoder moves `p` past what it read. Ending exactly at the end of the input shows
        // that the value has no trailing bytes.
        EXPECT_EQ(der.data() + der.size(), p);
        // A null pointer makes the encoder allocate the buffer, which this test then has to
        // release.
        unsigned char *out = nullptr;
        const int len = ASN1_item_encode(v, &out, item);
        ASSERT_GT(len, 0);
        EXPECT_EQ(r.der, to_hex(bytes(out, out + len)));
        CRYPTO_dealloc(out, __FILE__, __LINE__);
        // The copy is encoded separately, so a field lost or shared wrongly in duplication shows
        // up as different bytes.
        void *copy = ASN1_item_dup(item, v);
        ASSERT_NE(nullptr, copy);
        // Has to be cleared again: with a non-null pointer the encoder would write into the buffer
        // that was just released.
        out = nullptr;
        ASSERT_EQ(len, ASN1_item_encode(static_cast<ASN1_VALUE *>(copy), &out, item));
        EXPECT_EQ(r.der, to_hex(bytes(out, out + len)));
        CRYPTO_dealloc(out, __FILE__, __LINE__);
        ASN1_item_release(static_cast<ASN1_VALUE *>(copy), item);
        // An empty `go` marks a value with nothing to compare, so the row is tested for its round
        // trip alone.
        if (r.go[0] != '\0') {
            EXPECT_EQ(r.go, library_summary(r.oid, v));
            compared++;
        }
        ASN1_item_release(v, item);
    }
    // Keeps the comparison from passing without work: if the table lost its `go` column, each row
    // would still round trip and just this line would fail.
    EXPECT_GT(compared, 40);
}

// ---- text forms -----------------------------------------------------------

// The configuration of the text-form tests: sections for the readers that
// name them.
constexpr const char kConf[] =
    "[dir_sect]\n"
    "C = UK\n"
    "O = Dravik\n"
    "CN = Test\n"
    "[rel_sect]\n"
    "CN = Point\n"
    "[rel_two]\n"
    "CN = a\n"
    "OU = b\n"
    "[dp_sect]\n"
    "fullname = URI:http://a/c.crl\n"
    "reasons = keyCompromise, CACompromise\n"
    "CRLissuer = dirName:dir_sect\n"
    "[idp_sect]\n"
    "fullname = URI:http://x/\n"
    "onlyuser = TRUE\n"
    "onlysomereasons = keyCompromise, CACompromise\n"
    "[aa_sect]\n"
    "fullname = URI:http://aa/c.crl\n"
    "indirectCRL = TRUE\n"
    "containsAACerts = FALSE\n";

// Gives each test a loaded configuration and an extension context in test mode, with helpers that
// go from text to value, and from value to DER or printed text, through the method row of a NID. A
// value from read() belongs to the test and goes back through release() with the same NID, or
// through the free function of its type.
class TextForms : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        conf_ = NCONF_new(nullptr);
        // The length -1 makes the BIO measure the text up to its NUL.
        BIO *b = BIO_new_mem_buf(kConf, -1);
        long eline = 0;
        ASSERT_EQ(1, NCONF_load_bio(conf_, b, &eline));
        BIO_free(b);
        // The context is a plain C structure with no constructor, so it is cleared first. Clearing
        // it after the configuration was attached would lose the sections that "@name" and
        // "dirName:" need.
        std::memset(&ctx_, 0, sizeof ctx_);
        X509V3_set_nconf(&ctx_, conf_);
        // Test mode lets the readers run without certificates in the context. The tests that do
        // supply certificates leave this mode through on(), which passes flags of 0.
        ctx_.flags = X509V3_CTX_TEST;
    }
    void TearDown() override {
        NCONF_free(conf_);
        QueueCheckedTest::TearDown();
    }

    // The value the method row reads from text (v2i first, else s2i).
    void *read(int nid, const char *text) {
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
        EXPECT_NE(nullptr, m);
        // A leading '@' hands over a whole configuration section: "@idp_sect" looks up "idp_sect".
        // The section is not freed here, unlike the list parsed below, because it was looked up in
        // `conf_` and not made for this call. A missing section gives nullptr.
        if (m->v2i != nullptr && text[0] == '@') {
            VELNOR_SK *sect = X509V3_get_section(&ctx_, text + 1);
            return sect != nullptr ? m->v2i(m, &ctx_, sect) : nullptr;
        }
        // Other text is split into name and value pairs first, so "CA:TRUE, pathlen:3" reaches the
        // method as two entries. A text that does not parse fails before the method is called.
        if (m->v2i != nullptr) {
            VELNOR_SK *vals = X509V3_parse_list(text);
            if (vals == nullptr) return nullptr;
            // The result is held in a variable so that the parsed list can be released whether or
            // not the method succeeded.
            void *v = m->v2i(m, &ctx_, vals);
            X509V3_conf_list_free(vals);
            return v;
        }
        // The text is passed on whole, commas and colons included. This assumes that a row without
        // v2i has s2i, so use read() just with NIDs for which one of them is set.
        return m->s2i(m, &ctx_, text);
    }
    // Its DER and its printed text (i2s, else i2v joined by ", ", else i2r).
    static std::string der_of(int nid, void *v) {
        // The item comes from the method row, so `v` must be a value of the type that `nid` stands
        // for. A failed encoding gives an empty string, which cannot match an expected DER.
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
        unsigned char *out = nullptr;
        const int len = ASN1_item_encode(static_cast<ASN1_VALUE *>(v), &out, m->it());
        std::string hex = len > 0 ? to_hex(bytes(out, out + len)) : "";
        CRYPTO_dealloc(out, __FILE__, __LINE__);
        return hex;
    }
    static std::string text_of(int nid, void *v) {
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
        if (m->i2s != nullptr) return take_text(m->i2s(m, v));
        if (m->i2v != nullptr) {
            VELNOR_SK *list = m->i2v(m, v, nullptr);
            if (list == nullptr) return "<none>";
            std::string out;
            for (const auto &e : entries(list)) out += (out.empty() ? "" : ", ") + e;
            return out;
        }
        BIO *b = BIO_new(BIO_mem_method());
        // The indent of 2 is the reason the expected texts of the printing methods start with two
        // spaces.
        EXPECT_EQ(1, m->i2r(m, v, b, 2));
        std::string out = drain(b);
        BIO_free(b);
        return out;
    }
    static void release(int nid, void *v) {
        // The NID has to be the one the value was read or built for, since its method row supplies
        // the item that says how to free the fields.
        ASN1_item_release(static_cast<ASN1_VALUE *>(v), X509V3_EXT_get_nid(nid)->it());
    }

    // Created in SetUp() and freed in TearDown(). `ctx_` refers to it in between, so the context
    // must not be used after the test body.
    CONF *conf_ = nullptr;
    X509V3_CTX ctx_;
};

// The method rows are looked up by these numbers, so they have to agree with the library's object
// table. A wrong one makes read() find no row or the row of another extension.
constexpr int kNidKeyUsage = 83, kNidSan = 85, kNidBcons = 87, kNidSkid = 82, kNidEku = 126, kNidCrld = 103,
              kNidIdp = 770, kNidAaIdp = 1307, kNidReason = 141, kNidNsComment = 78, kNidSignTool = 1007, kNidAkid = 90,
              kNidPkup = 84;

// Accepted texts: the DER made (RFC 5280 encodings) and the text printed
// back; "@name" reads the section of that name.
TEST_F(TextForms, ReadAndPrinted) {
    // Named bits count from the top of the first byte. "digitalSignature, Key Encipherment" sets
    // bits 0 and 2, 0x80 + 0x20 = 0xa0, with 5 unused bits: 03 02 05 a0. "decipherOnly" is bit 8,
    // so it needs a second byte: 03 03 07 00 80. Short and long bit names are both accepted.
    struct Case {
        int nid;
        // Entries are applied in order. In "pathlen:1, pathlen:0" the later value wins, and as CA
        // keeps its default FALSE it is left out of the DER: 30 03 02 01 00.
        const char *text;
        const char *der;  // "" where the printed text shows enough
        // An empty string here means the printed form is not compared, not that it is expected to
        // be empty. The "none" rows use this.
        const char *printed;
    } cases[] = {
        {kNidBcons, "CA:TRUE, pathlen:3", "30060101ff020103", "CA:TRUE, pathlen:3"},
        {kNidBcons, "CA:false", "3000", "CA:FALSE"},
        {kNidBcons, "pathlen:1, pathlen:0", "3003020100", "CA:FALSE, pathlen:0"},
        {kNidKeyUsage, "digitalSignature, Key Encipherment", "030205a0", "Digital Signature, Key Encipherment"},
        {kNidKeyUsage, "digitalSignature, keyCertSign", "03020284", "Digital Signature, Certificate Sign"},
        {kNidKeyUsage, "decipherOnly", "0303070080", "Decipher Only"},
        {kNidEku, "serverAuth, 1.2.3.4", "300f06082b0601050507030106032a0304",
         "TLS Web Server Authentication, 1.2.3.4"},
        {kNidEku, "OID:1.2.3", "300406022a03", "1.2.3"},
        {kNidSan, "DNS.1:a.b, DNS.2:c, IP:10.0.0.1", "300e8203612e62820163870 40a000001",
         "DNS:a.b, DNS:c, IP Address:10.0.0.1"},
        {kNidSan, "IP:2001:db8::1, email:x@y", "3017871020010db800000000000000000000000181037840 79",
         "IP Address:2001:DB8:0:0:0:0:0:1, email:x@y"},
        {kNidSan, "RID:1.2.3.4, URI:http://h/", "3010880 32a03048609687474703a2f2f682f",
         "Registered ID:1.2.3.4, URI:http://h/"},
        {kNidSan, "otherName:1.2.3.4;UTF8:abc", "300ea00c06032a0304a0050c03616263", "othername: 1.2.3.4:abc"},
        {kNidSan, "otherName:1.3.6.1.4.1.311.20.2.3;UTF8:u@d", "3015a013060a2b060104018237140203a0050c03754064",
         "othername: UPN:u@d"},
        {kNidSan, "dirName:dir_sect", "", "DirName:/C=UK/O=Dravik/CN=Test"},
        {kNidSkid, "01:02", "04020102", "01:02"},
        {kNidSkid, "0102", "04020102", "01:02"},
        {kNidSkid, "none", "0400", ""},
        {kNidNsComment, "hello", "160568656c6c6f", "hello"},
        {kNidSignTool, "tool", "0c04746f6f6c", "tool"},
        {kNidCrld, "URI:http://x/c.crl", "30163014a012a010860e687474703a2f2f782f632e63726c",
         "  Full Name:\n    URI:http://x/c.crl\n"},
        {kNidCrld, "dp_sect", "",
         "  Full Name:\n    URI:http://a/c.crl\n  Reasons:\n    Key Compromise, CA Compromise\n"
         "  CRL Issuer:\n    DirName:C = UK, O = Dravik, CN = Test"},
        {kNidIdp, "@idp_sect", "3016a00da00b8609687474703a2f2f782f8101ff83020560",
         "  Full Name:\n    URI:http://x/\n  Only User Certificates\n  Only Some Reasons:\n"
         "    Key Compromise, CA Compromise\n"},
        {kNidIdp, "relativename:rel_sect, indirectCRL:yes", "", "  Relative Name:\n    CN = Point\n  Indirect CRL\n"},
        {kNidAaIdp, "aa_sect", "301ba013a011860f687474703a2f2f61612f632e63726c8201ff840100",
         "  Full Name:\n    URI:http://aa/c.crl\n  Indirect CRL: TRUE\n"
         "  Contains User Attribute Certificates: TRUE\n"
         "  Contains Source Of Authority (SOA) Public Key Certificates: TRUE\n"},
        {kNidAkid, "none", "3000", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        void *v = read(c.nid, c.text);
        ASSERT_NE(nullptr, v);
        // Some of the literals contain spaces, so they are removed from a copy before the
        // comparison with the unspaced hex of der_of().
        std::string want_der = c.der;
        want_der.erase(std::remove(want_der.begin(), want_der.end(), ' '), want_der.end());
        if (!want_der.empty()) {
            EXPECT_EQ(want_der, der_of(c.nid, v));
        }
        if (c.printed[0] != '\0') {
            EXPECT_EQ(c.printed, text_of(c.nid, v));
        }
        // Values are released row by row, with the NID of the row, because the table mixes several
        // value types.
        release(c.nid, v);
    }
}

// The same values read from text encode as GnuTLS certtool 3.7.9 encoded
// them in tests/data/x509v3/certtool_peer.pem (from certtool_peer.tmpl).
TEST_F(TextForms, EncodedAsCerttool) {
    // The text order is kept in the DER: "clientAuth, serverAuth" puts the identifier ending in 02
    // before the one ending in 01. For the key usage row, bits 0, 5 and 6 give 0x80 + 0x04 + 0x02
    // = 0x86 with 1 unused bit, hence 03 02 01 86.
    struct Case {
        int nid;
        const char *text;
        const char *der;
    } cases[] = {
        {kNidBcons, "CA:TRUE, pathlen:2", "30060101ff020102"},
        {kNidEku, "clientAuth, serverAuth", "301406082b0601050507030206082b06010505070301"},
        {kNidSan, "DNS:a.example, DNS:b.example, URI:http://example.org/x, IP:192.0.2.1, IP:2001:db8::1",
         "30448209612e6578616d706c658209622e6578616d706c658614687474703a2f2f6578616d706c652e6f72672f788704c0000201"
         "871020010db8000000000000000000000001"},
        {kNidKeyUsage, "digitalSignature, keyCertSign, cRLSign", "03020186"},
        {kNidCrld, "URI:http://crl.example.org/a.crl",
         "30243022a020a01e861c687474703a2f2f63726c2e6578616d706c652e6f72672f612e63726c"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        void *v = read(c.nid, c.text);
        ASSERT_NE(nullptr, v);
        // The literals are compared as they stand, without removing spaces, so new rows need
        // unbroken lower-case hex.
        EXPECT_EQ(c.der, der_of(c.nid, v));
        release(c.nid, v);
    }
}

// Refused texts and the reason each leaves newest on the queue (0: the
// reader fails without an entry of its own, as the reason-list reader does).
TEST_F(TextForms, Refused) {
    // Names are matched with their case: "ca:TRUE" and "digitalsignature" are refused although
    // their usual spellings are accepted. Other rows refuse repeated or conflicting entries, such
    // as "keyid, keyid", and names of sections that do not exist.
    struct Case {
        int nid;
        const char *text;
        // Selects the check: a positive value wants exactly this library and `reason`, 0 wants an
        // empty queue, and a negative value wants some entry without saying which. `reason`
        // matters just in the first case.
        int lib;
        int reason;
    } cases[] = {
        {kNidBcons, "CA:maybe", ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING},
        {kNidBcons, "ca:TRUE", ERR_LIB_X509V3, X509V3_R_INVALID_NAME},
        {kNidKeyUsage, "digitalsignature", ERR_LIB_X509V3, X509V3_R_UNKNOWN_BIT_STRING_ARGUMENT},
        {kNidEku, "serverAuth, notAnOid", ERR_LIB_X509V3, X509V3_R_INVALID_OBJECT_IDENTIFIER},
        {kNidSan, "DNS:a, dns:x", ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_OPTION},
        {kNidSan, "IP:10.0.0.1/255.0.0.0", ERR_LIB_X509V3, X509V3_R_BAD_IP_ADDRESS},
        {kNidSan, "RID:no.such", ERR_LIB_X509V3, X509V3_R_BAD_OBJECT},
        {kNidSan, "dirName:no_sect", ERR_LIB_X509V3, X509V3_R_DIRNAME_ERROR},
        {kNidSan, "otherName:1.2.3.4", ERR_LIB_X509V3, X509V3_R_OTHERNAME_ERROR},
        {kNidSan, "email", ERR_LIB_X509V3, X509V3_R_MISSING_VALUE},
        {kNidSkid, "1", -1, -1},
        {kNidIdp, "fullname:URI:http://x/, relativename:rel_sect", ERR_LIB_X509V3, X509V3_R_DISTPOINT_ALREADY_SET},
        {kNidIdp, "onlyuser", ERR_LIB_X509V3, X509V3_R_MISSING_VALUE},
        {kNidIdp, "onlyCA:1", ERR_LIB_X509V3, X509V3_R_INVALID_BOOLEAN_STRING},
        {kNidIdp, "foo:bar", ERR_LIB_X509V3, X509V3_R_INVALID_NAME},
        {kNidIdp, "relativename:rel_two", ERR_LIB_X509V3, X509V3_R_INVALID_MULTIPLE_RDNS},
        {kNidIdp, "relativename:no_sect", ERR_LIB_X509V3, X509V3_R_SECTION_NOT_FOUND},
        {kNidIdp, "onlysomereasons:unknownReason", 0, 0},
        {kNidAkid, "keyid:sometimes", ERR_LIB_X509V3, X509V3_R_UNKNOWN_OPTION},
        {kNidAkid, "keyid, keyid", ERR_LIB_X509V3, X509V3_R_BAD_VALUE},
        {kNidAkid, "none, keyid", ERR_LIB_X509V3, X509V3_R_BAD_VALUE},
        {kNidAkid, "foo", ERR_LIB_X509V3, X509V3_R_UNKNOWN_VALUE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(nullptr, read(c.nid, c.text));
        // The peek leaves the queue as it is, which is enough here because the queue is cleared at
        // the end of each round.
        if (c.lib == 0) {
            EXPECT_EQ(0u, ERR_peek_newest_code());
        } else if (c.lib > 0) {
            EXPECT_EQ(std::make_pair(c.lib, c.reason), take_newest_reason());
        } else {
            EXPECT_NE(0u, ERR_peek_newest_code());
        }
        // Without this, an entry left by one row would be seen by the next, and the row that
        // expects an empty queue would fail.
        ERR_clear_queue();
    }
}

// Printing values that are not read from text: names missing from a table,
// empty strings, lone and named key identifiers, an empty point.
TEST_F(TextForms, PrintedValues) {
    // Makes an enumerated value that the caller has to free.
    auto enumerated = [](long v) {
        ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
        ASN1_ENUMERATED_assign_long(e, v);
        return e;
    };
    // 7 lies in a gap of the reason table and 11 beyond its end. Both fall back to the decimal
    // number, while 1 and 8 print their names.
    for (const auto &[value, text] : std::vector<std::pair<long, std::string>>{
             {1, "Key Compromise"}, {8, "Remove From CRL"}, {7, "7"}, {11, "11"}}) {
        ASN1_ENUMERATED *e = enumerated(value);
        EXPECT_EQ(text, text_of(kNidReason, e));
        ASN1_ENUMERATED_free(e);
    }

    ASN1_BIT_STRING *none_set = ASN1_BIT_STRING_new();
    ASN1_BIT_STRING_change_bit(none_set, 12, 1);  // beyond the table
    EXPECT_EQ("<none>", text_of(kNidKeyUsage, none_set));
    ASN1_BIT_STRING_free(none_set);

    ASN1_IA5STRING *ia5 = ASN1_IA5STRING_new();
    EXPECT_EQ("<none>", text_of(kNidNsComment, ia5));
    // The IA5 printer treats an empty string as no text and records nothing, whereas the UTF-8
    // printer below also returns no text but leaves an entry. The two checks hold that difference
    // in place.
    EXPECT_EQ(0u, ERR_peek_newest_code());
    ASN1_STRING_free(ia5);
    ASN1_UTF8STRING *utf8 = ASN1_UTF8STRING_new();
    EXPECT_EQ("<none>", text_of(kNidSignTool, utf8));
    // The mask keeps the low 23 bits of the constant, so that it can be compared with the reason
    // number returned as an int.
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, int(ERR_R_PASSED_NULL_PARAMETER & 0x7FFFFF)), take_newest_reason());
    ASN1_STRING_free(utf8);

    ASN1_OCTET_STRING *empty = ASN1_OCTET_STRING_new();
    EXPECT_EQ("", text_of(kNidSkid, empty));
    ASN1_OCTET_STRING_free(empty);

    AUTHORITY_KEYID *akid = AUTHORITY_KEYID_new();
    akid->keyid = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(akid->keyid, reinterpret_cast<const unsigned char *>("\x01\x02"), 2);
    // A key identifier on its own prints without a label. Once the serial number joins it below,
    // both entries get their names.
    EXPECT_EQ("01:02", text_of(kNidAkid, akid));
    akid->serial = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(akid->serial, 0x1234);
    EXPECT_EQ("keyid:01:02, serial:12:34", text_of(kNidAkid, akid));
    // The content is 8 bytes: 80 02 01 02 for the key identifier and 82 02 12 34 for the serial
    // number. The issuer field, which would carry tag [1], is unset and leaves no trace.
    EXPECT_EQ("30088002010282021234", der_of(kNidAkid, akid));
    // Frees the key identifier and serial number too, as both were attached to the structure.
    AUTHORITY_KEYID_free(akid);

    ISSUING_DIST_POINT *idp = ISSUING_DIST_POINT_new();
    EXPECT_EQ("  <EMPTY>\n", text_of(kNidIdp, idp));
    idp->onlysomereasons = ASN1_BIT_STRING_new();
    // Bit 9 is past the last named reason. The field is present, so its heading is printed, but
    // with no name to list the body becomes "<EMPTY>". That differs from the wholly empty point
    // above, which has no heading.
    ASN1_BIT_STRING_change_bit(idp->onlysomereasons, 9, 1);
    EXPECT_EQ("  Only Some Reasons:\n    <EMPTY>\n", text_of(kNidIdp, idp));
    ISSUING_DIST_POINT_free(idp);

    PKEY_USAGE_PERIOD *pkup = PKEY_USAGE_PERIOD_new();
    pkup->notAfter = ASN1_GENERALIZEDTIME_new();
    // The content is the 15 characters of the time under tag [1], so the DER starts 30 11 81 0f:
    // 17 bytes inside the sequence. With `notBefore` unset, neither the printed text nor the DER
    // mentions it.
    ASSERT_EQ(1, ASN1_GENERALIZEDTIME_assign_text(pkup->notAfter, "20240101000000Z"));
    EXPECT_EQ("  Not After: Jan  1 00:00:00 2024 GMT", text_of(kNidPkup, pkup));
    EXPECT_EQ("3011810f32303234303130313030303030305a", der_of(kNidPkup, pkup));
    PKEY_USAGE_PERIOD_free(pkup);
}

// ---- general names --------------------------------------------------------

GENERAL_NAME *ia5_name(int type, const char *text) {
    GENERAL_NAME *gen = GENERAL_NAME_new();
    ASN1_IA5STRING *s = ASN1_IA5STRING_new();
    ASN1_STRING_set(s, text, int(std::strlen(text)));
    // The name takes over the string, so the caller frees just the returned name. `type` must be a
    // kind whose value is an IA5String, as GEN_EMAIL and GEN_DNS are.
    GENERAL_NAME_set0_value(gen, type, s);
    return gen;
}

// Decodes one general name from hex, in which spaces are allowed. The first byte is the context
// tag that picks the kind: 81 email, 82 DNS, 87 IP address, 88 registered identifier, a0 other
// name, a4 directory name. The caller owns the result and must check it for null.
GENERAL_NAME *decoded_name(const char *hex) {
    std::string h = hex;
    h.erase(std::remove(h.begin(), h.end(), ' '), h.end());
    const bytes der = from_hex(h);
    const unsigned char *p = der.data();
    return d2i_GENERAL_NAME(nullptr, &p, long(der.size()));
}

// These tests call the general-name functions directly and need neither a configuration nor a
// context, so they do not build on TextForms.
class GeneralNames : public vnrtest::QueueCheckedTest {};

// GENERAL_NAME_cmp over every choice: 0 for equal names, non-zero for
// different ones, -1 across types.
TEST_F(GeneralNames, Comparison) {
    struct Case {
        const char *a;
        const char *b;
        bool equal;
    } cases[] = {
        {"820161", "820161", true},              // DNS a, a
        {"820161", "820162", false},             // DNS a, b
        {"810161", "820161", false},             // email a, DNS a
        {"87040a000001", "87040a000001", true},  // IP 10.0.0.1 twice
        {"87040a000001", "87040a000002", false},
        {"880 32a0304", "88032a0304", true},  // RID 1.2.3.4
        {"88032a0304", "88032a0305", false},
        {"a40f300d310b3009060355040613025553", "a40f300d310b3009060355040613025553", true},  // dirName C=US
        {"a40f300d310b3009060355040613025553", "a40f300d310b3009060355040613024742", false},
        {"a00c06032a0304a0050c03616263", "a00c06032a0304a0050c03616263", true},  // otherName UTF8 abc
        {"a00c06032a0304a0050c03616263", "a00c06032a0304a0050c03616264", false},
        {"a00c06032a0304a0050c03616263", "a00c06032a0305a0050c03616263", false},
        {"a505a1030c0161", "a505a1030c0161", true},             // EDI party a
        {"a50aa0030c0178a1030c0161", "a505a1030c0161", false},  // assigner on one side only
        {"a50aa0030c0178a1030c0161", "a50aa0030c0178a1030c0161", true},
        {"a3023000", "a3023000", true},  // x400Address, undecoded
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        GENERAL_NAME *ga = decoded_name(c.a);
        GENERAL_NAME *gb = decoded_name(c.b);
        ASSERT_NE(nullptr, ga);
        ASSERT_NE(nullptr, gb);
        if (c.equal) {
            EXPECT_EQ(0, GENERAL_NAME_cmp(ga, gb));
        } else {
            EXPECT_NE(0, GENERAL_NAME_cmp(ga, gb));
            // Unequal pairs are compared both ways round, because a field set on one side only,
            // such as the assigner of an EDI party name, takes a different path depending on which
            // argument has it.
            EXPECT_NE(0, GENERAL_NAME_cmp(gb, ga));
        }
        GENERAL_NAME_free(ga);
        GENERAL_NAME_free(gb);
    }
    // Both names hold the same text, so the difference can come from the type alone. A null
    // partner is reported in the same way as a type mismatch.
    GENERAL_NAME *email = ia5_name(GEN_EMAIL, "x");
    GENERAL_NAME *dns = ia5_name(GEN_DNS, "x");
    EXPECT_EQ(-1, GENERAL_NAME_cmp(email, dns));
    EXPECT_EQ(-1, GENERAL_NAME_cmp(email, nullptr));
    GENERAL_NAME_free(email);
    GENERAL_NAME_free(dns);
}

// Construction and access: the set0/get0 pairs, other names, and a
// directory name copied from a distinguished name or made empty.
TEST_F(GeneralNames, ConstructionAndAccess) {
    GENERAL_NAME *gen = GENERAL_NAME_new();
    ASN1_OBJECT *oid = OBJ_txt2obj("1.2.3.4", 1);
    ASN1_TYPE *val = ASN1_TYPE_new();
    ASN1_STRING *utf8 = ASN1_UTF8STRING_new();
    ASN1_STRING_set(utf8, "abc", 3);
    // Ownership moves step by step: the string goes to `val` here, then `oid` and `val` go to
    // `gen` with the set0 call. After that a single GENERAL_NAME_free(gen) releases all of them.
    ASN1_TYPE_assign(val, V_ASN1_UTF8STRING, utf8);
    ASSERT_EQ(1, GENERAL_NAME_set0_othername(gen, oid, val));
    ASN1_OBJECT *got_oid = nullptr;
    ASN1_TYPE *got_val = nullptr;
    ASSERT_EQ(1, GENERAL_NAME_get0_otherName(gen, &got_oid, &got_val));
    // Comparing pointers, not contents, shows that set0 and get0 pass the same objects through
    // without copying. The objects obtained must not be freed by the caller.
    EXPECT_EQ(oid, got_oid);
    EXPECT_EQ(val, got_val);
    int type = -1;
    EXPECT_NE(nullptr, GENERAL_NAME_get0_value(gen, &type));
    EXPECT_EQ(GEN_OTHERNAME, type);
    unsigned char *der = nullptr;
    const int len = i2d_GENERAL_NAME(gen, &der);
    // The outer length 0c is 12: 5 bytes for the identifier 06 03 2a 03 04 and 7 for a0 05 0c 03
    // 61 62 63, the explicitly tagged UTF8String "abc".
    EXPECT_EQ("a00c06032a0304a0050c03616263", to_hex(bytes(der, der + len)));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    GENERAL_NAME *dup = GENERAL_NAME_dup(gen);
    EXPECT_EQ(0, GENERAL_NAME_cmp(gen, dup));
    GENERAL_NAME_free(dup);
    GENERAL_NAME_free(gen);

    GENERAL_NAME *dns = ia5_name(GEN_DNS, "a");
    // Asking a DNS name for its other-name parts is refused by the return value, so callers have
    // to check it before they use the output pointers.
    EXPECT_EQ(0, GENERAL_NAME_get0_otherName(dns, &got_oid, &got_val));
    GENERAL_NAME_free(dns);

    // The first argument is the address of the target name. Without it there is nowhere to store
    // the result, which is an error, while a null source name is accepted below.
    EXPECT_EQ(0, GENERAL_NAME_set1_X509_NAME(nullptr, nullptr));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_INVALID_NULL_ARGUMENT), take_newest_reason());
    // Starts from a DNS name to show that an existing name is turned into a directory name in
    // place. A null source gives a directory name with 0 entries.
    GENERAL_NAME *dir = ia5_name(GEN_DNS, "old");
    ASSERT_EQ(1, GENERAL_NAME_set1_X509_NAME(&dir, nullptr));
    EXPECT_EQ(GEN_DIRNAME, dir->type);
    EXPECT_EQ(0, X509_NAME_entry_count(dir->d.directoryName));
    X509_NAME *nm = X509_NAME_new();
    X509_NAME_add_entry_by_txt(nm, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>("x"), -1, -1, 0);
    ASSERT_EQ(1, GENERAL_NAME_set1_X509_NAME(&dir, nm));
    EXPECT_EQ(0, X509_NAME_cmp(nm, dir->d.directoryName));
    // Equal content at a different address shows that set1 copies its argument. That is why `nm`
    // can be freed before `dir`.
    EXPECT_NE(nm, dir->d.directoryName);
    X509_NAME_free(nm);
    GENERAL_NAME_free(dir);

    // An address range is read only in the name-constraint form.
    GENERAL_NAME *range = a2i_GENERAL_NAME(nullptr, nullptr, nullptr, GEN_IPADD, "10.0.0.0/255.0.0.0", 1);
    ASSERT_NE(nullptr, range);
    EXPECT_EQ("0a000000ff000000", to_hex(bytes(ASN1_STRING_get_data(range->d.iPAddress),
                                                ASN1_STRING_get_data(range->d.iPAddress) + 8)));
    // The value is the address followed by its mask, 4 + 4 = 8 bytes: 0a 00 00 00, then ff 00 00
    // 00.
    EXPECT_EQ(8, ASN1_STRING_get_length(range->d.iPAddress));
    GENERAL_NAME_free(range);
    // Same text as above with the last argument 0 instead of 1, so that flag alone decides whether
    // a mask is accepted.
    EXPECT_EQ(nullptr, a2i_GENERAL_NAME(nullptr, nullptr, nullptr, GEN_IPADD, "10.0.0.0/255.0.0.0", 0));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_BAD_IP_ADDRESS), take_newest_reason());
    EXPECT_EQ(nullptr, a2i_GENERAL_NAME(nullptr, nullptr, nullptr, GEN_X400, "x", 0));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_UNSUPPORTED_TYPE), take_newest_reason());
}

// The direct printer and the name/value form of the other-name kinds: the
// named kinds need their value type, others show IA5 and UTF-8 values.
TEST_F(GeneralNames, OtherNamesPrinted) {
    struct Case {
        const char *der;
        const char *printed;
        const char *entry;  // nullptr: the name/value form fails
    } cases[] = {
        // UPN (1.3.6.1.4.1.311.20.2.3) with a UTF8String, then an IA5String.
        {"a013060a2b060104018237140203a0050c03754064", "othername:UPN:u@d", "othername: UPN:u@d"},
        {"a013060a2b060104018237140203a00516037540 64", "othername:<unsupported>", nullptr},
        // SRVName (1.3.6.1.5.5.7.8.7) with an IA5String.
        {"a011060 82b06010505070807a00516035f7361", "othername:SRVName:_sa", "othername: SRVName:_sa"},
        // An unnamed identifier with an IA5String, then with an INTEGER.
        {"a00c06032a0304a00516036162 63", "othername:<unsupported>", "othername: 1.2.3.4:abc"},
        {"a00a06032a0304a003020101", "othername:<unsupported>", "othername: 1.2.3.4:<unsupported>"},
        {"a3023000", "X400Name:<unsupported>", "X400Name:<unsupported>"},
        {"a505a1030c0161", "EdiPartyName:<unsupported>", "EdiPartyName:<unsupported>"},
        {"8703010203", "IP Address:<invalid length=3>", "IP Address:<invalid length=3>"},
        {"8203610062", "DNS:a.b", nullptr},  // a NUL in the name
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.der);
        GENERAL_NAME *gen = decoded_name(c.der);
        ASSERT_NE(nullptr, gen);
        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, GENERAL_NAME_print(b, gen));
        EXPECT_EQ(c.printed, drain(b));
        BIO_free(b);
        VELNOR_SK *list = i2v_GENERAL_NAME(nullptr, gen, nullptr);
        if (c.entry == nullptr) {
            EXPECT_EQ(nullptr, list);
        } else {
            ASSERT_NE(nullptr, list);
            // Compares the whole vector, so exactly one entry is allowed. entries() also frees the
            // list.
            EXPECT_EQ(std::vector<std::string>{c.entry}, entries(list));
        }
        GENERAL_NAME_free(gen);
        // Rows whose name/value form fails may leave entries on the queue, which must not carry
        // over to the next row or to the end of the test.
        ERR_clear_queue();
    }
}

// A name relative to the CRL issuer completes into the issuer's name with
// the relative entries appended; a full name is left alone.
TEST_F(GeneralNames, RelativePointNameCompleted) {
    // The issuer gets three entries, L, O and OU, all with the value "v", so that the order of the
    // completed name can be read off its one-line form.
    X509_NAME *issuer = X509_NAME_new();
    for (const char *f : {"L", "O", "OU"})
        X509_NAME_add_entry_by_txt(issuer, f, MBSTRING_ASC, reinterpret_cast<const unsigned char *>("v"), -1, -1, 0);
    // [1] IMPLICIT SET OF one AttributeTypeAndValue CN=p.
    const bytes der = from_hex("a10a300806035504030c0170");
    const unsigned char *p = der.data();
    DIST_POINT_NAME *dpn = d2i_DIST_POINT_NAME(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, dpn);
    // Type 1 marks the relative form. Decoding fills in the fragment alone, and `dpname` stays
    // null until an issuer name is supplied.
    EXPECT_EQ(1, dpn->type);
    EXPECT_EQ(nullptr, dpn->dpname);
    ASSERT_EQ(1, DIST_POINT_set_dpname(dpn, issuer));
    ASSERT_NE(nullptr, dpn->dpname);
    // Three issuer entries plus the one relative entry CN=p make 4. The text below also shows that
    // the relative entry comes last.
    EXPECT_EQ(4, X509_NAME_entry_count(dpn->dpname));
    char buf[128];
    EXPECT_STREQ("/L=v/O=v/OU=v/CN=p", X509_NAME_oneline(dpn->dpname, buf, sizeof buf));
    DIST_POINT_NAME_free(dpn);

    const bytes full = from_hex("a003820161");
    // The input is a0 03 82 01 61, the full-name form holding the DNS name "a". Having nothing to
    // complete counts as success, so the call returns 1 and `dpname` stays null.
    p = full.data();
    dpn = d2i_DIST_POINT_NAME(nullptr, &p, long(full.size()));
    ASSERT_NE(nullptr, dpn);
    EXPECT_EQ(1, DIST_POINT_set_dpname(dpn, issuer));
    EXPECT_EQ(nullptr, dpn->dpname);
    DIST_POINT_NAME_free(dpn);
    // A point without a name is likewise success, so callers can pass an absent name without
    // testing for it. The issuer name has been used for all three calls and still belongs to the
    // test.
    EXPECT_EQ(1, DIST_POINT_set_dpname(nullptr, issuer));
    X509_NAME_free(issuer);
}

// ---- values made from the certificates of the context ----------------------

constexpr int kNidEmail = 48;

// A certificate being built: a new P-256 key, subject and issuer names, a
// serial number, and the extensions added to it.
struct Cert {
    // Both handles are owned and freed by the destructor, so tests keep a Cert in one place and
    // pass its address to on(). `key` is public because it also serves as the signing key of the
    // context.
    X509 *x = nullptr;
    EVP_PKEY *key = nullptr;
    Cert(const char *subject, const char *issuer, long serial) {
        x = X509_new();
        key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
        // The certificate does not take over the caller's reference to the key, which is why the
        // destructor frees `key` separately.
        X509_set_pubkey(x, key);
        X509_NAME *s = X509_NAME_new();
        X509_NAME_add_entry_by_txt(s, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(subject), -1, -1, 0);
        // The setters for names and serial number copy what they are given, so each temporary is
        // freed straight after its call. The certificate is not signed here, as the tests need its
        // fields and key, not a signature.
        X509_set_subject_name(x, s);
        X509_NAME_free(s);
        X509_NAME *i = X509_NAME_new();
        X509_NAME_add_entry_by_txt(i, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(issuer), -1, -1, 0);
        X509_set_issuer_name(x, i);
        X509_NAME_free(i);
        ASN1_INTEGER *sn = ASN1_INTEGER_new();
        ASN1_INTEGER_assign_long(sn, serial);
        X509_set_serialNumber(x, sn);
        ASN1_INTEGER_free(sn);
    }
    ~Cert() {
        X509_free(x);
        EVP_PKEY_free(key);
    }
    // Encodes `value` into an extension marked non-critical (0) and appends it (-1). The caller
    // keeps `value` and frees it, and X509_add_ext() copies the extension, so that is freed here.
    // An ASSERT in this helper ends the helper, not the calling test.
    void add(int nid, void *value) {
        X509_EXTENSION *ext = X509V3_EXT_i2d(nid, 0, value);
        ASSERT_NE(nullptr, ext);
        ASSERT_EQ(1, X509_add_ext(x, ext, -1));
        X509_EXTENSION_free(ext);
    }
    // SHA-1 of the subjectPublicKey bits (RFC 5280 4.2.1.2 (1)), colon hex.
    std::string key_hash() const {
        // The input is the content of the bit string, without its tag, length or unused-bits byte.
        // Hashing the whole encoded key structure would give a different identifier.
        const ASN1_BIT_STRING *bits = X509_get0_pubkey_bitstr(x);
        unsigned char md[20];
        unsigned int len = 0;
        EXPECT_EQ(1, EVP_Digest(ASN1_STRING_get_data(bits), size_t(ASN1_STRING_get_length(bits)), md, &len, EVP_sha1(),
                                nullptr));
        ASN1_OCTET_STRING *oct = ASN1_OCTET_STRING_new();
        ASN1_OCTET_STRING_assign(oct, md, int(len));
        // Uses the printer that the subject key identifier row also leads to, so the result can be
        // compared directly with the text from skid_hash() and akid().
        std::string out = take_text(i2s_ASN1_OCTET_STRING(nullptr, oct));
        ASN1_OCTET_STRING_free(oct);
        return out;
    }
};

class FromCertificates : public TextForms {
protected:
    // Points the context at new certificates, null meaning there is none, and sets the flags to 0,
    // which ends the test mode from SetUp(). The issuer key is set last and applies to this setup
    // alone: the tests expect a later call without a key to find none. The context keeps using
    // these objects, so they must outlive the reads.
    void on(Cert *issuer, Cert *subject, EVP_PKEY *issuer_key = nullptr) {
        X509V3_set_ctx(&ctx_, issuer != nullptr ? issuer->x : nullptr, subject != nullptr ? subject->x : nullptr,
                       nullptr, nullptr, 0);
        X509V3_set_nconf(&ctx_, conf_);
        if (issuer_key != nullptr) {
            ASSERT_EQ(1, X509V3_set_issuer_pkey(&ctx_, issuer_key));
        }
    }
    // The authority key identifier read from text, printed one entry per
    // line's worth ("keyid:..., DirName:..., serial:...").
    std::string akid(const char *text) {
        void *v = read(kNidAkid, text);
        if (v == nullptr) return "<failed>";
        std::string out = text_of(kNidAkid, v);
        release(kNidAkid, v);
        return out;
    }
    std::string skid_hash() {
        // "hash" is taken from the key of the subject certificate in the context, so on() must
        // have supplied a subject.
        void *v = read(kNidSkid, "hash");
        if (v == nullptr) return "<failed>";
        std::string out = text_of(kNidSkid, v);
        release(kNidSkid, v);
        return out;
    }
};

// The issue's case: a self-signed certificate whose authority key
// identifier is made before its subject key identifier.  With the key that
// will sign it, "keyid:always" takes the hash of that key, which is the
// subject key identifier made afterwards; without the key there is nothing
// to take it from.
TEST_F(FromCertificates, SelfSignedAuthorityKeyIdBeforeSubjectKeyId) {
    Cert self("Root", "Root", 1);
    on(&self, &self, self.key);
    const std::string keyid = akid("keyid:always");
    // A lone key identifier prints without a label, so it can be compared with the bare colon hex
    // of key_hash().
    EXPECT_EQ(self.key_hash(), keyid);
    EXPECT_EQ(keyid, skid_hash());

    on(&self, &self);
    // The same context without the signing key: plain "keyid" tolerates that no identifier is
    // found, while "always" turns it into an error.
    EXPECT_EQ("<none>", akid("keyid, issuer"));
    EXPECT_EQ("<failed>", akid("keyid:always"));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_KEYID), take_newest_reason());

    // Once the subject key identifier is in, keyid:always reads it.
    ASN1_OCTET_STRING *skid = static_cast<ASN1_OCTET_STRING *>(read(kNidSkid, "01:02:03"));
    // The identifier 01:02:03 is deliberately not the hash of the key. When it comes back below,
    // it can only have been read from the extension and not computed.
    self.add(kNidSkid, skid);
    ASN1_OCTET_STRING_free(skid);
    EXPECT_EQ("01:02:03", akid("keyid:always"));
    // Re-signed by another key: the certificate's own identifier is not the
    // signer's, so the signing key's hash is taken.
    Cert other("Other", "Other", 2);
    on(&self, &self, other.key);
    EXPECT_EQ(other.key_hash(), akid("keyid"));

    // Self-signed (the issuer key is the certificate's): the usual keyid,
    // issuer gives an empty value; issuer:always the issuer name and serial
    // number, keyid:always the identifier now in the certificate.
    on(&self, &self, self.key);
    // Confirms the premise of the next three checks, that the key in the context really belongs to
    // the certificate.
    ASSERT_EQ(1, X509_check_private_key(self.x, self.key));
    EXPECT_EQ("<none>", akid("keyid, issuer"));
    // With "always" on the issuer part alone, the key identifier is left out even though the
    // certificate has one.
    EXPECT_EQ("DirName:/CN=Root, serial:01", akid("issuer:always"));
    EXPECT_EQ("keyid:01:02:03, DirName:/CN=Root, serial:01", akid("keyid:always, issuer:always"));
}

// Issued by a CA: its subject key identifier when it has one, else its
// issuer name and serial number; test mode and a missing issuer.
TEST_F(FromCertificates, IssuedByCa) {
    Cert ca("CA", "Top", 7), leaf("Leaf", "CA", 9);
    on(&ca, &leaf);
    // The identifier names the CA certificate itself, by the CA's issuer "Top" and the CA's serial
    // number 7. The leaf's own serial number 9 and its issuer name "CA" do not appear.
    EXPECT_EQ("DirName:/CN=Top, serial:07", akid("keyid, issuer"));
    EXPECT_EQ("<failed>", akid("keyid:always"));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_UNABLE_TO_GET_ISSUER_KEYID), take_newest_reason());
    ASN1_OCTET_STRING *skid = static_cast<ASN1_OCTET_STRING *>(read(kNidSkid, "AA:BB"));
    ca.add(kNidSkid, skid);
    ASN1_OCTET_STRING_free(skid);
    // With a key identifier available, plain "issuer" is just a fallback and adds nothing.
    // "issuer:always" adds the name and serial number next to it.
    EXPECT_EQ("AA:BB", akid("keyid, issuer"));
    EXPECT_EQ("keyid:AA:BB, DirName:/CN=Top, serial:07", akid("keyid, issuer:always"));
    EXPECT_EQ("<none>", akid("none"));

    ctx_.flags = X509V3_CTX_TEST;
    // In test mode the certificates are not consulted, so even "keyid:always" succeeds with an
    // empty value.
    EXPECT_EQ("<none>", akid("keyid:always"));
    // This call also resets the flags to 0. If test mode were still on, the missing issuer would
    // not be reported.
    on(nullptr, &leaf);
    EXPECT_EQ("<failed>", akid("keyid"));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_CERTIFICATE), take_newest_reason());
    EXPECT_EQ("<failed>", akid("issuer"));
    // Removes what the "issuer" failure left behind, since its reason is not checked here, before
    // the next reason is taken.
    ERR_clear_queue();
    on(nullptr, nullptr);
    EXPECT_EQ("<failed>", skid_hash());
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS), take_newest_reason());
}

// email:copy and email:move take the subject's addresses (move deletes
// them from the subject); issuer:copy takes the issuer's alternative names.
TEST_F(FromCertificates, AlternativeNamesCopied) {
    Cert ca("CA", "CA", 1), leaf("Leaf", "CA", 2);
    // This is the certificate's own name object, not a copy. Entries added through it change the
    // leaf, and the counts below see what "email:move" removes. It must not be freed.
    X509_NAME *subj = X509_get_subject_name(leaf.x);
    for (const char *mail : {"a@x", "b@x"})
        X509_NAME_add_entry_by_NID(subj, kNidEmail, MBSTRING_ASC, reinterpret_cast<const unsigned char *>(mail), -1, -1,
                                   0);
    // Takes the NID as a parameter because the same reading and printing serves both the subject
    // and the issuer alternative names.
    auto san = [&](int nid, const char *text) {
        void *v = read(nid, text);
        if (v == nullptr) return std::string("<failed>");
        std::string out = text_of(nid, v);
        release(nid, v);
        return out;
    };
    on(&ca, &leaf);
    EXPECT_EQ("DNS:n, email:a@x, email:b@x", san(kNidSan, "DNS:n, email:copy"));
    // The CN and two addresses make 3 entries, and copying leaves them in place.
    EXPECT_EQ(3, X509_NAME_entry_count(subj));
    ctx_.flags = X509V3_CTX_TEST;
    // In test mode the addresses are neither copied nor removed, so the count stays at 3 and the
    // real move below still finds them.
    EXPECT_EQ("DNS:n", san(kNidSan, "DNS:n, email:move"));
    EXPECT_EQ(3, X509_NAME_entry_count(subj));
    ctx_.flags = 0;
    EXPECT_EQ("email:a@x, email:b@x", san(kNidSan, "email:move"));
    // 3 entries less the 2 moved addresses leave the CN alone. From here on the leaf's subject has
    // no address to copy.
    EXPECT_EQ(1, X509_NAME_entry_count(subj));

    const int kNidIan = 86;
    // An issuer without alternative names gives an empty list and not a failure, unlike a missing
    // issuer certificate below.
    EXPECT_EQ("", san(kNidIan, "issuer:copy"));  // the issuer has none
    GENERAL_NAMES *ca_alt = static_cast<GENERAL_NAMES *>(read(kNidSan, "DNS:ca.example, URI:http://ca/"));
    // The names go in as the CA's subject alternative names and come out through the issuer
    // alternative name row, which is the source that "issuer:copy" reads.
    ca.add(kNidSan, ca_alt);
    GENERAL_NAMES_free(ca_alt);
    // Copied names take the place of the "issuer:copy" entry, so they come before the DNS:z that
    // follows it in the text.
    EXPECT_EQ("DNS:ca.example, URI:http://ca/, DNS:z", san(kNidIan, "issuer:copy, DNS:z"));
    on(nullptr, &leaf);
    EXPECT_EQ("<failed>", san(kNidIan, "issuer:copy"));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_NO_ISSUER_DETAILS), take_newest_reason());
    // The mirror case: an issuer is present but the subject is not, and "email:copy" needs the
    // subject.
    on(&ca, nullptr);
    EXPECT_EQ("<failed>", san(kNidSan, "email:copy"));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509V3, X509V3_R_NO_SUBJECT_DETAILS), take_newest_reason());
}

}  // namespace

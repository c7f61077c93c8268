// The text form of extensions: the built-in values through their methods
// (one-line and multi-line lists, i2s and i2r forms) with their exact
// text, an unknown object and an undecodable value under each handling of
// the flags, methods whose text form fails or is missing, name/value
// lists, and lists of extensions under a title with the critical flag, the
// raw fallback, the key-identifier filter and a failing transport.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/objects.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_print.h"
#include "dravik/x509v3.h"
#include "bio_helpers.h"
#include "test_helpers.h"
#include "internal/mem.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::drain;

struct ext_free {
    void operator()(X509_EXTENSION *e) const { X509_EXTENSION_free(e); }
};
using ext_ptr = std::unique_ptr<X509_EXTENSION, ext_free>;

// An extension of the object (a NID, or dotted text when nid is 0) with the
// DER value given in hexadecimal.
ext_ptr raw_ext(int nid, const char *oid, const char *der_hex, bool critical = false) {
    const bytes v = vnrtest::vectors::from_hex(der_hex);
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(os, v.data(), int(v.size()));
    X509_EXTENSION *e = nullptr;
    if (nid != 0) {
        e = X509_EXTENSION_create_by_NID(nullptr, nid, critical, os);
    } else {
        ASN1_OBJECT *obj = OBJ_txt2obj(oid, 1);
        e = X509_EXTENSION_create_by_OBJ(nullptr, obj, critical, os);
        ASN1_OBJECT_free(obj);
    }
    ASN1_OCTET_STRING_free(os);
    return ext_ptr(e);
}

// An extension from its configuration text.
ext_ptr conf_ext(int nid, const char *text) { return ext_ptr(X509V3_EXT_conf_nid(nullptr, nullptr, nid, text)); }


// Text forms over an OCTET STRING value for methods this test adds: each
// fails (null, or 0 after printing part) when the value is "fail".
std::string octets(void *v) {
    const auto *os = static_cast<const ASN1_OCTET_STRING *>(v);
    return std::string(reinterpret_cast<const char *>(ASN1_STRING_get_data(os)), size_t(ASN1_STRING_get_length(os)));
}
char *test_i2s(const X509V3_EXT_METHOD *, void *v) {
    const std::string t = octets(v);
    return t == "fail" ? nullptr : VNR_strdup(("text " + t).c_str());
}
VELNOR_SK *test_i2v(const X509V3_EXT_METHOD *, void *v, VELNOR_SK *list) {
    const std::string t = octets(v);
    if (t == "fail") return nullptr;
    X509V3_add_value("first", t.c_str(), &list);
    X509V3_add_value("second", nullptr, &list);
    return list;
}
int test_i2r(const X509V3_EXT_METHOD *, void *v, BIO *out, int indent) {
    BIO_printf(out, "%*sraw:%s", indent, "", octets(v).c_str());
    return octets(v) != "fail";
}
// An old-style method: its own decoder and free function, no item.
void *test_d2i(void *, const unsigned char **in, long len) {
    return ASN1_item_decode(nullptr, in, len, ASN1_OCTET_STRING_item());
}
void test_free(void *v) { ASN1_OCTET_STRING_free(static_cast<ASN1_OCTET_STRING *>(v)); }

class V3PrnTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        out_ = BIO_new(BIO_mem_method());
        ASSERT_NE(nullptr, out_);
    }
    void TearDown() override {
        BIO_free(out_);
        QueueCheckedTest::TearDown();
    }
    std::string print(X509_EXTENSION *e, unsigned long flags, int indent, int *ret) {
        *ret = X509V3_EXT_print(out_, e, flags, indent);
        return drain(out_);
    }
    BIO *out_ = nullptr;
};

// The built-in values at indent 4, as the certificate print-out shows them.
TEST_F(V3PrnTest, BuiltInValuesThroughTheirMethods) {
    struct Row {
        const char *what;
        ext_ptr ext;
        const char *text;
    };
    Row rows[] = {
        {"basic constraints (i2v, one line)", conf_ext(87, "critical,CA:TRUE,pathlen:0"), "    CA:TRUE, pathlen:0"},
        {"basic constraints, not a CA", conf_ext(87, "CA:FALSE"), "    CA:FALSE"},
        {"key usage (bit names)", conf_ext(83, "digitalSignature,keyEncipherment,keyCertSign"),
         "    Digital Signature, Key Encipherment, Certificate Sign"},
        {"extended key usage", conf_ext(126, "serverAuth,clientAuth,1.2.3.4"),
         "    TLS Web Server Authentication, TLS Web Client Authentication, 1.2.3.4"},
        {"subject alternative name", conf_ext(85, "DNS:example.com,IP:192.0.2.1,email:a@example.com"),
         "    DNS:example.com, IP Address:192.0.2.1, email:a@example.com"},
        {"subject key identifier (i2s)", raw_ext(82, nullptr, "0404DEADBEEF"), "    DE:AD:BE:EF"},
        {"authority key identifier, key id only", raw_ext(90, nullptr, "30068004DEADBEEF"), "    DE:AD:BE:EF"},
        // keyid, the serial beside it: a multi-line list, each entry on its
        // own indented line and no line feed after the last.
        {"authority key identifier, key id and serial (multi-line)", raw_ext(90, nullptr, "30078001AA82020102"),
         "    keyid:AA\n    serial:01:02"},
        {"CRL distribution points (i2r)", conf_ext(103, "URI:http://crl.example/ca.crl"),
         "    Full Name:\n      URI:http://crl.example/ca.crl\n"},
    };
    for (Row &row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_NE(nullptr, row.ext);
        int ret = -1;
        EXPECT_EQ(row.text, print(row.ext.get(), 0, 4, &ret));
        EXPECT_EQ(1, ret);
    }
}

// An unknown object and a known object whose value does not decode, under
// each handling of the unknown-extension field.
TEST_F(V3PrnTest, UnknownAndUndecodableUnderEachFlag) {
    const char *const kValue = "3003020105";  // SEQUENCE { INTEGER 5 }
    ext_ptr unknown = raw_ext(0, "1.2.3.4.5", kValue);
    ext_ptr broken = raw_ext(87, nullptr, "0401FF");  // basic constraints, not a SEQUENCE
    ASSERT_NE(nullptr, unknown);
    ASSERT_NE(nullptr, broken);
    const bytes der = vnrtest::vectors::from_hex(kValue);
    const bytes broken_der = vnrtest::vectors::from_hex("0401FF");

    // What the lower layers print for the same octets at the same indent.
    auto lower = [&](const bytes &b, bool parse) {
        if (parse)
            ASN1_dump_structure(out_, b.data(), long(b.size()), 6, -1);
        else
            BIO_hex_dump_indent(out_, b.data(), int(b.size()), 6);
        return drain(out_);
    };
    struct Row {
        unsigned long flags;
        int ret;
        std::string unknown_text, broken_text;
    };
    const Row rows[] = {
        {X509V3_EXT_DEFAULT, 0, "", ""},
        {X509V3_EXT_ERROR_UNKNOWN, 1, "      <Not Supported>", "      <Parse Error>"},
        {X509V3_EXT_PARSE_UNKNOWN, 1, lower(der, true), lower(broken_der, true)},
        {X509V3_EXT_DUMP_UNKNOWN, 1, lower(der, false), lower(broken_der, false)},
        {0x40000, 1, "", ""},
        {0xF0000, 1, "", ""},
        // Bits outside the field do not change the handling.
        {X509V3_EXT_ERROR_UNKNOWN | 0x2000 | 0x1, 1, "      <Not Supported>", "      <Parse Error>"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        int ret = -1;
        EXPECT_EQ(row.unknown_text, print(unknown.get(), row.flags, 6, &ret));
        EXPECT_EQ(row.ret, ret);
        EXPECT_EQ(row.broken_text, print(broken.get(), row.flags, 6, &ret));
        EXPECT_EQ(row.ret, ret);
    }
    // The parsed and dumped forms are not empty: the rows above compare
    // real text.
    EXPECT_NE(std::string::npos, rows[2].unknown_text.find("INTEGER"));
    EXPECT_NE(std::string::npos, rows[3].unknown_text.find("30 03 02 01 05"));
    ERR_clear_queue();  // the decoder's reasons for the broken value
}

// Methods whose text form fails, or that have none: 0, what was printed
// before the failure kept, and the list falls back to the raw octets.
TEST_F(V3PrnTest, MethodsThatFailToPrint) {
    const int nid_s = OBJ_create("1.3.6.1.4.1.55555.61", "vnrPrnS", "Print test i2s");
    const int nid_v = OBJ_create("1.3.6.1.4.1.55555.62", "vnrPrnV", "Print test i2v");
    const int nid_ml = OBJ_create("1.3.6.1.4.1.55555.63", "vnrPrnML", "Print test i2v multi-line");
    const int nid_r = OBJ_create("1.3.6.1.4.1.55555.64", "vnrPrnR", "Print test i2r");
    const int nid_none = OBJ_create("1.3.6.1.4.1.55555.65", "vnrPrnNone", "Print test no text form");
    const int nid_old = OBJ_create("1.3.6.1.4.1.55555.66", "vnrPrnOld", "Print test old-style");
    ASSERT_GT(nid_old, 0);
    X509V3_EXT_METHOD methods[] = {
        {nid_s, 0, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr, test_i2s, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr},
        {nid_v, 0, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, test_i2v, nullptr,
         nullptr, nullptr, nullptr},
        {nid_ml, X509V3_EXT_MULTILINE, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         test_i2v, nullptr, nullptr, nullptr, nullptr},
        {nid_r, 0, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         test_i2r, nullptr, nullptr},
        {nid_none, 0, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr},
        {nid_old, 0, nullptr, nullptr, test_free, test_d2i, nullptr, test_i2s, nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr},
    };
    for (X509V3_EXT_METHOD &m : methods) ASSERT_EQ(1, X509V3_EXT_add(&m));

    struct Row {
        int nid;
        const char *value_der;
        const char *text;
        int ret;
    };
    const Row rows[] = {
        {nid_s, "04026f6b", "  text ok", 1},
        {nid_s, "04046661696c", "", 0},
        {nid_v, "04026f6b", "  first:ok, second", 1},
        {nid_v, "04046661696c", "", 0},
        {nid_ml, "04026f6b", "  first:ok\n  second", 1},
        {nid_r, "04026f6b", "  raw:ok", 1},
        {nid_r, "04046661696c", "  raw:fail", 0},  // printed before the failure: kept
        {nid_none, "04026f6b", "", 0},
        {nid_old, "04026f6b", "  text ok", 1},
        {nid_old, "0c026f6b", "", 0},  // not an OCTET STRING: the old-style decoder refuses
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.value_der);
        SCOPED_TRACE(row.nid);
        ext_ptr e = raw_ext(row.nid, nullptr, row.value_der);
        ASSERT_NE(nullptr, e);
        int ret = -1;
        EXPECT_EQ(row.text, print(e.get(), 0, 2, &ret));
        EXPECT_EQ(row.ret, ret);
    }
    ERR_clear_queue();

    // In a list, a value that failed is followed by its raw octets.
    VELNOR_SK *exts = VELNOR_sk_create_empty();
    ext_ptr failing = raw_ext(nid_r, nullptr, "04046661696c");
    ASSERT_TRUE(VELNOR_sk_append(exts, failing.get()));
    EXPECT_EQ(1, X509V3_extensions_print(out_, nullptr, exts, 0, 0));
    EXPECT_EQ("Print test i2r: \n    raw:fail    ..fail\n", drain(out_));
    VELNOR_sk_destroy(exts);
    X509V3_EXT_cleanup();
}

TEST_F(V3PrnTest, NameValueLists) {
    VELNOR_SK *list = nullptr;
    ASSERT_EQ(1, X509V3_add_value("CA", "TRUE", &list));
    ASSERT_EQ(1, X509V3_add_value("pathlen", "0", &list));
    ASSERT_EQ(1, X509V3_add_value(nullptr, "value only", &list));
    ASSERT_EQ(1, X509V3_add_value("name only", nullptr, &list));
    VELNOR_SK *empty = VELNOR_sk_create_empty();
    ASSERT_NE(nullptr, empty);
    struct Row {
        const VELNOR_SK *list;
        int indent, ml;
        const char *text;
    };
    const Row rows[] = {
        {list, 3, 0, "   CA:TRUE, pathlen:0, value only, name only"},
        {list, 3, 1, "   CA:TRUE\n   pathlen:0\n   value only\n   name only"},
        {list, 0, 1, "CA:TRUE\npathlen:0\nvalue only\nname only"},
        {empty, 2, 0, "  <EMPTY>\n"},
        {empty, 2, 1, "  <EMPTY>\n"},
        {nullptr, 2, 1, ""},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        X509V3_EXT_val_prn(out_, row.list, row.indent, row.ml);
        EXPECT_EQ(row.text, drain(out_));
    }
    X509V3_conf_list_free(list);
    VELNOR_sk_destroy(empty);
}

TEST_F(V3PrnTest, ListsUnderATitle) {
    VELNOR_SK *exts = VELNOR_sk_create_empty();
    ASSERT_NE(nullptr, exts);
    ext_ptr parts[] = {
        conf_ext(87, "critical,CA:TRUE"),
        raw_ext(82, nullptr, "0402ABCD"),
        raw_ext(0, "1.2.3.4.5", "3003020105"),  // unknown: raw octets, each unprintable byte a dot
        raw_ext(90, nullptr, "30048002ABCD"),
        raw_ext(0, "1.2.3.4.6", "0C024869", true),  // UTF8String "Hi", unknown, critical
    };
    for (ext_ptr &e : parts) {
        ASSERT_NE(nullptr, e);
        ASSERT_TRUE(VELNOR_sk_append(exts, e.get()));
    }
    struct Row {
        const char *title;
        unsigned long flags;
        int indent;
        const char *text;
    };
    const Row rows[] = {
        {"X509v3 extensions", 0, 8,
         "        X509v3 extensions:\n"
         "            X509v3 Basic Constraints: critical\n"
         "                CA:TRUE\n"
         "            X509v3 Subject Key Identifier: \n"
         "                AB:CD\n"
         "            1.2.3.4.5: \n"
         "                0....\n"
         "            X509v3 Authority Key Identifier: \n"
         "                AB:CD\n"
         "            1.2.3.4.6: critical\n"
         "                ..Hi\n"},
        // No title, indent 0: no indent written before the names.
        {nullptr, X509V3_EXT_ERROR_UNKNOWN, 0,
         "X509v3 Basic Constraints: critical\n"
         "    CA:TRUE\n"
         "X509v3 Subject Key Identifier: \n"
         "    AB:CD\n"
         "1.2.3.4.5: \n"
         "    <Not Supported>\n"
         "X509v3 Authority Key Identifier: \n"
         "    AB:CD\n"
         "1.2.3.4.6: critical\n"
         "    <Not Supported>\n"},
        // Only the key identifiers, the title still written.
        {"Extensions", X509_FLAG_EXTENSIONS_ONLY_KID, 2,
         "  Extensions:\n"
         "      X509v3 Subject Key Identifier: \n"
         "          AB:CD\n"
         "      X509v3 Authority Key Identifier: \n"
         "          AB:CD\n"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.flags);
        EXPECT_EQ(1, X509V3_extensions_print(out_, row.title, exts, row.flags, row.indent));
        EXPECT_EQ(row.text, drain(out_));
    }

    // No list, or an empty one: nothing written, 1.
    VELNOR_SK *none = VELNOR_sk_create_empty();
    EXPECT_EQ(1, X509V3_extensions_print(out_, "Title", none, 0, 4));
    EXPECT_EQ(1, X509V3_extensions_print(out_, "Title", nullptr, 0, 4));
    EXPECT_EQ("", drain(out_));
    VELNOR_sk_destroy(none);

    // A transport that refuses writes: 0.
    BIO *ro = BIO_new_mem_buf("", 0);
    ASSERT_NE(nullptr, ro);
    EXPECT_EQ(0, X509V3_extensions_print(ro, nullptr, exts, 0, 0));
    EXPECT_EQ(0, X509V3_extensions_print(ro, "Title", exts, 0, 4));
    BIO_free(ro);
    ERR_clear_queue();
    VELNOR_sk_destroy(exts);
}

}  // namespace

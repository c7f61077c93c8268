// The configuration readers of the extension code: the one-line list
// parser, booleans, integers to and from text (decimal below 2^127 in
// magnitude, "0x" hexadecimal above), name/value lists, option names with a
// numeric suffix, and IP addresses: the accept and refuse lists, and 10,000
// generated texts against Python's ipaddress module
// (tests/data/vectors/ipaddr, made with a fixed seed).

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509v3.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

// Each refusal check in these tests ends by emptying the error queue, either through newest_reason
// or with ERR_clear_queue, so a case is judged by the error it raised itself and not by one left
// from the case before.
class V3UtlTest : public vnrtest::QueueCheckedTest {
protected:
    // The reason of the newest entry, the queue emptied.
    static int newest_reason() {
        // The code is copied out before the queue is cleared; in the other order there would be
        // nothing left to read. A test that also wants the entry's data text must read it before
        // calling this.
        const uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        return vnr_err_code_reason(code);
    }
};

// Takes over a string the library allocated: the text is copied first and the C string released
// after. A null pointer becomes "(null)", because building a std::string from null is undefined,
// and a failed conversion then shows up as an ordinary mismatch.
std::string take_text(char *s) {
    std::string r = s != nullptr ? s : "(null)";
    VNR_free(s);
    return r;
}

// "name=value" or "name" per entry, joined by "|".
std::string entries(VELNOR_SK *list) {
    std::string out;
    for (int i = 0; i < VELNOR_sk_count(list); i++) {
        const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(list, i));
        // The separator goes in front of each entry but the first, so the result has no trailing
        // "|".
        if (i) out += "|";
        out += v->name;
        // A null value prints the name alone, which keeps an entry without a value ("h") apart
        // from one with an empty value ("h=").
        if (v->value) out += std::string("=") + v->value;
        EXPECT_EQ(nullptr, v->section);
    }
    return out;
}

TEST_F(V3UtlTest, ParseListLines) {
    struct Case {
        const char *line;
        const char *want;  // the entries, or null for a refusal
        int reason;
    };
    const Case cases[] = {
        {"  a  :  b  ,c", "a=b|c", 0},
        {"URI:ldap://h:389/o,DNS:y", "URI=ldap://h:389/o|DNS=y", 0},
        {"CA:TRUE, pathlen:0", "CA=TRUE|pathlen=0", 0},
        {"a\nb", "a", 0},
        {"a:b\rc:d", "a=b", 0},
        {"\ta\v:\fb", "a=b", 0},
        {"x", "x", 0},
        {"a,b,", nullptr, X509V3_R_INVALID_EMPTY_NAME},
        {"", nullptr, X509V3_R_INVALID_EMPTY_NAME},
        {",a", nullptr, X509V3_R_INVALID_EMPTY_NAME},
        {"a,,b", nullptr, X509V3_R_INVALID_EMPTY_NAME},
        {" :v", nullptr, X509V3_R_INVALID_EMPTY_NAME},
        {"a:", nullptr, X509V3_R_INVALID_NULL_VALUE},
        {"a:  ,b", nullptr, X509V3_R_INVALID_NULL_VALUE},
        {"a: \n", nullptr, X509V3_R_INVALID_NULL_VALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        VELNOR_SK *list = X509V3_parse_list(c.line);
        // A refusal returns no partial list: "a,b," has two good entries before the bad one and
        // still gives null.
        if (c.want == nullptr) {
            EXPECT_EQ(nullptr, list);
            EXPECT_EQ(c.reason, newest_reason());
        } else {
            ASSERT_NE(nullptr, list);
            EXPECT_EQ(c.want, entries(list));
        }
        // Both branches come here, so after a refusal the call receives a null list.
        X509V3_conf_list_free(list);
    }
}

TEST_F(V3UtlTest, BooleanValues) {
    const char *trues[] = {"TRUE", "true", "Y", "y", "YES", "yes"};
    const char *falses[] = {"FALSE", "false", "N", "n", "NO", "no"};
    // The spellings are matched exactly: a capital in the wrong place, a digit or a blank at
    // either end is enough for a refusal.
    const char *refused[] = {"True", "1", "yes ", " no", "", "tRUE"};
    // The casts are needed because the fields are plain char pointers; the literals behind them
    // must not be written to.
    CONF_VALUE v{nullptr, const_cast<char *>("flag"), nullptr};
    // 7 is neither of the two results, so the first accepted text shows that b was really written.
    int b = 7;
    for (const char *t : trues) {
        v.value = const_cast<char *>(t);
        EXPECT_EQ(1, X509V3_get_value_bool(&v, &b));
        // True is stored as 0xff, the DER octet for TRUE, so a comparison with 1 would fail.
        EXPECT_EQ(0xff, b);
    }
    for (const char *t : falses) {
        v.value = const_cast<char *>(t);
        EXPECT_EQ(1, X509V3_get_value_bool(&v, &b));
        EXPECT_EQ(0, b);
    }
    for (const char *t : refused) {
        v.value = const_cast<char *>(t);
        EXPECT_EQ(0, X509V3_get_value_bool(&v, &b)) << t;
        // The data text belongs to the queue entry, so it has to be compared before newest_reason
        // clears the queue.
        const char *data = nullptr;
        int flags = 0;
        ERR_peek_newest_code_data(&data, &flags);
        EXPECT_EQ(std::string("name=flag, value=") + t, data);
        EXPECT_EQ(X509V3_R_INVALID_BOOLEAN_STRING, newest_reason());
    }
    // A null value is reported as "<NULL>", while the empty string above leaves nothing after
    // "value=".
    v.value = nullptr;
    EXPECT_EQ(0, X509V3_get_value_bool(&v, &b));
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_STREQ("name=flag, value=<NULL>", data);
    ERR_clear_queue();
}

// 2^127 - 1 is the largest magnitude written in decimal.
TEST_F(V3UtlTest, IntegersToAndFromText) {
    struct Case {
        const char *text;  // as read by s2i_ASN1_INTEGER
        const char *shown; // as written by i2s_ASN1_INTEGER, null: as text
        const char *der;   // the INTEGER's content octets
    };
    // The DER column is two's complement. 255 needs a leading zero octet because ff alone would be
    // negative, and -255 is 0x10000 - 0xff = ff01. 2^127 takes 17 octets for the same reason,
    // while -2^127 fits in 16 but is still written in hexadecimal, since its magnitude is past
    // 2^127 - 1. "-0" loses its sign.
    const Case cases[] = {
        {"255", nullptr, "00ff"},
        {"-255", nullptr, "ff01"},
        {"0", nullptr, "00"},
        {"-0", "0", "00"},
        {"0x1F", "31", "1f"},
        {"0X1f", "31", "1f"},
        {"-0x10", "-16", "f0"},
        {"170141183460469231731687303715884105727", nullptr, "7fffffffffffffffffffffffffffffff"},
        {"170141183460469231731687303715884105728", "0x80000000000000000000000000000000",
         "0080000000000000000000000000000000"},
        {"-170141183460469231731687303715884105728", "-0x80000000000000000000000000000000",
         "80000000000000000000000000000000"},
        {"-170141183460469231731687303715884105727", nullptr, "80000000000000000000000000000001"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        ASN1_INTEGER *a = s2i_ASN1_INTEGER(nullptr, c.text);
        ASSERT_NE(nullptr, a);
        unsigned char *der = nullptr;
        // With a null output pointer the encoder allocates the buffer itself, which is why it is
        // released below.
        const int n = i2d_ASN1_INTEGER(a, &der);
        ASSERT_GT(n, 2);
        // Skipping two octets removes the tag and the length. That holds here because the longest
        // content is 17 octets, so the length fits in one octet.
        EXPECT_EQ(c.der, to_hex(bytes(der + 2, der + n)));
        VNR_free(der);
        EXPECT_EQ(c.shown ? c.shown : c.text, take_text(i2s_ASN1_INTEGER(nullptr, a)));
        // The ENUMERATED writer reads the same magnitude and sign.
        ASN1_ENUMERATED *e = ASN1_ENUMERATED_new();
        ASN1_STRING_set(e, a->data, a->length);
        // The sign is kept in the type and not in the data bytes. Without this step the copy of
        // -255 would be written as 255.
        e->type = (a->type & V_ASN1_NEG) ? V_ASN1_NEG_ENUMERATED : V_ASN1_ENUMERATED;
        EXPECT_EQ(c.shown ? c.shown : c.text, take_text(i2s_ASN1_ENUMERATED(nullptr, e)));
        ASN1_ENUMERATED_free(e);
        ASN1_INTEGER_free(a);
    }
    // The sign has to stand before the prefix: "-0x10" is read above, "0x-5" is refused here. A
    // bare sign or prefix, a plus sign and surrounding blanks are refused as well, and hexadecimal
    // texts give the same reason as decimal ones.
    const char *refused[] = {"12a", "", "0x", "-", " 1", "1 ", "--5", "-+5", "0x-5", "+5", "0xg", "1.0"};
    for (const char *t : refused) {
        EXPECT_EQ(nullptr, s2i_ASN1_INTEGER(nullptr, t)) << t;
        EXPECT_EQ(X509V3_R_BN_DEC2BN_ERROR, newest_reason()) << t;
    }
    // A null text has a reason of its own, unlike the empty text in the list above.
    EXPECT_EQ(nullptr, s2i_ASN1_INTEGER(nullptr, nullptr));
    EXPECT_EQ(X509V3_R_INVALID_NULL_VALUE, newest_reason());
    EXPECT_EQ(nullptr, i2s_ASN1_INTEGER(nullptr, nullptr));

    // X509V3_get_value_int adds the entry to the conversion's error.
    CONF_VALUE v{nullptr, const_cast<char *>("pathlen"), const_cast<char *>("x1")};
    ASN1_INTEGER *out = nullptr;
    EXPECT_EQ(0, X509V3_get_value_int(&v, &out));
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_STREQ("name=pathlen, value=x1", data);
    EXPECT_EQ(X509V3_R_BN_DEC2BN_ERROR, newest_reason());
    v.value = const_cast<char *>("3");
    ASSERT_EQ(1, X509V3_get_value_int(&v, &out));
    EXPECT_EQ(3, ASN1_INTEGER_to_long(out));
    ASN1_INTEGER_free(out);
}

TEST_F(V3UtlTest, NameValueListsAndOptionNames) {
    // The list starts out null and the first successful add creates it.
    VELNOR_SK *list = nullptr;
    // A value with a NUL among its bytes is refused without an error, and no
    // list is left behind.
    EXPECT_EQ(0, x509v3_add_len_value("n", "a\0b", 3, &list));
    EXPECT_EQ(nullptr, list);
    // The length decides how much is taken, not the terminator: 2 of "abc" stores "ab".
    ASSERT_EQ(1, x509v3_add_len_value("n", "abc", 2, &list));
    ASSERT_EQ(1, X509V3_add_value_bool("b", 1, &list));
    ASSERT_EQ(1, X509V3_add_value_bool("c", 0, &list));
    // The _nf form succeeds without adding anything for false, so "d" is absent from the expected
    // text. A null integer, added as "f", behaves the same way.
    ASSERT_EQ(1, X509V3_add_value_bool_nf("d", 0, &list));
    // Any nonzero number counts as true: 5 is written as TRUE.
    ASSERT_EQ(1, X509V3_add_value_bool_nf("e", 5, &list));
    ASSERT_EQ(1, X509V3_add_value_int("f", nullptr, &list));
    ASN1_INTEGER *i = s2i_ASN1_INTEGER(nullptr, "-7");
    ASSERT_EQ(1, X509V3_add_value_int("g", i, &list));
    // The integer is released before the list is read, so the entry must hold its own text "-7".
    ASN1_INTEGER_free(i);
    ASSERT_EQ(1, X509V3_add_value("h", nullptr, &list));
    EXPECT_EQ("n=ab|b=TRUE|c=FALSE|e=TRUE|g=-7|h", entries(list));
    X509V3_conf_list_free(list);

    struct Case {
        const char *name, *wanted;
        bool match;
    };
    const Case names[] = {{"email", "email", true},  {"email.1", "email", true}, {"DNS.2", "DNS", true},
                          {"emailx", "email", false}, {"Email", "email", false}, {"ema", "email", false},
                          {"email_1", "email", false}};
    // Zero means a match, as with strcmp. A dot ends the compared part, so "email.1" matches,
    // while "email_1", a different case or a shorter name does not.
    for (const Case &c : names) EXPECT_EQ(c.match, vnr_v3_name_cmp(c.name, c.wanted) == 0) << c.name;
}

// A section as a name: the type after the first ":", "," or "." (unless
// nothing follows it), "+" joining the previous RDN.
TEST_F(V3UtlTest, SectionAsDistinguishedName) {
    VELNOR_SK *sk = nullptr;
    // The prefixes let one type occur several times in a section. In "a.+CN" the prefix is removed
    // first, and the plus sign is looked for in what remains.
    const char *rows[][2] = {{"C", "DE"}, {"1.OU", "a"}, {"2,OU", "b"}, {"x:OU", "c"}, {"+CN", "d"}, {"a.+CN", "e"}};
    for (auto &r : rows) ASSERT_EQ(1, X509V3_add_value(r[0], r[1], &sk));
    X509_NAME *nm = X509_NAME_new();
    ASSERT_EQ(1, X509V3_NAME_from_section(nm, sk, MBSTRING_ASC));
    char buf[128];
    EXPECT_STREQ("/C=DE/OU=a/OU=b/OU=c+CN=d+CN=e", X509_NAME_oneline(nm, buf, sizeof buf));
    std::string sets;
    for (int i = 0; i < X509_NAME_entry_count(nm); i++) sets += std::to_string(X509_NAME_ENTRY_set(X509_NAME_get_entry(nm, i)));
    // Six entries form four RDNs: c, d and e share set 3 because both CN rows joined the RDN
    // before them.
    EXPECT_EQ("012333", sets);
    // "OU." keeps its dot and names no attribute type.
    VELNOR_SK *bad = nullptr;
    ASSERT_EQ(1, X509V3_add_value("OU.", "z", &bad));
    EXPECT_EQ(0, X509V3_NAME_from_section(nm, bad, MBSTRING_ASC));
    ERR_clear_queue();
    EXPECT_EQ(0, X509V3_NAME_from_section(nullptr, sk, MBSTRING_ASC));
    X509V3_conf_list_free(bad);
    X509V3_conf_list_free(sk);
    X509_NAME_free(nm);
}

std::string ip_hex(const char *text) {
    unsigned char out[16];
    const int n = vnr_a2i_ipadd(out, text);
    // A length of 0 means refusal and becomes "-", the same mark the generated vectors use, so one
    // comparison covers both outcomes.
    return n == 0 ? "-" : to_hex(bytes(out, out + n));
}

TEST_F(V3UtlTest, IpAddressAcceptAndRefuseLists) {
    struct Case {
        const char *text, *hex;
    };
    // "::" fills up to eight groups: "1::2" is 0001, six zero groups, then 0002. A dotted tail
    // stands for the last two groups.
    const Case accepted[] = {
        {"1.2.3.4", "01020304"},
        {"0.0.0.0", "00000000"},
        {"255.255.255.255", "ffffffff"},
        {"::", "00000000000000000000000000000000"},
        {"::1", "00000000000000000000000000000001"},
        {"1::", "00010000000000000000000000000000"},
        {"1::2", "00010000000000000000000000000002"},
        {"::ffff:1.2.3.4", "00000000000000000000ffff01020304"},
        {"2001:DB8:0:0:8:800:200C:417A", "20010db80000000000080800200c417a"},
        {"1:2:3:4:5:6:7:8", "00010002000300040005000600070008"},
        {"1:2:3:4:5:6:1.2.3.4", "00010002000300040005000601020304"},
    };
    for (const Case &c : accepted) EXPECT_EQ(c.hex, ip_hex(c.text)) << c.text;
    // "1:2:3:4::5:6:7:8" already has eight groups, which leaves nothing for "::" to stand for.
    const char *refused[] = {"01.2.3.4", "1.2.3", "1.2.3.4.", "256.1.1.1", "1.2.3.4 ", " 1.2.3.4", "1.2.3.4.5",
                             "+1.2.3.4", "1..2.3", "", ":1::2", "1::2:", "1:::2", ":::", "12345::",
                             "1:2:3:4:5:6:7:8:9", "1:2:3:4:5:6:7", ":", "1:2:3:4::5:6:7:8", "1::2::3",
                             "::1.2.3.4:1", "1:2:3:4:5:6:7:1.2.3.4", "::01.2.3.4", "g::", "fe80::1%eth0"};
    for (const char *t : refused) EXPECT_EQ("-", ip_hex(t)) << t;

    // The address octet strings, and the name-constraint form with a mask.
    ASN1_OCTET_STRING *os = a2i_IPADDRESS("10.1.2.3");
    ASSERT_NE(nullptr, os);
    EXPECT_EQ("0a010203", to_hex(bytes(os->data, os->data + os->length)));
    ASN1_OCTET_STRING_free(os);
    EXPECT_EQ(nullptr, a2i_IPADDRESS("10.1.2"));
    os = a2i_IPADDRESS_NC("10.0.0.0/255.0.0.0");
    ASSERT_NE(nullptr, os);
    // Address and mask follow each other in one string: 4 + 4 octets here, 16 + 16 for IPv6.
    EXPECT_EQ("0a000000ff000000", to_hex(bytes(os->data, os->data + os->length)));
    ASN1_OCTET_STRING_free(os);
    os = a2i_IPADDRESS_NC("2001:db8::/ffff:ffff::");
    ASSERT_NE(nullptr, os);
    EXPECT_EQ(32, os->length);
    ASN1_OCTET_STRING_free(os);
    // Address and mask must be of one family, the mask is required, and a prefix length such as
    // "/8" is not taken for a mask.
    EXPECT_EQ(nullptr, a2i_IPADDRESS_NC("10.0.0.0/ffff::"));
    EXPECT_EQ(nullptr, a2i_IPADDRESS_NC("10.0.0.0"));
    EXPECT_EQ(nullptr, a2i_IPADDRESS_NC("10.0.0.0/8"));

    const bytes v6 = from_hex("20010db8000000000000000000000001");
    EXPECT_EQ("2001:DB8:0:0:0:0:0:1", take_text(vnr_ipaddr_to_asc(v6.data(), 16)));
    EXPECT_EQ("10.0.0.255", take_text(vnr_ipaddr_to_asc(from_hex("0a0000ff").data(), 4)));
    // An unusable length still yields a text, not null.
    EXPECT_EQ("<invalid length=5>", take_text(vnr_ipaddr_to_asc(v6.data(), 5)));
    const bytes all = from_hex("ffffffffffffffffffffffffffffffff");
    EXPECT_EQ("FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF", take_text(vnr_ipaddr_to_asc(all.data(), 16)));
}

// The texts Python's ipaddress reads otherwise by design: a zone index
// ("%eth0", RFC 4007 11), which an address in a certificate cannot carry
// (RFC 5280 4.2.1.6 holds 4 or 16 octets).
bool decided_otherwise(const std::string &text) { return text.find('%') != std::string::npos; }

TEST_F(V3UtlTest, GeneratedTextsAgreeWithPythonIpaddress) {
    std::ifstream in(VNR_IPADDR_VECTORS);
    ASSERT_TRUE(in.good()) << VNR_IPADDR_VECTORS;
    std::string line;
    int checked = 0, accepted = 0, skipped = 0;
    while (std::getline(in, line)) {
        // Each line is the text in hexadecimal, a tab, and the expected octets or "-". The
        // hexadecimal form lets a text contain tabs or line ends without breaking the line format.
        const size_t tab = line.find('\t');
        ASSERT_NE(std::string::npos, tab);
        const bytes raw = from_hex(line.substr(0, tab));
        const std::string text(raw.begin(), raw.end());
        const std::string want = line.substr(tab + 1);
        if (decided_otherwise(text)) {
            skipped++;
            continue;
        }
        EXPECT_EQ(want, ip_hex(text.c_str())) << "text '" << text << "'";
        checked++;
        if (want != "-") accepted++;
    }
    // The two totals guard against a vector file cut short and against a run in which nearly
    // everything is refused.
    EXPECT_EQ(10000, checked + skipped);
    EXPECT_GT(accepted, 3000);
}

}  // namespace

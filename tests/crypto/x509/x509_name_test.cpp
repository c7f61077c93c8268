// Distinguished names: Botan's name pairs equal and unequal under
// X509_NAME_cmp; the issuer and subject names of Botan's certificates with
// BMPString, UTF8String and teletex values and a multi-valued RDN decode
// and encode again byte for byte; canonical encodings and their hashes;
// the one-line and printed forms; entry insertion and deletion with the
// RDN renumbering; the entry builders and their refusals.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio.h"
#include "dravik/evp.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/pem.h"
#include "dravik/x509_name.h"
#include "dravik/x509err.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_name.h"
#include "bio_helpers.h"
#include "der_bytes.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

constexpr int kNidCommonName = 13;
constexpr int kNidCountry = 14;
constexpr int kNidOrganization = 17;
constexpr int kNidOrgUnit = 18;

class X509NameTest : public vnrtest::QueueCheckedTest {};

// The library and reason of the newest error; the queue is emptied.
std::pair<int, int> take_newest() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}

X509_NAME *decode(const bytes &der) {
    const unsigned char *p = der.data();
    X509_NAME *nm = d2i_X509_NAME(nullptr, &p, long(der.size()));
    if (nm != nullptr) {
        EXPECT_EQ(der.data() + der.size(), p);
    }
    return nm;
}

bytes encode(const X509_NAME *nm) { return vnrtest::der_allocated(nm, i2d_X509_NAME); }

bytes canon(const X509_NAME *nm) {
    if (i2d_X509_NAME(nm, nullptr) <= 0) return {0xff};
    return bytes(nm->canon_enc, nm->canon_enc + nm->canon_enclen);
}

std::string oneline(const X509_NAME *nm) {
    char *s = X509_NAME_oneline(nm, nullptr, 0);
    if (s == nullptr) return "<null>";
    std::string r(s);
    VNR_free(s);
    return r;
}

std::vector<int> sets_of(const X509_NAME *nm) {
    std::vector<int> r;
    for (int i = 0; i < X509_NAME_entry_count(nm); ++i) r.push_back(X509_NAME_ENTRY_set(X509_NAME_get_entry(nm, i)));
    return r;
}

// A name built entry by entry: (nid, string type, text, set) rows appended.
struct row {
    int nid;
    int type;
    const char *text;
    int set;
};
X509_NAME *build(std::initializer_list<row> rows) {
    X509_NAME *nm = X509_NAME_new();
    for (const row &r : rows)
        EXPECT_EQ(1, X509_NAME_add_entry_by_NID(nm, r.nid, r.type, reinterpret_cast<const unsigned char *>(r.text),
                                                -1, -1, r.set));
    return nm;
}

using name_ptr = std::unique_ptr<X509_NAME, decltype(&X509_NAME_free)>;
name_ptr own(X509_NAME *nm) { return name_ptr(nm, X509_NAME_free); }

// ---------------------------------------------------------------------------

// Every pair of the file is decided by the canonical rule as the file lists
// it: string types converted to UTF-8 (the UniversalString pair), case
// folded, outer white space dropped (so "AA" plus trailing spaces differs
// from "AA AAAA...", and the T61String with a 0x01 byte from either), RDNs
// compared in order; the empty name equal in definite and indefinite form.
TEST_F(X509NameTest, BotanPairsCompareAsListed) {
    const auto records = vnrtest::vectors::read_botan("botan/x509/x509_dn.vec", {{{"DN1"}, {"DN2"}}});
    ASSERT_FALSE(records.empty());
    for (const auto &r : records) {
        SCOPED_TRACE(r.where());
        auto a = own(decode(r.bytes("DN1")));
        auto b = own(decode(r.bytes("DN2")));
        ASSERT_TRUE(a && b);
        const bool equal = r.group() == "Equal";
        EXPECT_EQ(equal, X509_NAME_cmp(a.get(), b.get()) == 0);
        EXPECT_EQ(equal, X509_NAME_cmp(b.get(), a.get()) == 0);
        // The order is antisymmetric and the hashes follow equality.
        EXPECT_EQ(X509_NAME_cmp(a.get(), b.get()), -X509_NAME_cmp(b.get(), a.get()));
        int ok_a = 0, ok_b = 0;
        const unsigned long ha = X509_NAME_hash_ex(a.get(), nullptr, nullptr, &ok_a);
        const unsigned long hb = X509_NAME_hash_ex(b.get(), nullptr, nullptr, &ok_b);
        EXPECT_TRUE(ok_a && ok_b);
        if (equal) {
            EXPECT_EQ(ha, hb);
        }
        // Every definite-length form encodes again as it came.
        const bytes dn1 = r.bytes("DN1");
        EXPECT_EQ(to_hex(dn1), to_hex(encode(a.get())));
    }
}

// DER of one TLV with a short or two-byte length.
bytes tlv(unsigned char tag, const bytes &content) {
    bytes r{tag};
    const size_t n = content.size();
    if (n < 128) {
        r.push_back(static_cast<unsigned char>(n));
    } else if (n < 256) {
        r.insert(r.end(), {0x81, static_cast<unsigned char>(n)});
    } else {
        r.insert(r.end(), {0x82, static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    }
    r.insert(r.end(), content.begin(), content.end());
    return r;
}
bytes cat(bytes a, const bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const bytes kOidCN = {0x06, 0x03, 0x55, 0x04, 0x03};
bytes attr(const bytes &oid, unsigned char type, const bytes &value) { return tlv(0x30, cat(oid, tlv(type, value))); }
bytes text(const char *s) { return bytes(s, s + std::strlen(s)); }

// Canonical values: string types folded to lower-case UTF-8 with white
// space trimmed and collapsed (bytes 9-13 and 32); other types untouched.
TEST_F(X509NameTest, CanonicalEncodingsFoldCharacterStrings) {
    struct canon_case {
        const char *what;
        unsigned char type;
        bytes value;
        unsigned char canon_type;
        bytes canon_value;
    } cases[] = {
        {"printable, case and outer and inner spaces", V_ASN1_PRINTABLESTRING, text("  Hello   World  "), 0x0c,
         text("hello world")},
        {"UTF-8, tab, CR and LF runs", V_ASN1_UTF8STRING, text("ABC\t\r\ndef"), 0x0c, text("abc def")},
        {"IA5, vertical tab and form feed", V_ASN1_IA5STRING, text("\x0bX\x0cY\x0b"), 0x0c, text("x y")},
        {"BMP string to UTF-8", V_ASN1_BMPSTRING, {0x00, 'A', 0x00, ' ', 0x00, ' ', 0x00, 'B'}, 0x0c, text("a b")},
        {"universal string to UTF-8", V_ASN1_UNIVERSALSTRING, {0, 0, 0, 'Q', 0, 0, 0x20, 0xAC}, 0x0c,
         {'q', 0xE2, 0x82, 0xAC}},
        {"teletex Latin-1 byte becomes UTF-8, not lower-cased", V_ASN1_T61STRING, {'C', 'A', 'F', 0xC9}, 0x0c,
         {'c', 'a', 'f', 0xC3, 0x89}},
        {"non-ASCII UTF-8 kept as it is", V_ASN1_UTF8STRING, {0xC3, 0x89, 'C', 'O', 'L', 'E'}, 0x0c,
         {0xC3, 0x89, 'c', 'o', 'l', 'e'}},
        {"only white space", V_ASN1_PRINTABLESTRING, text("   "), 0x0c, {}},
        {"numeric string untouched", V_ASN1_NUMERICSTRING, text(" 12  34 "), V_ASN1_NUMERICSTRING, text(" 12  34 ")},
        {"BIT STRING untouched", V_ASN1_BIT_STRING, {0x00, 'A', ' ', ' '}, V_ASN1_BIT_STRING, {0x00, 'A', ' ', ' '}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto nm = own(decode(tlv(0x30, tlv(0x31, attr(kOidCN, c.type, c.value)))));
        ASSERT_TRUE(nm);
        EXPECT_EQ(to_hex(tlv(0x31, attr(kOidCN, c.canon_type, c.canon_value))), to_hex(canon(nm.get())));
    }
}

// The members of a multi-valued RDN are put in DER order after folding:
// "b" sorts before "  A" on the wire (shorter first), "a" before "b" in the
// canonical SET.
TEST_F(X509NameTest, CanonicalRdnMembersAreSortedAfterFolding) {
    const bytes b = attr(kOidCN, V_ASN1_PRINTABLESTRING, text("b"));
    const bytes spaced_a = attr(kOidCN, V_ASN1_PRINTABLESTRING, text("  A"));
    auto nm = own(decode(tlv(0x30, tlv(0x31, cat(b, spaced_a)))));
    ASSERT_TRUE(nm);
    EXPECT_EQ(to_hex(tlv(0x31, cat(attr(kOidCN, 0x0c, text("a")), attr(kOidCN, 0x0c, text("b"))))),
              to_hex(canon(nm.get())));
    // Built in the other order, the same RDN compares equal.
    auto other = own(build({{kNidCommonName, V_ASN1_UTF8STRING, "A", 0}, {kNidCommonName, V_ASN1_UTF8STRING, "B ", -1}}));
    EXPECT_EQ(0, X509_NAME_cmp(nm.get(), other.get()));
}

// The canonical form of random names (random RDN structure, string types,
// lengths past 127 bytes, white space and case) equals the template codec's
// encoding of each RDN as a SET of entries holding the folded UTF-8 text.
TEST_F(X509NameTest, CanonicalFormOfRandomNamesMatchesTheCodec) {
    std::mt19937 rng(0xca11);
    const int types[] = {V_ASN1_PRINTABLESTRING, V_ASN1_UTF8STRING, V_ASN1_IA5STRING, V_ASN1_T61STRING,
                         V_ASN1_BMPSTRING, V_ASN1_NUMERICSTRING};
    const int nids[] = {kNidCommonName, kNidOrgUnit, kNidOrganization, kNidCountry};
    auto fold = [](const bytes &utf8) {
        auto space = [](unsigned char c) { return c == ' ' || (c >= 9 && c <= 13); };
        bytes out;
        size_t i = 0, end = utf8.size();
        while (i < end && space(utf8[i])) ++i;
        while (end > i && space(utf8[end - 1])) --end;
        for (; i < end; ++i) {
            if (space(utf8[i])) {
                if (!space(utf8[i - 1])) out.push_back(' ');
            } else {
                out.push_back(utf8[i] >= 'A' && utf8[i] <= 'Z' ? utf8[i] + 32 : utf8[i]);
            }
        }
        return out;
    };
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        auto nm = own(X509_NAME_new());
        const int n = 1 + int(rng() % 6);
        for (int i = 0; i < n; ++i) {
            const int type = types[rng() % 6];
            bytes v(1 + rng() % (rng() % 4 == 0 ? 200 : 8));
            for (auto &c : v) {
                const unsigned r = rng() % 16;
                c = r < 3 ? " \t\n"[r] : r < 6 ? 'A' + rng() % 26 : r < 9 ? 'a' + rng() % 26 : type == V_ASN1_T61STRING && r == 9 ? 0xC0 + rng() % 64 : '0' + rng() % 10;
            }
            if (type == V_ASN1_BMPSTRING) {
                bytes w;
                for (unsigned char c : v) w.insert(w.end(), {static_cast<unsigned char>(rng() % 3 == 0 ? 0x04 : 0), c});
                v = w;
            }
            ASSERT_EQ(1, X509_NAME_add_entry_by_NID(nm.get(), nids[rng() % 4], type, v.data(), int(v.size()), -1,
                                                    i > 0 && rng() % 3 == 0 ? -1 : 0));
        }
        // The reference: each RDN's entries with folded UTF8String values
        // (NumericString kept), encoded with the RDN item.
        bytes expected;
        for (int i = 0; i < X509_NAME_entry_count(nm.get());) {
            VELNOR_SK *rdn = VELNOR_sk_create_empty();
            const int set = X509_NAME_ENTRY_set(X509_NAME_get_entry(nm.get(), i));
            for (; i < X509_NAME_entry_count(nm.get()) && X509_NAME_ENTRY_set(X509_NAME_get_entry(nm.get(), i)) == set; ++i) {
                const X509_NAME_ENTRY *e = X509_NAME_get_entry(nm.get(), i);
                const ASN1_STRING *v = X509_NAME_ENTRY_get_data(e);
                X509_NAME_ENTRY *c;
                if (ASN1_STRING_get_type(v) == V_ASN1_NUMERICSTRING) {
                    c = X509_NAME_ENTRY_dup(e);
                } else {
                    unsigned char *u = nullptr;
                    const int ulen = ASN1_STRING_convert_utf8(&u, v);
                    ASSERT_GE(ulen, 0);
                    const bytes f = fold(bytes(u, u + ulen));
                    VNR_free(u);
                    c = X509_NAME_ENTRY_create_by_OBJ(nullptr, X509_NAME_ENTRY_get_object(e), V_ASN1_UTF8STRING,
                                                      f.data(), int(f.size()));
                }
                ASSERT_NE(nullptr, c);
                VELNOR_sk_append(rdn, c);
            }
            unsigned char *out = nullptr;
            const int len = ASN1_item_encode(reinterpret_cast<ASN1_VALUE *>(rdn), &out, X509_NAME_ENTRIES_item());
            ASSERT_GT(len, 0);
            expected.insert(expected.end(), out, out + len);
            VNR_free(out);
            VELNOR_sk_destroy_all(rdn, [](void *x) { X509_NAME_ENTRY_free(static_cast<X509_NAME_ENTRY *>(x)); });
        }
        EXPECT_EQ(to_hex(expected), to_hex(canon(nm.get())));
    }
}

// A PrintableString and a UTF8String of the same text in other case and
// spacing: equal names with one canonical form and one SHA-1 hash (values
// from Python's hashlib), while the MD5 hashes of the DER differ.
TEST_F(X509NameTest, EqualCanonicalFormsShareTheHashButNotTheOldHash) {
    auto a = own(decode(from_hex("3022310b3009060355040613024445311330110603550403130a54657374202055736572")));
    auto b = own(decode(from_hex("3023310b300906035504060c0264653114301206035504030c0b2054455354207573657220")));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, X509_NAME_cmp(a.get(), b.get()));
    EXPECT_EQ(to_hex(canon(a.get())), to_hex(canon(b.get())));
    int ok = 0;
    EXPECT_EQ(0xaa0fded2ul, X509_NAME_hash_ex(a.get(), nullptr, nullptr, &ok));
    EXPECT_EQ(1, ok);
    EXPECT_EQ(0xaa0fded2ul, X509_NAME_hash_ex(b.get(), nullptr, nullptr, nullptr));
    EXPECT_EQ(0x1a8f14fful, X509_NAME_hash_old(a.get()));
    EXPECT_EQ(0xe2bf3a82ul, X509_NAME_hash_old(b.get()));
    // The empty name: SHA-1 of nothing, MD5 of 30 00.
    auto e = own(X509_NAME_new());
    EXPECT_EQ(0xeea339daul, X509_NAME_hash_ex(e.get(), nullptr, nullptr, &ok));
    EXPECT_EQ(1, ok);
    EXPECT_EQ(0x543b6ca4ul, X509_NAME_hash_old(e.get()));
    EXPECT_EQ(0, e->canon_enclen);
    // A digest the context cannot fetch fails with the flag cleared.
    EXPECT_EQ(0ul, X509_NAME_hash_ex(a.get(), nullptr, "provider=nowhere", &ok));
    EXPECT_EQ(0, ok);
    ERR_clear_queue();
    // The SHA-1 the default context gave before does not outlive a change
    // of the default query: one no provider meets fails the hash as the
    // fetch would, and clearing it brings the hash back.
    ASSERT_EQ(1, EVP_set_default_properties(nullptr, "provider=nowhere"));
    EXPECT_EQ(0ul, X509_NAME_hash_ex(a.get(), nullptr, nullptr, &ok));
    EXPECT_EQ(0, ok);
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
    ASSERT_EQ(1, EVP_set_default_properties(nullptr, nullptr));
    EXPECT_EQ(0xaa0fded2ul, X509_NAME_hash_ex(a.get(), nullptr, nullptr, &ok));
    EXPECT_EQ(1, ok);
}

TEST_F(X509NameTest, CompareOrdersNullsLengthsAndModifiedNames) {
    auto empty1 = own(X509_NAME_new());
    auto empty2 = own(X509_NAME_new());
    EXPECT_EQ(0, X509_NAME_cmp(empty1.get(), empty2.get()));
    EXPECT_EQ(0, X509_NAME_cmp(nullptr, nullptr));
    EXPECT_EQ(-1, X509_NAME_cmp(nullptr, empty1.get()));
    EXPECT_EQ(1, X509_NAME_cmp(empty1.get(), nullptr));
    auto a = own(build({{kNidCommonName, V_ASN1_UTF8STRING, "a", 0}}));
    auto ab = own(build({{kNidCommonName, V_ASN1_UTF8STRING, "ab", 0}}));
    EXPECT_EQ(-1, X509_NAME_cmp(empty1.get(), a.get()));
    EXPECT_EQ(-1, X509_NAME_cmp(a.get(), ab.get()));  // shorter first
    EXPECT_EQ(1, X509_NAME_cmp(ab.get(), a.get()));
    // An entry added after encoding is seen: the name is encoded again.
    auto c = own(build({{kNidCommonName, V_ASN1_UTF8STRING, "a", 0}}));
    EXPECT_EQ(0, X509_NAME_cmp(a.get(), c.get()));
    ASSERT_EQ(1, X509_NAME_add_entry_by_NID(c.get(), kNidOrgUnit, V_ASN1_UTF8STRING,
                                            reinterpret_cast<const unsigned char *>("x"), -1, -1, 0));
    EXPECT_NE(0, X509_NAME_cmp(a.get(), c.get()));
    X509_NAME_ENTRY_free(X509_NAME_delete_entry(c.get(), 1));
    EXPECT_EQ(0, X509_NAME_cmp(a.get(), c.get()));
}

// The issuer and subject of each certificate: the Name's DER inside the
// TBSCertificate (after the optional version, the serial number and the
// signature algorithm; the subject after the validity).
std::vector<bytes> cert_names(const bytes &cert) {
    std::vector<bytes> out;
    const unsigned char *p = cert.data();
    long len = 0;
    int tag = 0, cls = 0;
    auto header = [&](const unsigned char *&q, long max) {
        return ASN1_get_object(&q, &len, &tag, &cls, max) & 0x80 ? false : true;
    };
    if (!header(p, long(cert.size())) || !header(p, long(cert.size()))) return out;  // Certificate, TBS
    const unsigned char *end = p + len;
    for (int field = 0; p < end && out.size() < 2; ++field) {
        const unsigned char *start = p;
        if (!header(p, end - p)) return out;
        p += len;
        const bool version = field == 0 && cls == V_ASN1_CONTEXT_SPECIFIC;
        if (version) --field;
        if (field == 2 || field == 4) out.emplace_back(start, p);  // issuer, subject
    }
    return out;
}

bytes read_file(const std::string &relative) {
    std::ifstream f(vnrtest::vectors::path(relative), std::ios::binary);
    bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (b.size() > 10 && std::memcmp(b.data(), "-----BEGIN", 10) == 0) {
        BIO *bio = BIO_new_mem_buf(b.data(), int(b.size()));
        char *name = nullptr, *hdr = nullptr;
        unsigned char *data = nullptr;
        long dlen = 0;
        bytes der;
        if (PEM_read_bio(bio, &name, &hdr, &data, &dlen)) der.assign(data, data + dlen);
        VNR_free(name);
        VNR_free(hdr);
        VNR_free(data);
        BIO_free(bio);
        return der;
    }
    return b;
}

// Botan's names with BMPString, UTF8String and teletex values and with a
// multi-valued RDN decode and encode again byte for byte, and a copy made
// by encoding and decoding compares equal.
TEST_F(X509NameTest, BotanCertificateNamesRoundTrip) {
    struct cert_case {
        const char *file;
        int string_type;  // a value of this type appears in the subject
        bool multi_valued;
    } cases[] = {
        {"botan/x509/misc/contains_bmpstring.pem", V_ASN1_BMPSTRING, false},
        {"botan/x509/misc/contains_utf8string.pem", V_ASN1_UTF8STRING, false},
        {"botan/x509/misc/teletex_dn.der", V_ASN1_T61STRING, false},
        {"botan/x509/misc/rdn_set.crt", -1, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto names = cert_names(read_file(c.file));
        ASSERT_EQ(2u, names.size());
        bool type_seen = c.string_type < 0, multi_seen = false;
        for (const bytes &der : names) {
            auto nm = own(decode(der));
            ASSERT_TRUE(nm);
            EXPECT_EQ(to_hex(der), to_hex(encode(nm.get())));
            auto copy = own(X509_NAME_dup(nm.get()));
            ASSERT_TRUE(copy);
            EXPECT_EQ(0, X509_NAME_cmp(nm.get(), copy.get()));
            EXPECT_EQ(to_hex(der), to_hex(encode(copy.get())));
            EXPECT_EQ(sets_of(nm.get()), sets_of(copy.get()));
            const std::vector<int> sets = sets_of(nm.get());
            for (size_t i = 0; i < sets.size(); ++i) {
                if (i > 0 && sets[i] == sets[i - 1]) multi_seen = true;
                if (ASN1_STRING_get_type(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nm.get(), int(i)))) ==
                    c.string_type)
                    type_seen = true;
            }
            EXPECT_NE("<null>", oneline(nm.get()));
        }
        EXPECT_TRUE(type_seen);
        EXPECT_EQ(c.multi_valued, multi_seen);
    }
}

TEST_F(X509NameTest, MultiValuedRdnFlattensAndRegroups) {
    // SEQUENCE { SET { CN=a, OU=b } }
    const bytes der = tlv(0x30, tlv(0x31, cat(attr(kOidCN, 0x0c, text("a")),
                                              attr({0x06, 0x03, 0x55, 0x04, 0x0b}, 0x0c, text("b")))));
    auto nm = own(decode(der));
    ASSERT_TRUE(nm);
    EXPECT_EQ((std::vector<int>{0, 0}), sets_of(nm.get()));
    EXPECT_EQ("/CN=a+OU=b", oneline(nm.get()));
    EXPECT_EQ(0, nm->modified);
    // Encoded again from the entries after a change and its undoing.
    X509_NAME_ENTRY *e = X509_NAME_delete_entry(nm.get(), 1);
    ASSERT_EQ(1, X509_NAME_add_entry(nm.get(), e, 1, -1));
    X509_NAME_ENTRY_free(e);
    EXPECT_EQ(1, nm->modified);
    EXPECT_EQ(to_hex(der), to_hex(encode(nm.get())));
    EXPECT_EQ(0, nm->modified);
    const unsigned char *p = nullptr;
    size_t plen = 0;
    ASSERT_EQ(1, X509_NAME_get0_der(nm.get(), &p, &plen));
    EXPECT_EQ(to_hex(der), to_hex(bytes(p, p + plen)));
}

TEST_F(X509NameTest, OneLineForm) {
    auto cn = [](const char *v) { return tlv(0x30, tlv(0x31, attr(kOidCN, 0x0c, text(v)))); };
    struct line_case {
        const char *what;
        bytes der;
        const char *expected;
    } cases[] = {
        {"empty name", {0x30, 0x00}, ""},
        {"slash and plus escaped", cn("a/b+c"), "/CN=a\\/b\\+c"},
        {"control and high bytes in hexadecimal", tlv(0x30, tlv(0x31, attr(kOidCN, V_ASN1_T61STRING, text("x\ny\x7f\xe9")))),
         "/CN=x\\x0Ay\\x7F\\xE9"},
        {"object without a short name", tlv(0x30, tlv(0x31, attr({0x06, 0x03, 0x2a, 0x03, 0x04}, 0x0c, text("v")))),
         "/1.2.3.4=v"},
        {"three RDNs", tlv(0x30, cat(cat(tlv(0x31, attr({0x06, 0x03, 0x55, 0x04, 0x06}, 0x13, text("DE"))),
                                         tlv(0x31, attr({0x06, 0x03, 0x55, 0x04, 0x0a}, 0x0c, text("Org")))),
                                     tlv(0x31, attr(kOidCN, 0x0c, text("x"))))),
         "/C=DE/O=Org/CN=x"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto nm = own(decode(c.der));
        ASSERT_TRUE(nm);
        EXPECT_EQ(c.expected, oneline(nm.get()));
    }
    EXPECT_EQ("NO X509_NAME", oneline(nullptr));
    // GeneralString values (which the wire form of a Name does not carry,
    // but an entry of a name may be set to): a UCS-4 text of Latin
    // characters shows its low bytes only.
    struct gs_case {
        bytes value;
        const char *expected;
    } general[] = {
        {{0, 0, 0, 'A', 0, 0, 0, 'B'}, "/CN=AB"},
        {{0, 'A', 0, 0}, "/CN=\\x00A\\x00\\x00"},
        {{'A', 0, 'B'}, "/CN=A\\x00B"},
    };
    for (const auto &g : general) {
        SCOPED_TRACE(g.expected);
        auto nm = own(X509_NAME_new());
        ASSERT_EQ(1, X509_NAME_add_entry_by_NID(nm.get(), kNidCommonName, V_ASN1_UTF8STRING,
                                                reinterpret_cast<const unsigned char *>("x"), 1, -1, 0));
        ASSERT_EQ(1, X509_NAME_ENTRY_set_data(X509_NAME_get_entry(nm.get(), 0), V_ASN1_GENERALSTRING, g.value.data(),
                                              int(g.value.size())));
        EXPECT_EQ(g.expected, oneline(nm.get()));
    }
}

// Into a caller's buffer the text stops before the first entry that does
// not fit (kept so: a short buffer truncates at an entry boundary).
TEST_F(X509NameTest, OneLineTruncatesIntoAShortBuffer) {
    auto nm = own(build({{kNidCountry, V_ASN1_PRINTABLESTRING, "DE", 0},
                         {kNidCommonName, V_ASN1_UTF8STRING, "abcdefghi", 0}}));
    struct trunc_case {
        int len;
        const char *expected;
    } cases[] = {
        {6, "/C=DE"},            // "/C=DE" needs 5 characters and the NUL
        {5, ""},                 // the first entry does not fit
        {18, "/C=DE"},           // "/CN=abcdefghi" needs 13 more
        {19, "/C=DE/CN=abcdefghi"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        char buf[32];
        std::memset(buf, 'Z', sizeof buf);
        ASSERT_EQ(buf, X509_NAME_oneline(nm.get(), buf, c.len));
        EXPECT_STREQ(c.expected, buf);
    }
    auto long_first = own(build({{kNidCommonName, V_ASN1_UTF8STRING, "abcdefgh", 0}}));  // 12 characters
    char buf[10];
    std::memset(buf, 'Z', sizeof buf);
    EXPECT_EQ(buf, X509_NAME_oneline(long_first.get(), buf, sizeof buf));
    EXPECT_STREQ("", buf);
    char small[5];
    EXPECT_EQ(small, X509_NAME_oneline(nullptr, small, sizeof small));
    EXPECT_STREQ("NO X", small);
    EXPECT_EQ(nullptr, X509_NAME_oneline(nm.get(), buf, 0));
}

TEST_F(X509NameTest, OneLineRefusesValuesOverOneMebibyte) {
    auto nm = own(X509_NAME_new());
    std::vector<unsigned char> big(1024 * 1024 + 1, 'a');
    ASSERT_EQ(1, X509_NAME_add_entry_by_NID(nm.get(), kNidCommonName, V_ASN1_UTF8STRING, big.data(),
                                            int(big.size()), -1, 0));
    EXPECT_EQ(nullptr, X509_NAME_oneline(nm.get(), nullptr, 0));
    EXPECT_EQ(X509_R_NAME_TOO_LONG, vnr_err_code_reason(take_error()));
}

std::string printed(const X509_NAME *nm, unsigned long flags, int indent = 0) {
    BIO *b = BIO_new(BIO_mem_method());
    const int r = X509_NAME_print_with_flags(b, nm, indent, flags);
    std::string s = r < 0 ? "<fail>" : vnrtest::drain(b);
    BIO_free(b);
    return s;
}

TEST_F(X509NameTest, PrintedForms) {
    auto nm = own(build({{kNidCountry, V_ASN1_PRINTABLESTRING, "DE", 0},
                         {kNidOrganization, V_ASN1_UTF8STRING, "A/B", 0},
                         {kNidCommonName, V_ASN1_UTF8STRING, "x", 0},
                         {kNidOrgUnit, V_ASN1_UTF8STRING, "y", -1}}));
    struct print_case {
        unsigned long flags;
        int indent;
        const char *expected;
    } cases[] = {
        // The one-line form reformatted; a '/' in a value stays with its
        // backslash unless a type prefix follows it.
        {0, 0, "C=DE, O=A\\/B, CN=x+OU=y"},
        {NAMEPRINT_SEP_COMMA_PLUS, 0, "C=DE,O=A/B,CN=x+OU=y"},
        {NAMEPRINT_SEP_CPLUS_SPC | NAMEPRINT_DN_REV, 2, "  OU=y + CN=x, O=A/B, C=DE"},
        {NAMEPRINT_SEP_SPLUS_SPC | NAMEPRINT_SPC_EQ | NAMEPRINT_FN_LN, 0,
         "countryName = DE; organizationName = A/B; commonName = x + organizationalUnitName = y"},
        {NAMEPRINT_SEP_MULTILINE | NAMEPRINT_FN_ALIGN, 1, " C         =DE\n O         =A/B\n CN        =x + OU        =y"},
        {NAMEPRINT_SEP_COMMA_PLUS | NAMEPRINT_FN_NONE, 0, "DE,A/B,x+y"},
        {NAMEPRINT_SEP_COMMA_PLUS | NAMEPRINT_FN_OID | STRPRINT_ESC_2253, 0,
         "2.5.4.6=DE,2.5.4.10=A/B,2.5.4.3=x+2.5.4.11=y"},
        {0x50000, 0, "<fail>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(c.expected, printed(nm.get(), c.flags, c.indent));
    }
    auto tricky = own(build({{kNidOrganization, V_ASN1_UTF8STRING, "x/CN=y", 0}}));
    EXPECT_EQ("O=x\\, CN=y", printed(tricky.get(), 0));
    auto empty = own(X509_NAME_new());
    EXPECT_EQ("", printed(empty.get(), 0));
    EXPECT_EQ("   ", printed(empty.get(), NAMEPRINT_SEP_CPLUS_SPC, 3));
}

// The item printer prints a name field under the print context's name
// flags; an empty name under flags prints as nothing and succeeds (where
// taking "nothing printed" for a failure would fail the whole printout).
TEST_F(X509NameTest, ItemPrinterUsesTheContextNameFlags) {
    auto nm = own(build({{kNidCountry, V_ASN1_PRINTABLESTRING, "DE", 0}, {kNidCommonName, V_ASN1_UTF8STRING, "x", 0}}));
    auto empty = own(X509_NAME_new());
    ASN1_PRINT_CONTEXT *pctx = ASN1_PRINT_CONTEXT_new();
    ASSERT_NE(nullptr, pctx);
    struct item_case {
        const X509_NAME *name;
        unsigned long flags;
        int indent;
        const char *expected;
    } cases[] = {
        // The field's indent, then the name printer's own.
        {nm.get(), 0, 2, "  C=DE, CN=x\n"},
        {nm.get(), NAMEPRINT_SEP_CPLUS_SPC | NAMEPRINT_DN_REV, 2, "    CN=x, C=DE\n"},
        {empty.get(), NAMEPRINT_SEP_CPLUS_SPC, 0, "\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.expected);
        ASN1_PRINT_CONTEXT_set_flags(pctx, ASN1_PRINT_HIDE_ITEM_NAME);
        ASN1_PRINT_CONTEXT_set_name_flags(pctx, c.flags);
        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, ASN1_item_print_tree(b, reinterpret_cast<const ASN1_VALUE *>(c.name), c.indent,
                                          X509_NAME_item(), pctx));
        EXPECT_EQ(c.expected, vnrtest::drain(b));
        BIO_free(b);
    }
    ASN1_PRINT_CONTEXT_free(pctx);
}

// Insertion and deletion keep the RDN indexes contiguous: the index each
// entry ends with after one operation on C / O / CN (indexes 0, 1, 2) or
// on C / O+OU / CN (0, 1, 1, 2).
TEST_F(X509NameTest, InsertionAndDeletionRenumber) {
    struct op_case {
        const char *what;
        bool multi;       // start from C / O+OU / CN
        int delete_at;    // -1: insert instead
        int loc, set;     // insertion
        std::vector<int> sets;
        int new_at;       // where the inserted entry ends up
    } cases[] = {
        {"delete the only entry of the middle RDN", false, 1, 0, 0, {0, 1}, -1},
        {"delete the last RDN", false, 2, 0, 0, {0, 1}, -1},
        {"delete the first RDN", false, 0, 0, 0, {0, 1}, -1},
        {"delete one of two entries of an RDN", true, 1, 0, 0, {0, 1, 2}, -1},
        {"delete the other of the two", true, 2, 0, 0, {0, 1, 2}, -1},
        {"append a new RDN", false, -1, -1, 0, {0, 1, 2, 3}, 3},
        {"append joining the last RDN", false, -1, -1, -1, {0, 1, 2, 2}, 3},
        {"append with a positive set opens a last RDN", false, -1, 3, 7, {0, 1, 2, 3}, 3},
        {"new first RDN", false, -1, 0, 0, {0, 1, 2, 3}, 0},
        {"join before the first: a new first RDN", false, -1, 0, -1, {0, 1, 2, 3}, 0},
        {"new RDN in the middle", false, -1, 1, 0, {0, 1, 2, 3}, 1},
        {"join the RDN of the entry at loc", false, -1, 1, 1, {0, 1, 1, 2}, 1},
        {"join the RDN before loc", false, -1, 1, -1, {0, 0, 1, 2}, 1},
        {"join inside a multi-valued RDN", true, -1, 2, -1, {0, 1, 1, 1, 2}, 2},
        {"loc past the end appends", false, -1, 99, 0, {0, 1, 2, 3}, 3},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto nm = own(c.multi ? build({{kNidCountry, V_ASN1_PRINTABLESTRING, "DE", 0},
                                       {kNidOrganization, V_ASN1_UTF8STRING, "O", 0},
                                       {kNidOrgUnit, V_ASN1_UTF8STRING, "OU", -1},
                                       {kNidCommonName, V_ASN1_UTF8STRING, "CN", 0}})
                              : build({{kNidCountry, V_ASN1_PRINTABLESTRING, "DE", 0},
                                       {kNidOrganization, V_ASN1_UTF8STRING, "O", 0},
                                       {kNidCommonName, V_ASN1_UTF8STRING, "CN", 0}}));
        ASSERT_EQ(c.multi ? (std::vector<int>{0, 1, 1, 2}) : (std::vector<int>{0, 1, 2}), sets_of(nm.get()));
        if (c.delete_at >= 0) {
            X509_NAME_ENTRY *e = X509_NAME_delete_entry(nm.get(), c.delete_at);
            ASSERT_NE(nullptr, e);
            X509_NAME_ENTRY_free(e);
        } else {
            ASSERT_EQ(1, X509_NAME_add_entry_by_txt(nm.get(), "L", V_ASN1_UTF8STRING,
                                                    reinterpret_cast<const unsigned char *>("new"), -1, c.loc,
                                                    c.set));
            EXPECT_EQ(c.new_at, X509_NAME_get_index_by_NID(nm.get(), 15 /* localityName */, -1));
        }
        EXPECT_EQ(c.sets, sets_of(nm.get()));
        // The grouping survives encoding and decoding.
        auto again = own(decode(encode(nm.get())));
        ASSERT_TRUE(again);
        EXPECT_EQ(c.sets, sets_of(again.get()));
    }
    auto empty = own(X509_NAME_new());
    ASSERT_EQ(1, X509_NAME_add_entry_by_NID(empty.get(), kNidCommonName, V_ASN1_UTF8STRING,
                                            reinterpret_cast<const unsigned char *>("x"), -1, 0, 5));
    EXPECT_EQ(std::vector<int>{0}, sets_of(empty.get()));
    EXPECT_EQ(nullptr, X509_NAME_delete_entry(empty.get(), 1));
    EXPECT_EQ(nullptr, X509_NAME_delete_entry(empty.get(), -1));
    EXPECT_EQ(0, X509_NAME_add_entry(nullptr, X509_NAME_get_entry(empty.get(), 0), 0, 0));
}

TEST_F(X509NameTest, LookupAndText) {
    auto nm = own(build({{kNidCommonName, V_ASN1_UTF8STRING, "first", 0},
                         {kNidOrgUnit, V_ASN1_UTF8STRING, "unit", 0},
                         {kNidCommonName, V_ASN1_UTF8STRING, "second", 0}}));
    EXPECT_EQ(0, X509_NAME_get_index_by_NID(nm.get(), kNidCommonName, -1));
    EXPECT_EQ(0, X509_NAME_get_index_by_NID(nm.get(), kNidCommonName, -7));
    EXPECT_EQ(2, X509_NAME_get_index_by_NID(nm.get(), kNidCommonName, 0));
    EXPECT_EQ(-1, X509_NAME_get_index_by_NID(nm.get(), kNidCommonName, 2));
    EXPECT_EQ(-1, X509_NAME_get_index_by_NID(nm.get(), kNidCountry, -1));
    EXPECT_EQ(-2, X509_NAME_get_index_by_NID(nm.get(), 999999, -1));
    ERR_clear_queue();  // the object table's "unknown nid"
    EXPECT_EQ(-1, X509_NAME_get_index_by_NID(nullptr, kNidCommonName, -1));
    EXPECT_EQ(nullptr, X509_NAME_get_entry(nm.get(), 3));
    EXPECT_EQ(nullptr, X509_NAME_get_entry(nullptr, 0));
    EXPECT_EQ(3, X509_NAME_entry_count(nm.get()));
    EXPECT_EQ(0, X509_NAME_entry_count(nullptr));

    char buf[8];
    struct text_case {
        int nid;
        char *buf;
        int len;
        int result;
        const char *text;
    } cases[] = {
        {kNidCommonName, nullptr, 0, 5, nullptr},   // the length
        {kNidCommonName, buf, 8, 5, "first"},
        {kNidCommonName, buf, 4, 3, "fir"},         // len - 1 bytes and the NUL
        {kNidCommonName, buf, 0, 0, nullptr},
        {kNidCountry, buf, 8, -1, nullptr},
        {999999, buf, 8, -1, nullptr},
    };
    ERR_clear_queue();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.len);
        EXPECT_EQ(c.result, X509_NAME_get_text_by_NID(nm.get(), c.nid, c.buf, c.len));
        ERR_clear_queue();
        if (c.text != nullptr) {
            EXPECT_STREQ(c.text, buf);
        }
    }
}

TEST_F(X509NameTest, EntryBuildersAndTheirRefusals) {
    // Type -2 picks the smallest printable type; a multi-byte input type
    // takes the type the attribute's string table allows.
    X509_NAME_ENTRY *e = X509_NAME_ENTRY_create_by_txt(nullptr, "CN", V_ASN1_APP_CHOOSE,
                                                       reinterpret_cast<const unsigned char *>("plain"), -1);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(V_ASN1_PRINTABLESTRING, ASN1_STRING_get_type(X509_NAME_ENTRY_get_data(e)));
    ASSERT_EQ(1, X509_NAME_ENTRY_set_data(e, V_ASN1_APP_CHOOSE, reinterpret_cast<const unsigned char *>("a@b"), 3));
    EXPECT_EQ(V_ASN1_IA5STRING, ASN1_STRING_get_type(X509_NAME_ENTRY_get_data(e)));
    ASSERT_EQ(1, X509_NAME_ENTRY_set_data(e, V_ASN1_APP_CHOOSE, reinterpret_cast<const unsigned char *>("\xe9"), 1));
    EXPECT_EQ(V_ASN1_T61STRING, ASN1_STRING_get_type(X509_NAME_ENTRY_get_data(e)));
    ASSERT_EQ(1, X509_NAME_ENTRY_set_data(e, V_ASN1_UNDEF, reinterpret_cast<const unsigned char *>("kept"), -1));
    EXPECT_EQ(V_ASN1_T61STRING, ASN1_STRING_get_type(X509_NAME_ENTRY_get_data(e)));
    ASSERT_EQ(1, X509_NAME_ENTRY_set_data(e, MBSTRING_UTF8, reinterpret_cast<const unsigned char *>("caf\xc3\xa9"), -1));
    EXPECT_EQ(V_ASN1_UTF8STRING, ASN1_STRING_get_type(X509_NAME_ENTRY_get_data(e)));
    EXPECT_EQ(0, X509_NAME_ENTRY_set_data(e, V_ASN1_UTF8STRING, nullptr, 3));
    EXPECT_EQ(0, X509_NAME_ENTRY_set_data(nullptr, V_ASN1_UTF8STRING, nullptr, 0));
    // An existing entry in the slot is reused.
    X509_NAME_ENTRY *slot = e;
    EXPECT_EQ(e, X509_NAME_ENTRY_create_by_NID(&slot, kNidOrgUnit, V_ASN1_UTF8STRING,
                                               reinterpret_cast<const unsigned char *>("u"), 1));
    EXPECT_EQ(kNidOrgUnit, OBJ_object2nid(X509_NAME_ENTRY_get_object(e)));
    X509_NAME_ENTRY *fresh = nullptr;
    EXPECT_NE(nullptr, X509_NAME_ENTRY_create_by_NID(&fresh, kNidOrgUnit, V_ASN1_UTF8STRING,
                                                     reinterpret_cast<const unsigned char *>("u"), 1));
    EXPECT_NE(nullptr, fresh);
    X509_NAME_ENTRY_free(fresh);

    EXPECT_EQ(nullptr, X509_NAME_ENTRY_create_by_txt(nullptr, "noSuchField", V_ASN1_UTF8STRING,
                                                     reinterpret_cast<const unsigned char *>("x"), 1));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME), take_newest());
    EXPECT_EQ(nullptr, X509_NAME_ENTRY_create_by_NID(nullptr, 999999, V_ASN1_UTF8STRING,
                                                     reinterpret_cast<const unsigned char *>("x"), 1));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509, X509_R_UNKNOWN_NID), take_newest());
    EXPECT_EQ(0, X509_NAME_ENTRY_set_object(e, nullptr));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), take_newest());
    EXPECT_EQ(0, X509_NAME_add_entry_by_txt(nullptr, "bad field",
                                            V_ASN1_UTF8STRING, reinterpret_cast<const unsigned char *>("x"), 1, -1,
                                            0));
    EXPECT_EQ(std::make_pair(ERR_LIB_X509, X509_R_INVALID_FIELD_NAME), take_newest());
    X509_NAME_ENTRY_free(e);

    // X509_NAME_set: the same name, a copy, a null name.
    auto nm = own(build({{kNidCommonName, V_ASN1_UTF8STRING, "x", 0}}));
    X509_NAME *held = nullptr;
    EXPECT_EQ(0, X509_NAME_set(&held, nullptr));
    EXPECT_EQ(1, X509_NAME_set(&held, nm.get()));
    EXPECT_NE(nm.get(), held);
    EXPECT_EQ(0, X509_NAME_cmp(nm.get(), held));
    EXPECT_EQ(1, X509_NAME_set(&held, held));
    X509_NAME_free(held);
}

TEST_F(X509NameTest, DecodingLimitsAndFailures) {
    // A Name longer than 1 MiB does not decode although the input holds it;
    // one just under the limit does.
    auto name_of_size = [](size_t value_len) {
        // Four-byte lengths for the value, the entry, the RDN and the Name.
        auto long_tlv = [](unsigned char tag, const bytes &content) {
            const size_t n = content.size();
            bytes r{tag, 0x84, static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                    static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)};
            r.insert(r.end(), content.begin(), content.end());
            return r;
        };
        return long_tlv(0x30, long_tlv(0x31, long_tlv(0x30, cat(kOidCN, long_tlv(0x0c, bytes(value_len, 'a'))))));
    };
    const size_t overhead = name_of_size(0).size();
    const bytes over = name_of_size(1024 * 1024 - overhead + 1);
    const bytes at = name_of_size(1024 * 1024 - overhead);
    ASSERT_EQ(1024u * 1024 + 1, over.size());
    const unsigned char *p = over.data();
    EXPECT_EQ(nullptr, d2i_X509_NAME(nullptr, &p, long(over.size())));
    EXPECT_NE(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
    auto fits = own(decode(at));
    EXPECT_TRUE(fits);
    // Garbage and a truncated name.
    for (const char *hex : {"3103300100", "301c310b300906035504061302", "0500"}) {
        SCOPED_TRACE(hex);
        const bytes b = from_hex(hex);
        p = b.data();
        EXPECT_EQ(nullptr, d2i_X509_NAME(nullptr, &p, long(b.size())));
        ERR_clear_queue();
    }
    // A new name: no entries, modified, an empty canonical form.
    auto nm = own(X509_NAME_new());
    EXPECT_EQ(1, nm->modified);
    EXPECT_EQ(nullptr, nm->canon_enc);
    EXPECT_EQ("3000", to_hex(encode(nm.get())));
    EXPECT_EQ(0, nm->modified);
    EXPECT_EQ("", oneline(nm.get()));
}

TEST_F(X509NameTest, EntryCodecAndCopies) {
    const bytes der = attr(kOidCN, 0x13, text("Name"));
    const unsigned char *p = der.data();
    X509_NAME_ENTRY *e = d2i_X509_NAME_ENTRY(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, e);
    unsigned char *out = nullptr;
    const int len = i2d_X509_NAME_ENTRY(e, &out);
    ASSERT_GT(len, 0);
    EXPECT_EQ(to_hex(der), to_hex(bytes(out, out + len)));
    VNR_free(out);
    X509_NAME_ENTRY *copy = X509_NAME_ENTRY_dup(e);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(0, ASN1_STRING_compare(X509_NAME_ENTRY_get_data(e), X509_NAME_ENTRY_get_data(copy)));
    X509_NAME_ENTRY_free(copy);
    X509_NAME_ENTRY_free(e);
    EXPECT_EQ(X509_NAME_item(), X509_NAME_it());
    EXPECT_EQ(X509_NAME_ENTRY_item(), X509_NAME_ENTRY_it());
    EXPECT_EQ(X509_NAME_ENTRIES_item(), X509_NAME_ENTRIES_it());
    EXPECT_EQ(nullptr, X509_NAME_dup(nullptr));
    EXPECT_EQ(nullptr, X509_NAME_ENTRY_get_object(nullptr));
    EXPECT_EQ(nullptr, X509_NAME_ENTRY_get_data(nullptr));
}

}  // namespace

// Distinguished names against GnuTLS on random inputs: names built here
// (random RDN structure, attribute types, string types and values) read in
// GnuTLS to the same attributes, RDN by RDN, with the same value bytes and
// tags; names GnuTLS builds from random RFC 4514 texts (one attribute an
// RDN: its text reader refuses '+') read here to the same attributes and
// encode again byte for byte.

#include <gtest/gtest.h>

#include <gnutls/gnutls.h>
#include <gnutls/x509.h>

#include <random>
#include <string>
#include <vector>

#include "der_bytes.h"
#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/objects.h"
#include "dravik/x509_name.h"
#include "internal/mem.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;

class X509NamePeerTest : public vnrtest::QueueCheckedTest {};

struct ava {
    std::string oid;
    int tag;
    bytes value;
    bool operator==(const ava &o) const { return oid == o.oid && tag == o.tag && value == o.value; }
};
using rdns = std::vector<std::vector<ava>>;
void PrintTo(const ava &a, std::ostream *os) {
    *os << a.oid << " tag " << a.tag << " " << vnrtest::vectors::to_hex(a.value);
}

std::string dotted(const ASN1_OBJECT *obj) {
    char buf[128];
    OBJ_obj2text(buf, sizeof buf, obj, 1);
    return buf;
}

// The name's attributes grouped by RDN, in its order.
rdns ours(const X509_NAME *nm) {
    rdns r;
    int prev = -1;
    for (int i = 0; i < X509_NAME_entry_count(nm); ++i) {
        const X509_NAME_ENTRY *e = X509_NAME_get_entry(nm, i);
        if (r.empty() || X509_NAME_ENTRY_set(e) != prev) r.emplace_back();
        prev = X509_NAME_ENTRY_set(e);
        const ASN1_STRING *v = X509_NAME_ENTRY_get_data(e);
        const unsigned char *d = ASN1_STRING_get_data(v);
        r.back().push_back({dotted(X509_NAME_ENTRY_get_object(e)), ASN1_STRING_get_type(v),
                            bytes(d, d + ASN1_STRING_get_length(v))});
    }
    return r;
}

// GnuTLS's reading of the DER, in the order of the encoding.
bool theirs(const bytes &der, rdns &out) {
    gnutls_x509_dn_t dn;
    if (gnutls_x509_dn_init(&dn) < 0) return false;
    const gnutls_datum_t d{const_cast<unsigned char *>(der.data()), unsigned(der.size())};
    if (gnutls_x509_dn_import(dn, &d) < 0) {
        gnutls_x509_dn_deinit(dn);
        return false;
    }
    for (int i = 0;; ++i) {
        std::vector<ava> rdn;
        for (int j = 0;; ++j) {
            gnutls_x509_ava_st a;
            if (gnutls_x509_dn_get_rdn_ava(dn, i, j, &a) < 0) break;
            // The object identifier's text (its size counts a NUL).
            rdn.push_back({std::string(reinterpret_cast<const char *>(a.oid.data)), int(a.value_tag),
                           bytes(a.value.data, a.value.data + a.value.size)});
        }
        if (rdn.empty()) break;
        out.push_back(rdn);
    }
    gnutls_x509_dn_deinit(dn);
    return true;
}

struct attr_type {
    int nid;
    const char *rfc4514;  // its RFC 4514 name, or null
};
constexpr attr_type kTypes[] = {{14, "C"}, {17, "O"}, {18, "OU"}, {13, "CN"}, {15, "L"}, {16, "ST"},
                                {105, nullptr} /* serialNumber */, {391, "DC"}, {48, nullptr} /* email */};

// A random value of a string type: printable characters, ASCII, Latin-1
// bytes, or code points of the Basic Multilingual Plane (no surrogates) in
// UTF-8 or UCS-2.
bytes random_value(std::mt19937 &rng, int type) {
    static const char kPrintable[] = "ABCXYZabcxyz0189 '()+,-./:=?";
    const size_t n = 1 + rng() % 12;
    bytes v;
    for (size_t i = 0; i < n; ++i) {
        switch (type) {
        case V_ASN1_PRINTABLESTRING:
            v.push_back(static_cast<unsigned char>(kPrintable[rng() % (sizeof kPrintable - 1)]));
            break;
        case V_ASN1_IA5STRING:
            v.push_back(static_cast<unsigned char>(0x20 + rng() % 0x5f));
            break;
        case V_ASN1_T61STRING:
            v.push_back(static_cast<unsigned char>(0x20 + rng() % 0xe0));
            break;
        default: {
            uint32_t cp = 0x20 + rng() % 0xffe0;
            if (cp >= 0xd800 && cp < 0xe000) cp -= 0x800;
            if (type == V_ASN1_BMPSTRING) {
                v.insert(v.end(), {static_cast<unsigned char>(cp >> 8), static_cast<unsigned char>(cp)});
            } else if (cp < 0x80) {
                v.push_back(static_cast<unsigned char>(cp));
            } else if (cp < 0x800) {
                v.insert(v.end(), {static_cast<unsigned char>(0xc0 | cp >> 6), static_cast<unsigned char>(0x80 | (cp & 63))});
            } else {
                v.insert(v.end(), {static_cast<unsigned char>(0xe0 | cp >> 12),
                                   static_cast<unsigned char>(0x80 | (cp >> 6 & 63)),
                                   static_cast<unsigned char>(0x80 | (cp & 63))});
            }
        }
        }
    }
    return v;
}

TEST_F(X509NamePeerTest, RandomNamesReadAlikeInGnuTLS) {
    std::mt19937 rng(0x5eed);
    constexpr int kStringTypes[] = {V_ASN1_PRINTABLESTRING, V_ASN1_UTF8STRING, V_ASN1_IA5STRING, V_ASN1_T61STRING,
                                    V_ASN1_BMPSTRING};
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        X509_NAME *nm = X509_NAME_new();
        const int nrdn = int(rng() % 7);
        for (int r = 0; r < nrdn; ++r) {
            const int navas = 1 + int(rng() % 3 == 0 ? rng() % 3 : 0);
            for (int a = 0; a < navas; ++a) {
                const int type = kStringTypes[rng() % 5];
                const bytes v = random_value(rng, type);
                const int nid = kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])].nid;
                ASSERT_EQ(1, X509_NAME_add_entry_by_NID(nm, nid, type, v.data(), int(v.size()), -1, a == 0 ? 0 : -1));
            }
        }
        const bytes der = vnrtest::der_allocated(nm, i2d_X509_NAME);
        ASSERT_FALSE(der.empty());
        rdns peer;
        ASSERT_TRUE(theirs(der, peer));
        // Within an RDN the encoding puts the attributes in DER order; the
        // name read back from it has that order too.
        const unsigned char *p = der.data();
        X509_NAME *back = d2i_X509_NAME(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(ours(back), peer);
        EXPECT_EQ(0, X509_NAME_cmp(nm, back));
        X509_NAME_free(back);
        X509_NAME_free(nm);
    }
}

TEST_F(X509NamePeerTest, GnuTLSNamesFromTextReadAlikeAndEncodeAgain) {
    std::mt19937 rng(0x7e57);
    static const char kChars[] = "abcXYZ019 -.";
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const int n = 1 + int(rng() % 6);
        for (int i = 0; i < n; ++i) {
            const attr_type *t;
            do t = &kTypes[rng() % (sizeof kTypes / sizeof kTypes[0])];
            while (t->rfc4514 == nullptr);
            std::string v;
            if (t->nid == 14) {  // a country is two letters
                v = {char('A' + rng() % 26), char('A' + rng() % 26)};
            } else {
                const size_t len = 1 + rng() % 10;
                for (size_t k = 0; k < len; ++k) v += kChars[rng() % (sizeof kChars - 1)];
                if (v.front() == ' ') v.front() = 'q';
                if (v.back() == ' ') v.back() = 'q';
            }
            if (i > 0) text += ",";
            text += std::string(t->rfc4514) + "=" + v;
        }
        SCOPED_TRACE(text);
        gnutls_x509_dn_t dn;
        ASSERT_EQ(0, gnutls_x509_dn_init(&dn));
        const char *err = nullptr;
        gnutls_datum_t out{};
        const int set = gnutls_x509_dn_set_str(dn, text.c_str(), &err);
        const int exported = set == 0 ? gnutls_x509_dn_export2(dn, GNUTLS_X509_FMT_DER, &out) : -1;
        gnutls_x509_dn_deinit(dn);
        ASSERT_EQ(0, set);
        ASSERT_EQ(0, exported);
        const bytes der(out.data, out.data + out.size);
        gnutls_free(out.data);
        const unsigned char *p = der.data();
        X509_NAME *nm = d2i_X509_NAME(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, nm);
        rdns peer;
        ASSERT_TRUE(theirs(der, peer));
        EXPECT_EQ(ours(nm), peer);
        EXPECT_EQ(der, vnrtest::der_allocated(nm, i2d_X509_NAME));
        X509_NAME *copy = X509_NAME_dup(nm);
        EXPECT_EQ(0, X509_NAME_cmp(nm, copy));
        X509_NAME_free(copy);
        X509_NAME_free(nm);
    }
}

}  // namespace

// Information access (RFC 5280 4.2.2.1, 4.2.2.2) and Strong Extranet IDs
// through X509V3_EXT_nconf and their printers: "OCSP;URI:" entries printed
// as "OCSP - URI:", the refusals of the reader, SXNET zones (duplicate,
// unconvertible, a user of 65 bytes, zone 3,000,000,000 the same number on
// the 32-bit leg as on the 64-bit one) and the version printer's range.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/x509_ext.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_info.h"
#include "bio_helpers.h"
#include "internal/err.h"
#include "internal/x509v3_types.h"
#include "test_helpers.h"
#include "v3_ext_made.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::drain;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

class InfoExt : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        std::memset(&ctx_, 0, sizeof ctx_);
        ctx_.flags = X509V3_CTX_TEST;
    }
    vnrtest::MadeExt make(const char *name, const char *value) {
        return vnrtest::make_ext(nullptr, &ctx_, name, value, 2);
    }
    static bool took_reason(int reason) { return vnrtest::took_x509v3_reason(reason); }
    static std::string sxnet_text(const SXNET *sx, int indent) {
        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, vnr_i2r_SXNET(nullptr, sx, b, indent));
        std::string s = drain(b);
        BIO_free(b);
        return s;
    }
    static std::string user_of(const ASN1_OCTET_STRING *u) {
        if (u == nullptr) return "<none>";
        return std::string(reinterpret_cast<const char *>(ASN1_STRING_get_data(u)), ASN1_STRING_get_length(u));
    }
    X509V3_CTX ctx_;
};

TEST_F(InfoExt, ReadAndPrinted) {
    struct Case {
        const char *name;
        const char *value;
        const char *der;
        const char *printed;  // at indent 2, one description a line
    } cases[] = {
        {"authorityInfoAccess", "OCSP;URI:http://o/",
         "3017301506082b060105050730018609687474703a2f2f6f2f", "  OCSP - URI:http://o/"},
        {"authorityInfoAccess", "OCSP;URI:http://o/, caIssuers;URI:http://c/ca.crt",
         "3034301506082b060105050730018609687474703a2f2f6f2f301b06082b06010505073002860f687474703a2f2f632f63612e637274",
         "  OCSP - URI:http://o/\n  CA Issuers - URI:http://c/ca.crt"},
        {"subjectInfoAccess", "1.2.3.4;DNS:repo.example", "3015301306032a0304820c7265706f2e6578616d706c65",
         "  1.2.3.4 - DNS:repo.example"},
        // SXNET: version 0 printed as 1, the zones in order.
        {"SXNetID", "1:fred, 2:joe", "301a020100301530090201010404667265643008020102040 36a6f65",
         "  Version: 1 (0x0)\n  Zone: 1, User: fred\n  Zone: 2, User: joe"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        const vnrtest::MadeExt m = make(c.name, c.value);
        ASSERT_TRUE(m.ok);
        const std::string der = vnrtest::unspaced(c.der);
        EXPECT_EQ(der, m.der);
        EXPECT_EQ(c.printed, m.printed);
    }
}

TEST_F(InfoExt, Refusals) {
    const std::string long_user = "1:" + std::string(65, 'u');
    struct Case {
        const char *name;
        const char *value;
        int reason;
    } cases[] = {
        {"authorityInfoAccess", "URI:http://o/", X509V3_R_INVALID_SYNTAX},
        {"authorityInfoAccess", "foo;URI:http://o/", X509V3_R_BAD_OBJECT},
        {"authorityInfoAccess", "OCSP;colour:red", X509V3_R_UNSUPPORTED_OPTION},
        {"SXNetID", "1:fred, 1:joe", X509V3_R_DUPLICATE_ZONE_ID},
        {"SXNetID", long_user.c_str(), X509V3_R_USER_TOO_LONG},
        {"SXNetID", "x:fred", X509V3_R_ERROR_CONVERTING_ZONE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        EXPECT_FALSE(make(c.name, c.value).ok);
        EXPECT_TRUE(took_reason(c.reason));
    }
}

// The lookups by zone text, number and INTEGER; a 64-byte user is the most
// taken.
TEST_F(InfoExt, SxnetLookups) {
    SXNET *sx = nullptr;
    ASSERT_EQ(1, SXNET_add_id_asc(&sx, "1", "fred", -1));
    ASSERT_EQ(1, SXNET_add_id_ulong(&sx, 2, "joe", -1));
    const std::string u64(64, 'u');
    ASSERT_EQ(1, SXNET_add_id_asc(&sx, "0x10", u64.c_str(), -1));
    EXPECT_EQ("joe", user_of(SXNET_get_id_asc(sx, "2")));
    EXPECT_EQ("<none>", user_of(SXNET_get_id_asc(sx, "3")));
    EXPECT_EQ("fred", user_of(SXNET_get_id_ulong(sx, 1)));
    EXPECT_EQ(u64, user_of(SXNET_get_id_asc(sx, "16")));
    // A zone the caller gave for a duplicate stays the caller's.
    ASN1_INTEGER *dup = ASN1_INTEGER_new();
    ASSERT_EQ(1, ASN1_INTEGER_assign_long(dup, 2));
    EXPECT_EQ(0, SXNET_add_id_INTEGER(&sx, dup, "x", 1));
    EXPECT_TRUE(took_reason(X509V3_R_DUPLICATE_ZONE_ID));
    ASN1_INTEGER_free(dup);
    EXPECT_EQ(0, SXNET_add_id_INTEGER(&sx, nullptr, "x", 1));
    EXPECT_TRUE(took_reason(X509V3_R_INVALID_NULL_ARGUMENT));
    EXPECT_EQ(3, VELNOR_sk_count(sx->ids));
    SXNET_free(sx);
}

// Zone 3,000,000,000 (above 2^31) is the positive INTEGER 00b2d05e00 on
// both legs and is found again by number and by text; with a 32-bit long
// a signed conversion would make it -1294967296.
TEST_F(InfoExt, SxnetZoneAbove2To31) {
    SXNET *sx = nullptr;
    ASSERT_EQ(1, SXNET_add_id_ulong(&sx, 3000000000UL, "big", -1));
    const auto *id = static_cast<const SXNETID *>(VELNOR_sk_get(sx->ids, 0));
    unsigned char *out = nullptr;
    const int len = i2d_SXNETID(id, &out);
    ASSERT_GT(len, 0);
    EXPECT_EQ("300c020500b2d05e000403626967", to_hex(bytes(out, out + len)));
    CRYPTO_dealloc(out, __FILE__, __LINE__);
    EXPECT_EQ("big", user_of(SXNET_get_id_ulong(sx, 3000000000UL)));
    EXPECT_EQ("big", user_of(SXNET_get_id_asc(sx, "3000000000")));
    EXPECT_EQ("<none>", user_of(SXNET_get_id_asc(sx, "-1294967296")));
    EXPECT_EQ("Version: 1 (0x0)\nZone: 3000000000, User: big", sxnet_text(sx, 0));
    SXNET_free(sx);
}

// Versions print through a 32-bit signed long: its largest value and
// anything beyond are "<unsupported>", the same on both legs.
TEST_F(InfoExt, SxnetVersionRange) {
    struct Case {
        const char *version;  // INTEGER contents, hexadecimal
        const char *printed;
    } cases[] = {
        {"7ffffffe", "   Version: 2147483647 (0x7FFFFFFE)"},
        {"7fffffff", "   Version: <unsupported>"},
        {"0100000000", "   Version: <unsupported>"},
        {"ff", "   Version: 0 (0xFFFFFFFF)"},
        {"80000000", "   Version: -2147483647 (0x80000000)"},
        {"ff7fffffff", "   Version: <unsupported>"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.version);
        const bytes v = from_hex(c.version);
        // SEQUENCE { INTEGER version, SEQUENCE { SXNETID 1:"a" } }
        bytes der = {0x02, static_cast<unsigned char>(v.size())};
        der.insert(der.end(), v.begin(), v.end());
        const bytes ids = {0x30, 0x08, 0x30, 0x06, 0x02, 0x01, 0x01, 0x04, 0x01, 'a'};
        der.insert(der.end(), ids.begin(), ids.end());
        der.insert(der.begin(), {0x30, static_cast<unsigned char>(der.size())});
        const unsigned char *p = der.data();
        SXNET *sx = d2i_SXNET(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, sx);
        EXPECT_EQ(std::string(c.printed) + "\n   Zone: 1, User: a", sxnet_text(sx, 3));
        SXNET_free(sx);
    }
}

}  // namespace

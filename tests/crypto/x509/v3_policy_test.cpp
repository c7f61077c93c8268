// The policy extensions through X509V3_EXT_nconf and their printers:
// certificatePolicies with CPS pointers and user notices (RFC 5280
// 4.2.1.4: numbered CPS entries, ia5org, explicitText prefixes, Number and
// Numbers), policyConstraints (a repeated entry replaces the first) and
// policyMappings, each with its refusals.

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
#include "dravik/x509_ext.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_policy.h"
#include "bio_helpers.h"
#include "internal/err.h"
#include "internal/pcy_tree.h"
#include "internal/x509v3_types.h"
#include "test_helpers.h"
#include "v3_ext_made.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::drain;
using vnrtest::vectors::to_hex;

constexpr const char kConf[] =
    "[pol_two_cps]\n"
    "policyIdentifier = 1.2.3.4\n"
    "CPS.1 = http://a/cps\n"
    "CPS.2 = http://b/cps\n"
    "[pol_notice]\n"
    "policyIdentifier = 1.2.3.5\n"
    "userNotice.1 = @notice_two\n"
    "userNotice.2 = @notice_one\n"
    "[notice_two]\n"
    "explicitText = Explicit\n"
    "organization = Org\n"
    "noticeNumbers = 1, 0x20\n"
    "[notice_one]\n"
    "organization = Solo\n"
    "noticeNumbers = 7\n"
    "[pol_org]\n"
    "policyIdentifier = 1.2.3.6\n"
    "userNotice = @notice_one\n"
    "[pol_bmp]\n"
    "policyIdentifier = 1.2.3.7\n"
    "userNotice = @notice_bmp\n"
    "[notice_bmp]\n"
    "explicitText = BMP:ab\n"
    "[pol_bmp_odd]\n"
    "policyIdentifier = 1.2.3.7\n"
    "userNotice = @notice_bmp_odd\n"
    "[notice_bmp_odd]\n"
    "explicitText = BMP:abc\n"
    "[pol_bmp_lower]\n"
    "policyIdentifier = 1.2.3.7\n"
    "userNotice = @notice_bmp_lower\n"
    "[notice_bmp_lower]\n"
    "explicitText = bmp:ab\n"
    "[pol_utf8]\n"
    "policyIdentifier = 1.2.3.7\n"
    "userNotice = @notice_utf8\n"
    "[notice_utf8]\n"
    "explicitText = UTF8String:\xc3\xa9\n"
    "[pol_no_id]\n"
    "CPS = http://a/\n"
    "[pol_cpsx]\n"
    "policyIdentifier = 1.2.3.4\n"
    "CPSx = http://a/\n"
    "[pol_bare_notice]\n"
    "policyIdentifier = 1.2.3.4\n"
    "userNotice = notice_one\n"
    "[pol_missing_notice]\n"
    "policyIdentifier = 1.2.3.4\n"
    "userNotice = @nowhere\n"
    "[pol_bad_id]\n"
    "policyIdentifier = not-an-oid\n"
    "[pol_bad_numbers]\n"
    "policyIdentifier = 1.2.3.4\n"
    "userNotice = @notice_bad_numbers\n"
    "[notice_bad_numbers]\n"
    "organization = Org\n"
    "noticeNumbers = 1, x\n"
    "[pol_empty_numbers]\n"
    "policyIdentifier = 1.2.3.4\n"
    "userNotice = @notice_empty_numbers\n"
    "[notice_empty_numbers]\n"
    "organization = Org\n"
    "noticeNumbers = ,\n"
    "[pol_notice_option]\n"
    "policyIdentifier = 1.2.3.4\n"
    "userNotice = @notice_option\n"
    "[notice_option]\n"
    "colour = red\n";

class PolicyExt : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ASSERT_NE(nullptr, conf_ = vnrtest::conf_from_text(kConf));
        std::memset(&ctx_, 0, sizeof ctx_);
        X509V3_set_nconf(&ctx_, conf_);
        ctx_.flags = X509V3_CTX_TEST;
    }
    void TearDown() override {
        NCONF_free(conf_);
        QueueCheckedTest::TearDown();
    }
    vnrtest::MadeExt make(const char *name, const char *value) {
        return vnrtest::make_ext(conf_, &ctx_, name, value, 0);
    }
    static bool took_reason(int reason) { return vnrtest::took_x509v3_reason(reason); }

    CONF *conf_ = nullptr;
    X509V3_CTX ctx_;
};

// Accepted values: the DER made (checked by hand against RFC 5280's
// encodings where given) and the text printed back.
TEST_F(PolicyExt, ReadAndPrinted) {
    struct Case {
        const char *name;
        const char *value;
        const char *der;  // "" where the printed text shows enough
        const char *printed;
    } cases[] = {
        {"certificatePolicies", "1.2.3.4", "30073005060 32a0304", "Policy: 1.2.3.4"},
        {"certificatePolicies", "1.2.3.4, 1.2.3.5", "300e3005060 32a03043005060 32a0305",
         "Policy: 1.2.3.4\nPolicy: 1.2.3.5"},
        // ia5org alone sets a flag and adds no policy.
        {"certificatePolicies", "ia5org", "3000", ""},
        // Two numbered CPS entries give two qualifiers in order.
        {"certificatePolicies", "@pol_two_cps",
         "303d303b06032a03043034301806082b06010505070201160c687474703a2f2f612f637073"
         "301806082b06010505070201160c687474703a2f2f622f637073",
         "Policy: 1.2.3.4\n  CPS: http://a/cps\n  CPS: http://b/cps"},
        // Two numbers print under "Numbers", one under "Number"; explicit
        // text follows the reference on its own line.
        {"certificatePolicies", "@pol_notice", "",
         "Policy: 1.2.3.5\n"
         "  User Notice:\n"
         "    Organization: Org\n"
         "    Numbers: 1, 32\n"
         "    Explicit Text: Explicit\n"
         "  User Notice:\n"
         "    Organization: Solo\n"
         "    Number: 7"},
        // The organization is a VisibleString (tag 1a), or with ia5org set
        // before the policy an IA5String (tag 16).
        {"certificatePolicies", "@pol_org",
         "3024302206032a0306301b301906082b06010505070202300d300b1a04536f6c6f3003020107", ""},
        {"certificatePolicies", "ia5org, @pol_org",
         "3024302206032a0306301b301906082b06010505070202300d300b1604536f6c6f3003020107", ""},
        // "BMP:" keeps the bytes as they are in a BMPString (tag 1e); the
        // prefix in lower case is no prefix (a VisibleString of it all).
        {"certificatePolicies", "@pol_bmp", "301b301906032a03073012301006082b0601050507020230041e026162", ""},
        {"certificatePolicies", "@pol_bmp_lower",
         "301f301d06032a03073016301406082b0601050507020230081a06626d703a6162", ""},
        {"certificatePolicies", "@pol_utf8", "301b301906032a03073012301006082b0601050507020230040c02c3a9", ""},
        // policyConstraints: [0] and [1] IMPLICIT INTEGER; a second entry of
        // a name replaces the first.
        {"policyConstraints", "requireExplicitPolicy:1, inhibitPolicyMapping:2", "3006800101810102",
         "Require Explicit Policy:1, Inhibit Policy Mapping:2"},
        {"policyConstraints", "inhibitPolicyMapping:0", "3003810100", "Inhibit Policy Mapping:0"},
        {"policyConstraints", "requireExplicitPolicy:1, requireExplicitPolicy:3, inhibitPolicyMapping:4, "
                              "inhibitPolicyMapping:5",
         "3006800103810105", "Require Explicit Policy:3, Inhibit Policy Mapping:5"},
        {"policyMappings", "1.2.3:1.2.4, 1.2.5:1.2.6", "3014300806022a0306022a04300806022a0506022a06",
         "1.2.3:1.2.4, 1.2.5:1.2.6"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        const vnrtest::MadeExt m = make(c.name, c.value);
        ASSERT_TRUE(m.ok);
        const std::string der = vnrtest::unspaced(c.der);
        if (!der.empty()) {
            EXPECT_EQ(der, m.der);
        }
        if (c.printed[0] != '\0' || der == "3000") {
            EXPECT_EQ(c.printed, m.printed);
        }
    }
}

// Refused values, each with its reason.
TEST_F(PolicyExt, Refusals) {
    struct Case {
        const char *name;
        const char *value;
        int reason;
    } cases[] = {
        {"certificatePolicies", "1.2.3.4:x", X509V3_R_INVALID_POLICY_IDENTIFIER},
        {"certificatePolicies", "not-an-oid", X509V3_R_INVALID_OBJECT_IDENTIFIER},
        {"certificatePolicies", "@nowhere", X509V3_R_INVALID_SECTION},
        {"certificatePolicies", "@pol_no_id", X509V3_R_NO_POLICY_IDENTIFIER},
        {"certificatePolicies", "@pol_cpsx", X509V3_R_INVALID_OPTION},
        {"certificatePolicies", "@pol_bare_notice", X509V3_R_EXPECTED_A_SECTION_NAME},
        {"certificatePolicies", "@pol_missing_notice", X509V3_R_INVALID_SECTION},
        {"certificatePolicies", "@pol_bad_id", X509V3_R_INVALID_OBJECT_IDENTIFIER},
        {"certificatePolicies", "@pol_bad_numbers", X509V3_R_INVALID_NUMBER},
        {"certificatePolicies", "@pol_empty_numbers", X509V3_R_INVALID_NUMBERS},
        {"certificatePolicies", "@pol_notice_option", X509V3_R_INVALID_OPTION},
        {"policyConstraints", "requireExplicitPolicy:1, colour:2", X509V3_R_INVALID_NAME},
        {"policyConstraints", "requireExplicitPolicy:x", X509V3_R_BN_DEC2BN_ERROR},
        {"policyMappings", "1.2.3", X509V3_R_INVALID_OBJECT_IDENTIFIER},
        {"policyMappings", "1.2.3:nothing", X509V3_R_INVALID_OBJECT_IDENTIFIER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        EXPECT_FALSE(make(c.name, c.value).ok);
        EXPECT_TRUE(took_reason(c.reason)) << ERR_peek_newest_code();
    }
}

// "BMP:" keeps the bytes as they are, so an odd count of them, which no
// BMPString holds, is refused rather than written undecodable.
TEST_F(PolicyExt, OddBmpTextRefused) {
    EXPECT_FALSE(make("certificatePolicies", "@pol_bmp_odd").ok);
    bool seen = false;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        if (vnr_err_code_lib(c) == ERR_LIB_ASN1) seen = true;
    EXPECT_TRUE(seen);
}

// A policyConstraints list with neither entry is an empty extension.
TEST_F(PolicyExt, EmptyConstraintsRefused) {
    VELNOR_SK *empty = VELNOR_sk_create_empty();
    EXPECT_EQ(nullptr, vnr_v2i_POLICY_CONSTRAINTS(nullptr, &ctx_, empty));
    EXPECT_TRUE(took_reason(X509V3_R_ILLEGAL_EMPTY_EXTENSION));
    VELNOR_sk_destroy(empty);
}

// Decoded values print as RFC 5280's structures say: an unknown qualifier at
// the deeper indent, explicit text alone, a notice reference without
// explicit text ending without a line feed.
TEST_F(PolicyExt, PrintsDecodedQualifiers) {
    struct Case {
        const char *der;
        const char *printed;  // at indent 2
    } cases[] = {
        // Policy 1.2.3.4 with qualifier 1.2.9 holding NULL.
        {"3011300f06032a03043008300606022a090500", "  Policy: 1.2.3.4\n      Unknown Qualifier: 1.2.9"},
        // A user notice with explicit text only (UTF8String).
        {"301b301906032a03043012301006082b06010505070202300 40c026869",
         "  Policy: 1.2.3.4\n    User Notice:\n      Explicit Text: hi"},
    };
    for (const auto &c : cases) {
        const std::string hex = vnrtest::unspaced(c.der);
        const bytes der = vnrtest::vectors::from_hex(hex);
        const unsigned char *p = der.data();
        CERTIFICATEPOLICIES *pol = d2i_CERTIFICATEPOLICIES(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, pol) << hex;
        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, vnr_i2r_CERTIFICATEPOLICIES(nullptr, pol, b, 2));
        EXPECT_EQ(c.printed, drain(b));
        unsigned char *out = nullptr;
        const int len = i2d_CERTIFICATEPOLICIES(pol, &out);
        EXPECT_EQ(hex, to_hex(bytes(out, out + len)));
        CRYPTO_dealloc(out, __FILE__, __LINE__);
        BIO_free(b);
        CERTIFICATEPOLICIES_free(pol);
    }
}

// A tree node prints its policy, whether its extension was critical and
// its qualifiers (or "No Qualifiers"), each line ending in a line feed.
TEST_F(PolicyExt, PrintsTreeNodes) {
    struct Case {
        const char *policy_der;  // one POLICYINFO
        int critical;
        const char *printed;  // at indent 1
    } cases[] = {
        {"301d06032a0304301630140 6082b06010505070201160868747470 3a2f2f61", 1,
         " Policy: 1.2.3.4\n   Critical\n   CPS: http://a\n"},
        {"300506032a0304", 0, " Policy: 1.2.3.4\n   Non Critical\n   No Qualifiers\n"},
    };
    for (const auto &c : cases) {
        const std::string hex = vnrtest::unspaced(c.policy_der);
        const bytes der = vnrtest::vectors::from_hex(hex);
        const unsigned char *p = der.data();
        POLICYINFO *pi = d2i_POLICYINFO(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, pi) << hex;
        X509_POLICY_DATA *data = vnr_policy_data_new(pi, nullptr, c.critical);
        POLICYINFO_free(pi);
        ASSERT_NE(nullptr, data);
        X509_POLICY_NODE node = {data, nullptr, 0};
        BIO *b = BIO_new(BIO_mem_method());
        X509_POLICY_NODE_print(b, &node, 1);
        EXPECT_EQ(c.printed, drain(b));
        BIO_free(b);
        vnr_policy_data_free(data);
    }
}

}  // namespace

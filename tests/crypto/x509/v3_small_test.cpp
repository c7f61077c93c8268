// The small extensions: the six NULL flag extensions from any text, the
// issued-on-behalf-of name, the issuer's signing tools (which do not
// encode unless all four are named) and the TLS feature list from and to
// configuration pairs.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/conf.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3err.h"
#include "internal/err.h"
#include "internal/x509v3_ac.h"
#include "test_helpers.h"
#include "v3_ext_der.h"

namespace {

using namespace v3der;

class SmallExtensions : public vnrtest::QueueClearedTest {};

// Returns a copy of the extension's content bytes, so the result stays valid after the extension
// is freed.
bytes ext_value(const X509_EXTENSION *ext) {
    const ASN1_OCTET_STRING *d = X509_EXTENSION_get_data(ext);
    return bytes(d->data, d->data + d->length);
}

// These extensions carry no information beyond being present: whatever the text, even an empty
// one, the value is a DER NULL.
TEST_F(SmallExtensions, NullFamilyTakesAnyText) {
    for (int nid : {403, 1302, 1305, 1306, 1309, 1310}) {
        SCOPED_TRACE(nid);
        for (const char *text : {"", "anything at all", "critical,x"}) {
            X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, nid, text);
            ASSERT_NE(nullptr, ext) << text;
            EXPECT_EQ(null(), ext_value(ext));
            X509_EXTENSION_free(ext);
        }
        value v(nid, null());
        ASSERT_NE(nullptr, v.v);
        int ret = 0;
        // Nothing is printed, not even the indent of 4, so the return value 1 is what tells
        // success from failure.
        EXPECT_EQ("", printed([&](BIO *b) { return v.print(b, 4); }, &ret));
        EXPECT_EQ(1, ret);
        // i2s returns an allocated string that the caller frees.
        char *s = v.method->i2s(v.method, v.v);
        EXPECT_STREQ("NULL", s);
        VNR_free(s);
    }
}

TEST_F(SmallExtensions, IssuedOnBehalfOfPrintsOneName) {
    value v(1308, dns("behalf.example"));
    ASSERT_NE(nullptr, v.v);
    EXPECT_EQ("DNS:behalf.example\n", printed([&](BIO *b) { return v.print(b, 0); }));
    EXPECT_EQ("    DNS:behalf.example\n", printed([&](BIO *b) { return v.print(b, 4); }));
    expect_cut_off_fails("issuedOnBehalfOf", [&](BIO *b) { return v.print(b, 0); });
}

TEST_F(SmallExtensions, IssuerSignTool) {
    // All four fields: the value encodes, decodes and prints them in order.
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, 1008,
                                              "cAToolCert:CC 1,signTool:ST,cATool:CA,signToolCert:SC 2");
    ASSERT_NE(nullptr, ext);
    // The text names the fields in another order, with cAToolCert first. The encoding follows the
    // fixed order of the structure: signTool, cATool, signToolCert, cAToolCert.
    EXPECT_EQ(seq({utf8("ST"), utf8("CA"), utf8("SC 2"), utf8("CC 1")}), ext_value(ext));
    value v(1008, ext_value(ext));
    X509_EXTENSION_free(ext);
    ASSERT_NE(nullptr, v.v);
    EXPECT_EQ("  signTool    : ST\n  cATool      : CA\n  signToolCert: SC 2\n  cAToolCert  : CC 1",
              printed([&](BIO *b) { return v.print(b, 2); }));

    // Fewer fields: the reader fills what is named, but the value does not
    // encode, so no extension is made.
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(1008);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    VELNOR_SK *pairs = X509V3_parse_list("signTool:ST,cAToolCert:CC");
    // Calling v2i directly stops before encoding, which makes the partly filled value visible.
    // X509V3_EXT_conf_nid would return only null for it.
    auto *ist = static_cast<ISSUER_SIGN_TOOL *>(m->v2i(m, &ctx, pairs));
    // The pairs are freed before the value is used, so the value must hold its own copies of the
    // strings.
    VELNOR_sk_destroy_all(pairs, reinterpret_cast<VELNOR_sk_free_fn>(X509V3_conf_free));
    ASSERT_NE(nullptr, ist);
    // Fields that were not named are left out of the print, without an empty line in their place.
    EXPECT_EQ("signTool    : ST\ncAToolCert  : CC", printed([&](BIO *b) { return m->i2r(m, ist, b, 0); }));
    unsigned char *der = nullptr;
    EXPECT_LE(i2d_ISSUER_SIGN_TOOL(ist, &der), 0);
    ISSUER_SIGN_TOOL_free(ist);
    ERR_clear_queue();
    EXPECT_EQ(nullptr, X509V3_EXT_conf_nid(nullptr, nullptr, 1008, "signTool:ST"));
    ERR_clear_queue();

    EXPECT_EQ(nullptr, X509V3_EXT_conf_nid(nullptr, nullptr, 1008, "tool:x"));
    // Both sides go through vnr_err_code_reason, so that the general reason and the queued code
    // are compared in the same form.
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT), vnr_err_code_reason(ERR_peek_newest_code()));
    ERR_clear_queue();
    // A null value gives 0 before the output is needed, which is null here too.
    EXPECT_EQ(0, m->i2r(m, nullptr, nullptr, 0));
    ERR_clear_queue();
}

// A feature is a known name in any case or a decimal number from 0 to 65535. Leading blanks and a
// plus sign are accepted, trailing characters are not. 4294967301 is 2^32 + 5: cut to 32 bits it
// would pass as 5, so the range has to be checked on the full number.
TEST_F(SmallExtensions, TlsFeaturesFromText) {
    const struct {
        const char *text;
        std::vector<long long> numbers;  // empty: refused with "invalid syntax"
    } rows[] = {
        {"STATUS_REQUEST", {5}},
        {"Status_Request", {5}},
        {"status_request_v2", {17}},
        {"17", {17}},
        {"status_request, 3", {5, 3}},
        {"  +42", {42}},
        {"65535", {65535}},
        {"0", {0}},
        {"65536", {}},
        {"-1", {}},
        {"4294967301", {}},
        {"5x", {}},
        {"nope", {}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.text);
        X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, nullptr, 1020, r.text);
        if (r.numbers.empty()) {
            EXPECT_EQ(nullptr, ext);
            EXPECT_EQ(X509V3_R_INVALID_SYNTAX, vnr_err_code_reason(ERR_peek_newest_code()));
            ERR_clear_queue();
            continue;
        }
        ASSERT_NE(nullptr, ext);
        bytes want;
        // Builds the expected content by appending one DER INTEGER per number; the 0x30 below
        // wraps it as a SEQUENCE. For "status_request, 3" that is INTEGER 5 followed by INTEGER 3.
        for (long long n : r.numbers) want = cat({want, integer(n)});
        EXPECT_EQ(tlv(0x30, want), ext_value(ext));
        X509_EXTENSION_free(ext);
    }
}

TEST_F(SmallExtensions, TlsFeaturesFromPairs) {
    // A pair with a name and no value uses its name; one with a value uses
    // the value.
    const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(1020);
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    VELNOR_SK *pairs = nullptr;
    ASSERT_TRUE(X509V3_add_value("status_request_v2", nullptr, &pairs));
    ASSERT_TRUE(X509V3_add_value("ignored", "5", &pairs));
    auto *f = static_cast<TLS_FEATURE *>(m->v2i(m, &ctx, pairs));
    // The list holds its own integers, so it can be read after the pairs are gone.
    VELNOR_sk_destroy_all(pairs, reinterpret_cast<VELNOR_sk_free_fn>(X509V3_conf_free));
    ASSERT_NE(nullptr, f);
    ASSERT_EQ(2, VELNOR_sk_count(f));
    // The order of the pairs is kept: the name without a value gives 17, then the value "5" gives
    // 5, and the name "ignored" plays no part.
    EXPECT_EQ(17, ASN1_INTEGER_to_long(static_cast<ASN1_INTEGER *>(VELNOR_sk_get(f, 0))));
    EXPECT_EQ(5, ASN1_INTEGER_to_long(static_cast<ASN1_INTEGER *>(VELNOR_sk_get(f, 1))));
    TLS_FEATURE_free(f);

    // The data of a refusal names the pair.
    pairs = nullptr;
    ASSERT_TRUE(X509V3_add_value("feature", "65536", &pairs));
    EXPECT_EQ(nullptr, m->v2i(m, &ctx, pairs));
    VELNOR_sk_destroy_all(pairs, reinterpret_cast<VELNOR_sk_free_fn>(X509V3_conf_free));
    const char *data = nullptr;
    int flags = 0;
    EXPECT_EQ(X509V3_R_INVALID_SYNTAX, vnr_err_code_reason(ERR_peek_newest_code_data(&data, &flags)));
    // data is read from the queued entry, so it is compared before the queue is cleared.
    EXPECT_STREQ("name=feature, value=65536", data);
    ERR_clear_queue();
}

TEST_F(SmallExtensions, TlsFeaturesToPairs) {
    // 2^32 + 5 is no status_request on either leg, though a 32-bit long
    // cannot hold it.
    value v(1020, seq({integer(5), integer(3), integer(17), integer(65535), integer(4294967301LL)}));
    ASSERT_NE(nullptr, v.v);
    VELNOR_SK *pairs = v.method->i2v(v.method, v.v, nullptr);
    std::string got;
    for (int i = 0; i < VELNOR_sk_count(pairs); i++) {
        const auto *cv = static_cast<const CONF_VALUE *>(VELNOR_sk_get(pairs, i));
        // Features are returned as values without names, whereas parsed text may supply them as
        // names without values.
        EXPECT_EQ(nullptr, cv->name);
        got += std::string(cv->value) + ";";
    }
    // Only 5 and 17 turn into names; the other numbers appear in decimal. Were 4294967301 cut to
    // 32 bits, a second status_request would show up at the end.
    EXPECT_EQ("status_request;3;status_request_v2;65535;4294967301;", got);
    // The large number must also leave no error behind, as a failed conversion to a 32-bit long
    // could.
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    VELNOR_sk_destroy_all(pairs, reinterpret_cast<VELNOR_sk_free_fn>(X509V3_conf_free));
}

}  // namespace

// The extension method table and extension creation from configuration,
// over methods this test adds for objects it creates (so that it depends on
// no codec): lookups and their order (built-in rows first), aliases and
// their clean-up, finding and decoding by NID, the add/replace/delete
// operations of X509V3_add1_i2d, and extensions made from a name and value
// (the critical marker, the generic DER: and ASN1: forms, the parsers'
// order and refusals) and from a section (ordering and replacement).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_name.h"
#include "dravik/x509v3.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_ext.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::to_hex;

constexpr int kNidBasicConstraints = 87;
constexpr int kNidKeyUsage = 83;

// A value parsed from a name/value list: the entries as "name=value;"
// bytes.  An entry named "CRITICAL" is refused, as a real parser refuses a
// name it does not know.
void *octets_v2i(const X509V3_EXT_METHOD *, X509V3_CTX *, VELNOR_SK *values) {
    std::string text;
    for (int i = 0; i < VELNOR_sk_count(values); i++) {
        const auto *v = static_cast<const CONF_VALUE *>(VELNOR_sk_get(values, i));
        if (std::string(v->name) == "CRITICAL") {
            VNR_RAISE(ERR_LIB_X509V3, X509V3_R_INVALID_NAME);
            return nullptr;
        }
        text += std::string(v->name) + "=" + (v->value ? v->value : "") + ";";
    }
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(os, reinterpret_cast<const unsigned char *>(text.data()), int(text.size()));
    return os;
}

void *octets_s2i(const X509V3_EXT_METHOD *, X509V3_CTX *, const char *str) {
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(os, reinterpret_cast<const unsigned char *>(str), int(std::strlen(str)));
    return os;
}

void *octets_r2i(const X509V3_EXT_METHOD *m, X509V3_CTX *ctx, const char *str) { return octets_s2i(m, ctx, str); }

// The old-style functions (no item), as the OCSP nonce has them.
void *old_new() { return ASN1_OCTET_STRING_new(); }
void old_free(void *v) { ASN1_OCTET_STRING_free(static_cast<ASN1_OCTET_STRING *>(v)); }
void *old_d2i(void *, const unsigned char **in, long len) { return d2i_ASN1_OCTET_STRING(nullptr, in, len); }
int old_i2d(const void *v, unsigned char **out) {
    return i2d_ASN1_OCTET_STRING(static_cast<const ASN1_OCTET_STRING *>(v), out);
}

class V3LibTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        vnrtest::QueueCheckedTest::SetUp();
        nid_v2i = OBJ_create("1.3.6.1.4.1.55555.1", "vnrListExt", "Test list extension");
        nid_old = OBJ_create("1.3.6.1.4.1.55555.2", "vnrOldExt", "Test old-style extension");
        nid_r2i = OBJ_create("1.3.6.1.4.1.55555.3", "vnrTextExt", "Test text extension");
        nid_none = OBJ_create("1.3.6.1.4.1.55555.4", "vnrBareExt", "Test bare extension");
        nid_alias = OBJ_create("1.3.6.1.4.1.55555.5", "vnrAliasExt", "Test alias extension");
        ASSERT_GT(nid_none, 0);
        list_method = {nid_v2i, 0, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, octets_v2i, nullptr, nullptr, nullptr};
        old_method = {nid_old, 0, nullptr, old_new, old_free, old_d2i, old_i2d,
                      nullptr, octets_s2i, nullptr, nullptr, nullptr, nullptr, nullptr};
        text_method = {nid_r2i, 0, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, octets_r2i, nullptr};
        bare_method = {nid_none, 0, ASN1_OCTET_STRING_item, nullptr, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        ASSERT_EQ(1, X509V3_EXT_add(&list_method));
        ASSERT_EQ(1, X509V3_EXT_add(&old_method));
        ASSERT_EQ(1, X509V3_EXT_add(&text_method));
        ASSERT_EQ(1, X509V3_EXT_add(&bare_method));
    }
    void TearDown() override {
        X509V3_EXT_cleanup();
        vnrtest::QueueCheckedTest::TearDown();
    }
    // The reasons on the queue, oldest first, the queue emptied.
    static std::vector<int> reasons() {
        std::vector<int> r;
        for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) r.push_back(vnr_err_code_reason(c));
        return r;
    }
    static int newest_reason() {
        const uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        return vnr_err_code_reason(code);
    }
    X509_EXTENSION *list_ext(const char *value, int crit = 0) {
        ASN1_OCTET_STRING *os = static_cast<ASN1_OCTET_STRING *>(octets_s2i(nullptr, nullptr, value));
        X509_EXTENSION *e = X509V3_EXT_i2d(nid_v2i, crit, os);
        ASN1_OCTET_STRING_free(os);
        return e;
    }
    static std::string value_of(const X509_EXTENSION *e) {
        const ASN1_OCTET_STRING *d = X509_EXTENSION_get_data(e);
        return to_hex(bytes(d->data, d->data + d->length));
    }

    int nid_v2i = 0, nid_old = 0, nid_r2i = 0, nid_none = 0, nid_alias = 0;
    X509V3_EXT_METHOD list_method{}, old_method{}, text_method{}, bare_method{};
};

void free_exts(VELNOR_SK *list) { vnr_x509_extension_list_free(list); }

TEST_F(V3LibTest, LookupsAliasesAndCleanup) {
    EXPECT_EQ(nullptr, X509V3_EXT_get_nid(-1));
    EXPECT_EQ(nullptr, X509V3_EXT_get_nid(0));
    EXPECT_EQ(&list_method, X509V3_EXT_get_nid(nid_v2i));
    EXPECT_EQ(&bare_method, X509V3_EXT_get_nid(nid_none));
    // Every built-in row answers for its own NID, in ascending order.
    for (int nid = 1; nid < 1400; nid++) {
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(nid);
        if (m != nullptr) {
            EXPECT_EQ(nid, m->ext_nid);
        }
    }
    // A run-time record cannot take a built-in row's NID.
    const X509V3_EXT_METHOD *builtin = X509V3_EXT_get_nid(kNidKeyUsage);
    X509V3_EXT_METHOD shadow = bare_method;
    shadow.ext_nid = kNidKeyUsage;
    ASSERT_EQ(1, X509V3_EXT_add(&shadow));
    EXPECT_EQ(builtin != nullptr ? builtin : &shadow, X509V3_EXT_get_nid(kNidKeyUsage));

    // An alias is a copy under the new NID, freed by the clean-up (the
    // leak checker sees it); the caller's records are left alone.
    ASSERT_EQ(1, X509V3_EXT_add_alias(nid_alias, nid_v2i));
    const X509V3_EXT_METHOD *alias = X509V3_EXT_get_nid(nid_alias);
    ASSERT_NE(nullptr, alias);
    EXPECT_NE(&list_method, alias);
    EXPECT_EQ(nid_alias, alias->ext_nid);
    EXPECT_EQ(X509V3_EXT_DYNAMIC, alias->ext_flags & X509V3_EXT_DYNAMIC);
    EXPECT_EQ(list_method.v2i, alias->v2i);
    EXPECT_EQ(0, X509V3_EXT_add_alias(nid_alias, 99999));
    EXPECT_EQ(X509V3_R_EXTENSION_NOT_FOUND, newest_reason());
    X509V3_EXT_cleanup();
    EXPECT_EQ(nullptr, X509V3_EXT_get_nid(nid_alias));
    EXPECT_EQ(nullptr, X509V3_EXT_get_nid(nid_v2i));
    EXPECT_EQ(0, list_method.ext_flags);
    // The list is made again by the next addition; add_list stops at -1.
    X509V3_EXT_METHOD arr[3] = {list_method, old_method, {}};
    arr[2].ext_nid = -1;
    ASSERT_EQ(1, X509V3_EXT_add_list(arr));
    EXPECT_EQ(&arr[1], X509V3_EXT_get_nid(nid_old));
    EXPECT_EQ(1, X509V3_add_standard_extensions());
    // The list holds the caller's records, which must outlive it: these
    // are on this frame's stack.
    X509V3_EXT_cleanup();
}

TEST_F(V3LibTest, FindingAndDecodingByNid) {
    int crit = 5, idx = 5;
    EXPECT_EQ(nullptr, X509V3_get_d2i(nullptr, nid_v2i, &crit, &idx));
    EXPECT_EQ(-1, crit);
    EXPECT_EQ(-1, idx);
    VELNOR_SK *list = nullptr;
    X509_EXTENSION *a = list_ext("first", 1);
    X509_EXTENSION *b = list_ext("second");
    X509v3_add_ext(&list, a, -1);
    X509v3_add_ext(&list, b, -1);
    X509_EXTENSION_free(a);
    X509_EXTENSION_free(b);
    // Twice without an index: ambiguous.
    crit = 5;
    EXPECT_EQ(nullptr, X509V3_get_d2i(list, nid_v2i, &crit, nullptr));
    EXPECT_EQ(-2, crit);
    // With an index: one after another, then none.
    idx = -1;
    std::vector<std::string> seen;
    for (int round = 0; round < 3; round++) {
        auto *v = static_cast<ASN1_OCTET_STRING *>(X509V3_get_d2i(list, nid_v2i, &crit, &idx));
        if (v == nullptr) break;
        seen.push_back(std::string(reinterpret_cast<char *>(v->data), size_t(v->length)) + ":" +
                       std::to_string(crit) + ":" + std::to_string(idx));
        ASN1_OCTET_STRING_free(v);
    }
    EXPECT_EQ((std::vector<std::string>{"first:1:0", "second:0:1"}), seen);
    EXPECT_EQ(-1, idx);
    EXPECT_EQ(-1, crit);
    EXPECT_EQ(nullptr, X509V3_get_d2i(list, nid_old, &crit, nullptr));
    EXPECT_EQ(-1, crit);
    free_exts(list);

    // The old-style method encodes and decodes through its own functions.
    ASN1_OCTET_STRING *os = static_cast<ASN1_OCTET_STRING *>(octets_s2i(nullptr, nullptr, "ab"));
    X509_EXTENSION *e = X509V3_EXT_i2d(nid_old, 0, os);
    ASN1_OCTET_STRING_free(os);
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("04026162", value_of(e));
    auto *back = static_cast<ASN1_OCTET_STRING *>(X509V3_EXT_d2i(e));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(2, back->length);
    ASN1_OCTET_STRING_free(back);
    X509_EXTENSION_free(e);
    EXPECT_EQ(nullptr, X509V3_EXT_i2d(99999, 0, nullptr));
    EXPECT_EQ(X509V3_R_UNKNOWN_EXTENSION, newest_reason());
}

TEST_F(V3LibTest, AddReplaceAndDeleteByNid) {
    ASN1_OCTET_STRING *v1 = static_cast<ASN1_OCTET_STRING *>(octets_s2i(nullptr, nullptr, "one"));
    ASN1_OCTET_STRING *v2 = static_cast<ASN1_OCTET_STRING *>(octets_s2i(nullptr, nullptr, "two"));
    VELNOR_SK *list = nullptr;
    // Appending with no list makes one.
    ASSERT_EQ(1, X509V3_add1_i2d(&list, nid_v2i, v1, 0, X509V3_ADD_APPEND));
    ASSERT_NE(nullptr, list);
    ASSERT_EQ(1, X509V3_add1_i2d(&list, nid_old, v1, 0, X509V3_ADD_DEFAULT));
    struct Case {
        unsigned long flags;
        int ret;
        int reason;  // 0: none
        int count;   // extensions of nid_v2i after the call
        const char *first;  // the value of the first of them
    };
    const Case cases[] = {
        {X509V3_ADD_DEFAULT, 0, X509V3_R_EXTENSION_EXISTS, 1, "one"},
        {X509V3_ADD_DEFAULT | X509V3_ADD_SILENT, 0, 0, 1, "one"},
        {X509V3_ADD_KEEP_EXISTING, 1, 0, 1, "one"},
        {X509V3_ADD_REPLACE, 1, 0, 1, "two"},
        {X509V3_ADD_APPEND, 1, 0, 2, "two"},
        {7, 1, 0, 2, "two"},
        {X509V3_ADD_DELETE, 1, 0, 1, "two"},
        {X509V3_ADD_DELETE, 1, 0, 0, nullptr},
        {X509V3_ADD_DELETE, 0, X509V3_R_EXTENSION_NOT_FOUND, 0, nullptr},
        {X509V3_ADD_REPLACE_EXISTING | X509V3_ADD_SILENT, 0, 0, 0, nullptr},
        {X509V3_ADD_REPLACE_EXISTING, 0, X509V3_R_EXTENSION_NOT_FOUND, 0, nullptr},
        {X509V3_ADD_KEEP_EXISTING, 1, 0, 1, "two"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(c.ret, X509V3_add1_i2d(&list, nid_v2i, v2, 0, c.flags));
        EXPECT_EQ(c.reason == 0 ? std::vector<int>{} : std::vector<int>{c.reason}, reasons());
        int n = 0;
        std::string first;
        for (int i = -1; (i = X509v3_get_ext_by_NID(list, nid_v2i, i)) >= 0; n++)
            if (n == 0) first = value_of(X509v3_get_ext(list, i));
        EXPECT_EQ(c.count, n);
        if (c.first) {
            EXPECT_EQ(to_hex(bytes(c.first, c.first + 3)), first.substr(4));
        }
        // The other extension stays.
        EXPECT_GE(X509v3_get_ext_by_NID(list, nid_old, -1), 0);
        EXPECT_EQ(c.count + 1, X509v3_get_ext_count(list));
    }
    // A value the method cannot encode is refused whatever the silence.
    EXPECT_EQ(0, X509V3_add1_i2d(&list, 99999, v2, 0, X509V3_ADD_APPEND | X509V3_ADD_SILENT));
    EXPECT_EQ(X509V3_R_ERROR_CREATING_EXTENSION, newest_reason());
    ASN1_OCTET_STRING_free(v1);
    ASN1_OCTET_STRING_free(v2);
    free_exts(list);
}

CONF *conf_of(const char *text) {
    CONF *conf = NCONF_new(nullptr);
    BIO *in = BIO_new_mem_buf(text, -1);
    long line = 0;
    EXPECT_EQ(1, NCONF_load_bio(conf, in, &line));
    BIO_free(in);
    return conf;
}

TEST_F(V3LibTest, ExtensionsFromNameAndValue) {
    CONF *conf = conf_of("[sec]\na = 1\nb = 2\n[empty]\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    struct Case {
        const char *name, *value;
        int crit;
        const char *hex;  // value octets; null: refused
        std::vector<int> reasons;
    };
    const Case cases[] = {
        {"vnrListExt", "x:y", 0, "0404783d793b", {}},
        {"vnrListExt", "critical,x:y", 1, "0404783d793b", {}},
        {"vnrListExt", "critical,   x:y", 1, "0404783d793b", {}},
        // Only the lower-case marker counts: here the parser sees the name.
        {"vnrListExt", "CRITICAL,x:y", 0, nullptr, {X509V3_R_INVALID_NAME, X509V3_R_ERROR_IN_EXTENSION}},
        {"vnrListExt", "@sec", 0, "0408613d313b623d323b", {}},
        {"vnrListExt", "@empty", 0, nullptr, {X509V3_R_INVALID_EXTENSION_STRING, X509V3_R_ERROR_IN_EXTENSION}},
        {"vnrListExt", "@nosuch", 0, nullptr, {X509V3_R_INVALID_EXTENSION_STRING, X509V3_R_ERROR_IN_EXTENSION}},
        {"vnrListExt", "x:", 0, nullptr, {X509V3_R_INVALID_NULL_VALUE, X509V3_R_INVALID_EXTENSION_STRING,
                                          X509V3_R_ERROR_IN_EXTENSION}},
        {"vnrOldExt", "text", 0, "040474657874", {}},
        {"vnrTextExt", "text", 0, nullptr, {X509V3_R_NO_CONFIG_DATABASE, X509V3_R_ERROR_IN_EXTENSION}},
        {"vnrBareExt", "text", 0, nullptr,
         {X509V3_R_EXTENSION_SETTING_NOT_SUPPORTED, X509V3_R_ERROR_IN_EXTENSION}},
        // The generic forms take any object, by name or number.
        {"1.2.3.4", "DER:01:02:03", 0, "010203", {}},
        {"1.2.3.4", "critical,DER:01:02:03", 1, "010203", {}},
        {"vnrBareExt", "DER:  0102", 0, "0102", {}},
        {"Test bare extension", "ASN1:INTEGER:5", 0, "020105", {}},
        {"1.2.3.4", "DER:0g", 0, nullptr, {X509V3_R_EXTENSION_VALUE_ERROR}},
        {"no such thing", "DER:01", 0, nullptr, {X509V3_R_EXTENSION_NAME_ERROR}},
        // Otherwise only short names name an extension.
        {"Test list extension", "x:y", 0, nullptr,
         {X509V3_R_UNKNOWN_EXTENSION_NAME, X509V3_R_ERROR_IN_EXTENSION}},
        {"1.3.6.1.4.1.55555.1", "x:y", 0, nullptr,
         {X509V3_R_UNKNOWN_EXTENSION_NAME, X509V3_R_ERROR_IN_EXTENSION}},
        {"RIPEMD160", "x:y", 0, nullptr, {X509V3_R_UNKNOWN_EXTENSION, X509V3_R_ERROR_IN_EXTENSION}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        X509_EXTENSION *e = X509V3_EXT_nconf(conf, &ctx, c.name, c.value);
        std::vector<int> got = reasons();
        // The ASN.1 generator and big-number reader add their own reasons
        // first; the extension code's come last.
        if (got.size() > c.reasons.size()) got.erase(got.begin(), got.end() - long(c.reasons.size()));
        EXPECT_EQ(c.reasons, got);
        if (c.hex == nullptr) {
            EXPECT_EQ(nullptr, e);
            continue;
        }
        ASSERT_NE(nullptr, e);
        EXPECT_EQ(c.hex, value_of(e));
        EXPECT_EQ(c.crit, X509_EXTENSION_get_critical(e));
        X509_EXTENSION_free(e);
    }
    // The error's data names the extension and the value after the marker.
    EXPECT_EQ(nullptr, X509V3_EXT_nconf(conf, &ctx, "vnrListExt", "critical,CRITICAL"));
    const char *data = nullptr;
    int flags = 0;
    ERR_peek_newest_code_data(&data, &flags);
    EXPECT_STREQ("name=vnrListExt, value=CRITICAL", data);
    ERR_clear_queue();
    // By NID, the parser's failure is not wrapped.
    EXPECT_EQ(nullptr, X509V3_EXT_nconf_nid(conf, &ctx, nid_v2i, "CRITICAL"));
    EXPECT_EQ(std::vector<int>{X509V3_R_INVALID_NAME}, reasons());
    X509_EXTENSION *e = X509V3_EXT_nconf_nid(conf, &ctx, nid_v2i, "critical,DER:05:00");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ(nid_v2i, OBJ_object2nid(X509_EXTENSION_get_object(e)));
    EXPECT_EQ(1, X509_EXTENSION_get_critical(e));
    X509_EXTENSION_free(e);
    // With a database the text parser runs.
    X509V3_set_nconf(&ctx, conf);
    e = X509V3_EXT_nconf(conf, &ctx, "vnrTextExt", "t");
    ASSERT_NE(nullptr, e);
    X509_EXTENSION_free(e);
    NCONF_free(conf);
}

// Adding a section holding basicConstraints where one is already: replaced
// only when the context's flags are exactly X509V3_CTX_REPLACE.
struct ReplaceCase {
    int flags;
    int bc_count;
};
constexpr ReplaceCase kReplaceCases[] = {{0, 2}, {X509V3_CTX_REPLACE, 1}, {X509V3_CTX_REPLACE | X509V3_CTX_TEST, 2}};

std::string names_of(VELNOR_SK *list) {
    std::string out;
    for (int i = 0; i < X509v3_get_ext_count(list); i++)
        out += std::string(i ? "," : "") +
               OBJ_nid2shortname(OBJ_object2nid(X509_EXTENSION_get_object(X509v3_get_ext(list, i))));
    return out;
}

TEST_F(V3LibTest, SectionsOrderAndReplacement) {
    // The subject key identifier is built before the authority key
    // identifier that precedes it; the other entries keep their order.
    CONF *conf = conf_of(
        "[exts]\n"
        "vnrOldExt = a\n"
        "authorityKeyIdentifier = DER:30:00\n"
        "vnrListExt = x:y\n"
        "subjectKeyIdentifier = DER:04:00\n"
        "basicConstraints = critical,DER:30:03:01:01:ff\n"
        "[bc]\n"
        "basicConstraints = DER:30:00\n"
        "[bad]\n"
        "vnrListExt = x:y\n"
        "vnrBareExt = t\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
    VELNOR_SK *list = nullptr;
    ASSERT_EQ(1, X509V3_EXT_add_nconf_sk(conf, &ctx, "exts", &list));
    EXPECT_EQ("vnrOldExt,subjectKeyIdentifier,vnrListExt,authorityKeyIdentifier,basicConstraints", names_of(list));
    EXPECT_EQ(1, X509_EXTENSION_get_critical(X509v3_get_ext(list, 4)));
    // Without a list the section is only built and checked.
    EXPECT_EQ(1, X509V3_EXT_add_nconf_sk(conf, &ctx, "exts", nullptr));
    EXPECT_EQ(0, X509V3_EXT_add_nconf_sk(conf, &ctx, "nosuch", &list));
    ERR_clear_queue();
    // A failing entry stops the walk; what was added stays.
    VELNOR_SK *partial = nullptr;
    EXPECT_EQ(0, X509V3_EXT_add_nconf_sk(conf, &ctx, "bad", &partial));
    EXPECT_EQ(X509V3_R_ERROR_IN_EXTENSION, newest_reason());
    EXPECT_EQ(1, X509v3_get_ext_count(partial));
    free_exts(partial);

    // Replacement only when the flags are exactly "replace".
    for (const ReplaceCase &c : kReplaceCases) {
        SCOPED_TRACE(c.flags);
        VELNOR_SK *one = nullptr;
        X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, 0);
        ASSERT_EQ(1, X509V3_EXT_add_nconf_sk(conf, &ctx, "exts", &one));
        X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, c.flags);
        ASSERT_EQ(1, X509V3_EXT_add_nconf_sk(conf, &ctx, "bc", &one));
        int n = 0;
        for (int i = -1; (i = X509v3_get_ext_by_NID(one, kNidBasicConstraints, i)) >= 0;) n++;
        EXPECT_EQ(c.bc_count, n);
        free_exts(one);
    }
    free_exts(list);
    NCONF_free(conf);
}

// The context set-up and the database calls.
TEST_F(V3LibTest, ContextAndDatabase) {
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    EXPECT_EQ(X509V3_CTX_TEST, ctx.flags);
    EXPECT_EQ(nullptr, ctx.db_meth);
    EXPECT_EQ(nullptr, X509V3_get_section(&ctx, "s"));
    EXPECT_EQ(X509V3_R_OPERATION_NOT_DEFINED, newest_reason());
    EXPECT_EQ(nullptr, X509V3_get_string(&ctx, "s", "a"));
    EXPECT_EQ(X509V3_R_OPERATION_NOT_DEFINED, newest_reason());
    CONF *conf = conf_of("[s]\na = 1\n");
    X509V3_set_nconf(&ctx, conf);
    VELNOR_SK *sec = X509V3_get_section(&ctx, "s");
    ASSERT_NE(nullptr, sec);
    EXPECT_EQ(1, VELNOR_sk_count(sec));
    X509V3_section_free(&ctx, sec);
    char *s = X509V3_get_string(&ctx, "s", "a");
    EXPECT_STREQ("1", s);
    X509V3_string_free(&ctx, s);
    // The bare-table database reads the same configuration's table.
    X509V3_set_conf_lhash(&ctx, conf->data);
    EXPECT_STREQ("1", X509V3_get_string(&ctx, "s", "a"));
    X509_EXTENSION *e = X509V3_EXT_conf(conf->data, &ctx, "vnrOldExt", "v");
    ASSERT_NE(nullptr, e);
    X509_EXTENSION_free(e);
    e = X509V3_EXT_conf_nid(conf->data, &ctx, nid_v2i, "@s");
    ASSERT_NE(nullptr, e);
    EXPECT_EQ("0404613d313b", value_of(e));
    X509_EXTENSION_free(e);
    // A key needs a subject certificate.
    EXPECT_EQ(0, X509V3_set_issuer_pkey(&ctx, reinterpret_cast<EVP_PKEY *>(conf)));
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT), newest_reason());
    EXPECT_EQ(1, X509V3_set_issuer_pkey(&ctx, nullptr));
    X509V3_set_ctx(nullptr, nullptr, nullptr, nullptr, nullptr, 0);
    EXPECT_EQ(vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER), newest_reason());
    NCONF_free(conf);
}

// ---- with the built-in methods and a certificate ------------------------------

// The Ed25519 public key of RFC 8410 section 10.1.
EVP_PKEY *rfc8410_key() {
    const bytes spki = vnrtest::vectors::from_hex(
        "302a300506032b657003210019bf44096984cdfe8541bac167dc3b96c85086aa30b6b6cb0c5c38ad703166e1");
    const unsigned char *p = spki.data();
    return d2i_PUBKEY(nullptr, &p, long(spki.size()));
}

class V3ConfCertTest : public vnrtest::QueueCheckedTest {
protected:
    static std::vector<int> reasons() {
        std::vector<int> r;
        for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) r.push_back(vnr_err_code_reason(c));
        return r;
    }
};

TEST_F(V3ConfCertTest, BuiltInParsersThroughTheMarker) {
    CONF *conf = conf_of("[alt]\nDNS.1 = a.example\nDNS.2 = b.example\n[empty]\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    struct Case {
        const char *name, *value;
        int crit;
        const char *hex;
        int last_reason;
    };
    const Case cases[] = {
        {"basicConstraints", "critical,CA:TRUE", 1, "30030101ff", 0},
        {"basicConstraints", "critical, CA:TRUE", 1, "30030101ff", 0},
        {"basicConstraints", "CA:FALSE", 0, "3000", 0},
        {"basicConstraints", "CRITICAL,CA:TRUE", 0, nullptr, X509V3_R_ERROR_IN_EXTENSION},
        {"X509v3 Basic Constraints", "CA:TRUE", 0, nullptr, X509V3_R_ERROR_IN_EXTENSION},
        {"subjectAltName", "@alt", 0, "30168209612e6578616d706c658209622e6578616d706c65", 0},
        {"subjectAltName", "@empty", 0, nullptr, X509V3_R_ERROR_IN_EXTENSION},
        {"1.2.3.4", "critical,DER:01:02:03", 1, "010203", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " = " + c.value);
        X509_EXTENSION *e = X509V3_EXT_nconf(conf, &ctx, c.name, c.value);
        const std::vector<int> got = reasons();
        if (c.hex == nullptr) {
            EXPECT_EQ(nullptr, e);
            ASSERT_GE(got.size(), 2u);
            EXPECT_EQ(c.last_reason, got.back());
            continue;
        }
        EXPECT_TRUE(got.empty());
        ASSERT_NE(nullptr, e);
        const ASN1_OCTET_STRING *d = X509_EXTENSION_get_data(e);
        EXPECT_EQ(c.hex, to_hex(bytes(d->data, d->data + d->length)));
        EXPECT_EQ(c.crit, X509_EXTENSION_get_critical(e));
        X509_EXTENSION_free(e);
    }
    // The long name is refused by name, the empty section as a string.
    EXPECT_EQ(nullptr, X509V3_EXT_nconf(conf, &ctx, "X509v3 Basic Constraints", "CA:TRUE"));
    EXPECT_EQ((std::vector<int>{X509V3_R_UNKNOWN_EXTENSION_NAME, X509V3_R_ERROR_IN_EXTENSION}), reasons());
    EXPECT_EQ(nullptr, X509V3_EXT_nconf(conf, &ctx, "subjectAltName", "@empty"));
    EXPECT_EQ((std::vector<int>{X509V3_R_INVALID_EXTENSION_STRING, X509V3_R_ERROR_IN_EXTENSION}), reasons());
    NCONF_free(conf);
}

// An alias of the subject alternative name reads and encodes like it.
TEST_F(V3ConfCertTest, AliasOfAlternativeNames) {
    const int nid = OBJ_create("1.3.6.1.4.1.55555.9", "vnrAltAlias", "Test alias of alternative names");
    ASSERT_EQ(1, X509V3_EXT_add_alias(nid, 85));
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    X509_EXTENSION *alias = X509V3_EXT_nconf(nullptr, &ctx, "vnrAltAlias", "DNS:a.example,IP:10.0.0.1");
    X509_EXTENSION *san = X509V3_EXT_nconf(nullptr, &ctx, "subjectAltName", "DNS:a.example,IP:10.0.0.1");
    ASSERT_NE(nullptr, alias);
    ASSERT_NE(nullptr, san);
    const ASN1_OCTET_STRING *a = X509_EXTENSION_get_data(alias), *b = X509_EXTENSION_get_data(san);
    EXPECT_EQ(to_hex(bytes(b->data, b->data + b->length)), to_hex(bytes(a->data, a->data + a->length)));
    EXPECT_EQ(X509V3_EXT_get_nid(85)->it, X509V3_EXT_get(alias)->it);
    void *names = X509V3_EXT_d2i(alias);
    ASSERT_NE(nullptr, names);
    EXPECT_EQ(2, VELNOR_sk_count(static_cast<VELNOR_SK *>(names)));
    ASN1_item_release(static_cast<ASN1_VALUE *>(names), X509V3_EXT_get(alias)->it());
    X509_EXTENSION_free(alias);
    X509_EXTENSION_free(san);
    X509V3_EXT_cleanup();
}

// A section into a certificate: the subject key identifier is built first,
// so that the authority key identifier of a self-issued certificate finds
// it; replacing only with the flags exactly 2.
TEST_F(V3ConfCertTest, SectionIntoCertificate) {
    CONF *conf = conf_of(
        "[exts]\n"
        "authorityKeyIdentifier = keyid:always\n"
        "basicConstraints = critical,CA:TRUE\n"
        "subjectKeyIdentifier = hash\n"
        "[bc]\n"
        "basicConstraints = CA:FALSE\n");
    EVP_PKEY *key = rfc8410_key();
    ASSERT_NE(nullptr, key);
    for (const ReplaceCase &c : kReplaceCases) {
        SCOPED_TRACE(c.flags);
        X509 *cert = X509_new();
        ASSERT_EQ(1, X509_set_pubkey(cert, key));
        X509V3_CTX ctx;
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        ASSERT_EQ(1, X509V3_EXT_add_nconf(conf, &ctx, "exts", cert));
        ASSERT_EQ(3, X509_get_ext_count(cert));
        const int nids[] = {OBJ_object2nid(X509_EXTENSION_get_object(X509_get_ext(cert, 0))),
                            OBJ_object2nid(X509_EXTENSION_get_object(X509_get_ext(cert, 1))),
                            OBJ_object2nid(X509_EXTENSION_get_object(X509_get_ext(cert, 2)))};
        EXPECT_EQ(82, nids[0]);
        EXPECT_EQ(kNidBasicConstraints, nids[1]);
        EXPECT_EQ(90, nids[2]);
        // The key identifier the authority's extension took is the subject's.
        auto *skid = static_cast<ASN1_OCTET_STRING *>(X509_get_ext_d2i(cert, 82, nullptr, nullptr));
        ASSERT_NE(nullptr, skid);
        const ASN1_OCTET_STRING *akid_der = X509_EXTENSION_get_data(X509_get_ext(cert, 2));
        const std::string akid_hex = to_hex(bytes(akid_der->data, akid_der->data + akid_der->length));
        EXPECT_NE(std::string::npos, akid_hex.find(to_hex(bytes(skid->data, skid->data + skid->length))));
        ASN1_OCTET_STRING_free(skid);
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, c.flags);
        ASSERT_EQ(1, X509V3_EXT_add_nconf(conf, &ctx, "bc", cert));
        int n = 0;
        for (int i = -1; (i = X509_get_ext_by_NID(cert, kNidBasicConstraints, i)) >= 0;) n++;
        EXPECT_EQ(c.bc_count, n);
        X509_free(cert);
    }
    // Without a certificate the section is only built (here in test mode,
    // where the key identifiers need no certificate).
    X509V3_CTX test;
    X509V3_set_ctx(&test, nullptr, nullptr, nullptr, nullptr, X509V3_CTX_TEST);
    EXPECT_EQ(1, X509V3_EXT_add_nconf(conf, &test, "exts", nullptr));
    EVP_PKEY_free(key);
    NCONF_free(conf);
}

// The e-mail addresses of a certificate: the subject's emailAddress entries
// (IA5String only), then the alternative names' e-mail entries, each once.
TEST_F(V3ConfCertTest, EmailAddressesOfACertificate) {
    X509 *cert = X509_new();
    EXPECT_EQ(nullptr, X509_get1_email(cert)) << "an empty certificate has none";
    X509_NAME *nm = X509_NAME_new();
    const auto *a = reinterpret_cast<const unsigned char *>("a@example.com");
    const auto *u = reinterpret_cast<const unsigned char *>("utf8@example.com");
    ASSERT_EQ(1, X509_NAME_add_entry_by_txt(nm, "emailAddress", V_ASN1_IA5STRING, a, -1, -1, 0));
    ASSERT_EQ(1, X509_NAME_add_entry_by_txt(nm, "emailAddress", V_ASN1_UTF8STRING, u, -1, -1, 0));
    ASSERT_EQ(1, X509_set_subject_name(cert, nm));
    X509_NAME_free(nm);
    CONF *conf = conf_of("[exts]\nsubjectAltName = email:b@example.com,email:a@example.com,DNS:x.example\n");
    X509V3_CTX ctx;
    X509V3_set_ctx(&ctx, nullptr, cert, nullptr, nullptr, 0);
    ASSERT_EQ(1, X509V3_EXT_add_nconf(conf, &ctx, "exts", cert));
    VELNOR_SK *emails = X509_get1_email(cert);
    ASSERT_NE(nullptr, emails);
    std::string all;
    for (int i = 0; i < VELNOR_sk_count(emails); i++)
        all += std::string(i ? "," : "") + static_cast<const char *>(VELNOR_sk_get(emails, i));
    EXPECT_EQ("a@example.com,b@example.com", all);
    X509_email_free(emails);
    X509_free(cert);
    NCONF_free(conf);
}

}  // namespace

// The chain checks on chains made at test time: the time comparisons and
// the validity boundary second (with a check time after 2038, which a 32-bit
// time would wrap), the extension checks (34, 37, 40, 79, 25, the strict
// checks 78 to 93, 26), the security level (67, 68), signatures up the chain
// (7, 32, 21, the anchor's own signature on request), name constraints along
// a chain with the subject-CN rule, the expected host, e-mail and IP
// address, and the fail-closed policy and RFC 3779 steps.  Each check runs
// on a context built by hand around the chain; its callback accepts every
// report and records it, so a case lists everything the check reports.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_check.h"
#include "dravik/x509_time.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_param.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_addr.h"
#include "dravik/x509v3_cache.h"
#include "internal/asn1_string.h"
#include "internal/err.h"
#include "internal/x509.h"
#include "internal/x509_vfy_check.h"
#include "cert_files.h"
#include "check_fixture.h"
#include "test_helpers.h"
#include "tracking_alloc.h"

namespace {

using vnrtest::chain::cert_ptr;
using vnrtest::chain::Key;
using vnrtest::chain::make;
using vnrtest::chain::Spec;
using vnrtest::check::add_raw_ext;
using vnrtest::check::Context;
using vnrtest::check::reports;
using vnrtest::check::resign;

using bytes = std::vector<unsigned char>;

// 2025-01-01 00:00:00 UTC and 2040-01-01 00:00:00 UTC.
constexpr int64_t k2025 = 1735689600;
constexpr int64_t k2040 = 2208988800;

class ChainCheck : public ::testing::Test {
protected:
    vnrtest::UnitOpener opener_;
};

ASN1_TIME *raw_time(int type, const char *text) {
    ASN1_STRING *t = ASN1_STRING_new_of_type(type);
    if (t != nullptr) ASN1_STRING_set(t, text, static_cast<int>(std::strlen(text)));
    return t;
}

// ---- Time comparisons -------------------------------------------------------

TEST_F(ChainCheck, CmpTimeStrictFormAndBoundary) {
    struct Row {
        int type;
        const char *text;
        int want;
    };
    const Row rows[] = {
        {V_ASN1_UTCTIME, "250101000000Z", -1},            // equal: at or before
        {V_ASN1_UTCTIME, "250101000001Z", 1},             // one second after
        {V_ASN1_UTCTIME, "241231235959Z", -1},
        {V_ASN1_GENERALIZEDTIME, "20250101000000Z", -1},
        {V_ASN1_GENERALIZEDTIME, "20250101000001Z", 1},
        {V_ASN1_UTCTIME, "2501010000Z", 0},               // seconds left out
        {V_ASN1_UTCTIME, "250101000000+0100", 0},         // local offset
        {V_ASN1_GENERALIZEDTIME, "20250101000000.5Z", 0}, // fraction
        {V_ASN1_GENERALIZEDTIME, "250101000000Z", 0},     // UTCTime length as GeneralizedTime
        {V_ASN1_UTCTIME, "2501010000x0Z", 0},
        {V_ASN1_OCTET_STRING, "250101000000Z", 0},
    };
    time_t ref = static_cast<time_t>(k2025);
    for (const Row &r : rows) {
        ASN1_TIME *t = raw_time(r.type, r.text);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(X509_cmp_time(t, &ref), r.want) << r.text;
        EXPECT_EQ(vnr_x509_cmp_time64(t, k2025), r.want) << r.text;
        ASN1_TIME_free(t);
    }
    ASN1_TIME *past = raw_time(V_ASN1_UTCTIME, "000101000000Z");
    EXPECT_EQ(X509_cmp_current_time(past), -1);
    ASN1_TIME_free(past);
}

// A reference after January 2038 compares whole on every leg.
TEST_F(ChainCheck, CmpTimeAfter2038) {
    ASN1_TIME *before = raw_time(V_ASN1_GENERALIZEDTIME, "20391231235959Z");
    ASN1_TIME *at = raw_time(V_ASN1_GENERALIZEDTIME, "20400101000000Z");
    ASN1_TIME *after = raw_time(V_ASN1_GENERALIZEDTIME, "20400101000001Z");
    EXPECT_EQ(vnr_x509_cmp_time64(before, k2040), -1);
    EXPECT_EQ(vnr_x509_cmp_time64(at, k2040), -1);
    EXPECT_EQ(vnr_x509_cmp_time64(after, k2040), 1);

    X509_VERIFY_PARAM *vpm = X509_VERIFY_PARAM_new();
    X509_VERIFY_PARAM_set_time(vpm, k2040);
    EXPECT_EQ(X509_cmp_timeframe(vpm, before, after), 0);
    EXPECT_EQ(X509_cmp_timeframe(vpm, after, nullptr), -1);
    EXPECT_EQ(X509_cmp_timeframe(vpm, nullptr, before), 1);
    X509_VERIFY_PARAM_set_flags(vpm, X509_V_FLAG_NO_CHECK_TIME);
    X509_VERIFY_PARAM_clear_flags(vpm, X509_V_FLAG_USE_CHECK_TIME);
    EXPECT_EQ(X509_cmp_timeframe(vpm, after, before), 0);
    X509_VERIFY_PARAM_free(vpm);
    ASN1_TIME_free(before);
    ASN1_TIME_free(at);
    ASN1_TIME_free(after);
}

// The comparison as it was first built, and as its description gives it:
// the reference made an ASN1_TIME (from 1970 in days and seconds, so that it
// holds past 2038 on every leg), then the difference in days and seconds.
// For times in the strict form only.
int allocating_cmp(const ASN1_TIME *s, int64_t ref) {
    int64_t days = ref / 86400, secs = ref % 86400;
    if (secs < 0) {
        secs += 86400;
        days -= 1;
    }
    ASN1_TIME *r = ASN1_TIME_adj(nullptr, 0, static_cast<int>(days), static_cast<long>(secs));
    if (r == nullptr) return 0;
    int day, sec;
    const int ok = ASN1_TIME_difference(&day, &sec, s, r);
    ASN1_TIME_free(r);
    if (!ok) return 0;
    return (day >= 0 && sec >= 0) ? -1 : 1;
}

// The UTCTime window's ends, the 32-bit ends, before 1970, the ends of the
// references a time can be compared with, and dates that do not exist.
TEST_F(ChainCheck, CmpTimeAcrossWindowAndRange) {
    struct Row {
        int type;
        const char *text;
        int64_t ref;
        int want;
    };
    const Row rows[] = {
        {V_ASN1_UTCTIME, "491231235959Z", 2524607999, -1},
        {V_ASN1_UTCTIME, "491231235959Z", 2524607998, 1},
        {V_ASN1_UTCTIME, "500101000000Z", -631152000, -1},
        {V_ASN1_UTCTIME, "500101000000Z", -631152001, 1},
        {V_ASN1_GENERALIZEDTIME, "20380119031408Z", 2147483648, -1},
        {V_ASN1_GENERALIZEDTIME, "20380119031408Z", 2147483647, 1},
        {V_ASN1_GENERALIZEDTIME, "21060207062816Z", 4294967296, -1},
        {V_ASN1_GENERALIZEDTIME, "21060207062816Z", 4294967295, 1},
        {V_ASN1_GENERALIZEDTIME, "19691231235959Z", -1, -1},
        {V_ASN1_GENERALIZEDTIME, "19691231235959Z", -2, 1},
        {V_ASN1_GENERALIZEDTIME, "00000101000000Z", k2025, -1},
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", k2025, 1},
        {V_ASN1_GENERALIZEDTIME, "19000101000000Z", -2208988800, -1},
        {V_ASN1_GENERALIZEDTIME, "19000101000000Z", -2208988801, 0},  // reference before 1900
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", 253402300799, -1},
        {V_ASN1_GENERALIZEDTIME, "99991231235959Z", 253402300800, 0},  // reference after 9999
        {V_ASN1_UTCTIME, "250230000000Z", k2025, 0},
        {V_ASN1_GENERALIZEDTIME, "20230229000000Z", k2025, 0},
        {V_ASN1_GENERALIZEDTIME, "20241301000000Z", k2025, 0},
        {V_ASN1_UTCTIME, "250101240000Z", k2025, 0},
    };
    for (const Row &r : rows) {
        SCOPED_TRACE(r.text);
        ASN1_TIME *t = raw_time(r.type, r.text);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(r.want, vnr_x509_cmp_time64(t, r.ref)) << r.ref;
        EXPECT_EQ(r.want, allocating_cmp(t, r.ref)) << r.ref;
        ASN1_TIME_free(t);
    }
}

// On random times and references, near each other and far apart, the
// comparison agrees with the allocating one.
TEST_F(ChainCheck, CmpTimeAgreesWithAllocatingPath) {
    std::mt19937_64 rng(20270104);
    std::uniform_int_distribution<int64_t> any(-2208988800, 253402300799);
    std::uniform_int_distribution<int64_t> near(-90000, 90000);
    for (int i = 0; i < 3000; i++) {
        const int64_t at = any(rng);
        const int64_t ref = (i % 2) ? any(rng) : at + near(rng) / ((i % 4) == 0 ? 10000 : 1);
        int64_t days = at / 86400, secs = at % 86400;
        if (secs < 0) {
            secs += 86400;
            days -= 1;
        }
        ASN1_TIME *t = ASN1_TIME_adj(nullptr, 0, static_cast<int>(days), static_cast<long>(secs));
        ASSERT_NE(t, nullptr);
        const int want = allocating_cmp(t, ref);
        ASSERT_EQ(want, vnr_x509_cmp_time64(t, ref)) << at << " " << ref;
        ASSERT_EQ(want == 0 ? 0 : (at <= ref ? -1 : 1), want) << at << " " << ref;
        ASN1_TIME_free(t);
    }
}

// The comparisons of a chain check allocate nothing.
TEST_F(ChainCheck, CmpTimeAllocatesNothing) {
    vnrtest::TrackingAllocator tracker([](const unsigned char *, size_t) {});
    vnrtest::UnitOpener fresh;
    ASSERT_TRUE(fresh.ok());
    ASSERT_EQ(1, tracker.install());
    ASN1_TIME *start = raw_time(V_ASN1_UTCTIME, "250101000000Z");
    ASN1_TIME *end = raw_time(V_ASN1_GENERALIZEDTIME, "20400101000001Z");
    X509_VERIFY_PARAM *vpm = X509_VERIFY_PARAM_new();
    ASSERT_TRUE(start != nullptr && end != nullptr && vpm != nullptr);
    X509_VERIFY_PARAM_set_time(vpm, k2040);
    tracker.forget_largest();
    EXPECT_EQ(-1, vnr_x509_cmp_time64(start, k2025));
    EXPECT_EQ(1, vnr_x509_cmp_time64(end, k2025));
    EXPECT_EQ(0, X509_cmp_timeframe(vpm, start, end));
    EXPECT_EQ(0u, tracker.largest());
    X509_VERIFY_PARAM_free(vpm);
    ASN1_TIME_free(start);
    ASN1_TIME_free(end);
}

TEST_F(ChainCheck, TimeAdjKeepsTypeOrChoosesByYear) {
    time_t ref = static_cast<time_t>(k2025);
    ASN1_TIME *utc = raw_time(V_ASN1_UTCTIME, "000101000000Z");
    ASSERT_EQ(X509_time_adj_ex(utc, 1, 61, &ref), utc);
    EXPECT_EQ(utc->type, V_ASN1_UTCTIME);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(utc->data), utc->length), "250102000101Z");
    ASN1_TIME *gen = raw_time(V_ASN1_GENERALIZEDTIME, "20000101000000Z");
    ASSERT_EQ(X509_time_adj(gen, -1, &ref), gen);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(gen->data), gen->length), "20241231235959Z");
    // A new time past 2049 is a GeneralizedTime.
    ASN1_TIME *fresh = X509_time_adj_ex(nullptr, 365 * 30, 0, &ref);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(fresh->type, V_ASN1_GENERALIZEDTIME);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(fresh->data), 4), "2054");
    // Now plus a day is after now.
    ASN1_TIME *now = X509_gmtime_adj(nullptr, 86400);
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(X509_cmp_current_time(now), 1);
    for (ASN1_TIME *t : {utc, gen, fresh, now}) ASN1_TIME_free(t);
}

// Keys that carry their parameters need nothing from the chain; a
// certificate without a key, or a chain without one, is refused.
TEST_F(ChainCheck, PubkeyParametersFromTheChain) {
    Key key;
    cert_ptr with_key = make({.subject = "K"}, key.get());
    cert_ptr no_key(X509_new());
    struct Row {
        std::vector<X509 *> chain;
        EVP_PKEY *pkey;
        int want;
        uint32_t reason;
    };
    const Row rows[] = {
        {{with_key.get()}, nullptr, 1, 0},
        {{with_key.get()}, key.get(), 1, 0},
        {{no_key.get(), with_key.get()}, nullptr, 0, X509_R_UNABLE_TO_GET_CERTS_PUBLIC_KEY},
        {{}, nullptr, 0, X509_R_UNABLE_TO_FIND_PARAMETERS_IN_CHAIN},
    };
    for (const Row &r : rows) {
        VELNOR_SK *sk = vnrtest::chain::stack_of(r.chain);
        ERR_clear_queue();
        EXPECT_EQ(X509_get_pubkey_parameters(r.pkey, sk), r.want);
        // The reason is the last entry (reading an absent key may queue one
        // before it).
        uint32_t last = 0;
        for (uint32_t c; (c = ERR_take_oldest_code()) != 0;) last = c;
        EXPECT_EQ(last, r.reason ? vnr_err_pack(ERR_LIB_X509, static_cast<int>(r.reason)) : 0u);
        VELNOR_sk_destroy(sk);
    }
    ERR_clear_queue();
}

// ---- Validity periods ---------------------------------------------------------

TEST_F(ChainCheck, CertTimeBoundarySecondAndMalformedFields) {
    Key key;
    struct Row {
        const char *not_before;
        const char *not_after;
        int64_t check_time;
        reports want;
    };
    const Row rows[] = {
        {"20200101000000Z", "20250101000000Z", k2025, {{X509_V_ERR_CERT_HAS_EXPIRED, 3}}},
        {"20200101000000Z", "20250101000001Z", k2025, {}},
        {"20250101000000Z", "20300101000000Z", k2025, {}},
        {"20250101000001Z", "20300101000000Z", k2025, {{X509_V_ERR_CERT_NOT_YET_VALID, 3}}},
        // Valid only in 2039-2041: a wrapped 32-bit check time would be 1903.
        {"20390101000000Z", "20410101000000Z", k2040, {}},
        {"20410101000000Z", "20420101000000Z", k2040, {{X509_V_ERR_CERT_NOT_YET_VALID, 3}}},
    };
    for (const Row &r : rows) {
        cert_ptr x = make({.subject = "T", .not_before = r.not_before, .not_after = r.not_after}, key.get());
        ASSERT_TRUE(x);
        Context ctx({x.get()});
        X509_VERIFY_PARAM_set_time(ctx.param(), r.check_time);
        EXPECT_EQ(vnr_x509_check_cert_time(ctx.get(), x.get(), 3), 1);
        EXPECT_EQ(ctx.seen(), r.want) << r.not_before << " " << r.not_after;
        // Silent: no report, 0 at the first problem.
        Context silent({x.get()});
        X509_VERIFY_PARAM_set_time(silent.param(), r.check_time);
        EXPECT_EQ(vnr_x509_check_cert_time(silent.get(), x.get(), -1), r.want.empty() ? 1 : 0);
        EXPECT_TRUE(silent.seen().empty());
        EXPECT_EQ(silent->error, X509_V_OK);
    }

    // Malformed fields report 13 and 14; with no time check nothing is read.
    cert_ptr x = make({.subject = "T"}, key.get());
    // The setters refuse such a time: the fields are overwritten in place.
    ASSERT_EQ(ASN1_STRING_set(x->cert_info.validity.notBefore, "2001010000Z", 11), 1);
    ASSERT_EQ(ASN1_STRING_set(x->cert_info.validity.notAfter, "20300101000000+0100", 19), 1);
    Context ctx({x.get()});
    X509_VERIFY_PARAM_set_time(ctx.param(), k2025);
    EXPECT_EQ(vnr_x509_check_cert_time(ctx.get(), x.get(), 0), 1);
    EXPECT_EQ(ctx.seen(), (reports{{X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD, 0},
                                   {X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD, 0}}));
    Context off({x.get()});
    X509_VERIFY_PARAM_set_flags(off.param(), X509_V_FLAG_NO_CHECK_TIME);
    EXPECT_EQ(vnr_x509_check_cert_time(off.get(), x.get(), 0), 1);
    EXPECT_TRUE(off.seen().empty());
    // A refused report stops the check.
    Context refused({x.get()});
    refused.rec().accept = false;
    X509_VERIFY_PARAM_set_time(refused.param(), k2025);
    EXPECT_EQ(vnr_x509_check_cert_time(refused.get(), x.get(), 0), 0);
    EXPECT_EQ(refused.seen().size(), 1u);
}

// ---- Extensions, CA rules, strict checks, purposes, path lengths ---------------

// A three-certificate chain that passes the strict checks: key identifiers,
// critical basic constraints, key usages and an alternative name.
struct StrictChain {
    Key root_key, inter_key, leaf_key;
    cert_ptr root, inter, leaf;

    // Per-certificate changes made before signing (null: none).
    using edit = void (*)(X509 *);
    explicit StrictChain(edit leaf_edit = nullptr, edit inter_edit = nullptr, edit root_edit = nullptr) {
        root = make({.subject = "Root", .ca = 1, .key_usage = "critical,keyCertSign,cRLSign"}, root_key.get());
        inter = make({.subject = "Inter", .issuer = "Root", .ca = 1, .key_usage = "critical,keyCertSign,cRLSign"},
                     inter_key.get(), root_key.get());
        leaf = make({.subject = "Leaf", .issuer = "Inter", .ca = 0, .key_usage = "critical,digitalSignature"},
                    leaf_key.get(), inter_key.get());
        // SKID 04 01 0N on each, AKID 30 03 80 01 0N naming the issuer's.
        add_raw_ext(root.get(), "2.5.29.14", false, {0x04, 0x01, 0x01});
        add_raw_ext(inter.get(), "2.5.29.14", false, {0x04, 0x01, 0x02});
        add_raw_ext(inter.get(), "2.5.29.35", false, {0x30, 0x03, 0x80, 0x01, 0x01});
        add_raw_ext(leaf.get(), "2.5.29.35", false, {0x30, 0x03, 0x80, 0x01, 0x02});
        vnrtest::chain::add_ext(leaf.get(), "subjectAltName", "DNS:leaf.example");
        if (leaf_edit) leaf_edit(leaf.get());
        if (inter_edit) inter_edit(inter.get());
        if (root_edit) root_edit(root.get());
        resign(root.get(), root_key.get());
        resign(inter.get(), root_key.get());
        resign(leaf.get(), inter_key.get());
    }
    std::vector<X509 *> chain() const { return {leaf.get(), inter.get(), root.get()}; }
};

// A chain, the verification flags, and what a check reports on it.
struct ChainRow {
    const char *name;
    std::vector<X509 *> chain;
    unsigned long flags;
    reports want;
};

reports check_extensions(const std::vector<X509 *> &chain, unsigned long flags, int purpose = 0) {
    Context ctx(chain, static_cast<int>(chain.size()) - 1);
    X509_VERIFY_PARAM_set_flags(ctx.param(), flags);
    if (purpose) X509_VERIFY_PARAM_set_purpose(ctx.param(), purpose);
    EXPECT_EQ(vnr_x509_check_extensions(ctx.get()), 1);
    return ctx.seen();
}

TEST_F(ChainCheck, StrictChecksEachReportTheirCode) {
    struct Row {
        const char *name;
        StrictChain::edit leaf, inter, root;
        reports want;
        reports lax = {};  // without X509_V_FLAG_X509_STRICT
    };
    auto empty_subject = [](X509 *x) {
        X509_NAME *n = X509_NAME_new();
        X509_set_subject_name(x, n);
        X509_NAME_free(n);
    };
    const Row rows[] = {
        {"clean", nullptr, nullptr, nullptr, {}},
        {"pathlen on a non-CA",
         [](X509 *x) {
             vnrtest::check::del_ext(x, 87);
             vnrtest::chain::add_ext(x, "basicConstraints", "critical,CA:FALSE,pathlen:1");
         },
         // Its key usage lacks keyCertSign too.
         nullptr, nullptr, {{X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA, 0}, {X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN, 0}}},
        {"pathlen without keyCertSign", nullptr,
         [](X509 *x) {
             vnrtest::check::del_ext(x, 87);
             vnrtest::check::del_ext(x, 83);
             vnrtest::chain::add_ext(x, "basicConstraints", "critical,CA:TRUE,pathlen:1");
             vnrtest::chain::add_ext(x, "keyUsage", "critical,cRLSign");
         },
         // Without keyCertSign it is no CA either (X509_check_ca 0).
         nullptr, {{X509_V_ERR_INVALID_CA, 1}, {X509_V_ERR_PATHLEN_WITHOUT_KU_KEY_CERT_SIGN, 1}},
         {{X509_V_ERR_INVALID_CA, 1}}},
        {"CA basic constraints not critical", nullptr,
         [](X509 *x) {
             vnrtest::check::del_ext(x, 87);
             vnrtest::chain::add_ext(x, "basicConstraints", "CA:TRUE");
         },
         nullptr, {{X509_V_ERR_CA_BCONS_NOT_CRITICAL, 1}}},
        {"CA without key usage", nullptr, [](X509 *x) { vnrtest::check::del_ext(x, 83); },
         nullptr, {{X509_V_ERR_CA_CERT_MISSING_KEY_USAGE, 1}}},
        {"keyCertSign on a non-CA",
         [](X509 *x) {
             vnrtest::check::del_ext(x, 83);
             vnrtest::chain::add_ext(x, "keyUsage", "critical,digitalSignature,keyCertSign");
         },
         nullptr, nullptr, {{X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA, 0}}},
        {"empty issuer",
         [](X509 *x) {
             X509_NAME *n = X509_NAME_new();
             X509_set_issuer_name(x, n);
             X509_NAME_free(n);
         },
         nullptr, nullptr, {{X509_V_ERR_ISSUER_NAME_EMPTY, 0}}},
        {"CA with an empty subject", nullptr, empty_subject, nullptr, {{X509_V_ERR_SUBJECT_NAME_EMPTY, 1}}},
        {"empty subject, alternative names not critical", empty_subject, nullptr, nullptr,
         {{X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL, 0}}},
        {"empty alternative names",
         [](X509 *x) {
             vnrtest::check::del_ext(x, 85);
             add_raw_ext(x, "2.5.29.17", false, {0x30, 0x00});
         },
         nullptr, nullptr, {{X509_V_ERR_EMPTY_SUBJECT_ALT_NAME, 0}}},
        // Key identifiers are not among the extensions that may be
        // critical, so a critical one is an unhandled critical extension
        // first (and the fill of the cache stops there).
        {"critical authority key id",
         [](X509 *x) {
             vnrtest::check::del_ext(x, 90);
             add_raw_ext(x, "2.5.29.35", true, {0x30, 0x03, 0x80, 0x01, 0x02});
         },
         nullptr, nullptr, {{X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, 0}},
         {{X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, 0}}},
        {"critical subject key id", nullptr,
         [](X509 *x) {
             vnrtest::check::del_ext(x, 82);
             add_raw_ext(x, "2.5.29.14", true, {0x04, 0x01, 0x02});
         },
         nullptr, {{X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, 1}}, {{X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, 1}}},
        {"no authority key id below the top", [](X509 *x) { vnrtest::check::del_ext(x, 90); },
         nullptr, nullptr, {{X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER, 0}}},
        {"CA without subject key id", nullptr, nullptr,
         [](X509 *x) { vnrtest::check::del_ext(x, 82); },
         {{X509_V_ERR_MISSING_SUBJECT_KEY_IDENTIFIER, 2}}},
    };
    for (const Row &r : rows) {
        StrictChain c(r.leaf, r.inter, r.root);
        ASSERT_TRUE(c.leaf && c.inter && c.root) << r.name;
        EXPECT_EQ(check_extensions(c.chain(), X509_V_FLAG_X509_STRICT), r.want) << r.name;
        EXPECT_EQ(check_extensions(c.chain(), 0), r.lax) << r.name;
    }

    // Version 1 with extensions (signing makes a certificate with
    // extensions version 3, so the version is set back after it).
    {
        StrictChain c;
        X509_set_version(c.leaf.get(), 0);
        EXPECT_EQ(check_extensions(c.chain(), X509_V_FLAG_X509_STRICT),
                  (reports{{X509_V_ERR_EXTENSIONS_REQUIRE_VERSION_3, 0}}));
    }

    // The signature algorithm inside the signed part differs from the outer
    // one (RFC 5280 4.1.1.2).
    StrictChain c;
    X509_ALGOR_assign(&c.leaf->cert_info.signature, OBJ_txt2obj("1.2.840.113549.1.1.11", 1), V_ASN1_NULL, nullptr);
    EXPECT_EQ(check_extensions(c.chain(), X509_V_FLAG_X509_STRICT),
              (reports{{X509_V_ERR_SIGNATURE_ALGORITHM_INCONSISTENCY, 0}}));
}

TEST_F(ChainCheck, CriticalProxyCaAndPathLength) {
    Key rk, ik, ik2, lk;
    cert_ptr root = make({.subject = "Root", .ca = 1, .pathlen = 0}, rk.get());
    cert_ptr inter = make({.subject = "Inter", .issuer = "Root", .ca = 1}, ik.get(), rk.get());
    cert_ptr leaf = make({.subject = "Leaf", .issuer = "Inter"}, lk.get(), ik.get());
    // A critical extension nothing handles (RFC 5280 4.2).
    cert_ptr crit = make({.subject = "Leaf", .issuer = "Inter"}, lk.get(), ik.get());
    add_raw_ext(crit.get(), "1.3.6.1.4.1.55555.1", true, {0x05, 0x00});
    // A CA by key usage alone (X509_check_ca 4), not by basic constraints.
    cert_ptr ku_ca = make({.subject = "Inter", .issuer = "Root", .key_usage = "keyCertSign"}, ik2.get(), rk.get());
    // A proxy certificate, issued by the end entity.
    cert_ptr proxy = make({.subject = "Proxy", .issuer = "Leaf"}, lk.get(), lk.get());
    X509_set_proxy_flag(proxy.get());

    const ChainRow rows[] = {
        {"unhandled critical", {crit.get(), inter.get()}, 0, {{X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION, 0}}},
        {"unhandled critical ignored", {crit.get(), inter.get()}, X509_V_FLAG_IGNORE_CRITICAL, {}},
        // Path length 0 on the root at index 2 above an intermediate.
        {"path length exceeded", {leaf.get(), inter.get(), root.get()}, 0, {{X509_V_ERR_PATH_LENGTH_EXCEEDED, 2}}},
        {"path length 0 with the root as issuer", {leaf.get(), root.get()}, 0, {}},
        // An older CA form passes at the top only, and not under strict.
        {"key-usage CA at the top", {leaf.get(), ku_ca.get()}, 0, {}},
        {"key-usage CA below the top", {leaf.get(), ku_ca.get(), root.get()}, 0,
         {{X509_V_ERR_INVALID_CA, 1}, {X509_V_ERR_PATH_LENGTH_EXCEEDED, 2}}},
        // Strict: 79 for the older form, and the leaf lacks an authority key
        // id, the key-usage CA (no basic constraints, so no CA) has
        // keyCertSign.
        {"key-usage CA at the top, strict", {leaf.get(), ku_ca.get()}, X509_V_FLAG_X509_STRICT,
         {{X509_V_ERR_MISSING_AUTHORITY_KEY_IDENTIFIER, 0},
          {X509_V_ERR_INVALID_CA, 1},
          {X509_V_ERR_KU_KEY_CERT_SIGN_INVALID_FOR_NON_CA, 1}}},
        {"proxy not allowed", {proxy.get(), leaf.get()}, 0, {{X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED, 0}}},
        {"proxy allowed", {proxy.get(), leaf.get(), inter.get()}, X509_V_FLAG_ALLOW_PROXY_CERTS, {}},
        // Above a proxy only a non-CA may stand.
        {"CA above a proxy", {proxy.get(), inter.get()}, X509_V_FLAG_ALLOW_PROXY_CERTS,
         {{X509_V_ERR_INVALID_NON_CA, 1}}},
    };
    for (const ChainRow &r : rows) EXPECT_EQ(check_extensions(r.chain, r.flags), r.want) << r.name;
}

TEST_F(ChainCheck, PurposeFromExtendedKeyUsage) {
    Key rk, lk;
    cert_ptr root = make({.subject = "Root", .ca = 1}, rk.get());
    cert_ptr client = make({.subject = "C", .issuer = "Root", .ext_key_usage = "clientAuth"}, lk.get(), rk.get());
    cert_ptr server = make({.subject = "S", .issuer = "Root", .ext_key_usage = "serverAuth"}, lk.get(), rk.get());
    EXPECT_EQ(check_extensions({client.get(), root.get()}, 0, X509_PURPOSE_SSL_SERVER),
              (reports{{X509_V_ERR_INVALID_PURPOSE, 0}}));
    EXPECT_EQ(check_extensions({server.get(), root.get()}, 0, X509_PURPOSE_SSL_SERVER), reports{});
}

// RFC 5480 2.1.1: a key with explicit curve parameters (the German CSCA
// root uses brainpool parameters written out) is refused in a chain of more
// than one certificate.
TEST_F(ChainCheck, ExplicitCurveParameters) {
    const std::string dir = VNR_BOTAN_X509_DATA;
    auto load = [](const std::string &path) {
        const bytes der = certfiles::der_of(path);
        const unsigned char *p = der.data();
        return cert_ptr(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    };
    cert_ptr csca = load(dir + "/ecc/CSCA.CSCA.csca-germany.1.der");
    cert_ptr named = load(dir + "/ecc/isrg-root-x2.der");
    ASSERT_TRUE(csca && named);
    ASSERT_NE(X509_get0_pubkey(csca.get()), nullptr);
    EXPECT_EQ(check_extensions({csca.get(), named.get()}, 0), (reports{{X509_V_ERR_EC_KEY_EXPLICIT_PARAMS, 0}}));
    EXPECT_EQ(check_extensions({named.get(), csca.get()}, 0), (reports{{X509_V_ERR_EC_KEY_EXPLICIT_PARAMS, 1}}));
    EXPECT_EQ(check_extensions({csca.get()}, 0), reports{});
}

// ---- Security level ------------------------------------------------------------

TEST_F(ChainCheck, AuthLevelKeysAndSignatures) {
    // Ed25519 gives 128 bits for keys and signatures, RSA-2048 keys 112 and
    // RSA with SHA-256 signatures 128.
    Key rk("RSA"), ik, lk;
    ASSERT_NE(rk.get(), nullptr);
    ASSERT_EQ(EVP_PKEY_get_security_bits(rk.get()), 112);
    cert_ptr root = make({.subject = "Root", .ca = 1}, rk.get());
    cert_ptr inter = make({.subject = "Inter", .issuer = "Root", .ca = 1}, ik.get(), rk.get());
    cert_ptr leaf = make({.subject = "Leaf", .issuer = "Inter"}, lk.get(), ik.get());
    std::vector<X509 *> chain = {leaf.get(), inter.get(), root.get()};
    const reports all = {{X509_V_ERR_CA_MD_TOO_WEAK, 0},
                         {X509_V_ERR_CA_KEY_TOO_SMALL, 1},
                         {X509_V_ERR_CA_MD_TOO_WEAK, 1},
                         {X509_V_ERR_CA_KEY_TOO_SMALL, 2}};
    struct Row {
        int level;
        reports want;
    };
    const Row rows[] = {
        {-1, {}},
        {0, {}},
        {2, {}},
        // 128 bits: the anchor's key; the target's key is not this check's.
        {3, {{X509_V_ERR_CA_KEY_TOO_SMALL, 2}}},
        // 192 bits: every key above the target, every signature below the
        // top; a level above 5 counts as 5.
        {4, all},
        {9, all},
    };
    for (const Row &r : rows) {
        Context ctx(chain, 2);
        X509_VERIFY_PARAM_set_auth_level(ctx.param(), r.level);
        EXPECT_EQ(vnr_x509_check_auth_level(ctx.get()), 1);
        EXPECT_EQ(ctx.seen(), r.want) << r.level;
    }
}

// ---- Signatures up the chain ---------------------------------------------------

TEST_F(ChainCheck, InternalVerifySignaturesAndTimes) {
    Key rk, ik, lk;
    cert_ptr root = make({.subject = "Root", .ca = 1}, rk.get());
    cert_ptr inter = make({.subject = "Inter", .issuer = "Root", .ca = 1}, ik.get(), rk.get());
    cert_ptr leaf = make({.subject = "Leaf", .issuer = "Inter"}, lk.get(), ik.get());
    cert_ptr expired = make({.subject = "Inter", .issuer = "Root", .not_after = "20210101000000Z", .ca = 1},
                            ik.get(), rk.get());
    cert_ptr no_certsign = make({.subject = "Inter", .issuer = "Root", .ca = 1, .key_usage = "digitalSignature"},
                                ik.get(), rk.get());
    cert_ptr flipped = make({.subject = "Leaf", .issuer = "Inter"}, lk.get(), ik.get());
    flipped->signature.data[3] ^= 0x01;
    cert_ptr bad_root = make({.subject = "Root", .ca = 1}, rk.get());
    bad_root->signature.data[0] ^= 0x80;

    const ChainRow rows[] = {
        {"good", {leaf.get(), inter.get(), root.get()}, 0, {}},
        {"flipped signature bit", {flipped.get(), inter.get(), root.get()}, 0,
         {{X509_V_ERR_CERT_SIGNATURE_FAILURE, 0}}},
        {"expired intermediate", {leaf.get(), expired.get(), root.get()}, 0, {{X509_V_ERR_CERT_HAS_EXPIRED, 1}}},
        {"issuer without keyCertSign", {leaf.get(), no_certsign.get(), root.get()}, 0,
         {{X509_V_ERR_KEYUSAGE_NO_CERTSIGN, 1}}},
        // The anchor's own signature only on request.
        {"bad self-signature unchecked", {leaf.get(), inter.get(), bad_root.get()}, 0, {}},
        // A trusted intermediate ends a partial chain: its own signature is
        // not checked.
        {"partial chain ends at the intermediate", {leaf.get(), inter.get()}, X509_V_FLAG_PARTIAL_CHAIN, {}},
        {"top not self-issued", {leaf.get(), inter.get()}, 0, {}},
        {"lone leaf", {leaf.get()}, 0, {{X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE, 0}}},
    };
    for (const ChainRow &r : rows) {
        Context ctx(r.chain, static_cast<int>(r.chain.size()));
        X509_VERIFY_PARAM_set_time(ctx.param(), k2025);
        X509_VERIFY_PARAM_set_flags(ctx.param(), r.flags);
        EXPECT_EQ(vnr_x509_internal_verify(ctx.get()), 1) << r.name;
        EXPECT_EQ(ctx.seen(), r.want) << r.name;
        // A callback that accepts keeps the error set.
        EXPECT_EQ(ctx->error, r.want.empty() ? X509_V_OK : r.want.back().first) << r.name;
    }
    // The bad self-signature of the anchor with the check asked for.
    Context ss({leaf.get(), inter.get(), bad_root.get()}, 2);
    X509_VERIFY_PARAM_set_time(ss.param(), k2025);
    X509_VERIFY_PARAM_set_flags(ss.param(), X509_V_FLAG_CHECK_SS_SIGNATURE);
    EXPECT_EQ(vnr_x509_internal_verify(ss.get()), 1);
    EXPECT_EQ(ss.seen(), (reports{{X509_V_ERR_CERT_SIGNATURE_FAILURE, 2}}));
    // A refusing callback stops at the first report.
    Context stop({flipped.get(), expired.get(), root.get()}, 2);
    stop.rec().accept = false;
    X509_VERIFY_PARAM_set_time(stop.param(), k2025);
    EXPECT_EQ(vnr_x509_internal_verify(stop.get()), 0);
    EXPECT_EQ(stop.seen(), (reports{{X509_V_ERR_CERT_HAS_EXPIRED, 1}}));
}

// ---- Name constraints along a chain --------------------------------------------

TEST_F(ChainCheck, NameConstraintsAlongTheChain) {
    Key rk, ik, lk;
    cert_ptr root = make({.subject = "Root", .ca = 1}, rk.get());
    cert_ptr inter = make({.subject = "Inter", .issuer = "Root", .ca = 1}, ik.get(), rk.get());
    ASSERT_TRUE(vnrtest::chain::add_ext(inter.get(), "nameConstraints",
                                        "critical,permitted;DNS:.example.com,excluded;DNS:bad.example.com"));
    resign(inter.get(), rk.get());
    auto leaf_with = [&](const char *cn, const char *san) {
        cert_ptr x = make({.subject = cn, .issuer = "Inter"}, lk.get(), ik.get());
        if (san != nullptr) vnrtest::chain::add_ext(x.get(), "subjectAltName", san);
        resign(x.get(), ik.get());
        return x;
    };
    struct Row {
        const char *cn;
        const char *san;
        unsigned int hostflags;
        int want;  // error reported at depth 0, or 0
    };
    const Row rows[] = {
        {"Leaf", "DNS:www.example.com", 0, 0},
        {"Leaf", "DNS:www.other.com", 0, X509_V_ERR_PERMITTED_VIOLATION},
        {"Leaf", "DNS:x.bad.example.com", 0, X509_V_ERR_EXCLUDED_VIOLATION},
        // The subject CN counts as a host name without a DNS alternative
        // name, unless the host flags forbid subject checks.
        {"www.other.com", nullptr, 0, X509_V_ERR_PERMITTED_VIOLATION},
        {"www.other.com", nullptr, X509_CHECK_FLAG_NEVER_CHECK_SUBJECT, 0},
        {"www.other.com", "DNS:www.example.com", 0, 0},
        {"www.other.com", "DNS:www.example.com", X509_CHECK_FLAG_ALWAYS_CHECK_SUBJECT, X509_V_ERR_PERMITTED_VIOLATION},
        {"www.other.com", "IP:192.0.2.1", 0, X509_V_ERR_PERMITTED_VIOLATION},
        {"localhost", nullptr, 0, 0},
        // A wildcard could stand for the excluded bad.example.com.
        {"Leaf", "DNS:*.example.com", 0, X509_V_ERR_EXCLUDED_VIOLATION},
        {"*.example.com", nullptr, 0, X509_V_ERR_EXCLUDED_VIOLATION},
        {"*.other.com", nullptr, 0, X509_V_ERR_PERMITTED_VIOLATION},
    };
    for (const Row &r : rows) {
        cert_ptr leaf = leaf_with(r.cn, r.san);
        Context ctx({leaf.get(), inter.get(), root.get()}, 2);
        X509_VERIFY_PARAM_set_hostflags(ctx.param(), r.hostflags);
        EXPECT_EQ(vnr_x509_check_name_constraints(ctx.get()), 1);
        EXPECT_EQ(ctx.seen(), (r.want ? reports{{r.want, 0}} : reports{})) << r.cn << " " << (r.san ? r.san : "");
    }

    // The constraints bind the intermediates below too, but not a
    // self-issued one; an intermediate outside them is reported.
    cert_ptr sub = make({.subject = "Sub", .issuer = "Inter", .ca = 1}, lk.get(), ik.get());
    vnrtest::chain::add_ext(sub.get(), "subjectAltName", "DNS:sub.other.com");
    resign(sub.get(), ik.get());
    cert_ptr leaf2 = make({.subject = "Leaf", .issuer = "Sub"}, rk.get(), lk.get());
    vnrtest::chain::add_ext(leaf2.get(), "subjectAltName", "DNS:a.example.com");
    resign(leaf2.get(), lk.get());
    Context ctx({leaf2.get(), sub.get(), inter.get(), root.get()}, 3);
    EXPECT_EQ(vnr_x509_check_name_constraints(ctx.get()), 1);
    EXPECT_EQ(ctx.seen(), (reports{{X509_V_ERR_PERMITTED_VIOLATION, 1}}));
    cert_ptr self_issued = make({.subject = "Inter", .issuer = "Inter", .ca = 1}, lk.get(), ik.get());
    vnrtest::chain::add_ext(self_issued.get(), "subjectAltName", "DNS:sub.other.com");
    resign(self_issued.get(), ik.get());
    Context si({leaf2.get(), self_issued.get(), inter.get(), root.get()}, 3);
    EXPECT_EQ(vnr_x509_check_name_constraints(si.get()), 1);
    EXPECT_TRUE(si.seen().empty());
}

TEST_F(ChainCheck, ProxySubjectNames) {
    Key ik, lk, pk;
    cert_ptr inter = make({.subject = "Inter", .ca = 1}, ik.get());
    cert_ptr leaf = make({.subject = "Leaf", .issuer = "Inter"}, lk.get(), ik.get());
    auto proxy_with = [&](const std::vector<std::pair<const char *, int>> &entries) {
        cert_ptr x = make({.subject = "P", .issuer = "Leaf"}, pk.get(), lk.get());
        X509_NAME *n = X509_NAME_new();
        for (const auto &[value, set] : entries) {
            const bool cn = std::strcmp(value, "proxy") == 0 || std::strcmp(value, "Leaf") == 0;
            X509_NAME_add_entry_by_txt(n, cn ? "CN" : "O", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(value),
                                       -1, -1, set);
        }
        X509_set_subject_name(x.get(), n);
        X509_NAME_free(n);
        X509_set_proxy_flag(x.get());
        return x;
    };
    struct Row {
        const char *name;
        std::vector<std::pair<const char *, int>> subject;
        bool ok;
    };
    const Row rows[] = {
        {"issuer plus a CN", {{"Leaf", 0}, {"proxy", 0}}, true},
        {"only one entry", {{"proxy", 0}}, false},
        {"last entry not a CN", {{"Leaf", 0}, {"org", 0}}, false},
        {"last entry in the same RDN", {{"Leaf", 0}, {"proxy", -1}}, false},
        {"two more entries", {{"Leaf", 0}, {"org", 0}, {"proxy", 0}}, false},
    };
    for (const Row &r : rows) {
        cert_ptr proxy = proxy_with(r.subject);
        Context ctx({proxy.get(), leaf.get(), inter.get()}, 2);
        EXPECT_EQ(vnr_x509_check_name_constraints(ctx.get()), 1) << r.name;
        EXPECT_EQ(ctx.seen(), (r.ok ? reports{} : reports{{X509_V_ERR_PROXY_SUBJECT_NAME_VIOLATION, 0}})) << r.name;
    }
}

// ---- The expected identity -----------------------------------------------------

TEST_F(ChainCheck, ExpectedHostEmailAndAddress) {
    Key key;
    cert_ptr leaf = make({.subject = "Leaf"}, key.get());
    vnrtest::chain::add_ext(leaf.get(), "subjectAltName", "DNS:www.example.com,email:me@example.com,IP:192.0.2.7");
    resign(leaf.get(), key.get());
    const unsigned char ip_ok[4] = {192, 0, 2, 7};
    const unsigned char ip_bad[4] = {192, 0, 2, 8};
    struct Row {
        const char *host;
        const char *host2;
        const char *email;
        const unsigned char *ip;
        reports want;
    };
    const Row rows[] = {
        {"www.example.com", nullptr, "me@example.com", ip_ok, {}},
        {"other.example", "www.example.com", nullptr, nullptr, {}},
        {"other.example", nullptr, nullptr, nullptr, {{X509_V_ERR_HOSTNAME_MISMATCH, 0}}},
        {nullptr, nullptr, "you@example.com", nullptr, {{X509_V_ERR_EMAIL_MISMATCH, 0}}},
        {nullptr, nullptr, nullptr, ip_bad, {{X509_V_ERR_IP_ADDRESS_MISMATCH, 0}}},
        {"other.example", nullptr, "you@example.com", ip_bad,
         {{X509_V_ERR_HOSTNAME_MISMATCH, 0}, {X509_V_ERR_EMAIL_MISMATCH, 0}, {X509_V_ERR_IP_ADDRESS_MISMATCH, 0}}},
    };
    for (const Row &r : rows) {
        Context ctx({leaf.get()});
        if (r.host) X509_VERIFY_PARAM_set1_host(ctx.param(), r.host, 0);
        if (r.host2) X509_VERIFY_PARAM_add1_host(ctx.param(), r.host2, 0);
        if (r.email) X509_VERIFY_PARAM_set1_email(ctx.param(), r.email, 0);
        if (r.ip) X509_VERIFY_PARAM_set1_ip(ctx.param(), r.ip, 4);
        EXPECT_EQ(vnr_x509_check_id(ctx.get()), 1);
        EXPECT_EQ(ctx.seen(), r.want) << (r.host ? r.host : "-");
        // The matching host is left as the peer name.
        if (r.want.empty() && r.host) {
            EXPECT_STREQ(X509_VERIFY_PARAM_get0_peername(ctx.param()), "www.example.com");
        }
    }
}

// ---- Policy and RFC 3779 until their code lands -------------------------------

TEST_F(ChainCheck, PolicyAndResourceStepsFailClosed) {
    Key rk, lk;
    cert_ptr root = make({.subject = "Root", .ca = 1}, rk.get());
    cert_ptr leaf = make({.subject = "Leaf", .issuer = "Root"}, lk.get(), rk.get());
    {
        // A leaf without policies passes unless explicit policy is
        // required; then the callback sees "no explicit policy" without a
        // certificate.
        Context ctx({leaf.get(), root.get()});
        ctx.rec().accept = false;
        EXPECT_EQ(vnr_x509_check_policy(ctx.get()), 1);
        X509_VERIFY_PARAM_set_flags(ctx->param, X509_V_FLAG_EXPLICIT_POLICY);
        EXPECT_EQ(vnr_x509_check_policy(ctx.get()), 0);
        EXPECT_EQ(ctx->error, X509_V_ERR_NO_EXPLICIT_POLICY);
        EXPECT_EQ(ctx->current_cert, nullptr);
    }
    {
        // A child context (a revocation-list issuer's path) skips the step.
        Context parent({root.get()});
        Context child({leaf.get(), root.get()});
        child->parent = parent.get();
        EXPECT_EQ(vnr_x509_check_policy(child.get()), 1);
        child->parent = nullptr;
    }
    // sbgp-ipAddrBlock (1.3.6.1.5.5.7.1.7) and sbgp-autonomousSysNum
    // (1.3.6.1.5.5.7.1.8) cannot be shown to nest yet: 46.
    cert_ptr addr = make({.subject = "Leaf", .issuer = "Root"}, lk.get(), rk.get());
    add_raw_ext(addr.get(), "1.3.6.1.5.5.7.1.7", true, {0x30, 0x00});
    cert_ptr asid = make({.subject = "Root", .ca = 1}, rk.get());
    add_raw_ext(asid.get(), "1.3.6.1.5.5.7.1.8", true, {0x30, 0x00});
    struct Row {
        std::vector<X509 *> chain;
        reports addr_want, asid_want;
    };
    const Row rows[] = {
        {{leaf.get(), root.get()}, {}, {}},
        {{addr.get(), root.get()}, {{X509_V_ERR_UNNESTED_RESOURCE, 0}}, {}},
        {{leaf.get(), asid.get()}, {}, {{X509_V_ERR_UNNESTED_RESOURCE, 1}}},
    };
    for (const Row &r : rows) {
        Context a(r.chain);
        EXPECT_EQ(X509v3_addr_validate_path(a.get()), 1);
        EXPECT_EQ(a.seen(), r.addr_want);
        Context s(r.chain);
        EXPECT_EQ(X509v3_asid_validate_path(s.get()), 1);
        EXPECT_EQ(s.seen(), r.asid_want);
    }
    Context refused({addr.get(), root.get()});
    refused.rec().accept = false;
    EXPECT_EQ(X509v3_addr_validate_path(refused.get()), 0);
}

}  // namespace

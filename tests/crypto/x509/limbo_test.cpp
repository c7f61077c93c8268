// x509-limbo's path-validation cases (tests/data/vectors/limbo/: the
// rfc5280::, pathlen:: and webpki:: namespaces): each case's trusted and
// untrusted certificates and peer certificate verified at the case's
// validation time, with its expected peer name as the host (or address),
// its extended key usage as the purpose and its maximum chain depth as the
// depth, and the outcome compared with the case's SUCCESS or FAILURE.
// Cases whose outcome this validator's rules decide otherwise sit in
// kRulings with the rule that decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "test_helpers.h"
#include "vectors.h"
#include "verify_run.h"

namespace {

using namespace verifyrun;

class Limbo : public vnrtest::QueueCheckedTest {};

// The time of cases that name none: x509-limbo's certificates are valid from
// 1970 into the far future unless a case is about validity, and those cases
// name their time.
constexpr int64_t kDefaultTime = 1767225600;  // 2026-01-01

// Seconds since 1970 of an RFC 3339 time "YYYY-MM-DDTHH:MM:SS+00:00" (or
// "Z"); -1 when it is not of that form.
int64_t seconds_of(const std::string &t) {
    int y, mo, d, h, mi, s;
    // All six numbers must be read, so a bare date such as "2016-09-01" gives -1. The widths are
    // upper limits, so a one-digit month is read too.
    if (std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6) return -1;
    // The zone is whatever follows the 19 characters up to the seconds. The length is tested first
    // because substr throws when it starts past the end, and a text with one-digit fields can pass
    // sscanf with fewer than 19 characters.
    const std::string zone = t.size() >= 19 ? t.substr(19) : std::string();
    // Fractions of a second land in zone too and are refused, as is any offset other than zero;
    // nothing is converted.
    if (zone != "Z" && zone != "+00:00") return -1;
    // Days from the civil date (proleptic Gregorian calendar).
    y -= mo <= 2;
    // The year now starts in March, so a leap day is the last day of its year. An era is 400 such
    // years, and y - 399 makes the division round down for negative years, where C++ would round
    // toward zero.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Day of the March-based year, counted from 0. March is month 0 and February month 11, and
    // (153 * m + 2) / 5 gives the days before month m: for September m is 6 and 920 / 5 is 184.
    const int64_t doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // Each fourth year adds a day and each hundredth takes one away. The 400th needs no term,
    // because its leap day is the very last day of the era.
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // An era has 146097 days, and 719468 is the distance from 1 March of year 0 to 1 January 1970.
    // For 2016-09-01 era is 5, yoe 16 and doe 6028, so days is 730485 + 6028 - 719468 = 17045.
    const int64_t days = era * 146097 + doe - 719468;
    return days * 86400 + h * 3600 + mi * 60 + s;
}

// The first date falls in January and so counts in the March-based year before it; 29 February
// 2000 is the last day of an era.
TEST_F(Limbo, TimesAreRead) {
    EXPECT_EQ(0, seconds_of("1970-01-01T00:00:00Z"));
    EXPECT_EQ(1472688000, seconds_of("2016-09-01T00:00:00+00:00"));
    EXPECT_EQ(951782400, seconds_of("2000-02-29T00:00:00Z"));
    EXPECT_EQ(-1, seconds_of("2016-09-01T00:00:00+01:00"));
}

// Cases whose outcome this validator's rules decide otherwise than
// x509-limbo, the outcome they give and the rule that decides; a ruling
// marked default-only holds without strict checking, and under it the case
// goes limbo's way.
struct ruling {
    const char *id;
    const char *expected;  // "SUCCESS" or "FAILURE": this validator's outcome
    bool default_only;
    const char *rule;
};

const char *const kStrictProfile =
    "the profile checks of RFC 5280 (key identifiers present, basic constraints of a CA present and critical, "
    "keyCertSign only in a CA, a non-critical subjectAltName only beside a subject) run only under strict checking";
const char *const kNoPurpose = "the case asks for no extended key usage, so none is checked";
const char *const kWebPki = "the web PKI's own profile (CA/Browser Forum baseline requirements) is not enforced";
const char *const kAlgorithms =
    "the web PKI's list of algorithms is not enforced: the default security level accepts P-192 and DSA-3072";

// An entry whose id is not in the case file fails the test, so it has to go when its case goes.
const std::vector<ruling> kRulings = {
    {"pathlen::max-chain-depth-1-self-issued", "FAILURE", false,
     "the depth limit counts every certificate between the target and the anchor, self-issued ones too"},
    {"rfc5280::aki::leaf-missing-aki", "SUCCESS", true, kStrictProfile},
    {"rfc5280::aki::intermediate-missing-aki", "SUCCESS", true, kStrictProfile},
    {"rfc5280::ski::root-missing-ski", "SUCCESS", true, kStrictProfile},
    {"rfc5280::ski::intermediate-missing-ski", "SUCCESS", true, kStrictProfile},
    {"rfc5280::root-missing-basic-constraints", "SUCCESS", true, kStrictProfile},
    {"rfc5280::root-non-critical-basic-constraints", "SUCCESS", true, kStrictProfile},
    {"rfc5280::leaf-ku-keycertsign", "SUCCESS", true, kStrictProfile},
    {"rfc5280::san::noncritical-with-empty-subject", "SUCCESS", true, kStrictProfile},
    {"rfc5280::nc::permitted-dns-match-noncritical", "SUCCESS", false,
     "name constraints apply whether or not their extension is marked critical"},
    {"rfc5280::nc::permitted-dn-match", "FAILURE", false,
     "the host is matched against the leaf's DNS names, or without them its common name: CN=foo with a "
     "directory-name subjectAltName does not name example.com"},
    {"rfc5280::nc::not-allowed-in-ee-noncritical", "SUCCESS", false,
     "name constraints in a leaf are neither applied nor refused"},
    {"rfc5280::nc::not-allowed-in-ee-critical", "SUCCESS", false,
     "name constraints in a leaf are neither applied nor refused"},
    {"rfc5280::nc::nc-permits-invalid-dns-san", "SUCCESS", false,
     "DNS names are compared with the subtrees as written, without checking their syntax"},
    {"rfc5280::serial::too-long", "SUCCESS", false, "a serial number's length and sign are not checked"},
    {"rfc5280::serial::zero", "SUCCESS", false, "a serial number's length and sign are not checked"},
    {"webpki::aki::root-with-aki-missing-keyidentifier", "SUCCESS", false, kWebPki},
    {"webpki::eku::ee-anyeku", "SUCCESS", false, kNoPurpose},
    {"webpki::eku::ee-critical-eku", "SUCCESS", false, kNoPurpose},
    {"webpki::eku::ee-without-eku", "SUCCESS", false, kNoPurpose},
    {"webpki::eku::root-has-eku", "SUCCESS", false,
     "an extended key usage in a trust anchor is not refused: it names serverAuth, the purpose asked for"},
    {"webpki::nc::intermediate-permitted-excluded-subtrees-both-null", "SUCCESS", false,
     "a name-constraints extension without subtrees constrains nothing"},
    {"webpki::nc::intermediate-permitted-excluded-subtrees-both-empty-sequences", "SUCCESS", false,
     "a name-constraints extension without subtrees constrains nothing"},
    {"webpki::san::wildcard-embedded-leftmost-san", "SUCCESS", false,
     "host matching lets a wildcard stand for part of the leftmost label unless partial wildcards are turned off"},
    {"webpki::san::no-san", "SUCCESS", false,
     "without DNS subjectAltNames the host is matched against the common name"},
    {"webpki::san::san-critical-with-nonempty-subject", "SUCCESS", false, kWebPki},
    {"webpki::malformed-aia", "SUCCESS", false, "authority information access is not read by path validation"},
    {"webpki::forbidden-p192-spki-leaf", "SUCCESS", false, kAlgorithms},
    {"webpki::forbidden-dsa-spki-leaf", "SUCCESS", false, kAlgorithms},
    {"webpki::forbidden-signature-algorithm-in-root", "SUCCESS", false, kAlgorithms},
    {"webpki::forbidden-signature-algorithm-in-leaf", "SUCCESS", false, kAlgorithms},
    {"webpki::v1-cert", "SUCCESS", false, "a version 1 leaf is accepted; only a version 1 CA is refused"},
    {"webpki::ee-basicconstraints-ca", "SUCCESS", false, "a leaf marked as a CA is accepted as the target"},
};

// The ruling in force for a case, or null when the result in the case file stands. For
// rfc5280::aki::leaf-missing-aki it gives SUCCESS by default, and null under strict checking,
// because the entry is default-only.
const ruling *ruling_for(const std::string &id, bool strict) {
    for (const ruling &r : kRulings)
        if (id == r.id && !(strict && r.default_only)) return &r;
    return nullptr;
}

// A usage outside this list is recorded as a failure without stopping the case, which goes on with
// purpose 0.
int purpose_of(const std::string &eku) {
    if (eku == "serverAuth") return X509_PURPOSE_SSL_SERVER;
    if (eku == "clientAuth") return X509_PURPOSE_SSL_CLIENT;
    if (eku == "emailProtection") return X509_PURPOSE_SMIME_SIGN;
    if (eku == "codeSigning") return X509_PURPOSE_CODE_SIGN;
    if (eku == "timeStamping") return X509_PURPOSE_TIMESTAMP_SIGN;
    if (eku == "OCSPSigning") return X509_PURPOSE_OCSP_HELPER;
    ADD_FAILURE() << "extended key usage without a purpose: " << eku;
    return 0;
}

// Runs the whole case file once. The return type has to stay void, because the ASSERT macros leave
// the function by a plain return.
void run_cases(bool strict) {
    std::ifstream file(vnrtest::vectors::path("limbo/limbo-handed.json"));
    ASSERT_TRUE(file.good());
    const nlohmann::json doc = nlohmann::json::parse(file);
    int agree = 0, ruled = 0, differ = 0;
    std::vector<std::string> seen;
    for (const nlohmann::json &tc : doc.at("testcases")) {
        const std::string id = tc.at("id").get<std::string>();
        // Noted before the step that may skip the case, so that a case without a readable peer
        // certificate does not also make its ruling look stale.
        seen.push_back(id);
        SCOPED_TRACE(id);
        // Owns the certificates of this case. The lists in "in" and peer hold plain pointers to
        // them, so held has to live until verify has returned.
        std::vector<cert_ptr> held;
        auto load = [&](const std::string &pem, std::vector<X509 *> &into) {
            std::vector<cert_ptr> v = certs_of_bytes(pem);
            EXPECT_EQ(1u, v.size());
            for (cert_ptr &x : v) {
                // The pointer is taken before the move below empties x; moving the owner leaves
                // the certificate itself where it is.
                into.push_back(x.get());
                held.push_back(std::move(x));
            }
        };
        inputs in;
        std::vector<X509 *> peer;
        load(tc.at("peer_certificate").get<std::string>(), peer);
        // There is nothing to verify without a peer certificate. load has already recorded the
        // failure, and the case enters none of the three counts.
        if (peer.empty()) continue;
        in.target = peer[0];
        for (const nlohmann::json &c : tc.at("trusted_certs")) load(c.get<std::string>(), in.trusted);
        for (const nlohmann::json &c : tc.at("untrusted_intermediates")) load(c.get<std::string>(), in.untrusted);
        in.time = kDefaultTime;
        if (!tc.at("validation_time").is_null()) {
            in.time = seconds_of(tc.at("validation_time").get<std::string>());
            // seconds_of gives -1 for a text it cannot read; that is reported here, and the case
            // still runs.
            EXPECT_GE(in.time, 0);
        }
        if (const nlohmann::json &name = tc.at("expected_peer_name"); !name.is_null()) {
            const std::string kind = name.at("kind").get<std::string>();
            const std::string value = name.at("value").get<std::string>();
            if (kind == "DNS")
                in.host = value;
            else if (kind == "IP")
                in.ip = value;
            else
                ADD_FAILURE() << "peer name of kind " << kind;
        }
        if (const nlohmann::json &eku = tc.at("extended_key_usage"); !eku.is_null()) {
            EXPECT_EQ(1u, eku.size());
            // Only the first usage is passed on. The check above reports a list of another length,
            // and an empty list leaves the purpose unset.
            if (!eku.empty()) in.purpose = purpose_of(eku[0].get<std::string>());
        }
        if (!tc.at("max_chain_depth").is_null()) in.depth = tc.at("max_chain_depth").get<int>();
        if (strict) in.flags |= X509_V_FLAG_X509_STRICT;
        const verdict v = verify(in);
        const ruling *r = ruling_for(id, strict);
        // A ruling takes precedence over the result in the file, so a ruled case that starts to go
        // limbo's way fails until its entry is removed.
        const std::string want = r ? r->expected : tc.at("expected_result").get<std::string>();
        const std::string got = v.result == 1 ? "SUCCESS" : "FAILURE";
        EXPECT_EQ(want, got) << (r ? r->rule : tc.at("description").get<std::string>()) << "\n  error " << v.error
                             << " \"" << X509_verify_cert_error_string(v.error) << "\" at depth " << v.depth;
        if (want != got)
            ++differ;
        else if (r)
            ++ruled;
        else
            ++agree;
    }
    // Looks at ids alone, so default-only rulings pass in the strict run too, where ruling_for
    // skips them.
    for (const ruling &r : kRulings)
        EXPECT_NE(seen.end(), std::find(seen.begin(), seen.end(), r.id)) << "stale ruling " << r.id;
    std::printf("[ suite    ] limbo%s: %d agree, %d by the listed rules, %d differ\n", strict ? " (strict)" : "",
                agree, ruled, differ);
}

TEST_F(Limbo, Cases) { run_cases(false); }

// The same cases under strict checking (X509_V_FLAG_X509_STRICT).
TEST_F(Limbo, CasesStrict) { run_cases(true); }

}  // namespace

// Botan's path-validation suites (tests/data/vectors/botan/x509/): each
// case's chain verified under the settings Botan's own tests use (trusted
// roots, untrusted intermediates, revocation lists, a fixed time, a host and
// a purpose where the suite names them), and its verdict compared with the
// suite's expected verdict, whose text maps to one verification error code
// (kVerdicts).  Where this validator's rules give another code, or refuse
// what Botan accepts, the case sits in kRulings with the rule that decides;
// cases that wait for a part of the validator not yet built sit in kSkipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "test_helpers.h"
#include "vectors.h"
#include "verify_run.h"

namespace {

using namespace verifyrun;

// Suite folders are appended with a slash supplied by the user of this string, as in kDir +
// "/nist/root.crt".
const std::string kDir = vnrtest::vectors::path("botan/x509");

// Botan's verdict texts and the error codes each stands for: the first is
// the usual one; Botan names some faults more coarsely than the error codes
// do, and then any of the codes listed counts as that verdict.
struct verdict_text {
    // Compared whole with what follows the colon in expected.txt, so a differing blank or capital
    // already makes a text unknown.
    const char *text;
    // The first code has a second role: tally::check expects X509_verify_cert to return 1 when it
    // is X509_V_OK and 0 otherwise. X509_V_OK therefore belongs in a list of its own.
    std::vector<int> codes;
};
// The lookup goes from text to codes, so a code may appear under several texts: a loop and an
// issuer not found share the same two codes. A text must appear once, since the first match ends
// the search.
const verdict_text kVerdicts[] = {
    {"Verified", {X509_V_OK}},
    {"Signature error", {X509_V_ERR_CERT_SIGNATURE_FAILURE}},
    {"Certificate is not yet valid", {X509_V_ERR_CERT_NOT_YET_VALID}},
    {"Certificate has expired", {X509_V_ERR_CERT_HAS_EXPIRED}},
    {"Certificate issuer not found",
     {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT}},
    {"No revocation data", {X509_V_ERR_UNABLE_TO_GET_CRL}},
    {"Certificate is revoked", {X509_V_ERR_CERT_REVOKED}},
    // Not a CA, or a CA whose key usage lacks keyCertSign.
    {"CA certificate not allowed to issue certs", {X509_V_ERR_INVALID_CA, X509_V_ERR_KEYUSAGE_NO_CERTSIGN}},
    {"CA certificate not allowed to issue CRLs", {X509_V_ERR_KEYUSAGE_NO_CRL_SIGN}},
    {"Certificate chain too long", {X509_V_ERR_PATH_LENGTH_EXCEEDED}},
    {"CRL bad signature", {X509_V_ERR_CRL_SIGNATURE_FAILURE}},
    {"CRL contains a critical extension that could not be processed", {X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION}},
    {"CRL has expired", {X509_V_ERR_CRL_HAS_EXPIRED}},
    {"Certificate does not allow the requested usage", {X509_V_ERR_INVALID_PURPOSE}},
    // A chain that runs in a circle never reaches a trusted certificate.
    {"Loop in certificate chain", {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT}},
    // A self-signed certificate that is not trusted, as the target or at
    // the top of the chain.
    {"Cannot establish trust", {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN}},
    {"Certificate does not match provided name", {X509_V_ERR_HOSTNAME_MISMATCH}},
    {"Certificate does not pass name constraint", {X509_V_ERR_PERMITTED_VIOLATION, X509_V_ERR_EXCLUDED_VIOLATION}},
    {"Certificate extension encoding error", {X509_V_ERR_INVALID_EXTENSION}},
    {"Certificate failed to decode", {X509_V_ERR_INVALID_EXTENSION}},
    {"Unknown critical extension encountered", {X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION}},
    {"IP Address Blocks extension invalid", {X509_V_ERR_UNNESTED_RESOURCE}},
};

// Gives the codes for a verdict text by reference, either into kVerdicts or to the static empty
// vector, so the result stays valid after the return. An unknown text records a failure and gives
// the empty list, which no error code can match, so the case is also counted as differing.
const std::vector<int> &codes_of(const std::string &text) {
    // Static because a reference to it is returned; a plain local would be gone by the time the
    // caller reads it.
    static const std::vector<int> none;
    for (const verdict_text &v : kVerdicts)
        if (text == v.text) return v.codes;
    ADD_FAILURE() << "verdict text without a code: \"" << text << "\"";
    return none;
}

// The rules behind the rulings.
const char *const kDeltaAlone =
    "a delta list never stands in for a complete list: with only a delta the status is unknown";
const char *const kOutOfScope =
    "a list out of the certificate's scope is still the best list found, and its check reports the different scope";
const char *const kSanWildcard =
    "a misplaced wildcard in a DNS subjectAltName is not refused when decoded; it matches no host";
// This makes the outcome depend on the order of the untrusted certificates, which files_in fixes
// by sorting the file names.
const char *const kIssuerByName =
    "the issuer is chosen by name, key identifier and validity, never by trying signatures: without authority key "
    "identifiers the first same-named intermediate is taken, and a chain whose signature then fails is not rebuilt";
// The rulings under this rule end in acceptance, a permitted violation or an excluded violation,
// depending on how the written forms happen to compare. The rule alone does not tell which, so
// each entry's code has to be worked out from its names.
const char *const kNcAsWritten =
    "names and subtree bases are compared as written, without checking their syntax (a DNS name by its labels' tail, "
    "an e-mail name by its last @)";
// The rulings with this rule all carry X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, whether the unreadable
// name meets a permitted or an excluded subtree: the name is refused before a match can be
// decided.
const char *const kNcUnreadable =
    "a name the comparison cannot read (an e-mail name without @, an address of the wrong length, a URI without a "
    "scheme or host) is refused as invalid name syntax";
// Refusal holds for excluded subtrees as well as permitted ones: the excluded registeredID case
// has the same code as the other one.
const char *const kNcUnsupportedForm =
    "a subtree of a name form the comparison does not handle (an otherName other than SmtpUTF8Mailbox, a "
    "registeredID, ...) refuses every name of that form, whether or not the extension is critical";
// The extension's own error does not surface in these cases. The CA drops out as a candidate and
// the chain stops at the leaf, so the code is X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY.
const char *const kNcUndecodable =
    "a CA certificate whose name constraints do not decode is never taken as an issuer, so the leaf's issuer is "
    "not found";
const char *const kNcMinimum = "a subtree with a minimum other than zero, or a maximum, is refused as unsupported";
const char *const kResources = "resource (RFC 3779) extensions fail closed until their checks are built";
const char *const kUnhandledCritical = "the chain checks refuse an unhandled critical extension";
const char *const kNcCommonName =
    "the leaf's common name is checked as a host name whenever the leaf has no DNS subjectAltName, whatever other "
    "names it has";
// Two rulings show both sides: a constraint with the A-label form gives a permitted violation, and
// the one with the U-label form verifies.
const char *const kNcUlabel =
    "an SmtpUTF8Mailbox is compared with the U-label form of the constraint's domain";
const char *const kNcSubjectEmail =
    "every emailAddress attribute of the subject is checked against e-mail subtrees, with or without a subjectAltName";
// Empty bases differ by name form. An empty DNS base permits or excludes all names, while an empty
// e-mail or URI base matches none: permitting it refuses the leaf, and excluding it has no effect.
const char *const kNcEmptyDns = "an empty DNS base matches every name";
const char *const kNcEmptyOther = "an empty e-mail or URI base matches no name, so excluding it excludes nothing";
const char *const kNcEmpty =
    "an extension without subtrees, or a subjectAltName without names, constrains nothing";
const char *const kNcMask = "the mask of an address subtree is not checked for being contiguous";
const char *const kNcCnNotIp = "a common name is checked only as a DNS name, never as an address";
const char *const kNcV6V4 = "an IPv6 address never matches an IPv4 subtree";
const char *const kNcInLeaf = "name constraints apply only from CA certificates above the certificate checked";
// The two cases under this rule depend on the Nist test setting X509_V_FLAG_POLICY_CHECK; without
// that flag the policy tree would not be built.
const char *const kExplicitNoPolicy =
    "explicit policy becomes required within the chain and the end certificate carries no certificatePolicies, so "
    "the valid policy tree is empty (RFC 5280 6.1.3 (e), 6.1.5 (g))";
// The NameConstraints test sets no flags, so the policy check does not run there and the malformed
// policy extensions in its cases end in X509_V_OK.
const char *const kPolicyUnread = "policy extensions are read only by the policy check, which runs only when asked for";
const char *const kNcSmtpMailbox =
    "an SmtpUTF8Mailbox is compared with a mailbox subtree as a whole mailbox, local part and domain (RFC 9598 "
    "section 6): the same mailbox is inside it, another one outside";
const char *const kNcSmtpIsEmail =
    "an SmtpUTF8Mailbox counts as an e-mail name, so otherName subtrees do not apply to it";
// The constraint may be critical and of an unsupported form; what counts is that the certificate
// has no name of that form to compare with it.
const char *const kNcFormAbsent = "a subtree of a form the certificate has no name of does not apply";

// Cases whose verdict this validator's rules decide otherwise than Botan:
// the code they give and the rule that gives it.
struct ruling {
    // Suite and name together form the key. The name is what precedes the colon in expected.txt,
    // which is why x509test entries end in ".pem" and name_constraints entries do not.
    const char *suite;
    const char *name;
    // This one code replaces the whole list that kVerdicts gives for Botan's text. With X509_V_OK
    // here the verification must also return 1.
    int code;
    // Shown in the failure trace of the case, next to its name.
    const char *rule;
};
// An entry must name a case its suite really runs, or no_stale_entries fails. It must also be
// exact: once the validator returns some other code for the case, even the one Botan expects, the
// case is reported as differing until the entry is changed.
const std::vector<ruling> kRulings = {
    {"nist", "test75", X509_V_ERR_UNABLE_TO_GET_CRL, kDeltaAlone},
    {"nist", "test76", X509_V_ERR_DIFFERENT_CRL_SCOPE, kOutOfScope},
    // Botan records "Verified" for want of policy processing.
    {"nist", "test45", X509_V_ERR_NO_EXPLICIT_POLICY, kExplicitNoPolicy},
    {"nist", "test47", X509_V_ERR_NO_EXPLICIT_POLICY, kExplicitNoPolicy},
    {"x509test", "InvalidWildcardAllAltName.pem", X509_V_ERR_HOSTNAME_MISMATCH, kSanWildcard},
    {"x509test", "InvalidWildcardLeftAltName.pem", X509_V_ERR_HOSTNAME_MISMATCH, kSanWildcard},
    {"x509test", "InvalidWildcardMidAltName.pem", X509_V_ERR_HOSTNAME_MISMATCH, kSanWildcard},
    {"x509test", "InvalidWildcardMidMixedAltName.pem", X509_V_ERR_HOSTNAME_MISMATCH, kSanWildcard},
    {"x509test", "InvalidWildcardSingleAltName.pem", X509_V_ERR_HOSTNAME_MISMATCH, kSanWildcard},
    {"path_building", "end02.pem", X509_V_ERR_CERT_SIGNATURE_FAILURE, kIssuerByName},
    {"path_building", "end03.pem", X509_V_ERR_CERT_SIGNATURE_FAILURE, kIssuerByName},
    {"path_building", "end04.pem", X509_V_ERR_CERT_SIGNATURE_FAILURE, kIssuerByName},
    {"path_building", "end05.pem", X509_V_ERR_CERT_SIGNATURE_FAILURE, kIssuerByName},
    {"path_building", "end06.pem", X509_V_ERR_CERT_SIGNATURE_FAILURE, kIssuerByName},
    {"path_building", "end07.pem", X509_V_ERR_CERT_SIGNATURE_FAILURE, kIssuerByName},
    {"name_constraints", "critical-aia-intermediate-invalid", X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION,
     kUnhandledCritical},
    {"name_constraints", "dn-empty-permitted-subtree-valid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "dn-empty-rdn-embedded-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "dn-multi-ava-rdn-set-non-canonical-order-invalid-rfc5280", X509_V_OK, kNcAsWritten},
    {"name_constraints", "dn-printablestring-tag-with-non-printable-chars-invalid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcAsWritten},
    {"name_constraints", "dns-constraint-ignored-for-cn-when-non-dns-san-present-valid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcCommonName},
    {"name_constraints", "dns-constraint-trailing-dot-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "dns-constraint-with-underscore-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "dns-constraint-with-wildcard-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "dns-double-dot-san-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "dns-empty-san-and-excluded-constraint-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "dns-empty-san-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "dns-leading-empty-label-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "dns-non-ascii-raw-san-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "dns-san-embedded-nul-evades-constraint-invalid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcAsWritten},
    {"name_constraints", "dns-san-trailing-dot-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "dns-space-san-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "dns-wildcard-tld-san-deep-constraint-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "edi-party-name-constraint-rejected", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "email-constraint-leading-at-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "email-constraint-mailbox-with-leading-dot-host-invalid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcAsWritten},
    {"name_constraints", "email-embedded-nul-constraint-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "email-embedded-nul-san-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "email-ip-literal-domain-outside-host-permit-invalid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcAsWritten},
    {"name_constraints", "email-multiple-at-raw-san-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "email-pkcs9-dn-embedded-nul-evades-constraint-invalid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcAsWritten},
    {"name_constraints", "email-quoted-localpart-not-equal-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "email-quoted-localpart-smuggle-at-bypass-invalid", X509_V_ERR_EXCLUDED_VIOLATION,
     kNcAsWritten},
    {"name_constraints", "email-san-no-at-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, kNcUnreadable},
    {"name_constraints", "empty-dns-excluded-rejects-everything-invalid", X509_V_ERR_EXCLUDED_VIOLATION, kNcAsWritten},
    {"name_constraints", "empty-dns-permitted-allows-anything-valid", X509_V_OK, kNcEmptyDns},
    {"name_constraints", "empty-email-excluded-rejects-everything-invalid", X509_V_OK, kNcEmptyOther},
    {"name_constraints", "empty-email-permitted-allows-anything-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "empty-name-constraints-extension-invalid", X509_V_OK, kNcEmpty},
    {"name_constraints", "empty-san-sequence-invalid", X509_V_OK, kNcEmpty},
    {"name_constraints", "empty-uri-excluded-rejects-everything-invalid", X509_V_OK, kNcEmptyOther},
    {"name_constraints", "empty-uri-permitted-allows-anything-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "general-name-context-class-mismatch-invalid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "general-name-empty-context-tag-invalid", X509_V_OK, kNcEmptyDns},
    {"name_constraints", "general-name-tag-out-of-range-invalid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "general-subtree-with-extra-fields-invalid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "ip-cn-fallback-outside-permit-invalid", X509_V_OK, kNcCnNotIp},
    {"name_constraints", "ip-mapped-v6-in-v4-excluded-invalid", X509_V_OK, kNcV6V4},
    {"name_constraints", "ip-name-constraint-non-contiguous-mask-invalid", X509_V_OK, kNcMask},
    {"name_constraints", "ip-name-constraint-wrong-length-invalid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "ip-san-with-mask-bytes-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, kNcUnreadable},
    {"name_constraints", "ip-san-wrong-length-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, kNcUnreadable},
    {"name_constraints", "ipv4-name-constraint-noncontiguous-mask-invalid", X509_V_OK, kNcMask},
    {"name_constraints", "malformed-policy-constraints-invalid", X509_V_OK, kPolicyUnread},
    {"name_constraints", "name-constraints-both-empty-invalid", X509_V_OK, kNcEmpty},
    {"name_constraints", "name-constraints-extension-in-leaf-invalid", X509_V_OK, kNcInLeaf},
    {"name_constraints", "name-constraints-maximum-present-invalid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "name-constraints-minimum-nonzero-invalid", X509_V_ERR_SUBTREE_MINMAX, kNcMinimum},
    {"name_constraints", "nc-permitted-subtrees-explicit-tag-invalid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "othername-known-oid-non-smtputf8-rejected", X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "othername-san-non-string-inner-critical-permit-invalid",
     X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "othername-san-with-critical-unknown-constraint-invalid",
     X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "othername-san-with-noncritical-unknown-constraint-invalid",
     X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "othername-smtputf8-constraint-rejected", X509_V_OK, kNcSmtpIsEmail},
    {"name_constraints", "othername-unsupported-constraint-rejected", X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "permitted-subtrees-empty-invalid", X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY,
     kNcUndecodable},
    {"name_constraints", "policy-invalid-leaf-extension-invalid", X509_V_OK, kPolicyUnread},
    {"name_constraints", "registered-id-critical-constraint", X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "registered-id-excluded-critical-constraint", X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "rfc3779-asidentifiers-malformed-invalid", X509_V_ERR_UNNESTED_RESOURCE, kResources},
    {"name_constraints", "sim-othername-constraint-invalid", X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE,
     kNcUnsupportedForm},
    {"name_constraints", "smtp-utf8-alabel-domain-permit-valid", X509_V_ERR_PERMITTED_VIOLATION, kNcUlabel},
    {"name_constraints", "smtp-utf8-rfc822-mailbox-permit-strict-9549-exact-valid", X509_V_OK, kNcSmtpMailbox},
    {"name_constraints", "smtp-utf8-san-excluded-mailbox-diff-local-invalid", X509_V_OK, kNcSmtpMailbox},
    {"name_constraints", "smtp-utf8-ulabel-domain-permit-valid", X509_V_OK, kNcUlabel},
    {"name_constraints", "subject-email-ignored-when-san-present-valid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcSubjectEmail},
    {"name_constraints", "subject-email-no-san-excluded-malformed-attribute-valid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX,
     kNcUnreadable},
    {"name_constraints", "subject-email-no-san-malformed-attribute-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX,
     kNcUnreadable},
    {"name_constraints", "unsupported-critical-constraint-name-form-absent-valid", X509_V_OK, kNcFormAbsent},
    {"name_constraints", "uri-constraint-not-fqdn-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "uri-constraint-with-port-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "uri-double-trailing-dot-san-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "uri-excluded-ip-host-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "uri-excluded-no-authority-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, kNcUnreadable},
    {"name_constraints", "uri-ipv6-zone-host-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "uri-no-authority-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, kNcUnreadable},
    {"name_constraints", "uri-non-numeric-port-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, kNcUnreadable},
    {"name_constraints", "uri-percent-encoded-host-not-decoded-invalid", X509_V_ERR_PERMITTED_VIOLATION, kNcAsWritten},
    {"name_constraints", "uri-relative-san-invalid", X509_V_ERR_UNSUPPORTED_NAME_SYNTAX, kNcUnreadable},
    {"name_constraints", "wildcard-excluded-far-outer-valid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "wildcard-middle-label-san-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "wildcard-multi-label-san-invalid", X509_V_OK, kNcAsWritten},
    {"name_constraints", "wildcard-permitted-far-outer-too-broad-invalid", X509_V_ERR_PERMITTED_VIOLATION,
     kNcAsWritten},
    {"name_constraints", "x400-address-constraint-rejected", X509_V_OK, kNcFormAbsent},
};

// Cases not run yet, and why.
struct skipped {
    const char *suite;
    const char *name;
    const char *reason;
};
// With no entries here skip_for returns null for all cases and each of them runs. An added entry
// has its reason printed when the case is passed over, and it too must name a case the suite
// reaches.
const std::vector<skipped> kSkipped = {};

// Finds a ruling by exact suite and case name; the first match wins. The pointer leads into the
// constant table and stays valid, and null means that Botan's own verdict applies.
const ruling *ruling_for(const std::string &suite, const std::string &name) {
    for (const ruling &r : kRulings)
        if (suite == r.suite && name == r.name) return &r;
    return nullptr;
}
const skipped *skip_for(const std::string &suite, const std::string &name) {
    for (const skipped &s : kSkipped)
        if (suite == s.suite && name == s.name) return &s;
    return nullptr;
}

// "name:verdict" lines; "#" starts a comment line.
std::vector<std::pair<std::string, std::string>> read_expected(const std::string &path) {
    std::vector<std::pair<std::string, std::string>> out;
    std::ifstream in(path);
    // An EXPECT because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. A file that does not open leaves the list empty, so the caller's loop runs
    // no case and this failure is the sign of it.
    EXPECT_TRUE(in.good()) << path;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        // The first colon separates the parts, so "x:Verified" becomes the pair x and Verified. A
        // verdict text may hold further colons, a case name may not.
        const size_t colon = line.find(':');
        EXPECT_NE(std::string::npos, colon) << path << ": " << line;
        // The EXPECT above does not leave the loop. Without this line npos would be used in
        // substr: the name would be the whole line, and npos + 1 wraps to 0, so the verdict would
        // be the whole line too.
        if (colon == std::string::npos) continue;
        // Nothing is trimmed. A blank after the colon would become part of the verdict, and
        // codes_of would not recognise it.
        out.emplace_back(line.substr(0, colon), line.substr(colon + 1));
    }
    return out;
}

// Compares a verdict with a case's expectation (a ruling's code where one
// is listed) and keeps the suite's tally.
struct tally {
    // Serves as the label of the printed summary and as the key into kRulings and kSkipped, so it
    // must be spelled as in those tables. It comes first so that tally t{"nist"} sets it.
    std::string suite;
    int agree = 0, ruled = 0, differ = 0, skip = 0;
    // The names passed to begin, skipped ones included; no_stale_entries compares the tables with
    // this set.
    std::set<std::string> seen;
    // Printing from the destructor gives a summary even when an ASSERT leaves the test early; the
    // counts then cover the cases done so far.
    ~tally() {
        std::printf("[ suite    ] %s: %d agree, %d by the listed rules, %d differ, %d skipped\n", suite.c_str(),
                    agree, ruled, differ, skip);
    }
    // False when the case is skipped.
    bool begin(const std::string &name) {
        // Recorded before the skip is looked up, because a skipped case would otherwise be
        // reported as a stale entry.
        seen.insert(name);
        if (const skipped *s = skip_for(suite, name)) {
            ++skip;
            std::printf("[ skipped  ] %s/%s: %s\n", suite.c_str(), name.c_str(), s->reason);
            return false;
        }
        return true;
    }
    // Checks a verdict against the codes a case expects (a ruling's code
    // where one is listed).
    void check(const std::string &name, const std::vector<int> &expected, const verdict &v) {
        // The suite name is part of the key, so a case of the same name in another suite is not
        // affected by this ruling.
        const ruling *r = ruling_for(suite, name);
        // A ruling replaces the expected codes instead of adding to them, so a ruled case passes
        // with the ruling's code alone.
        const std::vector<int> want = r ? std::vector<int>{r->code} : expected;
        SCOPED_TRACE(suite + "/" + name + (r ? std::string(" (") + r->rule + ")" : std::string()));
        const bool code_ok = std::find(want.begin(), want.end(), v.error) != want.end();
        // The return value is checked along with the code. If verify could not set up the run it
        // returns result -2 and error -1, which match no expectation, so a failed setup cannot
        // pass for a refusal. An empty list asks for result 0, but its code check has already
        // failed.
        const bool result_ok = v.result == (!want.empty() && want[0] == X509_V_OK ? 1 : 0);
        // Both parts are judged in one expectation so that the message can show code, text, depth
        // and result together. An empty list is printed as -1.
        EXPECT_TRUE(code_ok && result_ok) << "got " << v.error << " \"" << X509_verify_cert_error_string(v.error)
                                          << "\" at depth " << v.depth << " (result " << v.result << "), want "
                                          << (want.empty() ? -1 : want[0]) << " \""
                                          << X509_verify_cert_error_string(want.empty() ? -1 : want[0]) << "\"";
        // Exactly one counter moves per check. A ruled case counts as ruled only when the ruling's
        // code and the matching result came back; otherwise it counts as differing.
        if (!code_ok || !result_ok)
            ++differ;
        else if (r)
            ++ruled;
        else
            ++agree;
    }
    void check(const std::string &name, const std::string &botan_verdict, const verdict &v) {
        // The text is looked up even when a ruling will replace its codes, so a ruled case with an
        // unknown verdict text fails too.
        check(name, codes_of(botan_verdict), v);
    }
    // Every ruling and skip of this suite names a case the suite ran.
    void no_stale_entries() {
        // Call this after the last case: an entry of this suite that has not been seen by then
        // fails. Entries of other suites pass through the first half of the condition. A renamed
        // or removed case is noticed this way instead of leaving a dead entry behind.
        for (const ruling &r : kRulings)
            EXPECT_TRUE(suite != r.suite || seen.count(r.name)) << "stale ruling " << suite << "/" << r.name;
        for (const skipped &s : kSkipped)
            EXPECT_TRUE(suite != s.suite || seen.count(s.name)) << "stale skip " << suite << "/" << s.name;
    }
};

// Lends out the pointers in the order of the vector. The certificates stay owned by v, which must
// outlive each use of the result. The order matters to callers that take element 0 as the target.
std::vector<X509 *> raw(const std::vector<cert_ptr> &v) {
    std::vector<X509 *> out;
    for (const cert_ptr &c : v) out.push_back(c.get());
    return out;
}

class BotanPathSuites : public vnrtest::QueueCheckedTest {};

// Needs no vector files: it checks that each code in kVerdicts has an error text of its own and
// not the general text for unknown codes.
TEST_F(BotanPathSuites, VerdictTextsHaveCodes) {
    for (const verdict_text &v : kVerdicts)
        for (int code : v.codes)
            EXPECT_STRNE("unknown certificate verification error", X509_verify_cert_error_string(code)) << v.text;
}

// Seconds since 1970 of the suites' fixed verification times.
constexpr int64_t k2016_10_21 = 1477023600;   // 2016-10-21 04:20:00 (x509test)
constexpr int64_t k2017_09_01 = 1504258233;   // 2017-09-01 09:30:33 (extended)
constexpr int64_t k2020_02_01 = 1580515200;   // 2020-02-01 (cve-2020-0601)
constexpr int64_t k2026_01_01 = 1767225600;   // 2026-01-01 (nist)
constexpr int64_t k2026_06_01 = 1780272000;   // 2026-06-01 (the suites made in 2026)

// The first flag alone asks about the target, as kLeafCrl does further down; the second extends
// the question to the rest of the chain.
constexpr unsigned long kCrlCheck = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_CRL_CHECK_ALL;

bool ends_with(const std::string &s, const std::string &tail) {
    // The length is compared first. For a name shorter than the tail the subtraction would wrap
    // around and compare would throw. For "a.crt" and ".crt" it starts at 5 - 4 = 1.
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Gives bare file names, so callers put the folder back in front. A folder that does not exist
// makes directory_iterator throw.
std::vector<std::string> files_in(const std::string &dir) {
    std::vector<std::string> out;
    for (const auto &e : std::filesystem::directory_iterator(dir)) out.push_back(e.path().filename().string());
    // The order of a directory iteration is unspecified. Sorting gives the untrusted certificates
    // the same order on each machine, and the path_building rulings depend on which same-named
    // intermediate comes first.
    std::sort(out.begin(), out.end());
    return out;
}

// NIST's path tests as Botan runs them: the root and its list trusted, every
// other certificate of the case's folder untrusted, every list of the folder
// given, revocation required for every certificate of the chain; and
// policies checked with the initial set anyPolicy (RFC 5280 6.1.1 (c)).
TEST_F(BotanPathSuites, Nist) {
    tally t{"nist"};
    // Root and root list are loaded once and lent to each case; verify builds a new store per
    // call, so nothing else carries over from one case to the next.
    const std::vector<cert_ptr> root = certs_of_file(kDir + "/nist/root.crt");
    const std::vector<crl_ptr> root_crl = crls_of_file(kDir + "/nist/root.crl");
    // The cases below take element 0 of both vectors, and an unreadable file would give an empty
    // vector.
    ASSERT_EQ(1u, root.size());
    ASSERT_EQ(1u, root_crl.size());
    for (const auto &[name, expected] : read_expected(kDir + "/nist/expected.txt")) {
        if (!t.begin(name)) continue;
        const std::string dir = kDir + "/nist/" + name;
        // These own what the inputs only point to, so they are declared in the loop body and live
        // until the verdict has been checked.
        std::vector<cert_ptr> certs, end;
        std::vector<crl_ptr> crls;
        for (const std::string &f : files_in(dir)) {
            // The target is tested for first because "end.crt" also has the ".crt" ending; in
            // another order it would land among the untrusted certificates and leave end empty.
            if (f == "end.crt")
                end = certs_of_file(dir + "/" + f);
            else if (ends_with(f, ".crt"))
                for (cert_ptr &c : certs_of_file(dir + "/" + f)) certs.push_back(std::move(c));
            else if (ends_with(f, ".crl"))
                for (crl_ptr &c : crls_of_file(dir + "/" + f)) crls.push_back(std::move(c));
        }
        ASSERT_EQ(1u, end.size()) << name;
        // Members not named keep their defaults: no host or address, no purpose and the default
        // depth. The policy 2.5.29.32.0 is anyPolicy, the widest initial set, so a policy failure
        // comes from the certificates and not from the set asked for.
        inputs in{.target = end[0].get(),
                  .trusted = {root[0].get()},
                  .untrusted = raw(certs),
                  .crls = {root_crl[0].get()},
                  .time = k2026_01_01,
                  .flags = kCrlCheck | X509_V_FLAG_POLICY_CHECK,
                  .policies = {"2.5.29.32.0"}};
        // The folder's lists join the root's list in the store and are found there by issuer name;
        // none is handed to the context.
        for (const crl_ptr &c : crls) in.crls.push_back(c.get());
        t.check(name, expected, verify(in));
    }
    t.no_stale_entries();
}

// x509test (yymax/x509test) as Botan runs it: each file holds the target
// and its intermediates, root.pem is trusted; the host www.tls.test and the
// TLS server purpose are asked for, at 2016-10-21.
TEST_F(BotanPathSuites, X509test) {
    tally t{"x509test"};
    const std::vector<cert_ptr> root = certs_of_file(kDir + "/x509test/root.pem");
    ASSERT_EQ(1u, root.size());
    for (const auto &[name, expected] : read_expected(kDir + "/x509test/expected.txt")) {
        if (!t.begin(name)) continue;
        // The case name already carries its file ending here, unlike in the name constraint suite.
        std::vector<cert_ptr> certs = certs_of_file(kDir + "/x509test/" + name);
        // Guards chain[0] and chain.begin() + 1 below, both of which need at least one
        // certificate.
        ASSERT_FALSE(certs.empty()) << name;
        std::vector<X509 *> chain = raw(certs);
        // The first certificate of the file is the target and the rest are untrusted. Asking for
        // host and purpose makes a wrong name or usage count as a refusal; without them such a
        // chain could still verify.
        inputs in{.target = chain[0], .trusted = {root[0].get()}, .untrusted = {chain.begin() + 1, chain.end()},
                  .time = k2016_10_21, .host = "www.tls.test", .purpose = X509_PURPOSE_SSL_SERVER};
        t.check(name, expected, verify(in));
    }
    t.no_stale_entries();
}

// Name constraints: each file holds the target and its intermediates under
// root.pem, at 2026-06-01.
TEST_F(BotanPathSuites, NameConstraints) {
    tally t{"name_constraints"};
    const std::vector<cert_ptr> root = certs_of_file(kDir + "/name_constraints/root.pem");
    ASSERT_EQ(1u, root.size());
    for (const auto &[name, expected] : read_expected(kDir + "/name_constraints/expected.txt")) {
        if (!t.begin(name)) continue;
        // The expected names have no ending, so ".pem" is added for the file while the bare name
        // stays the key for kRulings.
        std::vector<cert_ptr> certs = certs_of_file(kDir + "/name_constraints/" + name + ".pem");
        ASSERT_FALSE(certs.empty()) << name;
        std::vector<X509 *> chain = raw(certs);
        // No flags are set: neither revocation nor policies are checked, so the verdicts come from
        // the chain, the dates and the constraints.
        inputs in{.target = chain[0], .trusted = {root[0].get()}, .untrusted = {chain.begin() + 1, chain.end()},
                  .time = k2026_06_01};
        t.check(name, expected, verify(in));
    }
    t.no_stale_entries();
}

// The extended path tests and path building: a folder's root trusted, its
// other certificates untrusted; path_building's leaves each have several
// candidate issuers at both levels, only some of which lead to the root.
TEST_F(BotanPathSuites, ExtendedAndPathBuilding) {
    {
        // The inner block ends this tally before the path_building one starts, so each suite
        // prints its own line and keeps its own set of seen names.
        tally t{"extended"};
        for (const auto &[name, expected] : read_expected(kDir + "/extended/expected.txt")) {
            if (!t.begin(name)) continue;
            const std::string dir = kDir + "/extended/" + name;
            std::vector<cert_ptr> root = certs_of_file(dir + "/root.crt"), end = certs_of_file(dir + "/end.crt"), ints;
            // What is neither root nor target counts as untrusted, whatever its ending. A file
            // that holds no certificate adds nothing and raises no error.
            for (const std::string &f : files_in(dir))
                if (f != "root.crt" && f != "end.crt")
                    for (cert_ptr &c : certs_of_file(dir + "/" + f)) ints.push_back(std::move(c));
            ASSERT_EQ(1u, root.size());
            ASSERT_EQ(1u, end.size());
            inputs in{.target = end[0].get(), .trusted = {root[0].get()}, .untrusted = raw(ints), .time = k2017_09_01};
            t.check(name, expected, verify(in));
        }
        t.no_stale_entries();
    }
    tally t{"path_building"};
    const std::string dir = kDir + "/path_building";
    const std::vector<cert_ptr> root = certs_of_file(dir + "/root.pem");
    std::vector<cert_ptr> levels;
    // rfind with position 0 can match only at the start, so this picks the files whose names begin
    // with "level". Root and leaves lie in the same folder and must stay out of the untrusted
    // list.
    for (const std::string &f : files_in(dir))
        if (f.rfind("level", 0) == 0)
            for (cert_ptr &c : certs_of_file(dir + "/" + f)) levels.push_back(std::move(c));
    ASSERT_EQ(1u, root.size());
    // Pins the number of candidate issuers. With one of them lost, a leaf could meet a different
    // first candidate and change its verdict without any sign of the cause.
    ASSERT_EQ(14u, levels.size());
    for (const auto &[name, expected] : read_expected(dir + "/expected.txt")) {
        if (!t.begin(name)) continue;
        std::vector<cert_ptr> end = certs_of_file(dir + "/" + name);
        ASSERT_EQ(1u, end.size());
        // All 14 candidates are offered to each leaf, in sorted file order. The builder takes the
        // first one that fits by name, so some leaves end in a signature failure although a good
        // path exists among the candidates.
        inputs in{.target = end[0].get(), .trusted = {root[0].get()}, .untrusted = raw(levels), .time = k2026_06_01};
        t.check(name, expected, verify(in));
    }
    t.no_stale_entries();
}

// A table suite: cases whose verdicts follow from the certificates' own
// contents (these folders carry no expected.txt).
struct table_case {
    const char *name;
    // Of this file only the first certificate is the target; a row that needs the others lists the
    // file again as untrusted.
    const char *target;                   // file of the target
    std::vector<const char *> trusted;    // files of trusted certificates
    std::vector<const char *> untrusted;  // files of untrusted certificates
    std::vector<const char *> crls;       // files of revocation lists
    // Always set in the rows below; 0 would mean the current time, and the verdict would then
    // change with the day of the run.
    int64_t time;
    unsigned long flags;
    // A verification code given directly, so kVerdicts plays no part in table suites.
    int expected;
    const char *why;
    // The same list can give different verdicts on the two ways. For the leaf with a CRL issuer
    // point the store finds no indirect list, because it searches by the leaf's issuer name, and
    // the result is X509_V_ERR_UNABLE_TO_GET_CRL. Given to the context the list is considered, and
    // its issuer's own path then fails.
    bool to_context = false;  // the lists go to the context (all scored), not the store
    const char *host = nullptr;  // the host asked for
};

// Runs the rows of a table as one suite. The suite name labels the tally and selects rulings;
// folder names the directory when it differs from the suite. Each row loads its files afresh,
// fills the inputs and compares one verdict.
void run_table(const char *suite, const std::vector<table_case> &cases, const char *folder = nullptr) {
    tally t{suite};
    const std::string dir = kDir + "/" + (folder ? folder : suite) + "/";
    for (const table_case &c : cases) {
        if (!t.begin(c.name)) continue;
        SCOPED_TRACE(c.why);
        // Owners of all certificates and lists of the row. The inputs hold plain pointers, so both
        // vectors must outlive the call to verify.
        std::vector<cert_ptr> held;
        std::vector<crl_ptr> held_crls;
        // Loads all certificates of a file, lends them to one role and keeps them in held. Moving
        // a unique_ptr leaves the object where it is, so the pointer stored just before stays
        // good. A file named in two roles is read twice and gives two separate objects with equal
        // contents.
        auto load = [&](const char *f, std::vector<X509 *> &into) {
            std::vector<cert_ptr> v = certs_of_file(dir + f);
            EXPECT_FALSE(v.empty()) << f;
            for (cert_ptr &x : v) {
                into.push_back(x.get());
                held.push_back(std::move(x));
            }
        };
        // A null host becomes the empty string, which verify takes as no host; a std::string
        // cannot be built from null.
        inputs in{.time = c.time, .host = c.host ? c.host : "", .flags = c.flags};
        std::vector<X509 *> target;
        load(c.target, target);
        // The load has already recorded the failure. Going on to the next row avoids reading
        // target[0] from an empty vector and still runs the other rows.
        if (target.empty()) continue;
        // Further certificates in the target's file stay in held but take no part in the run.
        in.target = target[0];
        for (const char *f : c.trusted) load(f, in.trusted);
        for (const char *f : c.untrusted) load(f, in.untrusted);
        for (const char *f : c.crls) {
            std::vector<crl_ptr> v = crls_of_file(dir + f);
            // An unreadable list file would otherwise look like a row without lists, and rows that
            // expect X509_V_ERR_UNABLE_TO_GET_CRL would pass for the wrong reason.
            EXPECT_FALSE(v.empty()) << f;
            for (crl_ptr &x : v) {
                (c.to_context ? in.ctx_crls : in.crls).push_back(x.get());
                // The owner moves here after its pointer went to the store's or the context's
                // lists.
                held_crls.push_back(std::move(x));
            }
        }
        // The explicit vector selects the overload that takes codes instead of a verdict text.
        t.check(c.name, std::vector<int>{c.expected}, verify(in));
    }
    t.no_stale_entries();
}

constexpr unsigned long kLeafCrl = X509_V_FLAG_CRL_CHECK;
// Extended support admits indirect lists and lists that cover some reasons only; several rows
// below run once with each setting to show the difference.
constexpr unsigned long kLeafCrlExt = X509_V_FLAG_CRL_CHECK | X509_V_FLAG_EXTENDED_CRL_SUPPORT;

// A mesh of roots cross-signed by each other: the builder finds the way from
// the leaf through its intermediate to root A through the loops of cross
// certificates, and without root A it finds none.
TEST_F(BotanPathSuites, CrossSignedMesh) {
    const std::vector<const char *> crosses = {"cross_a_by_b.pem", "cross_a_by_c.pem", "cross_b_by_a.pem",
                                               "cross_b_by_c.pem", "cross_c_by_a.pem", "cross_c_by_b.pem"};
    // The six cross certificates plus the one intermediate, so the builder has to pick the useful
    // one among loops.
    std::vector<const char *> all = crosses;
    all.push_back("int_a1.pem");
    // Row order: name, target, trusted, untrusted, lists, time, flags, expected code, reason. The
    // last two rows differ in one flag. With partial chains leaf, int_a1 and the trusted cross
    // certificate suffice; without it the chain must go on to B's root, which is not given, and
    // ends in X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT rather than the "locally" code of the row
    // without any trusted root.
    run_table("cross_signed_mesh",
              {
                  {"through the mesh", "leaf.pem", {"root_a.pem"}, all, {}, k2026_06_01, 0, X509_V_OK,
                   "the leaf's intermediate is issued by root A"},
                  {"direct", "leaf.pem", {"root_a.pem"}, {"int_a1.pem"}, {}, k2026_06_01, 0, X509_V_OK,
                   "leaf, intermediate, root"},
                  {"no trusted root", "leaf.pem", {}, all, {}, k2026_06_01, 0,
                   X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "the loops of cross certificates lead to no anchor"},
                  {"a cross certificate trusted", "leaf.pem", {"cross_a_by_b.pem"}, {"int_a1.pem"}, {}, k2026_06_01,
                   X509_V_FLAG_PARTIAL_CHAIN, X509_V_OK,
                   "with partial chains a trusted cross certificate of A's key is an anchor"},
                  {"a cross certificate trusted, whole chains", "leaf.pem", {"cross_a_by_b.pem"}, {"int_a1.pem"}, {},
                   k2026_06_01, 0, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT,
                   "the chain reached a trusted certificate whose own issuer is missing"},
              });
}

// Validity far in the future (a leaf of the year 2981 under a root valid to
// 9999): inside its window it verifies, before it it is not yet valid.
TEST_F(BotanPathSuites, FutureDates) {
    // Midnight UTC. The value is far above 2^32 - 1 = 4294967295, so the time has to stay 64 bits
    // wide from the table through to the verification parameters.
    constexpr int64_t k2981_06_01 = 31917196800;
    // In the last row the root is target and anchor at once. Its time equals notAfter to the
    // second, which already counts as expired, so the last moment at which it verifies is
    // 253402300798.
    run_table("future_dates",
              {
                  {"in 2981", "leaf.pem", {"ca.pem"}, {}, {}, k2981_06_01, 0, X509_V_OK, "inside the leaf's year"},
                  {"in 2026", "leaf.pem", {"ca.pem"}, {}, {}, k2026_06_01, 0, X509_V_ERR_CERT_NOT_YET_VALID,
                   "the leaf's notBefore is 2981-01-01"},
                  {"at the end of 9999", "ca.pem", {"ca.pem"}, {}, {}, 253402300799, 0, X509_V_ERR_CERT_HAS_EXPIRED,
                   "the root's notAfter, 9999-12-31 23:59:59, reached"},
              });
}

// A one-day leaf under a real intermediate and root.
TEST_F(BotanPathSuites, ShortLived) {
    // The window opens at 1774267361 and its end, 1774353760, is 86399 seconds later. The start is
    // inclusive and the end is not: one second before the start is too early, and the end itself
    // is already expired, which makes 1774353759 the last good second.
    run_table("short_lived",
              {
                  {"inside the day", "leaf.pem", {"root.pem"}, {"int.pem"}, {}, 1774288800, 0, X509_V_OK,
                   "2026-03-23 18:00, the leaf is valid from 03-23 12:02:41 to 03-24 12:02:40"},
                  {"the last second", "leaf.pem", {"root.pem"}, {"int.pem"}, {}, 1774353760, 0,
                   X509_V_ERR_CERT_HAS_EXPIRED,
                   "2026-03-24 12:02:40: a validity end equal to the verification time counts as expired"},
                  {"a second after", "leaf.pem", {"root.pem"}, {"int.pem"}, {}, 1774353761, 0,
                   X509_V_ERR_CERT_HAS_EXPIRED, "2026-03-24 12:02:41"},
                  {"a second before", "leaf.pem", {"root.pem"}, {"int.pem"}, {}, 1774267360, 0,
                   X509_V_ERR_CERT_NOT_YET_VALID, "2026-03-23 12:02:40"},
              });
}

// CVE-2020-0601: a CA certificate whose explicit curve parameters carry the
// real CA's public point with another generator; the leaf signed by it must
// not verify under the real CA.
TEST_F(BotanPathSuites, Cve2020_0601) {
    // No row may end in X509_V_OK. The rows with the forged CA give the same code with and without
    // the strict flag, because building stops at a self-signed certificate that is not trusted.
    // Without the forged CA the leaf has no issuer at all, which shows that the real CA is not
    // taken in its place.
    run_table("cve-2020-0601",
              {
                  {"forged CA untrusted", "ee.pem", {"ca.pem"}, {"fake_ca.pem"}, {}, k2020_02_01, 0,
                   X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN,
                   "the leaf's issuer is the forged CA (O=ollypwn, not the real O=@ollypwn), self-signed and "
                   "untrusted"},
                  {"forged CA alone", "ee.pem", {"ca.pem"}, {}, {}, k2020_02_01, 0,
                   X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "the real CA is not the leaf's issuer"},
                  {"strict", "ee.pem", {"ca.pem"}, {"fake_ca.pem"}, {}, k2020_02_01, X509_V_FLAG_X509_STRICT,
                   X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN, "the chain is refused before its certificates are checked"},
              });
}

// Extensions of the other kind of object: a certificate carrying revocation
// list extensions (CRL number, issuing distribution point, reason code, all
// non-critical) is just a certificate with unknown non-critical extensions;
// a list carrying a critical subjectAltName or an unknown critical
// extension, itself or in an entry, is not one this validator can use.
TEST_F(BotanPathSuites, WrongContextExtensions) {
    // The row without a list is the control: user.pem verifies under its CA, so the refusals after
    // it come from the lists. The last row reuses the list with the unknown critical extension and
    // passes through X509_V_FLAG_IGNORE_CRITICAL alone. The three certificates with list
    // extensions are their own anchors, which keeps other causes of failure out.
    run_table("wrong_context_ext",
              {
                  {"cert with CRL number", "cert_with_crl_number.pem", {"cert_with_crl_number.pem"}, {}, {},
                   k2026_06_01, 0, X509_V_OK, "a non-critical unknown extension is passed over"},
                  {"cert with IDP", "cert_with_idp.pem", {"cert_with_idp.pem"}, {}, {}, k2026_06_01, 0, X509_V_OK,
                   "a non-critical unknown extension is passed over"},
                  {"cert with reason code", "cert_with_reason_code.pem", {"cert_with_reason_code.pem"}, {}, {},
                   k2026_06_01, 0, X509_V_OK, "a non-critical unknown extension is passed over"},
                  {"no list", "user.pem", {"ca.pem"}, {}, {}, k2026_06_01, 0, X509_V_OK, "user under its CA"},
                  {"CRL with SAN", "user.pem", {"ca.pem"}, {}, {"crl_with_san.pem"}, k2026_06_01, kLeafCrl,
                   X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, "a critical subjectAltName is no list extension"},
                  {"CRL with unknown critical", "user.pem", {"ca.pem"}, {}, {"crl_with_unknown_critical.pem"},
                   k2026_06_01, kLeafCrl, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, "an unknown critical extension"},
                  {"CRL entry with SAN", "user.pem", {"ca.pem"}, {}, {"crl_entry_with_san.pem"}, k2026_06_01, kLeafCrl,
                   X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, "a critical subjectAltName in an entry"},
                  {"CRL entry with unknown critical", "user.pem", {"ca.pem"}, {},
                   {"crl_entry_with_unknown_critical.pem"}, k2026_06_01, kLeafCrl,
                   X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, "an unknown critical extension in an entry"},
                  {"ignored critical", "user.pem", {"ca.pem"}, {}, {"crl_with_unknown_critical.pem"}, k2026_06_01,
                   kLeafCrl | X509_V_FLAG_IGNORE_CRITICAL, X509_V_OK, "the flag passes critical extensions over"},
              });
}

// Distribution points and access information, with the lists given
// offline (to the store) instead of fetched: the root's lists scored
// against each leaf's distribution points by the revocation rules (scope,
// reasons, indirect lists only with extended support, a list issuer outside
// the chain validated on its own path to the same anchor).
TEST_F(BotanPathSuites, DistributionPointsOffline) {
    // The anchor in all rows. The rows with an indirect list also trust that list's issuer and
    // offer it as untrusted, so its certificate is at hand and the verdict turns on the list
    // rules.
    const char *root = "root_ca.crt";
    // The partial-reason rows build on each other. Without extended support a list for some
    // reasons is ignored. With it, the covered reason is settled but the others stay open, so the
    // code is still X509_V_ERR_UNABLE_TO_GET_CRL. Adding the full list closes the gap and gives
    // X509_V_OK, and a partial list that names the leaf gives X509_V_ERR_CERT_REVOKED, since one
    // hit is enough.
    run_table(
        "cdp_aia",
        {
            {"basic, full list", "leaf_basic.crt", {root}, {}, {"crl_no_idp.crl"}, k2026_06_01, kLeafCrl, X509_V_OK,
             "a list without a distribution point covers every point of its issuer"},
            {"basic, no list", "leaf_basic.crt", {root}, {}, {}, k2026_06_01, kLeafCrl, X509_V_ERR_UNABLE_TO_GET_CRL,
             "revocation asked for and no list"},
            {"basic, user-only list", "leaf_basic.crt", {root}, {}, {"crl_idp_user_certs.crl"}, k2026_06_01, kLeafCrl,
             X509_V_OK, "a list for user certificates covers a leaf"},
            {"basic, CA-only list", "leaf_basic.crt", {root}, {}, {"crl_idp_ca_certs.crl"}, k2026_06_01, kLeafCrl,
             X509_V_ERR_DIFFERENT_CRL_SCOPE, "a list for CA certificates only is out of a leaf's scope"},
            {"basic, other point", "leaf_basic.crt", {root}, {}, {"crl_idp_dirname_self.crl"}, k2026_06_01, kLeafCrl,
             X509_V_ERR_DIFFERENT_CRL_SCOPE, "the list's distribution point names none of the leaf's"},
            {"basic, some reasons", "leaf_basic.crt", {root}, {}, {"crl_idp_some_reasons.crl"}, k2026_06_01, kLeafCrl,
             X509_V_ERR_UNABLE_TO_GET_CRL, "a list for some reasons is used only with extended support"},
            {"basic, some reasons, extended", "leaf_basic.crt", {root}, {}, {"crl_idp_some_reasons.crl"}, k2026_06_01,
             kLeafCrlExt, X509_V_ERR_UNABLE_TO_GET_CRL, "keyCompromise covered, no list for the other reasons"},
            {"basic, revoked for some reasons", "leaf_basic.crt", {root}, {},
             {"crl_idp_some_reasons_revoking_leaf.crl"}, k2026_06_01, kLeafCrl, X509_V_ERR_UNABLE_TO_GET_CRL,
             "without extended support the list is not used, so its entry is not seen"},
            {"basic, revoked for some reasons, extended", "leaf_basic.crt", {root}, {},
             {"crl_idp_some_reasons_revoking_leaf.crl"}, k2026_06_01, kLeafCrlExt, X509_V_ERR_CERT_REVOKED,
             "the first pass finds the leaf's entry"},
            {"basic, partial and full lists, extended", "leaf_basic.crt", {root}, {},
             {"crl_idp_some_reasons.crl", "crl_no_idp.crl"}, k2026_06_01, kLeafCrlExt, X509_V_OK,
             "the full list covers every reason"},
            {"basic, full list with reasons", "leaf_basic.crt", {root}, {}, {"crl_idp_full.crl"}, k2026_06_01, kLeafCrl,
             X509_V_ERR_UNABLE_TO_GET_CRL, "a list for some reasons is used only with extended support"},
            {"multi URI, full list", "leaf_cdp_multi_uri.crt", {root}, {}, {"crl_no_idp.crl"}, k2026_06_01, kLeafCrl,
             X509_V_OK, "a list without a distribution point"},
            {"multi URI, other point", "leaf_cdp_multi_uri.crt", {root}, {}, {"crl_idp_full.crl"}, k2026_06_01,
             kLeafCrlExt, X509_V_ERR_DIFFERENT_CRL_SCOPE, "users.crl is neither a.crl nor b.crl"},
            {"point for key compromise", "leaf_cdp_reasons.crt", {root}, {}, {"crl_no_idp.crl"}, k2026_06_01,
             kLeafCrl, X509_V_ERR_UNABLE_TO_GET_CRL,
             "the leaf's only point covers keyCompromise, so the other reasons stay unchecked"},
            {"two points, full list", "leaf_cdp_two_dps.crt", {root}, {}, {"crl_no_idp.crl"}, k2026_06_01, kLeafCrl,
             X509_V_ERR_UNABLE_TO_GET_CRL,
             "the first matching point (keyCompromise only) narrows the reasons, every pass"},
            {"directory-name point, full list", "leaf_cdp_dirname_partition.crt", {root}, {}, {"crl_no_idp.crl"},
             k2026_06_01, kLeafCrl, X509_V_OK, "a list without a distribution point"},
            {"directory-name point, other partition", "leaf_cdp_dirname_partition.crt", {root}, {},
             {"crl_idp_dirname_self.crl"}, k2026_06_01, kLeafCrl, X509_V_ERR_DIFFERENT_CRL_SCOPE,
             "the list's partition is not the leaf's"},
            {"CRL issuer point, indirect list", "leaf_cdp_crl_issuer.crt", {root, "indirect_crl_issuer_ca.crt"},
             {"indirect_crl_issuer_ca.crt"}, {"crl_indirect_with_flag.crl"}, k2026_06_01, kLeafCrl,
             X509_V_ERR_UNABLE_TO_GET_CRL, "an indirect list is used only with extended support"},
            {"CRL issuer point, indirect list in the store, extended", "leaf_cdp_crl_issuer.crt",
             {root, "indirect_crl_issuer_ca.crt"}, {"indirect_crl_issuer_ca.crt"}, {"crl_indirect_with_flag.crl"},
             k2026_06_01, kLeafCrlExt, X509_V_ERR_UNABLE_TO_GET_CRL,
             "the store is asked only for lists of the leaf's issuer name"},
            {"CRL issuer point, indirect list given, extended", "leaf_cdp_crl_issuer.crt",
             {root, "indirect_crl_issuer_ca.crt"}, {"indirect_crl_issuer_ca.crt"}, {"crl_indirect_with_flag.crl"},
             k2026_06_01, kLeafCrlExt, X509_V_ERR_CRL_PATH_VALIDATION_ERROR,
             "the list's issuer is its own anchor, not the leaf's root", true},
            {"CRL issuer point, indirect list given, no extended support", "leaf_cdp_crl_issuer.crt",
             {root, "indirect_crl_issuer_ca.crt"}, {"indirect_crl_issuer_ca.crt"}, {"crl_indirect_with_flag.crl"},
             k2026_06_01, kLeafCrl, X509_V_ERR_UNABLE_TO_GET_CRL, "an indirect list is used only with extended support",
             true},
            {"CRL issuer point, direct list from another issuer", "leaf_cdp_crl_issuer.crt",
             {root, "indirect_crl_issuer_ca.crt"}, {"indirect_crl_issuer_ca.crt"}, {"crl_indirect_no_flag.crl"},
             k2026_06_01, kLeafCrlExt, X509_V_ERR_UNABLE_TO_GET_CRL,
             "a list of another issuer that is not marked indirect is never used"},
            {"CRL issuer point, the root's full list", "leaf_cdp_crl_issuer.crt", {root}, {}, {"crl_no_idp.crl"},
             k2026_06_01, kLeafCrl, X509_V_OK,
             "no point names the root, but a list without a point from the leaf's issuer covers it"},
            {"OCSP access by directory name", "leaf_aia_ocsp_dirname.crt", {root}, {}, {}, k2026_06_01, 0, X509_V_OK,
             "access information is not used by path validation"},
            {"unknown access method", "leaf_aia_stir_tn_list.crt", {root}, {}, {}, k2026_06_01, 0, X509_V_OK,
             "access information is not used by path validation"},
        });
}

// Wildcard names under name constraints, with the host they would serve:
// a CA that excludes foo.example.com (or .victim.com) must not let a leaf
// named *.example.com (or with the common name *.victim.com) serve it; a
// wildcard is refused where an excluded subtree covers any name it can
// stand for.
TEST_F(BotanPathSuites, WildcardsUnderConstraints) {
    // The suite name differs from the folder on purpose of the tables: under "name_constraints"
    // each ruling of that suite would be reported as stale, because only two cases run here. The
    // target's file is listed again as untrusted to supply the intermediates behind its first
    // certificate. The host asked for falls under the wildcard, so the refusal comes from the
    // constraint.
    run_table("wildcard hosts",
              {
                  {"wildcard SAN, excluded host", "wildcard-excluded-parent-invalid.pem", {"root.pem"},
                   {"wildcard-excluded-parent-invalid.pem"}, {}, k2026_06_01, 0, X509_V_ERR_EXCLUDED_VIOLATION,
                   "*.example.com covers the excluded foo.example.com", false, "foo.example.com"},
                  {"wildcard CN, excluded host", "wildcard-cn-exclude-match-invalid.pem", {"root.pem"},
                   {"wildcard-cn-exclude-match-invalid.pem"}, {}, k2026_06_01, 0, X509_V_ERR_EXCLUDED_VIOLATION,
                   "the common name *.victim.com serves www.victim.com, inside the excluded .victim.com", false,
                   "www.victim.com"},
              },
              "name_constraints");
}

// Botan's certificate-store cases: six self-signed certificates, two of
// them (cert5a, cert5b) with one subject, found by subject through the
// store, each with its own reference; a certificate added twice is kept
// once.
TEST_F(BotanPathSuites, CertificateStore) {
    const std::string dir = kDir + "/certstor/";
    std::vector<cert_ptr> certs;
    for (const char *f : {"cert1.crt", "cert2.crt", "cert3.crt", "cert4.crt", "cert5a.crt", "cert5b.crt"}) {
        std::vector<cert_ptr> v = certs_of_file(dir + f);
        ASSERT_EQ(1u, v.size()) << f;
        // The position in this vector is the index used in the rows below: 4 and 5 are cert5a and
        // cert5b.
        certs.push_back(std::move(v[0]));
    }
    X509_STORE *store = X509_STORE_new();
    ASSERT_NE(nullptr, store);
    for (const cert_ptr &c : certs) ASSERT_EQ(1, X509_STORE_add_cert(store, c.get()));
    // Adding a certificate that is already there reports success, so a caller cannot tell a
    // duplicate from a new entry by the result; the count of 6 instead of 7 shows that it was not
    // stored again.
    EXPECT_EQ(1, X509_STORE_add_cert(store, certs[0].get()));
    EXPECT_EQ(6, VELNOR_sk_count(X509_STORE_get0_objects(store)));
    X509_STORE_CTX *ctx = X509_STORE_CTX_new();
    ASSERT_NE(nullptr, ctx);
    // Target and untrusted list are null because the context is used for lookups in the store and
    // no chain is verified with it.
    ASSERT_EQ(1, X509_STORE_CTX_init(ctx, store, nullptr, nullptr));
    const struct {
        size_t index;
        int found;
    } rows[] = {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {5, 2}};
    // For cert5a and cert5b the lookup returns both certificates, so the loop checks two things:
    // each hit has the subject asked for, and one of them is the very certificate the name was
    // taken from.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.index);
        VELNOR_SK *found = X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(certs[row.index].get()));
        ASSERT_NE(nullptr, found);
        EXPECT_EQ(row.found, VELNOR_sk_count(found));
        bool has = false;
        for (int i = 0; i < VELNOR_sk_count(found); ++i) {
            X509 *x = static_cast<X509 *>(VELNOR_sk_get(found, i));
            has = has || X509_cmp(x, certs[row.index].get()) == 0;
            EXPECT_EQ(0, X509_NAME_cmp(X509_get_subject_name(x), X509_get_subject_name(certs[row.index].get())));
        }
        EXPECT_TRUE(has);
        // Releases the references the lookup took along with the list. The store and the certs
        // vector keep theirs, so the next row can search again.
        VELNOR_sk_destroy_all(found, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));
    }
    // A name no certificate has.
    X509_NAME *none = X509_NAME_new();
    // The two -1 arguments take the length from the terminator and append at the end; the 0 opens
    // a new RDN.
    ASSERT_EQ(1, X509_NAME_add_entry_by_txt(none, "CN", MBSTRING_ASC,
                                            reinterpret_cast<const unsigned char *>("cert6"), -1, -1, 0));
    VELNOR_SK *found = X509_STORE_CTX_get1_certs(ctx, none);
    // Null and an empty list are both accepted as "not found".
    EXPECT_TRUE(found == nullptr || VELNOR_sk_count(found) == 0);
    VELNOR_sk_destroy_all(found, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));
    // The lookup without a hit may leave a reason in the queue, which is not part of what this
    // test checks.
    ERR_clear_queue();
    X509_NAME_free(none);
    // The context was set up on the store, so it goes first.
    X509_STORE_CTX_free(ctx);
    X509_STORE_free(store);
}

}  // namespace

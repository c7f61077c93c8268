// Certificate purposes and proxy certificate information: every built-in
// purpose over certificates built here with the key usage, extended key
// usage, Netscape type and basic constraints combinations the checks tell
// apart, as leaves and as CAs; the purpose table, its additions (native and
// 68k checks) and the openers' separate tables; proxyCertInfo (RFC 3820
// 3.8) in DER, in the extension cache, printed and read from configuration
// text.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dravik/bio.h"
#include "dravik/bio_transport.h"
#include "dravik/conf.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_proxy.h"
#include "dravik/x509_purpose.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "dravik/x509v3_cache.h"
#include "dravik/x509v3err.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_trust.h"
#include "bio_helpers.h"
#include "cert_build.h"
#include "m68k_code.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;

using certbuild::build;
using certbuild::cert_ptr;
using certbuild::ext_spec;
using certbuild::p256_key;

// Extension NIDs. They go to build() as the first field of an ext_spec, and kProxyCertInfo also
// selects the extension method in ProxyConfTest.
constexpr int kNsCertType = 71, kKeyUsage = 83, kSan = 85, kIan = 86, kBasicConstraints = 87, kExtKeyUsage = 126,
              kProxyCertInfo = 663;

// Holds one P-256 key per test, used for each certificate the test builds. No chain is built here,
// so a certificate is told to be issued or self-signed by its names alone.
class PurposeTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        key_ = p256_key();
        ASSERT_NE(nullptr, key_);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp ended in a fatal failure, so key_ can still be
        // null here.
        EVP_PKEY_free(key_);
        QueueCheckedTest::TearDown();
    }
    EVP_PKEY *key_ = nullptr;
};

// ---- the checks ------------------------------------------------------------------

// Results for purposes 1 to 10 in order: sslclient, sslserver, nssslserver,
// smimesign, smimeencrypt, crlsign, any, ocsphelper, timestampsign,
// codesign.
using results = std::array<int, 10>;
// Index 6 is purpose 7, "any". This is the expected CA result for certificates that fail the CA
// test: that purpose accepts them still, and the other nine give 0.
constexpr results kOnlyAny = {0, 0, 0, 0, 0, 0, 1, 0, 0, 0};

// The expected values are the exact return codes, not just true or false. Where the CA test gives
// 3 (self-signed version 1), 4 (keyCertSign without basic constraints) or 5 (Netscape CA type),
// the three SSL purposes turn an accepted result into a plain 1, while S/MIME, CRL signing, OCSP,
// time stamping and code signing hand the code on. Purpose 7 gives 1 throughout.
TEST_F(PurposeTest, BuiltInChecksAsLeafAndAsCa) {
    const struct {
        const char *what;
        // Chooses the issuer name only: equal to the subject name when true. Both kinds are built
        // with key_.
        bool self_signed;
        // An entry is a NID with configuration text, where a leading "critical," sets the critical
        // flag. An empty list makes a version 1 certificate.
        std::vector<ext_spec> exts;
        // Results with require_ca 0 and with require_ca 1. Purpose id n is at index n - 1.
        results leaf, ca;
    } rows[] = {
        {"version 1, issued", false, {}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, kOnlyAny},
        // The CA test gives 3: each S/MIME, CRL, OCSP, time-stamp and code
        // signing check passes it on.
        {"version 1, self-signed", true, {}, {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, {1, 1, 1, 3, 3, 3, 1, 3, 3, 3}},
        {"basic constraints CA",
         false,
         {{kBasicConstraints, "critical,CA:TRUE"}, {kKeyUsage, "critical,keyCertSign,cRLSign"}},
         {0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
         {1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
        {"basic constraints not CA", false, {{kBasicConstraints, "critical,CA:FALSE"}},
         {1, 1, 1, 1, 1, 1, 1, 1, 0, 0}, kOnlyAny},
        {"keyCertSign without basic constraints",
         false,
         {{kKeyUsage, "keyCertSign"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
         {1, 1, 1, 4, 4, 4, 1, 4, 4, 4}},
        {"Netscape SSL and S/MIME CA",
         false,
         {{kNsCertType, "sslCA,emailCA"}},
         {0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
         {1, 1, 1, 5, 5, 5, 1, 5, 5, 5}},
        // A Netscape CA type without the SSL or S/MIME CA bit.
        {"Netscape object-signing CA",
         false,
         {{kNsCertType, "objCA"}},
         {0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
         {0, 0, 0, 0, 0, 5, 1, 5, 5, 5}},
        {"Netscape S/MIME CA with emailProtection",
         false,
         {{kNsCertType, "emailCA"}, {kExtKeyUsage, "emailProtection"}},
         {0, 0, 0, 0, 0, 1, 1, 1, 0, 0},
         {0, 0, 0, 5, 5, 5, 1, 5, 5, 5}},
        // S/MIME gives 2 for an SSL client type without S/MIME.
        {"Netscape SSL client", false, {{kNsCertType, "client"}}, {1, 0, 0, 2, 2, 1, 1, 1, 0, 0}, kOnlyAny},
        {"TLS server, key transport",
         false,
         {{kExtKeyUsage, "serverAuth"}, {kKeyUsage, "digitalSignature,keyEncipherment"}},
         {0, 1, 1, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"TLS server, signatures only",
         false,
         {{kExtKeyUsage, "serverAuth"}, {kKeyUsage, "digitalSignature"}},
         {0, 1, 0, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"TLS client, key agreement",
         false,
         {{kExtKeyUsage, "clientAuth"}, {kKeyUsage, "keyAgreement"}},
         {1, 0, 0, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"S/MIME", false,
         {{kExtKeyUsage, "emailProtection"}, {kKeyUsage, "digitalSignature,keyEncipherment"}, {kNsCertType, "email"}},
         {0, 0, 0, 1, 1, 0, 1, 1, 0, 0}, kOnlyAny},
        {"S/MIME, nonRepudiation only",
         false,
         {{kExtKeyUsage, "emailProtection"}, {kKeyUsage, "nonRepudiation"}},
         {0, 0, 0, 1, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"time stamping",
         false,
         {{kExtKeyUsage, "critical,timeStamping"}, {kKeyUsage, "critical,digitalSignature"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 1, 0},
         kOnlyAny},
        {"time stamping without key usage", false, {{kExtKeyUsage, "critical,timeStamping"}},
         {0, 0, 0, 0, 0, 1, 1, 1, 1, 0}, kOnlyAny},
        {"time stamping and code signing",
         false,
         {{kExtKeyUsage, "critical,timeStamping,codeSigning"}, {kKeyUsage, "critical,digitalSignature"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 1},
         kOnlyAny},
        {"time stamping, extended key usage not critical",
         false,
         {{kExtKeyUsage, "timeStamping"}, {kKeyUsage, "critical,digitalSignature"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"time stamping, keyEncipherment too",
         false,
         {{kExtKeyUsage, "critical,timeStamping"}, {kKeyUsage, "digitalSignature,keyEncipherment"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"code signing",
         false,
         {{kExtKeyUsage, "codeSigning"}, {kKeyUsage, "critical,digitalSignature"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 1},
         kOnlyAny},
        {"code signing with serverAuth",
         false,
         {{kExtKeyUsage, "codeSigning,serverAuth"}, {kKeyUsage, "critical,digitalSignature"}},
         {0, 1, 0, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"code signing with anyExtendedKeyUsage",
         false,
         {{kExtKeyUsage, "codeSigning,anyExtendedKeyUsage"}, {kKeyUsage, "critical,digitalSignature"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"code signing, key usage not critical",
         false,
         {{kExtKeyUsage, "codeSigning"}, {kKeyUsage, "digitalSignature"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
         kOnlyAny},
        {"code signing with keyCertSign",
         false,
         {{kExtKeyUsage, "codeSigning"}, {kKeyUsage, "critical,digitalSignature,keyCertSign"}},
         {0, 0, 0, 0, 0, 0, 1, 1, 0, 0},
         {0, 0, 0, 0, 0, 4, 1, 4, 4, 4}},
    };
    // Neighbouring rows differ in one detail to pin down one condition. With serverAuth,
    // "digitalSignature,keyEncipherment" gives 1 for purposes 2 and 3, but digitalSignature alone
    // gives 0 for purpose 3, so the Netscape server check needs keyEncipherment. Time stamping
    // with a digitalSignature key usage gives 0 for CRL signing, and without any key usage gives
    // 1: only a key usage that is present and lacks cRLSign rules that purpose out.
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        cert_ptr x = build(key_, "subject", r.self_signed ? "subject" : "issuer", r.exts);
        ASSERT_TRUE(x);
        // The version field counts from 0, so 0 is version 1. The two rows without extensions
        // depend on it: code 3 is expected for a self-signed certificate of that version.
        if (r.exts.empty()) {
            ASSERT_EQ(0, X509_get_version(x.get()));
        }
        // Both modes run on the same certificate, so the CA requirement has to come from the
        // argument and must not stick to the cached extension data. For "keyCertSign without basic
        // constraints" and id 6, leaf[5] is 0 because cRLSign is missing, while ca[5] is 4, the
        // code of the CA test.
        for (int id = 1; id <= 10; id++) {
            EXPECT_EQ(r.leaf[id - 1], X509_check_purpose(x.get(), id, 0)) << "leaf, purpose " << id;
            EXPECT_EQ(r.ca[id - 1], X509_check_purpose(x.get(), id, 1)) << "CA, purpose " << id;
        }
    }
}

// The result -1 has two causes: an id that is not in the table (0 and 11 here), or a certificate
// whose extensions are invalid. Id -1 names no purpose and only has the extensions read and
// judged, so it gives 1 for a valid certificate.
TEST_F(PurposeTest, InvalidCacheAndUnknownIds) {
    cert_ptr x = build(key_, "s", "i", {});
    ASSERT_TRUE(x);
    EXPECT_EQ(1, X509_check_purpose(x.get(), -1, 0));
    EXPECT_EQ(-1, X509_check_purpose(x.get(), 0, 0));
    EXPECT_EQ(-1, X509_check_purpose(x.get(), 11, 1));
    // A key usage with no bit set makes the certificate invalid: every
    // purpose check gives -1.
    cert_ptr bad = build(key_, "s", "i", {{kKeyUsage, nullptr, "030100"}});
    ASSERT_TRUE(bad);
    // With id -1 no purpose check takes part, so this -1 and its queued reason come from reading
    // the extensions alone.
    EXPECT_EQ(-1, X509_check_purpose(bad.get(), -1, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509V3, X509V3_R_INVALID_CERTIFICATE), take_error());
    for (int id = 1; id <= 10; id++) EXPECT_EQ(-1, X509_check_purpose(bad.get(), id, 0)) << id;
}

// ---- the table -------------------------------------------------------------------

int checks_seven(const X509_PURPOSE *, const X509 *, int require_ca) { return 7 + require_ca; }

// Table positions and ids are different numbers: the built-in purpose with id n sits at position n
// - 1. The two lookups return positions, which X509_PURPOSE_get0 takes, while X509_check_purpose
// takes ids.
TEST_F(PurposeTest, BuiltInTable) {
    const struct {
        int trust;
        const char *name, *sname;
        int (*check)(const X509_PURPOSE *, const X509 *, int);
    } rows[] = {
        {2, "SSL client", "sslclient", vnr_purpose_ssl_client},
        {3, "SSL server", "sslserver", vnr_purpose_ssl_server},
        {3, "Netscape SSL server", "nssslserver", vnr_purpose_ns_ssl_server},
        {4, "S/MIME signing", "smimesign", vnr_purpose_smime_sign},
        {4, "S/MIME encryption", "smimeencrypt", vnr_purpose_smime_encrypt},
        {1, "CRL signing", "crlsign", vnr_purpose_crl_sign},
        {0, "Any Purpose", "any", vnr_purpose_any},
        {1, "OCSP helper", "ocsphelper", vnr_purpose_ocsp_helper},
        {8, "Time Stamp signing", "timestampsign", vnr_purpose_timestamp_sign},
        {5, "Code signing", "codesign", vnr_purpose_code_sign},
    };
    EXPECT_EQ(10, X509_PURPOSE_get_count());
    for (int i = 0; i < 10; i++) {
        const X509_PURPOSE *p = X509_PURPOSE_get0(i);
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(i + 1, X509_PURPOSE_get_id(p));
        EXPECT_EQ(rows[i].trust, X509_PURPOSE_get_trust(p));
        EXPECT_STREQ(rows[i].name, X509_PURPOSE_get0_name(p));
        EXPECT_STREQ(rows[i].sname, X509_PURPOSE_get0_sname(p));
        // Compared by address, so each record must point at its own check function and not at one
        // that merely gives equal results.
        EXPECT_EQ(rows[i].check, p->check_purpose);
        EXPECT_EQ(0, p->flags);
        EXPECT_EQ(i, X509_PURPOSE_get_by_sname(rows[i].sname));
        EXPECT_EQ(i, X509_PURPOSE_get_by_id(i + 1));
    }
    // Valid positions are 0 to 9; one step outside on either side gives null.
    EXPECT_EQ(nullptr, X509_PURPOSE_get0(-1));
    EXPECT_EQ(nullptr, X509_PURPOSE_get0(10));
    // A failed lookup gives -1, since 0 is a valid position. Ids 0 and 11 lie just outside the
    // built-in range.
    EXPECT_EQ(-1, X509_PURPOSE_get_by_id(0));
    EXPECT_EQ(-1, X509_PURPOSE_get_by_id(11));
    // Short names are matched with case: "sslserver" is at position 1, its upper-case form is not
    // found.
    EXPECT_EQ(-1, X509_PURPOSE_get_by_sname("SSLSERVER"));
    EXPECT_EQ(11, X509_PURPOSE_get_unused_id());
    int p = 5;
    // Id 0 is accepted although no record has it and X509_PURPOSE_get_by_id(0) gives -1, so the
    // setter has to treat it apart from the table lookup.
    EXPECT_EQ(1, X509_PURPOSE_set(&p, 0));
    EXPECT_EQ(0, p);
    EXPECT_EQ(1, X509_PURPOSE_set(&p, 9));
    EXPECT_EQ(9, p);
    // A refused id leaves the target alone: p still holds the 9 stored by the call before.
    EXPECT_EQ(0, X509_PURPOSE_set(&p, 11));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509V3, X509V3_R_INVALID_PURPOSE), take_error());
    EXPECT_EQ(9, p);
}

// The steps build on each other: positions, counts and free ids expected later depend on the
// additions made before them, so a step cannot be moved or dropped alone. A short name that is
// already known selects the record to change; a new short name appends a record.
TEST_F(PurposeTest, AddReplaceAndCleanUp) {
    cert_ptr x = build(key_, "s", "i", {});
    ASSERT_TRUE(x);
    const struct {
        int id, trust;
        const char *name, *sname;
        // The library and reason of the queued error. Bad ids and clashes are reported under
        // X509V3, bad arguments under X509.
        int lib, reason;
    } refused[] = {
        {0, 0, "n", "s", ERR_LIB_X509V3, X509V3_R_INVALID_PURPOSE},
        {12, -1, "n", "s", ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT},
        {12, 0, nullptr, "s", ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT},
        {12, 0, "n", nullptr, ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT},
        // A new short name with an id already taken.
        {3, 0, "n", "new", ERR_LIB_X509V3, X509V3_R_PURPOSE_NOT_UNIQUE},
        // A known short name moved to another taken id.
        {4, 0, "n", "sslserver", ERR_LIB_X509V3, X509V3_R_PURPOSE_NOT_UNIQUE},
    };
    // In the last row "sslserver" is known with id 2 and asks for id 4, which "smimesign" holds.
    // Moving it would leave two records with one id, so lookups by id would become ambiguous.
    for (const auto &r : refused) {
        EXPECT_EQ(0, X509_PURPOSE_add(r.id, r.trust, 0, checks_seven, r.name, r.sname, nullptr)) << r.id;
        EXPECT_EQ(vnr_err_pack(r.lib, r.reason), take_error()) << r.id;
    }
    // Kept out of the rows because the loop passes checks_seven each time; here the check function
    // itself is null.
    EXPECT_EQ(0, X509_PURPOSE_add(12, 0, 0, nullptr, "n", "s", nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_INVALID_ARGUMENT), take_error());
    // None of the refused calls may have left a partly filled record behind.
    EXPECT_EQ(10, X509_PURPOSE_get_count());

    // A built-in short name with its own id: changed in place, with its own
    // names given back.
    X509_PURPOSE *server = X509_PURPOSE_get0(1);
    // The record's own strings are passed back in, so they must be copied before the old ones are
    // released. The flags include X509_PURPOSE_DYNAMIC, which a caller may not set on a built-in
    // record: the flags compared below contain no trace of it.
    ASSERT_EQ(1, X509_PURPOSE_add(2, 8, X509_PURPOSE_DYNAMIC | 0x40, checks_seven, server->name, server->sname,
                                  nullptr));
    ASSERT_EQ(1, X509_PURPOSE_add(2, 8, 0x40, checks_seven, "my server", server->sname, nullptr));
    EXPECT_EQ(10, X509_PURPOSE_get_count());
    // Replacing keeps the record itself: id 2 still leads to position 1 and to the same address,
    // so pointers from X509_PURPOSE_get0 remain usable.
    EXPECT_EQ(server, X509_PURPOSE_get0(X509_PURPOSE_get_by_id(2)));
    EXPECT_STREQ("my server", server->name);
    EXPECT_STREQ("sslserver", server->sname);
    EXPECT_EQ(8, server->trust);
    // Only the names of a changed built-in record are dynamic, not the record, so
    // X509_PURPOSE_DYNAMIC must be absent. The bit 0x40 from the caller is kept.
    EXPECT_EQ(X509_PURPOSE_DYNAMIC_NAME | 0x40, server->flags);
    EXPECT_EQ(7, X509_check_purpose(x.get(), 2, 0));

    // Added purposes follow the built-in ones in the order added.
    int arg = 0;
    // Id 20 lands at position 10, the first after the built-in records. Gaps between ids leave no
    // gaps in the table.
    ASSERT_EQ(1, X509_PURPOSE_add(20, 1, 0, checks_seven, "twenty", "twenty", &arg));
    EXPECT_EQ(11, X509_PURPOSE_get_count());
    EXPECT_EQ(10, X509_PURPOSE_get_by_id(20));
    EXPECT_EQ(10, X509_PURPOSE_get_by_sname("twenty"));
    // Unlike a changed built-in purpose, an added one has both marks: record and names are
    // dynamic.
    EXPECT_EQ(X509_PURPOSE_DYNAMIC | X509_PURPOSE_DYNAMIC_NAME, X509_PURPOSE_get0(10)->flags);
    // The caller's pointer is stored as it is, so what it points to has to outlive the record's
    // use of it.
    EXPECT_EQ(&arg, X509_PURPOSE_get0(10)->usr_data);
    // The lowest free id counts, not the highest plus one: with 1 to 10 and 20 taken the answer is
    // 11, and once 11 is taken it is 12.
    EXPECT_EQ(11, X509_PURPOSE_get_unused_id());
    ASSERT_EQ(1, X509_PURPOSE_add(11, 1, 0, checks_seven, "eleven", "eleven", nullptr));
    EXPECT_EQ(12, X509_PURPOSE_get_unused_id());
    EXPECT_EQ(11, X509_PURPOSE_get_by_id(11));
    // A known short name may take a free id: the record keeps its place.
    ASSERT_EQ(1, X509_PURPOSE_add(30, 1, 0, checks_seven, "thirty", "twenty", nullptr));
    // Position 10 now holds id 30 and position 11 holds id 11. Positions are therefore not in
    // order of id, and a lookup by id may not assume that they are.
    EXPECT_EQ(-1, X509_PURPOSE_get_by_id(20));
    EXPECT_EQ(10, X509_PURPOSE_get_by_id(30));
    // 7 plus require_ca 1: the renumbered record is found and still runs its check.
    EXPECT_EQ(8, X509_check_purpose(x.get(), 30, 1));
    int p = 0;
    EXPECT_EQ(1, X509_PURPOSE_set(&p, 30));

    // Clean-up drops the added purposes; built-in ones stay as they are.
    X509_PURPOSE_cleanup();
    // The additions with ids 30 and 11 are gone, which takes the count from 12 back to 10.
    EXPECT_EQ(10, X509_PURPOSE_get_count());
    EXPECT_EQ(-1, X509_PURPOSE_get_by_id(30));
    EXPECT_EQ(-1, X509_check_purpose(x.get(), 30, 0));
    // Clean-up does not restore the built-in name "SSL server"; the changes made to position 1
    // remain in force.
    EXPECT_STREQ("my server", X509_PURPOSE_get0(1)->name);
    // A repeated clean-up finds no added purposes and must cope with that.
    X509_PURPOSE_cleanup();
}

// A caller's 68k check is called through the emulation.
TEST_F(PurposeTest, CheckIn68kCode) {
    cert_ptr x = build(key_, "s", "i", {});
    ASSERT_TRUE(x);
    // The call counter, four bytes in 68k memory because the emulated routine writes to it. It is
    // zeroed below so that the count starts from a known value.
    auto *seen = static_cast<uint8 *>(sim_68k_alloc(4));
    ASSERT_NE(nullptr, seen);
    for (int i = 0; i < 4; i++) seen[i] = 0;
    uint8 *code = vnrtest::counting_68k(seen, 3);
    // The pointer leads to 68k instructions, not to host code. The cast only satisfies the
    // parameter type; calling it as a host function would be invalid.
    ASSERT_EQ(1, X509_PURPOSE_add(40, 0, 0, reinterpret_cast<int (*)(const X509_PURPOSE *, const X509 *, int)>(code),
                                  "68k", "m68k", nullptr));
    // The 3 given to counting_68k comes back as the purpose result, and the counter shows that one
    // check made exactly one call.
    EXPECT_EQ(3, X509_check_purpose(x.get(), 40, 0));
    EXPECT_EQ(1u, vnrtest::be32_68k(seen));
    // The record for id 40 points at the 68k code, so it has to go before that memory is freed.
    X509_PURPOSE_cleanup();
    sim_68k_free(code);
    sim_68k_free(seen);
}

// The table and the added purposes are the opener's.
TEST_F(PurposeTest, TwoOpenersKeepSeparateTables) {
    cert_ptr x = build(key_, "s", "i", {});
    ASSERT_TRUE(x);
    // One built-in record is changed and one purpose added, since both kinds of change have to
    // stay with this opener.
    ASSERT_EQ(1, X509_PURPOSE_add(2, 3, 0, checks_seven, "my server", "sslserver", nullptr));
    ASSERT_EQ(1, X509_PURPOSE_add(20, 0, 0, checks_seven, "twenty", "twenty", nullptr));
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        // While g lives, calls go to the second opener's table. It is declared after second and so
        // is destroyed first, which leaves that opener before it goes away.
        auto g = second.enter();
        EXPECT_EQ(10, X509_PURPOSE_get_count());
        EXPECT_EQ(-1, X509_PURPOSE_get_by_sname("twenty"));
        EXPECT_STREQ("SSL server", X509_PURPOSE_get0(1)->name);
        // The same certificate gives 1 here and 7 outside this block: the result follows the table
        // of the current opener, and nothing of it is stored in the certificate.
        EXPECT_EQ(1, X509_check_purpose(x.get(), 2, 0));
        ASSERT_EQ(1, X509_PURPOSE_add(21, 0, 0, checks_seven, "second", "second", nullptr));
    }
    // Back in the first opener there are the ten built-in purposes and "twenty", without "second".
    EXPECT_EQ(11, X509_PURPOSE_get_count());
    EXPECT_EQ(-1, X509_PURPOSE_get_by_sname("second"));
    EXPECT_EQ(7, X509_check_purpose(x.get(), 2, 0));
    X509_PURPOSE_cleanup();
}

// ---- proxy certificate information -----------------------------------------------

// SEQUENCE { INTEGER 2, SEQUENCE { id-ppl-inheritAll } }
constexpr const char *kPciPathlen2 = "300f020102300a06082b06010505071501";
// SEQUENCE { SEQUENCE { id-ppl-anyLanguage, OCTET STRING "AB" } }
constexpr const char *kPciPolicy = "3010300e06082b0601050507150004024142";

class ProxyCertInfo : public vnrtest::QueueClearedTest {};

// Decodes both shapes of the structure: with a path length but no policy, then with a policy but
// no path length. An absent optional field becomes a null pointer, which keeps "no limit" apart
// from a limit of 0.
TEST_F(ProxyCertInfo, DerForms) {
    const bytes der = vnrtest::vectors::from_hex(kPciPathlen2);
    // Decoding advances p, so it is a separate pointer and der stays usable for the comparison
    // below.
    const unsigned char *p = der.data();
    PROXY_CERT_INFO_EXTENSION *pci = d2i_PROXY_CERT_INFO_EXTENSION(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, pci);
    int64_t pathlen = 0;
    EXPECT_EQ(1, ASN1_INTEGER_read_int64(&pathlen, pci->pcPathLengthConstraint));
    EXPECT_EQ(2, pathlen);
    // 665 is the NID of id-ppl-inheritAll.
    EXPECT_EQ(665, OBJ_object2nid(pci->proxyPolicy->policyLanguage));
    EXPECT_EQ(nullptr, pci->proxyPolicy->policy);
    unsigned char *out = nullptr;
    // With out null the encoder allocates the buffer, which the caller releases with VNR_free.
    const int len = i2d_PROXY_CERT_INFO_EXTENSION(pci, &out);
    ASSERT_GT(len, 0);
    EXPECT_EQ(der, bytes(out, out + len));
    VNR_free(out);
    PROXY_CERT_INFO_EXTENSION_free(pci);

    const bytes pol = vnrtest::vectors::from_hex(kPciPolicy);
    p = pol.data();
    pci = d2i_PROXY_CERT_INFO_EXTENSION(nullptr, &p, long(pol.size()));
    ASSERT_NE(nullptr, pci);
    EXPECT_EQ(nullptr, pci->pcPathLengthConstraint);
    ASSERT_NE(nullptr, pci->proxyPolicy->policy);
    EXPECT_EQ(2, ASN1_STRING_get_length(pci->proxyPolicy->policy));
    PROXY_CERT_INFO_EXTENSION_free(pci);
    // The policy language is not optional.
    const bytes bad = vnrtest::vectors::from_hex("30053003020101");
    p = bad.data();
    EXPECT_EQ(nullptr, d2i_PROXY_CERT_INFO_EXTENSION(nullptr, &p, long(bad.size())));
    ERR_clear_queue();
}

// The extension cache marks a proxy and reads its path length; a proxy
// that is a CA or names itself otherwise is invalid (RFC 3820 3.5, 3.6).
TEST_F(PurposeTest, ProxyInTheExtensionCache) {
    const struct {
        const char *what;
        std::vector<ext_spec> exts;
        bool valid;
        // -1 stands for no limit and also for a certificate that is no proxy. Rows with valid
        // false never reach the comparison.
        long proxy_pathlen;
    } rows[] = {
        {"path length 2", {{kProxyCertInfo, nullptr, kPciPathlen2, true}}, true, 2},
        {"no path length", {{kProxyCertInfo, nullptr, kPciPolicy, true}}, true, -1},
        {"not a proxy", {{kKeyUsage, "digitalSignature"}}, true, -1},
        {"a CA", {{kBasicConstraints, "critical,CA:TRUE"}, {kProxyCertInfo, nullptr, kPciPathlen2, true}}, false, -1},
        {"with subjectAltName", {{kProxyCertInfo, nullptr, kPciPathlen2, true}, {kSan, "DNS:a.example"}}, false, -1},
        {"with issuerAltName", {{kProxyCertInfo, nullptr, kPciPathlen2, true}, {kIan, "DNS:a.example"}}, false, -1},
        {"negative path length", {{kProxyCertInfo, nullptr, "300f0201ff300a06082b06010505071501", true}}, false, -1},
        {"not decodable", {{kProxyCertInfo, nullptr, "0400", true}}, false, -1},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        cert_ptr x = build(key_, "proxy", "user", r.exts);
        ASSERT_TRUE(x);
        // Id -1 reads the extensions without applying a purpose, so the result depends on the
        // proxy rules alone.
        EXPECT_EQ(r.valid ? 1 : -1, X509_check_purpose(x.get(), -1, 0));
        if (!r.valid) {
            EXPECT_EQ(vnr_err_pack(ERR_LIB_X509V3, X509V3_R_INVALID_CERTIFICATE), take_error());
            continue;
        }
        // Looks at the first extension only, so a valid proxy row has to list kProxyCertInfo
        // first. The CA row lists it second, but it is invalid and has left the loop by now.
        const bool proxy = r.exts[0].nid == kProxyCertInfo;
        EXPECT_EQ(proxy, (X509_get_extension_flags(x.get()) & EXFLAG_PROXY) != 0);
        EXPECT_EQ(r.proxy_pathlen, X509_get_proxy_pathlen(x.get()));
        // proxyCertInfo may be critical without EXFLAG_CRITICAL.
        EXPECT_EQ(0u, X509_get_extension_flags(x.get()) & EXFLAG_CRITICAL);
    }
}

// The configuration reader and the printer.
class ProxyConfTest : public vnrtest::QueueCheckedTest {
protected:
    // The directory comes first because its path is written into the configuration text. That text
    // has three sections for "@name" values: "pol" takes its policy from a file, "bad" has a path
    // length that is no number, and "empty" names a file of no bytes.
    void SetUp() override {
        QueueCheckedTest::SetUp();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char tmpl[] = "/tmp/vnr_pci_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir_ = tmpl;
        // The temporary stream is closed at the end of the statement, so the content is on disk
        // before any test reads it.
        std::ofstream(dir_ + "/policy.txt", std::ios::binary) << "from a file";
        std::ofstream(dir_ + "/empty.txt", std::ios::binary);
        const std::string text = "[pol]\nlanguage = id-ppl-anyLanguage\npolicy = file:" + dir_ +
                                 "/policy.txt\n[bad]\nlanguage = id-ppl-anyLanguage\n"
                                 "pathlen = many\n[empty]\nlanguage = id-ppl-anyLanguage\n"
                                 "policy = file:" + dir_ + "/empty.txt\n";
        conf_ = NCONF_new(nullptr);
        ASSERT_NE(nullptr, conf_);
        BIO *b = BIO_new_mem_buf(text.data(), int(text.size()));
        long eline = 0;
        ASSERT_EQ(1, NCONF_load_bio(conf_, b, &eline));
        BIO_free(b);
        X509V3_set_ctx(&ctx_, nullptr, nullptr, nullptr, nullptr, 0);
        // Gives the context its configuration, in which "@pol" and the other section names are
        // looked up.
        X509V3_set_nconf(&ctx_, conf_);
    }
    void TearDown() override {
        NCONF_free(conf_);
        (void)std::system(("rm -rf '" + dir_ + "'").c_str());
        QueueCheckedTest::TearDown();
    }
    // The value read from the text and printed at indent 2, or "" (with the
    // reason of the newest entry in *reason).
    std::string read_and_print(const char *text, int *reason = nullptr) {
        X509_EXTENSION *ext = X509V3_EXT_nconf_nid(conf_, &ctx_, kProxyCertInfo, text);
        if (ext == nullptr) {
            // The reason has to be read before the queue is cleared.
            if (reason != nullptr) *reason = vnr_err_code_reason(ERR_peek_newest_code());
            ERR_clear_queue();
            return "";
        }
        const X509V3_EXT_METHOD *m = X509V3_EXT_get_nid(kProxyCertInfo);
        void *value = X509V3_EXT_d2i(ext);
        BIO *out = BIO_new(BIO_mem_method());
        std::string printed;
        // A value that was read but could not be printed also gives "", yet leaves *reason
        // untouched. Refused starts it at 0, so such a case fails there instead of passing as a
        // refusal.
        if (m != nullptr && value != nullptr && out != nullptr && m->i2r(m, value, out, 2) == 1)
            printed = vnrtest::drain(out);
        BIO_free(out);
        // The decoded value is separate from the extension it came from, so each is freed on its
        // own.
        PROXY_CERT_INFO_EXTENSION_free(static_cast<PROXY_CERT_INFO_EXTENSION *>(value));
        X509_EXTENSION_free(ext);
        return printed;
    }
    std::string dir_;
    CONF *conf_ = nullptr;
    X509V3_CTX ctx_{};
};

TEST_F(ProxyConfTest, ReadAndPrinted) {
    const struct {
        const char *text, *printed;
    } rows[] = {
        {"language:id-ppl-inheritAll", "  Path Length Constraint: infinite\n  Policy Language: Inherit all"},
        {"language:1.3.6.1.5.5.7.21.2,pathlen:10",
         "  Path Length Constraint: 0A\n  Policy Language: Independent"},
        // Policy entries join in order; other names are ignored.
        {"language:id-ppl-anyLanguage,policy:text:AB,other:x,policy:hex:43:44",
         "  Path Length Constraint: infinite\n  Policy Language: Any language\n  Policy Text: ABCD"},
        {"@pol,pathlen:0",
         "  Path Length Constraint: 00\n  Policy Language: Any language\n  Policy Text: from a file"},
    };
    // The path length is printed in hexadecimal, so 10 gives 0A and 0 gives 00, while a missing
    // one gives "infinite". In the third row text:AB and hex:43:44 supply the bytes "AB" and "CD",
    // printed as ABCD. The printer indents each line by 2 and ends without a newline.
    for (const auto &r : rows) EXPECT_EQ(r.printed, read_and_print(r.text)) << r.text;
}

// Each row breaks one rule. A language is required and may appear once, as may the path length; a
// policy is refused for the independent and inherit-all languages; and a policy value needs a
// known prefix, which base64: is not. The rows "@bad" and "pathlen:many" expect the same reason,
// so section entries and inline entries obey the same rules.
TEST_F(ProxyConfTest, Refused) {
    const struct {
        const char *text;
        int reason;
    } rows[] = {
        {"pathlen:1", X509V3_R_NO_PROXY_CERT_POLICY_LANGUAGE_DEFINED},
        {"language:id-ppl-independent,policy:text:x", X509V3_R_POLICY_WHEN_PROXY_LANGUAGE_REQUIRES_NO_POLICY},
        {"language:id-ppl-inheritAll,policy:text:x", X509V3_R_POLICY_WHEN_PROXY_LANGUAGE_REQUIRES_NO_POLICY},
        {"language:id-ppl-anyLanguage,policy:base64:eA==", X509V3_R_INCORRECT_POLICY_SYNTAX_TAG},
        {"language:id-ppl-anyLanguage,language:id-ppl-anyLanguage", X509V3_R_POLICY_LANGUAGE_ALREADY_DEFINED},
        {"@bad", X509V3_R_POLICY_PATH_LENGTH},
        {"language:id-ppl-anyLanguage,pathlen:1,pathlen:2", X509V3_R_POLICY_PATH_LENGTH_ALREADY_DEFINED},
        {"language:id-ppl-anyLanguage,pathlen:many", X509V3_R_POLICY_PATH_LENGTH},
        {"language:no-such-language", X509V3_R_INVALID_OBJECT_IDENTIFIER},
        {"language", X509V3_R_INVALID_PROXY_POLICY_SETTING},
        {"@nowhere", X509V3_R_INVALID_SECTION},
        {"@empty", X509V3_R_INVALID_PROXY_POLICY_SETTING},
    };
    for (const auto &r : rows) {
        int reason = 0;
        EXPECT_EQ("", read_and_print(r.text, &reason)) << r.text;
        EXPECT_EQ(r.reason, reason) << r.text;
    }
}

}  // namespace

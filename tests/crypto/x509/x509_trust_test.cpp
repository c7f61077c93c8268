// Trust settings and verification error texts: the texts of the codes and
// of the X509 reasons; X509_check_trust over auxiliary trust and reject
// lists, self-signed compatibility and the any-EKU flag; the trust table,
// its additions, the default routine (native and 68k) and the openers'
// separate tables.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "dravik/err.h"
#include "dravik/errtext.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_trust.h"
#include "dravik/x509_verr.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "internal/err.h"
#include "internal/errtext.h"
#include "internal/x509_trust.h"
#include "cert_build.h"
#include "m68k_code.h"
#include "test_helpers.h"

namespace {

using certbuild::build;
using certbuild::cert_ptr;

// Fixture that gives each test one P-256 key, used for every certificate the test builds. The base
// class's set-up and tear-down bracket the key's lifetime.
class TrustTest : public vnrtest::QueueCheckedTest {
protected:
    // The base runs first, so the key is made within its set-up. If the key cannot be made, the
    // fatal assertion skips the test body, and TearDown still runs.
    void SetUp() override {
        QueueCheckedTest::SetUp();
        key_ = certbuild::p256_key();
        ASSERT_NE(nullptr, key_);
    }
    // Mirrors SetUp: the key goes before the base is torn down.
    void TearDown() override {
        EVP_PKEY_free(key_);
        QueueCheckedTest::TearDown();
    }
    // Version 1 certificates: a self-signed root and one it issued.
    cert_ptr root() { return build(key_, "root", "root", {}); }
    // build() gets the same key as for root(), so only the issuer name, which differs from the
    // subject, makes this certificate an issued one. Rows built on it show what changes when the
    // self-signed rule cannot apply.
    cert_ptr leaf() { return build(key_, "leaf", "root", {}); }
    EVP_PKEY *key_ = nullptr;
};

// ---- texts -----------------------------------------------------------------------

TEST(VerifyErrorText, CodesAsListed) {
    const struct {
        long code;
        const char *text;
    } rows[] = {
        {X509_V_OK, "ok"},
        {X509_V_ERR_UNSPECIFIED, "unspecified certificate verification error"},
        {X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE, "unable to decrypt certificate's signature"},
        {X509_V_ERR_CERT_HAS_EXPIRED, "certificate has expired"},
        {X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT, "self-signed certificate"},
        {X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY, "unable to get local issuer certificate"},
        {X509_V_ERR_INVALID_NON_CA, "invalid non-CA certificate (has CA markings)"},
        {X509_V_ERR_PROXY_CERTIFICATES_NOT_ALLOWED, "proxy certificates not allowed, please set the appropriate flag"},
        {X509_V_ERR_NO_EXPLICIT_POLICY, "no explicit policy"},
        {X509_V_ERR_UNNESTED_RESOURCE, "RFC 3779 resource not subset of parent's resources"},
        {X509_V_ERR_SUITE_B_CANNOT_SIGN_P_384_WITH_P_256, "Suite B: cannot sign P-384 with P-256"},
        {X509_V_ERR_HOSTNAME_MISMATCH, "hostname mismatch"},
        {X509_V_ERR_DANE_NO_MATCH, "no matching DANE TLSA records"},
        {X509_V_ERR_INVALID_CALL, "invalid certificate verification context"},
        {X509_V_ERR_NO_VALID_SCTS, "Certificate Transparency required, but no valid SCTs found"},
        {X509_V_ERR_UNSUPPORTED_SIGNATURE_ALGORITHM, "Cannot find certificate signature algorithm"},
        {X509_V_ERR_PATHLEN_INVALID_FOR_NON_CA, "Path length invalid for non-CA cert"},
        {X509_V_ERR_EMPTY_SUBJECT_SAN_NOT_CRITICAL, "Subject empty and Subject Alt Name extension not critical"},
        {X509_V_ERR_EC_KEY_EXPLICIT_PARAMS, "Certificate public key has explicit ECC parameters"},
        {X509_V_ERR_RPK_UNTRUSTED, "Raw public key untrusted, no trusted keys configured"},
        {96, "unknown certificate verification error"},
        {-1, "unknown certificate verification error"},
        {100000, "unknown certificate verification error"},
    };
    // The last three rows lie outside the known range 0 to 95 (96 is one past its end) and share a
    // single fallback text. The nested loops below compare each pair in that range once, so two
    // known codes that both fell back to that text would fail there.
    for (const auto &r : rows) EXPECT_STREQ(r.text, X509_verify_cert_error_string(r.code)) << r.code;
    // Every code has a text of its own.
    for (long c = 0; c <= 95; c++)
        for (long d = c + 1; d <= 95; d++)
            EXPECT_STRNE(X509_verify_cert_error_string(c), X509_verify_cert_error_string(d)) << c << " " << d;
}

// The texts must be loaded before the lookup, hence the assertion first. A reason is looked up by
// its packed code, library and reason together, because reason numbers alone are not unique across
// libraries.
TEST_F(TrustTest, ReasonTextsOfTheCertificateLibrary) {
    ASSERT_EQ(1, vnr_err_load_X509_strings());
    const struct {
        int reason;
        const char *text;
    } rows[] = {
        {X509_R_UNKNOWN_TRUST_ID, "unknown trust id"},
        {X509_R_UNKNOWN_PURPOSE_ID, "unknown purpose id"},
        {X509_R_INVALID_TRUST, "invalid trust"},
        {100, "bad x509 filetype"},
        {110, "akid mismatch"},
        {145, "unsupported version"},
    };
    for (const auto &r : rows) EXPECT_STREQ(r.text, ERR_reason_text(vnr_err_pack(ERR_LIB_X509, r.reason)));
}

// ---- X509_check_trust ------------------------------------------------------------

TEST_F(TrustTest, AuxiliaryDataSelfSignedCompatAndAnyEku) {
    // Object identifiers as NIDs, turned into objects by OBJ_nid2obj below. 130, 129 and 180 are
    // also the NIDs of the built-in trust ids 2, 3 and 6, which is how a list entry matches an id.
    constexpr int kClientAuth = 130, kServerAuth = 129, kOcspSigning = 180, kAnyEku = 910;
    constexpr int T = X509_TRUST_TRUSTED, R = X509_TRUST_REJECTED, U = X509_TRUST_UNTRUSTED;
    // Rejection is looked at first: serverAuth on both lists gives R for id 3. A trust list that
    // lacks the id's object also gives R, so {130} trusts id 2 but rejects id 3. With no lists,
    // self-signed certificates pass for ids 0 to 5 and 8, while 6 and 7 stay U. Id 1 ignores the
    // trust list, ids 6 and 7 do not count anyExtendedKeyUsage, and 42 has no entry and goes to
    // the default routine.
    const struct {
        const char *what;
        bool self_signed;
        std::vector<int> trust, reject;
        int flags;
        std::vector<std::pair<int, int>> id_result;
    } rows[] = {
        {"self-signed, no trust data", true, {}, {}, 0,
         {{0, T}, {1, T}, {2, T}, {3, T}, {4, T}, {5, T}, {8, T}, {6, U}, {7, U}, {42, U}}},
        {"self-signed, no trust data, no compat", true, {}, {}, X509_TRUST_NO_SS_COMPAT,
         {{0, U}, {1, U}, {3, U}, {6, U}}},
        {"self-signed, unknown id with compat asked", true, {}, {}, X509_TRUST_DO_SS_COMPAT, {{42, T}}},
        {"issued, no trust data", false, {}, {}, 0, {{0, U}, {1, U}, {3, U}, {6, U}}},
        {"trust list: clientAuth only", true, {kClientAuth}, {}, 0, {{3, R}, {2, T}, {0, R}, {6, R}, {1, T}}},
        {"reject list: anyExtendedKeyUsage", true, {}, {kAnyEku}, 0,
         {{0, R}, {2, R}, {3, R}, {4, R}, {5, R}, {8, R}, {6, U}, {7, U}}},
        {"trust list: anyExtendedKeyUsage", true, {kAnyEku}, {}, 0, {{0, T}, {3, T}, {8, T}, {6, R}, {7, R}}},
        {"trust list: anyExtendedKeyUsage, unknown id", true, {kAnyEku}, {}, 0, {{42, R}}},
        {"trust list: anyExtendedKeyUsage, unknown id, any EKU", true, {kAnyEku}, {}, X509_TRUST_OK_ANY_EKU,
         {{42, T}}},
        {"trust list: OCSPSigning", true, {kOcspSigning}, {}, 0, {{6, T}, {7, R}, {3, R}}},
        {"issued, trust list: serverAuth", false, {kServerAuth}, {}, 0, {{3, T}, {2, R}}},
        {"serverAuth both trusted and rejected", true, {kServerAuth}, {kServerAuth}, 0, {{3, R}}},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.what);
        // A new certificate for each row, since the trust and reject lists are stored on it and
        // would otherwise pile up from row to row.
        cert_ptr x = r.self_signed ? root() : leaf();
        ASSERT_TRUE(x);
        for (int nid : r.trust) ASSERT_EQ(1, X509_add1_trust_object(x.get(), OBJ_nid2obj(nid)));
        for (int nid : r.reject) ASSERT_EQ(1, X509_add1_reject_object(x.get(), OBJ_nid2obj(nid)));
        // One flags value serves all ids of a row, so a case that differs only in flags needs its
        // own row: id 42 with anyExtendedKeyUsage trusted is R with flags 0 and T with
        // X509_TRUST_OK_ANY_EKU.
        for (const auto &[id, want] : r.id_result) EXPECT_EQ(want, X509_check_trust(x.get(), id, r.flags)) << "id " << id;
    }
}

// ---- the table -------------------------------------------------------------------

int always_rejected(X509_TRUST *, X509 *, int) { return X509_TRUST_REJECTED; }
// Has the shape of a default routine, which receives the trust id where a check routine receives
// the table entry. The fixed answer differs from what the built-in routine gives for id 42, so the
// result shows which of them ran.
int default_rejects(int, X509 *, int) { return X509_TRUST_REJECTED; }

// Pins the built-in entries field by field. The routine matters as much as the NID:
// vnr_x509_trust_1oidany accepts anyExtendedKeyUsage and self-signed certificates, and
// vnr_x509_trust_1oid accepts neither.
TEST_F(TrustTest, BuiltInTable) {
    const struct {
        int id;
        const char *name;
        int nid;
        int (*check)(X509_TRUST *, X509 *, int);
    } rows[] = {
        {1, "compatible", 0, vnr_x509_trust_compat},
        {2, "SSL Client", 130, vnr_x509_trust_1oidany},
        {3, "SSL Server", 129, vnr_x509_trust_1oidany},
        {4, "S/MIME email", 132, vnr_x509_trust_1oidany},
        {5, "Object Signer", 131, vnr_x509_trust_1oidany},
        {6, "OCSP responder", 180, vnr_x509_trust_1oid},
        {7, "OCSP request", 178, vnr_x509_trust_1oid},
        {8, "TSA server", 133, vnr_x509_trust_1oidany},
    };
    EXPECT_EQ(8, X509_TRUST_get_count());
    for (const auto &r : rows) {
        const int idx = X509_TRUST_get_by_id(r.id);
        // Built-in ids start at 1 and indexes at 0, so id 8 sits at index 7. Fatal, because the
        // entry read next depends on the index.
        ASSERT_EQ(r.id - 1, idx);
        const X509_TRUST *t = X509_TRUST_get0(idx);
        ASSERT_NE(nullptr, t);
        EXPECT_EQ(r.id, X509_TRUST_get_trust(t));
        EXPECT_STREQ(r.name, X509_TRUST_get0_name(t));
        EXPECT_EQ(0, X509_TRUST_get_flags(t));
        EXPECT_EQ(r.nid, t->trust_nid);
        EXPECT_EQ(r.check, t->check_trust);
    }
    EXPECT_EQ(nullptr, X509_TRUST_get0(-1));
    // Index 8 is one past the last built-in entry; an added entry would take this place.
    EXPECT_EQ(nullptr, X509_TRUST_get0(8));
    EXPECT_EQ(-1, X509_TRUST_get_by_id(9));
    // Id 0 has no entry, so it cannot be set.
    EXPECT_EQ(-1, X509_TRUST_get_by_id(0));
    // A marker value: it must still be 99 after both refused calls, which shows that a failing set
    // leaves the caller's variable alone.
    int t = 99;
    EXPECT_EQ(0, X509_TRUST_set(&t, 0));
    // The error is taken before the next failing call, so that the second check cannot be met by
    // the first call's entry.
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_INVALID_TRUST), take_error());
    EXPECT_EQ(0, X509_TRUST_set(&t, 9));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_INVALID_TRUST), take_error());
    EXPECT_EQ(99, t);
    EXPECT_EQ(1, X509_TRUST_set(&t, 8));
    EXPECT_EQ(8, t);
}

// The steps build on each other: id 3 stays changed, and ids 50 and 100 stay in the table until
// the clean-up, so the counts and indexes depend on the order.
TEST_F(TrustTest, AddReplaceAndCleanUp) {
    cert_ptr x = root();
    ASSERT_TRUE(x);
    int app = 0;
    // A built-in id changes in place; the caller cannot claim the record was
    // allocated, and the name always is.
    ASSERT_EQ(1, X509_TRUST_add(3, X509_TRUST_DYNAMIC | 0x20, always_rejected, "mine", 129, &app));
    EXPECT_EQ(8, X509_TRUST_get_count());
    const X509_TRUST *changed = X509_TRUST_get0(2);
    EXPECT_STREQ("mine", changed->name);
    // X509_TRUST_DYNAMIC is stripped from the caller's flags, 0x20 passes through, and the library
    // adds X509_TRUST_DYNAMIC_NAME for its own copy of the name.
    EXPECT_EQ(X509_TRUST_DYNAMIC_NAME | 0x20, changed->flags);
    EXPECT_EQ(&app, changed->app_data);
    // The built-in routine would trust this self-signed root for id 3, so the rejection proves
    // that the new routine is used.
    EXPECT_EQ(X509_TRUST_REJECTED, X509_check_trust(x.get(), 3, 0));
    // Its own name may be given again.
    ASSERT_EQ(1, X509_TRUST_add(3, 0, always_rejected, changed->name, 129, nullptr));
    // The name passed in was the entry's own string, so the copy has to be made before the old
    // name is released.
    EXPECT_STREQ("mine", X509_TRUST_get0(2)->name);

    // An entry needs a routine and a name.
    EXPECT_EQ(0, X509_TRUST_add(60, 0, nullptr, "none", 129, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), take_error());
    EXPECT_EQ(0, X509_TRUST_add(3, 0, always_rejected, nullptr, 129, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER), take_error());
    // A refused change must leave the existing entry whole, not half replaced.
    EXPECT_STREQ("mine", X509_TRUST_get0(2)->name);
    // Id 0 gets no entry: it stays one that cannot be set.
    EXPECT_EQ(0, X509_TRUST_add(0, 0, always_rejected, "zero", 0, nullptr));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_INVALID_TRUST), take_error());
    EXPECT_EQ(-1, X509_TRUST_get_by_id(0));
    EXPECT_EQ(8, X509_TRUST_get_count());

    // New ids go after the built-in ones, in id order whatever the order of
    // addition.
    ASSERT_EQ(1, X509_TRUST_add(100, 0, always_rejected, "hundred", 129, nullptr));
    // Added after 100 but sorted before it: 50 takes index 8 and 100 moves to 9. An index is
    // therefore good only until the next addition; the id is the stable handle.
    ASSERT_EQ(1, X509_TRUST_add(50, 0, vnr_x509_trust_1oidany, "fifty", 129, nullptr));
    EXPECT_EQ(10, X509_TRUST_get_count());
    EXPECT_EQ(8, X509_TRUST_get_by_id(50));
    EXPECT_EQ(9, X509_TRUST_get_by_id(100));
    EXPECT_STREQ("fifty", X509_TRUST_get0(8)->name);
    // The caller passed flags 0; both bits come from the library, which allocated the record as
    // well as the name.
    EXPECT_EQ(X509_TRUST_DYNAMIC | X509_TRUST_DYNAMIC_NAME, X509_TRUST_get0(8)->flags);
    EXPECT_EQ(nullptr, X509_TRUST_get0(10));
    EXPECT_EQ(X509_TRUST_TRUSTED, X509_check_trust(x.get(), 50, 0));
    EXPECT_EQ(X509_TRUST_REJECTED, X509_check_trust(x.get(), 100, 0));
    int t = 0;
    EXPECT_EQ(1, X509_TRUST_set(&t, 100));
    EXPECT_EQ(0, X509_TRUST_set(&t, 0));
    EXPECT_EQ(vnr_err_pack(ERR_LIB_X509, X509_R_INVALID_TRUST), take_error());
    // An added id is replaced in place.
    ASSERT_EQ(1, X509_TRUST_add(100, 0, vnr_x509_trust_1oid, "again", 129, nullptr));
    EXPECT_EQ(10, X509_TRUST_get_count());
    EXPECT_STREQ("again", X509_TRUST_get0(9)->name);
    // The entry rejected before. Now vnr_x509_trust_1oid finds no lists on the certificate and has
    // no self-signed fallback, so the answer is untrusted.
    EXPECT_EQ(X509_TRUST_UNTRUSTED, X509_check_trust(x.get(), 100, 0));

    // Clean-up drops the added entries; built-in ones stay as they are.
    X509_TRUST_cleanup();
    EXPECT_EQ(8, X509_TRUST_get_count());
    EXPECT_EQ(-1, X509_TRUST_get_by_id(100));
    EXPECT_STREQ("mine", X509_TRUST_get0(2)->name);
    // An id without an entry goes to the default routine again.
    EXPECT_EQ(X509_TRUST_UNTRUSTED, X509_check_trust(x.get(), 100, 0));
    // A second clean-up, with no added entries left to drop.
    X509_TRUST_cleanup();
}

TEST_F(TrustTest, DefaultRoutineReplacedAndRestoredPerOpener) {
    cert_ptr x = root();
    ASSERT_TRUE(x);
    // Setting returns the routine that was in force, which is kept so that it can be put back
    // below.
    const X509_TRUST_default_fn builtin = X509_TRUST_set_default(default_rejects);
    EXPECT_EQ(vnr_x509_obj_trust, builtin);
    EXPECT_EQ(X509_TRUST_REJECTED, X509_check_trust(x.get(), 42, 0));
    // Ids of the table and id 0 do not reach it.
    EXPECT_EQ(X509_TRUST_TRUSTED, X509_check_trust(x.get(), 3, 0));
    EXPECT_EQ(X509_TRUST_TRUSTED, X509_check_trust(x.get(), 0, 0));
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        // The guard keeps the second opener current until the block ends; after that, calls see
        // the first opener's routine again.
        auto g = second.enter();
        EXPECT_EQ(X509_TRUST_UNTRUSTED, X509_check_trust(x.get(), 42, 0));
        // Sets the routine that is already in force, so the second opener's state does not change;
        // the call serves to read the previous value.
        EXPECT_EQ(vnr_x509_obj_trust, X509_TRUST_set_default(vnr_x509_obj_trust));
    }
    EXPECT_EQ(X509_TRUST_REJECTED, X509_check_trust(x.get(), 42, 0));
    EXPECT_EQ(default_rejects, X509_TRUST_set_default(builtin));
    EXPECT_EQ(X509_TRUST_UNTRUSTED, X509_check_trust(x.get(), 42, 0));
    // No routine stands for the built-in one.
    X509_TRUST_set_default(nullptr);
    EXPECT_EQ(X509_TRUST_UNTRUSTED, X509_check_trust(x.get(), 42, 0));
    // The null setting still honours the flags: with compatibility asked for, the self-signed root
    // passes for an unknown id, as it does with the built-in routine.
    EXPECT_EQ(X509_TRUST_TRUSTED, X509_check_trust(x.get(), 42, X509_TRUST_DO_SS_COMPAT));
    // The previous value comes back as the null that was stored, not as the built-in routine it
    // stood for.
    EXPECT_EQ(nullptr, X509_TRUST_set_default(builtin));
}

// A caller's 68k routines are called through the emulation: a default
// routine and a check routine of an added entry, each counting its calls
// and answering a fixed result.
TEST_F(TrustTest, RoutinesIn68kCode) {
    cert_ptr x = root();
    ASSERT_TRUE(x);
    // A four-byte call counter shared by both routines. It lives in memory the 68k code can
    // address, and is read back as a big-endian number.
    auto *seen = static_cast<uint8 *>(sim_68k_alloc(4));
    ASSERT_NE(nullptr, seen);
    for (int i = 0; i < 4; i++) seen[i] = 0;
    uint8 *rejects = vnrtest::counting_68k(seen, X509_TRUST_REJECTED);
    uint8 *trusts = vnrtest::counting_68k(seen, X509_TRUST_TRUSTED);
    // The cast only carries the address of 68k code through the native type; the pointer must not
    // be called directly as native code.
    const X509_TRUST_default_fn builtin = X509_TRUST_set_default(reinterpret_cast<X509_TRUST_default_fn>(rejects));
    EXPECT_EQ(X509_TRUST_REJECTED, X509_check_trust(x.get(), 42, 0));
    ASSERT_EQ(1, X509_TRUST_add(43, 0, reinterpret_cast<int (*)(X509_TRUST *, X509 *, int)>(trusts), "68k", 0,
                                nullptr));
    EXPECT_EQ(X509_TRUST_TRUSTED, X509_check_trust(x.get(), 43, 0));
    // One call for id 42 through the default routine and one for id 43 through its entry. A third
    // would mean that an id with an entry reached the default routine too.
    EXPECT_EQ(2u, vnrtest::be32_68k(seen));
    // The default is restored and the entry dropped before the code is freed; otherwise the table
    // would still point at released memory.
    X509_TRUST_set_default(builtin);
    X509_TRUST_cleanup();
    sim_68k_free(trusts);
    sim_68k_free(rejects);
    sim_68k_free(seen);
}

// The table and its additions are the opener's.
TEST_F(TrustTest, TwoOpenersKeepSeparateTables) {
    cert_ptr x = root();
    ASSERT_TRUE(x);
    ASSERT_EQ(1, X509_TRUST_add(3, 0, always_rejected, "mine", 129, nullptr));
    ASSERT_EQ(1, X509_TRUST_add(100, 0, always_rejected, "hundred", 129, nullptr));
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        auto g = second.enter();
        EXPECT_EQ(8, X509_TRUST_get_count());
        EXPECT_STREQ("SSL Server", X509_TRUST_get0(2)->name);
        // The same certificate is rejected for id 3 under the first opener, so the difference
        // comes from the table and not from the certificate.
        EXPECT_EQ(X509_TRUST_TRUSTED, X509_check_trust(x.get(), 3, 0));
        EXPECT_EQ(-1, X509_TRUST_get_by_id(100));
        ASSERT_EQ(1, X509_TRUST_add(200, 0, always_rejected, "second", 0, nullptr));
        EXPECT_EQ(9, X509_TRUST_get_count());
    }
    // Both openers now count nine, each with one addition, so the count alone cannot tell the
    // tables apart; the lookup of id 200 does.
    EXPECT_EQ(9, X509_TRUST_get_count());
    EXPECT_EQ(-1, X509_TRUST_get_by_id(200));
    EXPECT_EQ(X509_TRUST_REJECTED, X509_check_trust(x.get(), 3, 0));
    X509_TRUST_cleanup();
}

}  // namespace

// Revocation checking in path validation, on chains and lists built here
// with P-256 keys: a missing list (3), revoked entries (23), list times
// (11, 12), signatures (8), critical extensions (36), key usage (35), the
// later of two equal lists, delta lists (an expired base masked by a valid
// delta, removeFromCRL in a delta, a delta never standing in for its base),
// indirect lists and reason partitions with and without extended support,
// a list signer outside the chain validated in a child context (54 when its
// path ends elsewhere), every certificate with 0x8, a get_crl callback that
// adds no reasons; and X509_CRL_diff.

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_crl.h"
#include "dravik/x509_ext.h"
#include "dravik/x509_name.h"
#include "dravik/x509_verr.h"
#include "dravik/x509_vfy.h"
#include "dravik/x509_vfy_crl.h"
#include "dravik/x509err.h"
#include "dravik/x509v3.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_crl.h"
#include "internal/x509_vfy.h"
#include "test_helpers.h"

namespace {

// These deleters let unique_ptr own fixture objects, so a test that returns early at an ASSERT
// still frees what it built. Raw pointers taken with get() are loans, valid only while the owning
// smart pointer lives.
struct CertFree {
    void operator()(X509 *x) const { X509_free(x); }
};
struct CrlFree {
    void operator()(X509_CRL *c) const { X509_CRL_free(c); }
};
struct KeyFree {
    void operator()(EVP_PKEY *k) const { EVP_PKEY_free(k); }
};
using cert_ptr = std::unique_ptr<X509, CertFree>;
using crl_ptr = std::unique_ptr<X509_CRL, CrlFree>;
using key_ptr = std::unique_ptr<EVP_PKEY, KeyFree>;

// Extension identifiers for the calls that add or read an extension as a decoded structure.
// Extensions built from text are named by string instead and need no constant here.
constexpr int kNidCrlNumber = 88;
constexpr int kNidCrlDistPoints = 103;
constexpr int kNidDeltaCrl = 140;
constexpr int kNidCrlReason = 141;
constexpr int kNidIssuingDistPoint = 770;

// ReasonFlags bits (RFC 5280 section 4.2.1.13).
constexpr int kNidCertificateIssuer = 771;
// This is a CRLReason value, stored in an entry's ENUMERATED. The 8 of kAaCompromise below is a
// bit position in ReasonFlags, so the two equal numbers must not be exchanged.
constexpr int kReasonRemoveFromCrlValue = 8;

// Bit positions for onlySomeReasons. The tests also use some of them as an entry's CRLReason,
// which works because the two numberings agree from 1 to 6; from 7 on they part, so
// kPrivilegeWithdrawn and kAaCompromise must not be given as an entry's reason.
constexpr int kKeyCompromise = 1, kCaCompromise = 2, kAffiliationChanged = 3, kSuperseded = 4,
              kCessationOfOperation = 5, kCertificateHold = 6, kPrivilegeWithdrawn = 7, kAaCompromise = 8;

// Makes a fresh key on each call, so two calls give two different signers. The result stays null
// if a step before generation fails, and the caller owns it.
EVP_PKEY *p256_key() {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_keygen_init(ctx) == 1 && EVP_PKEY_CTX_set_group_name(ctx, "P-256") > 0)
        EVP_PKEY_keygen(ctx, &pk);
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

// Builds a name with a single CN. The first -1 lets the length be taken from the terminating NUL,
// the second appends the entry, and 0 puts it in an RDN of its own. The caller frees the name.
X509_NAME *cn_name(const std::string &cn) {
    X509_NAME *name = X509_NAME_new();
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char *>(cn.c_str()), -1,
                               -1, 0);
    return name;
}

// The reference time of a case: base plus whole days, so that a time past
// January 2038 is reached from a base a 32-bit time_t holds.
struct Clock {
    // The base has to fit a 32-bit time_t by itself; whatever lies beyond that goes into days.
    time_t base;
    int days = 0;
    // The base is widened before the addition, because the sum is what outgrows 32 bits:
    // 2145916800 plus 800 days is 2215036800, above the limit of 2147483647.
    int64_t seconds() const { return int64_t(base) + int64_t(days) * 86400; }
};

// Splits the offset into whole days and a remainder so that the base is passed on unshifted.
// Division truncates towards zero and the remainder keeps the sign: -600 gives 0 days and -600
// seconds, -10 * 86400 gives -10 days and 0 seconds. The caller frees the time.
ASN1_TIME *time_at(const Clock &now, long offset) {
    return ASN1_TIME_adj(nullptr, now.base, now.days + int(offset / 86400), offset % 86400);
}

// Wraps one directory name in a GENERAL_NAMES. The name is duplicated, so the argument remains the
// caller's, while the new GENERAL_NAME belongs to the returned list and goes with it when that is
// freed.
GENERAL_NAMES *dir_names(const X509_NAME *name) {
    GENERAL_NAMES *gens = GENERAL_NAMES_new();
    GENERAL_NAME *gen = GENERAL_NAME_new();
    gen->type = GEN_DIRNAME;
    gen->d.directoryName = X509_NAME_dup(name);
    VELNOR_sk_append(gens, gen);
    return gens;
}

// Builds an extension from its configuration text and appends it. The context supplies both
// certificates because values such as "hash" and "keyid:always" are computed from them. A failed
// ASSERT_NE leaves this helper only; make_cert goes on and the test is marked as failed.
void add_conf_ext(X509 *x, X509 *issuer, const char *name, const char *value) {
    X509V3_CTX v3;
    X509V3_set_ctx(&v3, issuer, x, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_nconf(nullptr, &v3, name, value);
    ASSERT_NE(nullptr, ext) << name << " = " << value;
    X509_add_ext(x, ext, -1);
    X509_EXTENSION_free(ext);
}

// What a certificate of the fixtures is made of.
struct CertSpec {
    // The tests fill this struct by position, as in {"fresh leaf", 0x11, false, nullptr, true}, so
    // a new field belongs at the end and the present ones must keep their order.
    std::string cn;
    // Lists revoke by serial number, so certificates under one issuer need distinct serials or an
    // entry meant for one would also hit another.
    long serial = 1;
    bool ca = false;
    // A text given here replaces the CA default entirely; that is how a CA without cRLSign is
    // made.
    const char *key_usage = nullptr;  // null: keyCertSign and cRLSign for a CA, none otherwise
    bool freshest = false;            // a freshestCRL pointer (RFC 5280 section 4.2.1.15)
    // Borrowed: the name must stay alive until make_cert returns.
    const X509_NAME *dp_crl_issuer = nullptr;  // a distribution point naming this list issuer
};

// A certificate of subject spec.cn issued by issuer (null: self-signed)
// with its key, valid from a month before now to a year after.
cert_ptr make_cert(const CertSpec &spec, EVP_PKEY *key, X509 *issuer, EVP_PKEY *issuer_key, const Clock &now) {
    cert_ptr x(X509_new());
    // The encoded version counts from zero, so 2 means v3, the version that may carry extensions.
    X509_set_version(x.get(), 2);
    ASN1_INTEGER *sn = ASN1_INTEGER_new();
    ASN1_INTEGER_assign_long(sn, spec.serial);
    X509_set_serialNumber(x.get(), sn);
    ASN1_INTEGER_free(sn);
    X509_NAME *subject = cn_name(spec.cn);
    X509_set_subject_name(x.get(), subject);
    // Only a self-signed certificate takes its own subject as issuer; otherwise the name comes
    // from the issuer's certificate, so the two match when the chain is built.
    X509_set_issuer_name(x.get(), issuer ? X509_get_subject_name(issuer) : subject);
    X509_NAME_free(subject);
    ASN1_TIME *nb = time_at(now, -30 * 86400), *na = time_at(now, 365 * 86400);
    X509_set1_notBefore(x.get(), nb);
    X509_set1_notAfter(x.get(), na);
    ASN1_TIME_free(nb);
    ASN1_TIME_free(na);
    // The key has to be in place before the extensions, since the subject key identifier is a hash
    // of it.
    X509_set_pubkey(x.get(), key);
    // A self-signed certificate acts as its own issuer here. Its authority key identifier is then
    // read from its own subject key identifier, which is why that one is added first.
    X509 *signer = issuer ? issuer : x.get();
    add_conf_ext(x.get(), signer, "subjectKeyIdentifier", "hash");
    add_conf_ext(x.get(), signer, "authorityKeyIdentifier", "keyid:always");
    if (spec.ca) add_conf_ext(x.get(), signer, "basicConstraints", "critical,CA:TRUE");
    if (spec.key_usage)
        add_conf_ext(x.get(), signer, "keyUsage", spec.key_usage);
    else if (spec.ca)
        add_conf_ext(x.get(), signer, "keyUsage", "critical,keyCertSign,cRLSign");
    if (spec.freshest) add_conf_ext(x.get(), signer, "freshestCRL", "URI:http://crl.example/delta.crl");
    // The extension is built as a structure, with a cRLIssuer and no distribution point name.
    // Freeing dps also frees the point and the duplicated name in it; the name in the spec is
    // untouched.
    if (spec.dp_crl_issuer) {
        VELNOR_SK *dps = VELNOR_sk_create_empty();
        DIST_POINT *dp = DIST_POINT_new();
        dp->CRLissuer = dir_names(spec.dp_crl_issuer);
        VELNOR_sk_append(dps, dp);
        X509_add1_ext_i2d(x.get(), kNidCrlDistPoints, dps, 0, 0);
        CRL_DIST_POINTS_free(dps);
    }
    // Signing comes last because the signature covers all the fields and extensions set above.
    // With no issuer key the certificate is signed with its own. EXPECT is used since ASSERT
    // cannot return from a function that yields a value.
    EXPECT_GT(X509_sign(x.get(), issuer_key ? issuer_key : key, EVP_sha256()), 0);
    // Decoded again, so that the record is what a peer would send.
    unsigned char *der = nullptr;
    // Decoding advances p, so der keeps the start of the buffer for the free.
    const int len = i2d_X509(x.get(), &der);
    const unsigned char *p = der;
    cert_ptr back(d2i_X509(nullptr, &p, len));
    VNR_free(der);
    return back;
}

struct Entry {
    // The serial of the revoked certificate, matched against the certificate under check together
    // with its issuer.
    long serial;
    int reason;                           // CRLReason, -1 for none
    // Null adds no extension, and the entry then speaks of a certificate issued by the list's own
    // issuer. The name is borrowed and must outlive make_crl.
    const X509_NAME *cert_issuer = nullptr;  // certificateIssuer of an indirect list's entry
};

// What a revocation list of the fixtures is made of.
struct CrlSpec {
    // Tests initialise this struct by position too: {{}, -10 * 86400, -86400} means no entries,
    // issued ten days ago and due for renewal a day ago. Reordering the first three fields would
    // change such lists, and two swapped offsets would still compile.
    std::vector<Entry> entries;
    long last_offset = -86400;      // lastUpdate relative to now
    long next_offset = 7 * 86400;   // nextUpdate relative to now
    long number = 1;                // cRLNumber, -1 for none
    // Any value from 0 up turns the list into a delta list; number is then the delta's own number,
    // not that of its base.
    long delta_base = -1;           // deltaCRLIndicator's base number, -1 for none
    bool indirect = false;          // issuingDistributionPoint indirectCRL
    bool only_ca = false;           // issuingDistributionPoint onlyContainsCACerts
    // Holds bit positions, not a mask. Left empty, the list carries no onlySomeReasons and covers
    // all reasons.
    std::vector<int> only_reasons;  // issuingDistributionPoint onlySomeReasons
    bool freshest = false;          // a freshestCRL pointer
    bool unknown_critical = false;  // an unhandled critical extension
    // Adds its own issuingDistributionPoint, so it should not be combined with indirect, only_ca
    // or only_reasons, which would put the extension in the list twice.
    bool broken_idp = false;        // an issuingDistributionPoint that does not decode
};

// A critical extension of the list holding a DER NULL.
void add_critical_null(X509_CRL *crl, const ASN1_OBJECT *obj) {
    // The length is given as 2 because the content is 05 00 and holds a zero byte, which a search
    // for the end of the string would take for the terminator.
    ASN1_OCTET_STRING *val = ASN1_OCTET_STRING_new();
    ASN1_OCTET_STRING_assign(val, reinterpret_cast<const unsigned char *>("\x05\x00"), 2);
    X509_EXTENSION *ext = X509_EXTENSION_create_by_OBJ(nullptr, obj, 1, val);
    X509_CRL_add_ext(crl, ext, -1);
    X509_EXTENSION_free(ext);
    ASN1_OCTET_STRING_free(val);
}

// A list issued by issuer under key (which need not be issuer's), decoded
// again so that the derived values are those of a received list.
crl_ptr make_crl(const CrlSpec &spec, X509 *issuer, EVP_PKEY *key, const Clock &now) {
    // The name and the key identifier come from the issuer's certificate but the signature from
    // the key argument. A key that is not the issuer's thus gives a list that looks right up to
    // the signature check.
    crl_ptr crl(X509_CRL_new());
    // Version 1 encodes a v2 list, the one that may have list and entry extensions.
    X509_CRL_set_version(crl.get(), 1);
    X509_CRL_set_issuer_name(crl.get(), X509_get_subject_name(issuer));
    // lu also serves as the revocation date of each entry, so it may be freed only after the loop.
    ASN1_TIME *lu = time_at(now, spec.last_offset), *nu = time_at(now, spec.next_offset);
    X509_CRL_set1_lastUpdate(crl.get(), lu);
    X509_CRL_set1_nextUpdate(crl.get(), nu);
    for (const Entry &e : spec.entries) {
        X509_REVOKED *rev = X509_REVOKED_new();
        ASN1_INTEGER *sn = ASN1_INTEGER_new();
        ASN1_INTEGER_assign_long(sn, e.serial);
        X509_REVOKED_set_serialNumber(rev, sn);
        ASN1_INTEGER_free(sn);
        X509_REVOKED_set_revocationDate(rev, lu);
        // The test is for 0 or more because 0 is itself a CRLReason; -1 leaves the extension out.
        if (e.reason >= 0) {
            ASN1_ENUMERATED *r = ASN1_ENUMERATED_new();
            ASN1_ENUMERATED_assign_long(r, e.reason);
            X509_REVOKED_add1_ext_i2d(rev, kNidCrlReason, r, 0, 0);
            ASN1_ENUMERATED_free(r);
        }
        // Added as critical, since a reader that skipped it would tie the serial to the wrong
        // issuer.
        if (e.cert_issuer) {
            GENERAL_NAMES *gens = dir_names(e.cert_issuer);
            X509_REVOKED_add1_ext_i2d(rev, kNidCertificateIssuer, gens, 1, 0);
            GENERAL_NAMES_free(gens);
        }
        // The list takes over the entry, so rev must not be freed here, unlike the serial, the
        // reason and the names, which were copied or encoded into it.
        X509_CRL_add0_revoked(crl.get(), rev);
    }
    ASN1_TIME_free(lu);
    ASN1_TIME_free(nu);
    X509V3_CTX v3;
    // No subject is passed; the authority key identifier is read from the issuer certificate's
    // subject key identifier.
    X509V3_set_ctx(&v3, issuer, nullptr, nullptr, crl.get(), 0);
    X509_EXTENSION *akid = X509V3_EXT_nconf(nullptr, &v3, "authorityKeyIdentifier", "keyid:always");
    EXPECT_NE(nullptr, akid);
    X509_CRL_add_ext(crl.get(), akid, -1);
    X509_EXTENSION_free(akid);
    // Shared by the list number and the delta indicator, which are both plain INTEGERs and differ
    // in identifier and criticality.
    auto add_integer = [&](int nid, long v, int crit) {
        ASN1_INTEGER *n = ASN1_INTEGER_new();
        ASN1_INTEGER_assign_long(n, v);
        X509_CRL_add1_ext_i2d(crl.get(), nid, n, crit, 0);
        ASN1_INTEGER_free(n);
    };
    if (spec.number >= 0) add_integer(kNidCrlNumber, spec.number, 0);
    // The indicator is critical so that software that does not know delta lists rejects the list
    // rather than taking it for a complete one.
    if (spec.delta_base >= 0) add_integer(kNidDeltaCrl, spec.delta_base, 1);
    // A list without any restriction gets no issuingDistributionPoint at all, which means that it
    // covers everything its issuer has issued.
    if (spec.indirect || spec.only_ca || !spec.only_reasons.empty()) {
        ISSUING_DIST_POINT *idp = ISSUING_DIST_POINT_new();
        // 0xff is the DER encoding of TRUE; 0 is the default and is left out of the encoding.
        idp->indirectCRL = spec.indirect ? 0xff : 0;
        idp->onlyCA = spec.only_ca ? 0xff : 0;
        if (!spec.only_reasons.empty()) {
            idp->onlysomereasons = ASN1_BIT_STRING_new();
            // Sets one bit for each listed reason: {1, 2, 3} covers keyCompromise, cACompromise
            // and affiliationChanged and leaves the other reasons to another list.
            for (int b : spec.only_reasons) ASN1_BIT_STRING_change_bit(idp->onlysomereasons, b, 1);
        }
        X509_CRL_add1_ext_i2d(crl.get(), kNidIssuingDistPoint, idp, 1, 0);
        ISSUING_DIST_POINT_free(idp);
    }
    if (spec.freshest) {
        X509_EXTENSION *ext = X509V3_EXT_nconf(nullptr, &v3, "freshestCRL", "URI:http://crl.example/delta.crl");
        EXPECT_NE(nullptr, ext);
        X509_CRL_add_ext(crl.get(), ext, -1);
        X509_EXTENSION_free(ext);
    }
    // A NULL where the IssuingDistributionPoint SEQUENCE belongs; an
    // extension of a private arc (RFC 5280 section 5.2).  Both critical.
    if (spec.broken_idp) add_critical_null(crl.get(), OBJ_nid2obj(kNidIssuingDistPoint));
    if (spec.unknown_critical) {
        ASN1_OBJECT *obj = OBJ_txt2obj("1.3.6.1.4.1.55555.1", 1);
        add_critical_null(crl.get(), obj);
        ASN1_OBJECT_free(obj);
    }
    // The extensions have to be complete by now, as the signature covers them. A list changed
    // after this point would fail its signature check and hide the error a case is meant to show.
    EXPECT_GT(X509_CRL_sign(crl.get(), key, EVP_sha256()), 0);
    unsigned char *der = nullptr;
    const int len = i2d_X509_CRL(crl.get(), &der);
    const unsigned char *p = der;
    crl_ptr back(d2i_X509_CRL(nullptr, &p, len));
    VNR_free(der);
    return back;
}

struct Verdict {
    // The result of X509_verify_cert, with the context's last error and its depth, 0 being the
    // target. All three stay at -1 if the context could not be set up, a value that no case
    // expects.
    int ok;
    int error;
    int depth;
};

// The keys and certificates every case shares: a root, an intermediate,
// two leaves (one under the root, one under the intermediate), a list
// signer under the root and one under a second root, a root without
// cRLSign and its leaf.
class VfyCrlTest : public vnrtest::QueueClearedTest {
protected:
    void SetUp() override {
        vnrtest::QueueClearedTest::SetUp();
        // clock() is virtual and is called here and not in a constructor, so that a derived
        // fixture's time is the one used for every certificate and list.
        now_ = clock();
        for (auto &k : keys_) k.reset(p256_key());
        root_ = make_cert({"Revocation Root", 1, true}, keys_[0].get(), nullptr, nullptr, now_);
        inter_ = make_cert({"Revocation Intermediate", 2, true, nullptr, false}, keys_[1].get(), root_.get(),
                           keys_[0].get(), now_);
        // The leaves all share keys_[2]; the lists tell them apart by serial and issuer alone.
        leaf_ = make_cert({"leaf", 0x10}, keys_[2].get(), root_.get(), keys_[0].get(), now_);
        fresh_leaf_ = make_cert({"fresh leaf", 0x11, false, nullptr, true}, keys_[2].get(), root_.get(),
                                keys_[0].get(), now_);
        deep_leaf_ = make_cert({"deep leaf", 0x12}, keys_[2].get(), inter_.get(), keys_[1].get(), now_);
        // Not a CA, and allowed to sign lists only. signer2_ below bears the same name but has
        // another key and another root, so the name alone cannot tell the two apart.
        signer_ = make_cert({"List Signer", 3, false, "critical,cRLSign"}, keys_[3].get(), root_.get(),
                            keys_[0].get(), now_);
        root2_ = make_cert({"Other Root", 4, true}, keys_[4].get(), nullptr, nullptr, now_);
        signer2_ = make_cert({"List Signer", 5, false, "critical,cRLSign"}, keys_[5].get(), root2_.get(),
                             keys_[4].get(), now_);
        // A leaf whose distribution point names the signer as its list
        // issuer (RFC 5280 section 4.2.1.13, cRLIssuer).
        CertSpec ind{"indirect leaf", 0x13};
        // Points into signer_, which must therefore be built before this certificate.
        ind.dp_crl_issuer = X509_get_subject_name(signer_.get());
        ind_leaf_ = make_cert(ind, keys_[2].get(), root_.get(), keys_[0].get(), now_);
        no_crlsign_root_ = make_cert({"Root Without cRLSign", 6, true, "critical,keyCertSign"}, keys_[6].get(),
                                     nullptr, nullptr, now_);
        no_crlsign_leaf_ = make_cert({"leaf of the root without cRLSign", 0x14}, keys_[2].get(),
                                     no_crlsign_root_.get(), keys_[6].get(), now_);
    }
    void TearDown() override {
        // Frees the objects before the base class's TearDown; left to the member destructors they
        // would go after it. A new certificate member should be added to this list.
        for (cert_ptr *c : {&root_, &inter_, &leaf_, &fresh_leaf_, &deep_leaf_, &signer_, &root2_, &signer2_,
                            &ind_leaf_, &no_crlsign_root_, &no_crlsign_leaf_})
            c->reset();
        for (auto &k : keys_) k.reset();
        vnrtest::QueueClearedTest::TearDown();
    }

    // Shorthand for a list that is really the root's: its name, its key identifier and its
    // signature agree.
    crl_ptr root_crl(const CrlSpec &spec) { return make_crl(spec, root_.get(), keys_[0].get(), now_); }

    // X509_verify_cert of target over the untrusted certificates with the
    // roots in the store, the lists given to the context (and those given
    // to the store), at now.
    Verdict verify(X509 *target, std::vector<X509 *> untrusted, std::vector<X509 *> roots,
                   std::vector<X509_CRL *> crls, unsigned long flags, std::vector<X509_CRL *> store_crls = {},
                   X509_STORE_CTX_get_crl_fn get_crl = nullptr, X509_STORE_CTX_verify_cb verify_cb = nullptr) {
        // Store, context and stacks are made anew for each call, so no verdict depends on an
        // earlier one. The certificates and lists stay the property of the fixture or the test.
        X509_STORE *store = X509_STORE_new();
        for (X509 *r : roots) X509_STORE_add_cert(store, r);
        for (X509_CRL *c : store_crls) X509_STORE_add_crl(store, c);
        // The stack only borrows its elements, and VELNOR_sk_destroy below frees the stack without
        // them.
        VELNOR_SK *chain = VELNOR_sk_create_empty();
        for (X509 *u : untrusted) VELNOR_sk_append(chain, u);
        VELNOR_SK *lists = VELNOR_sk_create_empty();
        for (X509_CRL *c : crls) VELNOR_sk_append(lists, c);
        X509_STORE_CTX *ctx = X509_STORE_CTX_new();
        Verdict v{-1, -1, -1};
        if (X509_STORE_CTX_init(ctx, store, target, chain) == 1) {
            // The context keeps the pointer without taking it over, which is why the context is
            // freed before the stacks.
            X509_STORE_CTX_set0_crls(ctx, lists);
            X509_VERIFY_PARAM *param = X509_STORE_CTX_get0_param(ctx);
            X509_VERIFY_PARAM_set_flags(param, flags);
            // Passes the time in 64 bits; without it the check would use the system clock, which
            // is wrong for the 2040 fixture and the NIST data.
            X509_VERIFY_PARAM_set_time(param, now_.seconds());
            // The callbacks are set after the init call because that call installs the defaults
            // and would overwrite them.
            if (get_crl) X509_STORE_CTX_set_get_crl(ctx, get_crl);
            if (verify_cb) X509_STORE_CTX_set_verify_cb(ctx, verify_cb);
            v.ok = X509_verify_cert(ctx);
            v.error = X509_STORE_CTX_get_error(ctx);
            v.depth = X509_STORE_CTX_get_error_depth(ctx);
        }
        X509_STORE_CTX_free(ctx);
        VELNOR_sk_destroy(lists);
        VELNOR_sk_destroy(chain);
        X509_STORE_free(store);
        // An expected refusal may leave errors in the queue; they are dropped so that the next
        // call and the end of the test find it empty.
        ERR_clear_queue();
        return v;
    }

    virtual Clock clock() const { return {time(nullptr)}; }

    // Holds no usable time until SetUp has run. It feeds the validity periods, the list times and
    // the check time, which keeps offsets such as -3600 exact however long the test runs.
    Clock now_{0};
    // By index: 0 root, 1 intermediate, 2 all leaves, 3 list signer, 4 second root, 5 the signer
    // under it, 6 the root without cRLSign.
    key_ptr keys_[7];
    cert_ptr root_, inter_, leaf_, fresh_leaf_, deep_leaf_, signer_, root2_, signer2_, ind_leaf_,
        no_crlsign_root_, no_crlsign_leaf_;
};

constexpr unsigned long kCrl = X509_V_FLAG_CRL_CHECK;
constexpr unsigned long kExt = X509_V_FLAG_EXTENDED_CRL_SUPPORT;
constexpr unsigned long kDeltas = X509_V_FLAG_USE_DELTAS;

TEST_F(VfyCrlTest, CompleteListsOfTheIssuer) {
    crl_ptr clean = root_crl({});
    // 0x10 is the serial of leaf_; 0x99 belongs to no certificate here and shows that a list may
    // hold other entries.
    crl_ptr revoking = root_crl({{{0x10, -1}, {0x99, 1}}});
    crl_ptr revoking_hold = root_crl({{{0x10, 6}}});
    crl_ptr expired = root_crl({{}, -10 * 86400, -86400});
    crl_ptr future = root_crl({{}, 86400, 7 * 86400});
    // Names the root as issuer and carries its key identifier, yet is signed with keys_[3]. It is
    // therefore selected for the leaf, and only the signature check can turn it down.
    crl_ptr forged = make_crl({}, root_.get(), keys_[3].get(), now_);
    CrlSpec crit;
    crit.unknown_critical = true;
    crl_ptr critical = root_crl(crit);
    crl_ptr other_issuer = make_crl({}, root2_.get(), keys_[4].get(), now_);
    // Its scope unknown, the list cannot clear the certificate.
    CrlSpec broken;
    broken.broken_idp = true;
    crl_ptr broken_scope = root_crl(broken);
    // Two lists of equal score: the one issued later decides.
    crl_ptr older_revoking = root_crl({{{0x10, -1}}, -2 * 86400});
    // The two lists of a pair are both valid now and differ only in lastUpdate, an hour against
    // two days ago, and in whether they revoke. Each pair is given with the revoking list first,
    // so picking by position would fail one of the two cases.
    crl_ptr newer_clean = root_crl({{}, -3600});
    crl_ptr older_clean = root_crl({{}, -2 * 86400});
    crl_ptr newer_revoking = root_crl({{{0x10, -1}}, -3600});
    // In the last case the expired list comes first and is empty. Choosing it would give the
    // expiry error, so the expected revocation proves that the valid list was taken.
    const struct {
        const char *what;
        std::vector<X509_CRL *> crls;
        unsigned long flags;
        int ok, error;
    } cases[] = {
        {"no list for the issuer", {}, kCrl, 0, X509_V_ERR_UNABLE_TO_GET_CRL},
        {"a list of another issuer", {other_issuer.get()}, kCrl, 0, X509_V_ERR_UNABLE_TO_GET_CRL},
        {"no revocation check", {}, 0, 1, X509_V_OK},
        {"an issuing distribution point that does not decode", {broken_scope.get()}, kCrl, 0,
         X509_V_ERR_UNABLE_TO_GET_CRL},
        {"a list without the certificate", {clean.get()}, kCrl, 1, X509_V_OK},
        {"a list revoking it", {revoking.get()}, kCrl, 0, X509_V_ERR_CERT_REVOKED},
        {"on hold is revoked", {revoking_hold.get()}, kCrl, 0, X509_V_ERR_CERT_REVOKED},
        {"an expired list", {expired.get()}, kCrl, 0, X509_V_ERR_CRL_HAS_EXPIRED},
        {"a list not yet valid", {future.get()}, kCrl, 0, X509_V_ERR_CRL_NOT_YET_VALID},
        {"a list signed by another key", {forged.get()}, kCrl, 0, X509_V_ERR_CRL_SIGNATURE_FAILURE},
        {"an unhandled critical extension", {critical.get()}, kCrl, 0, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION},
        {"critical extensions ignored", {critical.get()}, kCrl | X509_V_FLAG_IGNORE_CRITICAL, 1, X509_V_OK},
        {"the later of two: clean", {older_revoking.get(), newer_clean.get()}, kCrl, 1, X509_V_OK},
        {"the later of two: revoking", {newer_revoking.get(), older_clean.get()}, kCrl, 0, X509_V_ERR_CERT_REVOKED},
        {"a valid list preferred to an expired one", {expired.get(), revoking.get()}, kCrl, 0,
         X509_V_ERR_CERT_REVOKED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = verify(leaf_.get(), {}, {root_.get()}, c.crls, c.flags);
        EXPECT_EQ(c.ok, v.ok);
        EXPECT_EQ(c.error, v.error);
        // The depth is compared for failures only; the leaf is the target, hence 0.
        if (c.error != X509_V_OK) {
            EXPECT_EQ(0, v.depth);
        }
    }
}

// The same chain and lists with everything, and the check time, in March
// 2040: list times are compared in 64 bits on either leg.
class VfyCrl2040Test : public VfyCrlTest {
protected:
    // The base is 2038-01-01, still within 32 bits, and the 800 days lead to 2040-03-11. SetUp
    // calls this, so the certificates are valid around that date too.
    Clock clock() const override { return {time_t(2145916800), 800}; }  // 2038-01-01 plus 800 days
};

TEST_F(VfyCrl2040Test, ListTimesAfter2038) {
    crl_ptr clean = root_crl({});
    crl_ptr revoking = root_crl({{{0x10, -1}}});
    crl_ptr expired = root_crl({{}, -10 * 86400, -86400});
    crl_ptr future = root_crl({{}, 86400, 7 * 86400});
    // The expired list ends at 2214950400, one day before the check time. Cut to 32 bits both
    // times would turn negative and seem to lie before 1970.
    const struct {
        const char *what;
        X509_CRL *crl;
        int ok, error;
    } cases[] = {
        {"valid", clean.get(), 1, X509_V_OK},
        {"revoking", revoking.get(), 0, X509_V_ERR_CERT_REVOKED},
        {"expired a day ago", expired.get(), 0, X509_V_ERR_CRL_HAS_EXPIRED},
        {"valid from tomorrow", future.get(), 0, X509_V_ERR_CRL_NOT_YET_VALID},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = verify(leaf_.get(), {}, {root_.get()}, {c.crl}, kCrl);
        EXPECT_EQ(c.ok, v.ok);
        EXPECT_EQ(c.error, v.error);
    }
}

TEST_F(VfyCrlTest, ListsFromTheStoreAndEveryCertificate) {
    crl_ptr clean = root_crl({});
    // Serial 2 is the intermediate, so this is a list of the root about a CA and not about the
    // target.
    crl_ptr revoking_inter = root_crl({{{2, 1}}});
    // The deep leaf is issued by the intermediate, so only a list from the intermediate can answer
    // for it; the root's lists answer for the intermediate.
    crl_ptr inter_clean = make_crl({}, inter_.get(), keys_[1].get(), now_);
    CrlSpec ca_only;
    ca_only.only_ca = true;
    crl_ptr root_ca_only = root_crl(ca_only);
    crl_ptr inter_ca_only = make_crl(ca_only, inter_.get(), keys_[1].get(), now_);
    crl_ptr inter_revoking = make_crl({{{0x12, 1}}}, inter_.get(), keys_[1].get(), now_);
    // The store's lookup answers when the context has no list.
    EXPECT_EQ(1, verify(leaf_.get(), {}, {root_.get()}, {}, kCrl, {clean.get()}).ok);
    // The temporary list lives until the end of the full expression, so the raw pointer stays
    // valid throughout the call.
    const Verdict stored = verify(leaf_.get(), {}, {root_.get()}, {}, kCrl, {root_crl({{{0x10, 1}}}).get()});
    EXPECT_EQ(X509_V_ERR_CERT_REVOKED, stored.error);

    // Depth 0 is the deep leaf and 1 the intermediate. In the second case the target passes with
    // its own issuer's list, and the failure is reported at 1, where the root's list is needed.
    const struct {
        const char *what;
        std::vector<X509_CRL *> crls;
        unsigned long flags;
        int ok, error, depth;
    } cases[] = {
        {"target only: the intermediate is not checked", {inter_clean.get()}, kCrl, 1, X509_V_OK, 0},
        {"every certificate: the root's list is missing", {inter_clean.get()}, kCrl | X509_V_FLAG_CRL_CHECK_ALL, 0,
         X509_V_ERR_UNABLE_TO_GET_CRL, 1},
        {"every certificate, all clean", {inter_clean.get(), clean.get()}, kCrl | X509_V_FLAG_CRL_CHECK_ALL, 1,
         X509_V_OK, 0},
        {"every certificate: the intermediate revoked", {inter_clean.get(), revoking_inter.get()},
         kCrl | X509_V_FLAG_CRL_CHECK_ALL, 0, X509_V_ERR_CERT_REVOKED, 1},
        {"the target revoked by the intermediate", {inter_revoking.get(), clean.get()}, kCrl, 0,
         X509_V_ERR_CERT_REVOKED, 0},
        // RFC 5280 section 5.2.5: a list of CA certificates only covers no
        // end entity.
        {"a list of CA certificates for the target", {inter_ca_only.get()}, kCrl, 0,
         X509_V_ERR_DIFFERENT_CRL_SCOPE, 0},
        {"a list of CA certificates for the intermediate", {inter_clean.get(), root_ca_only.get()},
         kCrl | X509_V_FLAG_CRL_CHECK_ALL, 1, X509_V_OK, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = verify(deep_leaf_.get(), {inter_.get()}, {root_.get()}, c.crls, c.flags);
        EXPECT_EQ(c.ok, v.ok);
        EXPECT_EQ(c.error, v.error);
        if (c.error != X509_V_OK) {
            EXPECT_EQ(c.depth, v.depth);
        }
    }
}

TEST_F(VfyCrlTest, IssuerWithoutCrlSignInItsKeyUsage) {
    // The list is signed correctly with the root's own key and the chain itself is fine, as the
    // root keeps keyCertSign. What remains to refuse is the missing cRLSign bit.
    crl_ptr list = make_crl({}, no_crlsign_root_.get(), keys_[6].get(), now_);
    const Verdict v = verify(no_crlsign_leaf_.get(), {}, {no_crlsign_root_.get()}, {list.get()}, kCrl);
    EXPECT_EQ(0, v.ok);
    EXPECT_EQ(X509_V_ERR_KEYUSAGE_NO_CRL_SIGN, v.error);
}

TEST_F(VfyCrlTest, DeltaLists) {
    // The base is number 5; deltas carry base number 5 and their own 6.
    CrlSpec base_spec{{{0x11, kKeyCompromise}}};
    base_spec.number = 5;
    base_spec.freshest = true;
    crl_ptr base_revoking = root_crl(base_spec);
    // The copy keeps number 5 and the freshestCRL pointer, so the deltas below fit this base as
    // well as the revoking one.
    CrlSpec expired_spec = base_spec;
    expired_spec.entries = {};
    expired_spec.last_offset = -10 * 86400;
    expired_spec.next_offset = -3600;
    crl_ptr base_expired = root_crl(expired_spec);
    CrlSpec delta_spec;
    delta_spec.number = 6;
    delta_spec.delta_base = 5;
    // Ten minutes ago, later than the default day of the revoking base. The delta would win a
    // plain comparison of dates, which the cases without kDeltas rely on.
    delta_spec.last_offset = -600;
    crl_ptr delta_clean = root_crl(delta_spec);
    // The spec is changed and reused; each list is encoded when it is made, so the earlier ones
    // are not affected.
    delta_spec.entries = {{0x11, kReasonRemoveFromCrlValue}};
    crl_ptr delta_removes = root_crl(delta_spec);
    delta_spec.entries = {{0x11, kKeyCompromise}};
    crl_ptr delta_revokes = root_crl(delta_spec);
    CrlSpec stale_spec = delta_spec;
    stale_spec.entries = {};
    // A delta fits a complete list whose number is at least the delta's base number and below the
    // delta's own. With base number 5, the delta 6 built on 5 fits (5 >= 5, 5 < 6), while this one
    // asks for 6 and 5 falls short.
    stale_spec.delta_base = 6;  // a base number above the base's own
    stale_spec.number = 7;
    crl_ptr delta_other_base = root_crl(stale_spec);

    // Several cases use the same pair of lists with other flags, so that the verdict turns on the
    // flags alone: the expired base with the clean delta passes with kDeltas and fails without.
    const struct {
        const char *what;
        std::vector<X509_CRL *> crls;
        unsigned long flags;
        int ok, error;
    } cases[] = {
        {"an expired base with a valid delta", {base_expired.get(), delta_clean.get()}, kCrl | kDeltas, 1, X509_V_OK},
        {"an expired base, deltas not asked for", {base_expired.get(), delta_clean.get()}, kCrl, 0,
         X509_V_ERR_CRL_HAS_EXPIRED},
        {"an expired base, delta for another base", {base_expired.get(), delta_other_base.get()}, kCrl | kDeltas, 0,
         X509_V_ERR_CRL_HAS_EXPIRED},
        {"removeFromCRL in the delta", {base_revoking.get(), delta_removes.get()}, kCrl | kDeltas, 1, X509_V_OK},
        {"revoked in the base, delta silent", {base_revoking.get(), delta_clean.get()}, kCrl | kDeltas, 0,
         X509_V_ERR_CERT_REVOKED},
        {"revoked in the delta", {base_expired.get(), delta_revokes.get()}, kCrl | kDeltas, 0,
         X509_V_ERR_CERT_REVOKED},
        // A delta lists only changes (RFC 5280 section 5.2.4): issued
        // later than its base, it must still not replace it.
        {"a delta never stands in for its base", {base_revoking.get(), delta_clean.get()}, kCrl, 0,
         X509_V_ERR_CERT_REVOKED},
        {"a delta never stands in for its base, extended", {base_revoking.get(), delta_clean.get()}, kCrl | kExt, 0,
         X509_V_ERR_CERT_REVOKED},
        {"a delta alone is no list", {delta_clean.get()}, kCrl | kDeltas, 0, X509_V_ERR_UNABLE_TO_GET_CRL},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = verify(fresh_leaf_.get(), {}, {root_.get()}, c.crls, c.flags);
        EXPECT_EQ(c.ok, v.ok);
        EXPECT_EQ(c.error, v.error);
    }
}

TEST_F(VfyCrlTest, ReasonPartitions) {
    // The two sets share no reason and together hold bits 1 to 8, all that the full check asks
    // for. Moving a reason out of both would leave even the pair incomplete.
    const std::vector<int> first{kKeyCompromise, kCaCompromise, kAffiliationChanged};
    const std::vector<int> second{kSuperseded, kCessationOfOperation, kCertificateHold, kPrivilegeWithdrawn,
                                  kAaCompromise};
    CrlSpec a{};
    a.only_reasons = first;
    crl_ptr part_a = root_crl(a);
    // only_reasons remains set from above, so the revoking list has the same scope as the clean
    // one.
    a.entries = {{0x10, kKeyCompromise}};
    crl_ptr part_a_revoking = root_crl(a);
    CrlSpec b{};
    b.only_reasons = second;
    crl_ptr part_b = root_crl(b);
    b.next_offset = -3600;
    b.last_offset = -10 * 86400;
    crl_ptr part_b_expired = root_crl(b);

    // With the first partition alone, bits 1 to 3 are answered and 4 to 8 stay open, so the check
    // ends as if no list had been found, although that list is valid and clean.
    const struct {
        const char *what;
        std::vector<X509_CRL *> crls;
        unsigned long flags;
        int ok, error;
    } cases[] = {
        {"both partitions", {part_a.get(), part_b.get()}, kCrl | kExt, 1, X509_V_OK},
        {"both partitions, the other order", {part_b.get(), part_a.get()}, kCrl | kExt, 1, X509_V_OK},
        {"partitions need extended support", {part_a.get(), part_b.get()}, kCrl, 0, X509_V_ERR_UNABLE_TO_GET_CRL},
        {"one partition missing", {part_a.get()}, kCrl | kExt, 0, X509_V_ERR_UNABLE_TO_GET_CRL},
        {"revoked in the first", {part_a_revoking.get(), part_b.get()}, kCrl | kExt, 0, X509_V_ERR_CERT_REVOKED},
        {"the second expired", {part_a.get(), part_b_expired.get()}, kCrl | kExt, 0, X509_V_ERR_CRL_HAS_EXPIRED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = verify(leaf_.get(), {}, {root_.get()}, c.crls, c.flags);
        EXPECT_EQ(c.ok, v.ok);
        EXPECT_EQ(c.error, v.error);
    }
}

// An expired partition stays expired when the partition before it had a
// valid delta: the delta's pardon belongs to its own base only.
TEST_F(VfyCrlTest, DeltaOfOnePartitionDoesNotPardonAnother) {
    CrlSpec a;
    a.only_reasons = {kKeyCompromise, kCaCompromise, kAffiliationChanged};
    a.number = 5;
    a.freshest = true;
    crl_ptr part_a = root_crl(a);
    // Copied from the base because a delta must have the same scope as its base; only the number,
    // the indicator, the pointer and the date change.
    CrlSpec da = a;
    da.number = 6;
    da.delta_base = 5;
    da.freshest = false;
    da.last_offset = -600;
    crl_ptr part_a_delta = root_crl(da);
    CrlSpec b;
    b.only_reasons = {kSuperseded, kCessationOfOperation, kCertificateHold, kPrivilegeWithdrawn, kAaCompromise};
    b.number = 9;
    b.last_offset = -10 * 86400;
    b.next_offset = -3600;
    crl_ptr part_b_expired = root_crl(b);
    const Verdict v = verify(fresh_leaf_.get(), {}, {root_.get()},
                             {part_a.get(), part_a_delta.get(), part_b_expired.get()}, kCrl | kExt | kDeltas);
    // Partition a passes with its delta, then partition b is looked at. If the pardon for an
    // outdated base were kept from the first to the second, the result would be 1 here.
    EXPECT_EQ(0, v.ok);
    EXPECT_EQ(X509_V_ERR_CRL_HAS_EXPIRED, v.error);
}

TEST_F(VfyCrlTest, IndirectListsAndSignersOutsideTheChain) {
    CrlSpec ind;
    ind.indirect = true;
    crl_ptr by_signer = make_crl(ind, signer_.get(), keys_[3].get(), now_);
    // The leaf was issued by the root but the list by the signer, so the entry names the root.
    // Without that name, serial 0x13 would count as one of the signer's own certificates and the
    // leaf would pass.
    ind.entries = {{0x13, kKeyCompromise, X509_get_subject_name(root_.get())}};
    crl_ptr by_signer_revoking = make_crl(ind, signer_.get(), keys_[3].get(), now_);
    ind.entries = {};
    // The same name, a key certified by another root.
    crl_ptr by_other_signer = make_crl(ind, signer2_.get(), keys_[5].get(), now_);

    // The signer's certificate is handed over as untrusted, since it is not part of the leaf's
    // chain. Both roots are trusted, so the last case fails not for want of a trusted root but
    // because the signer's path ends at a different one than the leaf's.
    const struct {
        const char *what;
        X509 *signer;
        std::vector<X509_CRL *> crls;
        unsigned long flags;
        int ok, error;
    } cases[] = {
        {"an indirect list needs extended support", signer_.get(), {by_signer.get()}, kCrl, 0,
         X509_V_ERR_UNABLE_TO_GET_CRL},
        {"a signer under the same root", signer_.get(), {by_signer.get()}, kCrl | kExt, 1, X509_V_OK},
        {"revoked by the signer's list", signer_.get(), {by_signer_revoking.get()}, kCrl | kExt, 0,
         X509_V_ERR_CERT_REVOKED},
        {"a signer under another root", signer2_.get(), {by_other_signer.get()}, kCrl | kExt, 0,
         X509_V_ERR_CRL_PATH_VALIDATION_ERROR},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = verify(ind_leaf_.get(), {c.signer}, {root_.get(), root2_.get()}, c.crls, c.flags);
        EXPECT_EQ(c.ok, v.ok);
        EXPECT_EQ(c.error, v.error);
    }
}

// The revocation cases of the NIST path-validation suite as Botan numbers
// them, every certificate checked: Botan's verdicts, mapped to codes.  Two
// refusals differ in their code only: test75's delta list without its base
// is never taken for a complete list (RFC 5280 section 5.2.4), so no list is
// found (3, Botan: 36); test76's list of CA certificates only is the best
// found and out of scope for the end entity (44, Botan: no revocation data).
TEST_F(VfyCrlTest, NistRevocationCases) {
    namespace fs = std::filesystem;
    const fs::path nist = fs::path(VNR_BOTAN_X509_DATA) / "nist";
    // Takes the decoder as an argument to serve certificates and lists alike. It returns null if
    // the file cannot be opened or decoded, and the caller owns the result.
    auto read_der = [](const fs::path &file, auto decode) {
        BIO *b = BIO_new_file(file.c_str(), "rb");
        auto *v = b ? decode(b, nullptr) : nullptr;
        BIO_free(b);
        return v;
    };
    cert_ptr root(read_der(nist / "root.crt", d2i_X509_bio));
    crl_ptr root_list(read_der(nist / "root.crl", d2i_X509_CRL_bio));
    ASSERT_TRUE(root && root_list);
    // Replaces the time set by SetUp. The fixture's own certificates were made for the earlier
    // value, but this test does not use them.
    now_ = Clock{time_t(1577836800)};  // 2020-01-01, inside every validity period of the suite
    // The depth says which certificate the refusal concerns, 0 for the end certificate and 1 for
    // its issuer.
    const struct {
        const char *test;
        int ok, error, depth;
    } cases[] = {
        {"test19", 0, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
        {"test20", 0, X509_V_ERR_CERT_REVOKED, 1},
        {"test21", 0, X509_V_ERR_CERT_REVOKED, 0},
        {"test31", 0, X509_V_ERR_KEYUSAGE_NO_CRL_SIGN, 0},
        {"test32", 0, X509_V_ERR_KEYUSAGE_NO_CRL_SIGN, 0},
        {"test64", 0, X509_V_ERR_CRL_SIGNATURE_FAILURE, 0},
        {"test65", 0, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
        {"test66", 0, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
        {"test67", 1, X509_V_OK, 0},
        {"test68", 0, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, 1},
        {"test69", 0, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, 0},
        {"test70", 0, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, 1},
        {"test71", 0, X509_V_ERR_UNHANDLED_CRITICAL_CRL_EXTENSION, 0},
        {"test72", 0, X509_V_ERR_CRL_HAS_EXPIRED, 0},
        {"test73", 0, X509_V_ERR_CRL_HAS_EXPIRED, 0},
        {"test74", 1, X509_V_OK, 0},
        {"test75", 0, X509_V_ERR_UNABLE_TO_GET_CRL, 0},
        {"test76", 0, X509_V_ERR_DIFFERENT_CRL_SCOPE, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.test);
        std::vector<cert_ptr> certs;
        std::vector<crl_ptr> lists;
        cert_ptr end;
        // The directory is read in no fixed order, so certificates and lists may be handed over in
        // a different order on each system; the verdicts must not depend on it.
        for (const auto &entry : fs::directory_iterator(nist / c.test)) {
            const fs::path &f = entry.path();
            if (f.filename() == "end.crt")
                end.reset(read_der(f, d2i_X509_bio));
            else if (f.extension() == ".crt")
                certs.emplace_back(read_der(f, d2i_X509_bio));
            else if (f.extension() == ".crl")
                lists.emplace_back(read_der(f, d2i_X509_CRL_bio));
        }
        ASSERT_TRUE(end);
        std::vector<X509 *> untrusted;
        for (const auto &x : certs) untrusted.push_back(x.get());
        // The root's list is shared by all the tests and is not found in their directories; with
        // every certificate checked, it is needed for those the root issued.
        std::vector<X509_CRL *> crls{root_list.get()};
        for (const auto &l : lists) crls.push_back(l.get());
        // Each case runs without and with extended support and deltas, and both runs must agree.
        // The flags are printed on a failure to show which of the two it was.
        for (unsigned long flags : {kCrl | X509_V_FLAG_CRL_CHECK_ALL, kCrl | X509_V_FLAG_CRL_CHECK_ALL | kExt | kDeltas}) {
            const Verdict v = verify(end.get(), untrusted, {root.get()}, crls, flags);
            EXPECT_EQ(c.ok, v.ok) << flags;
            EXPECT_EQ(c.error, v.error) << flags;
            if (c.error != X509_V_OK) {
                EXPECT_EQ(c.depth, v.depth) << flags;
            }
        }
    }
}

// A get_crl callback that hands out a list but does not raise the
// reasons covered: the pass adds nothing and the check ends with 3.
int get_crl_without_reasons(X509_STORE_CTX *ctx, X509_CRL **crl, X509 *) {
    // Reads the stack given to the context by verify directly from the structure, so the callback
    // needs no global to find its list.
    VELNOR_SK *lists = ctx->crls;
    if (VELNOR_sk_count(lists) < 1) return 0;
    *crl = static_cast<X509_CRL *>(VELNOR_sk_get(lists, 0));
    // The caller releases the list it receives, so it needs a reference of its own; otherwise the
    // test's smart pointer would free the list a second time.
    X509_CRL_up_ref(*crl);
    return 1;
}

int get_crl_all_reasons(X509_STORE_CTX *ctx, X509_CRL **crl, X509 *x) {
    if (!get_crl_without_reasons(ctx, crl, x)) return 0;
    // Marks all reasons as covered, which ends the search for further lists. This one call is the
    // whole difference from the callback above.
    X509_STORE_CTX_set_current_reasons(ctx, CRLDP_ALL_REASONS);
    return 1;
}

// A get_crl callback's list has no score: its scope (44) and its issuer's
// path (54) were never confirmed.  Accepts those, refuses everything else.
int accept_unscored(int ok, X509_STORE_CTX *ctx) {
    // A nonzero return lets validation go on but does not clear the recorded error. That is why
    // the case with a clean list expects ok 1 together with the path error.
    const int e = X509_STORE_CTX_get_error(ctx);
    return ok || e == X509_V_ERR_DIFFERENT_CRL_SCOPE || e == X509_V_ERR_CRL_PATH_VALIDATION_ERROR;
}

TEST_F(VfyCrlTest, GetCrlCallback) {
    crl_ptr clean = root_crl({});
    crl_ptr revoking = root_crl({{{0x10, -1}}});
    // The lists are ordinary ones of the root. The revoking case shows that accepting the two
    // unscored errors does not let a revoked certificate through, as the callback refuses that
    // code.
    const struct {
        const char *what;
        X509_CRL *crl;
        X509_STORE_CTX_get_crl_fn get_crl;
        int ok, error;
    } cases[] = {
        {"no reasons raised", clean.get(), get_crl_without_reasons, 0, X509_V_ERR_UNABLE_TO_GET_CRL},
        {"all reasons raised", clean.get(), get_crl_all_reasons, 1, X509_V_ERR_CRL_PATH_VALIDATION_ERROR},
        {"all reasons raised, revoked", revoking.get(), get_crl_all_reasons, 0, X509_V_ERR_CERT_REVOKED},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const Verdict v = verify(leaf_.get(), {}, {root_.get()}, {c.crl}, kCrl, {}, c.get_crl, accept_unscored);
        EXPECT_EQ(c.ok, v.ok);
        EXPECT_EQ(c.error, v.error);
    }
}

class CrlDiffTest : public vnrtest::QueueCheckedTest {};

TEST_F(CrlDiffTest, DeltaHoldsTheNewEntries) {
    const Clock now{time(nullptr)};
    key_ptr key(p256_key());
    cert_ptr ca = make_cert({"Diff CA", 1, true}, key.get(), nullptr, nullptr, now);
    // The lists are numbered 5 and 7 with a gap on purpose, so that a number taken from the wrong
    // list, or counted up by one from the base, would show.
    CrlSpec b{{{1, kKeyCompromise}, {2, -1}}};
    b.number = 5;
    crl_ptr base = make_crl(b, ca.get(), key.get(), now);
    CrlSpec n{{{1, kKeyCompromise}, {2, -1}, {3, kSuperseded}}};
    n.number = 7;
    crl_ptr newer = make_crl(n, ca.get(), key.get(), now);
    // The delta is what the newer list has beyond the base: {1, 2, 3} less {1, 2} leaves serial 3.
    crl_ptr delta(X509_CRL_diff(base.get(), newer.get(), key.get(), EVP_sha256()));
    ASSERT_NE(nullptr, delta);
    EXPECT_EQ(1, X509_CRL_get_version(delta.get()));
    EXPECT_EQ(1, X509_CRL_verify(delta.get(), key.get()));
    // The stack still belongs to the delta and is not freed here, whereas the decoded extensions
    // below are new objects and are.
    VELNOR_SK *revoked = X509_CRL_get_REVOKED(delta.get());
    ASSERT_EQ(1, VELNOR_sk_count(revoked));
    EXPECT_EQ(3, ASN1_INTEGER_to_long(X509_REVOKED_get0_serialNumber(
                     static_cast<const X509_REVOKED *>(VELNOR_sk_get(revoked, 0)))));
    int crit = 0;
    auto *indicator = static_cast<ASN1_INTEGER *>(X509_CRL_get_ext_d2i(delta.get(), kNidDeltaCrl, &crit, nullptr));
    ASSERT_NE(nullptr, indicator);
    // The indicator must be critical, as it alone tells a delta from a complete list. Its value is
    // the number of the base, 5, while the delta's own number is that of the newer list, 7.
    EXPECT_EQ(1, crit);
    EXPECT_EQ(5, ASN1_INTEGER_to_long(indicator));
    ASN1_INTEGER_free(indicator);
    auto *number = static_cast<ASN1_INTEGER *>(X509_CRL_get_ext_d2i(delta.get(), kNidCrlNumber, &crit, nullptr));
    ASSERT_NE(nullptr, number);
    EXPECT_EQ(7, ASN1_INTEGER_to_long(number));
    ASN1_INTEGER_free(number);
    EXPECT_EQ(0, ASN1_TIME_compare(X509_CRL_get0_lastUpdate(delta.get()), X509_CRL_get0_lastUpdate(newer.get())));

    // Without a digest the list is left unsigned.
    crl_ptr unsigned_delta(X509_CRL_diff(base.get(), newer.get(), nullptr, nullptr));
    ASSERT_NE(nullptr, unsigned_delta);
    // The entries are the same without a key; only the signature is missing.
    EXPECT_EQ(1, VELNOR_sk_count(X509_CRL_get_REVOKED(unsigned_delta.get())));
}

TEST_F(CrlDiffTest, RefusesWhatCannotMakeADelta) {
    const Clock now{time(nullptr)};
    key_ptr key(p256_key()), other_key(p256_key());
    cert_ptr ca = make_cert({"Diff CA", 1, true}, key.get(), nullptr, nullptr, now);
    cert_ptr other = make_cert({"Other CA", 2, true}, other_key.get(), nullptr, nullptr, now);
    // One spec is changed step by step and encoded at each make_crl, so a field set for one list
    // has to be put back before the next, as only_ca is below.
    CrlSpec s;
    s.number = 5;
    crl_ptr five = make_crl(s, ca.get(), key.get(), now);
    crl_ptr five_again = make_crl(s, ca.get(), key.get(), now);
    s.number = 4;
    crl_ptr four = make_crl(s, ca.get(), key.get(), now);
    s.number = 6;
    crl_ptr six_other = make_crl(s, other.get(), other_key.get(), now);
    // Has the name and key identifier of the CA but the signature of another key, so only a check
    // of the signature can reject it.
    crl_ptr six_forged = make_crl(s, ca.get(), other_key.get(), now);
    // The same issuer name under another key: another key identifier.
    cert_ptr rekeyed = make_cert({"Diff CA", 3, true}, other_key.get(), nullptr, nullptr, now);
    crl_ptr six_rekeyed = make_crl(s, rekeyed.get(), other_key.get(), now);
    // Gives the newer list an issuingDistributionPoint that list five lacks; the two then differ
    // in scope and cannot be compared.
    s.only_ca = true;
    crl_ptr six_ca_only = make_crl(s, ca.get(), key.get(), now);
    s.only_ca = false;
    s.number = -1;
    crl_ptr unnumbered = make_crl(s, ca.get(), key.get(), now);
    s.number = 6;
    s.delta_base = 5;
    crl_ptr delta = make_crl(s, ca.get(), key.get(), now);
    // With a null key the signatures are not checked, so the cases before the last reach their own
    // refusal without one. The last one passes the CA's key, under which the base verifies and the
    // newer list does not.
    const struct {
        const char *what;
        X509_CRL *base, *newer;
        EVP_PKEY *key;
        int reason;
    } cases[] = {
        {"equal numbers", five.get(), five_again.get(), nullptr, X509_R_NEWER_CRL_NOT_NEWER},
        {"an older newer", five.get(), four.get(), nullptr, X509_R_NEWER_CRL_NOT_NEWER},
        {"a delta given", delta.get(), five.get(), nullptr, X509_R_CRL_ALREADY_DELTA},
        {"a delta as the newer", five.get(), delta.get(), nullptr, X509_R_CRL_ALREADY_DELTA},
        {"no number", unnumbered.get(), five.get(), nullptr, X509_R_NO_CRL_NUMBER},
        {"another issuer", five.get(), six_other.get(), nullptr, X509_R_ISSUER_MISMATCH},
        {"another key identifier", five.get(), six_rekeyed.get(), nullptr, X509_R_AKID_MISMATCH},
        {"another distribution point", five.get(), six_ca_only.get(), nullptr, X509_R_IDP_MISMATCH},
        {"a list the key did not sign", five.get(), six_forged.get(), key.get(), X509_R_CRL_VERIFY_FAILURE},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A digest goes with the key or not at all, following the signed and unsigned uses in the
        // test above.
        EXPECT_EQ(nullptr, X509_CRL_diff(c.base, c.newer, c.key, c.key ? EVP_sha256() : nullptr));
        // Peeking leaves the error in the queue, so it is cleared at the end of each round;
        // otherwise an old code could stand in for one that the next case failed to raise.
        const uint32_t code = ERR_peek_newest_code();
        EXPECT_EQ(ERR_LIB_X509, vnr_err_code_lib(code));
        EXPECT_EQ(c.reason, vnr_err_code_reason(code));
        ERR_clear_queue();
    }
}

}  // namespace

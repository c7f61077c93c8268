// Certificate requests built, signed and read here: the version rule (a
// request of version 1 neither set nor verified), an absent attributes
// field kept absent byte for byte, requested extensions read from the
// opener's extension-request types in order and replaced by type when
// added again, the attribute duplicate rule, a duplicate with its own key,
// DER and PEM over transports (the older "NEW CERTIFICATE REQUEST" label
// read too), the conversions (a certificate from a request signed with the
// key's default digest and a random positive 20-octet serial), and two
// openers keeping separate lists of extension-request types.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_req.h"
#include "dravik/x509v3.h"
#include "internal/x509.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_req.h"
#include "der_bytes.h"
#include "test_helpers.h"
#include "x509_req_helpers.h"
#include "unit_fixture.h"

namespace {

using bytes = std::vector<unsigned char>;

using namespace vnrtest::req;

constexpr int kNidExtReq = 172;
constexpr int kNidMsExtReq = 171;
constexpr int kNidChallengePassword = 54;
constexpr int kNidBasicConstraints = 87;
constexpr int kNidKeyUsage = 83;
constexpr int kNidSubjectAltName = 85;
constexpr int kVAsn1Sequence = 16;
constexpr int kNidSha256WithRsa = 668;
constexpr int kNidEcdsaSha256 = 794;
constexpr int kNidMlDsa44 = 1457;
constexpr int kNidEd25519 = 1087;
constexpr int kNidEd448 = 1088;

// The DER value of the extension of the NID in the list, empty when none.
bytes value_of(const X509_EXTENSIONS *list, int nid) {
    const int loc = X509v3_get_ext_by_NID(list, nid, -1);
    if (loc < 0) return {};
    const ASN1_OCTET_STRING *v = X509_EXTENSION_get_data(X509v3_get_ext(list, loc));
    return bytes(ASN1_STRING_get_data(v), ASN1_STRING_get_data(v) + ASN1_STRING_get_length(v));
}

// Returns null when the bytes don't decode, which callers assert on. The check for leftover bytes
// is an EXPECT because a fatal assertion can't be used in a function that returns a value.
req_ptr decode(const bytes &der) {
    const unsigned char *p = der.data();
    req_ptr r(d2i_X509_REQ(nullptr, &p, long(der.size())));
    if (r) {
        EXPECT_EQ(p, der.data() + der.size());
    }
    return r;
}

bytes encode(const X509_REQ *r) { return vnrtest::der_allocated(r, i2d_X509_REQ); }

bool contains(const bytes &hay, const bytes &needle) {
    return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

class X509Req : public vnrtest::QueueCheckedTest {
protected:
    // Each test gets a fresh P-256 key. If none can be made, the fatal failure here keeps the test
    // body from running.
    void SetUp() override {
        QueueCheckedTest::SetUp();
        key_ = generate("EC", "P-256");
        ASSERT_TRUE(key_);
    }
    // Members are destroyed only after TearDown has returned, so the key is released by hand to
    // have it gone before the base class tears down.
    void TearDown() override {
        key_.reset();
        QueueCheckedTest::TearDown();
    }
    pkey_ptr key_;
};

TEST_F(X509Req, SignedRequestRoundTripsAndVerifies) {
    req_ptr r = make_request(key_.get(), "request test");
    ASSERT_TRUE(r);
    ASSERT_GT(X509_REQ_sign(r.get(), key_.get(), EVP_sha256()), 0);
    EXPECT_EQ(X509_REQ_get_signature_nid(r.get()), kNidEcdsaSha256);
    const bytes der = encode(r.get());
    ASSERT_FALSE(der.empty());
    // A built request carries the (empty) attributes field RFC 2986 demands.
    EXPECT_TRUE(contains(der, {0xa0, 0x00}));
    // 0 stands for a field that is present and empty; AbsentAttributesStayAbsent gets -1 for a
    // field that is missing.
    EXPECT_EQ(X509_REQ_get_attr_count(r.get()), 0);

    req_ptr back = decode(der);
    ASSERT_TRUE(back);
    EXPECT_EQ(encode(back.get()), der);
    EXPECT_EQ(X509_REQ_get_version(back.get()), 0);
    EXPECT_EQ(X509_REQ_verify(back.get(), X509_REQ_get0_pubkey(back.get())), 1);
    EXPECT_EQ(X509_REQ_check_private_key(back.get(), key_.get()), 1);
    pkey_ptr other = generate("EC", "P-256");
    // A signature that doesn't match the key gives 0, unlike the -1 that OnlyVersionZero gets for
    // a request refused because of its version.
    EXPECT_EQ(X509_REQ_verify(back.get(), other.get()), 0);
    EXPECT_EQ(X509_REQ_check_private_key(back.get(), other.get()), 0);
    ERR_clear_queue();

    // A changed subject is covered by a new signature only.
    X509_NAME_add_entry_by_txt(X509_REQ_get_subject_name(back.get()), "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("changed"), -1, -1, 0);
    // Only the side effect matters here: the call encodes the request info again with the new
    // subject, so the next verification works on the changed bytes and not on those kept from
    // decoding. The buffer is allocated by the call because tbs is null, and must be freed.
    unsigned char *tbs = nullptr;
    ASSERT_GT(i2d_re_X509_REQ_tbs(back.get(), &tbs), 0);
    VNR_free(tbs);
    EXPECT_EQ(X509_REQ_verify(back.get(), key_.get()), 0);
    ERR_clear_queue();
    ASSERT_GT(X509_REQ_sign(back.get(), key_.get(), EVP_sha256()), 0);
    EXPECT_EQ(X509_REQ_verify(back.get(), key_.get()), 1);

    unsigned char md[EVP_MAX_MD_SIZE], md2[EVP_MAX_MD_SIZE];
    unsigned int len = 0, len2 = 0;
    // The digest covers the whole encoded request, signature included, so it equals a plain hash
    // of der. It is taken from r, since back has been changed and signed again by now.
    ASSERT_EQ(X509_REQ_digest(r.get(), EVP_sha256(), md, &len), 1);
    ASSERT_EQ(EVP_Digest(der.data(), der.size(), md2, &len2, EVP_sha256(), nullptr), 1);
    EXPECT_EQ(bytes(md, md + len), bytes(md2, md2 + len2));
}

TEST_F(X509Req, OnlyVersionZero) {
    // A new request is version 0 without being told, and verifies so.
    req_ptr fresh(X509_REQ_new());
    ASSERT_TRUE(fresh);
    EXPECT_EQ(X509_REQ_get_version(fresh.get()), 0);
    ASSERT_EQ(X509_REQ_set_pubkey(fresh.get(), key_.get()), 1);
    ASSERT_GT(X509_REQ_sign(fresh.get(), key_.get(), EVP_sha256()), 0);
    EXPECT_EQ(X509_REQ_verify(fresh.get(), key_.get()), 1);
    EXPECT_TRUE(contains(encode(fresh.get()), {0x02, 0x01, 0x00, 0x30, 0x00}))
        << "INTEGER 0 and an empty subject";

    req_ptr r = make_request(key_.get(), "request test");
    ASSERT_TRUE(r);
    EXPECT_EQ(X509_REQ_set_version(r.get(), 1), 0);
    // Only the reason parts of the two codes are compared, so the library recorded with the error
    // plays no role.
    EXPECT_EQ(vnr_err_code_reason(take_error()), vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(X509_REQ_set_version(nullptr, 0), 0);
    EXPECT_EQ(vnr_err_code_reason(take_error()), vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT));

    // A signed request whose version INTEGER reads 1 (the signature then
    // covers version 1, so only the version refuses it).
    ASSERT_TRUE(ASN1_INTEGER_assign_long(r->req_info.version, 1));
    ASSERT_GT(X509_REQ_sign(r.get(), key_.get(), EVP_sha256()), 0);
    req_ptr v1 = decode(encode(r.get()));
    ASSERT_TRUE(v1);
    EXPECT_EQ(X509_REQ_get_version(v1.get()), 1);
    // The result is -1 and not 0: the request is turned away for its version, with no verdict on a
    // signature that is in fact valid.
    EXPECT_EQ(X509_REQ_verify(v1.get(), key_.get()), -1);
    const uint32_t e = take_error();
    EXPECT_EQ(vnr_err_code_lib(e), ERR_LIB_X509);
    EXPECT_EQ(vnr_err_code_reason(e), X509_R_UNSUPPORTED_VERSION);
}

TEST_F(X509Req, AbsentAttributesStayAbsent) {
    req_ptr r = make_request(key_.get(), "request test");
    ASSERT_TRUE(r);
    // As some old encoders wrote it: no [0] field at all.
    VELNOR_sk_destroy(r->req_info.attributes);
    // A null list is what marks the field as absent; an empty list would be written as a0 00. The
    // list destroyed above was empty, so no attributes are lost with it.
    r->req_info.attributes = nullptr;
    ASSERT_GT(X509_REQ_sign(r.get(), key_.get(), EVP_sha256()), 0);
    const bytes der = encode(r.get());
    EXPECT_FALSE(contains(der, {0xa0, 0x00}));

    req_ptr back = decode(der);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->req_info.attributes, nullptr);
    EXPECT_EQ(X509_REQ_get_attr_count(back.get()), -1);
    EXPECT_EQ(encode(back.get()), der);
    // Encoded afresh, still without the field, and still what was signed.
    unsigned char *tbs = nullptr;
    const int n = i2d_re_X509_REQ_tbs(back.get(), &tbs);
    ASSERT_GT(n, 0);
    // The bytes are copied before the library's buffer is freed; n is the encoded length.
    const bytes fresh(tbs, tbs + n);
    VNR_free(tbs);
    EXPECT_EQ(fresh, vnrtest::der(&r->req_info, i2d_X509_REQ_INFO));
    EXPECT_EQ(encode(back.get()), der);
    // Had the new encoding gained an empty attributes field, the signed bytes would have changed
    // and this would fail.
    EXPECT_EQ(X509_REQ_verify(back.get(), key_.get()), 1);
    exts_ptr none(X509_REQ_get_extensions(back.get()));
    // An absent field is no error: the caller gets an empty list that it owns, not null.
    ASSERT_TRUE(none);
    EXPECT_EQ(VELNOR_sk_count(none.get()), 0);
    // No attributes field counts as attributes present: version 3.
    cert_ptr x(X509_REQ_to_X509(back.get(), 1, key_.get()));
    ASSERT_TRUE(x);
    // The version field holds one less than the version's name, so 2 means version 3.
    // CertificateFromRequest covers the other case, where an empty attributes list gives 0,
    // version 1.
    EXPECT_EQ(X509_get_version(x.get()), 2);
}

TEST_F(X509Req, RequestedExtensionsFollowTheTypeList) {
    // extReq holding no extensions, msExtReq holding two: the two.
    req_ptr r = make_request(key_.get(), "request test");
    ASSERT_TRUE(r);
    // The value is passed as finished DER, an empty SEQUENCE. Its length must be given as 2,
    // because it contains a zero byte and can't be measured as a string.
    ASSERT_EQ(X509_REQ_add1_attr_by_NID(r.get(), kNidExtReq, kVAsn1Sequence,
                                        reinterpret_cast<const unsigned char *>("\x30\x00"), 2),
              1);
    exts_ptr two = ext_list({ext(kNidBasicConstraints, "3003010100", 1), ext(kNidKeyUsage, "03020780")});
    ASSERT_EQ(X509_REQ_add_extensions_nid(r.get(), two.get(), kNidMsExtReq), 1);
    ASSERT_GT(X509_REQ_sign(r.get(), key_.get(), EVP_sha256()), 0);
    req_ptr back = decode(encode(r.get()));
    ASSERT_TRUE(back);
    // The extReq attribute comes first in the type list but holds no extensions, so the reader
    // goes on to msExtReq instead of stopping with an empty result.
    exts_ptr got(X509_REQ_get_extensions(back.get()));
    ASSERT_TRUE(got);
    EXPECT_EQ(VELNOR_sk_count(got.get()), 2);
    EXPECT_EQ(value_of(got.get(), kNidBasicConstraints), vnrtest::vectors::from_hex("3003010100"));
    // The basicConstraints entry was put in first and as critical; finding it at index 0 with the
    // flag set shows that order and criticality survive encoding and decoding.
    EXPECT_EQ(X509_EXTENSION_get_critical(X509v3_get_ext(got.get(), 0)), 1);

    // With extensions in both, the first type of the list speaks.
    req_ptr both = make_request(key_.get(), "request test");
    exts_ptr san = ext_list({ext(kNidSubjectAltName, "300e820c7265712e6578616d706c65")});
    ASSERT_EQ(X509_REQ_add_extensions(both.get(), san.get()), 1);
    // The list in two was already added to r and is used again here, so adding leaves it with the
    // caller.
    ASSERT_EQ(X509_REQ_add_extensions_nid(both.get(), two.get(), kNidMsExtReq), 1);
    got.reset(X509_REQ_get_extensions(both.get()));
    ASSERT_TRUE(got);
    // The lists are not merged: one extension comes back, not the three that both attributes hold
    // together.
    ASSERT_EQ(VELNOR_sk_count(got.get()), 1);
    EXPECT_FALSE(value_of(got.get(), kNidSubjectAltName).empty());

    // A value that is no SEQUENCE is refused.
    req_ptr bad = make_request(key_.get(), "request test");
    ASSERT_EQ(X509_REQ_add1_attr_by_NID(bad.get(), kNidExtReq, V_ASN1_OCTET_STRING,
                                        reinterpret_cast<const unsigned char *>("xy"), 2),
              1);
    // A malformed attribute gives null and an error, which a caller can tell from the empty list
    // returned when no extensions are requested.
    EXPECT_EQ(X509_REQ_get_extensions(bad.get()), nullptr);
    EXPECT_EQ(vnr_err_code_reason(take_error()), X509_R_WRONG_TYPE);
}

TEST_F(X509Req, AddedExtensionsReplaceByType) {
    req_ptr r = make_request(key_.get(), "request test");
    ASSERT_TRUE(r);
    exts_ptr first = ext_list({ext(kNidBasicConstraints, "3003010100", 1), ext(kNidKeyUsage, "03020780")});
    // The lists share keyUsage only, so merging two and two entries by type must leave three, with
    // the keyUsage value taken from this second list.
    exts_ptr second = ext_list({ext(kNidKeyUsage, "03020520"), ext(kNidSubjectAltName, "3000")});
    ASSERT_EQ(X509_REQ_add_extensions(r.get(), first.get()), 1);
    // The first addition may have set the flag already; clearing it by hand makes the check below
    // show that the second addition sets it itself. The flag tells the encoder that its kept bytes
    // are out of date.
    r->req_info.enc.modified = 0;
    ASSERT_EQ(X509_REQ_add_extensions(r.get(), second.get()), 1);
    EXPECT_EQ(r->req_info.enc.modified, 1);
    // An empty or null list changes nothing.
    exts_ptr empty(VELNOR_sk_create_empty());
    EXPECT_EQ(X509_REQ_add_extensions(r.get(), empty.get()), 1);
    EXPECT_EQ(X509_REQ_add_extensions(r.get(), nullptr), 1);

    const int loc = X509_REQ_get_attr_by_NID(r.get(), kNidExtReq, -1);
    ASSERT_GE(loc, 0);
    // Searching on from loc finds no second attribute, so the merged extensions went into one
    // extReq attribute and not into another beside it.
    EXPECT_EQ(X509_REQ_get_attr_by_NID(r.get(), kNidExtReq, loc), -1) << "one extReq attribute";
    EXPECT_EQ(X509_REQ_get_attr_count(r.get()), 1);
    exts_ptr got(X509_REQ_get_extensions(r.get()));
    ASSERT_TRUE(got);
    EXPECT_EQ(VELNOR_sk_count(got.get()), 3);
    EXPECT_EQ(value_of(got.get(), kNidKeyUsage), vnrtest::vectors::from_hex("03020520"));
    EXPECT_EQ(value_of(got.get(), kNidBasicConstraints), vnrtest::vectors::from_hex("3003010100"));
    EXPECT_EQ(value_of(got.get(), kNidSubjectAltName), vnrtest::vectors::from_hex("3000"));
}

TEST_F(X509Req, OneAttributeOfAType) {
    req_ptr r = make_request(key_.get(), "request test");
    ASSERT_TRUE(r);
    const auto *pw = reinterpret_cast<const unsigned char *>("secret");
    ASSERT_EQ(X509_REQ_add1_attr_by_NID(r.get(), kNidChallengePassword, MBSTRING_ASC, pw, -1), 1);
    // The type is named by text this time and by NID above, and the second is still refused: the
    // rule goes by the attribute's type, however it was named.
    EXPECT_EQ(X509_REQ_add1_attr_by_txt(r.get(), "challengePassword", MBSTRING_ASC, pw, -1), 0);
    ERR_clear_queue();
    EXPECT_EQ(X509_REQ_get_attr_count(r.get()), 1);
    EXPECT_EQ(X509_REQ_add1_attr(nullptr, X509_REQ_get_attr(r.get(), 0)), 0);
    EXPECT_EQ(vnr_err_code_reason(take_error()), vnr_err_code_reason(ERR_R_PASSED_NULL_PARAMETER));

    r->req_info.enc.modified = 0;
    // Index 5 is out of range for a request with one attribute. The call must fail without
    // touching the flag, which was cleared just before for this check.
    EXPECT_EQ(X509_REQ_delete_attr(r.get(), 5), nullptr);
    EXPECT_EQ(vnr_err_code_reason(take_error()), vnr_err_code_reason(ERR_R_PASSED_INVALID_ARGUMENT));
    EXPECT_EQ(r->req_info.enc.modified, 0) << "nothing removed, nothing modified";
    // Deleting hands the attribute to the caller. Adding it back stores a copy, so the removed one
    // must still be freed, and the request remains usable after that.
    X509_ATTRIBUTE *a = X509_REQ_delete_attr(r.get(), 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(r->req_info.enc.modified, 1);
    EXPECT_EQ(X509_REQ_get_attr_count(r.get()), 0);
    ASSERT_EQ(X509_REQ_add1_attr(r.get(), a), 1);
    X509_ATTRIBUTE_free(a);
    EXPECT_EQ(X509_REQ_get_attr_by_OBJ(r.get(), OBJ_nid2obj(kNidChallengePassword), -1), 0);
}

// A duplicate must share nothing with its source that dies with it. The key and the property
// string are therefore compared both by address, which must differ, and by content, which must be
// equal.
TEST_F(X509Req, DuplicateHasItsOwnKeyAndContext) {
    req_ptr r(X509_REQ_new_ex(nullptr, "provider=default"));
    ASSERT_TRUE(r);
    ASSERT_EQ(X509_REQ_set_version(r.get(), 0), 1);
    ASSERT_EQ(X509_REQ_set_pubkey(r.get(), key_.get()), 1);
    ASSERT_GT(X509_REQ_sign(r.get(), key_.get(), EVP_sha256()), 0);
    req_ptr d(X509_REQ_dup(r.get()));
    ASSERT_TRUE(d);
    EVP_PKEY *mine = X509_REQ_get0_pubkey(r.get());
    EVP_PKEY *theirs = X509_REQ_get0_pubkey(d.get());
    ASSERT_NE(theirs, nullptr);
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(EVP_PKEY_eq(mine, theirs), 1);
    ASSERT_NE(d->propq, nullptr);
    EXPECT_NE(d->propq, r->propq);
    EXPECT_STREQ(d->propq, "provider=default");
    EXPECT_EQ(encode(d.get()), encode(r.get()));
    // The copy lives on after the source.
    r.reset();
    // The pointer in theirs is borrowed from the copy and stays valid while d lives; mine belonged
    // to r and must not be used after the reset.
    EXPECT_EQ(X509_REQ_verify(d.get(), theirs), 1);
}

TEST_F(X509Req, TransportsDerAndPem) {
    req_ptr r = make_request(key_.get(), "request test");
    ASSERT_TRUE(r);
    ASSERT_GT(X509_REQ_sign(r.get(), key_.get(), EVP_sha256()), 0);
    const bytes der = encode(r.get());

    // Two requests in one transport: the reader takes one at a time.
    BIO *mem = BIO_new(BIO_mem_method());
    ASSERT_EQ(i2d_X509_REQ_bio(mem, r.get()), 1);
    ASSERT_EQ(i2d_X509_REQ_bio(mem, r.get()), 1);
    req_ptr one(d2i_X509_REQ_bio(mem, nullptr));
    ASSERT_TRUE(one);
    EXPECT_EQ(encode(one.get()), der);
    // Two equal requests were written and one was read, so exactly one encoding must remain. A
    // reader that took in more than its own request would leave fewer bytes and spoil the next
    // read.
    EXPECT_EQ(BIO_pending_bytes(mem), der.size());
    BIO_free(mem);

    // Each writer has its own label, while the one reader below must accept both and give back the
    // same DER.
    const struct {
        int (*write)(BIO *, const X509_REQ *);
        const char *label;
    } forms[] = {{PEM_write_bio_X509_REQ, "-----BEGIN CERTIFICATE REQUEST-----"},
                 {PEM_write_bio_X509_REQ_NEW, "-----BEGIN NEW CERTIFICATE REQUEST-----"}};
    for (const auto &f : forms) {
        SCOPED_TRACE(f.label);
        BIO *b = BIO_new(BIO_mem_method());
        ASSERT_EQ(f.write(b, r.get()), 1);
        char text[4096];
        const int n = BIO_read(b, text, sizeof text);
        BIO_free(b);
        ASSERT_GT(n, 0);
        // With a start position of 0, rfind can match only at the very beginning, so this tests
        // that the text starts with the label.
        EXPECT_EQ(std::string(text, size_t(n)).rfind(f.label, 0), 0u);
        BIO *in = BIO_new_mem_buf(text, n);
        req_ptr back(PEM_read_bio_X509_REQ(in, nullptr, nullptr, nullptr));
        BIO_free(in);
        ASSERT_TRUE(back);
        EXPECT_EQ(encode(back.get()), der);
    }
}

TEST_F(X509Req, CertificateFromRequest) {
    // The certificate's signature uses the key's default digest, or none.
    struct Row {
        const char *what, *type, *group;
        int bits;
        int sig_nid;
        bool digestless;  // the key signs without a separate digest
    };
    // Every row expects the signature algorithm chosen when no digest is named: SHA-256 for RSA
    // and P-256, and the key's own algorithm for the digestless keys.
    const Row rows[] = {
        {"RSA-2048", "RSA", nullptr, 2048, kNidSha256WithRsa, false},
        {"P-256", "EC", "P-256", 0, kNidEcdsaSha256, false},
        {"Ed25519", "ED25519", nullptr, 0, kNidEd25519, true},
        {"Ed448", "ED448", nullptr, 0, kNidEd448, true},
        {"ML-DSA-44", "ML-DSA-44", nullptr, 0, kNidMlDsa44, true},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        pkey_ptr key = generate(row.type, row.group, row.bits);
        ASSERT_TRUE(key);
        req_ptr r = make_request(key.get(), row.what);
        ASSERT_TRUE(r);
        // Times are taken on both sides of the call because the clock may tick over during it;
        // notBefore has to lie between the two, ends included.
        const time_t before = time(nullptr);
        cert_ptr x(X509_REQ_to_X509(r.get(), 30, key.get()));
        const time_t after = time(nullptr);
        ASSERT_TRUE(x);
        EXPECT_EQ(X509_get_signature_nid(x.get()), row.sig_nid);
        EXPECT_EQ(X509_verify(x.get(), key.get()), 1);
        // Attributes present (an empty list): version 1.
        EXPECT_EQ(X509_get_version(x.get()), 0);
        EXPECT_EQ(X509_NAME_cmp(X509_get_subject_name(x.get()), X509_REQ_get_subject_name(r.get())), 0);
        EXPECT_EQ(X509_NAME_cmp(X509_get_issuer_name(x.get()), X509_REQ_get_subject_name(r.get())), 0);
        // A positive serial of 20 octets.
        const ASN1_INTEGER &sn = x->cert_info.serialNumber;
        // The sign is kept in the type and not in the bytes: a negative number would have type
        // V_ASN1_NEG_INTEGER. The length is that of the magnitude.
        EXPECT_EQ(sn.type, V_ASN1_INTEGER);
        EXPECT_EQ(sn.length, 20);
        // notAfter 30 days after notBefore, both at the time of the call.
        int days = 0, secs = 0;
        ASSERT_EQ(ASN1_TIME_difference(&days, &secs, X509_get0_notBefore(x.get()), X509_get0_notAfter(x.get())), 1);
        EXPECT_EQ(days, 30);
        EXPECT_EQ(secs, 0);
        EXPECT_GE(ASN1_TIME_compare_time_t(X509_get0_notBefore(x.get()), before), 0);
        EXPECT_LE(ASN1_TIME_compare_time_t(X509_get0_notBefore(x.get()), after), 0);

        // And back: a request for the certificate's subject and key.
        req_ptr again(X509_to_X509_REQ(x.get(), key.get(), row.digestless ? nullptr : EVP_sha256()));
        ASSERT_TRUE(again);
        EXPECT_EQ(X509_REQ_get_version(again.get()), 0);
        EXPECT_EQ(X509_REQ_verify(again.get(), key.get()), 1);
        EXPECT_EQ(X509_NAME_cmp(X509_REQ_get_subject_name(again.get()), X509_get_subject_name(x.get())), 0);
        // Without a key, unsigned.
        req_ptr unsigned_req(X509_to_X509_REQ(x.get(), nullptr, nullptr));
        ASSERT_TRUE(unsigned_req);
        // The public key is taken from the certificate even when no signing key is given, so it
        // can be compared although the request has no signature to verify.
        EXPECT_EQ(EVP_PKEY_eq(X509_REQ_get0_pubkey(unsigned_req.get()), key.get()), 1);
    }
    // Two certificates from one request have different serials.
    req_ptr r = make_request(key_.get(), "request test");
    cert_ptr a(X509_REQ_to_X509(r.get(), 1, key_.get())), b(X509_REQ_to_X509(r.get(), 1, key_.get()));
    ASSERT_TRUE(a && b);
    EXPECT_NE(ASN1_INTEGER_compare(&a->cert_info.serialNumber, &b->cert_info.serialNumber), 0);
}

TEST_F(X509Req, TwoOpenersKeepSeparateExtensionTypes) {
    req_ptr r = make_request(key_.get(), "request test");
    exts_ptr two = ext_list({ext(kNidBasicConstraints, "3003010100", 1), ext(kNidKeyUsage, "03020780")});
    ASSERT_EQ(X509_REQ_add_extensions_nid(r.get(), two.get(), kNidMsExtReq), 1);

    // The list is an array of NIDs that ends with 0, and its order is the order in which
    // X509_REQ_get_extensions tries them.
    const int *defaults = X509_REQ_get_extension_nids();
    ASSERT_NE(defaults, nullptr);
    EXPECT_EQ(defaults[0], kNidExtReq);
    EXPECT_EQ(defaults[1], kNidMsExtReq);
    EXPECT_EQ(defaults[2], 0);
    // The library keeps the pointer and not a copy, as the comparison of addresses further down
    // shows, so the array is static to outlive each use of it.
    static const int only_ext_req[] = {kNidExtReq, 0};
    X509_REQ_set_extension_nids(only_ext_req);
    EXPECT_EQ(X509_REQ_extension_nid(kNidMsExtReq), 0);
    exts_ptr got(X509_REQ_get_extensions(r.get()));
    ASSERT_TRUE(got);
    EXPECT_EQ(VELNOR_sk_count(got.get()), 0) << "msExtReq is not listed in this opener";
    {
        vnrtest::UnitOpener second;
        ASSERT_TRUE(second.ok());
        // While the guard g lives, calls use the second opener's state. At the end of the block it
        // goes before second does, and the first opener is current again.
        auto g = second.enter();
        EXPECT_EQ(X509_REQ_get_extension_nids(), defaults);
        EXPECT_EQ(X509_REQ_extension_nid(kNidMsExtReq), 1);
        // The same request gives two extensions here and none above, so the result depends on the
        // current opener's list and not on anything stored in the request.
        exts_ptr there(X509_REQ_get_extensions(r.get()));
        ASSERT_TRUE(there);
        EXPECT_EQ(VELNOR_sk_count(there.get()), 2);
    }
    EXPECT_EQ(X509_REQ_get_extension_nids(), only_ext_req);
    // No list at all: nothing to read.
    X509_REQ_set_extension_nids(nullptr);
    // With no list the answer is null, whereas a list that matches no attribute gave an empty
    // result above.
    EXPECT_EQ(X509_REQ_get_extensions(r.get()), nullptr);
    EXPECT_EQ(X509_REQ_extension_nid(kNidExtReq), 0);
    // Puts back the list saved at the start, so the opener is left as the test found it.
    X509_REQ_set_extension_nids(defaults);
}

}  // namespace

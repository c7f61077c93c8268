// Algorithm identifiers and the small composite items: field operations,
// digest and MGF1 identifiers, PKCS#8 version rules and key wiping, the
// certificate sequence's type, OCTET STRINGs inside ANY values, and the
// encodings checked by an independent DER parser (dumpasn1) when installed.

#include "dumpasn1.h"
#include "test_helpers.h"

#include "dravik/asn1.h"
#include "dravik/evp.h"
#include "dravik/evp_records.h"
#include "dravik/x509_algor.h"
#include "dravik/x509_ext.h"
#include "internal/asn1_local.h"
#include "internal/err.h"
#include "internal/x509_algor.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

using Bytes = std::vector<unsigned char>;

// Packs a reason with the ASN.1 library number, so a comparison with a queued code checks the
// library as well as the reason.
uint32_t asn1(int reason) { return vnr_err_pack(ERR_LIB_ASN1, reason); }

// Encodes v by its item description into a buffer that the encoder allocates, because out starts
// as null. The bytes are copied before CRYPTO_dealloc gives that buffer back. A result of zero or
// less becomes an empty vector, so a failed encoding shows up in the callers as a mismatch with
// the expected bytes.
Bytes enc(const void *v, const ASN1_ITEM_DESC *it) {
    unsigned char *out = nullptr;
    const int n = ASN1_item_encode(static_cast<const ASN1_VALUE *>(v), &out, it);
    if (n <= 0) return {};
    Bytes b(out, out + n);
    CRYPTO_dealloc(out, __FILE__, __LINE__);
    return b;
}

// The OID content octets of SHA-256 (2.16.840.1.101.3.4.2.1) and MGF1.
const Bytes kSha256Oid = {0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01};
// Like the constant above, this holds a complete DER element: tag 06, length 09 and nine content
// octets, 11 bytes in all. The tests can therefore insert it unchanged into an expected SEQUENCE.
const Bytes kMgf1Oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x08};

class XAlgorTest : public QueueCheckedTest {};

TEST_F(XAlgorTest, AssignGetCompare) {
    X509_ALGOR *a = X509_ALGOR_new();
    ASSERT_EQ(1, X509_ALGOR_assign(a, OBJ_nid2obj(6), V_ASN1_EOC, nullptr));
    ASSERT_NE(nullptr, a->parameter);  // type 0 leaves the new empty parameter
    ASSERT_EQ(1, X509_ALGOR_assign(a, OBJ_nid2obj(6), V_ASN1_UNDEF, nullptr));
    EXPECT_EQ(nullptr, a->parameter);
    const ASN1_OBJECT *obj = nullptr;
    int ptype = 99;
    // pval points at ptype beforehand, so the check below can tell a pointer left alone from one
    // that was set to null.
    const void *pval = &ptype;
    X509_ALGOR_get_fields(&obj, &ptype, &pval, a);
    EXPECT_EQ(V_ASN1_UNDEF, ptype);
    EXPECT_EQ(&ptype, pval);  // untouched
    EXPECT_EQ(6, OBJ_object2nid(obj));

    X509_ALGOR *b = X509_ALGOR_new();
    ASSERT_EQ(1, X509_ALGOR_assign(b, OBJ_nid2obj(6), V_ASN1_UNDEF, nullptr));
    EXPECT_EQ(0, X509_ALGOR_compare(a, b));
    // An absent parameter and an explicit NULL are different values to the comparison, although
    // both name the same algorithm.
    ASSERT_EQ(1, X509_ALGOR_assign(b, OBJ_nid2obj(6), V_ASN1_NULL, nullptr));
    EXPECT_EQ(-1, X509_ALGOR_compare(a, b));
    X509_ALGOR_get_fields(nullptr, &ptype, nullptr, b);
    EXPECT_EQ(V_ASN1_NULL, ptype);
    // rsaEncryption with NULL: 30 0D 06 09 2A 86 48 86 F7 0D 01 01 01 05 00
    const Bytes rsa = {0x30, 0x0D, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01, 0x05, 0x00};
    // The length octet 0D is 13: 11 bytes of OID element plus the two bytes 05 00 of the NULL.
    EXPECT_EQ(rsa, enc(b, X509_ALGOR_item()));

    // The copy replaces what a held before. It had no parameter and compared as -1 against b, and
    // now it matches.
    ASSERT_EQ(1, X509_ALGOR_copy_into(a, b));
    EXPECT_EQ(0, X509_ALGOR_compare(a, b));
    X509_ALGOR *c = X509_ALGOR_dup(a);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(0, X509_ALGOR_compare(c, b));
    // Both writing calls report a null target by returning 0.
    EXPECT_EQ(0, X509_ALGOR_assign(nullptr, nullptr, V_ASN1_NULL, nullptr));
    EXPECT_EQ(0, X509_ALGOR_copy_into(nullptr, b));
    X509_ALGOR_free(a);
    X509_ALGOR_free(b);
    X509_ALGOR_free(c);
}

TEST_F(XAlgorTest, DigestAndMgf1Identifiers) {
    X509_ALGOR *alg = nullptr;
    // SHA-1 and a null digest count as success but create no object, so callers must accept a null
    // identifier after a return of 1. The reverse lookup further down agrees: a null identifier
    // reads back as SHA-1.
    EXPECT_EQ(1, vnr_x509_algor_create_for_md(&alg, EVP_sha1()));
    EXPECT_EQ(nullptr, alg);
    EXPECT_EQ(1, vnr_x509_algor_create_for_md(&alg, nullptr));
    EXPECT_EQ(nullptr, alg);
    EXPECT_EQ(1, vnr_x509_algor_build_mgf1(&alg, EVP_sha1()));
    EXPECT_EQ(nullptr, alg);

    // The expected bytes follow the digest's own flags. With the bit set the identifier is the OID
    // alone, length 0B (11); without it a NULL follows and the length is 0D (13).
    const bool no_param = (EVP_MD_get_flags(EVP_sha256()) & 0x8) != 0;
    Bytes inner = {0x30, static_cast<unsigned char>(no_param ? 0x0B : 0x0D)};
    inner.insert(inner.end(), kSha256Oid.begin(), kSha256Oid.end());
    if (!no_param) inner.insert(inner.end(), {0x05, 0x00});

    ASSERT_EQ(1, vnr_x509_algor_create_for_md(&alg, EVP_sha256()));
    ASSERT_NE(nullptr, alg);
    EXPECT_EQ(inner, enc(alg, X509_ALGOR_item()));
    X509_ALGOR_free(alg);

    ASSERT_EQ(1, vnr_x509_algor_build_mgf1(&alg, EVP_sha256()));
    ASSERT_NE(nullptr, alg);
    // inner is 13 or 15 bytes long, so the outer content is 24 or 26 bytes. Both are below 128,
    // which lets a single length octet hold the size.
    Bytes outer = {0x30, static_cast<unsigned char>(kMgf1Oid.size() + inner.size())};
    outer.insert(outer.end(), kMgf1Oid.begin(), kMgf1Oid.end());
    outer.insert(outer.end(), inner.begin(), inner.end());
    EXPECT_EQ(outer, enc(alg, X509_ALGOR_item()));
    // Decoding gives a separate object holding the hash identifier from the parameter. It has to
    // be freed in addition to alg.
    X509_ALGOR *back = vnr_x509_algor_decode_mgf1(alg);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(inner, enc(back, X509_ALGOR_item()));
    EXPECT_EQ(EVP_MD_get_type(EVP_sha256()), EVP_MD_get_type(vnr_x509_algor_get_md(back)));
    // back names SHA-256 and not MGF1, so there is no mask function to decode and the result is
    // null.
    EXPECT_EQ(nullptr, vnr_x509_algor_decode_mgf1(back));
    X509_ALGOR_free(back);
    X509_ALGOR_free(alg);

    EXPECT_EQ(EVP_sha1(), vnr_x509_algor_get_md(nullptr));
    // NID 6 is a known algorithm but no digest. The lookup therefore returns null with an error,
    // unlike the null identifier above, which falls back to SHA-1.
    X509_ALGOR *rsa = vnr_x509_algor_create_from_nid(6, V_ASN1_NULL, nullptr);
    ASSERT_NE(nullptr, rsa);
    EXPECT_EQ(nullptr, vnr_x509_algor_get_md(rsa));
    EXPECT_EQ(asn1(ASN1_R_UNKNOWN_DIGEST), take_error());
    X509_ALGOR_free(rsa);
    EXPECT_EQ(nullptr, vnr_x509_algor_create_from_nid(99999, V_ASN1_NULL, nullptr));
    ERR_clear_queue();  // the object database's refusal of the id
}

// PrivateKeyInfo of a given version, optionally with [1] kpub.
Bytes p8_der(int version, bool kpub) {
    // The body is 15 bytes: 3 for the version INTEGER, 7 for an algorithm identifier with just an
    // OID, and 5 for an OCTET STRING with the key bytes 1, 2, 3. With the public key it grows to
    // 19, still within a one-octet length. The version must stay below 128 to remain a
    // non-negative one-octet INTEGER.
    Bytes body = {0x02, 0x01, static_cast<unsigned char>(version), 0x30, 0x05, 0x06, 0x03, 0x2B, 0x65, 0x70,
                  0x04, 0x03, 0x01, 0x02, 0x03};
    // Tag 81 is the primitive context tag 1, which replaces the BIT STRING tag. Its content is a
    // zero count of unused bits and then one key byte.
    if (kpub) body.insert(body.end(), {0x81, 0x02, 0x00, 0x09});
    Bytes der = {0x30, static_cast<unsigned char>(body.size())};
    der.insert(der.end(), body.begin(), body.end());
    return der;
}

TEST_F(XAlgorTest, Pkcs8Versions) {
    // A public key needs version 1, while version 1 may also come without one. Version 2 is
    // refused even when the rest of the structure is well formed.
    struct Case {
        int version;
        bool kpub;
        bool ok;
    } cases[] = {{0, false, true}, {1, true, true}, {1, false, true}, {0, true, false}, {2, false, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.version);
        const Bytes der = p8_der(c.version, c.kpub);
        // The decoder moves p forward, so it gets its own pointer and der stays available for the
        // round trip below.
        const unsigned char *p = der.data();
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
        EXPECT_EQ(c.ok, p8 != nullptr);
        if (p8 == nullptr) {
            // A refused encoding leaves decoder errors behind. They are dropped here so that they
            // do not carry over into the next case.
            ERR_clear_queue();
            continue;
        }
        // Encoding the decoded object must give back the same bytes, so the version and the
        // optional public key both survive the round trip.
        EXPECT_EQ(der, enc(p8, PKCS8_PRIV_KEY_INFO_item()));
        const unsigned char *key = nullptr;
        int keylen = 0;
        const X509_ALGOR *pa = nullptr;
        EXPECT_EQ(1, PKCS8_pkey_get_fields(nullptr, &key, &keylen, &pa, p8));
        // The key is the content of the OCTET STRING without its tag and length: three bytes, not
        // five.
        EXPECT_EQ(3, keylen);
        EXPECT_EQ(nullptr, PKCS8_pkey_get_attributes(p8));
        PKCS8_PRIV_KEY_INFO_free(p8);
    }
}

TEST_F(XAlgorTest, Pkcs8AssignAndWipe) {
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    ASSERT_NE(nullptr, p8);
    // The key comes from the library's allocator because a successful assign stores this very
    // pointer in p8, which then releases it. The test must not free it itself.
    auto *key = static_cast<unsigned char *>(CRYPTO_alloc(4, __FILE__, __LINE__));
    std::memset(key, 0xAB, 4);
    // Version 2 is refused before the buffer changes hands, so key is still the caller's and can
    // be passed to the next call.
    EXPECT_EQ(0, PKCS8_pkey_assign(p8, OBJ_nid2obj(6), 2, V_ASN1_NULL, nullptr, key, 4));
    ASSERT_EQ(1, PKCS8_pkey_assign(p8, OBJ_nid2obj(6), 0, V_ASN1_NULL, nullptr, key, 4));
    EXPECT_EQ(0, ASN1_INTEGER_to_long(p8->version));
    EXPECT_EQ(key, p8->pkey->data);
    // The release callback wipes the key bytes before they are freed.
    ASN1_VALUE *v = reinterpret_cast<ASN1_VALUE *>(p8);
    // The release callback is called by hand while p8 still holds the buffer. After
    // PKCS8_PRIV_KEY_INFO_free the key bytes could no longer be read to see whether they were
    // wiped.
    const ASN1_ITEM_CALLBACKS *cb = static_cast<const ASN1_ITEM_CALLBACKS *>(PKCS8_PRIV_KEY_INFO_item()->handlers);
    ASSERT_EQ(1, cb->callback(ASN1_EVENT_RELEASE_BEFORE, &v, PKCS8_PRIV_KEY_INFO_item(), nullptr));
    EXPECT_EQ(Bytes(4, 0), Bytes(key, key + 4));
    // An attribute joins the key's list (a UTF8String value under NID 49).
    ASSERT_EQ(1, PKCS8_pkey_append_attr_by_NID(p8, 49, 0x1001, reinterpret_cast<const unsigned char *>("x"), 1));
    EXPECT_EQ(1, X509at_get_attr_count(PKCS8_pkey_get_attributes(p8)));
    PKCS8_PRIV_KEY_INFO_free(p8);
}

TEST_F(XAlgorTest, SmallItems) {
    NETSCAPE_CERT_SEQUENCE *cs = NETSCAPE_CERT_SEQUENCE_new();
    ASSERT_NE(nullptr, cs);
    // A new object already carries its type OID without any setter call. The absent certificate
    // list is left out of the encoding, so the content is just the 11-byte OID element.
    EXPECT_EQ(79, OBJ_object2nid(cs->type));
    const Bytes der = {0x30, 0x0B, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x86, 0xF8, 0x42, 0x02, 0x05};
    EXPECT_EQ(der, enc(cs, NETSCAPE_CERT_SEQUENCE_item()));
    NETSCAPE_CERT_SEQUENCE_free(cs);

    // DigestInfo of SHA-256 over nothing (RFC 8017 9.2 note 1 prefix).
    const Bytes di = {0x30, 0x31, 0x30, 0x0D, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01,
                      0x05, 0x00, 0x04, 0x20, 0xE3, 0xB0, 0xC4, 0x42, 0x98, 0xFC, 0x1C, 0x14, 0x9A, 0xFB, 0xF4,
                      0xC8, 0x99, 0x6F, 0xB9, 0x24, 0x27, 0xAE, 0x41, 0xE4, 0x64, 0x9B, 0x93, 0x4C, 0xA4, 0x95,
                      0x99, 0x1B, 0x78, 0x52, 0xB8, 0x55};
    const unsigned char *p = di.data();
    X509_SIG *sig = d2i_X509_SIG(nullptr, &p, static_cast<long>(di.size()));
    ASSERT_NE(nullptr, sig);
    const X509_ALGOR *alg = nullptr;
    const ASN1_OCTET_STRING *dig = nullptr;
    X509_SIG_get_fields(sig, &alg, &dig);
    // The outer length 31 is 49: a 15-byte algorithm identifier plus a 34-byte OCTET STRING, whose
    // content is the 32 digest bytes.
    EXPECT_EQ(32, dig->length);
    EXPECT_EQ(EVP_MD_get_type(EVP_sha256()), OBJ_object2nid(alg->algorithm));
    EXPECT_EQ(di, enc(sig, X509_SIG_item()));
    X509_SIG_free(sig);

    const Bytes val = {0x30, 0x1E, 0x17, 0x0D, '2', '4', '0', '1', '0', '1', '0', '0', '0', '0', '0', '0', 'Z',
                       0x17, 0x0D, '4', '9', '1', '2', '3', '1', '2', '3', '5', '9', '5', '9', 'Z'};
    p = val.data();
    X509_VAL *v = d2i_X509_VAL(nullptr, &p, static_cast<long>(val.size()));
    ASSERT_NE(nullptr, v);
    // UTCTime has two-digit years, and values below 50 belong to the 2000s. So 24 is 2024 and 49
    // is 2049, which puts notBefore first and gives -1.
    EXPECT_EQ(-1, ASN1_TIME_compare(v->notBefore, v->notAfter));
    EXPECT_EQ(val, enc(v, X509_VAL_item()));
    X509_VAL_free(v);

    // Items listed by name.
    for (const char *name : {"X509_ALGOR", "X509_ALGORS", "X509_SIG", "X509_VAL", "NETSCAPE_SPKAC", "NETSCAPE_SPKI",
                             "NETSCAPE_CERT_SEQUENCE", "PKCS8_PRIV_KEY_INFO"})
        EXPECT_NE(nullptr, ASN1_item_find_by_name(name)) << name;
}

TEST_F(XAlgorTest, OctetStringsInAny) {
    ASN1_TYPE *t = ASN1_TYPE_new();
    const unsigned char data[] = {1, 2, 3, 4, 5};
    ASSERT_EQ(1, ASN1_TYPE_put_octetstring(t, data, 5));
    unsigned char out[8] = {};
    // The getter returns the full length whatever room it is given. With room for 0 it copies
    // nothing, and with room for 3 it copies three bytes but still says 5, so a caller detects a
    // cut value by comparing the result with its buffer size.
    EXPECT_EQ(5, ASN1_TYPE_get_octetstring(t, out, 0));
    EXPECT_EQ(0, out[0]);
    EXPECT_EQ(5, ASN1_TYPE_get_octetstring(t, out, 3));
    EXPECT_EQ(3, out[2]);
    EXPECT_EQ(0, out[3]);

    // This replaces the plain string in t with a SEQUENCE of an INTEGER and an OCTET STRING, which
    // is why the plain getter fails afterwards.
    ASSERT_EQ(1, ASN1_TYPE_put_int_octetstring(t, 77, data, 5));
    EXPECT_EQ(V_ASN1_SEQUENCE, t->type);
    EXPECT_EQ(-1, ASN1_TYPE_get_octetstring(t, out, 8));
    EXPECT_EQ(asn1(ASN1_R_DATA_IS_WRONG), take_error());
    long num = 0;
    EXPECT_EQ(5, ASN1_TYPE_get_int_octetstring(t, &num, out, 8));
    EXPECT_EQ(77, num);
    // The pair in the other order does not decode: the decoder's reasons,
    // then "data is wrong".
    EXPECT_EQ(-1, vnr_asn1_type_get_octetstring_int(t, &num, out, 8));
    EXPECT_EQ(asn1(ASN1_R_DATA_IS_WRONG), ERR_peek_newest_code());
    ERR_clear_queue();
    ASSERT_EQ(1, vnr_asn1_type_put_octetstring_int(t, -3, data, 2));
    EXPECT_EQ(2, vnr_asn1_type_get_octetstring_int(t, &num, out, 8));
    EXPECT_EQ(-3, num);
    // The content is 7 bytes: 4 for the OCTET STRING and 3 for the INTEGER, where -3 is FD in
    // two's complement. The ANY value stores the whole element, including the SEQUENCE header.
    const Bytes der = {0x30, 0x07, 0x04, 0x02, 0x01, 0x02, 0x02, 0x01, 0xFD};
    EXPECT_EQ(der, Bytes(t->value.asn1_string->data, t->value.asn1_string->data + t->value.asn1_string->length));
    ASN1_TYPE_free(t);
}

TEST_F(XAlgorTest, IndependentParserAcceptsTheEncodings) {
    if (!have_dumpasn1()) GTEST_SKIP() << "dumpasn1 is not installed";
    const Dumpasn1 checker;
    auto parse_ok = [&](const Bytes &der) { return checker.accepts(der); };
    // The five content bytes have their length written as 81 05. DER demands the short form below
    // 128, so a checker that accepted this would make the passes below meaningless.
    EXPECT_FALSE(parse_ok({0x30, 0x81, 0x05, 0x05, 0x00, 0x02, 0x01, 0x01}));  // the parser does refuse
    std::vector<Bytes> encodings;
    X509_ALGOR *alg = nullptr;
    ASSERT_EQ(1, vnr_x509_algor_build_mgf1(&alg, EVP_sha256()));
    encodings.push_back(enc(alg, X509_ALGOR_item()));
    X509_ALGOR_free(alg);
    alg = vnr_x509_algor_create_from_nid(6, V_ASN1_NULL, nullptr);
    encodings.push_back(enc(alg, X509_ALGOR_item()));
    X509_ALGOR_free(alg);
    NETSCAPE_CERT_SEQUENCE *cs = NETSCAPE_CERT_SEQUENCE_new();
    encodings.push_back(enc(cs, NETSCAPE_CERT_SEQUENCE_item()));
    NETSCAPE_CERT_SEQUENCE_free(cs);
    // These bytes are built by hand, but the PKCS#8 version test requires the encoder to reproduce
    // them exactly, so they stand for its output too.
    encodings.push_back(p8_der(1, true));
    for (const Bytes &e : encodings) EXPECT_TRUE(parse_ok(e));
}

}  // namespace

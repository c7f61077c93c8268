// The SubjectPublicKeyInfo of EC keys (RFC 5480): GnuTLS certtool's and
// Go's keys decode through every reader to the peer's own public point and
// write the peer's bytes again through every writer; the curve as a named
// OID or as explicit ECParameters, the point's conversion form and an SM2
// key; and what the method's slots refuse, with their reasons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "der_bytes.h"
#include "dravik/asn1.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "ec_peer_pubkeys.inc"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "spki_checks.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;
using EcSpkiTest = vnrtest::QueueCheckedTest;
using vnrtest::der_allocated;
using vnrtest::spki_hex;
using vnrtest::take_newest_reason;

constexpr int kP256 = 415, kSm2 = 1172;
// id-ecPublicKey, and the OIDs of the P-256 and SM2 curves.
const std::string kEcOid = "06072a8648ce3d0201", kP256Oid = "06082a8648ce3d030107", kSm2Oid = "06082a811ccf5501822d";

// A legacy key object holding the record.
EVP_PKEY *wrap(EC_KEY *ec, int type = EVP_PKEY_EC) {
    EVP_PKEY *pk = EVP_PKEY_new();
    EXPECT_EQ(1, EVP_PKEY_assign(pk, type, ec));
    return pk;
}

EC_KEY *sec1_key(const char *hex) {
    const bytes der = from_hex(hex);
    const unsigned char *p = der.data();
    return d2i_ECPrivateKey(nullptr, &p, long(der.size()));
}

bool same_point(const EC_KEY *a, const EC_KEY *b) {
    return EC_GROUP_cmp(EC_KEY_get0_group(a), EC_KEY_get0_group(b), nullptr) == 0 &&
           EC_POINT_cmp(EC_KEY_get0_group(a), EC_KEY_get0_public_key(a), EC_KEY_get0_public_key(b), nullptr) == 0;
}

// Every peer key: d2i_EC_PUBKEY and the legacy reader make the peer's
// public point on its named curve, and i2d_EC_PUBKEY, i2d_PUBKEY and a
// record set from the peer's private key write the peer's bytes.
TEST_F(EcSpkiTest, PeerKeysReadAndWriteBackByteForByte) {
    for (const ectest::PeerEcKey &t : ectest::kPeerEcKeys) {
        SCOPED_TRACE(t.name);
        const bytes der = from_hex(t.spki);
        const long len = long(der.size());
        EC_KEY *priv = sec1_key(t.sec1);
        ASSERT_NE(nullptr, priv);
        EVP_PKEY *priv_pk = wrap(priv);

        const unsigned char *p = der.data();
        EC_KEY *ec = d2i_EC_PUBKEY(nullptr, &p, len);
        ASSERT_NE(nullptr, ec);
        EXPECT_EQ(der.data() + der.size(), p);
        EXPECT_EQ(t.curve_nid, EC_GROUP_get_curve_name(EC_KEY_get0_group(ec)));
        EXPECT_EQ(nullptr, EC_KEY_get0_private_key(ec));
        EXPECT_TRUE(same_point(ec, priv));
        EXPECT_EQ(1, EC_KEY_check_key(ec));
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(ec, i2d_EC_PUBKEY)));
        EC_KEY_free(ec);

        vnrtest::expect_spki_round_trip(der, EVP_PKEY_EC, priv_pk);
        EVP_PKEY_free(priv_pk);
    }
}

// The curve's forms (RFC 5480 section 2.1.1): a named curve's OID, or with
// the ASN.1 flag off the explicit ECParameters as a SEQUENCE; the point
// in the key's conversion form (section 2.2).  Each reads back to the same
// group and point and writes the same bytes again; an SM2 key object
// writes id-ecPublicKey with the SM2 curve's OID.
TEST_F(EcSpkiTest, CurveAndPointForms) {
    struct Case {
        const char *what;
        int nid, asn1_flag, type;
        point_conversion_form_t form;
        int param_type;
        size_t point_len;
    };
    const Case cases[] = {
        {"named, uncompressed", kP256, 1, EVP_PKEY_EC, POINT_CONVERSION_UNCOMPRESSED, V_ASN1_OBJECT, 65},
        {"named, compressed", kP256, 1, EVP_PKEY_EC, POINT_CONVERSION_COMPRESSED, V_ASN1_OBJECT, 33},
        {"explicit", kP256, 0, EVP_PKEY_EC, POINT_CONVERSION_UNCOMPRESSED, V_ASN1_SEQUENCE, 65},
        {"SM2", kSm2, 1, EVP_PKEY_SM2, POINT_CONVERSION_UNCOMPRESSED, V_ASN1_OBJECT, 65},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EC_KEY *ec = EC_KEY_new_by_curve_name(c.nid);
        ASSERT_NE(nullptr, ec);
        ASSERT_EQ(1, EC_KEY_generate_key(ec));
        EC_KEY_set_asn1_flag(ec, c.asn1_flag);
        EC_KEY_set_conv_form(ec, c.form);
        EVP_PKEY *pk = wrap(ec, c.type);
        const bytes der = der_allocated(pk, i2d_PUBKEY);
        ASSERT_FALSE(der.empty());

        const unsigned char *p = der.data();
        X509_PUBKEY *xpk = d2i_X509_PUBKEY(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, xpk);
        ASN1_OBJECT *alg = nullptr;
        const unsigned char *bits = nullptr;
        int nbits = 0;
        X509_ALGOR *palg = nullptr;
        X509_PUBKEY_get0_param(&alg, &bits, &nbits, &palg, xpk);
        EXPECT_EQ(EVP_PKEY_EC, OBJ_object2nid(alg));
        const ASN1_OBJECT *oid = nullptr;
        int ptype = 0;
        const void *pval = nullptr;
        X509_ALGOR_get_fields(&oid, &ptype, &pval, palg);
        ASSERT_EQ(c.param_type, ptype);
        if (ptype == V_ASN1_OBJECT) {
            EXPECT_EQ(c.nid, OBJ_object2nid(static_cast<const ASN1_OBJECT *>(pval)));
        } else {
            const auto *seq = static_cast<const ASN1_STRING *>(pval);
            EXPECT_EQ(to_hex(der_allocated(ec, i2d_ECParameters)),
                      to_hex(bytes(ASN1_STRING_get_data(seq),
                                   ASN1_STRING_get_data(seq) + ASN1_STRING_get_length(seq))));
        }
        EXPECT_EQ(c.point_len, size_t(nbits));
        EXPECT_EQ(to_hex(der_allocated(ec, i2o_ECPublicKey)), to_hex(bytes(bits, bits + nbits)));
        X509_PUBKEY_free(xpk);

        p = der.data();
        EC_KEY *back = d2i_EC_PUBKEY(nullptr, &p, long(der.size()));
        ASSERT_NE(nullptr, back);
        EXPECT_TRUE(same_point(ec, back));
        EXPECT_EQ(c.asn1_flag == 0 ? 1 : 0, EC_KEY_decoded_from_explicit_params(back));
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(back, i2d_EC_PUBKEY)));
        EC_KEY_free(back);
        EVP_PKEY_free(pk);
    }
    // The SM2 key's bytes in full: the algorithm with the SM2 curve.
    EC_KEY *ec = EC_KEY_new_by_curve_name(kSm2);
    ASSERT_EQ(1, EC_KEY_generate_key(ec));
    EVP_PKEY *pk = wrap(ec, EVP_PKEY_SM2);
    EXPECT_EQ(spki_hex(kEcOid + kSm2Oid, to_hex(der_allocated(ec, i2o_ECPublicKey))),
              to_hex(der_allocated(pk, i2d_PUBKEY)));
    EVP_PKEY_free(pk);
}

// Botan's explicit secp256r1 public key (the first row of its
// ecc_explicit_curve.vec): the curve is known by its parameters yet kept
// explicit, and the key writes Botan's bytes again.
TEST_F(EcSpkiTest, BotanExplicitCurveWritesBack) {
    const bytes der = from_hex(
        "308201333081ec06072a8648ce3d02013081e0020101302c06072a8648ce3d0101022100ffffffff00000001000000000000000000000000"
        "ffffffffffffffffffffffff30440420ffffffff00000001000000000000000000000000fffffffffffffffffffffffc04205ac635d8aa3a"
        "93e7b3ebbd55769886bc651d06b0cc53b0f63bce3c3e27d2604b0441046b17d1f2e12c4247f8bce6e563a440f277037d812deb33a0f4a139"
        "45d898c2964fe342e2fe1a7f9b8ee7eb4a7c0f9e162bce33576b315ececbb6406837bf51f5022100ffffffff00000000ffffffffffffffff"
        "bce6faada7179e84f3b9cac2fc63255102010103420004ce00d94744eb2e486e86bb1a97b775bb002bbd93ff47879299a0774d5737905b11"
        "f120a5a959f5df3e6dfa5e9edd7d827a3d6d369548245f1ab9d37f8bc5c73e");
    const unsigned char *p = der.data();
    EC_KEY *ec = d2i_EC_PUBKEY(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, ec);
    EXPECT_EQ(1, EC_KEY_decoded_from_explicit_params(ec));
    EXPECT_EQ(1, EC_KEY_check_key(ec));
    EXPECT_EQ(to_hex(der), to_hex(der_allocated(ec, i2d_EC_PUBKEY)));
    EC_KEY_free(ec);
}

// What the slots refuse, each with its reason, and the key object left
// without a key; the readers refuse the same with their input unmoved.
TEST_F(EcSpkiTest, Refusals) {
    EC_KEY *good = EC_KEY_new_by_curve_name(kP256);
    ASSERT_EQ(1, EC_KEY_generate_key(good));
    const std::string point = to_hex(der_allocated(good, i2o_ECPublicKey));
    EC_KEY_free(good);
    bytes off_curve = from_hex(point);
    off_curve.back() ^= 1;
    struct Case {
        const char *what;
        std::string hex;
        int lib, reason;
    };
    const Case cases[] = {
        {"no parameter", spki_hex(kEcOid, point), ERR_LIB_EC, EC_R_DECODE_ERROR},
        {"a NULL parameter", spki_hex(kEcOid + "0500", point), ERR_LIB_EC, EC_R_DECODE_ERROR},
        {"an unknown curve", spki_hex(kEcOid + "06062b0601040101", point), ERR_LIB_EC, EC_R_UNKNOWN_GROUP},
        {"explicit parameters that do not decode", spki_hex(kEcOid + "3003020101", point), ERR_LIB_EC,
         EC_R_DECODE_ERROR},
        {"a point off the curve", spki_hex(kEcOid + kP256Oid, to_hex(off_curve)), ERR_LIB_EC, EC_R_DECODE_ERROR},
        {"a truncated point", spki_hex(kEcOid + kP256Oid, point.substr(0, 128)), ERR_LIB_EC, EC_R_DECODE_ERROR},
        {"no point", spki_hex(kEcOid + kP256Oid, ""), ERR_LIB_EC, EC_R_DECODE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes der = from_hex(c.hex);
        vnrtest::expect_spki_refused(der, EVP_PKEY_EC, c.lib, c.reason);
        const unsigned char *p = der.data();
        EXPECT_EQ(nullptr, d2i_EC_PUBKEY(nullptr, &p, long(der.size())));
        EXPECT_EQ(der.data(), p);
        ERR_clear_queue();
    }

    // Writing: a key without a curve, and a curve without a point.
    X509_PUBKEY *xpk = X509_PUBKEY_new();
    ASSERT_NE(nullptr, xpk);
    EVP_PKEY *pk = wrap(EC_KEY_new());
    EXPECT_EQ(0, pk->ameth->pub_encode(xpk, pk));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_EC), int(ERR_R_EC_LIB)), take_newest_reason());
    EXPECT_EQ(-1, i2d_PUBKEY(pk, nullptr));
    ERR_clear_queue();
    EVP_PKEY_free(pk);
    pk = wrap(EC_KEY_new_by_curve_name(kP256));
    EXPECT_EQ(0, pk->ameth->pub_encode(xpk, pk));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_EC), int(ERR_R_PASSED_NULL_PARAMETER)), take_newest_reason());
    X509_PUBKEY *set = nullptr;
    EXPECT_EQ(0, X509_PUBKEY_set(&set, pk));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_X509), int(X509_R_PUBLIC_KEY_ENCODE_ERROR)), take_newest_reason());
    EVP_PKEY_free(pk);
    X509_PUBKEY_free(xpk);
}

}  // namespace

// The SubjectPublicKeyInfo of DH keys: Botan's X9.42 keys (dhpublicnumber,
// RFC 3279 section 2.3.3) decode through every reader to the public value
// of Botan's private key and write Botan's bytes again; the PKCS#3 form
// (dhKeyAgreement, for which no peer writes a SubjectPublicKeyInfo) is
// checked byte by byte against its structure over certtool's parameters;
// the typed readers keep to their type; and what the slots refuse, with
// their reasons.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dh_botan_pubkeys.inc"
#include "der_bytes.h"
#include "dh_certtool_params.inc"
#include "dravik/asn1.h"
#include "dravik/bn.h"
#include "dravik/dh.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "pkcs8_bytes.h"
#include "spki_checks.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;
using DhSpkiTest = vnrtest::QueueCheckedTest;
using vnrtest::der_allocated;
using vnrtest::spki_hex;
using vnrtest::take_newest_reason;

// Botan's keys: vnr_d2i_DHx_PUBKEY and the legacy reader make Botan's p,
// q, g and y (y as the PKCS#8 key computes it), and vnr_i2d_DHx_PUBKEY,
// i2d_PUBKEY and a record set from the private key write Botan's bytes;
// the PKCS#3 reader does not take them.
TEST_F(DhSpkiTest, BotanX942KeysReadAndWriteBackByteForByte) {
    for (const dhtest::BotanDhKey &t : dhtest::kBotanDhKeys) {
        SCOPED_TRACE(t.group);
        const bytes der = from_hex(t.spki);
        const long len = long(der.size());
        EVP_PKEY *priv = vnrtest::pkey_from_pkcs8(from_hex(t.pkcs8));
        ASSERT_NE(nullptr, priv);
        ASSERT_EQ(EVP_PKEY_DHX, EVP_PKEY_get_id(priv));
        const DH *pdh = EVP_PKEY_get0_DH(priv);

        const unsigned char *p = der.data();
        DH *dh = vnr_d2i_DHx_PUBKEY(nullptr, &p, len);
        ASSERT_NE(nullptr, dh);
        EXPECT_EQ(der.data() + der.size(), p);
        const BIGNUM *dp, *dq, *dg, *pp, *pq, *pg, *dy, *py, *dx;
        DH_get0_pqg(dh, &dp, &dq, &dg);
        DH_get0_pqg(pdh, &pp, &pq, &pg);
        DH_get0_key(dh, &dy, &dx);
        DH_get0_key(pdh, &py, nullptr);
        ASSERT_TRUE(dp && dq && dg && dy);
        EXPECT_EQ(0, BN_cmp(dp, pp));
        EXPECT_EQ(0, BN_cmp(dq, pq));
        EXPECT_EQ(0, BN_cmp(dg, pg));
        EXPECT_EQ(0, BN_cmp(dy, py));
        EXPECT_EQ(nullptr, dx);
        EXPECT_EQ(to_hex(der), to_hex(der_allocated(dh, vnr_i2d_DHx_PUBKEY)));
        DH_free(dh);

        vnrtest::expect_spki_round_trip(der, EVP_PKEY_DHX, priv);
        EVP_PKEY_free(priv);

        p = der.data();
        EXPECT_EQ(nullptr, vnr_d2i_DH_PUBKEY(nullptr, &p, len));
        EXPECT_EQ(der.data(), p);
        EXPECT_EQ(0u, ERR_peek_oldest_code());
    }
}

// A PKCS#3 key on certtool's parameters: SEQUENCE { SEQUENCE {
// dhKeyAgreement, DHparams }, BIT STRING { INTEGER y } }, the parameters
// exactly certtool's DER; it reads back through vnr_d2i_DH_PUBKEY and the
// legacy reader to the same key, and the X9.42 reader does not take it.
TEST_F(DhSpkiTest, Pkcs3FormOverCerttoolParameters) {
    const bytes params = from_hex(dhtest::kCerttoolDhParams);
    const unsigned char *p = params.data();
    DH *dh = d2i_DHparams(nullptr, &p, long(params.size()));
    ASSERT_NE(nullptr, dh);
    ASSERT_EQ(1, DH_generate_key(dh));
    const BIGNUM *y = DH_get0_pub_key(dh);
    ASN1_INTEGER *yint = ASN1_INTEGER_from_BN(y, nullptr);
    ASSERT_NE(nullptr, yint);
    const std::string y_der = to_hex(der_allocated(yint, i2d_ASN1_INTEGER));
    ASN1_INTEGER_free(yint);
    const std::string expect = spki_hex("06092a864886f70d010301" + std::string(dhtest::kCerttoolDhParams), y_der);

    const bytes der = der_allocated(dh, vnr_i2d_DH_PUBKEY);
    EXPECT_EQ(expect, to_hex(der));
    p = der.data();
    DH *back = vnr_d2i_DH_PUBKEY(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(der.data() + der.size(), p);
    EXPECT_EQ(0, BN_cmp(y, DH_get0_pub_key(back)));
    EXPECT_EQ(0, BN_cmp(DH_get0_p(dh), DH_get0_p(back)));
    EXPECT_EQ(0, BN_cmp(DH_get0_g(dh), DH_get0_g(back)));
    EXPECT_EQ(expect, to_hex(der_allocated(back, vnr_i2d_DH_PUBKEY)));
    DH_free(back);

    p = der.data();
    EVP_PKEY *pk = vnr_d2i_PUBKEY_legacy(nullptr, &p, long(der.size()));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(EVP_PKEY_DH, EVP_PKEY_get_id(pk));
    EXPECT_EQ(expect, to_hex(der_allocated(pk, i2d_PUBKEY)));
    EVP_PKEY_free(pk);

    p = der.data();
    EXPECT_EQ(nullptr, vnr_d2i_DHx_PUBKEY(nullptr, &p, long(der.size())));
    EXPECT_EQ(der.data(), p);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    DH_free(dh);
}

// What the slots refuse, each with its reason, and the key object left
// without a key; the readers refuse the same with their input unmoved.
TEST_F(DhSpkiTest, Refusals) {
    // Botan's first key taken apart: its X9.42 parameters and y.
    const bytes botan = from_hex(dhtest::kBotanDhKeys[0].spki);
    const unsigned char *p = botan.data();
    X509_PUBKEY *src = d2i_X509_PUBKEY(nullptr, &p, long(botan.size()));
    ASSERT_NE(nullptr, src);
    const unsigned char *bits = nullptr;
    int nbits = 0;
    X509_ALGOR *palg = nullptr;
    X509_PUBKEY_get0_param(nullptr, &bits, &nbits, &palg, src);
    const std::string y = to_hex(bytes(bits, bits + nbits));
    const ASN1_OBJECT *oid = nullptr;
    int ptype = 0;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(&oid, &ptype, &pval, palg);
    ASSERT_EQ(V_ASN1_SEQUENCE, ptype);
    const auto *pstr = static_cast<const ASN1_STRING *>(pval);
    const std::string x942 = to_hex(
        bytes(ASN1_STRING_get_data(pstr), ASN1_STRING_get_data(pstr) + ASN1_STRING_get_length(pstr)));
    X509_PUBKEY_free(src);
    const std::string pkcs3 = dhtest::kCerttoolDhParams;
    // certtool's p and g without its privateValueLength (the last element,
    // 02020100), which the X9.42 form would read as q.
    const std::string p_and_g = vnrtest::der_tlv("30", pkcs3.substr(8, pkcs3.size() - 8 - 8));
    const std::string dhx_oid = "06072a8648ce3e0201", dh_oid = "06092a864886f70d010301";

    struct Case {
        const char *what;
        int type;
        std::string hex;
        int reason;
    };
    const Case cases[] = {
        {"no parameters", EVP_PKEY_DHX, spki_hex(dhx_oid, y), DH_R_PARAMETER_ENCODING_ERROR},
        {"a NULL parameter", EVP_PKEY_DH, spki_hex(dh_oid + "0500", y), DH_R_PARAMETER_ENCODING_ERROR},
        {"an INTEGER parameter", EVP_PKEY_DH, spki_hex(dh_oid + "020105", y), DH_R_PARAMETER_ENCODING_ERROR},
        {"X9.42 without q", EVP_PKEY_DHX, spki_hex(dhx_oid + p_and_g, y), DH_R_DECODE_ERROR},
        {"PKCS#3 parameters that do not decode", EVP_PKEY_DH, spki_hex(dh_oid + "3003020100", y), DH_R_DECODE_ERROR},
        {"y as an OCTET STRING", EVP_PKEY_DHX, spki_hex(dhx_oid + x942, "04" + y.substr(2)), DH_R_DECODE_ERROR},
        {"y with a byte after it", EVP_PKEY_DHX, spki_hex(dhx_oid + x942, y + "00"), DH_R_DECODE_ERROR},
        {"no y", EVP_PKEY_DH, spki_hex(dh_oid + pkcs3, ""), DH_R_DECODE_ERROR},
        {"a negative y", EVP_PKEY_DHX, spki_hex(dhx_oid + x942, "0201ff"), DH_R_BN_DECODE_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vnrtest::expect_spki_refused(from_hex(c.hex), c.type, ERR_LIB_DH, c.reason);
    }

    // Writing: a key object without a record, and a record without y.
    X509_PUBKEY *xpk = X509_PUBKEY_new();
    ASSERT_NE(nullptr, xpk);
    EVP_PKEY *pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(pk, EVP_PKEY_DH));
    EXPECT_EQ(0, pk->ameth->pub_encode(xpk, pk));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_DH), int(ERR_R_PASSED_NULL_PARAMETER)), take_newest_reason());
    EVP_PKEY_free(pk);
    const unsigned char *q = nullptr;
    const bytes params = from_hex(pkcs3);
    q = params.data();
    DH *dh = d2i_DHparams(nullptr, &q, long(params.size()));
    ASSERT_NE(nullptr, dh);
    pk = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_DH, dh));
    EXPECT_EQ(0, pk->ameth->pub_encode(xpk, pk));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_DH), int(ERR_R_ASN1_LIB)), take_newest_reason());
    EXPECT_EQ(0, vnr_i2d_DH_PUBKEY(nullptr, nullptr));
    EXPECT_EQ(-1, vnr_i2d_DH_PUBKEY(dh, nullptr));
    ERR_clear_queue();
    EVP_PKEY_free(pk);
    X509_PUBKEY_free(xpk);
}

}  // namespace

// The DER structures: published two- and three-prime RSAPrivateKey values,
// an RSAPublicKey and RSASSA-PSS parameters with restrictions (Wycheproof)
// decode and re-encode byte for byte; RSAES-OAEP parameters of RFC 8017
// A.2.1; refusals of malformed encodings.

#include "rsa_keys_test_util.h"
#include "vectors.h"

#include "dravik/rsa_keys.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "internal/mem.h"

#include <fstream>
#include <string>

using namespace rsakeys;
using vnrtest::vectors::bytes_t;
using vnrtest::vectors::from_hex;

namespace {

using RsaAsn1Test = vnrtest::UnitTest;

nlohmann::json load(const std::string &name) {
    std::ifstream in(vnrtest::vectors::path("wycheproof/" + name));
    return nlohmann::json::parse(in);
}

// One DER element at p: its tag, the offset and length of its contents and
// the offset after it.
struct Tlv {
    int tag;
    size_t content, length, end;
};
Tlv tlv_at(const bytes_t &b, size_t p) {
    Tlv t{b.at(p), 0, 0, 0};
    size_t len = b.at(p + 1), hdr = 2;
    if (len & 0x80) {
        const size_t n = len & 0x7F;
        len = 0;
        for (size_t i = 0; i < n; i++) len = len << 8 | b.at(p + 2 + i);
        hdr += n;
    }
    t.content = p + hdr;
    t.length = len;
    t.end = t.content + len;
    return t;
}
bytes_t slice(const bytes_t &b, size_t from, size_t to) { return bytes_t(b.begin() + long(from), b.begin() + long(to)); }

// The RSAPrivateKey inside a PKCS#8 PrivateKeyInfo (its OCTET STRING).
bytes_t pkcs1_of_pkcs8(const bytes_t &p8) {
    Tlv outer = tlv_at(p8, 0), version = tlv_at(p8, outer.content), alg = tlv_at(p8, version.end),
        key = tlv_at(p8, alg.end);
    return slice(p8, key.content, key.end);
}

// The parameters of the algorithm identifier of a SubjectPublicKeyInfo.
bytes_t spki_params(const bytes_t &spki) {
    Tlv outer = tlv_at(spki, 0), alg = tlv_at(spki, outer.content), oid = tlv_at(spki, alg.content);
    return slice(spki, oid.end, alg.end);
}

bytes_t key_der(const RSA *rsa) { return der<RSA>(rsa, i2d_RSAPrivateKey); }

Rsa decode_private(const bytes_t &b) {
    const unsigned char *in = b.data();
    RSA *r = d2i_RSAPrivateKey(nullptr, &in, long(b.size()));
    if (r) {
        EXPECT_EQ(b.data() + b.size(), in) << "the input pointer advances past the value";
    }
    return Rsa(r);
}

TEST_F(RsaAsn1Test, PublishedPrivateKeysRoundTripByteForByte) {
    struct {
        const char *file;
        int further;
    } cases[] = {{"rsa_oaep_2048_sha256_mgf1sha256_test.json", 0},
                 {"rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json", 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        const auto group = load(c.file)["testGroups"][0];
        const bytes_t pkcs1 = pkcs1_of_pkcs8(from_hex(group["privateKeyPkcs8"].get<std::string>()));
        Rsa rsa = decode_private(pkcs1);
        ASSERT_TRUE(rsa);
        EXPECT_EQ(c.further, RSA_get_multi_prime_extra_count(rsa.get()));
        EXPECT_EQ(c.further ? 1 : 0, pkcs1[6]) << "version";
        EXPECT_EQ(pkcs1, key_der(rsa.get()));
        // The modulus is the published one; a multi-prime decode computed
        // the products the check needs (it recomputes n from the primes).
        Bn n(BN_new());
        BIGNUM *np = n.get();
        ASSERT_TRUE(BN_hex2bn(&np, group["privateKey"]["modulus"].get<std::string>().c_str()));
        EXPECT_EQ(0, BN_cmp(n.get(), RSA_get0_n(rsa.get())));
        EXPECT_EQ(1, RSA_check_key(rsa.get()));
        EXPECT_TRUE(BN_get_flags(RSA_get0_d(rsa.get()), BN_FLG_CONSTTIME));
        Rsa copy(RSAPrivateKey_dup(rsa.get()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(pkcs1, key_der(copy.get()));
        // The measuring form gives the length and writes nothing; the
        // allocating form gives a buffer of its own.
        EXPECT_EQ(int(pkcs1.size()), i2d_RSAPrivateKey(rsa.get(), nullptr));
        unsigned char *mine = nullptr;
        ASSERT_EQ(int(pkcs1.size()), i2d_RSAPrivateKey(rsa.get(), &mine));
        EXPECT_EQ(pkcs1, bytes_t(mine, mine + pkcs1.size()));
        VNR_free(mine);
    }
    EXPECT_TRUE(take_reasons().empty());
}

TEST_F(RsaAsn1Test, PublicKeyAndPssParametersWithRestrictionsRoundTrip) {
    const auto group = load("rsa_pss_2048_sha256_mgf1_32_params_test.json")["testGroups"][0];
    const bytes_t pub = from_hex(group["publicKeyAsn"].get<std::string>());
    const unsigned char *in = pub.data();
    Rsa rsa(d2i_RSAPublicKey(nullptr, &in, long(pub.size())));
    ASSERT_TRUE(rsa);
    EXPECT_EQ(2048, RSA_bits(rsa.get()));
    EXPECT_EQ(nullptr, RSA_get0_d(rsa.get()));
    EXPECT_EQ(pub, der<RSA>(rsa.get(), i2d_RSAPublicKey));
    Rsa copy(RSAPublicKey_dup(rsa.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(pub, der<RSA>(copy.get(), i2d_RSAPublicKey));

    // SHA-256, MGF1 with SHA-256, salt 32 (the trailer left at its default).
    const bytes_t params = spki_params(from_hex(group["publicKeyDer"].get<std::string>()));
    in = params.data();
    RSA_PSS_PARAMS *pss = d2i_RSA_PSS_PARAMS(nullptr, &in, long(params.size()));
    ASSERT_NE(nullptr, pss);
    ASSERT_NE(nullptr, pss->hashAlgorithm);
    EXPECT_EQ(OBJ_text2nid("2.16.840.1.101.3.4.2.1"), OBJ_object2nid(pss->hashAlgorithm->algorithm));
    ASSERT_NE(nullptr, pss->maskGenAlgorithm);
    EXPECT_EQ(OBJ_text2nid("1.2.840.113549.1.1.8"), OBJ_object2nid(pss->maskGenAlgorithm->algorithm));
    ASSERT_NE(nullptr, pss->saltLength);
    EXPECT_EQ(32, ASN1_INTEGER_to_long(pss->saltLength));
    EXPECT_EQ(nullptr, pss->trailerField);
    EXPECT_EQ(nullptr, pss->maskHash) << "the codec leaves the decoded MGF1 hash to its readers";
    EXPECT_EQ(params, der<RSA_PSS_PARAMS>(pss, i2d_RSA_PSS_PARAMS));
    RSA_PSS_PARAMS *dup = RSA_PSS_PARAMS_dup(pss);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(params, der<RSA_PSS_PARAMS>(dup, i2d_RSA_PSS_PARAMS));
    // The decoded MGF1 hash is freed with the record and never encoded.
    dup->maskHash = X509_ALGOR_dup(pss->hashAlgorithm);
    EXPECT_EQ(params, der<RSA_PSS_PARAMS>(dup, i2d_RSA_PSS_PARAMS));
    RSA_PSS_PARAMS_free(dup);
    RSA_PSS_PARAMS_free(pss);

    // Every field at its default: an empty SEQUENCE.
    RSA_PSS_PARAMS *defaults = RSA_PSS_PARAMS_new();
    EXPECT_EQ((bytes_t{0x30, 0x00}), der<RSA_PSS_PARAMS>(defaults, i2d_RSA_PSS_PARAMS));
    RSA_PSS_PARAMS_free(defaults);
    EXPECT_TRUE(take_reasons().empty());
}

TEST_F(RsaAsn1Test, OaepParametersRoundTrip) {
    // SHA-256, MGF1 with SHA-256, pSpecified "label" (RFC 8017 A.2.1).
    const bytes_t der_params = from_hex(
        "3045a00f300d06096086480165030402010500a11c301a06092a864886f70d010108300d0609608648016503040201"
        "0500a214301206092a864886f70d01010904056c6162656c");
    const unsigned char *in = der_params.data();
    RSA_OAEP_PARAMS *oaep = d2i_RSA_OAEP_PARAMS(nullptr, &in, long(der_params.size()));
    ASSERT_NE(nullptr, oaep);
    EXPECT_EQ(OBJ_text2nid("2.16.840.1.101.3.4.2.1"), OBJ_object2nid(oaep->hashFunc->algorithm));
    EXPECT_EQ(OBJ_text2nid("1.2.840.113549.1.1.8"), OBJ_object2nid(oaep->maskGenFunc->algorithm));
    EXPECT_EQ(OBJ_text2nid("1.2.840.113549.1.1.9"), OBJ_object2nid(oaep->pSourceFunc->algorithm));
    EXPECT_EQ(der_params, der<RSA_OAEP_PARAMS>(oaep, i2d_RSA_OAEP_PARAMS));
    RSA_OAEP_PARAMS_free(oaep);
    RSA_OAEP_PARAMS *empty = RSA_OAEP_PARAMS_new();
    EXPECT_EQ((bytes_t{0x30, 0x00}), der<RSA_OAEP_PARAMS>(empty, i2d_RSA_OAEP_PARAMS));
    RSA_OAEP_PARAMS_free(empty);
}

TEST_F(RsaAsn1Test, MalformedEncodingsAreRefused) {
    const auto group = load("rsa_three_primes_oaep_2048_sha1_mgf1sha1_test.json")["testGroups"][0];
    const bytes_t good = pkcs1_of_pkcs8(from_hex(group["privateKeyPkcs8"].get<std::string>()));
    struct {
        const char *what;
        bytes_t der;
    } cases[] = {
        {"truncated", slice(good, 0, good.size() - 1)},
        {"only the version", from_hex("3003020100")},
        {"public key as private", from_hex("3006020105020103")},
        {"a further prime without its coefficient",
         from_hex("3025020101020101020101020101020101020101020101020101020101300830060201010201" "01")},
        {"empty", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const unsigned char *in = c.der.data();
        EXPECT_EQ(nullptr, d2i_RSAPrivateKey(nullptr, &in, long(c.der.size())));
        EXPECT_EQ(c.der.data(), in) << "the input pointer stays where it was";
        ERR_clear_queue();
    }
    // A PSS parameter with an implicit tag in place of the explicit one.
    const bytes_t implicit = from_hex("3005820300ff20");
    const unsigned char *in = implicit.data();
    EXPECT_EQ(nullptr, d2i_RSA_PSS_PARAMS(nullptr, &in, long(implicit.size())));
    ERR_clear_queue();
}

}  // namespace

// The RSA and RSA-PSS key ASN.1 methods over the Wycheproof keys: sizes,
// comparison, the default digest, printing, PKCS#8 and raw RSAPrivateKey
// DER, and the bridge to provider key data (export to a counting import
// function, import from its parameters, copy); and the public-key
// information of GnuTLS certtool and Go keys (tests/data/keys/README), read
// and written back byte for byte, with its refusals.

#include "bio_helpers.h"
#include "der_bytes.h"
#include "import_recorder.h"
#include "rsa_keys_test_util.h"
#include "rsa_test_key_record.h"
#include "vectors.h"

#include "dravik/bio_transport.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/rsa_keys.h"
#include "dravik/rsa_padding.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/asn1_local.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/rsa_backend.h"
#include "internal/x509.h"

#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace rsakeys;
using RsaAmethTest = vnrtest::UnitTest;

RSA *make_key(const rsatest::TestKey &k, bool priv = true) { return rsatest::make_record(k, priv); }

// A key object holding a legacy record, as the key object's own code
// leaves it; the record is freed through the method.
struct Key {
    EVP_PKEY pk{};
    explicit Key(RSA *rsa, const EVP_PKEY_ASN1_METHOD *m = &vnr_rsa_asn1_meth) {
        pk.type = m->pkey_id;
        pk.ameth = m;
        pk.pkey = rsa;
    }
    Key() = default;
    ~Key() {
        if (pk.ameth && pk.pkey) pk.ameth->pkey_free(&pk);
    }
    Key(const Key &) = delete;
    Key &operator=(const Key &) = delete;
    RSA *rsa() const { return static_cast<RSA *>(pk.pkey); }
};

const rsatest::TestKey *const kKeys[] = {&rsatest::kRsa2048, &rsatest::kRsa3072, &rsatest::kRsa4096,
                                         &rsatest::kRsa2048ThreePrimes};

TEST_F(RsaAmethTest, SizesAndComparison) {
    const int bits[] = {2048, 3072, 4096, 2048}, strength[] = {112, 128, 152, 112};
    for (int i = 0; i < 4; i++) {
        Key a(make_key(*kKeys[i])), pub(make_key(*kKeys[i], false)), other(make_key(*kKeys[(i + 1) % 4]));
        const EVP_PKEY_ASN1_METHOD &m = vnr_rsa_asn1_meth;
        EXPECT_EQ(bits[i], m.pkey_bits(&a.pk));
        EXPECT_EQ(bits[i] / 8, m.pkey_size(&a.pk));
        EXPECT_EQ(strength[i], m.pkey_security_bits(&a.pk));
        EXPECT_EQ(1, m.pub_cmp(&a.pk, &pub.pk));
        EXPECT_EQ(0, m.pub_cmp(&a.pk, &other.pk));
        EXPECT_EQ(1, m.pkey_check(&a.pk));
    }
    // A method whose keys skip comparison makes any pair equal.
    RSA_METHOD *nocheck = RSA_meth_dup(RSA_PKCS1_default_method());
    RSA_meth_set_flags(nocheck, RSA_METHOD_FLAG_NO_CHECK);
    Key a(make_key(rsatest::kRsa2048)), b(make_key(rsatest::kRsa3072));
    RSA_set_method(a.rsa(), nocheck);
    EXPECT_EQ(1, vnr_rsa_asn1_meth.pub_cmp(&a.pk, &b.pk));
    EXPECT_EQ(1, vnr_rsa_asn1_meth.pub_cmp(&b.pk, &a.pk));
    RSA_set_method(a.rsa(), RSA_PKCS1_default_method());
    RSA_meth_free(nocheck);
}

// The RSASSA-PSS parameters of the sha512/mgf1sha256/32 Wycheproof key.
RSA_PSS_PARAMS *wycheproof_pss_params() {
    return vnr_rsa_pss_params_create(EVP_sha512(), EVP_sha256(), 32);
}

TEST_F(RsaAmethTest, DefaultDigest) {
    Key plain(make_key(rsatest::kRsa2048));
    int nid = 0;
    EXPECT_EQ(1, vnr_rsa_asn1_meth.pkey_ctrl(&plain.pk, ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, &nid));
    EXPECT_EQ(672, nid);
    EXPECT_EQ(-2, vnr_rsa_asn1_meth.pkey_ctrl(&plain.pk, ASN1_PKEY_CTRL_SET1_TLS_ENCPT, 0, nullptr));
    Key pss(make_key(rsatest::kRsa2048), &vnr_rsa_pss_asn1_meth);
    pss.rsa()->pss = wycheproof_pss_params();
    EXPECT_EQ(2, vnr_rsa_pss_asn1_meth.pkey_ctrl(&pss.pk, ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, &nid));
    EXPECT_EQ(674, nid);
}

std::string print(bool priv, EVP_PKEY *pk, int indent = 0) {
    BIO *b = BIO_new(BIO_mem_method());
    const int ok = priv ? pk->ameth->priv_print(b, pk, indent, nullptr) : pk->ameth->pub_print(b, pk, indent, nullptr);
    std::string text = ok ? vnrtest::drain(b) : "(failed)";
    BIO_free(b);
    return text;
}

std::string first_line(const std::string &s) { return s.substr(0, s.find('\n')); }

TEST_F(RsaAmethTest, Printing) {
    const struct {
        const rsatest::TestKey *k;
        bool priv_key, priv_print, pss;
        const char *head;
        std::vector<const char *> has, lacks;
    } cases[] = {
        {&rsatest::kRsa2048, true, false, false, "RSA Public-Key: (2048 bit)", {"Modulus:", "Exponent: 65537 (0x10001)"},
         {"privateExponent:"}},
        {&rsatest::kRsa2048, true, true, false, "RSA Private-Key: (2048 bit, 2 primes)",
         {"modulus:", "publicExponent: 65537", "privateExponent:", "prime1:", "prime2:", "exponent1:",
          "exponent2:", "coefficient:"},
         {"prime3:", "PSS"}},
        {&rsatest::kRsa2048ThreePrimes, true, true, false, "RSA Private-Key: (2048 bit, 3 primes)",
         {"prime3:", "exponent3:", "coefficient3:"},
         {}},
        {&rsatest::kRsa3072, false, true, false, "RSA Public-Key: (3072 bit)", {"Modulus:"}, {"prime1:"}},
        {&rsatest::kRsa2048, true, false, true, "RSA-PSS Public-Key: (2048 bit)",
         {"No PSS parameter restrictions"},
         {}},
    };
    for (const auto &c : cases) {
        Key key(make_key(*c.k, c.priv_key), c.pss ? &vnr_rsa_pss_asn1_meth : &vnr_rsa_asn1_meth);
        const std::string text = print(c.priv_print, &key.pk);
        SCOPED_TRACE(text);
        EXPECT_EQ(c.head, first_line(text));
        for (const char *s : c.has) EXPECT_NE(std::string::npos, text.find(s)) << s;
        for (const char *s : c.lacks) EXPECT_EQ(std::string::npos, text.find(s)) << s;
    }
    // The restrictions of a restricted RSA-PSS key, indented under the key.
    Key pss(make_key(rsatest::kRsa2048, false), &vnr_rsa_pss_asn1_meth);
    pss.rsa()->pss = wycheproof_pss_params();
    const std::string text = print(false, &pss.pk, 4);
    EXPECT_NE(std::string::npos, text.find("    PSS parameter restrictions:\n"
                                           "      Hash Algorithm: sha512\n"
                                           "      Mask Algorithm: mgf1 with sha256\n"
                                           "      Minimum Salt Length: 0x20\n"
                                           "      Trailer Field: 0x01 (default)\n"))
        << text;
}

// A certificate's signature: RSASSA-PSS parameters in signature form (or a
// line end for PKCS#1 v1.5) and the bytes; the summary reads the PSS
// parameters, which here rule out TLS (MGF1 digest other than the hash).
TEST_F(RsaAmethTest, CertificateSignaturePrintAndSummary) {
    RSA_PSS_PARAMS *pss = wycheproof_pss_params();
    ASN1_STRING *packed = ASN1_item_pack(pss, RSA_PSS_PARAMS_item(), nullptr);
    RSA_PSS_PARAMS_free(pss);
    X509_ALGOR *alg = X509_ALGOR_new();
    ASSERT_TRUE(X509_ALGOR_assign(alg, OBJ_nid2obj(EVP_PKEY_RSA_PSS), V_ASN1_SEQUENCE, packed));
    ASN1_STRING *sig = ASN1_STRING_new();
    unsigned char bytes[20];
    for (int i = 0; i < 20; i++) bytes[i] = static_cast<unsigned char>(i);
    ASSERT_TRUE(ASN1_STRING_set(sig, bytes, 20));
    const std::string dump = "    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:0f:10:11:\n    12:13\n";
    const auto sig_text = [&](const X509_ALGOR *a, const ASN1_STRING *s) {
        BIO *b = BIO_new(BIO_mem_method());
        const int ok = vnr_rsa_asn1_meth.sig_print(b, a, s, 4, nullptr);
        std::string text = ok ? vnrtest::drain(b) : "(failed)";
        BIO_free(b);
        return text;
    };
    EXPECT_EQ(sig_text(alg, sig), "    \n"
                                  "    Hash Algorithm: sha512\n"
                                  "    Mask Algorithm: mgf1 with sha256\n"
                                  "     Salt Length: 0x20\n"
                                  "    Trailer Field: 0x01 (default)\n" +
                                      dump);
    X509_SIG_INFO info{};
    ASSERT_EQ(1, vnr_rsa_pss_asn1_meth.siginf_set(&info, alg, sig));
    EXPECT_EQ(info.mdnid, 674);
    EXPECT_EQ(info.pknid, EVP_PKEY_RSA_PSS);
    EXPECT_EQ(info.secbits, 256);
    EXPECT_EQ(info.flags, 0u);

    X509_ALGOR *v15 = X509_ALGOR_new();
    ASSERT_TRUE(X509_ALGOR_assign(v15, OBJ_nid2obj(668), V_ASN1_NULL, nullptr));
    EXPECT_EQ(sig_text(v15, sig), "\n" + dump);
    EXPECT_EQ(sig_text(v15, nullptr), "\n");
    EXPECT_EQ(0, vnr_rsa_asn1_meth.siginf_set(&info, v15, sig));
    // Parameters that do not decode print the invalid form.
    ASSERT_TRUE(X509_ALGOR_assign(v15, OBJ_nid2obj(EVP_PKEY_RSA_PSS), V_ASN1_UNDEF, nullptr));
    EXPECT_EQ(sig_text(v15, nullptr), "    (INVALID PSS PARAMETERS)\n");
    EXPECT_EQ(0, vnr_rsa_asn1_meth.siginf_set(&info, v15, nullptr));
    ERR_clear_queue();
    X509_ALGOR_free(v15);
    X509_ALGOR_free(alg);
    ASN1_STRING_free(sig);
}

// RSA_print writes what the private print of a key object of the record
// writes, and leaves the record's count as it was.
TEST_F(RsaAmethTest, RsaPrintIsThePrivatePrint) {
    Key key(make_key(rsatest::kRsa2048));
    const std::string want = print(true, &key.pk, 2);
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_EQ(1, RSA_print(b, key.rsa(), 2));
    EXPECT_EQ(want, vnrtest::drain(b));
    BIO_free(b);
    EXPECT_EQ(1, key.rsa()->references.get());
}

TEST_F(RsaAmethTest, Pkcs8AndRawDerRoundTrip) {
    for (const rsatest::TestKey *k : kKeys) {
        Key key(make_key(*k));
        PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
        ASSERT_EQ(1, vnr_rsa_asn1_meth.priv_encode(p8, &key.pk));
        Key back;
        back.pk.ameth = &vnr_rsa_asn1_meth;
        ASSERT_EQ(1, vnr_rsa_asn1_meth.priv_decode(&back.pk, p8));
        EXPECT_EQ(6, back.pk.type);
        EXPECT_EQ(der(key.rsa(), i2d_RSAPrivateKey), der(back.rsa(), i2d_RSAPrivateKey));
        EXPECT_EQ(RSA_FLAG_TYPE_RSA, RSA_test_flags(back.rsa(), RSA_FLAG_TYPE_MASK));
        PKCS8_PRIV_KEY_INFO_free(p8);

        unsigned char *raw = nullptr;
        const int len = vnr_rsa_asn1_meth.old_priv_encode(&key.pk, &raw);
        ASSERT_GT(len, 0);
        Key old;
        old.pk.ameth = &vnr_rsa_asn1_meth;
        const unsigned char *p = raw;
        ASSERT_EQ(1, vnr_rsa_asn1_meth.old_priv_decode(&old.pk, &p, len));
        EXPECT_EQ(raw + len, p);
        EXPECT_EQ(der(key.rsa(), i2d_RSAPrivateKey), der(old.rsa(), i2d_RSAPrivateKey));
        VNR_free(raw);
    }
    // An RSA-PSS key with restrictions carries them in its PKCS#8
    // algorithm, and they come back.
    Key pss(make_key(rsatest::kRsa2048), &vnr_rsa_pss_asn1_meth);
    RSA_set_flags(pss.rsa(), RSA_FLAG_TYPE_RSASSAPSS);
    pss.rsa()->pss = wycheproof_pss_params();
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    ASSERT_EQ(1, vnr_rsa_pss_asn1_meth.priv_encode(p8, &pss.pk));
    Key back;
    back.pk.ameth = &vnr_rsa_pss_asn1_meth;
    ASSERT_EQ(1, vnr_rsa_pss_asn1_meth.priv_decode(&back.pk, p8));
    EXPECT_EQ(RSA_FLAG_TYPE_RSASSAPSS, RSA_test_flags(back.rsa(), RSA_FLAG_TYPE_MASK));
    ASSERT_NE(nullptr, RSA_get0_pss_params(back.rsa()));
    EXPECT_EQ(der(RSA_get0_pss_params(pss.rsa()), i2d_RSA_PSS_PARAMS),
              der(RSA_get0_pss_params(back.rsa()), i2d_RSA_PSS_PARAMS));
    EXPECT_EQ(674, vnr_rsa_pss_settings_hashalg(vnr_rsa_get0_pss_settings(back.rsa())));
    PKCS8_PRIV_KEY_INFO_free(p8);
}

using vnrtest::Received;
using vnrtest::recording_import;

std::vector<std::string> keys_of(const VNR_PARAM *p) {
    std::vector<std::string> out;
    for (; p && p->key; p++) out.emplace_back(p->key);
    return out;
}

// Export to a key manager's import, then import those parameters through
// a key context into a fresh key object: the record comes back whole.
TEST_F(RsaAmethTest, ExportToAndImportFrom) {
    for (const rsatest::TestKey *k : kKeys) {
        for (bool priv : {true, false}) {
            Key key(make_key(*k, priv));
            Received got;
            ASSERT_EQ(1, vnr_rsa_asn1_meth.export_to(&key.pk, &got, reinterpret_cast<void *>(recording_import),
                                                     nullptr, nullptr));
            EXPECT_EQ(1, got.calls);
            EXPECT_EQ(priv ? 0x03 : 0x02, got.selection);
            EXPECT_EQ(priv ? (k->r3 ? 11u : 8u) : 2u, keys_of(got.params).size());

            Key target;
            EVP_PKEY_CTX ctx{};
            ctx.pkey = &target.pk;
            ASSERT_EQ(1, vnr_rsa_asn1_meth.import_from(got.params, &ctx));
            EXPECT_EQ(6, target.pk.type);
            EXPECT_EQ(der(key.rsa(), i2d_RSAPublicKey), der(target.rsa(), i2d_RSAPublicKey));
            if (priv) {
                EXPECT_EQ(der(key.rsa(), i2d_RSAPrivateKey), der(target.rsa(), i2d_RSAPrivateKey));
            }
            EXPECT_EQ(priv ? 1 : 0, RSA_get0_d(target.rsa()) != nullptr);
        }
    }
    // A key without n exports nothing.
    Key empty(RSA_new());
    Received got;
    EXPECT_EQ(0, vnr_rsa_asn1_meth.export_to(&empty.pk, &got, reinterpret_cast<void *>(recording_import), nullptr,
                                             nullptr));
    EXPECT_EQ(0, got.calls);
}

// A restricted RSA-PSS key exports its restrictions (and selection 0x80);
// they come back on an RSA-PSS import and are refused on a plain RSA one.
TEST_F(RsaAmethTest, PssRestrictionsAcrossTheBridge) {
    Key pss(make_key(rsatest::kRsa2048), &vnr_rsa_pss_asn1_meth);
    RSA_set_flags(pss.rsa(), RSA_FLAG_TYPE_RSASSAPSS);
    pss.rsa()->pss = wycheproof_pss_params();
    Received got;
    ASSERT_EQ(1, vnr_rsa_pss_asn1_meth.export_to(&pss.pk, &got, reinterpret_cast<void *>(recording_import), nullptr,
                                                 nullptr));
    EXPECT_EQ(0x83, got.selection);
    const VNR_PARAM *p = VNR_PARAM_find_const(got.params, "digest");
    const char *name = nullptr;
    ASSERT_TRUE(p && VNR_PARAM_get_utf8_string_ptr(p, &name));
    EXPECT_STREQ("SHA2-512", name);

    Key target;
    EVP_PKEY_CTX ctx{};
    ctx.pkey = &target.pk;
    ASSERT_EQ(1, vnr_rsa_pss_asn1_meth.import_from(got.params, &ctx));
    EXPECT_EQ(912, target.pk.type);
    EXPECT_EQ(RSA_FLAG_TYPE_RSASSAPSS, RSA_test_flags(target.rsa(), RSA_FLAG_TYPE_MASK));
    ASSERT_NE(nullptr, RSA_get0_pss_params(target.rsa()));
    EXPECT_EQ(der(RSA_get0_pss_params(pss.rsa()), i2d_RSA_PSS_PARAMS),
              der(RSA_get0_pss_params(target.rsa()), i2d_RSA_PSS_PARAMS));

    Key plain;
    EVP_PKEY_CTX pctx{};
    pctx.pkey = &plain.pk;
    EXPECT_EQ(0, vnr_rsa_asn1_meth.import_from(got.params, &pctx));
    EXPECT_EQ(nullptr, plain.pk.pkey);
    ERR_clear_queue();
}

TEST_F(RsaAmethTest, CopyAndChangeCount) {
    Key from(make_key(rsatest::kRsa2048ThreePrimes));
    Key to;
    ASSERT_EQ(1, vnr_rsa_asn1_meth.copy(&to.pk, &from.pk));
    EXPECT_NE(from.rsa(), to.rsa());
    EXPECT_EQ(der(from.rsa(), i2d_RSAPrivateKey), der(to.rsa(), i2d_RSAPrivateKey));
    // The change counter moves with every setter of the record.
    const size_t before = vnr_rsa_asn1_meth.dirty_cnt(&to.pk);
    RSA_set0_key(to.rsa(), nullptr, BN_dup(RSA_get0_e(from.rsa())), nullptr);
    EXPECT_EQ(before + 1, vnr_rsa_asn1_meth.dirty_cnt(&to.pk));
    // A source without record leaves the target typed alike without one;
    // handing over no record is reported as 0 (EVP_PKEY_assign).
    Key none;
    none.pk.ameth = &vnr_rsa_asn1_meth;
    none.pk.type = 6;
    Key target;
    EXPECT_EQ(0, vnr_rsa_asn1_meth.copy(&target.pk, &none.pk));
    EXPECT_EQ(EVP_PKEY_RSA, target.pk.type);
    EXPECT_EQ(nullptr, target.pk.pkey);
}

// ---- signature algorithms of signed items -------------------------------------------------

// A digest context set up for signing with SHA-256 over a legacy key object
// of the record (owned by the key object).  The record runs on a copy of
// the default method, which makes the key foreign: its contexts stay on the
// legacy key method.
struct SignCtx {
    RSA_METHOD *meth = RSA_meth_dup(RSA_PKCS1_default_method());
    EVP_PKEY *pk = EVP_PKEY_new();
    EVP_MD_CTX *ctx = EVP_MD_CTX_new();
    EVP_PKEY_CTX *pctx = nullptr;
    explicit SignCtx(RSA *rsa) {
        if (!RSA_set_method(rsa, meth) || !EVP_PKEY_assign(pk, EVP_PKEY_RSA, rsa)) RSA_free(rsa);
        ok = EVP_DigestSignInit(ctx, &pctx, EVP_sha256(), nullptr, pk) == 1;
    }
    ~SignCtx() {
        EVP_MD_CTX_free(ctx);
        EVP_PKEY_free(pk);
        RSA_meth_free(meth);
    }
    bool ok = false;
};

// The salt length of PSS parameters in a DER string (20 when absent).
long salt_of(const ASN1_STRING *os) {
    const unsigned char *p = ASN1_STRING_get_data(os);
    RSA_PSS_PARAMS *pss = d2i_RSA_PSS_PARAMS(nullptr, &p, ASN1_STRING_get_length(os));
    if (!pss) return -100;
    const long salt = pss->saltLength ? ASN1_INTEGER_to_long(pss->saltLength) : 20;
    RSA_PSS_PARAMS_free(pss);
    return salt;
}

TEST_F(RsaAmethTest, ItemSignLeavesPkcs1IdentifiersToTheCaller) {
    SignCtx s(make_key(rsatest::kRsa2048));
    ASSERT_TRUE(s.ok);
    X509_ALGOR *a1 = X509_ALGOR_new();
    ASSERT_EQ(1, X509_ALGOR_assign(a1, OBJ_nid2obj(64), V_ASN1_UNDEF, nullptr));
    EXPECT_EQ(2, vnr_rsa_asn1_meth.item_sign(s.ctx, nullptr, nullptr, a1, nullptr, nullptr));
    EXPECT_EQ(64, OBJ_object2nid(a1->algorithm));
    EXPECT_EQ(nullptr, a1->parameter);
    // With PSS: RSASSA-PSS and the parameters as a SEQUENCE, in both
    // identifiers alike; a null identifier is skipped.
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(s.pctx, RSA_PKCS1_PSS_PADDING));
    X509_ALGOR *a2 = X509_ALGOR_new();
    EXPECT_EQ(3, vnr_rsa_asn1_meth.item_sign(s.ctx, nullptr, nullptr, a1, a2, nullptr));
    EXPECT_EQ(912, OBJ_object2nid(a1->algorithm));
    ASSERT_NE(nullptr, a1->parameter);
    EXPECT_EQ(V_ASN1_SEQUENCE, a1->parameter->type);
    EXPECT_EQ(0, X509_ALGOR_compare(a1, a2));
    EXPECT_EQ(3, vnr_rsa_asn1_meth.item_sign(s.ctx, nullptr, nullptr, nullptr, nullptr, nullptr));
    X509_ALGOR_free(a1);
    X509_ALGOR_free(a2);
}

TEST_F(RsaAmethTest, PssSaltLengthOfTheContextSettings) {
    // 2049 bits: the encoded message is one byte shorter than the modulus
    // (RFC 8017 9.1.1, emBits = modBits - 1), so the largest salt is
    // 257 - 32 - 2 - 1 = 222.
    Rsa rsa = generate(2049);
    ASSERT_TRUE(rsa);
    SignCtx s(rsa.release());
    ASSERT_TRUE(s.ok);
    ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_padding(s.pctx, RSA_PKCS1_PSS_PADDING));
    const struct {
        int setting;
        long salt;
    } cases[] = {
        {RSA_PSS_SALTLEN_DIGEST, 32}, {RSA_PSS_SALTLEN_AUTO, 222}, {RSA_PSS_SALTLEN_MAX, 222}, {20, 20}, {100, 100},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.setting);
        ASSERT_EQ(1, EVP_PKEY_CTX_set_rsa_pss_saltlen(s.pctx, c.setting));
        ASN1_STRING *os = vnr_rsa_ctx_to_pss_string(s.pctx);
        ASSERT_NE(nullptr, os);
        EXPECT_EQ(c.salt, salt_of(os));
        ASN1_STRING_free(os);
    }
}

TEST_F(RsaAmethTest, PssParametersToTheVerifyContext) {
    SignCtx s(make_key(rsatest::kRsa2048));
    ASSERT_TRUE(s.ok);
    // The identifier of RSASSA-PSS with SHA-256, MGF1 with SHA-256 and a
    // 32-byte salt (RFC 4055 3.1) and one with SHA-1 defaults (empty
    // parameters).
    const std::vector<unsigned char> sha256_der = {
        0x30, 0x41, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a, 0x30, 0x34, 0xa0, 0x0f,
        0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0xa1, 0x1c,
        0x30, 0x1a, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x01, 0x08, 0x30, 0x0d, 0x06, 0x09,
        0x60, 0x86, 0x48, 0x01, 0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0xa2, 0x03, 0x02, 0x01, 0x20};
    const std::vector<unsigned char> sha1_der = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                 0xf7, 0x0d, 0x01, 0x01, 0x0a, 0x30, 0x00};
    const std::vector<unsigned char> rsa_sha256_der = {0x30, 0x0d, 0x06, 0x09, 0x2a, 0x86, 0x48, 0x86,
                                                       0xf7, 0x0d, 0x01, 0x01, 0x0b, 0x05, 0x00};
    const std::vector<unsigned char> no_params_der = {0x30, 0x0b, 0x06, 0x09, 0x2a, 0x86, 0x48,
                                                      0x86, 0xf7, 0x0d, 0x01, 0x01, 0x0a};
    auto algor = [](const std::vector<unsigned char> &d) {
        const unsigned char *p = d.data();
        return d2i_X509_ALGOR(nullptr, &p, static_cast<long>(d.size()));
    };
    X509_ALGOR *sha256 = algor(sha256_der), *sha1 = algor(sha1_der), *rsa_sha256 = algor(rsa_sha256_der),
               *none = algor(no_params_der);
    ASSERT_TRUE(sha256 && sha1 && rsa_sha256 && none);
    // Without a key the context's digest must be the parameters'.
    EXPECT_EQ(1, vnr_rsa_pss_to_ctx(s.ctx, s.pctx, sha256, nullptr));
    int pad = 0, salt = 0;
    ASSERT_EQ(1, EVP_PKEY_CTX_get_rsa_padding(s.pctx, &pad));
    ASSERT_EQ(1, EVP_PKEY_CTX_get_rsa_pss_saltlen(s.pctx, &salt));
    EXPECT_EQ(RSA_PKCS1_PSS_PADDING, pad);
    EXPECT_EQ(32, salt);
    const struct {
        const char *what;
        const X509_ALGOR *alg;
        int reason;
    } refusals[] = {
        {"another digest", sha1, RSA_R_DIGEST_DOES_NOT_MATCH},
        {"not RSASSA-PSS", rsa_sha256, RSA_R_UNSUPPORTED_SIGNATURE_TYPE},
        {"no parameters", none, RSA_R_INVALID_PSS_PARAMETERS},
    };
    for (const auto &r : refusals) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(-1, vnr_rsa_pss_to_ctx(s.ctx, s.pctx, r.alg, nullptr));
        EXPECT_EQ(rsa_reasons({r.reason}), take_reasons());
    }
    // The method's item verification sets a fresh context up (2) or refuses
    // a non-PSS identifier.
    EVP_MD_CTX *vctx = EVP_MD_CTX_new();
    EXPECT_EQ(2, vnr_rsa_asn1_meth.item_verify(vctx, nullptr, nullptr, sha256, nullptr, s.pk));
    EVP_MD_CTX_free(vctx);
    vctx = EVP_MD_CTX_new();
    EXPECT_EQ(-1, vnr_rsa_asn1_meth.item_verify(vctx, nullptr, nullptr, rsa_sha256, nullptr, s.pk));
    EXPECT_EQ(rsa_reasons({RSA_R_UNSUPPORTED_SIGNATURE_TYPE}), take_reasons());
    EVP_MD_CTX_free(vctx);
    for (X509_ALGOR *a : {sha256, sha1, rsa_sha256, none}) X509_ALGOR_free(a);
}

}  // namespace

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;

// ---- the public-key information -------------------------------------------------------------

bytes read_key(const char *name) {
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A private key file: a PKCS#8 record or a traditional RSAPrivateKey.
EVP_PKEY *read_private(const char *name, bool p8) {
    const bytes der = read_key(name);
    const unsigned char *p = der.data();
    if (!p8) return d2i_PrivateKey(EVP_PKEY_RSA, nullptr, &p, long(der.size()));
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(der.size()));
    EVP_PKEY *pk = info ? EVP_PKCS82PKEY(info) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(info);
    return pk;
}

std::pair<int, int> newest_error() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}

struct PeerSpki {
    const char *spki, *priv;
    bool p8;
    int id;
    int ptype;  // of the algorithm parameter
};
constexpr PeerSpki kPeerSpki[] = {
    {"gnutls-rsa2048-spki.der", "gnutls-rsa2048.der", false, EVP_PKEY_RSA, V_ASN1_NULL},
    {"go-rsa2048-spki.der", "go-rsa2048.der", false, EVP_PKEY_RSA, V_ASN1_NULL},
    {"gnutls-rsapss2048-spki.der", "gnutls-rsapss2048-p8.der", true, EVP_PKEY_RSA_PSS, V_ASN1_SEQUENCE},
    {"gnutls-rsapss2048-nohash-spki.der", "gnutls-rsapss2048-nohash-p8.der", true, EVP_PKEY_RSA_PSS,
     V_ASN1_UNDEF},
};

// Each peer's SubjectPublicKeyInfo: the legacy reader makes the peer's
// public key with its variant and restrictions, and i2d_PUBKEY writes the
// peer's bytes again, as it does from the peer's private key; the typed
// reader gives the record, which the typed writer writes as rsaEncryption.
TEST_F(RsaAmethTest, PeerPublicKeyInfoReadAndWrittenBack) {
    for (const PeerSpki &c : kPeerSpki) {
        SCOPED_TRACE(c.spki);
        const bytes spki = read_key(c.spki);
        ASSERT_FALSE(spki.empty());
        EVP_PKEY *priv = read_private(c.priv, c.p8);
        ASSERT_NE(nullptr, priv);
        EXPECT_EQ(c.id, EVP_PKEY_get_id(priv));

        const unsigned char *p = spki.data();
        EVP_PKEY *pk = vnr_d2i_PUBKEY_legacy(nullptr, &p, long(spki.size()));
        ASSERT_NE(nullptr, pk);
        EXPECT_EQ(spki.data() + spki.size(), p);
        EXPECT_EQ(c.id, EVP_PKEY_get_id(pk));
        EXPECT_EQ(1, EVP_PKEY_eq(pk, priv));
        RSA *rsa = static_cast<RSA *>(pk->pkey);
        EXPECT_EQ(c.id == EVP_PKEY_RSA ? RSA_FLAG_TYPE_RSA : RSA_FLAG_TYPE_RSASSAPSS,
                  RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK));
        EXPECT_EQ(c.ptype == V_ASN1_SEQUENCE, RSA_get0_pss_params(rsa) != nullptr);
        if (c.ptype == V_ASN1_SEQUENCE) {
            // certtool's --hash SHA256 --salt-size 32.
            EXPECT_EQ(672, vnr_rsa_pss_settings_hashalg(vnr_rsa_get0_pss_settings(rsa)));
            EXPECT_EQ(32, vnr_rsa_pss_settings_saltlen(vnr_rsa_get0_pss_settings(rsa)));
        }
        EXPECT_EQ(spki, der(pk, i2d_PUBKEY));
        if (c.ptype == V_ASN1_SEQUENCE) {
            // The provider key's encoder gives the hash identifiers inside
            // RSASSA-PSS-params their NULL parameters (RFC 8017 A.2.3),
            // which certtool leaves out: 4 bytes more, the same key.
            const bytes ours = der(priv, i2d_PUBKEY);
            EXPECT_EQ(spki.size() + 4, ours.size());
            const unsigned char *q = ours.data();
            EVP_PKEY *back = vnr_d2i_PUBKEY_legacy(nullptr, &q, long(ours.size()));
            ASSERT_NE(nullptr, back);
            EXPECT_EQ(1, EVP_PKEY_eq(back, pk));
            EVP_PKEY_free(back);
        } else {
            EXPECT_EQ(spki, der(priv, i2d_PUBKEY));
        }

        p = spki.data();
        RSA *typed = d2i_RSA_PUBKEY(nullptr, &p, long(spki.size()));
        ASSERT_NE(nullptr, typed);
        EXPECT_EQ(spki.data() + spki.size(), p);
        EXPECT_EQ(der(rsa, i2d_RSAPublicKey), der(typed, i2d_RSAPublicKey));
        EXPECT_EQ(nullptr, RSA_get0_d(typed));
        if (c.id == EVP_PKEY_RSA) {
            EXPECT_EQ(spki, der(typed, i2d_RSA_PUBKEY));
        }
        RSA_free(typed);
        EVP_PKEY_free(pk);
        EVP_PKEY_free(priv);
    }
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

// The refusals of the decoding slot, each with its reason, leaving the key
// object empty; the legacy reader refuses the same bytes.
TEST_F(RsaAmethTest, PublicKeyInfoRefusals) {
    const bytes rsa_oid = from_hex("06092a864886f70d010101"), pss_oid = from_hex("06092a864886f70d01010a");
    const bytes key = read_key("go-rsa2048-pub.der");  // Go's RSAPublicKey
    auto alg = [](bytes oid, const char *param_hex) {
        const bytes param = from_hex(param_hex);
        oid.insert(oid.end(), param.begin(), param.end());
        return oid;
    };
    struct Case {
        const char *what;
        const EVP_PKEY_ASN1_METHOD *m;
        bytes algorithm, key;
        int lib, reason;
    };
    const Case cases[] = {
        {"key bits that are no RSAPublicKey", &vnr_rsa_asn1_meth, alg(rsa_oid, "0500"), from_hex("0500"),
         ERR_LIB_RSA, vnr_err_code_reason(ERR_R_RSA_LIB)},
        {"RSASSA-PSS with a NULL parameter", &vnr_rsa_pss_asn1_meth, alg(pss_oid, "0500"), key, ERR_LIB_RSA,
         RSA_R_INVALID_PSS_PARAMETERS},
        {"RSASSA-PSS with an INTEGER parameter", &vnr_rsa_pss_asn1_meth, alg(pss_oid, "020100"), key,
         ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS},
        {"RSASSA-PSS-params that do not decode", &vnr_rsa_pss_asn1_meth, alg(pss_oid, "3003020100"), key,
         ERR_LIB_ASN1, -1},
        {"RSASSA-PSS-params with an unknown digest", &vnr_rsa_pss_asn1_meth,
         alg(pss_oid, "300da00b300906072a030405060708"), key, ERR_LIB_ASN1, ASN1_R_UNKNOWN_DIGEST},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const bytes spki = vnrtest::spki_der(c.algorithm, c.key);
        X509_PUBKEY *xpk = vnrtest::spki_record(spki);
        ASSERT_NE(nullptr, xpk);
        ERR_clear_queue();
        Key back;
        back.pk.ameth = c.m;
        EXPECT_EQ(0, c.m->pub_decode(&back.pk, xpk));
        EXPECT_EQ(nullptr, back.pk.pkey);
        const auto [lib, reason] = newest_error();
        EXPECT_EQ(c.lib, lib);
        if (c.reason >= 0) {
            EXPECT_EQ(c.reason, reason);
        }
        X509_PUBKEY_free(xpk);
        EXPECT_TRUE(vnrtest::refuses(vnr_d2i_PUBKEY_legacy, spki));
        EXPECT_TRUE(vnrtest::refuses(d2i_RSA_PUBKEY, spki));
        ERR_clear_queue();
    }

    // A record without a modulus cannot be written: "ASN1 lib", and the
    // information is left as it was.
    Key empty(RSA_new());
    X509_PUBKEY *xpk = X509_PUBKEY_new();
    ASSERT_NE(nullptr, xpk);
    EXPECT_EQ(0, vnr_rsa_asn1_meth.pub_encode(xpk, &empty.pk));
    EXPECT_EQ(std::make_pair(int(ERR_LIB_RSA), vnr_err_code_reason(ERR_R_ASN1_LIB)), newest_error());
    X509_PUBKEY_free(xpk);
    EXPECT_GT(0, i2d_RSA_PUBKEY(empty.rsa(), nullptr));
    ERR_clear_queue();
}

}  // namespace

// The RSA and RSA-PSS key ASN.1 methods over the Wycheproof keys: sizes,
// comparison, the default digest, printing, PKCS#8 and raw RSAPrivateKey
// DER, and the bridge to provider key data (export to a counting import
// function, import from its parameters, copy).

#include "bio_helpers.h"
#include "rsa_keys_test_util.h"
#include "rsa_test_key_record.h"

#include "dravik/bio_transport.h"
#include "dravik/params.h"
#include "dravik/x509_algor.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/rsa_backend.h"

#include <string>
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

// An import function that keeps what it was given.
struct Received {
    int calls = 0, selection = 0;
    VNR_PARAM *params = nullptr;
    ~Received() { VNR_PARAM_release(params); }
};

int recording_import(void *keydata, int selection, const VNR_PARAM params[]) {
    auto *r = static_cast<Received *>(keydata);
    r->calls++;
    r->selection = selection;
    VNR_PARAM_release(r->params);
    r->params = VNR_PARAM_dup(params);
    return 1;
}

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

}  // namespace

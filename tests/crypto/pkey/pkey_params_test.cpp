// Key parameters, raw keys and key queries on both forms of a key object:
// provided keys of the bag key manager (pkey_bag_provider.h) and of the
// recording provider, legacy RSA keys through the control translation.
#include "pkey_bag_provider.h"
#include "recording_provider.h"
#include "test_helpers.h"
#include "unit_fixture.h"

#include "dravik/asn1.h"
#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// The object ids of SHA-256 and SHA-512.
constexpr int kSha256 = 672, kSha512 = 674;

constexpr uint32_t evp_code(int reason) { return (6u << 23) | static_cast<uint32_t>(reason); }

class PkeyParamsTest : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        ASSERT_NE(nullptr, bagprov = recprov::load(libctx, "pkeybag", pkeybag::provider_init));
        ASSERT_NE(nullptr, deflt = VNR_PROVIDER_load(libctx, "default"));
    }
    void TearDown() override {
        VNR_PROVIDER_unload(deflt);
        VNR_PROVIDER_unload(bagprov);
        ProviderTest::TearDown();
    }

    // A key of the bag key manager holding params (may be null).
    EVP_PKEY *bag_key(const VNR_PARAM *params = nullptr, const char *keymgmt = "BAGKEY") {
        EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, keymgmt, nullptr);
        EXPECT_NE(nullptr, km);
        if (!km) return nullptr;
        void *kd = evp_keymgmt_newdata(km);
        EXPECT_NE(nullptr, kd);
        if (params) {
            EXPECT_EQ(1, evp_keymgmt_import(km, kd, VNR_KEYMGMT_SELECT_ALL, params));
        }
        EVP_PKEY *pk = evp_keymgmt_util_make_pkey(km, kd);
        EXPECT_NE(nullptr, pk);
        EVP_KEYMGMT_free(km);
        return pk;
    }
    EVP_PKEY *bag_key_with_text(const char *name, const char *text) {
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string(name, const_cast<char *>(text), 0), VNR_PARAM_make_end()};
        return bag_key(p);
    }

    VNR_PROVIDER *bagprov = nullptr;
    VNR_PROVIDER *deflt = nullptr;
};

BIGNUM *bn_of_length(size_t bytes) {
    BIGNUM *bn = BN_new();
    EXPECT_EQ(1, BN_set_bit(bn, static_cast<int>(bytes * 8 - 1)));
    EXPECT_EQ(1, BN_add_word(bn, 0x1234567));
    return bn;
}

// Every typed setter reaches the key manager and its getter reads the value
// back; each set moves the change counter, a refused one too.
TEST_F(PkeyParamsTest, TypedSettersAndGettersRoundTrip) {
    EVP_PKEY *pk = bag_key();
    ASSERT_NE(nullptr, pk);
    const uint32_t dirty = pk->dirty_cnt;
    BIGNUM *big = bn_of_length(300);
    const unsigned char octets[] = {0, 1, 2, 0xff};
    ASSERT_EQ(1, EVP_PKEY_set_int_param(pk, "i", -42));
    ASSERT_EQ(1, EVP_PKEY_set_size_t_param(pk, "z", 1u << 20));
    ASSERT_EQ(1, EVP_PKEY_set_utf8_string_param(pk, "s", "text"));
    ASSERT_EQ(1, EVP_PKEY_set_octet_string_param(pk, "o", octets, sizeof(octets)));
    ASSERT_EQ(1, EVP_PKEY_set_bn_param(pk, "b", big));
    EXPECT_EQ(dirty + 5, pk->dirty_cnt);

    int i = 0;
    size_t z = 0, len = 0;
    char s[16];
    unsigned char o[8];
    BIGNUM *b = nullptr;
    EXPECT_EQ(1, EVP_PKEY_get_int_param(pk, "i", &i));
    EXPECT_EQ(-42, i);
    EXPECT_EQ(1, EVP_PKEY_get_size_t_param(pk, "z", &z));
    EXPECT_EQ(size_t{1} << 20, z);
    EXPECT_EQ(1, EVP_PKEY_get_utf8_string_param(pk, "s", s, sizeof(s), &len));
    EXPECT_STREQ("text", s);
    EXPECT_EQ(4u, len);
    EXPECT_EQ(1, EVP_PKEY_get_octet_string_param(pk, "o", o, sizeof(o), &len));
    EXPECT_EQ(std::vector<unsigned char>(octets, octets + 4), std::vector<unsigned char>(o, o + len));
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(pk, "b", &b));
    EXPECT_EQ(0, BN_cmp(big, b));

    // A name the key does not answer, and no name at all.
    EXPECT_EQ(0, EVP_PKEY_get_int_param(pk, "absent", &i));
    EXPECT_EQ(0, EVP_PKEY_get_int_param(pk, nullptr, &i));
    EXPECT_EQ(0, EVP_PKEY_set_int_param(pk, nullptr, 1));

    // A refused set still counts as a change.
    ASSERT_EQ(1, EVP_PKEY_set_int_param(pk, "refuse", 1));
    const uint32_t before = pk->dirty_cnt;
    EXPECT_EQ(0, EVP_PKEY_set_int_param(pk, "i", 7));
    EXPECT_EQ(before + 1, pk->dirty_cnt);

    BN_free(big);
    BN_free(b);
    EVP_PKEY_free(pk);
}

// A text answer must leave room for its zero: a buffer of exactly its
// length fails but reports the length; a null buffer asks for it.
TEST_F(PkeyParamsTest, AUtf8AnswerNeedsRoomForItsZero) {
    EVP_PKEY *pk = bag_key_with_text("group", "P-256");
    ASSERT_NE(nullptr, pk);
    char buf[8];
    memset(buf, 'x', sizeof(buf));
    size_t len = 0;
    EXPECT_EQ(0, EVP_PKEY_get_utf8_string_param(pk, "group", buf, 5, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(1, EVP_PKEY_get_utf8_string_param(pk, "group", nullptr, 0, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(1, EVP_PKEY_get_group_name(pk, buf, 6, &len));
    EXPECT_STREQ("P-256", buf);
    // Too small for the text: the key manager refuses.
    EXPECT_EQ(0, EVP_PKEY_get_group_name(pk, buf, 3, &len));
    ERR_clear_queue();
    EVP_PKEY_free(pk);
}

// Big numbers: a value above the 2048-byte stack buffer is read through a
// second ask into the heap without leaving the first refusal on the queue;
// a setter refuses a 2049-byte value before the key manager sees it.
TEST_F(PkeyParamsTest, BigNumbersAboveTheStackBuffer) {
    EVP_PKEY *pk = bag_key();
    ASSERT_NE(nullptr, pk);
    BIGNUM *at_limit = bn_of_length(2048), *over = bn_of_length(2049), *got = nullptr;
    ASSERT_EQ(1, EVP_PKEY_set_bn_param(pk, "limit", at_limit));
    const int sets = pkeybag::set_calls().load();
    EXPECT_EQ(0, EVP_PKEY_set_bn_param(pk, "over", over));
    EXPECT_EQ(sets, pkeybag::set_calls().load()) << "the key manager saw the oversized value";
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(pk, "limit", &got));
    EXPECT_EQ(0, BN_cmp(at_limit, got));

    // The value comes in by import instead, 3000 bytes long.
    std::vector<unsigned char> native(3000);
    for (size_t i = 0; i < native.size(); ++i) native[i] = static_cast<unsigned char>(i * 7 + 1);
    VNR_PARAM p[] = {{"huge", VNR_PARAM_UNSIGNED_INTEGER, native.data(), native.size(), VNR_PARAM_UNSET},
                     VNR_PARAM_make_end()};
    EVP_PKEY *hk = bag_key(p);
    ASSERT_NE(nullptr, hk);
    ASSERT_EQ(1, EVP_PKEY_get_bn_param(hk, "huge", &got));
    BIGNUM *want = BN_native2bn(native.data(), static_cast<int>(native.size()), nullptr);
    EXPECT_EQ(0, BN_cmp(want, got));
    EXPECT_EQ(0, EVP_PKEY_get_bn_param(hk, "absent", &got));
    EXPECT_EQ(0, EVP_PKEY_get_bn_param(hk, nullptr, &got));
    EXPECT_EQ(0, EVP_PKEY_set_bn_param(nullptr, "x", want));

    BN_free(want);
    BN_free(got);
    BN_free(at_limit);
    BN_free(over);
    EVP_PKEY_free(hk);
    EVP_PKEY_free(pk);
}

// A legacy RSA key answers its parts through the translation (the values
// are the test key's); a set or a blank key is refused with "invalid key".
TEST_F(PkeyParamsTest, ALegacyKeyIsReadOnly) {
    EVP_PKEY *pk = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, pk);
    struct Part {
        const char *name, *hex;
    };
    const Part parts[] = {{"n", rsatest::kRsa2048.n}, {"e", rsatest::kRsa2048.e}, {"d", rsatest::kRsa2048.d},
                          {"rsa-factor2", rsatest::kRsa2048.q}};
    for (const Part &part : parts) {
        SCOPED_TRACE(part.name);
        BIGNUM *want = nullptr, *got = nullptr;
        ASSERT_NE(0, BN_hex2bn(&want, part.hex));
        ASSERT_EQ(1, EVP_PKEY_get_bn_param(pk, part.name, &got));
        EXPECT_EQ(0, BN_cmp(want, got));
        BN_free(want);
        BN_free(got);
    }
    EXPECT_EQ(0, EVP_PKEY_set_int_param(pk, "bits", 1024));
    EXPECT_EQ(evp_code(EVP_R_INVALID_KEY), take_error());
    EXPECT_EQ(nullptr, EVP_PKEY_settable_params(pk));

    EVP_PKEY *blank = EVP_PKEY_new();
    int v = 0;
    EXPECT_EQ(0, EVP_PKEY_get_int_param(blank, "bits", &v));
    EXPECT_EQ(evp_code(EVP_R_INVALID_KEY), take_error());
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(0, EVP_PKEY_get_params(nullptr, none));
    EXPECT_EQ(evp_code(EVP_R_INVALID_KEY), take_error());
    EVP_PKEY_free(blank);
    EVP_PKEY_free(pk);
}

// The EC answers of a provided key map only their exact texts.
TEST_F(PkeyParamsTest, FieldTypeAndPointFormOfAProvidedKey) {
    struct Case {
        const char *param, *text;
        int want;
    };
    const Case cases[] = {
        {"field-type", "characteristic-two-field", 407}, {"field-type", "prime-field", 406},
        {"field-type", "prime", 0},                     {"field-type", "Prime-field", 0},
        {"point-format", "uncompressed", 4},            {"point-format", "compressed", 2},
        {"point-format", "hybrid", 6},                  {"point-format", "compressed ", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.param) + " " + c.text);
        EVP_PKEY *pk = bag_key_with_text(c.param, c.text);
        ASSERT_NE(nullptr, pk);
        const bool field = strcmp(c.param, "field-type") == 0;
        EXPECT_EQ(c.want, field ? EVP_PKEY_get_field_type(pk) : EVP_PKEY_get_ec_point_conv_form(pk));
        EVP_PKEY_free(pk);
    }
    EXPECT_EQ(0, EVP_PKEY_get_field_type(nullptr));
    EXPECT_EQ(0, EVP_PKEY_get_ec_point_conv_form(nullptr));
}

// The encoded public key of a provided key is a set parameter read back as
// a new copy; a legacy RSA key has none.
TEST_F(PkeyParamsTest, EncodedPublicKey) {
    EVP_PKEY *pk = bag_key();
    ASSERT_NE(nullptr, pk);
    const unsigned char point[] = {4, 0xaa, 0xbb, 0xcc};
    unsigned char *copy = nullptr;
    EXPECT_EQ(0u, EVP_PKEY_get1_encoded_public_key(pk, &copy));
    ASSERT_EQ(1, EVP_PKEY_set1_encoded_public_key(pk, point, sizeof(point)));
    ASSERT_EQ(sizeof(point), EVP_PKEY_get1_encoded_public_key(pk, &copy));
    EXPECT_EQ(0, memcmp(point, copy, sizeof(point)));
    VNR_free(copy);
    EVP_PKEY_free(pk);

    EVP_PKEY *rsa = recprov::legacy_rsa(rsatest::kRsa2048);
    copy = nullptr;
    EXPECT_EQ(0u, EVP_PKEY_get1_encoded_public_key(rsa, &copy));
    EXPECT_EQ(nullptr, copy);
    EXPECT_EQ(0, EVP_PKEY_set1_encoded_public_key(rsa, point, sizeof(point)));
    EXPECT_EQ(0u, EVP_PKEY_get1_encoded_public_key(nullptr, &copy));
    EVP_PKEY_free(rsa);
}

// The default digest: a legacy RSA key's method and a provided key's key
// manager both name SHA-256 (object id 672); a mandatory digest gives 2; a
// key manager that names none gives -2 and leaves the buffer alone.
TEST_F(PkeyParamsTest, DefaultDigest) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", "provider=recording");
    ASSERT_NE(nullptr, km);
    EVP_PKEY *provided = recprov::provided_rsa(km, rsatest::kRsa2048);
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    EVP_PKEY *mandatory = bag_key_with_text("mandatory-digest", "SHA512");
    EVP_PKEY *none = bag_key();
    ASSERT_TRUE(provided && legacy && mandatory && none);

    struct Case {
        const char *what;
        EVP_PKEY *pk;
        int rv;
        const char *name;
        int nid;
    };
    const Case cases[] = {
        {"provided RSA", provided, 1, "SHA256", kSha256},
        {"legacy RSA", legacy, 1, "SHA256", kSha256},
        {"mandatory", mandatory, 2, "SHA512", kSha512},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        char name[32] = "";
        int nid = 0;
        EXPECT_EQ(c.rv, EVP_PKEY_get_default_digest_name(c.pk, name, sizeof(name)));
        EXPECT_STREQ(c.name, name);
        EXPECT_EQ(c.rv, EVP_PKEY_get_default_digest_nid(c.pk, &nid));
        EXPECT_EQ(c.nid, nid);
    }
    char name[8] = "kept";
    int nid = 99;
    EXPECT_EQ(-2, EVP_PKEY_get_default_digest_name(none, name, sizeof(name)));
    EXPECT_STREQ("kept", name);
    EXPECT_EQ(-2, EVP_PKEY_get_default_digest_nid(none, &nid));
    EXPECT_EQ(99, nid);
    EXPECT_EQ(0, EVP_PKEY_get_default_digest_nid(nullptr, &nid));

    EVP_PKEY_free(none);
    EVP_PKEY_free(mandatory);
    EVP_PKEY_free(legacy);
    EVP_PKEY_free(provided);
    EVP_KEYMGMT_free(km);
}

// Whether digest-and-sign takes a digest is the initialisation's answer,
// with its errors kept off the queue.
TEST_F(PkeyParamsTest, DigestSignSupportsDigest) {
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, legacy);
    EXPECT_GT(EVP_PKEY_digestsign_supports_digest(legacy, libctx, "SHA256", nullptr), 0);
    EXPECT_LE(EVP_PKEY_digestsign_supports_digest(legacy, libctx, "NO-SUCH-DIGEST", nullptr), 0);
    EVP_PKEY *plain = bag_key(nullptr, "BAGPLAIN");
    ASSERT_NE(nullptr, plain);
    EXPECT_LE(EVP_PKEY_digestsign_supports_digest(plain, libctx, "SHA256", nullptr), 0);
    EVP_PKEY_free(plain);
    EVP_PKEY_free(legacy);
}

// A provided key can sign when its provider has a signature of the name
// its key manager gives for the operation (or of its own name).
TEST_F(PkeyParamsTest, CanSign) {
    EVP_KEYMGMT *km = EVP_KEYMGMT_fetch(libctx, "RSA", "provider=recording");
    ASSERT_NE(nullptr, km);
    EVP_PKEY *rsa = recprov::provided_rsa(km, rsatest::kRsa2048);
    EVP_PKEY *bag = bag_key();
    EVP_PKEY *plain = bag_key(nullptr, "BAGPLAIN");
    ASSERT_TRUE(rsa && bag && plain);
    EXPECT_EQ(1, EVP_PKEY_can_sign(rsa));
    EXPECT_EQ(1, EVP_PKEY_can_sign(bag));
    EXPECT_EQ(0, EVP_PKEY_can_sign(plain));
    ERR_clear_queue();  // the failed fetch's reason
    EVP_PKEY *legacy = recprov::legacy_rsa(rsatest::kRsa2048);
    EXPECT_EQ(1, EVP_PKEY_can_sign(legacy));
    EVP_PKEY_free(legacy);
    EVP_PKEY_free(plain);
    EVP_PKEY_free(bag);
    EVP_PKEY_free(rsa);
    EVP_KEYMGMT_free(km);
}

// Raw keys of a provided key: a null buffer gives the length only, a
// buffer the bytes, a short buffer or a missing part fails; a legacy key
// whose method has no raw getter is refused with reason 150.
TEST_F(PkeyParamsTest, RawKeys) {
    unsigned char priv[32], pub[32];
    for (int i = 0; i < 32; ++i) {
        priv[i] = static_cast<unsigned char>(i);
        pub[i] = static_cast<unsigned char>(0x80 + i);
    }
    VNR_PARAM p[] = {VNR_PARAM_make_octet_string("priv", priv, sizeof(priv)),
                     VNR_PARAM_make_octet_string("pub", pub, sizeof(pub)), VNR_PARAM_make_end()};
    EVP_PKEY *pk = bag_key(p);
    ASSERT_NE(nullptr, pk);
    unsigned char buf[40];
    memset(buf, 0xee, sizeof(buf));
    size_t len = 0;
    ASSERT_EQ(1, EVP_PKEY_get_raw_public_key(pk, nullptr, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(0xee, buf[0]);
    len = sizeof(buf);
    ASSERT_EQ(1, EVP_PKEY_get_raw_private_key(pk, buf, &len));
    EXPECT_EQ(32u, len);
    EXPECT_EQ(0, memcmp(priv, buf, 32));
    len = sizeof(buf);
    ASSERT_EQ(1, EVP_PKEY_get_raw_public_key(pk, buf, &len));
    EXPECT_EQ(0, memcmp(pub, buf, 32));
    len = 31;
    EXPECT_EQ(0, EVP_PKEY_get_raw_private_key(pk, buf, &len));
    ERR_clear_queue();
    EVP_PKEY *empty = bag_key();
    len = sizeof(buf);
    EXPECT_EQ(0, EVP_PKEY_get_raw_private_key(empty, buf, &len));

    EVP_PKEY *rsa = recprov::legacy_rsa(rsatest::kRsa2048);
    EXPECT_EQ(0, EVP_PKEY_get_raw_private_key(rsa, buf, &len));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EXPECT_EQ(0, EVP_PKEY_get_raw_public_key(rsa, nullptr, &len));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), take_error());
    EVP_PKEY_free(rsa);
    EVP_PKEY_free(empty);
    EVP_PKEY_free(pk);
}

// Raw key bytes become a key of the key manager by its creation from data,
// private and public alike, and read back as they went in.
TEST_F(PkeyParamsTest, RawKeysThroughCreationFromData) {
    std::vector<unsigned char> bytes(57);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(3 * i + 1);
    struct Case {
        const char *what;
        EVP_PKEY *(*make)(VNR_LIB_CTX *, const char *, const char *, const unsigned char *, size_t);
        int (*read)(const EVP_PKEY *, unsigned char *, size_t *);
        int (*other)(const EVP_PKEY *, unsigned char *, size_t *);
    };
    const Case cases[] = {
        {"private", EVP_PKEY_new_raw_private_key_ex, EVP_PKEY_get_raw_private_key, EVP_PKEY_get_raw_public_key},
        {"public", EVP_PKEY_new_raw_public_key_ex, EVP_PKEY_get_raw_public_key, EVP_PKEY_get_raw_private_key},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY *pk = c.make(libctx, "BAGKEY", nullptr, bytes.data(), bytes.size());
        ASSERT_NE(nullptr, pk);
        EXPECT_TRUE(evp_pkey_is_provided(pk));
        std::vector<unsigned char> out(64);
        size_t len = out.size();
        ASSERT_EQ(1, c.read(pk, out.data(), &len));
        out.resize(len);
        EXPECT_EQ(bytes, out);
        EXPECT_EQ(0, c.other(pk, nullptr, &len)) << "only the part given was made";
        EVP_PKEY_free(pk);
    }
    // A type nobody provides.
    EXPECT_EQ(nullptr, EVP_PKEY_new_raw_private_key_ex(libctx, "NOSUCHKEY", nullptr, bytes.data(), 4));
    ERR_clear_queue();
}

// A CMAC key carries its key bytes and its cipher's name to the key
// manager; without a cipher it is refused with "key setup failed".
TEST_F(PkeyParamsTest, CmacKeys) {
    // The CMAC key is made in the default library context.
    ASSERT_TRUE(VNR_PROVIDER_add_builtin(nullptr, "pkeybag", pkeybag::provider_init));
    VNR_PROVIDER *dprov = VNR_PROVIDER_load(nullptr, "pkeybag");
    ASSERT_NE(nullptr, dprov);
    const unsigned char key[16] = {0x2b, 0x7e, 0x15, 0x16, 0x28, 0xae, 0xd2, 0xa6,
                                   0xab, 0xf7, 0x15, 0x88, 0x09, 0xcf, 0x4f, 0x3c};
    EVP_PKEY *pk = EVP_PKEY_new_CMAC_key(nullptr, key, sizeof(key), EVP_aes_128_cbc());
    ASSERT_NE(nullptr, pk);
    unsigned char out[32];
    size_t len = sizeof(out);
    ASSERT_EQ(1, EVP_PKEY_get_raw_private_key(pk, out, &len));
    EXPECT_EQ(std::vector<unsigned char>(key, key + 16), std::vector<unsigned char>(out, out + len));
    char cipher[32];
    ASSERT_EQ(1, EVP_PKEY_get_utf8_string_param(pk, "cipher", cipher, sizeof(cipher), nullptr));
    EXPECT_STREQ(EVP_CIPHER_get0_name(EVP_aes_128_cbc()), cipher);
    EXPECT_EQ(0, EVP_PKEY_get_utf8_string_param(pk, "engine", cipher, sizeof(cipher), nullptr));
    EVP_PKEY_free(pk);

    EXPECT_EQ(nullptr, EVP_PKEY_new_CMAC_key(nullptr, key, sizeof(key), nullptr));
    EXPECT_EQ(evp_code(EVP_R_KEY_SETUP_FAILED), take_error());
    VNR_PROVIDER_unload(dprov);
}

// A key ASN.1 method's setter on a legacy type: the SipHash methods of the
// application, its key record the key's octet string.
int siphash_set_priv(EVP_PKEY *pk, const unsigned char *priv, size_t len) {
    ASN1_OCTET_STRING *os = ASN1_OCTET_STRING_new();
    if (!os || !ASN1_STRING_set(os, priv, static_cast<int>(len))) {
        ASN1_OCTET_STRING_free(os);
        return 0;
    }
    pk->pkey = os;
    return 1;
}

void siphash_free(EVP_PKEY *pk) { ASN1_OCTET_STRING_free(static_cast<ASN1_OCTET_STRING *>(pk->pkey)); }

class PkeyRawLegacyTest : public vnrtest::UnitTest {};

// A type whose context cannot create keys from data (here, an
// application's legacy key method) falls back to the key ASN.1 method's
// setter, leaving no error of the attempt; a missing setter is reason 150.
TEST_F(PkeyRawLegacyTest, FallsBackToTheKeyMethodsSetter) {
    EVP_PKEY_ASN1_METHOD *ameth = EVP_PKEY_asn1_new(EVP_PKEY_SIPHASH, 0, "SIPHASH", "test SipHash");
    EVP_PKEY_METHOD *pmeth = EVP_PKEY_meth_new(EVP_PKEY_SIPHASH, 0);
    ASSERT_TRUE(ameth && pmeth);
    EVP_PKEY_asn1_set_set_priv_key(ameth, siphash_set_priv);
    EVP_PKEY_asn1_set_free(ameth, siphash_free);
    ASSERT_EQ(1, EVP_PKEY_asn1_add0(ameth));
    ASSERT_EQ(1, EVP_PKEY_meth_add0(pmeth));
    ERR_clear_queue();

    const unsigned char key[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    EVP_PKEY *pk = EVP_PKEY_new_raw_private_key(EVP_PKEY_SIPHASH, nullptr, key, sizeof(key));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(0u, ERR_peek_oldest_code()) << "the from-data attempt left its errors";
    EXPECT_TRUE(evp_pkey_is_legacy(pk));
    size_t len = 0;
    const unsigned char *bytes = EVP_PKEY_get0_siphash(pk, &len);
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(std::vector<unsigned char>(key, key + 16), std::vector<unsigned char>(bytes, bytes + len));
    // Another MAC's getter leaves the length alone.
    len = 5;
    EXPECT_EQ(nullptr, EVP_PKEY_get0_hmac(pk, &len));
    EXPECT_EQ(5u, len);
    EXPECT_EQ(evp_code(EVP_R_EXPECTING_AN_HMAC_KEY), ERR_take_oldest_code());
    EVP_PKEY_free(pk);

    EXPECT_EQ(nullptr, EVP_PKEY_new_raw_public_key(EVP_PKEY_SIPHASH, nullptr, key, sizeof(key)));
    EXPECT_EQ(evp_code(EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE), ERR_take_oldest_code());
    EXPECT_EQ(0u, ERR_peek_oldest_code());

    EXPECT_EQ(1, EVP_PKEY_meth_remove(pmeth));
    EVP_PKEY_meth_free(pmeth);
    // The application list is dropped with the opener; the method is ours.
    EVP_PKEY_asn1_free(ameth);
}

}  // namespace

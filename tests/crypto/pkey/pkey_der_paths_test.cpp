// The decoder and encoder paths of the DER key readers and writers, with
// the key decoder and encoder calls wrapped at link time (the framework that
// answers them comes later): what each reader asks the decoders for, which
// decoded keys it takes, and how the writers turn an encoder's output into
// their length, against provider keys of the recording provider.

#include "recording_provider.h"

#include "internal/evp_pkey.h"
#include "internal/mem.h"

#include "dravik/decoder.h"
#include "dravik/encoder.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<unsigned char>;

// What a test makes the wrapped calls answer, and what they were asked.
struct DecoderAsk {
    std::string structure, keytype;
    int selection = 0;
};
struct EncoderAsk {
    std::string type, structure;
    int selection = 0;
};
struct Fake {
    bool decoders = false;       // contexts are made (else the stand-in answers)
    bool count_zero_named = false;  // a context made with a key name holds no decoder
    EVP_PKEY *decoded = nullptr;    // what decoding delivers (one reference each time)
    std::vector<DecoderAsk> decoder_asks;
    bool encoders = false;
    std::map<std::string, bytes> outputs;  // by "<type>/<structure>"; missing: the encoding fails
    std::vector<EncoderAsk> encoder_asks;
} g_fake;

struct FakeDecoder {
    EVP_PKEY **out;
    bool named;
};
struct FakeEncoder {
    const bytes *output;
};

}  // namespace

extern "C" {

VNR_DECODER_CTX *__real_VNR_DECODER_CTX_new_for_pkey(EVP_PKEY **, const char *, const char *, const char *, int,
                                                     VNR_LIB_CTX *, const char *);
VNR_ENCODER_CTX *__real_VNR_ENCODER_CTX_new_for_pkey(const EVP_PKEY *, int, const char *, const char *,
                                                     const char *);

VNR_DECODER_CTX *__wrap_VNR_DECODER_CTX_new_for_pkey(EVP_PKEY **pkey, const char *input_type,
                                                     const char *input_struct, const char *keytype, int selection,
                                                     VNR_LIB_CTX *libctx, const char *propquery) {
    if (!g_fake.decoders)
        return __real_VNR_DECODER_CTX_new_for_pkey(pkey, input_type, input_struct, keytype, selection, libctx,
                                                   propquery);
    EXPECT_STREQ("DER", input_type);
    g_fake.decoder_asks.push_back({input_struct ? input_struct : "", keytype ? keytype : "", selection});
    return reinterpret_cast<VNR_DECODER_CTX *>(new FakeDecoder{pkey, keytype != nullptr});
}

int __real_VNR_DECODER_CTX_count_decoders(VNR_DECODER_CTX *);
void __real_VNR_DECODER_CTX_free(VNR_DECODER_CTX *);
int __real_VNR_DECODER_from_data(VNR_DECODER_CTX *, const unsigned char **, size_t *);

// Without made-up decoders the real contexts answer (a public-key info's
// key is decoded by them).
int __wrap_VNR_DECODER_CTX_count_decoders(VNR_DECODER_CTX *ctx) {
    if (!g_fake.decoders) return __real_VNR_DECODER_CTX_count_decoders(ctx);
    if (!ctx) return 0;
    return g_fake.count_zero_named && reinterpret_cast<FakeDecoder *>(ctx)->named ? 0 : 1;
}

void __wrap_VNR_DECODER_CTX_free(VNR_DECODER_CTX *ctx) {
    if (!g_fake.decoders) return __real_VNR_DECODER_CTX_free(ctx);
    delete reinterpret_cast<FakeDecoder *>(ctx);
}

// Takes the whole input and delivers the prepared key object.
int __wrap_VNR_DECODER_from_data(VNR_DECODER_CTX *ctx, const unsigned char **pdata, size_t *pdata_len) {
    if (!g_fake.decoders) return __real_VNR_DECODER_from_data(ctx, pdata, pdata_len);
    auto *d = reinterpret_cast<FakeDecoder *>(ctx);
    if (!d || !g_fake.decoded || !EVP_PKEY_up_ref(g_fake.decoded)) return 0;
    *d->out = g_fake.decoded;
    *pdata += *pdata_len;
    *pdata_len = 0;
    return 1;
}

VNR_ENCODER_CTX *__wrap_VNR_ENCODER_CTX_new_for_pkey(const EVP_PKEY *pkey, int selection, const char *output_type,
                                                     const char *output_struct, const char *propquery) {
    if (!g_fake.encoders)
        return __real_VNR_ENCODER_CTX_new_for_pkey(pkey, selection, output_type, output_struct, propquery);
    EXPECT_EQ(nullptr, propquery);
    const std::string type = output_type ? output_type : "", structure = output_struct ? output_struct : "";
    g_fake.encoder_asks.push_back({type, structure, selection});
    auto it = g_fake.outputs.find(type + "/" + structure);
    return reinterpret_cast<VNR_ENCODER_CTX *>(new FakeEncoder{it == g_fake.outputs.end() ? nullptr : &it->second});
}

int __real_VNR_ENCODER_CTX_count_encoders(VNR_ENCODER_CTX *);
void __real_VNR_ENCODER_CTX_free(VNR_ENCODER_CTX *);
int __real_VNR_ENCODER_to_data(VNR_ENCODER_CTX *, unsigned char **, size_t *);

// A made-up context stands for one with encoders; without made-up
// encoders the real contexts answer.
int __wrap_VNR_ENCODER_CTX_count_encoders(VNR_ENCODER_CTX *ctx) {
    return g_fake.encoders ? 1 : __real_VNR_ENCODER_CTX_count_encoders(ctx);
}

void __wrap_VNR_ENCODER_CTX_free(VNR_ENCODER_CTX *ctx) {
    if (!g_fake.encoders) return __real_VNR_ENCODER_CTX_free(ctx);
    delete reinterpret_cast<FakeEncoder *>(ctx);
}

// The key writers' short way (a context of the one encoder a whole
// context would run first) is the library's own: with made-up encoders
// there is none, and the writers make the whole context.  Its wrapped name
// is its mangled one (C++ linkage).
VNR_ENCODER_CTX *__real__Z34vnr_encoder_ctx_new_first_for_pkeyPK11evp_pkey_stiPKcS3_(const EVP_PKEY *, int,
                                                                                  const char *, const char *);
VNR_ENCODER_CTX *__wrap__Z34vnr_encoder_ctx_new_first_for_pkeyPK11evp_pkey_stiPKcS3_(const EVP_PKEY *pkey,
                                                                                  int selection,
                                                                                  const char *output_type,
                                                                                  const char *output_struct) {
    if (g_fake.encoders) return nullptr;
    return __real__Z34vnr_encoder_ctx_new_first_for_pkeyPK11evp_pkey_stiPKcS3_(pkey, selection, output_type,
                                                                             output_struct);
}

// The encoder's contract: measure, allocate (the length given is then
// only an answer), or write and advance within the length given.
int __wrap_VNR_ENCODER_to_data(VNR_ENCODER_CTX *ctx, unsigned char **pdata, size_t *pdata_len) {
    if (!g_fake.encoders) return __real_VNR_ENCODER_to_data(ctx, pdata, pdata_len);
    const bytes *out = reinterpret_cast<FakeEncoder *>(ctx)->output;
    if (!out || (pdata && *pdata && out->size() > *pdata_len)) return 0;
    if (!pdata) {
        *pdata_len = out->size();
    } else if (!*pdata) {
        *pdata = static_cast<unsigned char *>(VNR_alloc(out->size()));
        std::memcpy(*pdata, out->data(), out->size());
        *pdata_len = out->size();
    } else {
        std::memcpy(*pdata, out->data(), out->size());
        *pdata += out->size();
        *pdata_len -= out->size();
    }
    return 1;
}

}  // extern "C"

namespace {

bytes read_key(const std::string &name) {
    std::ifstream f(std::string(VNR_KEY_TEST_DATA) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

class PkeyDerPaths : public recprov::ProviderTest {
protected:
    void SetUp() override {
        ProviderTest::SetUp();
        g_fake = Fake{};
        ASSERT_NE(nullptr, km = EVP_KEYMGMT_fetch(libctx, "RSA", "provider=recording"));
        ASSERT_NE(nullptr, full = recprov::provided_rsa(km, rsatest::kRsa2048));
        // The public half alone.
        RSA *r = recprov::make_rsa(rsatest::kRsa2048);
        VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
        ASSERT_TRUE(r && bld && VNR_PARAM_BLD_push_BN(bld, "n", RSA_get0_n(r)) &&
                    VNR_PARAM_BLD_push_BN(bld, "e", RSA_get0_e(r)));
        VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
        VNR_PARAM_BLD_destroy(bld);
        RSA_free(r);
        ASSERT_NE(nullptr, public_only = EVP_PKEY_new());
        ASSERT_NE(nullptr, evp_keymgmt_util_fromdata(public_only, km, EVP_PKEY_PUBLIC_KEY, params));
        VNR_PARAM_release(params);
    }
    void TearDown() override {
        g_fake = Fake{};
        EVP_PKEY_free(public_only);
        EVP_PKEY_free(full);
        EVP_KEYMGMT_free(km);
        ProviderTest::TearDown();
    }
    EVP_KEYMGMT *km = nullptr;
    EVP_PKEY *full = nullptr;
    EVP_PKEY *public_only = nullptr;
};

// A decoded private key is taken: the input pointer advances and the key
// goes through the caller's address, replacing the key object it held.  The
// decoders are asked for the structure the probe found and the key name of
// the caller's type or of the record's algorithm.
TEST_F(PkeyDerPaths, DecoderPathTakesADecodedPrivateKey) {
    g_fake.decoders = true;
    g_fake.decoded = full;
    const bytes trad = read_key("go-rsa2048.der");
    const bytes p8 = read_key("go-rsa2048-p8.der");
    struct Case {
        const bytes *der;
        int type;
        const char *structure, *keytype;
    };
    for (const Case &c : {Case{&trad, EVP_PKEY_RSA, "type-specific", "RSA"},
                          Case{&p8, EVP_PKEY_RSA, "PrivateKeyInfo", "RSA"},
                          Case{&p8, EVP_PKEY_NONE, "PrivateKeyInfo", "rsaEncryption"},
                          Case{&trad, EVP_PKEY_NONE, "type-specific", ""}}) {
        SCOPED_TRACE(std::string(c.structure) + " " + c.keytype);
        g_fake.decoder_asks.clear();
        EVP_PKEY *mine = EVP_PKEY_new();
        EVP_PKEY *slot = mine;
        const unsigned char *p = c.der->data();
        const long len = static_cast<long>(c.der->size());
        EVP_PKEY *key = c.type == EVP_PKEY_NONE ? d2i_AutoPrivateKey_in_ctx(&slot, &p, len, libctx, nullptr)
                                                : d2i_PrivateKey_in_ctx(c.type, &slot, &p, len, libctx, nullptr);
        EXPECT_EQ(full, key);
        EXPECT_EQ(full, slot);  // mine was released there
        EXPECT_EQ(c.der->data() + c.der->size(), p);
        ASSERT_EQ(1u, g_fake.decoder_asks.size());
        EXPECT_EQ(c.structure, g_fake.decoder_asks[0].structure);
        EXPECT_EQ(c.keytype, g_fake.decoder_asks[0].keytype);
        EXPECT_EQ(EVP_PKEY_KEYPAIR, g_fake.decoder_asks[0].selection);
        EVP_PKEY_free(key);
    }
}

// A decoded key without a private part is not taken: the legacy path reads
// the key instead, and the decoded key is released.
TEST_F(PkeyDerPaths, DecodedPublicKeyFallsBackToTheLegacyPath) {
    g_fake.decoders = true;
    g_fake.decoded = public_only;
    const bytes trad = read_key("go-rsa2048.der");
    const unsigned char *p = trad.data();
    EVP_PKEY *key = d2i_AutoPrivateKey_in_ctx(nullptr, &p, static_cast<long>(trad.size()), libctx, nullptr);
    ASSERT_NE(nullptr, key);
    EXPECT_NE(public_only, key);
    EXPECT_TRUE(evp_pkey_is_legacy(key));
    EXPECT_EQ(trad.data() + trad.size(), p);
    EVP_PKEY_free(key);
}

// The bridge asks the decoders for "PrivateKeyInfo" under the algorithm's
// name, then under no name when that context holds no decoder; without a
// decoded key the key ASN.1 method converts the record.
TEST_F(PkeyDerPaths, Pkcs8BridgeAsksByNameThenWithout) {
    const bytes der = read_key("go-rsa2048-p8.der");
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    ASSERT_NE(nullptr, p8);
    g_fake.decoders = true;
    g_fake.count_zero_named = true;
    g_fake.decoded = full;
    EVP_PKEY *key = EVP_PKCS82PKEY_in_ctx(p8, libctx, nullptr);
    EXPECT_EQ(full, key);
    ASSERT_EQ(2u, g_fake.decoder_asks.size());
    EXPECT_EQ("rsaEncryption", g_fake.decoder_asks[0].keytype);
    EXPECT_EQ("", g_fake.decoder_asks[1].keytype);
    EXPECT_EQ("PrivateKeyInfo", g_fake.decoder_asks[1].structure);
    EVP_PKEY_free(key);

    g_fake.decoded = nullptr;
    key = EVP_PKCS82PKEY_in_ctx(p8, libctx, nullptr);
    ASSERT_NE(nullptr, key);
    EXPECT_TRUE(evp_pkey_is_legacy(key));
    EVP_PKEY_free(key);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// The writers of a provider key try their outputs in order and report the
// length written in each of the three forms of the output address; with
// no output any encoder takes, "unsupported type".
TEST_F(PkeyDerPaths, ProviderKeyWritersTryTheirOutputsInOrder) {
    g_fake.encoders = true;
    const bytes p8der = read_key("go-rsa2048-p8.der");
    const bytes blob = {0x04, 1, 2, 3};
    g_fake.outputs["DER/PrivateKeyInfo"] = p8der;
    g_fake.outputs["blob/"] = blob;
    struct Case {
        int (*writer)(const EVP_PKEY *, unsigned char **);
        int selection;
        const char *second;
        const bytes *expected;
    };
    for (const Case &c : {Case{i2d_PrivateKey, EVP_PKEY_KEYPAIR, "DER/PrivateKeyInfo", &p8der},
                          Case{i2d_PublicKey, EVP_PKEY_PUBLIC_KEY, "blob/", &blob}}) {
        SCOPED_TRACE(c.second);
        g_fake.encoder_asks.clear();
        EXPECT_EQ(static_cast<int>(c.expected->size()), c.writer(full, nullptr));
        ASSERT_EQ(2u, g_fake.encoder_asks.size());
        EXPECT_EQ("type-specific", g_fake.encoder_asks[0].structure);
        EXPECT_EQ(c.second, g_fake.encoder_asks[1].type + "/" + g_fake.encoder_asks[1].structure);
        EXPECT_EQ(c.selection, g_fake.encoder_asks[1].selection);

        unsigned char *out = nullptr;
        ASSERT_EQ(static_cast<int>(c.expected->size()), c.writer(full, &out));
        EXPECT_TRUE(bytes(out, out + c.expected->size()) == *c.expected);
        VNR_free(out);

        bytes buf(c.expected->size() + 3);
        out = buf.data();
        EXPECT_EQ(static_cast<int>(c.expected->size()), c.writer(full, &out));
        EXPECT_EQ(buf.data() + c.expected->size(), out);
    }
    g_fake.encoder_asks.clear();
    EXPECT_EQ(-1, i2d_KeyParams(full, nullptr));
    ASSERT_EQ(1u, g_fake.encoder_asks.size());
    EXPECT_EQ(EVP_PKEY_KEY_PARAMETERS, g_fake.encoder_asks[0].selection);
    EXPECT_EQ((13u << 23) | ASN1_R_UNSUPPORTED_TYPE, take_error());

    // The bridge reads back the record the encoder wrote.
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(full);
    ASSERT_NE(nullptr, p8);
    unsigned char *out = nullptr;
    const int n = i2d_PKCS8_PRIV_KEY_INFO(p8, &out);
    EXPECT_TRUE(n > 0 && bytes(out, out + n) == p8der);
    VNR_clear_free(out, static_cast<size_t>(n));
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// A provider key for which the library context's providers offer no
// encoder at all is written from a legacy copy of it: the bytes the key
// ASN.1 method writes for the same key (the private key, its PKCS#8 record,
// its SubjectPublicKeyInfo), with the empty encoder contexts' refusal gone
// from the queue.
TEST_F(PkeyDerPaths, ProviderKeyWithoutEncodersIsWrittenFromItsLegacyCopy) {
    RSA *rsa = recprov::make_rsa(rsatest::kRsa2048);
    ASSERT_NE(nullptr, rsa);
    unsigned char *legacy = nullptr;
    const int want = i2d_RSAPrivateKey(rsa, &legacy);
    unsigned char *legacy_spki = nullptr;
    const int want_spki = i2d_RSA_PUBKEY(rsa, &legacy_spki);
    RSA_free(rsa);
    ASSERT_GT(want, 0);
    ASSERT_GT(want_spki, 0);
    const bytes expected(legacy, legacy + want);
    const bytes expected_spki(legacy_spki, legacy_spki + want_spki);
    VNR_clear_free(legacy, static_cast<size_t>(want));
    VNR_free(legacy_spki);

    unsigned char *spki = nullptr;
    const int m = i2d_PUBKEY(full, &spki);
    ASSERT_EQ(want_spki, m);
    EXPECT_TRUE(bytes(spki, spki + m) == expected_spki);
    VNR_free(spki);
    X509_PUBKEY *xpk = nullptr;
    ASSERT_EQ(1, X509_PUBKEY_set(&xpk, full));
    EXPECT_EQ(full, X509_PUBKEY_get0(xpk));
    X509_PUBKEY_free(xpk);

    unsigned char *out = nullptr;
    const int n = i2d_PrivateKey(full, &out);
    ASSERT_EQ(want, n);
    EXPECT_TRUE(bytes(out, out + n) == expected);
    VNR_clear_free(out, static_cast<size_t>(n));
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(full);
    EXPECT_NE(nullptr, p8);
    PKCS8_PRIV_KEY_INFO_free(p8);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
    ERR_clear_queue();
}

}  // namespace

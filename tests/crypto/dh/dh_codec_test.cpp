// The external forms of DH keys and their plumbing into key objects: the
// PKCS#3 and X9.42 parameter DER, PKCS#8 of both key types and what its
// reader refuses, printing, duplication, the exchange with typed
// parameters, the legacy key methods' controls, parameter and key
// generation and derivation (plain, padded, X9.42 KDF), and the X9.42 KDF
// front on RFC 2631's vector.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bio_helpers.h"
#include "der_bytes.h"
#include "dh_certtool_params.inc"
#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/dh_ctrl.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "import_recorder.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

constexpr int kFfdhe2048 = 1126;

using DhCodecTest = vnrtest::QueueClearedTest;

using vnrtest::der;

// A key on ffdhe2048, with its key pair when asked, held as the given type.
DH *group_key(bool pair, bool x942 = false) {
    DH *dh = DH_new_by_nid(kFfdhe2048);
    EXPECT_NE(nullptr, dh);
    if (pair) {
        EXPECT_EQ(1, DH_generate_key(dh));
    }
    if (x942) {
        DH_clear_flags(dh, DH_FLAG_TYPE_MASK);
        DH_set_flags(dh, DH_FLAG_TYPE_DHX);
    }
    return dh;
}

EVP_PKEY *wrap(DH *dh, int type = EVP_PKEY_DH) {
    EVP_PKEY *pk = EVP_PKEY_new();
    EXPECT_EQ(1, EVP_PKEY_assign(pk, type, dh));
    return pk;
}

int newest_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return vnr_err_code_reason(code);
}

// DHparams: the length is written only when set; ffdhe2048's numbers are
// recognised as the named group, which brings its q.
TEST_F(DhCodecTest, Pkcs3Parameters) {
    DH *dh = group_key(false);
    const bytes two = der(dh, i2d_DHparams);
    ASSERT_EQ(1, DH_set_length(dh, 225));
    const bytes three = der(dh, i2d_DHparams);
    // 225 adds the INTEGER 02 02 00 e1.
    EXPECT_EQ(two.size() + 4, three.size());
    EXPECT_EQ("0202" "00e1", to_hex(bytes(three.end() - 4, three.end())));

    const unsigned char *p = two.data();
    DH *back = d2i_DHparams(nullptr, &p, long(two.size()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(kFfdhe2048, DH_get_nid(back));
    EXPECT_NE(nullptr, DH_get0_q(back));
    EXPECT_EQ(0, DH_get_length(back));
    EXPECT_EQ(DH_FLAG_TYPE_DH, DH_test_flags(back, DH_FLAG_TYPE_MASK));
    DH_free(back);

    p = three.data();
    back = d2i_DHparams(nullptr, &p, long(three.size()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(225, DH_get_length(back));
    // A copy keeps the length only for a domain without q (a named group
    // brings its q).
    DH *dup = DHparams_dup(back);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(two, der(dup, i2d_DHparams));
    DH_free(dup);
    DH *small = DH_new();
    BIGNUM *sp = BN_new(), *sg = BN_new();
    BN_set_word(sp, 23);
    BN_set_word(sg, 5);
    ASSERT_EQ(1, DH_set0_pqg(small, sp, nullptr, sg));
    ASSERT_EQ(1, DH_set_length(small, 3));
    dup = DHparams_dup(small);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ("3009" "020117" "020105" "020103", to_hex(der(dup, i2d_DHparams)));
    DH_free(dup);
    DH_free(small);
    DH_free(back);
    DH_free(dh);
}

// A PKCS#3 file from GnuTLS's certtool decodes and encodes again byte for
// byte, its length included.
TEST_F(DhCodecTest, CerttoolParametersRoundTrip) {
    const bytes file = from_hex(dhtest::kCerttoolDhParams);
    const unsigned char *p = file.data();
    DH *dh = d2i_DHparams(nullptr, &p, long(file.size()));
    ASSERT_NE(nullptr, dh);
    EXPECT_EQ(file.data() + file.size(), p);
    EXPECT_EQ(2048, DH_bits(dh));
    EXPECT_EQ(file, der(dh, i2d_DHparams));
    int flags = 0;
    EXPECT_EQ(1, DH_check_params(dh, &flags));
    EXPECT_EQ(0, flags);
    DH_free(dh);
}

// The X9.42 form: p, g, q in that order; the validation parameters only
// with a seed and a counter, read back into the record.
TEST_F(DhCodecTest, X942Parameters) {
    DH *dh = group_key(false);
    const bytes plain = der(dh, i2d_DHxparams);
    const unsigned char *p = plain.data();
    DH *back = d2i_DHxparams(nullptr, &p, long(plain.size()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(DH_FLAG_TYPE_DHX, DH_test_flags(back, DH_FLAG_TYPE_MASK));
    EXPECT_EQ(0, BN_cmp(DH_get0_q(dh), DH_get0_q(back)));
    EXPECT_EQ(nullptr, back->params.seed);
    DH_free(back);

    unsigned char seed[20];
    for (int i = 0; i < 20; i++) seed[i] = static_cast<unsigned char>(0xa0 + i);
    ASSERT_EQ(1, vnr_ffc_params_set_validate_params(&dh->params, seed, 20, 5));
    const bytes with = der(dh, i2d_DHxparams);
    // ValidationParms: SEQUENCE { BIT STRING (0 unused bits, 20 bytes), INTEGER 5 }.
    const std::string tail = "301a" "031500" + to_hex(bytes(seed, seed + 20)) + "020105";
    EXPECT_EQ(tail, to_hex(bytes(with.end() - 28, with.end())));
    EXPECT_EQ(plain.size() + 28, with.size());
    p = with.data();
    DH *slot = DH_new();
    back = d2i_DHxparams(&slot, &p, long(with.size()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(back, slot);
    ASSERT_EQ(20u, back->params.seedlen);
    EXPECT_EQ(0, memcmp(seed, back->params.seed, 20));
    EXPECT_EQ(5, back->params.pcounter);
    EXPECT_EQ(with, der(back, i2d_DHxparams));
    DH_free(back);
    DH_free(dh);
}

// PKCS#8 of both types: the record comes back with y raised from x; a
// parameter that is not a SEQUENCE, an algorithm other than the two and a
// negative x (y would be raised from its magnitude) are refused.
TEST_F(DhCodecTest, Pkcs8BothTypes) {
    for (bool x942 : {false, true}) {
        SCOPED_TRACE(x942);
        const int type = x942 ? EVP_PKEY_DHX : EVP_PKEY_DH;
        DH *dh = group_key(true, x942);
        EVP_PKEY *pk = wrap(dh, type);
        PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(pk);
        ASSERT_NE(nullptr, p8);
        EVP_PKEY *back = EVP_PKCS82PKEY(p8);
        ASSERT_NE(nullptr, back);
        EXPECT_EQ(type, EVP_PKEY_get_base_id(back));
        const DH *b = EVP_PKEY_get0_DH(back);  // a provider key: its legacy copy
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(0, BN_cmp(DH_get0_priv_key(dh), DH_get0_priv_key(b)));
        EXPECT_EQ(0, BN_cmp(DH_get0_pub_key(dh), DH_get0_pub_key(b)));
        EXPECT_EQ(1, EVP_PKEY_eq(pk, back));
        EVP_PKEY_free(back);
        PKCS8_PRIV_KEY_INFO_free(p8);
        EVP_PKEY_free(pk);
    }

    DH *params = group_key(false);
    const bytes pkcs3 = der(params, i2d_DHparams);
    DH_free(params);
    struct Row {
        const char *what;
        int nid;
        int ptype;
        const char *x;
    } rows[] = {
        {"parameter not a SEQUENCE", EVP_PKEY_DH, V_ASN1_NULL, "020105"},
        {"algorithm not DH", EVP_PKEY_DSA, V_ASN1_SEQUENCE, "020105"},
        {"negative x", EVP_PKEY_DH, V_ASN1_SEQUENCE, "0201fb"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PKCS8_PRIV_KEY_INFO *p8 = vnrtest::pkcs8_record(row.nid, row.ptype, pkcs3, from_hex(row.x));
        ASSERT_NE(nullptr, p8);
        ERR_clear_queue();
        EXPECT_EQ(nullptr, vnr_dh_key_from_pkcs8(p8, nullptr, nullptr));
        EXPECT_EQ(DH_R_DECODE_ERROR, newest_reason());
        PKCS8_PRIV_KEY_INFO_free(p8);
    }
}

// The text forms: the heading of each kind, the values indented by 4, the
// recommended length last; a kind whose value is missing is refused.
TEST_F(DhCodecTest, Printing) {
    DH *dh = group_key(true);
    ASSERT_EQ(1, DH_set_length(dh, 225));
    EVP_PKEY *pk = wrap(dh);
    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_EQ(1, EVP_PKEY_print_params(b, pk, 0, nullptr));
    const std::string params = vnrtest::drain(b);
    EXPECT_EQ(0u, params.find("DH Parameters: (2048 bit)\n    prime P:\n")) << params;
    const std::string last = "    recommended-private-length: 225 bits\n";
    EXPECT_EQ(params.size() - last.size(), params.rfind(last));
    EXPECT_EQ(std::string::npos, params.find("public-key:"));
    ASSERT_EQ(1, EVP_PKEY_print_private(b, pk, 2, nullptr));
    const std::string priv = vnrtest::drain(b);
    EXPECT_EQ(0u, priv.find("  DH Private-Key: (2048 bit)\n      private-key:\n")) << priv;
    EXPECT_NE(std::string::npos, priv.find("\n      public-key:\n"));
    ASSERT_EQ(1, DHparams_print(b, dh));
    EXPECT_EQ(0u, vnrtest::drain(b).find("    DH Parameters: (2048 bit)\n"));

    DH *bare = group_key(false);
    EVP_PKEY *bpk = wrap(bare);
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PKEY_print_public(b, bpk, 0, nullptr));
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER & 0xfff, newest_reason() & 0xfff);
    BIO_free(b);
    EVP_PKEY_free(bpk);
    EVP_PKEY_free(pk);
}

// Duplication takes what the selection asks for; the bridge to typed
// parameters carries the length (selection 0x80) and the values.
TEST_F(DhCodecTest, DuplicationAndTypedParameters) {
    DH *dh = group_key(true);
    ASSERT_EQ(1, DH_set_length(dh, 225));
    EXPECT_EQ(nullptr, vnr_dh_dup(dh, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    DH *pub = vnr_dh_dup(dh, VNR_KEYMGMT_SELECT_PUBLIC_KEY | VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    ASSERT_NE(nullptr, pub);
    EXPECT_EQ(nullptr, DH_get0_priv_key(pub));
    EXPECT_EQ(225, DH_get_length(pub));
    DH_free(pub);

    EVP_PKEY *pk = wrap(dh);
    vnrtest::Received got;
    ASSERT_EQ(1, vnr_dh_asn1_meth.export_to(pk, &got, reinterpret_cast<void *>(vnrtest::recording_import), nullptr,
                                            nullptr));
    EXPECT_EQ(0x87, got.selection);
    EVP_PKEY *target = EVP_PKEY_new();
    EVP_PKEY_CTX ctx{};
    ctx.pkey = target;
    ASSERT_EQ(1, vnr_dhx_asn1_meth.import_from(got.params, &ctx));
    EXPECT_EQ(EVP_PKEY_DHX, EVP_PKEY_get_base_id(target));
    const DH *back = static_cast<const DH *>(target->pkey);
    EXPECT_EQ(DH_FLAG_TYPE_DHX, DH_test_flags(back, DH_FLAG_TYPE_MASK));
    EXPECT_EQ(kFfdhe2048, DH_get_nid(back));
    EXPECT_EQ(225, DH_get_length(back));
    EXPECT_EQ(0, BN_cmp(DH_get0_priv_key(dh), DH_get0_priv_key(back)));
    EVP_PKEY_free(target);

    // A copy of the parameters carries the length for plain DH.
    EVP_PKEY *to = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_copy_parameters(to, pk));
    EXPECT_EQ(225, DH_get_length(static_cast<const DH *>(to->pkey)));
    EXPECT_EQ(1, EVP_PKEY_parameters_eq(to, pk));
    EVP_PKEY_free(to);
    EVP_PKEY_free(pk);
}

// The numeric and text controls of the legacy key method.
TEST_F(DhCodecTest, LegacyControls) {
    const EVP_PKEY_METHOD *m = vnr_dh_pkey_method();
    EVP_PKEY_CTX ctx{};
    ctx.pmeth = m;
    ASSERT_EQ(1, m->init(&ctx));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_PARAMGEN_PRIME_LEN, 255, nullptr));
    EXPECT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_PARAMGEN_PRIME_LEN, 256, nullptr));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_PARAMGEN_SUBPRIME_LEN, 224, nullptr));
    EXPECT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_PARAMGEN_TYPE, 2, nullptr));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_PARAMGEN_TYPE, 3, nullptr));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_PARAMGEN_GENERATOR, 5, nullptr));
    EXPECT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_PARAMGEN_SUBPRIME_LEN, 224, nullptr));
    EXPECT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_RFC5114, 1, nullptr));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_RFC5114, 2, nullptr));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_NID, kFfdhe2048, nullptr));
    EXPECT_EQ(1, m->ctrl_str(&ctx, "dh_rfc5114", "0"));
    EXPECT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_NID, kFfdhe2048, nullptr));
    EXPECT_EQ(-2, m->ctrl_str(&ctx, "dh_rfc5114", "4"));
    EXPECT_EQ(1, m->ctrl_str(&ctx, "dh_param", "ffdhe3072"));
    ERR_clear_queue();
    EXPECT_EQ(-2, m->ctrl_str(&ctx, "dh_param", "no-such-group"));
    EXPECT_EQ(DH_R_INVALID_PARAMETER_NAME, newest_reason());
    EXPECT_EQ(EVP_PKEY_DH_KDF_NONE, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_KDF_TYPE, -2, nullptr));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_KDF_TYPE, 3, nullptr));
    EXPECT_EQ(-2, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_KDF_OUTLEN, 0, nullptr));
    EXPECT_EQ(-2, m->ctrl_str(&ctx, "dh_other", "1"));

    // A context without KDF settings copies; one with them copies them.
    EVP_PKEY_CTX copy{};
    copy.pmeth = m;
    ASSERT_EQ(1, m->copy(&copy, &ctx));
    m->cleanup(&copy);
    auto *ukm = static_cast<unsigned char *>(VNR_alloc(4));
    memcpy(ukm, "ukm!", 4);
    ASSERT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_KDF_UKM, 4, ukm));
    ASSERT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_KDF_OID, 0, OBJ_txt2obj("1.2.840.113549.1.9.16.3.6", 1)));
    ASSERT_EQ(1, m->copy(&copy, &ctx));
    unsigned char *got = nullptr;
    EXPECT_EQ(4, m->ctrl(&copy, EVP_PKEY_CTRL_GET_DH_KDF_UKM, 0, &got));
    EXPECT_NE(ukm, got);
    EXPECT_EQ(0, memcmp(got, "ukm!", 4));
    m->cleanup(&copy);
    m->cleanup(&ctx);
}

// The KDF settings of a legacy context through the typed-parameter front:
// the keying material set is the context's (it was freed twice when the
// translation's copy went to the control), and the output length comes back
// as a number (it was read as a big number from the control's int).
TEST_F(DhCodecTest, LegacyKdfSettingsThroughParameters) {
    EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(EVP_PKEY_DHX, 0);
    ASSERT_NE(nullptr, m);
    EVP_PKEY_meth_copy(m, EVP_PKEY_meth_find(EVP_PKEY_DHX));
    ASSERT_EQ(1, EVP_PKEY_meth_add0(m));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_DHX, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
    for (int round = 0; round < 2; ++round) {  // the second set frees the first
        auto *ukm = static_cast<unsigned char *>(VNR_alloc(8));
        ASSERT_NE(nullptr, ukm);
        memcpy(ukm, round ? "ukm-two!" : "ukm-one!", 8);
        ASSERT_EQ(1, EVP_PKEY_CTX_set0_dh_kdf_ukm(ctx, ukm, 8));
        unsigned char *got = nullptr;
        ASSERT_EQ(8, EVP_PKEY_CTX_get0_dh_kdf_ukm(ctx, &got));
        EXPECT_EQ(0, memcmp(got, round ? "ukm-two!" : "ukm-one!", 8));
    }
    ASSERT_EQ(1, EVP_PKEY_CTX_set_dh_kdf_outlen(ctx, 48));
    int outlen = 0;
    EXPECT_EQ(1, EVP_PKEY_CTX_get_dh_kdf_outlen(ctx, &outlen));
    EXPECT_EQ(48, outlen);
    EVP_PKEY_CTX_free(ctx);
    EXPECT_EQ(1, EVP_PKEY_meth_remove(m));
    EVP_PKEY_meth_free(m);
}

// Parameter generation from a named group and key generation from it.
TEST_F(DhCodecTest, LegacyGeneration) {
    const EVP_PKEY_METHOD *m = vnr_dh_pkey_method();
    EVP_PKEY_CTX ctx{};
    ctx.pmeth = m;
    ASSERT_EQ(1, m->init(&ctx));
    EVP_PKEY *params = EVP_PKEY_new();
    ERR_clear_queue();
    EXPECT_EQ(0, m->keygen(&ctx, params));
    EXPECT_EQ(DH_R_NO_PARAMETERS_SET, newest_reason());
    ASSERT_EQ(1, m->ctrl(&ctx, EVP_PKEY_CTRL_DH_NID, kFfdhe2048, nullptr));
    ASSERT_EQ(1, m->paramgen(&ctx, params));
    EXPECT_EQ(EVP_PKEY_DH, EVP_PKEY_get_base_id(params));
    EXPECT_EQ(kFfdhe2048, DH_get_nid(static_cast<const DH *>(params->pkey)));
    EVP_PKEY *key = EVP_PKEY_new();
    ASSERT_EQ(1, m->keygen(&ctx, key));
    EXPECT_NE(nullptr, DH_get0_priv_key(static_cast<const DH *>(key->pkey)));
    EXPECT_EQ(1, EVP_PKEY_parameters_eq(key, params));
    EVP_PKEY_free(key);
    EVP_PKEY_free(params);
    m->cleanup(&ctx);
}

// Derivation between two key pairs: plain and padded secrets agree, the
// X9.42 KDF needs its settings and the exact length.
TEST_F(DhCodecTest, LegacyDerive) {
    EVP_PKEY *a = wrap(group_key(true)), *b = wrap(group_key(true));
    const EVP_PKEY_METHOD *m = vnr_dh_pkey_method();
    EVP_PKEY_CTX ab{}, ba{};
    ab.pmeth = ba.pmeth = m;
    ab.pkey = a;
    ab.peerkey = b;
    ba.pkey = b;
    ba.peerkey = a;
    ASSERT_EQ(1, m->init(&ab));
    ASSERT_EQ(1, m->init(&ba));
    size_t len = 0;
    ASSERT_EQ(1, m->derive(&ab, nullptr, &len));
    EXPECT_EQ(256u, len);
    unsigned char s1[256], s2[256], s3[256];
    size_t l1 = sizeof s1, l2 = sizeof s2, l3 = sizeof s3;
    ASSERT_EQ(1, m->derive(&ab, s1, &l1));
    ASSERT_EQ(1, m->ctrl(&ba, EVP_PKEY_CTRL_DH_PAD, 1, nullptr));
    ASSERT_EQ(1, m->derive(&ba, s2, &l2));
    EXPECT_EQ(256u, l2);
    // The unpadded secret is the padded one without its leading zeros.
    ASSERT_LE(l1, l2);
    EXPECT_EQ(bytes(s2 + (l2 - l1), s2 + l2), bytes(s1, s1 + l1));

    // A buffer shorter than p is refused before anything is written.
    size_t short_len = l2 - 1;
    ERR_clear_queue();
    EXPECT_EQ(0, m->derive(&ba, s3, &short_len));
    EXPECT_EQ(EVP_R_BUFFER_TOO_SMALL, newest_reason());

    ASSERT_EQ(1, m->ctrl(&ab, EVP_PKEY_CTRL_DH_KDF_TYPE, EVP_PKEY_DH_KDF_X9_42, nullptr));
    EXPECT_EQ(0, m->derive(&ab, s3, &l3));  // no output length, no key-wrap algorithm
    EXPECT_EQ(DH_R_KDF_PARAMETER_ERROR, newest_reason());
    ASSERT_EQ(1, m->ctrl(&ab, EVP_PKEY_CTRL_DH_KDF_OUTLEN, 32, nullptr));
    ASSERT_EQ(1, m->ctrl(&ab, EVP_PKEY_CTRL_DH_KDF_OID, 0, OBJ_txt2obj("2.16.840.1.101.3.4.1.45", 1)));
    ASSERT_EQ(1, m->ctrl(&ab, EVP_PKEY_CTRL_DH_KDF_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
    l3 = 16;
    EXPECT_EQ(0, m->derive(&ab, s3, &l3));
    EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT & 0xfff, newest_reason() & 0xfff);
    l3 = 32;
    ASSERT_EQ(1, m->derive(&ab, s3, &l3));
    // The same through the front with the padded secret.
    unsigned char want[32];
    ASN1_OBJECT *aes256wrap = OBJ_txt2obj("2.16.840.1.101.3.4.1.45", 1);
    ASSERT_EQ(1, DH_KDF_X9_42(want, 32, s2, l2, aes256wrap, nullptr, 0, EVP_sha256()));
    EXPECT_EQ(bytes(want, want + 32), bytes(s3, s3 + 32));
    ASN1_OBJECT_free(aes256wrap);

    EVP_PKEY_CTX lone{};
    lone.pmeth = m;
    lone.pkey = a;
    ASSERT_EQ(1, m->init(&lone));
    ERR_clear_queue();
    EXPECT_EQ(0, m->derive(&lone, s1, &l1));
    EXPECT_EQ(DH_R_KEYS_NOT_SET, newest_reason());
    for (EVP_PKEY_CTX *c : {&ab, &ba, &lone}) m->cleanup(c);
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}

// RFC 2631 section 2.1.6, first test: ZZ = 00 01 .. 13, 3DES key wrap,
// SHA-1, no user keying material.
TEST_F(DhCodecTest, X942KdfFrontVector) {
    const bytes zz = from_hex("000102030405060708090a0b0c0d0e0f10111213");
    ASN1_OBJECT *wrap3des = OBJ_txt2obj("1.2.840.113549.1.9.16.3.6", 1);
    unsigned char out[24];
    ASSERT_EQ(1, DH_KDF_X9_42(out, sizeof out, zz.data(), zz.size(), wrap3des, nullptr, 0, EVP_sha1()));
    EXPECT_EQ("a09661392376f7044d9052a397883246b67f5f1ef63eb5fb", to_hex(bytes(out, out + 24)));
    EXPECT_EQ(0, DH_KDF_X9_42(out, sizeof out, zz.data(), zz.size(), nullptr, nullptr, 0, EVP_sha1()));
    ASN1_OBJECT_free(wrap3des);
    ERR_clear_queue();
}

}  // namespace

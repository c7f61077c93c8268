// The external forms of DSA keys and their plumbing into key objects: a
// GnuTLS certtool key through DSAPrivateKey and PKCS#8 byte for byte, the
// public and parameter DER, what the PKCS#8 reader refuses, the checks and
// their result bits, duplication by selection, printing of keys,
// parameters and signatures, the exchange with typed parameters (the
// domain record's own and the key's), and the legacy key method's
// controls, signing and key generation.

#include <gtest/gtest.h>

#include <string>

#include "bio_helpers.h"
#include "der_bytes.h"
#include "spki_checks.h"
#include "import_recorder.h"
#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "dsa_certtool_keys.inc"
#include "dsa_test_util.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using namespace dsatest;
using vnrtest::vectors::from_hex;

class DsaCodecTest : public vnrtest::QueueClearedTest {
protected:
    static DSA *generated_key() {
        DSA *d = DSA_new();
        EXPECT_EQ(1, DSA_set0_pqg(d, bn(kP), bn(kQ), bn(kG)));
        EXPECT_EQ(1, DSA_generate_key(d));
        return d;
    }
};

using vnrtest::der;

EVP_PKEY *wrap(DSA *dsa) {
    EVP_PKEY *pk = EVP_PKEY_new();
    EXPECT_EQ(1, EVP_PKEY_assign(pk, EVP_PKEY_DSA, dsa));
    return pk;
}

std::string print_with(int (*fn)(BIO *, const EVP_PKEY *, int, ASN1_PCTX *), const EVP_PKEY *pk, int indent) {
    BIO *b = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, fn(b, pk, indent, nullptr));
    std::string s = vnrtest::drain(b);
    BIO_free(b);
    return s;
}

// certtool's key: its DSAPrivateKey and its PKCS#8 decode, hold one
// consistent key, and encode again byte for byte.
TEST_F(DsaCodecTest, CerttoolKeyRoundTrips) {
    const bytes trad = from_hex(kCerttoolDsaPrivateKey), p8der = from_hex(kCerttoolPkcs8);
    const unsigned char *p = trad.data();
    DSA *dsa = d2i_DSAPrivateKey(nullptr, &p, long(trad.size()));
    ASSERT_NE(nullptr, dsa);
    EXPECT_EQ(trad.data() + trad.size(), p);
    EXPECT_EQ(trad, der(dsa, i2d_DSAPrivateKey));
    EXPECT_EQ(2048, DSA_bits(dsa));
    EXPECT_EQ(1, vnr_dsa_check_pairwise(dsa));
    int bits = -1;
    EXPECT_EQ(1, vnr_dsa_check_priv_key(dsa, DSA_get0_priv_key(dsa), &bits));
    EXPECT_EQ(0, bits);
    EXPECT_EQ(1, vnr_dsa_check_pub_key(dsa, DSA_get0_pub_key(dsa), &bits));
    EXPECT_EQ(1, vnr_dsa_check_params(dsa, VNR_DSA_CHECK_SIMPLE, &bits));

    // The same key through the key object's DSAPrivateKey reader.
    p = trad.data();
    EVP_PKEY *old = d2i_PrivateKey(EVP_PKEY_DSA, nullptr, &p, long(trad.size()));
    ASSERT_NE(nullptr, old);
    EXPECT_EQ(trad, der(old, i2d_PrivateKey));

    p = p8der.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(p8der.size()));
    ASSERT_NE(nullptr, p8);
    EVP_PKEY *pk = EVP_PKCS82PKEY(p8);
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(EVP_PKEY_DSA, EVP_PKEY_get_base_id(pk));
    // y was raised from x and the parameters: the whole key matches.
    EXPECT_EQ(trad, der(EVP_PKEY_get0_DSA(pk), i2d_DSAPrivateKey));
    PKCS8_PRIV_KEY_INFO *again = EVP_PKEY2PKCS8(pk);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ(p8der, der(again, i2d_PKCS8_PRIV_KEY_INFO));

    // And it signs what the public half verifies.
    unsigned char dgst[32] = {1, 2, 3}, sig[80];
    unsigned int siglen = 0;
    ASSERT_EQ(1, DSA_sign(0, dgst, 32, sig, &siglen, EVP_PKEY_get0_DSA(pk)));
    EXPECT_EQ(1, DSA_verify(0, dgst, 32, sig, int(siglen), dsa));

    PKCS8_PRIV_KEY_INFO_free(again);
    PKCS8_PRIV_KEY_INFO_free(p8);
    EVP_PKEY_free(pk);
    EVP_PKEY_free(old);
    DSA_free(dsa);
}

// DSAPublicKey (y first) and DSAparams round trips; the parameters through
// the key object; a key holding only y misses its parameters.
TEST_F(DsaCodecTest, PublicAndParameterDer) {
    DSA *dsa = generated_key();
    const bytes pub = der(dsa, i2d_DSAPublicKey), params = der(dsa, i2d_DSAparams);
    const unsigned char *p = pub.data();
    DSA *back = d2i_DSAPublicKey(nullptr, &p, long(pub.size()));
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(0, BN_cmp(DSA_get0_pub_key(dsa), DSA_get0_pub_key(back)));
    EXPECT_EQ(0, BN_cmp(DSA_get0_p(dsa), DSA_get0_p(back)));
    EXPECT_EQ(nullptr, DSA_get0_priv_key(back));
    EXPECT_EQ(pub, der(back, i2d_DSAPublicKey));
    DSA_free(back);

    DSA *dup = DSAparams_dup(dsa);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(params, der(dup, i2d_DSAparams));
    EXPECT_EQ(nullptr, DSA_get0_pub_key(dup));
    DSA_free(dup);

    p = params.data();
    EVP_PKEY *pk = d2i_KeyParams(EVP_PKEY_DSA, nullptr, &p, long(params.size()));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(params, der(pk, i2d_KeyParams));
    EXPECT_EQ(0, EVP_PKEY_missing_parameters(pk));
    EVP_PKEY *full = wrap(dsa);
    EXPECT_EQ(1, EVP_PKEY_parameters_eq(pk, full));

    DSA *only_y = DSA_new();
    ASSERT_EQ(1, DSA_set0_key(only_y, BN_dup(DSA_get0_pub_key(dsa)), nullptr));
    EVP_PKEY *bare = wrap(only_y);
    EXPECT_EQ(1, EVP_PKEY_missing_parameters(bare));
    // Copying the parameters in completes it.
    ASSERT_EQ(1, EVP_PKEY_copy_parameters(bare, pk));
    EXPECT_EQ(0, EVP_PKEY_missing_parameters(bare));
    EXPECT_EQ(1, EVP_PKEY_eq(bare, full));
    EVP_PKEY_free(bare);
    EVP_PKEY_free(full);
    EVP_PKEY_free(pk);
}

// What the PKCS#8 reader refuses, each with "decode error"; a key without
// x has no PKCS#8 form ("missing parameters").
TEST_F(DsaCodecTest, Pkcs8Refusals) {
    DSA *dsa = generated_key();
    EVP_PKEY *pk = wrap(dsa);
    PKCS8_PRIV_KEY_INFO *good = EVP_PKEY2PKCS8(pk);
    ASSERT_NE(nullptr, good);
    const bytes params = der(dsa, i2d_DSAparams);

    struct Row {
        const char *what;
        bytes key;
        int ptype;
        bytes param;
    } rows[] = {
        {"negative x", from_hex("0201ff"), V_ASN1_SEQUENCE, params},
        {"x not an INTEGER", from_hex("040101"), V_ASN1_SEQUENCE, params},
        {"parameters absent", from_hex("020105"), V_ASN1_UNDEF, {}},
        {"parameters not Dss-Parms", from_hex("020105"), V_ASN1_SEQUENCE, from_hex("3003020101")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        PKCS8_PRIV_KEY_INFO *p8 = vnrtest::pkcs8_record(EVP_PKEY_DSA, row.ptype, row.param, row.key);
        ASSERT_NE(nullptr, p8);
        ERR_clear_queue();
        EXPECT_EQ(nullptr, vnr_dsa_key_from_pkcs8(p8, nullptr, nullptr));
        const reason_t r = take_reason();
        EXPECT_EQ(ERR_LIB_DSA, r.lib);
        EXPECT_EQ(DSA_R_DECODE_ERROR, r.reason);
        PKCS8_PRIV_KEY_INFO_free(p8);
    }

    DSA *pub_only = DSAparams_dup(dsa);
    ASSERT_EQ(1, DSA_set0_key(pub_only, BN_dup(DSA_get0_pub_key(dsa)), nullptr));
    EVP_PKEY *pubpk = wrap(pub_only);
    PKCS8_PRIV_KEY_INFO *p8 = PKCS8_PRIV_KEY_INFO_new();
    EXPECT_EQ(0, vnr_dsa_asn1_meth.priv_encode(p8, pubpk));
    EXPECT_EQ(DSA_R_MISSING_PARAMETERS, take_reason().reason);
    PKCS8_PRIV_KEY_INFO_free(p8);
    EVP_PKEY_free(pubpk);
    PKCS8_PRIV_KEY_INFO_free(good);
    EVP_PKEY_free(pk);
}

// The pre-check and the key checks, with their result bits and reasons.
TEST_F(DsaCodecTest, ChecksAndTheirBits) {
    DSA *good = generated_key();
    struct Row {
        const char *what;
        const char *p, *q;
        int reason;
    } rows[] = {
        {"no q", kP, nullptr, DSA_R_BAD_FFC_PARAMETERS},
        {"q as long as p", kP, kP, DSA_R_BAD_Q_VALUE},
        {"p over 10000 bits", nullptr, kQ, DSA_R_MODULUS_TOO_LARGE},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        DSA *d = DSA_new();
        BIGNUM *p = nullptr;
        if (row.p) {
            p = bn(row.p);
        } else {
            p = BN_new();
            ASSERT_EQ(1, BN_set_bit(p, 10000));
            ASSERT_EQ(1, BN_add_word(p, 1));
        }
        ASSERT_EQ(1, DSA_set0_pqg(d, p, bn(row.q ? row.q : kQ), bn(kG)));
        if (!row.q) {
            BN_free(d->params.q);
            d->params.q = nullptr;
        }
        int bits = 0;
        EXPECT_EQ(0, vnr_dsa_check_params(d, VNR_DSA_CHECK_SIMPLE, &bits));
        EXPECT_EQ(FFC_CHECK_MISSING_PQ, bits);
        const reason_t r = take_reason();
        EXPECT_EQ(ERR_LIB_DSA, r.lib);
        EXPECT_EQ(row.reason, r.reason);
        bits = 0;
        EXPECT_EQ(0, vnr_dsa_check_pub_key(d, DSA_get0_pub_key(good), &bits));
        EXPECT_EQ(FFC_CHECK_MISSING_PQ, bits);
        ERR_clear_queue();
        DSA_free(d);
    }

    // Public values: 1 and p - 1 are out of range, a value outside the
    // subgroup fails only the full check.
    BIGNUM *one = BN_new(), *pm1 = BN_dup(DSA_get0_p(good)), *two = BN_new();
    BN_set_word(one, 1);
    BN_sub_word(pm1, 1);
    BN_set_word(two, 2);
    int bits = 0;
    EXPECT_EQ(0, vnr_dsa_check_pub_key(good, one, &bits));
    EXPECT_EQ(FFC_ERROR_PUBKEY_TOO_SMALL, bits);
    EXPECT_EQ(0, vnr_dsa_check_pub_key(good, pm1, &bits));
    EXPECT_EQ(FFC_ERROR_PUBKEY_TOO_LARGE, bits);
    EXPECT_EQ(1, vnr_dsa_check_pub_key_partial(good, two, &bits));
    EXPECT_EQ(0, vnr_dsa_check_pub_key(good, two, &bits));
    EXPECT_EQ(FFC_ERROR_PUBKEY_INVALID, bits);

    // Private values lie in [1, q - 1].
    BIGNUM *zero = BN_new(), *q = BN_dup(DSA_get0_q(good));
    BN_zero(zero);
    EXPECT_EQ(0, vnr_dsa_check_priv_key(good, zero, &bits));
    EXPECT_EQ(FFC_ERROR_PRIVKEY_TOO_SMALL, bits);
    EXPECT_EQ(0, vnr_dsa_check_priv_key(good, q, &bits));
    EXPECT_EQ(FFC_ERROR_PRIVKEY_TOO_LARGE, bits);

    // A pair whose y is not g^x fails the pairwise check.
    EXPECT_EQ(1, vnr_dsa_check_pairwise(good));
    DSA *mixed = generated_key();
    DSA *other = generated_key();
    ASSERT_EQ(1, DSA_set0_key(mixed, BN_dup(DSA_get0_pub_key(other)), nullptr));
    EXPECT_EQ(0, vnr_dsa_check_pairwise(mixed));
    for (BIGNUM *b : {one, pm1, two, zero, q}) BN_free(b);
    DSA_free(other);
    DSA_free(mixed);
    DSA_free(good);
}

// Duplication takes what the selection asks for; a public or private
// value without the parameters cannot be asked for; a key on a foreign
// method is not duplicated.
TEST_F(DsaCodecTest, DuplicationBySelection) {
    DSA *dsa = generated_key();
    EXPECT_EQ(nullptr, vnr_dsa_dup(dsa, VNR_KEYMGMT_SELECT_PUBLIC_KEY));
    EXPECT_EQ(nullptr, vnr_dsa_dup(dsa, VNR_KEYMGMT_SELECT_PRIVATE_KEY));
    DSA *pub = vnr_dsa_dup(dsa, VNR_KEYMGMT_SELECT_PUBLIC_KEY | VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    ASSERT_NE(nullptr, pub);
    EXPECT_EQ(nullptr, DSA_get0_priv_key(pub));
    EXPECT_EQ(der(dsa, i2d_DSAPublicKey), der(pub, i2d_DSAPublicKey));
    DSA *params = vnr_dsa_dup(dsa, VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
    ASSERT_NE(nullptr, params);
    EXPECT_EQ(nullptr, DSA_get0_pub_key(params));
    DSA *all = vnr_dsa_dup(dsa, VNR_KEYMGMT_SELECT_ALL);
    ASSERT_NE(nullptr, all);
    EXPECT_EQ(der(dsa, i2d_DSAPrivateKey), der(all, i2d_DSAPrivateKey));
    EXPECT_NE(0, BN_get_flags(DSA_get0_priv_key(all), BN_FLG_CONSTTIME));

    DSA_METHOD *meth = DSA_meth_dup(DSA_builtin_method());
    ASSERT_EQ(1, DSA_set_method(dsa, meth));
    EXPECT_EQ(nullptr, vnr_dsa_dup(dsa, VNR_KEYMGMT_SELECT_ALL));
    ASSERT_EQ(1, DSA_set_method(dsa, DSA_builtin_method()));
    DSA_meth_free(meth);
    for (DSA *d : {pub, params, all, dsa}) DSA_free(d);
}

// The text forms: the heading of each selection, the labelled numbers, the
// parameters after them; DSA_print is the private print; a seed wraps at
// 15 bytes.
TEST_F(DsaCodecTest, Printing) {
    DSA *dsa = generated_key();
    EVP_PKEY *pk = wrap(dsa);
    const std::string params = print_with(EVP_PKEY_print_params, pk, 0);
    EXPECT_EQ(0u, params.find("Public-Key: (2048 bit)\nprime P:\n")) << params;
    EXPECT_EQ(std::string::npos, params.find("pub:"));
    const std::string pub = print_with(EVP_PKEY_print_public, pk, 0);
    EXPECT_EQ(0u, pub.find("Public-Key: (2048 bit)\npub: \n")) << pub;
    const std::string priv = print_with(EVP_PKEY_print_private, pk, 2);
    EXPECT_EQ(0u, priv.find("  Private-Key: (2048 bit)\n  priv:\n")) << priv;
    EXPECT_NE(std::string::npos, priv.find("\n  pub: \n"));
    EXPECT_NE(std::string::npos, priv.find("\n  subgroup order Q:\n"));
    EXPECT_EQ(std::string::npos, priv.find("counter:"));

    BIO *b = BIO_new(BIO_mem_method());
    ASSERT_EQ(1, DSA_print(b, dsa, 2));
    EXPECT_EQ(priv, vnrtest::drain(b));
    ASSERT_EQ(1, DSAparams_print(b, dsa));
    EXPECT_EQ(print_with(EVP_PKEY_print_params, pk, 4), vnrtest::drain(b));

    unsigned char seed[20];
    for (int i = 0; i < 20; i++) seed[i] = static_cast<unsigned char>(i);
    ASSERT_EQ(1, vnr_ffc_params_set_validate_params(&dsa->params, seed, 20, 7));
    ASSERT_EQ(1, vnr_ffc_params_print(b, &dsa->params, 0));
    const std::string text = vnrtest::drain(b);
    EXPECT_NE(std::string::npos,
              text.find("seed:\n    00:01:02:03:04:05:06:07:08:09:0a:0b:0c:0d:0e:\n    0f:10:11:12:13\ncounter: 7\n"))
        << text;
    BIO_free(b);
    EVP_PKEY_free(pk);
}

// A signature prints as r and s; bytes that are not one print as hex.
TEST_F(DsaCodecTest, SignaturePrinting) {
    struct Row {
        const char *der_hex;
        const char *want;
    } rows[] = {
        {"3006020101020102", "\n    r:    1 (0x1)\n    s:    2 (0x2)\n"},
        {"0102ff", "\n    01:02:ff\n"},
    };
    for (const Row &row : rows) {
        const bytes sig = from_hex(row.der_hex);
        ASN1_STRING *s = ASN1_STRING_new();
        ASN1_STRING_set(s, sig.data(), int(sig.size()));
        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_EQ(1, vnr_dsa_asn1_meth.sig_print(b, nullptr, s, 4, nullptr));
        EXPECT_EQ(row.want, vnrtest::drain(b));
        BIO_free(b);
        ASN1_STRING_free(s);
    }
}

using vnrtest::Received;
using vnrtest::recording_import;

// Export to a key manager's import and back through a key context: the
// key returns whole, with x only when it had one.
TEST_F(DsaCodecTest, ExportToAndImportFrom) {
    for (bool priv : {true, false}) {
        SCOPED_TRACE(priv);
        DSA *dsa = generated_key();
        if (!priv) {
            DSA *pub = vnr_dsa_dup(dsa, VNR_KEYMGMT_SELECT_PUBLIC_KEY | VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS);
            DSA_free(dsa);
            dsa = pub;
        }
        EVP_PKEY *pk = wrap(dsa);
        Received got;
        ASSERT_EQ(1, vnr_dsa_asn1_meth.export_to(pk, &got, reinterpret_cast<void *>(recording_import), nullptr,
                                                 nullptr));
        EXPECT_EQ(priv ? 0x07 : 0x06, got.selection);
        EVP_PKEY *target = EVP_PKEY_new();
        EVP_PKEY_CTX ctx{};
        ctx.pkey = target;
        ASSERT_EQ(1, vnr_dsa_asn1_meth.import_from(got.params, &ctx));
        EXPECT_EQ(EVP_PKEY_DSA, EVP_PKEY_get_base_id(target));
        const DSA *back = EVP_PKEY_get0_DSA(target);
        EXPECT_EQ(der(dsa, i2d_DSAPublicKey), der(back, i2d_DSAPublicKey));
        EXPECT_EQ(priv, DSA_get0_priv_key(back) != nullptr);
        if (priv) {
            EXPECT_EQ(0, BN_cmp(DSA_get0_priv_key(dsa), DSA_get0_priv_key(back)));
        }
        EVP_PKEY_free(target);
        EVP_PKEY_free(pk);
    }
    // Without p, q and g nothing is exported.
    EVP_PKEY *empty = wrap(DSA_new());
    Received got;
    EXPECT_EQ(0, vnr_dsa_asn1_meth.export_to(empty, &got, reinterpret_cast<void *>(recording_import), nullptr,
                                             nullptr));
    EXPECT_EQ(0, got.calls);
    EVP_PKEY_free(empty);
}

// The domain record's typed parameters: what a fresh record writes, a
// named group found whatever its case, the type rules, and j cleared when
// absent.
TEST_F(DsaCodecTest, DomainRecordTypedParameters) {
    FFC_PARAMS fresh;
    vnr_ffc_params_init(&fresh);
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    ASSERT_EQ(1, vnr_ffc_params_todata(&fresh, bld, nullptr));
    VNR_PARAM *out = VNR_PARAM_BLD_to_param(bld);
    VNR_PARAM_BLD_destroy(bld);
    std::string keys;
    for (const VNR_PARAM *p = out; p->key; p++) {
        int v = 99;
        EXPECT_EQ(1, VNR_PARAM_get_int(p, &v));
        keys += std::string(p->key) + "=" + std::to_string(v) + " ";
    }
    EXPECT_EQ("gindex=-1 pcounter=-1 hindex=0 validate-pq=1 validate-g=1 validate-legacy=0 ", keys);
    VNR_PARAM_release(out);

    char group[] = "FFDHE2048";
    VNR_PARAM named[] = {VNR_PARAM_make_utf8_string("group", group, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, vnr_ffc_params_fromdata(&fresh, named));
    EXPECT_EQ(vnr_ffc_named_group_get_q(vnr_ffc_name_to_dh_named_group("ffdhe2048")), fresh.q);
    EXPECT_EQ(225, fresh.keylength);
    char unknown[] = "ffdhe2049";
    VNR_PARAM bad_group[] = {VNR_PARAM_make_utf8_string("group", unknown, 0), VNR_PARAM_make_end()};
    EXPECT_EQ(0, vnr_ffc_params_fromdata(&fresh, bad_group));

    unsigned char octets[] = "SHA256";
    VNR_PARAM octet_digest[] = {VNR_PARAM_make_octet_string("digest", octets, 6), VNR_PARAM_make_end()};
    EXPECT_EQ(0, vnr_ffc_params_fromdata(&fresh, octet_digest));
    char sha[] = "SHA256";
    VNR_PARAM digest_only[] = {VNR_PARAM_make_utf8_string("digest", sha, 0), VNR_PARAM_make_end()};
    ASSERT_EQ(1, vnr_ffc_params_fromdata(&fresh, digest_only));
    EXPECT_STREQ("SHA256", fresh.mdname);
    EXPECT_EQ(nullptr, fresh.mdprops);
    // The record owns its copy of the name, not a pointer into the array.
    EXPECT_NE(static_cast<const void *>(sha), static_cast<const void *>(fresh.mdname));

    vnr_ffc_params_set0_j(&fresh, BN_new());
    VNR_PARAM nothing[] = {VNR_PARAM_make_end()};
    ASSERT_EQ(1, vnr_ffc_params_fromdata(&fresh, nothing));
    EXPECT_EQ(nullptr, fresh.j);
    vnr_ffc_params_cleanup(&fresh);

    // A generated record with a seed round-trips through the array.
    DSA *dsa = generated_key();
    unsigned char seed[28] = {9, 8, 7};
    ASSERT_EQ(1, vnr_ffc_params_set_validate_params(&dsa->params, seed, sizeof seed, 42));
    bld = VNR_PARAM_BLD_create();
    ASSERT_EQ(1, vnr_ffc_params_todata(&dsa->params, bld, nullptr));
    out = VNR_PARAM_BLD_to_param(bld);
    VNR_PARAM_BLD_destroy(bld);
    DSA *back = DSA_new();
    ASSERT_EQ(1, vnr_dsa_ffc_params_fromdata(back, out));
    EXPECT_EQ(1, vnr_ffc_params_cmp(&dsa->params, &back->params, 0));
    EXPECT_EQ(42, back->params.pcounter);
    ASSERT_EQ(28u, back->params.seedlen);
    EXPECT_EQ(0, memcmp(seed, back->params.seed, 28));
    VNR_PARAM_release(out);
    DSA_free(back);
    DSA_free(dsa);
}

// The legacy key method: its control table, its text controls, signing
// and verification of digests (with the digest-length rule), and key
// generation from a key object's parameters.
TEST_F(DsaCodecTest, LegacyKeyMethod) {
    // A key on a method of its own is served by the legacy key method.
    DSA *dsa = generated_key();
    DSA_METHOD *own = DSA_meth_dup(DSA_builtin_method());
    ASSERT_EQ(1, DSA_set_method(dsa, own));
    EVP_PKEY *pk = wrap(dsa);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(pk, nullptr);
    ASSERT_NE(nullptr, ctx);
    const EVP_PKEY_METHOD *m = vnr_dsa_pkey_method();
    struct Row {
        int type, p1, want;
    } rows[] = {
        {EVP_PKEY_CTRL_DSA_PARAMGEN_BITS, 255, -2}, {EVP_PKEY_CTRL_DSA_PARAMGEN_BITS, 256, 1},
        {EVP_PKEY_CTRL_DSA_PARAMGEN_Q_BITS, 192, -2}, {EVP_PKEY_CTRL_DSA_PARAMGEN_Q_BITS, 256, 1},
        {EVP_PKEY_CTRL_DIGESTINIT, 0, 1}, {EVP_PKEY_CTRL_PKCS7_SIGN, 0, 1},
        {EVP_PKEY_CTRL_CMS_SIGN, 0, 1}, {EVP_PKEY_CTRL_PEER_KEY, 0, -2},
        {999, 0, -2},
    };
    for (const Row &row : rows) EXPECT_EQ(row.want, m->ctrl(ctx, row.type, row.p1, nullptr)) << row.type;
    ERR_clear_queue();
    EXPECT_EQ(0, m->ctrl(ctx, EVP_PKEY_CTRL_MD, 0, const_cast<EVP_MD *>(EVP_md5())));
    EXPECT_EQ(DSA_R_INVALID_DIGEST_TYPE, take_reason().reason);
    EXPECT_EQ(0, m->ctrl(ctx, EVP_PKEY_CTRL_DSA_PARAMGEN_MD, 0, const_cast<EVP_MD *>(EVP_sha384())));
    EXPECT_EQ(DSA_R_INVALID_DIGEST_TYPE, take_reason().reason);
    EXPECT_EQ(1, m->ctrl(ctx, EVP_PKEY_CTRL_DSA_PARAMGEN_MD, 0, const_cast<EVP_MD *>(EVP_sha224())));
    EXPECT_EQ(0, m->ctrl_str(ctx, "dsa_paramgen_md", "no-such-digest"));
    EXPECT_EQ(DSA_R_INVALID_DIGEST_TYPE, take_reason().reason);
    EXPECT_EQ(-2, m->ctrl_str(ctx, "dsa_other", "1"));
    EVP_PKEY_CTX_free(ctx);

    // Signing through a context: a set digest fixes the input length.
    ctx = EVP_PKEY_CTX_new(pk, nullptr);
    ASSERT_EQ(1, EVP_PKEY_sign_init(ctx));
    ASSERT_EQ(1, EVP_PKEY_CTX_set_signature_md(ctx, EVP_sha256()));
    unsigned char dgst[32] = {7}, sig[80];
    size_t siglen = sizeof sig;
    EXPECT_GE(0, EVP_PKEY_sign(ctx, sig, &siglen, dgst, 31));
    EXPECT_EQ(ERR_R_PASSED_INVALID_ARGUMENT & 0xfff, take_reason().reason & 0xfff);
    siglen = sizeof sig;
    ASSERT_EQ(1, EVP_PKEY_sign(ctx, sig, &siglen, dgst, 32));
    EVP_PKEY_CTX_free(ctx);
    ctx = EVP_PKEY_CTX_new(pk, nullptr);
    ASSERT_EQ(1, EVP_PKEY_verify_init(ctx));
    EXPECT_EQ(1, EVP_PKEY_verify(ctx, sig, siglen, dgst, 32));
    dgst[0] ^= 1;
    EXPECT_NE(1, EVP_PKEY_verify(ctx, sig, siglen, dgst, 32));
    EVP_PKEY_CTX_free(ctx);
    ERR_clear_queue();

    // Key generation from the parameters of the context's key.
    ctx = EVP_PKEY_CTX_new(pk, nullptr);
    ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
    EVP_PKEY *fresh = nullptr;
    ASSERT_EQ(1, EVP_PKEY_keygen(ctx, &fresh));
    EXPECT_EQ(1, EVP_PKEY_parameters_eq(fresh, pk));
    EXPECT_EQ(1, vnr_dsa_check_pairwise(EVP_PKEY_get0_DSA(fresh)));
    EXPECT_NE(0, BN_cmp(DSA_get0_priv_key(EVP_PKEY_get0_DSA(fresh)), DSA_get0_priv_key(dsa)));
    EVP_PKEY_free(fresh);
    EVP_PKEY_CTX_free(ctx);

    // A context without a key has no parameters to generate a key from.
    EVP_PKEY_CTX bare{};
    ASSERT_EQ(1, m->init(&bare));
    fresh = EVP_PKEY_new();
    EXPECT_EQ(0, m->keygen(&bare, fresh));
    EXPECT_EQ(DSA_R_NO_PARAMETERS_SET, take_reason().reason);
    m->cleanup(&bare);
    EVP_PKEY_free(fresh);
    EVP_PKEY_free(pk);
    DSA_meth_free(own);
}

// ---- the public-key information -------------------------------------------------------------

// The dsaEncryption OID's DER, the start of every algorithm below.
bytes dsa_algorithm(const char *param_hex) { return from_hex(std::string("06072a8648ce380401") + param_hex); }

// The key bits (y's INTEGER) of certtool's SubjectPublicKeyInfo.
bytes certtool_y_bits() {
    X509_PUBKEY *xpk = vnrtest::spki_record(from_hex(kCerttoolSpki));
    const unsigned char *bits = nullptr;
    int n = 0;
    bytes out;
    if (xpk && X509_PUBKEY_get0_param(nullptr, &bits, &n, nullptr, xpk)) out.assign(bits, bits + n);
    X509_PUBKEY_free(xpk);
    return out;
}

// certtool's SubjectPublicKeyInfo (the Dss-Parms as its parameter): every
// reader makes certtool's public key, and i2d_PUBKEY and the typed writer
// write certtool's bytes again, as i2d_PUBKEY does from its private key.
// Without parameters (absent or NULL) the key holds only y, which
// vnr_d2i_DSA_PUBKEY refuses; such a key, or one whose key object does not
// save its parameters, is written without them.
TEST_F(DsaCodecTest, PublicKeyInfoOfCerttoolKey) {
    const bytes spki = from_hex(kCerttoolSpki), trad = from_hex(kCerttoolDsaPrivateKey);
    const long len = long(spki.size());
    const unsigned char *p = trad.data();
    EVP_PKEY *priv = d2i_PrivateKey(EVP_PKEY_DSA, nullptr, &p, long(trad.size()));
    ASSERT_NE(nullptr, priv);
    EXPECT_EQ(spki, der(priv, i2d_PUBKEY));

    p = spki.data();
    EVP_PKEY *pk = vnr_d2i_PUBKEY_legacy(nullptr, &p, len);
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(spki.data() + spki.size(), p);
    EXPECT_EQ(EVP_PKEY_DSA, EVP_PKEY_get_id(pk));
    EXPECT_EQ(1, EVP_PKEY_eq(pk, priv));
    EXPECT_EQ(nullptr, DSA_get0_priv_key(EVP_PKEY_get0_DSA(pk)));
    EXPECT_EQ(spki, der(pk, i2d_PUBKEY));

    const bytes no_params = vnrtest::spki_der(dsa_algorithm(""), certtool_y_bits());
    EXPECT_EQ(1, EVP_PKEY_save_parameters(pk, 0));
    EXPECT_EQ(no_params, der(pk, i2d_PUBKEY));
    EVP_PKEY_free(pk);

    for (auto *reader : {d2i_DSA_PUBKEY, vnr_d2i_DSA_PUBKEY}) {
        p = spki.data();
        DSA *dsa = reader(nullptr, &p, len);
        ASSERT_NE(nullptr, dsa);
        EXPECT_EQ(spki.data() + spki.size(), p);
        EXPECT_EQ(der(EVP_PKEY_get0_DSA(priv), i2d_DSAparams), der(dsa, i2d_DSAparams));
        EXPECT_EQ(0, BN_cmp(DSA_get0_pub_key(dsa), DSA_get0_pub_key(EVP_PKEY_get0_DSA(priv))));
        EXPECT_EQ(spki, der(dsa, i2d_DSA_PUBKEY));
        DSA_free(dsa);
    }

    for (const bytes &in : {no_params, vnrtest::spki_der(dsa_algorithm("0500"), certtool_y_bits())}) {
        SCOPED_TRACE(vnrtest::vectors::to_hex(bytes(in.begin(), in.begin() + 16)));
        p = in.data();
        DSA *dsa = d2i_DSA_PUBKEY(nullptr, &p, long(in.size()));
        ASSERT_NE(nullptr, dsa);
        EXPECT_EQ(nullptr, DSA_get0_p(dsa));
        EXPECT_EQ(0, BN_cmp(DSA_get0_pub_key(dsa), DSA_get0_pub_key(EVP_PKEY_get0_DSA(priv))));
        EXPECT_EQ(no_params, der(dsa, i2d_DSA_PUBKEY));
        DSA_free(dsa);
        EXPECT_TRUE(vnrtest::refuses(vnr_d2i_DSA_PUBKEY, in));
    }
    EVP_PKEY_free(priv);
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

// The refusals of the decoding slot, each with its reason, leaving the key
// object empty (the legacy reader refuses the same bytes); a key without y
// cannot be written ("ASN1 lib").
TEST_F(DsaCodecTest, PublicKeyInfoRefusals) {
    const bytes y = certtool_y_bits();
    struct Row {
        const char *what;
        bytes algorithm, key;
        int reason;
    } rows[] = {
        {"an INTEGER parameter", dsa_algorithm("020100"), y, DSA_R_PARAMETER_ENCODING_ERROR},
        {"an OCTET STRING parameter", dsa_algorithm("0400"), y, DSA_R_PARAMETER_ENCODING_ERROR},
        {"a parameter that is no Dss-Parms", dsa_algorithm("3003020101"), y, DSA_R_DECODE_ERROR},
        {"key bits that are no INTEGER", dsa_algorithm(""), from_hex("040101"), DSA_R_DECODE_ERROR},
        {"no key bits", dsa_algorithm("0500"), {}, DSA_R_DECODE_ERROR},
        // One key, one encoding: y non-negative and the bits' whole content.
        {"a negative y", dsa_algorithm(""), from_hex("0201ff"), DSA_R_BN_DECODE_ERROR},
        {"a byte after y", dsa_algorithm(""), from_hex("02010500"), DSA_R_DECODE_ERROR},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const bytes spki = vnrtest::spki_der(row.algorithm, row.key);
        vnrtest::expect_spki_refused(spki, EVP_PKEY_DSA, ERR_LIB_DSA, row.reason);
        EXPECT_TRUE(vnrtest::refuses(d2i_DSA_PUBKEY, spki));
        ERR_clear_queue();
    }

    DSA *params_only = generated_key();
    ASSERT_EQ(1, DSA_set0_key(params_only, nullptr, nullptr));
    EVP_PKEY *pk = wrap(DSAparams_dup(params_only));
    X509_PUBKEY *xpk = X509_PUBKEY_new();
    ASSERT_NE(nullptr, xpk);
    EXPECT_EQ(0, vnr_dsa_asn1_meth.pub_encode(xpk, pk));
    const reason_t r = take_reason();
    EXPECT_EQ(ERR_LIB_DSA, r.lib);
    EXPECT_EQ(vnr_err_code_reason(ERR_R_ASN1_LIB), r.reason);
    EXPECT_GT(0, i2d_PUBKEY(pk, nullptr));
    ERR_clear_queue();
    X509_PUBKEY_free(xpk);
    EVP_PKEY_free(pk);
    DSA_free(params_only);
}

}  // namespace

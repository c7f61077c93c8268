// The EC key ASN.1 method and legacy key method: text printing of keys and
// curves, security bits, the default digest, PKCS#8 and parameter
// handling through the key object; ECDSA through a legacy context with its
// digest checks and buffer sizes; ECDH with the cofactor mode and the ANSI
// X9.63 derivation; the controls and their text forms.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bio_helpers.h"
#include "ec_test_util.h"
#include "dravik/bio_transport.h"
#include "dravik/ec.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/objects.h"
#include "internal/ec.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "test_helpers.h"

namespace {

using bytes = std::vector<unsigned char>;
using EcPkeyTest = vnrtest::QueueClearedTest;

constexpr int kP256 = 415, kSecp384 = 715, kSect163k1 = 721;

int newest_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    return vnr_err_code_reason(code);
}

EC_KEY *key_on(int nid, bool pair = true) {
    EC_KEY *ec = EC_KEY_new_by_curve_name(nid);
    EXPECT_NE(nullptr, ec);
    if (pair) {
        EXPECT_EQ(1, EC_KEY_generate_key(ec));
    }
    return ec;
}

EVP_PKEY *wrap(EC_KEY *ec, int type = EVP_PKEY_EC) {
    EVP_PKEY *pk = EVP_PKEY_new();
    EXPECT_EQ(1, EVP_PKEY_assign(pk, type, ec));
    return pk;
}

// A legacy context on the EC key method, driven slot by slot.
struct LegacyCtx {
    const EVP_PKEY_METHOD *m = vnr_ec_pkey_method_get();
    EVP_PKEY_CTX ctx{};
    explicit LegacyCtx(EVP_PKEY *own = nullptr, EVP_PKEY *peer = nullptr) {
        ctx.pmeth = m;
        ctx.pkey = own;
        ctx.peerkey = peer;
        EXPECT_EQ(1, m->init(&ctx));
    }
    ~LegacyCtx() { m->cleanup(&ctx); }
};

// The printed public key: heading, the 65 octets at indent 4, the curve's
// object identifier and NIST name.
TEST_F(EcPkeyTest, PrintPublicKey) {
    EC_KEY *pair = key_on(kP256);
    EC_KEY *pub = EC_KEY_new_by_curve_name(kP256);
    ASSERT_EQ(1, EC_KEY_set_public_key(pub, EC_KEY_get0_public_key(pair)));
    unsigned char *oct = nullptr;
    const size_t n = EC_KEY_key2buf(pub, POINT_CONVERSION_UNCOMPRESSED, &oct, nullptr);
    ASSERT_EQ(65u, n);
    std::string hex;
    for (size_t i = 0; i < n; ++i) {
        char b[8];
        if (i % 15 == 0) hex += i ? "\n    " : "    ";
        snprintf(b, sizeof b, i + 1 == n ? "%02x" : "%02x:", oct[i]);
        hex += b;
    }
    VNR_free(oct);
    BIO *bio = BIO_new(BIO_mem_method());
    ASSERT_EQ(1, EC_KEY_print(bio, pub, 0));
    EXPECT_EQ("Public-Key: (256 bit)\npub:\n" + hex + "\nASN1 OID: prime256v1\nNIST CURVE: P-256\n",
              vnrtest::drain(bio));

    // With the private scalar the heading changes and priv: comes first.
    ASSERT_EQ(1, EC_KEY_print(bio, pair, 2));
    const std::string priv = vnrtest::drain(bio);
    EXPECT_EQ(0u, priv.find("  Private-Key: (256 bit)\n  priv:\n"));
    EXPECT_NE(std::string::npos, priv.find("\n  pub:\n"));

    // Parameters alone, indented by four.
    ASSERT_EQ(1, ECParameters_print(bio, pair));
    EXPECT_EQ("    ECDSA-Parameters: (256 bit)\n    ASN1 OID: prime256v1\n    NIST CURVE: P-256\n",
              vnrtest::drain(bio));

    EXPECT_EQ(0, EC_KEY_print(bio, nullptr, 0));
    EXPECT_EQ(ERR_R_PASSED_NULL_PARAMETER & 0xfff, newest_reason() & 0xfff);
    BIO_free(bio);
    EC_KEY_free(pub);
    EC_KEY_free(pair);
}

// An explicit curve prints every parameter; the 65-octet generator goes on
// four lines of 15 octets and one of 5, the last without a colon.
TEST_F(EcPkeyTest, PrintExplicitCurve) {
    EC_GROUP *group = EC_GROUP_new_by_curve_name(kP256);
    EC_GROUP_set_asn1_flag(group, VNR_EC_EXPLICIT_CURVE);
    BIO *bio = BIO_new(BIO_mem_method());
    ASSERT_EQ(1, ECPKParameters_print(bio, group, 0));
    const std::string out = vnrtest::drain(bio);
    EXPECT_EQ(0u, out.find("Field Type: prime-field\nPrime:\n"));
    EXPECT_NE(std::string::npos, out.find("\nA:   \n"));
    const size_t g = out.find("Generator (uncompressed):\n    04:6b:17:d1:f2:e1:2c:42:47:f8:bc:e6:e5:63:a4:\n");
    ASSERT_NE(std::string::npos, g);
    const size_t order = out.find("Order: \n", g);
    ASSERT_NE(std::string::npos, order);
    EXPECT_EQ("    68:37:bf:51:f5\n", out.substr(out.rfind("\n    ", order - 2) + 1, 19));
    EXPECT_NE(std::string::npos, out.find("Cofactor:  1 (0x1)\n"));
    EXPECT_NE(std::string::npos, out.find("Seed:\n    c4:9d:36:08:86:e7:04:93:6a:66:78:e1:13:9d:26:\n"));

    // A binary curve names its basis and its polynomial.
    EC_GROUP *k163 = EC_GROUP_new_by_curve_name(kSect163k1);
    EC_GROUP_set_asn1_flag(k163, VNR_EC_EXPLICIT_CURVE);
    ASSERT_EQ(1, ECPKParameters_print(bio, k163, 0));
    const std::string binary = vnrtest::drain(bio);
    EXPECT_EQ(0u, binary.find("Field Type: characteristic-two-field\nBasis Type: ppBasis\nPolynomial:\n"));
    EC_GROUP_free(k163);

    // A missing cofactor (0) prints no line, as the parameters' DER omits it.
    ectest::Group small = ectest::gf23_curve();
    ASSERT_TRUE(small);
    ASSERT_EQ(1, ECPKParameters_print(bio, small.get(), 0));
    const std::string no_cofactor = vnrtest::drain(bio);
    EXPECT_NE(std::string::npos, no_cofactor.find("Order:  29 (0x1d)\n"));
    EXPECT_EQ(std::string::npos, no_cofactor.find("Cofactor:"));
    BIO_free(bio);
    EC_GROUP_free(group);
}

// Security bits by the order's bits, the default digest, the sizes.
TEST_F(EcPkeyTest, KeyObjectQueries) {
    const struct {
        int nid;
        int bits, security;
    } rows[] = {{kP256, 256, 128}, {kSecp384, 384, 192}, {716, 521, 256}, {713, 224, 112}, {kSect163k1, 163, 80}};
    for (const auto &r : rows) {
        EVP_PKEY *pk = wrap(key_on(r.nid, false));
        EXPECT_EQ(r.bits, EVP_PKEY_get_bits(pk)) << r.nid;
        EXPECT_EQ(r.security, EVP_PKEY_get_security_bits(pk)) << r.nid;
        EVP_PKEY_free(pk);
    }
    EVP_PKEY *pk = wrap(key_on(kP256));
    EXPECT_EQ(72, EVP_PKEY_get_size(pk));
    int nid = 0;
    EXPECT_EQ(1, EVP_PKEY_get_default_digest_nid(pk, &nid));
    EXPECT_EQ(672, nid);
    EVP_PKEY_free(pk);
}

// PKCS#8 carries the curve in the algorithm identifier only and leaves the
// key's encoding flags alone; the key comes back whole.
TEST_F(EcPkeyTest, Pkcs8RoundTrip) {
    EC_KEY *ec = key_on(kP256);
    EVP_PKEY *pk = wrap(ec);
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(pk);
    ASSERT_NE(nullptr, p8);
    EXPECT_EQ(0u, EC_KEY_get_enc_flags(ec));
    EVP_PKEY *back = EVP_PKCS82PKEY(p8);
    ASSERT_NE(nullptr, back);
    EXPECT_EQ(1, EVP_PKEY_eq(pk, back));
    const EC_KEY *bec = EVP_PKEY_get0_EC_KEY(back);
    EXPECT_EQ(0, BN_cmp(EC_KEY_get0_private_key(ec), EC_KEY_get0_private_key(bec)));
    EVP_PKEY_free(back);
    PKCS8_PRIV_KEY_INFO_free(p8);

    // The parameters travel alone and compare equal.
    unsigned char *der = nullptr;
    const int len = i2d_KeyParams(pk, &der);
    ASSERT_GT(len, 0);
    const unsigned char *p = der;
    EVP_PKEY *params = d2i_KeyParams(EVP_PKEY_EC, nullptr, &p, len);
    ASSERT_NE(nullptr, params);
    EXPECT_EQ(1, EVP_PKEY_parameters_eq(params, pk));
    EXPECT_EQ(0, EVP_PKEY_missing_parameters(params));
    EVP_PKEY_free(params);
    VNR_free(der);
    EVP_PKEY_free(pk);
}

// ECDSA through the legacy method: the digest list, the sizes, SHA-1 by
// default.
TEST_F(EcPkeyTest, LegacySignVerify) {
    EVP_PKEY *pk = wrap(key_on(kP256));
    LegacyCtx c(pk);
    EXPECT_EQ(1, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
    EXPECT_EQ(0, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_MD, 0, const_cast<EVP_MD *>(EVP_md5())));
    EXPECT_EQ(EC_R_INVALID_DIGEST_TYPE, newest_reason());
    const EVP_MD *md = nullptr;
    EXPECT_EQ(1, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_GET_MD, 0, &md));
    EXPECT_EQ(EVP_sha256(), md);

    unsigned char dgst[32];
    for (size_t i = 0; i < sizeof dgst; ++i) dgst[i] = static_cast<unsigned char>(i * 7);
    size_t siglen = 0;
    ASSERT_EQ(1, c.m->sign(&c.ctx, nullptr, &siglen, dgst, sizeof dgst));
    EXPECT_EQ(72u, siglen);
    unsigned char sig[72];
    size_t short_len = 71;
    EXPECT_EQ(0, c.m->sign(&c.ctx, sig, &short_len, dgst, sizeof dgst));
    EXPECT_EQ(EC_R_BUFFER_TOO_SMALL, newest_reason());
    ASSERT_EQ(1, c.m->sign(&c.ctx, sig, &siglen, dgst, sizeof dgst));
    EXPECT_EQ(1, c.m->verify(&c.ctx, sig, siglen, dgst, sizeof dgst));
    dgst[0] ^= 1;
    EXPECT_EQ(0, c.m->verify(&c.ctx, sig, siglen, dgst, sizeof dgst));
    EVP_PKEY_free(pk);
}

// ECDH: the length query, a shorter buffer cuts the secret, both sides
// agree; the X9.63 derivation wants exactly its output length.
TEST_F(EcPkeyTest, LegacyDerive) {
    EVP_PKEY *a = wrap(key_on(kP256)), *b = wrap(key_on(kP256));
    LegacyCtx ab(a, b), ba(b, a);
    size_t len = 0;
    ASSERT_EQ(1, ab.m->derive(&ab.ctx, nullptr, &len));
    EXPECT_EQ(32u, len);
    unsigned char s1[32], s2[32], cut[20];
    size_t l1 = sizeof s1, l2 = sizeof s2, lc = sizeof cut;
    ASSERT_EQ(1, ab.m->derive(&ab.ctx, s1, &l1));
    ASSERT_EQ(1, ba.m->derive(&ba.ctx, s2, &l2));
    EXPECT_EQ(bytes(s1, s1 + 32), bytes(s2, s2 + 32));
    ASSERT_EQ(1, ab.m->derive(&ab.ctx, cut, &lc));
    EXPECT_EQ(20u, lc);
    EXPECT_EQ(bytes(s1, s1 + 20), bytes(cut, cut + 20));

    // X9.63 with SHA-256 and 48 bytes of output: equal to the KDF over the
    // raw secret; a 32-byte buffer gives 0 with no reason.
    ASSERT_EQ(1, ab.m->ctrl(&ab.ctx, EVP_PKEY_CTRL_EC_KDF_TYPE, EVP_PKEY_ECDH_KDF_X9_63, nullptr));
    ASSERT_EQ(1, ab.m->ctrl(&ab.ctx, EVP_PKEY_CTRL_EC_KDF_MD, 0, const_cast<EVP_MD *>(EVP_sha256())));
    ASSERT_EQ(1, ab.m->ctrl(&ab.ctx, EVP_PKEY_CTRL_EC_KDF_OUTLEN, 48, nullptr));
    auto *ukm = static_cast<unsigned char *>(VNR_alloc(5));
    memcpy(ukm, "info!", 5);
    ASSERT_EQ(1, ab.m->ctrl(&ab.ctx, EVP_PKEY_CTRL_EC_KDF_UKM, 5, ukm));
    len = 0;
    ASSERT_EQ(1, ab.m->derive(&ab.ctx, nullptr, &len));
    EXPECT_EQ(48u, len);
    unsigned char out[48], expect[48];
    size_t small = 32;
    ERR_clear_queue();
    EXPECT_EQ(0, ab.m->derive(&ab.ctx, out, &small));
    EXPECT_EQ(0u, ERR_peek_newest_code());
    len = sizeof out;
    ASSERT_EQ(1, ab.m->derive(&ab.ctx, out, &len));
    EXPECT_EQ(48u, len);
    ASSERT_EQ(1, ECDH_KDF_X9_63(expect, sizeof expect, s1, sizeof s1, ukm, 5, EVP_sha256()));
    EXPECT_EQ(bytes(expect, expect + 48), bytes(out, out + 48));

    // A copy keeps the KDF settings and the keying material.
    EVP_PKEY_CTX copy{};
    copy.pmeth = ab.m;
    copy.pkey = a;
    copy.peerkey = b;
    ASSERT_EQ(1, ab.m->copy(&copy, &ab.ctx));
    unsigned char *got = nullptr;
    EXPECT_EQ(5, ab.m->ctrl(&copy, EVP_PKEY_CTRL_GET_EC_KDF_UKM, 0, &got));
    EXPECT_NE(ukm, got);
    EXPECT_EQ(EVP_PKEY_ECDH_KDF_X9_63, ab.m->ctrl(&copy, EVP_PKEY_CTRL_EC_KDF_TYPE, -2, nullptr));
    len = sizeof out;
    ASSERT_EQ(1, ab.m->derive(&copy, out, &len));
    EXPECT_EQ(bytes(expect, expect + 48), bytes(out, out + 48));
    ab.m->cleanup(&copy);

    // Without a peer there is nothing to derive.
    LegacyCtx lone(a);
    len = sizeof s1;
    EXPECT_EQ(0, lone.m->derive(&lone.ctx, s1, &len));
    EXPECT_EQ(EC_R_KEYS_NOT_SET, newest_reason());
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}

// The cofactor mode: no difference on a cofactor-1 curve (no cofactor key
// is made, the stored mode still answers); on K-163 (cofactor 2) the mode
// multiplies the scalar by the cofactor, and a copy starts at -1.
TEST_F(EcPkeyTest, LegacyCofactorMode) {
    EVP_PKEY *p = wrap(key_on(kP256));
    LegacyCtx c(p);
    EXPECT_EQ(0, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_ECDH_COFACTOR, -2, nullptr));
    EXPECT_EQ(1, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_ECDH_COFACTOR, 1, nullptr));
    EXPECT_EQ(1, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_ECDH_COFACTOR, -2, nullptr));
    EXPECT_EQ(-2, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_ECDH_COFACTOR, 2, nullptr));
    EVP_PKEY_free(p);

    EVP_PKEY *a = wrap(key_on(kSect163k1)), *b = wrap(key_on(kSect163k1));
    LegacyCtx plain(a, b), cof(a, b);
    ASSERT_EQ(1, cof.m->ctrl(&cof.ctx, EVP_PKEY_CTRL_EC_ECDH_COFACTOR, 1, nullptr));
    EXPECT_EQ(1, cof.m->ctrl(&cof.ctx, EVP_PKEY_CTRL_EC_ECDH_COFACTOR, -2, nullptr));
    unsigned char s1[21], s2[21], s3[21];
    size_t l1 = sizeof s1, l2 = sizeof s2, l3 = sizeof s3;
    ASSERT_EQ(1, plain.m->derive(&plain.ctx, s1, &l1));
    ASSERT_EQ(1, cof.m->derive(&cof.ctx, s2, &l2));
    EXPECT_NE(bytes(s1, s1 + l1), bytes(s2, s2 + l2));
    // 2·a·B computed directly.
    EC_KEY *twice = EC_KEY_dup(EVP_PKEY_get0_EC_KEY(a));
    BIGNUM *d = BN_dup(EC_KEY_get0_private_key(twice));
    ASSERT_EQ(1, BN_lshift1(d, d));
    ASSERT_EQ(1, EC_KEY_set_private_key(twice, d));
    ASSERT_EQ(static_cast<int>(l3), ECDH_compute_key(s3, l3, EC_KEY_get0_public_key(EVP_PKEY_get0_EC_KEY(b)),
                                                      twice, nullptr));
    EXPECT_EQ(bytes(s3, s3 + l3), bytes(s2, s2 + l2));
    BN_free(d);
    EC_KEY_free(twice);

    EVP_PKEY_CTX copy{};
    copy.pmeth = cof.m;
    copy.pkey = a;
    ASSERT_EQ(1, cof.m->copy(&copy, &cof.ctx));
    EXPECT_EQ(0, cof.m->ctrl(&copy, EVP_PKEY_CTRL_EC_ECDH_COFACTOR, -2, nullptr));
    cof.m->cleanup(&copy);
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
}

// The legacy method as an application's, so that a context on a legacy EC
// key takes it: the text control of the cofactor mode and the X9.63
// settings through the front end's setters.
TEST_F(EcPkeyTest, LegacyContextThroughFrontEnd) {
    EVP_PKEY_METHOD *meth = EVP_PKEY_meth_new(EVP_PKEY_EC, 0);
    ASSERT_NE(nullptr, meth);
    EVP_PKEY_meth_copy(meth, EVP_PKEY_meth_find(EVP_PKEY_EC));
    ASSERT_EQ(1, EVP_PKEY_meth_add0(meth));
    EVP_PKEY *a = wrap(key_on(kSect163k1)), *b = wrap(key_on(kSect163k1));
    auto derive = [&](bool cofactor, bool kdf, size_t outlen, bytes *out) {
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(a, nullptr);
        EXPECT_NE(nullptr, ctx);
        EXPECT_EQ(1, EVP_PKEY_derive_init(ctx));
        if (cofactor) {
            EXPECT_EQ(1, EVP_PKEY_CTX_ctrl_str(ctx, "ecdh_cofactor_mode", "1"));
        }
        if (kdf) {
            EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_kdf_type(ctx, EVP_PKEY_ECDH_KDF_X9_63));
            EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_kdf_md(ctx, EVP_sha256()));
            EXPECT_EQ(1, EVP_PKEY_CTX_set_ecdh_kdf_outlen(ctx, 48));
        }
        EXPECT_EQ(1, EVP_PKEY_derive_set_peer(ctx, b));
        out->assign(outlen, 0);
        size_t len = outlen;
        const int r = EVP_PKEY_derive(ctx, out->data(), &len);
        out->resize(len);
        EVP_PKEY_CTX_free(ctx);
        return r;
    };
    bytes plain, cof, kdf, kdf_short;
    ASSERT_EQ(1, derive(false, false, 21, &plain));
    ASSERT_EQ(1, derive(true, false, 21, &cof));
    EXPECT_NE(plain, cof);
    ASSERT_EQ(1, derive(false, true, 48, &kdf));
    unsigned char expect[48];
    ASSERT_EQ(1, ECDH_KDF_X9_63(expect, sizeof expect, plain.data(), plain.size(), nullptr, 0, EVP_sha256()));
    EXPECT_EQ(bytes(expect, expect + 48), kdf);
    EXPECT_GE(0, derive(false, true, 32, &kdf_short));
    ERR_clear_queue();
    EVP_PKEY_free(a);
    EVP_PKEY_free(b);
    EXPECT_EQ(1, EVP_PKEY_meth_remove(meth));
    EVP_PKEY_meth_free(meth);
}

// Generation on a chosen curve, and the controls' text forms.
TEST_F(EcPkeyTest, LegacyGenerationAndControls) {
    LegacyCtx c;
    EVP_PKEY *params = EVP_PKEY_new();
    EXPECT_EQ(0, c.m->paramgen(&c.ctx, params));
    EXPECT_EQ(EC_R_NO_PARAMETERS_SET, newest_reason());
    EXPECT_EQ(0, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_PARAM_ENC, 1, nullptr));
    EXPECT_EQ(EC_R_NO_PARAMETERS_SET, newest_reason());
    EXPECT_EQ(0, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, 1, nullptr));
    EXPECT_EQ(EC_R_INVALID_CURVE, newest_reason());
    ASSERT_EQ(1, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_PARAMGEN_CURVE_NID, kSecp384, nullptr));
    ASSERT_EQ(1, c.m->paramgen(&c.ctx, params));
    EXPECT_EQ(kSecp384, EC_GROUP_get_curve_name(EC_KEY_get0_group(EVP_PKEY_get0_EC_KEY(params))));
    EVP_PKEY *key = EVP_PKEY_new();
    ASSERT_EQ(1, c.m->keygen(&c.ctx, key));
    EXPECT_EQ(1, EC_KEY_check_key(EVP_PKEY_get0_EC_KEY(key)));
    EVP_PKEY_free(key);
    EVP_PKEY_free(params);

    EXPECT_EQ(EVP_PKEY_ECDH_KDF_NONE, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_KDF_TYPE, -2, nullptr));
    EXPECT_EQ(-2, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_KDF_TYPE, 3, nullptr));
    EXPECT_EQ(-2, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_EC_KDF_OUTLEN, 0, nullptr));
    EXPECT_EQ(-2, c.m->ctrl(&c.ctx, 0x7777, 0, nullptr));
    EXPECT_EQ(1, c.m->ctrl(&c.ctx, EVP_PKEY_CTRL_PEER_KEY, 0, nullptr));
    EXPECT_EQ(-2, c.m->ctrl_str(&c.ctx, "ec_param_enc", "Explicit"));
    EXPECT_EQ(0, c.m->ctrl_str(&c.ctx, "ec_paramgen_curve", "no-such-curve"));
    EXPECT_EQ(EC_R_INVALID_CURVE, newest_reason());
    EXPECT_EQ(0, c.m->ctrl_str(&c.ctx, "ecdh_kdf_md", "no-such-digest"));
    EXPECT_EQ(EC_R_INVALID_DIGEST, newest_reason());
    EXPECT_EQ(-2, c.m->ctrl_str(&c.ctx, "ec_other", "1"));
}

}  // namespace

// The key ASN.1 and legacy key methods of X25519, X448, Ed25519 and Ed448
// through the key front end: PKCS#8 keys of GnuTLS certtool and Go decode
// to the tools' public keys and encode again byte for byte; the X25519
// PKCS#8 form; sizes; printing; raw keys; the encoded point; export and
// import; the X.509 item slots; key generation; derivation through
// EVP_PKEY_derive on RFC 7748's keys, both ways, with the short buffer
// refused; and one-shot signing through a legacy context on RFC 8032's
// and Botan's vectors and Go's signature, with what signing refuses.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bio_helpers.h"
#include "der_bytes.h"
#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/evp.h"
#include "dravik/evp_pkey.h"
#include "dravik/evp_records.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "ecx_tool_keys.inc"
#include "import_recorder.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"
#include "test_helpers.h"
#include "vectors.h"

namespace {

using bytes = std::vector<unsigned char>;
using vnrtest::der;
using vnrtest::vectors::from_hex;
using vnrtest::vectors::to_hex;

// RFC 7748 section 6.1.
const char *kAlice = "77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a";
const char *kBob = "5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb";
const char *kShared = "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742";
// RFC 7748 section 6.2.
const char *kAlice448 =
    "9a8f4925d1519f5775cf46b04b5800d4ee9ee8bae8bc5565d498c28dd9c9baf574a9419744897391006382a6f127ab1d9ac2d8c0a598726b";
const char *kBob448 =
    "1c306a7ac2a0e2e0990b294470cba339e6453772b075811d8fad0d1d6927c120bb5ee8972b0d3e21374c9c921b09d1b0366f10b65173992d";
const char *kShared448 =
    "07fff4181ac6cc95ec1c16a94a0f74d12da232ce40a77552281d282bb60c0b56fd2464c335543936521c24403085d59a449a5037514a879d";
// RFC 8032 section 7.1, test 1 (the empty message).
const char *kEdPriv = "9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60";
const char *kEdPub = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
const char *kEdSig =
    "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701cf9b46bd25bf5f0595bbe24"
    "655141438e7a100b";

EVP_PKEY *raw_priv(int id, const bytes &k) { return EVP_PKEY_new_raw_private_key(id, nullptr, k.data(), k.size()); }
EVP_PKEY *raw_pub(int id, const bytes &k) { return EVP_PKEY_new_raw_public_key(id, nullptr, k.data(), k.size()); }

bytes raw_public_of(const EVP_PKEY *pk) {
    bytes out(64);
    size_t len = out.size();
    EXPECT_EQ(1, EVP_PKEY_get_raw_public_key(pk, out.data(), &len));
    out.resize(len);
    return out;
}

// No provider serves these key types yet, so key contexts of them (and
// raw keys, made through a context) are legacy only when an application
// method exists: each test adds copies of the four built-in methods, whose
// functions are the ones under test.
class EcxMethTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        for (const EVP_PKEY_METHOD *(*get)(void) :
             {vnr_ecx25519_pkey_method, vnr_ecx448_pkey_method, vnr_ed25519_pkey_method, vnr_ed448_pkey_method}) {
            const EVP_PKEY_METHOD *builtin = get();
            EVP_PKEY_METHOD *m = EVP_PKEY_meth_new(builtin->pkey_id, builtin->flags);
            ASSERT_NE(nullptr, m);
            EVP_PKEY_meth_copy(m, builtin);
            ASSERT_EQ(1, EVP_PKEY_meth_add0(m));
            added_.push_back(m);
        }
    }
    void TearDown() override {
        for (EVP_PKEY_METHOD *m : added_) {
            EXPECT_EQ(1, EVP_PKEY_meth_remove(m));
            EVP_PKEY_meth_free(m);
        }
        QueueCheckedTest::TearDown();
    }
    static std::pair<int, int> error() {
        const uint32_t code = ERR_peek_newest_code();
        ERR_clear_queue();
        return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
    }
    static std::pair<int, int> ec(int reason) { return {ERR_LIB_EC, reason}; }
    std::vector<EVP_PKEY_METHOD *> added_;
};

// The tools' PKCS#8 keys decode to the key of the tools' public key
// (derived here from the private key: X448's unclamped scalar included)
// and encode again byte for byte: version 0, no parameters, the inner
// OCTET STRING.
TEST_F(EcxMethTest, ToolKeysRoundTrip) {
    for (const ecxtest::ToolKey &t : ecxtest::kToolKeys) {
        SCOPED_TRACE(t.name);
        const bytes p8der = from_hex(t.pkcs8);
        const unsigned char *p = p8der.data();
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(p8der.size()));
        ASSERT_NE(nullptr, p8);
        EVP_PKEY *pk = EVP_PKCS82PKEY(p8);
        ASSERT_NE(nullptr, pk);
        EXPECT_EQ(t.id, EVP_PKEY_get_id(pk));
        EXPECT_EQ(to_hex(from_hex(t.pubkey)), to_hex(raw_public_of(pk)));
        PKCS8_PRIV_KEY_INFO *again = EVP_PKEY2PKCS8(pk);
        ASSERT_NE(nullptr, again);
        EXPECT_EQ(to_hex(p8der), to_hex(der(again, i2d_PKCS8_PRIV_KEY_INFO)));
        PKCS8_PRIV_KEY_INFO_free(again);
        PKCS8_PRIV_KEY_INFO_free(p8);
        EVP_PKEY_free(pk);
    }
}

// An X25519 key's PKCS#8: the inner DER is 04 20 and the key, under the
// bare OID 1.3.101.110 with version 0.  A 57-byte X448 key is refused.
TEST_F(EcxMethTest, Pkcs8Forms) {
    const bytes alice = from_hex(kAlice);
    EVP_PKEY *pk = raw_priv(EVP_PKEY_X25519, alice);
    ASSERT_NE(nullptr, pk);
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(pk);
    ASSERT_NE(nullptr, p8);
    const unsigned char *inner = nullptr;
    int inner_len = 0;
    const X509_ALGOR *alg = nullptr;
    ASSERT_EQ(1, PKCS8_pkey_get_fields(nullptr, &inner, &inner_len, &alg, p8));
    EXPECT_EQ("0420" + to_hex(alice), to_hex(bytes(inner, inner + inner_len)));
    EXPECT_EQ("302e020100300506032b656e04220420" + to_hex(alice), to_hex(der(p8, i2d_PKCS8_PRIV_KEY_INFO)));
    PKCS8_PRIV_KEY_INFO_free(p8);

    // A key object without a private key writes no PKCS#8.
    EVP_PKEY *pub = raw_pub(EVP_PKEY_X25519, alice);
    ASSERT_NE(nullptr, pub);
    EXPECT_EQ(nullptr, EVP_PKEY2PKCS8(pub));
    ERR_clear_queue();
    EVP_PKEY_free(pub);
    EVP_PKEY_free(pk);

    const bytes x448_57 = from_hex("3047020100300506032b656f043b0439" + std::string(kAlice448) + "00");
    const unsigned char *p = x448_57.data();
    p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, long(x448_57.size()));
    ASSERT_NE(nullptr, p8);
    EXPECT_EQ(nullptr, EVP_PKCS82PKEY(p8));
    bool invalid_encoding = false;
    for (uint32_t c; (c = ERR_take_oldest_code()) != 0;)
        invalid_encoding |= vnr_err_code_lib(c) == ERR_LIB_EC && vnr_err_code_reason(c) == EC_R_INVALID_ENCODING;
    EXPECT_TRUE(invalid_encoding);
    PKCS8_PRIV_KEY_INFO_free(p8);
}

// Sizes: the largest output, the bits (253 for the 255-bit curve's order,
// 456 for Ed448's 57-byte keys) and the security level.
TEST_F(EcxMethTest, Sizes) {
    struct Case {
        int id, size, bits, security_bits;
        size_t keylen;
    } cases[] = {
        {EVP_PKEY_X25519, 32, 253, 128, 32},
        {EVP_PKEY_X448, 56, 448, 224, 56},
        {EVP_PKEY_ED25519, 64, 253, 128, 32},
        {EVP_PKEY_ED448, 114, 456, 224, 57},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EVP_PKEY *pk = raw_pub(c.id, bytes(c.keylen, 9));
        ASSERT_NE(nullptr, pk);
        EXPECT_EQ(c.size, EVP_PKEY_get_size(pk));
        EXPECT_EQ(c.bits, EVP_PKEY_get_bits(pk));
        EXPECT_EQ(c.security_bits, EVP_PKEY_get_security_bits(pk));
        size_t len = 0;
        EXPECT_EQ(1, EVP_PKEY_get_raw_public_key(pk, nullptr, &len));
        EXPECT_EQ(c.keylen, len);
        bytes buf(c.keylen - 1);
        len = buf.size();
        EXPECT_EQ(0, EVP_PKEY_get_raw_public_key(pk, buf.data(), &len));
        EXPECT_EQ(0, EVP_PKEY_get_raw_private_key(pk, nullptr, &len) && len == c.keylen &&
                         EVP_PKEY_get_raw_private_key(pk, buf.data(), &len));
        ERR_clear_queue();
        EXPECT_EQ(nullptr, raw_pub(c.id, bytes(c.keylen + 1, 9)));
        ERR_clear_queue();
        EVP_PKEY_free(pk);
    }
}

std::string print(const EVP_PKEY *pk, bool priv, int indent) {
    BIO *b = BIO_new(BIO_mem_method());
    EXPECT_EQ(1, priv ? EVP_PKEY_print_private(b, pk, indent, nullptr) : EVP_PKEY_print_public(b, pk, indent, nullptr));
    std::string s = vnrtest::drain(b);
    BIO_free(b);
    return s;
}

// The text forms, and the lines of a key object without a key record.
TEST_F(EcxMethTest, Printing) {
    EVP_PKEY *pk = raw_priv(EVP_PKEY_ED25519, from_hex(kEdPriv));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(
        "  ED25519 Private-Key:\n"
        "  priv:\n"
        "      9d:61:b1:9d:ef:fd:5a:60:ba:84:4a:f4:92:ec:2c:\n"
        "      c4:44:49:c5:69:7b:32:69:19:70:3b:ac:03:1c:ae:\n"
        "      7f:60\n"
        "  pub:\n"
        "      d7:5a:98:01:82:b1:0a:b7:d5:4b:fe:d3:c9:64:07:\n"
        "      3a:0e:e1:72:f3:da:a6:23:25:af:02:1a:68:f7:07:\n"
        "      51:1a\n",
        print(pk, true, 2));
    EXPECT_EQ(0u, print(pk, false, 0).find("ED25519 Public-Key:\npub:\n    d7:5a:"));
    EVP_PKEY_free(pk);

    pk = raw_pub(EVP_PKEY_X448, from_hex(kAlice448));
    ASSERT_NE(nullptr, pk);
    EXPECT_EQ(" <INVALID PRIVATE KEY>\n", print(pk, true, 1));
    EVP_PKEY_free(pk);

    EVP_PKEY *empty = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(empty, EVP_PKEY_ED448));
    EXPECT_EQ("<INVALID PRIVATE KEY>\n", print(empty, true, 0));
    EXPECT_EQ("   <INVALID PUBLIC KEY>\n", print(empty, false, 3));
    EVP_PKEY_free(empty);
}

// Comparison of public keys, duplication, and the encoded point of a TLS
// key share (X25519: set and got; Ed25519 has none) and the default digest.
TEST_F(EcxMethTest, CompareCopyAndControls) {
    EVP_PKEY *a = raw_priv(EVP_PKEY_X25519, from_hex(kAlice));
    EVP_PKEY *b = raw_priv(EVP_PKEY_X25519, from_hex(kBob));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(0, EVP_PKEY_eq(a, b));
    EVP_PKEY *dup = EVP_PKEY_dup(a);
    ASSERT_NE(nullptr, dup);
    EXPECT_EQ(1, EVP_PKEY_eq(a, dup));
    EXPECT_NE(a->pkey, dup->pkey);
    bytes priv(32);
    size_t len = priv.size();
    EXPECT_EQ(1, EVP_PKEY_get_raw_private_key(dup, priv.data(), &len));
    EXPECT_EQ(from_hex(kAlice), priv);

    unsigned char *pt = nullptr;
    const size_t n = EVP_PKEY_get1_encoded_public_key(b, &pt);
    ASSERT_EQ(32u, n);
    EVP_PKEY *peer = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(peer, EVP_PKEY_X25519));
    EXPECT_EQ(1, EVP_PKEY_set1_encoded_public_key(peer, pt, n));
    EXPECT_EQ(1, EVP_PKEY_eq(peer, b));
    EXPECT_EQ(0, EVP_PKEY_set1_encoded_public_key(peer, pt, n - 1));
    ERR_clear_queue();
    VNR_free(pt);

    EVP_PKEY *ed = raw_pub(EVP_PKEY_ED25519, from_hex(kEdPub));
    ASSERT_NE(nullptr, ed);
    int nid = -1;
    EXPECT_EQ(2, EVP_PKEY_get_default_digest_nid(ed, &nid));
    EXPECT_EQ(NID_undef, nid);
    EXPECT_EQ(-2, vnr_ed25519_asn1_meth.pkey_ctrl(ed, ASN1_PKEY_CTRL_GET1_TLS_ENCPT, 0, &pt));
    EXPECT_EQ(-2, vnr_x25519_asn1_meth.pkey_ctrl(a, ASN1_PKEY_CTRL_DEFAULT_MD_NID, 0, &nid));

    for (EVP_PKEY *k : {a, b, dup, peer, ed}) EVP_PKEY_free(k);
}

// Export gives "pub" and, with a private key, "priv" (selection 3 or 2);
// import builds the key from them, its public key raised from "priv".
TEST_F(EcxMethTest, ExportAndImport) {
    EVP_PKEY *pk = raw_priv(EVP_PKEY_ED25519, from_hex(kEdPriv));
    EVP_PKEY *pub = raw_pub(EVP_PKEY_ED25519, from_hex(kEdPub));
    ASSERT_TRUE(pk && pub);
    for (EVP_PKEY *k : {pk, pub}) {
        vnrtest::Received r;
        ASSERT_EQ(1, vnr_ed25519_asn1_meth.export_to(k, &r, reinterpret_cast<void *>(vnrtest::recording_import),
                                                     nullptr, nullptr));
        const bool with_priv = k == pk;
        EXPECT_EQ(with_priv ? 3 : 2, r.selection);
        const VNR_PARAM *p = VNR_PARAM_find_const(r.params, "pub");
        ASSERT_NE(nullptr, p);
        EXPECT_EQ(to_hex(from_hex(kEdPub)), to_hex(bytes(static_cast<const unsigned char *>(p->data),
                                                          static_cast<const unsigned char *>(p->data) + p->data_size)));
        EXPECT_EQ(with_priv, VNR_PARAM_find_const(r.params, "priv") != nullptr);
    }

    const bytes priv = from_hex(kEdPriv);
    VNR_PARAM params[] = {VNR_PARAM_make_octet_string("priv", const_cast<unsigned char *>(priv.data()), 32),
                          VNR_PARAM_make_end()};
    EVP_PKEY *target = EVP_PKEY_new();
    ASSERT_EQ(1, EVP_PKEY_set_type(target, EVP_PKEY_ED25519));
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(target, nullptr);
    ASSERT_NE(nullptr, ctx);
    ASSERT_EQ(1, vnr_ed25519_asn1_meth.import_from(params, ctx));
    EXPECT_EQ(EVP_PKEY_ED25519, EVP_PKEY_get_id(target));
    EXPECT_EQ(to_hex(from_hex(kEdPub)), to_hex(raw_public_of(target)));
    VNR_PARAM none[] = {VNR_PARAM_make_end()};
    EXPECT_EQ(0, vnr_x448_asn1_meth.import_from(none, ctx));
    ERR_clear_queue();
    EVP_PKEY_CTX_free(ctx);
    for (EVP_PKEY *k : {pk, pub, target}) EVP_PKEY_free(k);
}

// The X.509 item slots of the Edwards keys: verification accepts the
// Ed25519 and Ed448 identifiers without parameters (2: the caller
// verifies), signing names the key's own (3: the caller signs).
TEST_F(EcxMethTest, ItemSlots) {
    EVP_PKEY *pk = raw_priv(EVP_PKEY_ED448, bytes(57, 3));
    ASSERT_NE(nullptr, pk);
    struct Case {
        int nid, ptype, want;
    } cases[] = {
        {EVP_PKEY_ED448, V_ASN1_UNDEF, 2},
        {EVP_PKEY_ED25519, V_ASN1_UNDEF, 2},
        {EVP_PKEY_ED448, V_ASN1_NULL, 0},
        {408 /* id-ecPublicKey */, V_ASN1_UNDEF, 0},
        {794 /* ecdsa-with-SHA256 */, V_ASN1_UNDEF, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.nid);
        X509_ALGOR *alg = X509_ALGOR_new();
        ASSERT_EQ(1, X509_ALGOR_assign(alg, OBJ_nid2obj(c.nid), c.ptype, nullptr));
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        EXPECT_EQ(c.want, vnr_ed448_asn1_meth.item_verify(md, nullptr, nullptr, alg, nullptr, pk));
        if (c.want == 0) {
            EXPECT_EQ(ec(EC_R_INVALID_ENCODING), error());
        }
        EVP_MD_CTX_free(md);
        X509_ALGOR_free(alg);
    }
    X509_ALGOR *a1 = X509_ALGOR_new(), *a2 = X509_ALGOR_new();
    EXPECT_EQ(3, vnr_ed448_asn1_meth.item_sign(nullptr, nullptr, nullptr, a1, a2, nullptr));
    for (const X509_ALGOR *a : {a1, a2}) {
        const ASN1_OBJECT *obj = nullptr;
        int ptype = 0;
        X509_ALGOR_get_fields(&obj, &ptype, nullptr, a);
        EXPECT_EQ(EVP_PKEY_ED448, OBJ_object2nid(obj));
        EXPECT_EQ(V_ASN1_UNDEF, ptype);
    }
    X509_ALGOR_free(a1);
    X509_ALGOR_free(a2);
    EVP_PKEY_free(pk);
}

// Key generation through a legacy context for each type; X25519 and X448
// private keys come clamped.
TEST_F(EcxMethTest, KeyGeneration) {
    for (int id : {EVP_PKEY_X25519, EVP_PKEY_X448, EVP_PKEY_ED25519, EVP_PKEY_ED448}) {
        SCOPED_TRACE(id);
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_id(id, nullptr);
        ASSERT_NE(nullptr, ctx);
        ASSERT_EQ(1, EVP_PKEY_keygen_init(ctx));
        EVP_PKEY *pk = nullptr;
        ASSERT_EQ(1, EVP_PKEY_keygen(ctx, &pk));
        EXPECT_EQ(id, EVP_PKEY_get_id(pk));
        bytes priv(64);
        size_t len = priv.size();
        ASSERT_EQ(1, EVP_PKEY_get_raw_private_key(pk, priv.data(), &len));
        EXPECT_EQ(vnr_ecx_keylen_of(id), len);
        if (id == EVP_PKEY_X25519) {
            EXPECT_EQ(0x40, priv[31] & 0xc0);
        } else if (id == EVP_PKEY_X448) {
            EXPECT_EQ(0x80, priv[55] & 0x80);
        }
        EVP_PKEY_free(pk);
        EVP_PKEY_CTX_free(ctx);
    }
}

// The shared secret through EVP_PKEY_derive on a legacy context, each way;
// the length query; a buffer one byte short refused ("buffer too small")
// and left untouched; a peer value of small order fails.
TEST_F(EcxMethTest, Derive) {
    struct Case {
        int id;
        const char *a, *b, *shared;
    } cases[] = {{EVP_PKEY_X25519, kAlice, kBob, kShared}, {EVP_PKEY_X448, kAlice448, kBob448, kShared448}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        const size_t n = vnr_ecx_keylen_of(c.id);
        EVP_PKEY *a = raw_priv(c.id, from_hex(c.a));
        EVP_PKEY *b = raw_priv(c.id, from_hex(c.b));
        EVP_PKEY *bpub = raw_pub(c.id, raw_public_of(b));
        ASSERT_TRUE(a && b && bpub);
        for (auto [own, peer] : {std::pair{a, bpub}, std::pair{b, a}}) {
            EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(own, nullptr);
            ASSERT_NE(nullptr, ctx);
            ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
            ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx, peer));
            size_t len = 0;
            ASSERT_EQ(1, EVP_PKEY_derive(ctx, nullptr, &len));
            EXPECT_EQ(n, len);
            bytes out(n + 8, 0xee);
            len = n - 1;
            EXPECT_EQ(0, EVP_PKEY_derive(ctx, out.data(), &len));
            EXPECT_EQ(ec(EC_R_BUFFER_TOO_SMALL), error());
            EXPECT_EQ(bytes(n + 8, 0xee), out);
            len = out.size();
            ASSERT_EQ(1, EVP_PKEY_derive(ctx, out.data(), &len));
            EXPECT_EQ(n, len);
            out.resize(n);
            EXPECT_EQ(c.shared, to_hex(out));
            EVP_PKEY_CTX_free(ctx);
        }

        // The public key alone cannot derive; a small-order peer gives an
        // all-zero secret, which fails.
        EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new(bpub, nullptr);
        ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
        ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx, a));
        bytes out(n);
        size_t len = n;
        EXPECT_EQ(0, EVP_PKEY_derive(ctx, out.data(), &len));
        EXPECT_EQ(ec(EC_R_INVALID_PRIVATE_KEY), error());
        EVP_PKEY_CTX_free(ctx);
        EVP_PKEY *zero = raw_pub(c.id, bytes(n, 0));
        ctx = EVP_PKEY_CTX_new(a, nullptr);
        ASSERT_EQ(1, EVP_PKEY_derive_init(ctx));
        ASSERT_EQ(1, EVP_PKEY_derive_set_peer(ctx, zero));
        EXPECT_EQ(0, EVP_PKEY_derive(ctx, out.data(), &len));
        ERR_clear_queue();
        EVP_PKEY_CTX_free(ctx);
        for (EVP_PKEY *k : {a, b, bpub, zero}) EVP_PKEY_free(k);
    }

    // Keys of another length than the method's are refused, not read past
    // their end: an Ed448 key (57 bytes) under the X448 method, an X25519
    // peer for an X448 key.
    EVP_PKEY *ed448 = raw_priv(EVP_PKEY_ED448, bytes(57, 1));
    EVP_PKEY *x448 = raw_priv(EVP_PKEY_X448, from_hex(kAlice448));
    EVP_PKEY *x25519 = raw_priv(EVP_PKEY_X25519, from_hex(kAlice));
    ASSERT_TRUE(ed448 && x448 && x25519);
    const EVP_PKEY_METHOD *m = vnr_ecx448_pkey_method();
    struct Mismatch {
        EVP_PKEY *own, *peer;
        int reason;
    } mismatches[] = {{ed448, x448, EC_R_INVALID_PRIVATE_KEY}, {x448, x25519, EC_R_INVALID_PEER_KEY}};
    for (const Mismatch &mm : mismatches) {
        EVP_PKEY_CTX ctx{};
        ctx.pmeth = m;
        ctx.pkey = mm.own;
        ctx.peerkey = mm.peer;
        bytes out(64);
        size_t len = out.size();
        EXPECT_EQ(0, m->derive(&ctx, out.data(), &len));
        EXPECT_EQ(ec(mm.reason), error());
    }
    for (EVP_PKEY *k : {ed448, x448, x25519}) EVP_PKEY_free(k);
}

// One-shot signing and verification through a legacy digest context.
struct Signed {
    bytes sig;
    int sign_ok = 0;
};

Signed digest_sign(EVP_PKEY *pk, const bytes &msg, size_t buflen) {
    Signed s;
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    if (EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pk) == 1) {
        s.sig.assign(buflen, 0xee);
        size_t len = buflen;
        s.sign_ok = EVP_DigestSign(md, s.sig.data(), &len, msg.data(), msg.size());
        if (s.sign_ok == 1) s.sig.resize(len);
    }
    EVP_MD_CTX_free(md);
    return s;
}

int digest_verify(EVP_PKEY *pk, const bytes &sig, const bytes &msg) {
    EVP_MD_CTX *md = EVP_MD_CTX_new();
    int r = EVP_DigestVerifyInit(md, nullptr, nullptr, nullptr, pk);
    if (r == 1) r = EVP_DigestVerify(md, sig.data(), sig.size(), msg.data(), msg.size());
    EVP_MD_CTX_free(md);
    return r;
}

// RFC 8032 section 7.1 test 1, and Go's signature of its key, come out of
// the legacy Ed25519 signer and verify.
TEST_F(EcxMethTest, Ed25519DigestSign) {
    struct Case {
        const char *what;
        bytes priv, msg, sig;
    } cases[] = {
        {"RFC 8032 7.1 test 1", from_hex(kEdPriv), {}, from_hex(kEdSig)},
        {"Go", from_hex(std::string(ecxtest::kToolKeys[4].pkcs8).substr(32)),
         bytes(ecxtest::kGoMessage, ecxtest::kGoMessage + std::strlen(ecxtest::kGoMessage)),
         from_hex(ecxtest::kGoSignature)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EVP_PKEY *pk = raw_priv(EVP_PKEY_ED25519, c.priv);
        ASSERT_NE(nullptr, pk);
        const Signed s = digest_sign(pk, c.msg, 64);
        EXPECT_EQ(1, s.sign_ok);
        EXPECT_EQ(to_hex(c.sig), to_hex(s.sig));
        EXPECT_EQ(1, digest_verify(pk, c.sig, c.msg));
        bytes bad = c.sig;
        bad[7] ^= 1;
        EXPECT_EQ(0, digest_verify(pk, bad, c.msg));
        EVP_PKEY_free(pk);
    }
}

// Botan's Ed448 vectors (RFC 8032 section 7.4's and Wycheproof's pure
// ones) through the legacy Ed448 signer and verifier.
TEST_F(EcxMethTest, Ed448DigestSign) {
    vnrtest::vectors::botan_use use{.keys = {{"Msg"},
                                             {"PrivateKey"},
                                             {"PublicKey"},
                                             {"Valid", vnrtest::vectors::kind::integer},
                                             {"Signature"}},
                                    .groups = {"Pure"},
                                    .skip_groups = {"Ed448ph", "SHAKE-256(512)"}};
    int n = 0;
    vnrtest::vectors::run_botan("botan/pubkey/ed448.vec", use, [&](const vnrtest::vectors::botan_record &r) {
        if (r.integer("Valid") != 1) return;
        const bytes msg = r.bytes("Msg"), sig = r.bytes("Signature");
        EVP_PKEY *pk = raw_priv(EVP_PKEY_ED448, r.bytes("PrivateKey"));
        ASSERT_NE(nullptr, pk);
        EXPECT_EQ(to_hex(r.bytes("PublicKey")), to_hex(raw_public_of(pk)));
        EXPECT_EQ(to_hex(sig), to_hex(digest_sign(pk, msg, 114).sig));
        EXPECT_EQ(1, digest_verify(pk, sig, msg));
        EXPECT_EQ(0, digest_verify(pk, bytes(sig.begin(), sig.end() - 1), msg));
        EVP_PKEY_free(pk);
        n++;
    });
    EXPECT_GT(n, 0);
}

// What signing refuses: a short buffer ("buffer too small"), a key object
// holding only a public key ("invalid private key"), a digest other than
// none ("invalid digest type"); the length query answers the size.
TEST_F(EcxMethTest, DigestSignRefusals) {
    struct Case {
        int id;
        bytes priv;
        size_t sigsize;
    } cases[] = {{EVP_PKEY_ED25519, from_hex(kEdPriv), 64}, {EVP_PKEY_ED448, bytes(57, 7), 114}};
    const bytes msg = {'m'};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.id);
        EVP_PKEY *pk = raw_priv(c.id, c.priv);
        EVP_PKEY *pub = raw_pub(c.id, raw_public_of(pk));
        ASSERT_TRUE(pk && pub);
        EVP_MD_CTX *md = EVP_MD_CTX_new();
        ASSERT_EQ(1, EVP_DigestSignInit(md, nullptr, nullptr, nullptr, pk));
        size_t len = 0;
        ASSERT_EQ(1, EVP_DigestSign(md, nullptr, &len, msg.data(), msg.size()));
        EXPECT_EQ(c.sigsize, len);
        EVP_MD_CTX_free(md);

        const Signed short_buf = digest_sign(pk, msg, c.sigsize - 1);
        EXPECT_EQ(0, short_buf.sign_ok);
        EXPECT_EQ(ec(EC_R_BUFFER_TOO_SMALL), error());
        EXPECT_EQ(bytes(c.sigsize - 1, 0xee), short_buf.sig);

        const Signed public_only = digest_sign(pub, msg, c.sigsize);
        EXPECT_NE(1, public_only.sign_ok);
        EXPECT_EQ(ec(EC_R_INVALID_PRIVATE_KEY), error());

        md = EVP_MD_CTX_new();
        EXPECT_NE(1, EVP_DigestSignInit(md, nullptr, EVP_sha256(), nullptr, pk));
        EXPECT_EQ(ec(EC_R_INVALID_DIGEST_TYPE), error());
        EVP_MD_CTX_free(md);
        md = EVP_MD_CTX_new();
        EXPECT_EQ(1, EVP_DigestSignInit(md, nullptr, EVP_null_digest(), nullptr, pk));
        EVP_MD_CTX_free(md);
        EVP_PKEY_free(pub);
        EVP_PKEY_free(pk);
    }
}

}  // namespace

// SM2 signatures: Botan's published signatures (the draft curve of the
// standard's example, the SM2 curve and P-256, with SM3 and SHA-256), the
// identifier digest Z of the standard's example, the identifier's length
// limit, the range and encoding checks of verification, the private-key
// range, and signing.

#include "sm2_test_util.h"

#include "dravik/crypto.h"

#include <cstring>

using namespace sm2test;

namespace {

class Sm2SignTest : public vnrtest::UnitTest {};

bytes z_of(const EC_KEY *k, const EVP_MD *m, const bytes &id) {
    bytes z(static_cast<size_t>(EVP_MD_get_size(m)));
    if (vnr_sm2_compute_z_digest(z.data(), m, id.data(), id.size(), k) != 1) z.clear();
    return z;
}

// e = H(Z || M).
bytes e_of(const EC_KEY *k, const EVP_MD *m, const bytes &id, const bytes &msg) {
    bytes z = z_of(k, m, id);
    z.insert(z.end(), msg.begin(), msg.end());
    bytes e(static_cast<size_t>(EVP_MD_get_size(m)));
    unsigned int len = 0;
    EVP_Digest(z.data(), z.size(), e.data(), &len, m, nullptr);
    return e;
}

int verify_der(EC_KEY *k, const bytes &e, const bytes &der) {
    return vnr_sm2_internal_verify(e.data(), static_cast<int>(e.size()), der.data(), static_cast<int>(der.size()), k);
}

const std::vector<std::string> kSigKeys = {"P",     "A",    "B", "xG",    "yG",       "Order", "Oid",
                                           "Hash",  "Ident", "Msg", "x", "Nonce", "Signature"};

TEST_F(Sm2SignTest, BotanSignaturesVerifyAndOwnSignaturesToo) {
    run_carried("botan/pubkey/sm2_sig.vec", kSigKeys, "Signature", [](const std::map<std::string, std::string> &v) {
        Group g = group_of(v);
        ASSERT_TRUE(g);
        Key k = key_on(g.get(), bn_hex(v.at("x")).get());
        ASSERT_TRUE(k);
        const bytes msg = hex(v.at("Msg")), id = text_bytes(v.at("Ident"));
        const bytes der = der_of_rs(hex(v.at("Signature")));
        if (v.at("Hash") == "Raw") {
            // The message is e itself, the hash over Z of the record before.
            EXPECT_EQ(1, verify_der(k.get(), msg, der));
            return;
        }
        Md m = md(v.at("Hash"));
        ASSERT_TRUE(m);
        const bytes e = e_of(k.get(), m.get(), id, msg);
        EXPECT_EQ(1, verify_der(k.get(), e, der));
        const unsigned char *p = der.data();
        Sig given(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(der.size())));
        EXPECT_EQ(1, vnr_sm2_do_verify(k.get(), m.get(), given.get(), id.data(), id.size(), msg.data(), msg.size()));
        bytes other = msg;
        other[0] ^= 1;
        EXPECT_EQ(0, vnr_sm2_do_verify(k.get(), m.get(), given.get(), id.data(), id.size(), other.data(), other.size()));
        // A signature of ours over the same message verifies, in both forms.
        Sig own(vnr_sm2_do_sign(k.get(), m.get(), id.data(), id.size(), msg.data(), msg.size()));
        ASSERT_TRUE(own);
        EXPECT_EQ(1, vnr_sm2_do_verify(k.get(), m.get(), own.get(), id.data(), id.size(), msg.data(), msg.size()));
        bytes buf(static_cast<size_t>(ECDSA_size(k.get())));
        unsigned int len = 0;
        ASSERT_EQ(1, vnr_sm2_internal_sign(e.data(), static_cast<int>(e.size()), buf.data(), &len, k.get()));
        buf.resize(len);
        EXPECT_EQ(1, verify_der(k.get(), e, buf));
    });
}

// GB/T 32918.2 annex A: Z_A of "ALICE123@YAHOO.COM" on the example curve;
// the draft's e of "message digest" over it is the vector file's raw
// message.
TEST_F(Sm2SignTest, ZDigestOfTheStandardsExample) {
    std::map<std::string, std::string> v = {
        {"P", "8542D69E4C044F18E8B92435BF6FF7DE457283915C45517D722EDB8B08F1DFC3"},
        {"A", "787968B4FA32C3FD2417842E73BBFEFF2F3C848B6831D7E0EC65228B3937E498"},
        {"B", "63E4C6D3B23B0C849CF84241484BFE48F61D59A5B16BA06E6E12D1DA27C5249A"},
        {"xG", "421DEBD61B62EAB6746434EBC3CC315E32220B3BADD50BDC4C4E6C147FEDD43D"},
        {"yG", "0680512BCBB42C07D47349D2153B70C4E5D7FDFCBFA36EA1A85841B9E46E09A2"},
        {"Order", "8542D69E4C044F18E8B92435BF6FF7DD297720630485628D5AE74EE7C32E79B7"}};
    Group g = group_of(v);
    ASSERT_TRUE(g);
    Key k = key_on(g.get(), bn_hex("128B2FA8BD433C6C068C8D803DFF79792A519A55171B1B650C23661D15897263").get());
    ASSERT_TRUE(k);
    Md sm3 = md("SM3");
    EXPECT_EQ(hex("F4A38489E32B45B6F876E3AC2168CA392362DC8F23459C1D1146FC3DBFB7BC9A"),
              z_of(k.get(), sm3.get(), text_bytes("ALICE123@YAHOO.COM")));
    EXPECT_EQ(hex("B524F552CD82B8B028476E005C377FB19A87E6FC682D48BB5D42E3D9B9EFFE76"),
              e_of(k.get(), sm3.get(), text_bytes("ALICE123@YAHOO.COM"), text_bytes("message digest")));
}

// On the SM2 curve, with the key of Botan's SM2-curve signatures: Z of the
// identifier GB/T 32918 suggests by default and of that file's identifier
// (the values as Botan 2.19's sm2_compute_za gives them).
TEST_F(Sm2SignTest, ZDigestWithTheDefaultAndACustomIdentifier) {
    Group g(EC_GROUP_new_by_curve_name(kNidSm2));
    Key k = key_on(g.get(), bn_hex("110E7973206F68C19EE5F7328C036F26911C8C73B4E4F36AE3291097F8984FFC").get());
    ASSERT_TRUE(k);
    Md sm3 = md("SM3");
    EXPECT_EQ(hex("5578DD585CBF448FB1BCE47CAC071F2A8539FCA987121C6A691225DC9C69805E"),
              z_of(k.get(), sm3.get(), text_bytes("1234567812345678")));
    EXPECT_EQ(hex("AD1C1335EC4BD951CBB4A2144B8247B78FBE47EFCE2203086F968BE8B730393D"),
              z_of(k.get(), sm3.get(), text_bytes("sm2test@example.com")));
}

// ENTL is 16 bits: 8190 bytes (65520 bits) are the most; an empty
// identifier is only the two zero ENTL bytes.
TEST_F(Sm2SignTest, IdentifierLengths) {
    Key k = sm2_key();
    ASSERT_TRUE(k);
    Md sm3 = md("SM3");
    EXPECT_EQ(32u, z_of(k.get(), sm3.get(), bytes(8190, 'a')).size());
    ERR_clear_queue();
    bytes z(32);
    const bytes too_long(8191, 'a');
    EXPECT_EQ(0, vnr_sm2_compute_z_digest(z.data(), sm3.get(), too_long.data(), too_long.size(), k.get()));
    ErrorSeen e = take_errors();
    EXPECT_EQ(ERR_LIB_SM2, e.lib);
    EXPECT_EQ(SM2_R_ID_TOO_LARGE, e.reason);
    // The empty identifier differs from a one-byte one and signs.
    EXPECT_NE(z_of(k.get(), sm3.get(), {}), z_of(k.get(), sm3.get(), {0}));
    const bytes msg = text_bytes("m");
    Sig s(vnr_sm2_do_sign(k.get(), sm3.get(), nullptr, 0, msg.data(), msg.size()));
    ASSERT_TRUE(s);
    EXPECT_EQ(1, vnr_sm2_do_verify(k.get(), sm3.get(), s.get(), nullptr, 0, msg.data(), msg.size()));
    // A key without public point has no Z.
    Key bare(EC_KEY_new_by_curve_name(kNidSm2));
    EXPECT_EQ(0, vnr_sm2_compute_z_digest(z.data(), sm3.get(), msg.data(), 1, bare.get()));
    EXPECT_EQ(ERR_LIB_SM2, take_errors().lib);
}

Bn bn_of(const BIGNUM *a) { return Bn(BN_dup(a)); }

bytes der_pair(const BIGNUM *r, const BIGNUM *s) {
    Sig sig(ECDSA_SIG_new());
    ECDSA_SIG_set0(sig.get(), BN_dup(r), BN_dup(s));
    unsigned char *der = nullptr;
    const int len = i2d_ECDSA_SIG(sig.get(), &der);
    bytes out(der, der + (len > 0 ? len : 0));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    return out;
}

// r and s outside [1, n - 1], or r + s = n, are bad signatures (0, reason
// 101); encodings that are not canonical DER are errors (-1, reason 104).
TEST_F(Sm2SignTest, VerificationRefusesOutOfRangeAndNonCanonicalSignatures) {
    Key k = sm2_key();
    ASSERT_TRUE(k);
    Md sm3 = md("SM3");
    const bytes e = e_of(k.get(), sm3.get(), text_bytes("id"), text_bytes("msg"));
    bytes good(static_cast<size_t>(ECDSA_size(k.get())));
    unsigned int len = 0;
    ASSERT_EQ(1, vnr_sm2_internal_sign(e.data(), static_cast<int>(e.size()), good.data(), &len, k.get()));
    good.resize(len);
    const unsigned char *p = good.data();
    Sig sig(d2i_ECDSA_SIG(nullptr, &p, static_cast<long>(good.size())));
    const BIGNUM *r = ECDSA_SIG_get0_r(sig.get()), *s = ECDSA_SIG_get0_s(sig.get());
    const BIGNUM *n = EC_GROUP_get0_order(EC_KEY_get0_group(k.get()));
    Bn zero(BN_new()), n_minus_r(BN_new());
    BN_zero(zero.get());
    BN_sub(n_minus_r.get(), n, r);
    const std::pair<Bn, Bn> bad[] = {{bn_of(zero.get()), bn_of(s)}, {bn_of(r), bn_of(zero.get())},
                                     {bn_of(n), bn_of(s)},          {bn_of(r), bn_of(n)},
                                     {bn_of(r), bn_of(n_minus_r.get())}};
    for (const auto &[br, bs] : bad) {
        ERR_clear_queue();
        EXPECT_EQ(0, verify_der(k.get(), e, der_pair(br.get(), bs.get())));
        ErrorSeen seen = take_errors();
        EXPECT_EQ(ERR_LIB_SM2, seen.lib);
        EXPECT_EQ(SM2_R_BAD_SIGNATURE, seen.reason);
    }
    // A superfluous leading zero in r, a byte after the SEQUENCE, a
    // negative r, and a cut encoding.
    bytes padded = {0x30, static_cast<uint8_t>(good[1] + 1), 0x02, static_cast<uint8_t>(good[3] + 1), 0x00};
    padded.insert(padded.end(), good.begin() + 4, good.end());
    bytes trailing = good;
    trailing.push_back(0);
    Bn neg(BN_dup(r));
    BN_set_negative(neg.get(), 1);
    const bytes cases[] = {padded, trailing, der_pair(neg.get(), s), bytes(good.begin(), good.end() - 1)};
    for (const bytes &c : cases) {
        ERR_clear_queue();
        EXPECT_EQ(-1, verify_der(k.get(), e, c));
        ErrorSeen seen = take_errors();
        EXPECT_EQ(ERR_LIB_SM2, seen.lib);
        EXPECT_EQ(SM2_R_INVALID_ENCODING, seen.reason);
    }
    EXPECT_EQ(1, verify_der(k.get(), e, good));
    bytes other_e = e;
    other_e[5] ^= 0x40;
    EXPECT_EQ(0, verify_der(k.get(), other_e, good));
}

// SM2 scalars lie in 1 .. n - 2.  A key outside that range also refuses to
// sign (with n - 1, 1 + d is 0 mod n and every s would be 0).
TEST_F(Sm2SignTest, PrivateKeyRange) {
    Group g(EC_GROUP_new_by_curve_name(kNidSm2));
    const BIGNUM *n = EC_GROUP_get0_order(g.get());
    Md sm3 = md("SM3");
    struct Case {
        int minus;  // d = n - minus; minus 0 stands for d = 0
        int ok;
    };
    for (const Case c : {Case{1, 0}, Case{2, 1}, Case{0, 0}}) {
        Bn d(BN_new());
        if (c.minus == 0)
            BN_zero(d.get());
        else {
            BN_copy(d.get(), n);
            BN_sub_word(d.get(), static_cast<BN_ULONG>(c.minus));
        }
        Key k(EC_KEY_new());
        ASSERT_TRUE(EC_KEY_set_group(k.get(), g.get()));
        EC_KEY_set_private_key(k.get(), d.get());
        Point pub(EC_POINT_new(g.get()));
        // (d = 0 has no public point: G stands in, so that Z can be made.)
        EC_POINT_mul(g.get(), pub.get(), c.minus == 0 ? BN_value_one() : d.get(), nullptr, nullptr, nullptr);
        EC_KEY_set_public_key(k.get(), pub.get());
        ERR_clear_queue();
        SCOPED_TRACE(c.minus);
        EXPECT_EQ(c.ok, vnr_sm2_key_private_check(k.get()));
        const bytes msg = text_bytes("msg");
        Sig s(vnr_sm2_do_sign(k.get(), sm3.get(), nullptr, 0, msg.data(), msg.size()));
        EXPECT_EQ(c.ok, s != nullptr);
        if (!c.ok) {
            ErrorSeen seen = take_errors();
            EXPECT_EQ(ERR_LIB_SM2, seen.lib);
            EXPECT_EQ(SM2_R_INVALID_PRIVATE_KEY, seen.reason);
        }
    }
    Key none(EC_KEY_new_by_curve_name(kNidSm2));
    EXPECT_EQ(0, vnr_sm2_key_private_check(none.get()));
    EXPECT_EQ(0, vnr_sm2_key_private_check(nullptr));
}

TEST_F(Sm2SignTest, SigningDrawsAFreshNonceAndNeedsABuffer) {
    Key k = sm2_key();
    ASSERT_TRUE(k);
    const bytes e(32, 0x5a);
    unsigned int len = 0;
    bytes a(static_cast<size_t>(ECDSA_size(k.get()))), b(a.size());
    ASSERT_EQ(1, vnr_sm2_internal_sign(e.data(), 32, a.data(), &len, k.get()));
    a.resize(len);
    ASSERT_EQ(1, vnr_sm2_internal_sign(e.data(), 32, b.data(), &len, k.get()));
    b.resize(len);
    EXPECT_NE(a, b);
    EXPECT_EQ(1, verify_der(k.get(), e, a));
    EXPECT_EQ(1, verify_der(k.get(), e, b));
    ERR_clear_queue();
    EXPECT_EQ(-1, vnr_sm2_internal_sign(e.data(), 32, nullptr, &len, k.get()));
    EXPECT_EQ(ERR_LIB_SM2, take_errors().lib);
    // A digest longer than the order is read whole, not truncated.
    const bytes long_e(64, 0xff);
    bytes c(a.capacity() + 8);
    ASSERT_EQ(1, vnr_sm2_internal_sign(long_e.data(), 64, c.data(), &len, k.get()));
    c.resize(len);
    EXPECT_EQ(1, verify_der(k.get(), long_e, c));
    EXPECT_EQ(0, verify_der(k.get(), bytes(long_e.begin(), long_e.begin() + 32), c));
}

}  // namespace

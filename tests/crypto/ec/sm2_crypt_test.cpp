// SM2 encryption: Botan's published ciphertexts (the standard's example
// and GmSSL's, with SM3 and SHA-256) and its refused ones, the size bound
// and the exact plaintext size, the buffer checks of both directions (a
// short ciphertext buffer is never written past its stated length), and
// the failures that leave the plaintext buffer zeroed.

#include "sm2_test_util.h"

#include <cstring>

using namespace sm2test;

namespace {

class Sm2CryptTest : public vnrtest::UnitTest {};

struct CtextFree {
    void operator()(SM2_Ciphertext *c) const { SM2_Ciphertext_free(c); }
};
using Ctext = std::unique_ptr<SM2_Ciphertext, CtextFree>;

// The decryption's result and the whole buffer it left (room bytes).
struct Decrypted {
    int ok;
    size_t len;
    bytes buf;
};

Decrypted decrypt(const EC_KEY *k, const EVP_MD *m, const bytes &ct, size_t room) {
    Decrypted d{0, room, bytes(room, 0x5c)};
    d.ok = vnr_sm2_decrypt(k, m, ct.data(), ct.size(), d.buf.data(), &d.len);
    return d;
}

bool all_zero(const bytes &b) {
    for (uint8_t v : b)
        if (v) return false;
    return true;
}

// A ciphertext with one of its fields changed.
bytes rewrite(const bytes &ct, const std::function<void(SM2_Ciphertext *)> &change) {
    const unsigned char *p = ct.data();
    Ctext c(d2i_SM2_Ciphertext(nullptr, &p, static_cast<long>(ct.size())));
    if (!c) return {};
    change(c.get());
    unsigned char *der = nullptr;
    const int len = i2d_SM2_Ciphertext(c.get(), &der);
    bytes out(der, der + (len > 0 ? len : 0));
    CRYPTO_dealloc(der, __FILE__, __LINE__);
    return out;
}

const std::vector<std::string> kEncKeys = {"P", "A", "B", "xG", "yG", "Order", "Oid", "Hash", "x", "Msg",
                                           "Nonce", "Ciphertext"};

TEST_F(Sm2CryptTest, BotanCiphertextsDecryptAndOwnOnesRoundTrip) {
    run_carried("botan/pubkey/sm2_enc.vec", kEncKeys, "Ciphertext", [](const std::map<std::string, std::string> &v) {
        Group g = group_of(v);
        ASSERT_TRUE(g);
        Key k = key_on(g.get(), bn_hex(v.at("x")).get());
        ASSERT_TRUE(k);
        Md m = md(v.count("Hash") ? v.at("Hash") : "SM3");
        ASSERT_TRUE(m);
        const bytes msg = hex(v.at("Msg")), ct = hex(v.at("Ciphertext"));
        size_t pt_size = 0;
        ASSERT_EQ(1, vnr_sm2_plaintext_size(ct.data(), ct.size(), &pt_size));
        EXPECT_EQ(msg.size(), pt_size);
        Decrypted d = decrypt(k.get(), m.get(), ct, pt_size);
        EXPECT_EQ(1, d.ok);
        EXPECT_EQ(msg, d.buf);
        const bytes own = encrypt(k.get(), m.get(), msg);
        ASSERT_FALSE(own.empty());
        d = decrypt(k.get(), m.get(), own, msg.size() + 4);
        EXPECT_EQ(1, d.ok);
        EXPECT_EQ(msg, bytes(d.buf.begin(), d.buf.begin() + static_cast<long>(d.len)));
    });
}

// Each of Botan's broken ciphertexts fails and leaves zeros behind.
TEST_F(Sm2CryptTest, BotanInvalidCiphertextsAreRefused) {
    Group g(EC_GROUP_new_by_curve_name(kNidSm2));
    Md sm3 = md("SM3");
    run_carried("botan/pubkey/sm2_invalid.vec", {"Key", "Ctext"}, "Ctext",
                [&](const std::map<std::string, std::string> &v) {
                    Key k = key_on(g.get(), bn_hex(v.at("Key")).get());
                    ASSERT_TRUE(k);
                    Decrypted d = decrypt(k.get(), sm3.get(), hex(v.at("Ctext")), 64);
                    EXPECT_EQ(0, d.ok);
                    EXPECT_TRUE(all_zero(d.buf));
                    ERR_clear_queue();
                });
}

TEST_F(Sm2CryptTest, TamperedCiphertextsFailWithTheirReasons) {
    Key k = sm2_key();
    ASSERT_TRUE(k);
    Md sm3 = md("SM3");
    const bytes msg = text_bytes("encryption standard");
    const bytes ct = encrypt(k.get(), sm3.get(), msg);
    ASSERT_FALSE(ct.empty());
    struct Case {
        const char *what;
        bytes ct;
        size_t room;
        int lib, reason;
    };
    const bytes flipped_c3 = rewrite(ct, [](SM2_Ciphertext *c) {
        ASN1_STRING_get_data_mutable(c->C3)[31] ^= 1;
    });
    const bytes short_c3 = rewrite(ct, [](SM2_Ciphertext *c) { ASN1_STRING_set_length(c->C3, 31); });
    const bytes off_curve = rewrite(ct, [](SM2_Ciphertext *c) { BN_add_word(c->C1y, 1); });
    bytes trailing = ct;
    trailing.push_back(0);
    const Case cases[] = {
        {"C3 wrong in one bit", flipped_c3, 64, ERR_LIB_SM2, SM2_R_INVALID_DIGEST},
        {"C3 one byte short", short_c3, 64, ERR_LIB_SM2, SM2_R_INVALID_ENCODING},
        {"buffer one byte short of C2", ct, msg.size() - 1, ERR_LIB_SM2, SM2_R_BUFFER_TOO_SMALL},
        {"C1 not on the curve", off_curve, 64, ERR_LIB_SM2, ERR_R_EC_LIB},
        {"a byte after the SEQUENCE", trailing, 64, ERR_LIB_SM2, SM2_R_ASN1_ERROR},
        {"not DER at all", bytes{0x30, 0x03, 0x02}, 64, ERR_LIB_SM2, SM2_R_ASN1_ERROR},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ERR_clear_queue();
        Decrypted d = decrypt(k.get(), sm3.get(), c.ct, c.room);
        EXPECT_EQ(0, d.ok);
        EXPECT_TRUE(all_zero(d.buf));
        ErrorSeen seen = take_errors();
        EXPECT_EQ(c.lib, seen.lib);
        EXPECT_EQ(c.reason, seen.reason);
    }
    // The exact room is enough; the bytes after the plaintext stay 0xFF.
    Decrypted d = decrypt(k.get(), sm3.get(), ct, msg.size() + 2);
    EXPECT_EQ(1, d.ok);
    EXPECT_EQ(msg.size(), d.len);
    EXPECT_EQ(0xFF, d.buf[msg.size()]);
    // The wrong digest fails its check hash.
    Md sha256 = md("SHA-256");
    EXPECT_EQ(0, decrypt(k.get(), sha256.get(), ct, 64).ok);
    ERR_clear_queue();
}

// The bound of a one-byte message with SM3 on the 256-bit curve: two
// INTEGERs of 33 content bytes, a 32-byte and a 1-byte OCTET STRING.
TEST_F(Sm2CryptTest, SizesAndEmptyMessages) {
    Key k = sm2_key();
    ASSERT_TRUE(k);
    Md sm3 = md("SM3");
    size_t bound = 0;
    ASSERT_EQ(1, vnr_sm2_ciphertext_size(k.get(), sm3.get(), 1, &bound));
    EXPECT_EQ(2u + 2 * 35 + 34 + 3, bound);
    for (int i = 0; i < 8; i++) EXPECT_LE(encrypt(k.get(), sm3.get(), {0x61}).size(), bound);
    ASSERT_EQ(1, vnr_sm2_ciphertext_size(k.get(), sm3.get(), 200, &bound));
    const bytes ct = encrypt(k.get(), sm3.get(), bytes(200, 7));
    EXPECT_LE(ct.size(), bound);
    size_t pt = 0;
    ASSERT_EQ(1, vnr_sm2_plaintext_size(ct.data(), ct.size(), &pt));
    EXPECT_EQ(200u, pt);
    ERR_clear_queue();
    EXPECT_EQ(0, vnr_sm2_plaintext_size(ct.data(), ct.size() - 1, &pt));
    EXPECT_EQ(SM2_R_INVALID_ENCODING, take_errors().reason);
    // Nothing to encrypt; nothing to decrypt in an empty C2.
    bytes buf(bound);
    size_t len = buf.size();
    EXPECT_EQ(0, vnr_sm2_encrypt(k.get(), sm3.get(), nullptr, 0, buf.data(), &len));
    const bytes empty_c2 = rewrite(ct, [](SM2_Ciphertext *c) { ASN1_STRING_set_length(c->C2, 0); });
    Decrypted d = decrypt(k.get(), sm3.get(), empty_c2, 16);
    EXPECT_EQ(0, d.ok);
    EXPECT_TRUE(all_zero(d.buf));
    ERR_clear_queue();
}

// A stated ciphertext length shorter than the encoding: reason 107, and no
// byte past the stated length changes.
TEST_F(Sm2CryptTest, ShortCiphertextBufferIsNeverOverrun) {
    Key k = sm2_key();
    ASSERT_TRUE(k);
    Md sm3 = md("SM3");
    const bytes msg(48, 0x33);
    const size_t needed = encrypt(k.get(), sm3.get(), msg).size();
    ASSERT_GT(needed, 0u);
    for (size_t stated : {size_t{0}, size_t{1}, needed / 2, needed - 1}) {
        SCOPED_TRACE(stated);
        bytes buf(needed + 16, 0xA5);
        size_t len = stated;
        ERR_clear_queue();
        // The encoding's length varies by a byte or two with the
        // coordinates; a fit that happens to work is no failure.
        const int ok = vnr_sm2_encrypt(k.get(), sm3.get(), msg.data(), msg.size(), buf.data(), &len);
        if (ok) {
            EXPECT_LE(len, stated);
        } else {
            EXPECT_EQ(SM2_R_BUFFER_TOO_SMALL, take_errors().reason);
            EXPECT_TRUE(all_zero(bytes(buf.begin(), buf.begin() + static_cast<long>(stated))));
        }
        for (size_t i = stated; i < buf.size(); i++) ASSERT_EQ(0xA5, buf[i]) << i;
    }
}

}  // namespace

// The provider's SM2 encryption: Botan's published ciphertexts (on the
// standard's example curve, through the dispatch table, since the SM2 key
// manager takes the SM2 curve only) and its refused ones (on the SM2 curve,
// through EVP_PKEY_decrypt), round trips and size queries through the front
// end, short output buffers refused before anything is written, and the
// "digest" parameter.

#include "../signature/sm2_prov_test_util.h"
#include "tables/asym_cipher.h"

using namespace sm2prov;

namespace {

using Sm2EncTest = vnrtest::QueueClearedTest;

const std::vector<std::string> kEncKeys = {"P", "A", "B", "xG", "yG", "Order", "Oid", "Hash", "x", "Msg",
                                           "Nonce", "Ciphertext"};

// The dispatch table called directly, for an EC_KEY of any curve.
struct Direct {
    const VNR_DISPATCH *t = vnr_sm2_asym_cipher_functions;
    void *ctx = dispatch_fn<vnr::func::ASYM_CIPHER_NEWCTX::type>(t, VNR_FUNC_ASYM_CIPHER_NEWCTX)(nullptr);
    ~Direct() { dispatch_fn<vnr::func::ASYM_CIPHER_FREECTX::type>(t, VNR_FUNC_ASYM_CIPHER_FREECTX)(ctx); }
    int init(EC_KEY *k, const char *digest) {
        VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(digest), 0), VNR_PARAM_make_end()};
        return dispatch_fn<vnr::func::ASYM_CIPHER_DECRYPT_INIT::type>(t, VNR_FUNC_ASYM_CIPHER_DECRYPT_INIT)(
            ctx, k, digest ? p : nullptr);
    }
    int crypt(int id, unsigned char *out, size_t *outlen, size_t outsize, const bytes &in) {
        return dispatch_fn<vnr::func::ASYM_CIPHER_DECRYPT::type>(t, id)(ctx, out, outlen, outsize, in.data(),
                                                                        in.size());
    }
    bytes run(int id, const bytes &in) {
        size_t len = 0;
        if (crypt(id, nullptr, &len, 0, in) != 1) return {0xEE};
        bytes out(len);
        if (crypt(id, out.data(), &len, out.size(), in) != 1) return {0xEE};
        out.resize(len);
        return out;
    }
};

Pctx started(EVP_PKEY *pk, bool enc) {
    Pctx c(EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr));
    if (!c || (enc ? EVP_PKEY_encrypt_init(c.get()) : EVP_PKEY_decrypt_init(c.get())) != 1) return nullptr;
    return c;
}

bytes run(EVP_PKEY_CTX *c, bool enc, const bytes &in) {
    auto op = enc ? EVP_PKEY_encrypt : EVP_PKEY_decrypt;
    size_t len = 0;
    if (op(c, nullptr, &len, in.data(), in.size()) != 1) return {0xEE};
    bytes out(len);
    if (op(c, out.data(), &len, in.data(), in.size()) != 1) return {0xEE};
    out.resize(len);
    return out;
}

std::string digest_of(EVP_PKEY_CTX *c) {
    char name[32] = "unset";
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", name, sizeof name), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_get_params(c, p) == 1 ? name : "failed";
}

int set_digest(EVP_PKEY_CTX *c, const char *name) {
    VNR_PARAM p[] = {VNR_PARAM_make_utf8_string("digest", const_cast<char *>(name), 0), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(c, p);
}

TEST_F(Sm2EncTest, BotanCiphertextsThroughTheDispatchTable) {
    run_carried("botan/pubkey/sm2_enc.vec", kEncKeys, "Ciphertext", [](const std::map<std::string, std::string> &v) {
        Group g = group_of(v);
        ASSERT_TRUE(g);
        Key k = key_on(g.get(), bn_hex(v.at("x")).get());
        ASSERT_TRUE(k);
        const bool sha256 = v.count("Hash") && v.at("Hash") == "SHA-256";
        const bytes msg = hex(v.at("Msg")), ct = hex(v.at("Ciphertext"));
        Direct d;
        ASSERT_EQ(1, d.init(k.get(), sha256 ? "SHA256" : nullptr));
        EXPECT_EQ(msg, d.run(VNR_FUNC_ASYM_CIPHER_DECRYPT, ct));
        EXPECT_EQ(msg, d.run(VNR_FUNC_ASYM_CIPHER_DECRYPT, d.run(VNR_FUNC_ASYM_CIPHER_ENCRYPT, msg)));
        // The other digest does not decrypt it.
        Direct other;
        ASSERT_EQ(1, other.init(k.get(), sha256 ? "SM3" : "SHA256"));
        size_t len = msg.size();
        bytes out(len);
        EXPECT_EQ(0, other.crypt(VNR_FUNC_ASYM_CIPHER_DECRYPT, out.data(), &len, out.size(), ct));
        ERR_clear_queue();
    });
}

TEST_F(Sm2EncTest, BotanInvalidCiphertextsAreRefusedThroughDecrypt) {
    Group g(EC_GROUP_new_by_curve_name(kNidSm2));
    run_carried("botan/pubkey/sm2_invalid.vec", {"Key", "Ctext"}, "Ctext",
                [&](const std::map<std::string, std::string> &v) {
                    Key k = key_on(g.get(), bn_hex(v.at("Key")).get());
                    Pkey pk = pkey_of(k.get());
                    ASSERT_TRUE(pk);
                    Pctx c = started(pk.get(), false);
                    ASSERT_TRUE(c);
                    const bytes ct = hex(v.at("Ctext"));
                    bytes out(256, 0x5c);
                    size_t len = out.size();
                    EXPECT_NE(1, EVP_PKEY_decrypt(c.get(), out.data(), &len, ct.data(), ct.size()));
                    ERR_clear_queue();
                });
}

// Round trips through the front end, the size queries, and a buffer
// below what the size query answers refused with nothing written.
TEST_F(Sm2EncTest, RoundTripsSizesAndShortBuffers) {
    Key k = sm2_key();
    Pkey pk = pkey_of(k.get());
    ASSERT_TRUE(pk);
    Pctx e = started(pk.get(), true), d = started(pk.get(), false);
    ASSERT_TRUE(e && d);
    for (size_t n : {1, 16, 127, 200, 1000}) {
        SCOPED_TRACE(n);
        const bytes msg(n, static_cast<uint8_t>(n));
        const bytes ct = run(e.get(), true, msg);
        ASSERT_NE(bytes{0xEE}, ct);
        size_t len = 0;
        ASSERT_EQ(1, EVP_PKEY_decrypt(d.get(), nullptr, &len, ct.data(), ct.size()));
        EXPECT_EQ(n, len);
        EXPECT_EQ(msg, run(d.get(), false, ct));

        // One byte short in each direction.
        bytes out(n - 1 + 200, 0x5c);
        len = n - 1;
        EXPECT_EQ(0, EVP_PKEY_decrypt(d.get(), out.data(), &len, ct.data(), ct.size()));
        EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, newest_reason());
        EXPECT_EQ(bytes(out.size(), 0x5c), out);
        size_t bound = 0;
        ASSERT_EQ(1, EVP_PKEY_encrypt(e.get(), nullptr, &bound, msg.data(), msg.size()));
        EXPECT_GE(bound, ct.size());
        len = bound - 1;
        out.assign(bound + 16, 0x5c);
        EXPECT_EQ(0, EVP_PKEY_encrypt(e.get(), out.data(), &len, msg.data(), msg.size()));
        EXPECT_EQ(PROV_R_OUTPUT_BUFFER_TOO_SMALL, newest_reason());
        EXPECT_EQ(bytes(out.size(), 0x5c), out);
    }
    // A 16-byte message: two INTEGERs of 33 bytes, C3 of 32, C2 of 16.
    size_t bound = 0;
    const bytes m16(16, 1);
    ASSERT_EQ(1, EVP_PKEY_encrypt(e.get(), nullptr, &bound, m16.data(), m16.size()));
    EXPECT_EQ(124u, bound);
    // An empty message has no ciphertext: refused with a reason (it gave 0
    // alone).
    size_t empty_len = 0;
    ASSERT_EQ(1, EVP_PKEY_encrypt(e.get(), nullptr, &empty_len, m16.data(), 0));
    bytes none(empty_len, 0x5c);
    ERR_clear_queue();
    EXPECT_EQ(0, EVP_PKEY_encrypt(e.get(), none.data(), &empty_len, m16.data(), 0));
    EXPECT_EQ(PROV_R_INVALID_INPUT_LENGTH, newest_reason());
    ERR_clear_queue();
    // A copy of a started context decrypts as well.
    Pctx copy(EVP_PKEY_CTX_dup(d.get()));
    ASSERT_TRUE(copy);
    EXPECT_EQ(m16, run(copy.get(), false, run(e.get(), true, m16)));
}

TEST_F(Sm2EncTest, DigestParameter) {
    Key k = sm2_key();
    Pkey pk = pkey_of(k.get());
    ASSERT_TRUE(pk);
    Pctx e = started(pk.get(), true);
    ASSERT_TRUE(e);
    EXPECT_EQ("", digest_of(e.get()));
    const bytes msg = text_bytes("encryption standard");
    const bytes ct = run(e.get(), true, msg);
    ASSERT_NE(bytes{0xEE}, ct);
    EXPECT_EQ("SM3", digest_of(e.get()));
    EXPECT_NE(1, set_digest(e.get(), "no-such-digest"));
    ERR_clear_queue();

    // "SHA256" on the decrypting side: the SM3 ciphertext does not decrypt.
    Pctx d = started(pk.get(), false);
    ASSERT_TRUE(d);
    ASSERT_EQ(1, set_digest(d.get(), "SHA256"));
    EXPECT_EQ("SHA2-256", digest_of(d.get()));
    bytes out(msg.size());
    size_t len = out.size();
    EXPECT_EQ(0, EVP_PKEY_decrypt(d.get(), out.data(), &len, ct.data(), ct.size()));
    ERR_clear_queue();
    ASSERT_EQ(1, set_digest(d.get(), "SM3"));
    EXPECT_EQ(msg, run(d.get(), false, ct));
}

}  // namespace

// A record layer's reused context on the built-in block modes: re-init with
// a new IV only, then updates in any split, through the provider's update
// with int counts (VNR_FUNC_CIPHER_UPDATE_INT) where its lean case takes
// them and through the general update where it does not (bytes buffered, a
// block held back for the padding, a copy made mid-message).  The outputs
// are the published vectors of SP 800-38A (F.2.1, F.2.2, F.5.1, F.5.2) and
// IEEE 1619 (vector 2); XTS's tweak, made when the IV is set, follows each
// change of key and IV; the refusals keep their reasons; an outside
// provider's table entry of that number is never called.

#include "aes128_sp800_38a.h"
#include "evp_test_util.h"

#include "dravik/params.h"
#include "prov/proverr.h"

#include <cstring>
#include <initializer_list>
#include <vector>

using namespace evptest;

namespace {

using bytes = std::vector<unsigned char>;

const bytes kKey = unhex(sp800_38a::kKey);
const bytes kPlain = unhex(sp800_38a::kPlain);

using Mode = sp800_38a::Vector;
const Mode kModes[] = {sp800_38a::vector(sp800_38a::kCbc), sp800_38a::vector(sp800_38a::kCtr)};

// How a message is cut into updates (the lengths add up to 64).
const std::vector<int> kSplits[] = {
    {64}, {16, 48}, {0, 64}, {5, 11, 48}, {1, 15, 16, 32}, {33, 31}, {17, 17, 17, 13},
};

class ReinitUpdateTest : public vnrtest::QueueCheckedTest {
protected:
    void SetUp() override {
        QueueCheckedTest::SetUp();
        ctx = EVP_CIPHER_CTX_new();
        ASSERT_NE(nullptr, ctx);
    }
    void TearDown() override {
        EVP_CIPHER_CTX_free(ctx);
        EVP_CIPHER_free(cipher);
        QueueCheckedTest::TearDown();
    }
    // The key once, padding off, as a record layer sets its context up.
    // A fresh context keyed for name in the direction enc (padding off).
    void key(const char *name, int enc) {
        EVP_CIPHER_CTX_reset(ctx);
        EVP_CIPHER_free(cipher);
        cipher = nullptr;
        ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(nullptr, name, nullptr));
        ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, kKey.data(), nullptr, enc, nullptr));
        ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 0));
    }
    // One message from an IV-only re-init: the updates in the split, then
    // the final.
    static bytes message(EVP_CIPHER_CTX *c, int enc, const bytes &iv, const bytes &in, const std::vector<int> &split) {
        EXPECT_EQ(1, enc ? EVP_EncryptInit_ex2(c, nullptr, nullptr, iv.data(), nullptr)
                         : EVP_DecryptInit_ex2(c, nullptr, nullptr, iv.data(), nullptr));
        bytes out(in.size() + 32, 0xEE);
        size_t at = 0, done = 0;
        for (int n : split) {
            int l = -1;
            EXPECT_EQ(1, enc ? EVP_EncryptUpdate(c, out.data() + done, &l, in.data() + at, n)
                             : EVP_DecryptUpdate(c, out.data() + done, &l, in.data() + at, n));
            EXPECT_GE(l, 0);
            at += static_cast<size_t>(n);
            done += static_cast<size_t>(l);
        }
        int l = -1;
        EXPECT_EQ(1, enc ? EVP_EncryptFinal_ex(c, out.data() + done, &l) : EVP_DecryptFinal_ex(c, out.data() + done, &l));
        done += static_cast<size_t>(l);
        out.resize(done);
        return out;
    }
    EVP_CIPHER *cipher = nullptr;
    EVP_CIPHER_CTX *ctx = nullptr;
};

// Every split in both directions, each message after the last on the same
// context, gives the vector: the lean case and the general update agree on
// the bytes, the counts and the chaining value or counter they leave.
TEST_F(ReinitUpdateTest, EverySplitGivesTheVectorOnAReusedContext) {
    for (const Mode &m : kModes) {
        for (int enc : {1, 0}) {
            SCOPED_TRACE(std::string(m.name) + (enc ? " encrypt" : " decrypt"));
            key(m.name, enc);
            for (int round = 0; round < 2; round++) {
                for (const auto &split : kSplits) {
                    EXPECT_EQ(hex((enc ? m.cipher : kPlain).data(), 64),
                              hex(message(ctx, enc, m.iv, enc ? kPlain : m.cipher, split).data(), 64));
                }
            }
        }
    }
}

// A padded CBC decryption holds its last block back for the final: the
// update's count leaves it out, the final gives it without its padding.
TEST_F(ReinitUpdateTest, PaddedDecryptionHoldsTheLastBlockBack) {
    const Mode &cbc = kModes[0];
    key(cbc.name, 1);
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 1));
    const bytes sealed = message(ctx, 1, cbc.iv, kPlain, {64});
    ASSERT_EQ(80u, sealed.size());
    EXPECT_EQ(hex(cbc.cipher.data(), 64), hex(sealed.data(), 64));
    key(cbc.name, 0);
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(ctx, 1));
    for (const std::vector<int> &split : {std::vector<int>{80}, {16, 64}, {3, 77}, {64, 16}}) {
        ASSERT_EQ(1, EVP_DecryptInit_ex2(ctx, nullptr, nullptr, cbc.iv.data(), nullptr));
        bytes out(96);
        int a = -1, b = -1, c = -1;
        ASSERT_EQ(1, EVP_DecryptUpdate(ctx, out.data(), &a, sealed.data(), split[0]));
        ASSERT_EQ(1, EVP_DecryptUpdate(ctx, out.data() + a, &b, sealed.data() + split[0],
                                       split.size() > 1 ? split[1] : 0));
        EXPECT_EQ(64, a + b) << "the last whole block waits for the final";
        ASSERT_EQ(1, EVP_DecryptFinal_ex(ctx, out.data() + a + b, &c));
        EXPECT_EQ(0, c);
        EXPECT_EQ(hex(kPlain.data(), 64), hex(out.data(), 64));
    }
}

// A copy made with bytes buffered carries them: original and copy finish
// the message alike.
TEST_F(ReinitUpdateTest, CopyMidMessageFinishesAlike) {
    for (const Mode &m : kModes) {
        SCOPED_TRACE(m.name);
        key(m.name, 1);
        ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, nullptr, nullptr, m.iv.data(), nullptr));
        bytes head(32);
        int h = -1;
        ASSERT_EQ(1, EVP_EncryptUpdate(ctx, head.data(), &h, kPlain.data(), 21));
        EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_dup(ctx);
        ASSERT_NE(nullptr, copy);
        for (EVP_CIPHER_CTX *c : {copy, ctx}) {
            bytes out(head.begin(), head.begin() + h);
            out.resize(96);
            int l = -1, f = -1;
            ASSERT_EQ(1, EVP_EncryptUpdate(c, out.data() + h, &l, kPlain.data() + 21, 43));
            ASSERT_EQ(1, EVP_EncryptFinal_ex(c, out.data() + h + l, &f));
            ASSERT_EQ(64, h + l + f);
            EXPECT_EQ(hex(m.cipher.data(), 64), hex(out.data(), 64));
        }
        // Both go on with their next message.
        EXPECT_EQ(hex(m.cipher.data(), 64), hex(message(copy, 1, m.iv, kPlain, {48, 16}).data(), 64));
        EVP_CIPHER_CTX_free(copy);
    }
}

// XTS: one data unit per update (IEEE 1619, vector 2), again and again on
// the context, in both directions.
TEST_F(ReinitUpdateTest, XtsDataUnitsOnAReusedContext) {
    const bytes key2 = unhex("1111111111111111111111111111111122222222222222222222222222222222");
    const bytes tweak = unhex("33333333330000000000000000000000"), plain(32, 0x44);
    const std::string sealed = "c454185e6a16936e39334038acef838bfb186fff7480adc4289382ecd6d394f0";
    ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(nullptr, "AES-128-XTS", nullptr));
    for (int enc : {1, 0}) {
        SCOPED_TRACE(enc ? "encrypt" : "decrypt");
        ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, key2.data(), nullptr, enc, nullptr));
        const bytes in = enc ? plain : unhex(sealed);
        for (int round = 0; round < 3; round++) {
            const bytes out = message(ctx, enc, tweak, in, {32});
            EXPECT_EQ(enc ? sealed : hex(plain.data(), 32), hex(out.data(), out.size()));
        }
    }
}

// XTS makes a data unit's tweak when its IV is set.  On a reused context,
// after each change of key, IV or direction, and in a copy, every unit
// equals what a fresh context makes of the same key, IV and data: units of
// one block, of four, with a stolen partial block, and of the bulk form's
// length.
TEST_F(ReinitUpdateTest, XtsTweakFollowsEachKeyAndIvChange) {
    ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(nullptr, "AES-128-XTS", nullptr));
    const bytes ka = unhex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const bytes kb = unhex("fffefdfcfbfaf9f8f7f6f5f4f3f2f1f0222222222222222222222222222222ff");
    const bytes iv1 = unhex("33333333330000000000000000000000"), iv2 = unhex("9a785634120000000000000000000001");
    bytes data(1024);
    for (size_t i = 0; i < data.size(); i++) data[i] = static_cast<unsigned char>(7 * i + 3);
    const auto unit = [&](EVP_CIPHER_CTX *c, size_t len) {
        bytes out(len, 0xEE);
        int l = -1;
        EXPECT_EQ(1, EVP_CipherUpdate(c, out.data(), &l, data.data(), static_cast<int>(len)));
        EXPECT_EQ(static_cast<int>(len), l);
        return out;
    };
    const auto fresh = [&](const bytes &k, const bytes &iv, int enc, size_t len) {
        EVP_CIPHER_CTX *c = EVP_CIPHER_CTX_new();
        EXPECT_EQ(1, EVP_CipherInit_ex2(c, cipher, k.data(), iv.data(), enc, nullptr));
        bytes out = unit(c, len);
        EVP_CIPHER_CTX_free(c);
        return out;
    };
    struct Step {
        const char *what;
        const bytes *key, *iv;  // null: not given to this init
        int enc;
    };
    const Step steps[] = {
        {"key and IV", &ka, &iv1, 1},
        {"a new IV", nullptr, &iv2, 1},
        {"a new key, the IV kept", &kb, nullptr, 1},
        {"the first IV again", nullptr, &iv1, 1},
        {"key and IV to decrypt", &ka, &iv2, 0},
        {"a new IV to decrypt", nullptr, &iv1, 0},
        {"a new key to decrypt, the IV kept", &kb, nullptr, 0},
    };
    ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, nullptr, nullptr, 1, nullptr));
    const bytes *k = nullptr, *iv = nullptr;
    for (const Step &st : steps) {
        SCOPED_TRACE(st.what);
        ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, st.key ? st.key->data() : nullptr,
                                        st.iv ? st.iv->data() : nullptr, st.enc, nullptr));
        if (st.key) k = st.key;
        if (st.iv) iv = st.iv;
        for (size_t len : {16, 64, 17, 1024}) EXPECT_EQ(fresh(*k, *iv, st.enc, len), unit(ctx, len)) << len;
    }
    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_new();
    ASSERT_EQ(1, EVP_CIPHER_CTX_copy(copy, ctx));
    EXPECT_EQ(unit(ctx, 64), unit(copy, 64)) << "a copy";
    EVP_CIPHER_CTX_free(copy);
}

// An XTS key serves the direction it was given for: an IV-only re-init in
// the other direction leaves no usable key, so its update is refused with
// "no key set" and writes nothing (run the other way, the data key's
// schedule gave wrong bytes reported as success); a key given for that
// direction then works.  Both directions, AES and SM4.
TEST_F(ReinitUpdateTest, XtsKeyServesItsOwnDirection) {
    const bytes key2 = unhex("1111111111111111111111111111111122222222222222222222222222222222");
    const bytes tweak = unhex("33333333330000000000000000000000"), plain(32, 0x44);
    for (const char *name : {"AES-128-XTS", "SM4-XTS"}) {
        EVP_CIPHER_free(cipher);
        ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(nullptr, name, nullptr));
        ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, cipher, key2.data(), tweak.data(), 1, nullptr));
        bytes sealed(32);
        int l = -1;
        ASSERT_EQ(1, EVP_CipherUpdate(ctx, sealed.data(), &l, plain.data(), 32));
        for (int enc : {0, 1}) {
            SCOPED_TRACE(testing::Message() << name << (enc ? " encrypt" : " decrypt"));
            const bytes &in = enc ? plain : sealed, &want = enc ? sealed : plain;
            // Keyed for the other direction, re-initialised with an IV.
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key2.data(), nullptr, !enc, nullptr));
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, nullptr, tweak.data(), enc, nullptr));
            bytes out(32, 0xEE);
            l = 7;
            EXPECT_EQ(0, EVP_CipherUpdate(ctx, out.data(), &l, in.data(), 32));
            EXPECT_EQ((static_cast<uint32_t>(ERR_LIB_PROV) << 23) | PROV_R_NO_KEY_SET, ERR_peek_oldest_code());
            ERR_clear_queue();
            EXPECT_EQ(bytes(32, 0xEE), out) << "nothing written";
            ASSERT_EQ(1, EVP_CipherInit_ex2(ctx, nullptr, key2.data(), tweak.data(), enc, nullptr));
            ASSERT_EQ(1, EVP_CipherUpdate(ctx, out.data(), &l, in.data(), 32));
            EXPECT_EQ(want, out);
        }
    }
}

// The refusals around the re-init and the update keep their reasons.
TEST_F(ReinitUpdateTest, RefusalsKeepTheirReasons) {
    const Mode &cbc = kModes[0];
    unsigned char out[96];
    int l = 7;
    struct Case {
        const char *what;
        int (*step)(EVP_CIPHER_CTX *ctx, const bytes &iv, unsigned char *out, int *l);
        uint32_t code;  // the oldest error's library and reason
    };
    const auto prov_code = [](int reason) { return (static_cast<uint32_t>(ERR_LIB_PROV) << 23) | static_cast<uint32_t>(reason); };
    const Case cases[] = {
        {"negative length",
         [](EVP_CIPHER_CTX *c, const bytes &, unsigned char *o, int *n) {
             return EVP_EncryptUpdate(c, o, n, kPlain.data(), -16);
         },
         evp_code(EVP_R_INVALID_LENGTH)},
        {"update against the direction",
         [](EVP_CIPHER_CTX *c, const bytes &, unsigned char *o, int *n) {
             return EVP_DecryptUpdate(c, o, n, kPlain.data(), 16);
         },
         evp_code(EVP_R_INVALID_OPERATION)},
        {"IV-only re-init to decrypt, then an update on an encryption key",
         [](EVP_CIPHER_CTX *c, const bytes &iv, unsigned char *o, int *n) {
             if (EVP_DecryptInit_ex2(c, nullptr, nullptr, iv.data(), nullptr) != 1) return -1;
             return EVP_DecryptUpdate(c, o, n, kPlain.data(), 16);
         },
         prov_code(PROV_R_NO_KEY_SET)},
        {"IV length other than the cipher's",
         [](EVP_CIPHER_CTX *c, const bytes &iv, unsigned char *, int *) {
             size_t twelve = 12;
             VNR_PARAM p[] = {VNR_PARAM_make_size_t("ivlen", &twelve), VNR_PARAM_make_end()};
             return EVP_EncryptInit_ex2(c, nullptr, nullptr, iv.data(), p);
         },
         prov_code(PROV_R_INVALID_IV_LENGTH)},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        key(cbc.name, 1);
        ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, nullptr, nullptr, cbc.iv.data(), nullptr));
        std::memset(out, 0xEE, sizeof out);
        l = 7;
        EXPECT_EQ(0, k.step(ctx, cbc.iv, out, &l));
        EXPECT_EQ(k.code, ERR_peek_oldest_code());
        ERR_clear_queue();
        EXPECT_EQ(bytes(sizeof out, 0xEE), bytes(out, out + sizeof out)) << "nothing written";
        // The context serves the next message.
        EXPECT_EQ(hex(cbc.cipher.data(), 64), hex(message(ctx, 1, cbc.iv, kPlain, {5, 59}).data(), 64));
    }
    // A re-init without a cipher ever set.
    EVP_CIPHER_CTX *fresh = EVP_CIPHER_CTX_new();
    EXPECT_EQ(0, EVP_DecryptInit_ex2(fresh, nullptr, nullptr, cbc.iv.data(), nullptr));
    EXPECT_EQ(evp_code(EVP_R_NO_CIPHER_SET), take_error());
    EVP_CIPHER_CTX_free(fresh);
}

// A cipher without IV takes the IV-only re-init as one without IV.
TEST_F(ReinitUpdateTest, IvOnACipherWithoutIv) {
    key("AES-128-ECB", 1);
    const bytes in(kPlain.begin(), kPlain.begin() + 16);
    for (int round = 0; round < 2; round++)
        EXPECT_EQ("3ad77bb40d7a3660a89ecaf32466ef97", hex(message(ctx, 1, kModes[0].iv, in, {7, 9}).data(), 16));
}

// An outside provider's table may list the numbers of the int updates and
// of the IV-only re-init: the front end never calls them, every update goes
// to the provider's update and every re-init to its init.
TEST_F(ReinitUpdateTest, OutsideProviderUpdateIsTheUpdateEntry) {
    VNR_PROVIDER *prov = load(nullptr, kName, provider_init);
    ASSERT_NE(nullptr, prov);
    observed() = Observed();
    ASSERT_NE(nullptr, cipher = EVP_CIPHER_fetch(nullptr, "TOY16", nullptr));
    ASSERT_EQ(1, EVP_EncryptInit_ex2(ctx, cipher, kKey.data(), kModes[0].iv.data(), nullptr));
    EVP_CIPHER_CTX *copy = EVP_CIPHER_CTX_dup(ctx);
    ASSERT_NE(nullptr, copy);
    unsigned char out[64];
    int l = -1;
    for (EVP_CIPHER_CTX *c : {ctx, ctx, copy}) {
        ASSERT_EQ(1, EVP_EncryptInit_ex2(c, nullptr, nullptr, kModes[0].iv.data(), nullptr));
        ASSERT_EQ(1, EVP_EncryptUpdate(c, out, &l, kPlain.data(), 32));
        EXPECT_EQ(32, l);
    }
    EXPECT_EQ(3u, observed().update_calls);
    EXPECT_EQ(48u, observed().last_update_outsize) << "the input and a block";
    EXPECT_EQ(0u, observed().update_int_calls);
    EXPECT_EQ(0u, observed().iv_init_calls);
    EXPECT_EQ(0u, observed().update_area_calls);
    EXPECT_EQ(4u, observed().init_calls) << "the keyed init and the three re-inits";
    EVP_CIPHER_CTX_free(copy);
    EVP_CIPHER_CTX_free(ctx);
    ctx = nullptr;
    EVP_CIPHER_free(cipher);
    cipher = nullptr;
    VNR_PROVIDER_unload(prov);
}

}  // namespace

// A record made by the legacy method functions is never the context's
// fetched provider record: its IV-only re-init takes the general path and
// the record's own steps, and gives SP 800-38A F.2.1 on each reuse.
TEST_F(ReinitUpdateTest, LegacyMethodRecordTakesTheGeneralReinit) {
    EVP_CIPHER *glue = EVP_CIPHER_meth_dup(EVP_aes_128_cbc());
    ASSERT_NE(nullptr, glue);
    EVP_CIPHER_CTX *legacy = EVP_CIPHER_CTX_new();
    ASSERT_NE(nullptr, legacy);
    ASSERT_EQ(1, EVP_EncryptInit_ex(legacy, glue, nullptr, kKey.data(), nullptr));
    ASSERT_EQ(1, EVP_CIPHER_CTX_set_padding(legacy, 0));
    const Mode &cbc = kModes[0];
    for (int round = 0; round < 2; round++) {
        ASSERT_EQ(1, EVP_EncryptInit_ex2(legacy, nullptr, nullptr, cbc.iv.data(), nullptr));
        unsigned char out[64];
        int l1 = -1, l2 = -1;
        ASSERT_EQ(1, EVP_EncryptUpdate(legacy, out, &l1, kPlain.data(), 64));
        ASSERT_EQ(1, EVP_EncryptFinal_ex(legacy, out + l1, &l2));
        EXPECT_EQ(64, l1 + l2);
        EXPECT_EQ(cbc.cipher, bytes(out, out + 64)) << "round " << round;
    }
    EVP_CIPHER_CTX_free(legacy);
    EVP_CIPHER_meth_free(glue);
}

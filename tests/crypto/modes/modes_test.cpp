// The generic 128-bit modes (CBC, CFB, OFB, CTR) over the AES block
// function: the properties the callers rely on.  Published vectors are in
// mode_vectors_test.cpp, agreement with an independent library on random
// input in mode_diff_test.cpp.

#include "../aes/aes_paths.h"

#include "dravik/aes.h"
#include "dravik/modes.h"
#include "stack_scan.h"

#include <cstring>
#include <functional>

namespace {

using namespace vnrtest::aes;

const bytes kKey = hex("2b7e151628aed2a6abf7158809cf4f3c");

struct ModesTest : ::testing::Test {
    void SetUp() override {
        ASSERT_EQ(0, AES_set_encrypt_key(kKey.data(), 128, &ek));
        ASSERT_EQ(0, AES_set_decrypt_key(kKey.data(), 128, &dk));
    }
    AES_KEY ek, dk;
    std::mt19937 rng{8101};
};

block128_f enc_block() { return vnr_aes_encrypt_block; }
block128_f dec_block() { return vnr_aes_decrypt_block; }

// A 32-bit-counter stream function over AES that records its calls.
std::vector<size_t> g_ctr32_calls;
void ctr32_aes(const unsigned char *in, unsigned char *out, size_t blocks, const void *key, const unsigned char ivec[16]) {
    g_ctr32_calls.push_back(blocks);
    unsigned char c[16], ks[16];
    std::memcpy(c, ivec, 16);
    for (size_t b = 0; b < blocks; ++b, in += 16, out += 16) {
        vnr_aes_encrypt_block(c, ks, key);
        for (int i = 0; i < 16; ++i) out[i] = in[i] ^ ks[i];
        for (int i = 15; i >= 12 && ++c[i] == 0; --i) {
        }
    }
}

// A stream mode as one call over (in, out, len) with its carried state.
struct Stream {
    bytes iv, ecount = bytes(16);
    int num = 0;
    unsigned unum = 0;
};
using StreamCall = std::function<void(const AES_KEY &, const unsigned char *, unsigned char *, size_t, Stream &)>;

struct NamedStream {
    const char *name;
    StreamCall call;
};

std::vector<NamedStream> stream_modes() {
    return {
        {"cfb128 enc", [](const AES_KEY &k, const unsigned char *i, unsigned char *o, size_t n, Stream &s) {
             CRYPTO_cfb128_encrypt(i, o, n, &k, s.iv.data(), &s.num, 1, enc_block());
         }},
        {"cfb128 dec", [](const AES_KEY &k, const unsigned char *i, unsigned char *o, size_t n, Stream &s) {
             CRYPTO_cfb128_encrypt(i, o, n, &k, s.iv.data(), &s.num, 0, enc_block());
         }},
        {"ofb128", [](const AES_KEY &k, const unsigned char *i, unsigned char *o, size_t n, Stream &s) {
             CRYPTO_ofb128_encrypt(i, o, n, &k, s.iv.data(), &s.num, enc_block());
         }},
        {"ctr128", [](const AES_KEY &k, const unsigned char *i, unsigned char *o, size_t n, Stream &s) {
             CRYPTO_ctr128_encrypt(i, o, n, &k, s.iv.data(), s.ecount.data(), &s.unum, enc_block());
         }},
        {"ctr32", [](const AES_KEY &k, const unsigned char *i, unsigned char *o, size_t n, Stream &s) {
             CRYPTO_ctr128_encrypt_ctr32(i, o, n, &k, s.iv.data(), s.ecount.data(), &s.unum, ctr32_aes);
         }},
    };
}

TEST_F(ModesTest, StreamModesSplitAnywhereEqualOneCall) {
    const bytes data = random_bytes(rng, 75), iv = random_bytes(rng, 16);
    for (const auto &m : stream_modes()) {
        SCOPED_TRACE(m.name);
        Stream whole{iv};
        bytes one(data.size());
        m.call(ek, data.data(), one.data(), data.size(), whole);
        for (size_t a = 0; a <= data.size(); a += 3)
            for (size_t b = a; b <= data.size(); b += 7) {
                Stream s{iv};
                bytes out(data.size());
                m.call(ek, data.data(), out.data(), a, s);
                m.call(ek, data.data() + a, out.data() + a, b - a, s);
                // The last piece in place.
                std::memcpy(out.data() + b, data.data() + b, data.size() - b);
                m.call(ek, out.data() + b, out.data() + b, data.size() - b, s);
                ASSERT_EQ(one, out) << "split at " << a << ", " << b;
                EXPECT_EQ(whole.iv, s.iv);
                EXPECT_EQ(whole.num, s.num);
                EXPECT_EQ(whole.unum, s.unum);
            }
        // Nothing to do: nothing changes, the position is written back.
        Stream s{iv};
        s.num = 5;
        s.unum = 5;
        m.call(ek, data.data(), nullptr, 0, s);
        EXPECT_EQ(iv, s.iv);
        EXPECT_EQ(5, s.num);
        EXPECT_EQ(5u, s.unum);
    }
}

TEST_F(ModesTest, BrokenPositionStopsCfbAndOfb) {
    const bytes data(32, 0x41);
    for (int bad : {-1, -7, 16}) {
        bytes iv(16, 3), out(32, 0xEE);
        int num = bad;
        CRYPTO_cfb128_encrypt(data.data(), out.data(), 32, &ek, iv.data(), &num, 1, enc_block());
        EXPECT_EQ(-1, num);
        num = bad;
        CRYPTO_ofb128_encrypt(data.data(), out.data(), 32, &ek, iv.data(), &num, enc_block());
        EXPECT_EQ(-1, num);
        EXPECT_EQ(bytes(32, 0xEE), out);
        EXPECT_EQ(bytes(16, 3), iv);
    }
}

// A 32-bit counter at FF FF FF FE over three blocks: two blocks up to the
// wrap, one after it, byte 11 carried into; the same as the 128-bit counter.
TEST_F(ModesTest, Ctr32SplitsAtTheWrapAndCarries) {
    bytes iv = hex("000102030405060708090a0bfffffffe");
    const bytes data = random_bytes(rng, 48);
    bytes a(48), b(48), ecount(16), ecount2(16);
    unsigned n1 = 0, n2 = 0;
    bytes iv1 = iv, iv2 = iv;
    g_ctr32_calls.clear();
    CRYPTO_ctr128_encrypt_ctr32(data.data(), a.data(), 48, &ek, iv1.data(), ecount.data(), &n1, ctr32_aes);
    EXPECT_EQ((std::vector<size_t>{2, 1}), g_ctr32_calls);
    EXPECT_EQ(hex("000102030405060708090a0c00000001"), iv1);
    CRYPTO_ctr128_encrypt(data.data(), b.data(), 48, &ek, iv2.data(), ecount2.data(), &n2, enc_block());
    EXPECT_EQ(b, a);
    EXPECT_EQ(iv2, iv1);
    // The 128-bit counter carries through all sixteen bytes and wraps.
    bytes top(16, 0xff);
    unsigned n3 = 0;
    CRYPTO_ctr128_encrypt(data.data(), b.data(), 16, &ek, top.data(), ecount2.data(), &n3, enc_block());
    EXPECT_EQ(bytes(16, 0), top);
}

TEST_F(ModesTest, Cfb1WritesOnlyTheBitsCounted) {
    bytes iv(16, 7), in = {0xE0}, out = {0x1F};
    CRYPTO_cfb128_1_encrypt(in.data(), out.data(), 3, &ek, iv.data(), nullptr, 1, enc_block());
    EXPECT_EQ(0x1F, out[0] & 0x1F);
    // The three bits decrypt back.
    bytes iv2(16, 7), back = {0x00};
    CRYPTO_cfb128_1_encrypt(out.data(), back.data(), 3, &ek, iv2.data(), nullptr, 0, enc_block());
    EXPECT_EQ(0xE0, back[0]);
    EXPECT_EQ(iv, iv2);
}

TEST_F(ModesTest, CbcDecryptInPlaceEqualsOutOfPlace) {
    const bytes data = random_bytes(rng, 80), iv = random_bytes(rng, 16);
    bytes c(80), iv1 = iv;
    CRYPTO_cbc128_encrypt(data.data(), c.data(), 80, &ek, iv1.data(), enc_block());
    EXPECT_EQ(bytes(c.end() - 16, c.end()), iv1);
    bytes p(80), q = c, ivp = iv, ivq = iv;
    CRYPTO_cbc128_decrypt(c.data(), p.data(), 80, &dk, ivp.data(), dec_block());
    CRYPTO_cbc128_decrypt(q.data(), q.data(), 80, &dk, ivq.data(), dec_block());
    EXPECT_EQ(data, p);
    EXPECT_EQ(data, q);
    EXPECT_EQ(iv1, ivp);
    EXPECT_EQ(iv1, ivq);
}

// A partial last block: encryption pads it with zeros and writes a whole
// block, decryption reads a whole block and writes the partial one.
// In place, each decrypted block passes through a temporary that is wiped:
// no block output is left in the stack (two whole blocks and a partial one).
TEST_F(ModesTest, CbcDecryptLeavesNoBlockOnTheStack) {
    bytes data(48), iv(16, 0x11);  // the partial block is read whole
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
    EXPECT_FALSE(vnrtest::ScanBlock::leaves_output(
        [&] { CRYPTO_cbc128_decrypt(data.data(), data.data(), 40, nullptr, iv.data(), vnrtest::ScanBlock::block); }));
    EXPECT_EQ(3u, vnrtest::ScanBlock::calls);
}

TEST_F(ModesTest, CbcPartialLastBlock) {
    const bytes data = random_bytes(rng, 20);
    bytes padded = data;
    padded.resize(32, 0);
    bytes iv(16, 9), iv2(16, 9), c(32), c2(32);
    CRYPTO_cbc128_encrypt(data.data(), c.data(), 20, &ek, iv.data(), enc_block());
    CRYPTO_cbc128_encrypt(padded.data(), c2.data(), 32, &ek, iv2.data(), enc_block());
    EXPECT_EQ(c2, c);
    EXPECT_EQ(iv2, iv);
    for (bool in_place : {false, true}) {
        bytes ivd(16, 9), p = in_place ? c : bytes(32, 0xEE);
        CRYPTO_cbc128_decrypt(in_place ? p.data() : c.data(), p.data(), 20, &dk, ivd.data(), dec_block());
        EXPECT_EQ(data, bytes(p.begin(), p.begin() + 20));
        if (!in_place) {
            EXPECT_EQ(bytes(12, 0xEE), bytes(p.begin() + 20, p.end()));
        }
        EXPECT_EQ(bytes(c.end() - 16, c.end()), ivd);
    }
    bytes untouched(16, 4);
    CRYPTO_cbc128_encrypt(data.data(), c.data(), 0, &ek, untouched.data(), enc_block());
    CRYPTO_cbc128_decrypt(data.data(), c.data(), 0, &dk, untouched.data(), dec_block());
    EXPECT_EQ(bytes(16, 4), untouched);
}

}  // namespace

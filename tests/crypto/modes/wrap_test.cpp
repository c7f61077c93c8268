// Key wrap (RFC 3394) and key wrap with padding (RFC 5649) over AES.

#include "../aes/aes_paths.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include <cstring>

namespace {

using namespace vnrtest::aes;

struct Keys {
    explicit Keys(const bytes &kek) {
        EXPECT_EQ(0, AES_set_encrypt_key(kek.data(), static_cast<int>(kek.size() * 8), &e));
        EXPECT_EQ(0, AES_set_decrypt_key(kek.data(), static_cast<int>(kek.size() * 8), &d));
    }
    AES_KEY e, d;
};

struct WrapCase {
    const char *kek, *data, *wrapped;
};
// RFC 3394 section 4.
const WrapCase kRfc3394[] = {
    {"000102030405060708090A0B0C0D0E0F", "00112233445566778899AABBCCDDEEFF",
     "1FA68B0A8112B447AEF34BD8FB5A7B829D3E862371D2CFE5"},
    {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF",
     "96778B25AE6CA435F92B5B97C050AED2468AB8A17AD84E5D"},
    {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F", "00112233445566778899AABBCCDDEEFF",
     "64E8C3F9CE0F5BA263E9777905818A2A93C8191E7D6E8AE7"},
    {"000102030405060708090A0B0C0D0E0F1011121314151617", "00112233445566778899AABBCCDDEEFF0001020304050607",
     "031D33264E15D33268F24EC260743EDCE1C6C7DDEE725A936BA814915C6762D2"},
    {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     "00112233445566778899AABBCCDDEEFF0001020304050607",
     "A8F9BC1612C68B3FF6E6F4FBE30E71E4769C8B80A32CB8958CD5D17D6B254DA1"},
    {"000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F",
     "00112233445566778899AABBCCDDEEFF000102030405060708090A0B0C0D0E0F",
     "28C9F404C4B810F4CBCCB35CFB87F8263F5786E2D80ED326CBC7F0E71A99F43BFB988B9B7A02DD21"},
};
// RFC 5649 section 6.
const WrapCase kRfc5649[] = {
    {"5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8", "c37b7e6492584340bed12207808941155068f738",
     "138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"},
    {"5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8", "466f7250617369", "afbeb0f07dfbf5419200f2ccb50bb24f"},
};

TEST(KeyWrap, Rfc3394Section4) {
    for (const auto &c : kRfc3394) {
        SCOPED_TRACE(c.wrapped);
        Keys k(hex(c.kek));
        const bytes data = hex(c.data), want = hex(c.wrapped);
        bytes out(want.size());
        ASSERT_EQ(want.size(), CRYPTO_128_wrap_key(&k.e, nullptr, out.data(), data.data(), data.size(),
                                                   vnr_aes_encrypt_block));
        EXPECT_EQ(want, out);
        bytes back(data.size());
        ASSERT_EQ(data.size(), CRYPTO_128_unwrap_key(&k.d, nullptr, back.data(), want.data(), want.size(),
                                                     vnr_aes_decrypt_block));
        EXPECT_EQ(data, back);
        // In place, and through the AES bindings.
        bytes io = data;
        io.resize(want.size());
        EXPECT_EQ(static_cast<int>(want.size()),
                  AES_wrap_key(&k.e, nullptr, io.data(), io.data(), static_cast<unsigned>(data.size())));
        EXPECT_EQ(want, io);
        EXPECT_EQ(static_cast<int>(data.size()),
                  AES_unwrap_key(&k.d, nullptr, io.data(), io.data(), static_cast<unsigned>(want.size())));
        EXPECT_EQ(data, bytes(io.begin(), io.begin() + data.size()));
    }
}

TEST(KeyWrap, Rfc5649Section6) {
    for (const auto &c : kRfc5649) {
        SCOPED_TRACE(c.wrapped);
        Keys k(hex(c.kek));
        const bytes data = hex(c.data), want = hex(c.wrapped);
        bytes out(want.size());
        ASSERT_EQ(want.size(), CRYPTO_128_wrap_key_pad(&k.e, nullptr, out.data(), data.data(), data.size(),
                                                       vnr_aes_encrypt_block));
        EXPECT_EQ(want, out);
        bytes back(want.size());
        ASSERT_EQ(data.size(), CRYPTO_128_unwrap_key_pad(&k.d, nullptr, back.data(), want.data(), want.size(),
                                                         vnr_aes_decrypt_block));
        EXPECT_EQ(data, bytes(back.begin(), back.begin() + data.size()));
        bytes io = data;
        io.resize(want.size());
        ASSERT_EQ(want.size(), CRYPTO_128_wrap_key_pad(&k.e, nullptr, io.data(), io.data(), data.size(),
                                                       vnr_aes_encrypt_block));
        EXPECT_EQ(want, io);
        ASSERT_EQ(data.size(), CRYPTO_128_unwrap_key_pad(&k.d, nullptr, io.data(), io.data(), io.size(),
                                                         vnr_aes_decrypt_block));
        EXPECT_EQ(data, bytes(io.begin(), io.begin() + data.size()));
    }
}

TEST(KeyWrap, LengthLimits) {
    Keys k(bytes(16, 1));
    bytes in(64, 2), out(80, 0xEE);
    auto wrap = [&](size_t n) { return CRYPTO_128_wrap_key(&k.e, nullptr, out.data(), in.data(), n, vnr_aes_encrypt_block); };
    auto unwrap = [&](size_t n) { return CRYPTO_128_unwrap_key(&k.d, nullptr, out.data(), in.data(), n, vnr_aes_decrypt_block); };
    auto wrap_pad = [&](size_t n) { return CRYPTO_128_wrap_key_pad(&k.e, nullptr, out.data(), in.data(), n, vnr_aes_encrypt_block); };
    auto unwrap_pad = [&](size_t n) { return CRYPTO_128_unwrap_key_pad(&k.d, nullptr, out.data(), in.data(), n, vnr_aes_decrypt_block); };
    EXPECT_EQ(0u, wrap(0));
    EXPECT_EQ(0u, wrap(8));
    EXPECT_EQ(0u, wrap(17));
    EXPECT_EQ(0u, unwrap(0));
    EXPECT_EQ(0u, unwrap(7));
    EXPECT_EQ(0u, unwrap(16));
    EXPECT_EQ(0u, unwrap(25));
    EXPECT_EQ(0u, wrap_pad(0));
    EXPECT_EQ(0u, unwrap_pad(8));
    EXPECT_EQ(0u, unwrap_pad(20));
    EXPECT_EQ(bytes(80, 0xEE), out);  // refusals write nothing
    EXPECT_EQ(24u, wrap(16));
    EXPECT_EQ(16u, wrap_pad(1));
    EXPECT_EQ(16u, wrap_pad(8));
    EXPECT_EQ(24u, wrap_pad(9));
    EXPECT_EQ(72u, wrap_pad(64));
}

// A failed check leaves zeros over the whole output range it owns.
TEST(KeyWrap, FailedChecksLeaveZeros) {
    Keys k(bytes(16, 1)), other(bytes(16, 2));
    const bytes data(32, 0x5C);
    bytes wrapped(40);
    ASSERT_EQ(40u, CRYPTO_128_wrap_key(&k.e, nullptr, wrapped.data(), data.data(), 32, vnr_aes_encrypt_block));
    bytes out(32, 0xEE);
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key(&other.d, nullptr, out.data(), wrapped.data(), 40, vnr_aes_decrypt_block));
    EXPECT_EQ(bytes(32, 0), out);
    const unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    out.assign(32, 0xEE);
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key(&k.d, iv, out.data(), wrapped.data(), 40, vnr_aes_decrypt_block));
    EXPECT_EQ(bytes(32, 0), out);
    // With padding, the whole input length is wiped.
    bytes pw(40);
    ASSERT_EQ(40u, CRYPTO_128_wrap_key_pad(&k.e, nullptr, pw.data(), data.data(), 30, vnr_aes_encrypt_block));
    bytes pout(40, 0xEE);
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key_pad(&other.d, nullptr, pout.data(), pw.data(), 40, vnr_aes_decrypt_block));
    EXPECT_EQ(bytes(40, 0), pout);
}

// The padded unwrap checks the length field and the padding: AIV values
// and padded data wrapped with the plain rounds (or, for one block, one
// encryption) that a correct sender would never produce.
TEST(KeyWrap, PaddedUnwrapRejectsBadLengthsAndPadding) {
    Keys k(bytes(24, 3));
    auto wrap_raw = [&](uint32_t mli, const bytes &padded) {
        unsigned char aiv[8] = {0xA6, 0x59, 0x59, 0xA6, static_cast<unsigned char>(mli >> 24),
                                static_cast<unsigned char>(mli >> 16), static_cast<unsigned char>(mli >> 8),
                                static_cast<unsigned char>(mli)};
        bytes out(padded.size() + 8);
        if (padded.size() == 8) {
            std::memcpy(out.data(), aiv, 8);
            std::memcpy(out.data() + 8, padded.data(), 8);
            AES_encrypt(out.data(), out.data(), &k.e);
        } else {
            EXPECT_EQ(out.size(), CRYPTO_128_wrap_key(&k.e, aiv, out.data(), padded.data(), padded.size(),
                                                      vnr_aes_encrypt_block));
        }
        return out;
    };
    auto unwrap = [&](const bytes &w) {
        bytes out(w.size(), 0xEE);
        size_t r = CRYPTO_128_unwrap_key_pad(&k.d, nullptr, out.data(), w.data(), w.size(), vnr_aes_decrypt_block);
        if (r == 0) {
            EXPECT_EQ(bytes(w.size(), 0), out);
        }
        return r;
    };
    const bytes two(16, 0x11);  // n = 2 data halves
    bytes tail_pad = two;
    tail_pad[15] = 0;
    EXPECT_EQ(16u, unwrap(wrap_raw(16, two)));
    EXPECT_EQ(15u, unwrap(wrap_raw(15, tail_pad)));
    EXPECT_EQ(9u, unwrap(wrap_raw(9, bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(0u, unwrap(wrap_raw(0, two)));   // length 0
    EXPECT_EQ(0u, unwrap(wrap_raw(17, two)));  // above 8 n
    EXPECT_EQ(0u, unwrap(wrap_raw(8, two)));   // at 8 (n - 1)
    EXPECT_EQ(0u, unwrap(wrap_raw(15, two)));  // a non-zero padding byte
    const bytes one = {1, 2, 3, 0, 0, 0, 0, 0};  // a single block
    EXPECT_EQ(3u, unwrap(wrap_raw(3, one)));
    EXPECT_EQ(0u, unwrap(wrap_raw(9, one)));
    EXPECT_EQ(0u, unwrap(wrap_raw(0, one)));
    EXPECT_EQ(0u, unwrap(wrap_raw(2, one)));
}

// A caller's check value: only its first four bytes count.
TEST(KeyWrap, PaddedCheckValueUsesFourBytes) {
    Keys k(bytes(16, 4));
    const bytes data(20, 0x77);
    const unsigned char icv1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, icv2[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    bytes w1(32), w2(32), out(32);
    CRYPTO_128_wrap_key_pad(&k.e, icv1, w1.data(), data.data(), 20, vnr_aes_encrypt_block);
    CRYPTO_128_wrap_key_pad(&k.e, icv2, w2.data(), data.data(), 20, vnr_aes_encrypt_block);
    EXPECT_EQ(w1, w2);
    EXPECT_EQ(20u, CRYPTO_128_unwrap_key_pad(&k.d, icv2, out.data(), w1.data(), 32, vnr_aes_decrypt_block));
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key_pad(&k.d, nullptr, out.data(), w1.data(), 32, vnr_aes_decrypt_block));
}

}  // namespace

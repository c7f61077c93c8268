// Key wrap (RFC 3394) and key wrap with padding (RFC 5649) over AES: the
// RFCs' examples, NIST CAVP and Wycheproof vectors, and the edges.

#include "../aes/aes_paths.h"
#include "vectors.h"

#include "dravik/aes.h"
#include "dravik/modes.h"

#include <cstring>

namespace {

using namespace vnrtest::aes;
namespace vec = vnrtest::vectors;

// Hex strings: the key-encryption key, the key to wrap and the expected result. With padding, the
// data is filled up to a multiple of 8 and grows by 8, so 20 bytes become 32 and 7 bytes become
// 16, a single AES block.
struct WrapCase {
    const char *kek, *data, *wrapped;
};
// RFC 5649 section 6.
const WrapCase kRfc5649[] = {
    {"5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8", "c37b7e6492584340bed12207808941155068f738",
     "138bdeaa9b8fa7fc61f97742e72248ee5ae6ae5360d1ae6a5f54f373fa543b6a"},
    {"5840df6e29b02af1ab493b705bf16ea1ae8338f4dcc176a8", "466f7250617369", "afbeb0f07dfbf5419200f2ccb50bb24f"},
};

// Checks one vector in both directions. Wrapping runs on the encryption schedule k.e and
// unwrapping on the decryption schedule k.d; the null argument selects the default check value. An
// ASSERT that fails here leaves this helper but not the test that called it.
void check_wrap(const bytes &kek, const bytes &data, const bytes &wrapped, bool padded) {
    Keys k(kek);
    bytes out(wrapped.size() + 8);
    auto wrap = padded ? CRYPTO_128_wrap_key_pad : CRYPTO_128_wrap_key;
    auto unwrap = padded ? CRYPTO_128_unwrap_key_pad : CRYPTO_128_unwrap_key;
    // The functions return the number of bytes written, 0 meaning refusal. The length is asserted
    // before the bytes are compared, so a refusal is reported as such and not as a content
    // mismatch.
    ASSERT_EQ(wrapped.size(), wrap(&k.e, nullptr, out.data(), data.data(), data.size(), vnr_aes_encrypt_block));
    EXPECT_EQ(wrapped, bytes(out.begin(), out.begin() + wrapped.size()));
    ASSERT_EQ(data.size(), unwrap(&k.d, nullptr, out.data(), wrapped.data(), wrapped.size(), vnr_aes_decrypt_block));
    EXPECT_EQ(data, bytes(out.begin(), out.begin() + data.size()));
}

// RFC 3394 section 4, also in place and through the AES bindings.
TEST(KeyWrap, Rfc3394Section4) {
    vec::run_botan("botan/keywrap/rfc3394.vec", {.keys = {{"Key"}, {"KEK"}, {"Output"}}},
                   [](const vec::botan_record &r) {
                       const bytes data = r.bytes("Key"), want = r.bytes("Output");
                       check_wrap(r.bytes("KEK"), data, want, false);
                       Keys k(r.bytes("KEK"));
                       bytes io = data;
                       // In place, the result is 8 bytes longer than the input, so the buffer must
                       // be enlarged before the call, while the length passed stays that of the
                       // data.
                       io.resize(want.size());
                       EXPECT_EQ(static_cast<int>(want.size()),
                                 AES_wrap_key(&k.e, nullptr, io.data(), io.data(), static_cast<unsigned>(data.size())));
                       EXPECT_EQ(want, io);
                       // Unwrapping in place leaves the shorter result at the front of io; the 8
                       // bytes after it are not part of the key and are left out of the
                       // comparison.
                       EXPECT_EQ(static_cast<int>(data.size()),
                                 AES_unwrap_key(&k.d, nullptr, io.data(), io.data(), static_cast<unsigned>(want.size())));
                       EXPECT_EQ(data, bytes(io.begin(), io.begin() + data.size()));
                   });
}

TEST(KeyWrap, NistVectors) {
    vec::run_botan("botan/keywrap/nist_key_wrap.vec", {.keys = {{"Input"}, {"Key"}, {"Output"}}},
                   [](const vec::botan_record &r) {
                       const bytes data = r.bytes("Input");
                       // The group name tells plain wrap from padded wrap. An 8-byte input is
                       // regular with padding, so the exception is for the plain group alone.
                       if (r.group() == "KW" && data.size() < 16) {
                           // RFC 3394 wraps two 64-bit blocks at least; a
                           // single one is refused (in both directions).
                           Keys k(r.bytes("Key"));
                           const bytes w = r.bytes("Output");
                           bytes out(32);
                           EXPECT_EQ(0u, CRYPTO_128_wrap_key(&k.e, nullptr, out.data(), data.data(), data.size(),
                                                             vnr_aes_encrypt_block));
                           EXPECT_EQ(0u, CRYPTO_128_unwrap_key(&k.d, nullptr, out.data(), w.data(), w.size(),
                                                               vnr_aes_decrypt_block));
                           // Ends this record only; the lambda is called again for the next one.
                           return;
                       }
                       check_wrap(r.bytes("Key"), data, r.bytes("Output"), r.group() == "KWP");
                   });
}

// Wrapped keys that fail their integrity or padding checks.
TEST(KeyWrap, NistInvalidVectors) {
    vec::run_botan("botan/keywrap/nist_key_wrap_invalid.vec", {.keys = {{"Key"}, {"Input"}}},
                   [](const vec::botan_record &r) {
                       Keys k(r.bytes("Key"));
                       const bytes in = r.bytes("Input");
                       // The fill value tells bytes that were never written (0xEE) from bytes that
                       // were wiped (0), so the loop below notices any other content.
                       bytes out(in.size(), 0xEE);
                       auto unwrap = r.group() == "KWP" ? CRYPTO_128_unwrap_key_pad : CRYPTO_128_unwrap_key;
                       EXPECT_EQ(0u, unwrap(&k.d, nullptr, out.data(), in.data(), in.size(), vnr_aes_decrypt_block));
                       // The wrap checks leave nothing of the unverified key.
                       for (unsigned char c : out) ASSERT_TRUE(c == 0 || c == 0xEE);
                   });
}

// Unwraps first for every verdict, then judges the returned length by the result the case expects.
void check_wycheproof_wrap(const vec::wycheproof_case &c, bool padded) {
    Keys k(c.bytes("key"));
    const bytes msg = c.bytes("msg"), ct = c.bytes("ct");
    auto wrap = padded ? CRYPTO_128_wrap_key_pad : CRYPTO_128_wrap_key;
    auto unwrap = padded ? CRYPTO_128_unwrap_key_pad : CRYPTO_128_unwrap_key;
    // Both directions write into this buffer, and the ct of an invalid case need not fit the
    // length of msg, so it is sized by the longer of the two with room to spare.
    bytes out(std::max(msg.size(), ct.size()) + 16);
    const size_t got = unwrap(&k.d, nullptr, out.data(), ct.data(), ct.size(), vnr_aes_decrypt_block);
    switch (c.result()) {
        case vec::expected::valid:
            ASSERT_EQ(msg.size(), got);
            EXPECT_EQ(msg, bytes(out.begin(), out.begin() + got));
            // Wrapping has no random input, so a valid case must also reproduce ct byte for byte.
            ASSERT_EQ(ct.size(), wrap(&k.e, nullptr, out.data(), msg.data(), msg.size(), vnr_aes_encrypt_block));
            EXPECT_EQ(ct, bytes(out.begin(), out.begin() + ct.size()));
            break;
        case vec::expected::invalid:
            // A refusal is a returned length of 0, which no successful unwrap gives, as empty keys
            // cannot be wrapped.
            EXPECT_EQ(0u, got);
            break;
        case vec::expected::acceptable:
            // Either way; a result must be the message.
            if (got) {
                EXPECT_EQ(msg, bytes(out.begin(), out.begin() + got));
            }
            break;
    }
}

TEST(KeyWrap, WycheproofAesWrap) {
    vec::run_wycheproof("wycheproof/aes_wrap_test.json", {.algorithm = "AES-WRAP"},
                        [](const vec::wycheproof_case &c) { check_wycheproof_wrap(c, false); });
}

TEST(KeyWrap, WycheproofAesKwp) {
    vec::run_wycheproof("wycheproof/aes_kwp_test.json", {.algorithm = "AES-KWP"},
                        [](const vec::wycheproof_case &c) { check_wycheproof_wrap(c, true); });
}

TEST(KeyWrap, Rfc5649Section6) {
    for (const auto &c : kRfc5649) {
        SCOPED_TRACE(c.wrapped);
        Keys k(hex(c.kek));
        const bytes data = hex(c.data), want = hex(c.wrapped);
        // Exactly the size of the result, with no spare bytes: 32 for the 20-byte key and 16 for
        // the 7-byte one.
        bytes out(want.size());
        ASSERT_EQ(want.size(), CRYPTO_128_wrap_key_pad(&k.e, nullptr, out.data(), data.data(), data.size(),
                                                       vnr_aes_encrypt_block));
        EXPECT_EQ(want, out);
        bytes back(want.size());
        ASSERT_EQ(data.size(), CRYPTO_128_unwrap_key_pad(&k.d, nullptr, back.data(), want.data(), want.size(),
                                                         vnr_aes_decrypt_block));
        EXPECT_EQ(data, bytes(back.begin(), back.begin() + data.size()));
        // The same once more with input and output in one buffer. The length passed to wrap is
        // data.size(), so the zeros added by resize are not counted as key bytes.
        bytes io = data;
        io.resize(want.size());
        ASSERT_EQ(want.size(), CRYPTO_128_wrap_key_pad(&k.e, nullptr, io.data(), io.data(), data.size(),
                                                       vnr_aes_encrypt_block));
        EXPECT_EQ(want, io);
        // Takes the full wrapped length; the original length, 20 or 7, has to come back out of the
        // wrapped data.
        ASSERT_EQ(data.size(), CRYPTO_128_unwrap_key_pad(&k.d, nullptr, io.data(), io.data(), io.size(),
                                                         vnr_aes_decrypt_block));
        EXPECT_EQ(data, bytes(io.begin(), io.begin() + data.size()));
    }
}

TEST(KeyWrap, LengthLimits) {
    Keys k(bytes(16, 1));
    // The fill of out is what the comparison after the refusals looks for, so those calls have to
    // come before the first one that succeeds.
    bytes in(64, 2), out(80, 0xEE);
    auto wrap = [&](size_t n) { return CRYPTO_128_wrap_key(&k.e, nullptr, out.data(), in.data(), n, vnr_aes_encrypt_block); };
    auto unwrap = [&](size_t n) { return CRYPTO_128_unwrap_key(&k.d, nullptr, out.data(), in.data(), n, vnr_aes_decrypt_block); };
    auto wrap_pad = [&](size_t n) { return CRYPTO_128_wrap_key_pad(&k.e, nullptr, out.data(), in.data(), n, vnr_aes_encrypt_block); };
    auto unwrap_pad = [&](size_t n) { return CRYPTO_128_unwrap_key_pad(&k.d, nullptr, out.data(), in.data(), n, vnr_aes_decrypt_block); };
    // Plain wrap takes multiples of 8 from 16 upwards: 0 and 8 are too short, 17 is not a
    // multiple.
    EXPECT_EQ(0u, wrap(0));
    EXPECT_EQ(0u, wrap(8));
    EXPECT_EQ(0u, wrap(17));
    // Plain unwrap needs 8 bytes more, so 24 is its smallest input: 16 is refused although it is a
    // multiple of 8, and 25 because it is not.
    EXPECT_EQ(0u, unwrap(0));
    EXPECT_EQ(0u, unwrap(7));
    EXPECT_EQ(0u, unwrap(16));
    EXPECT_EQ(0u, unwrap(25));
    // With padding any length from 1 can be wrapped, and unwrap takes multiples of 8 from 16
    // upwards.
    EXPECT_EQ(0u, wrap_pad(0));
    EXPECT_EQ(0u, unwrap_pad(8));
    EXPECT_EQ(0u, unwrap_pad(20));
    EXPECT_EQ(bytes(80, 0xEE), out);  // refusals write nothing
    EXPECT_EQ(24u, wrap(16));
    // The length is rounded up to a multiple of 8 and 8 is added: 1 and 8 give 16, 9 gives 24, 64
    // gives 72.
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
    // With the wrong key the recovered check value does not match. The result would have been 40 -
    // 8 = 32 bytes, and all of them must be zero.
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key(&other.d, nullptr, out.data(), wrapped.data(), 40, vnr_aes_decrypt_block));
    EXPECT_EQ(bytes(32, 0), out);
    const unsigned char iv[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Filled again, since the zeros left by the first refusal would otherwise satisfy the second
    // comparison.
    out.assign(32, 0xEE);
    // Here the key is right and just the expected check value differs, so the rounds do recover
    // the real data; the wipe is what keeps it from the caller.
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key(&k.d, iv, out.data(), wrapped.data(), 40, vnr_aes_decrypt_block));
    EXPECT_EQ(bytes(32, 0), out);
    // With padding, the input length less 8 (the longest result) is wiped,
    // and nothing beyond it is written: a buffer of that size is enough.
    bytes pw(40);
    // 30 bytes are padded to 32, so this wrapping is also 40 bytes long.
    ASSERT_EQ(40u, CRYPTO_128_wrap_key_pad(&k.e, nullptr, pw.data(), data.data(), 30, vnr_aes_encrypt_block));
    bytes pout(40, 0xEE);
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key_pad(&other.d, nullptr, pout.data(), pw.data(), 40, vnr_aes_decrypt_block));
    // 32 zeros followed by 8 untouched bytes.
    bytes expect(32, 0);
    expect.resize(40, 0xEE);
    EXPECT_EQ(expect, pout);
}

// The padded unwrap checks the length field and the padding: AIV values
// and padded data wrapped with the plain rounds (or, for one block, one
// encryption) that a correct sender would never produce.
TEST(KeyWrap, PaddedUnwrapRejectsBadLengthsAndPadding) {
    Keys k(bytes(24, 3));
    // Builds a wrapped key with a chosen length field mli and chosen padded data, neither of which
    // CRYPTO_128_wrap_key_pad would let a caller set. The size of padded must be a multiple of 8.
    auto wrap_raw = [&](uint32_t mli, const bytes &padded) {
        // Four fixed bytes, then the length as a 32-bit big-endian number: 15 gives 00 00 00 0F.
        unsigned char aiv[8] = {0xA6, 0x59, 0x59, 0xA6, static_cast<unsigned char>(mli >> 24),
                                static_cast<unsigned char>(mli >> 16), static_cast<unsigned char>(mli >> 8),
                                static_cast<unsigned char>(mli)};
        bytes out(padded.size() + 8);
        // Plain wrap refuses 8 bytes of data, so the check value and the data are put together as
        // one 16-byte block and encrypted once.
        if (padded.size() == 8) {
            std::memcpy(out.data(), aiv, 8);
            std::memcpy(out.data() + 8, padded.data(), 8);
            AES_encrypt(out.data(), out.data(), &k.e);
        } else {
            // The plain rounds carry any 8-byte check value, so aiv can be passed in as if it were
            // an ordinary one.
            EXPECT_EQ(out.size(), CRYPTO_128_wrap_key(&k.e, aiv, out.data(), padded.data(), padded.size(),
                                                      vnr_aes_encrypt_block));
        }
        return out;
    };
    // Besides returning the length, checks every refusal for its wipe: a 24-byte input must leave
    // 16 zeros and then 8 bytes of 0xEE.
    auto unwrap = [&](const bytes &w) {
        bytes out(w.size(), 0xEE);
        size_t r = CRYPTO_128_unwrap_key_pad(&k.d, nullptr, out.data(), w.data(), w.size(), vnr_aes_decrypt_block);
        if (r == 0) {
            bytes expect(w.size() - 8, 0);
            expect.resize(w.size(), 0xEE);
            EXPECT_EQ(expect, out);
        }
        return r;
    };
    const bytes two(16, 0x11);  // n = 2 data halves
    bytes tail_pad = two;
    tail_pad[15] = 0;
    // Two halves can hold 9 to 16 key bytes. Both ends and 15 are accepted, provided the bytes
    // after the stated length are zero.
    EXPECT_EQ(16u, unwrap(wrap_raw(16, two)));
    EXPECT_EQ(15u, unwrap(wrap_raw(15, tail_pad)));
    EXPECT_EQ(9u, unwrap(wrap_raw(9, bytes{0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0, 0, 0, 0, 0, 0, 0})));
    EXPECT_EQ(0u, unwrap(wrap_raw(0, two)));   // length 0
    EXPECT_EQ(0u, unwrap(wrap_raw(17, two)));  // above 8 n
    EXPECT_EQ(0u, unwrap(wrap_raw(8, two)));   // at 8 (n - 1)
    EXPECT_EQ(0u, unwrap(wrap_raw(15, two)));  // a non-zero padding byte
    const bytes one = {1, 2, 3, 0, 0, 0, 0, 0};  // a single block
    // A single half holds 1 to 8 key bytes: 3 fits, 9 and 0 are out of range, and a length of 2
    // turns the third byte, which is 3, into non-zero padding.
    EXPECT_EQ(3u, unwrap(wrap_raw(3, one)));
    EXPECT_EQ(0u, unwrap(wrap_raw(9, one)));
    EXPECT_EQ(0u, unwrap(wrap_raw(0, one)));
    EXPECT_EQ(0u, unwrap(wrap_raw(2, one)));
}

// A caller's check value: only its first four bytes count.
TEST(KeyWrap, PaddedCheckValueUsesFourBytes) {
    Keys k(bytes(16, 4));
    const bytes data(20, 0x77);
    // Equal in the first four bytes and different in the last four, where the length field goes.
    const unsigned char icv1[8] = {1, 2, 3, 4, 5, 6, 7, 8}, icv2[8] = {1, 2, 3, 4, 9, 9, 9, 9};
    bytes w1(32), w2(32), out(32);
    // 20 bytes are padded to 24 and become 32, the size of both buffers.
    CRYPTO_128_wrap_key_pad(&k.e, icv1, w1.data(), data.data(), 20, vnr_aes_encrypt_block);
    CRYPTO_128_wrap_key_pad(&k.e, icv2, w2.data(), data.data(), 20, vnr_aes_encrypt_block);
    EXPECT_EQ(w1, w2);
    // Wrapped under icv1 and opened under icv2, so the unwrap ignores the last four bytes as well.
    EXPECT_EQ(20u, CRYPTO_128_unwrap_key_pad(&k.d, icv2, out.data(), w1.data(), 32, vnr_aes_decrypt_block));
    // Null stands for the default check value, which does not begin with 1, 2, 3, 4, so the same
    // input is refused.
    EXPECT_EQ(0u, CRYPTO_128_unwrap_key_pad(&k.d, nullptr, out.data(), w1.data(), 32, vnr_aes_decrypt_block));
}

}  // namespace

// The ARIA core: RFC 5794 and the published vectors through both
// schedules, the key lengths, and the block function's refusals.

#include "stack_scan.h"
#include "vectors.h"

#include "internal/aria.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

using bytes = std::vector<uint8_t>;
namespace vec = vnrtest::vectors;

TEST(Aria, BlockVectorsThroughBothSchedules) {
    const auto cases = vec::read_botan("botan/block/aria.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}});
    ASSERT_GE(cases.size(), 6u);
    for (const auto &r : cases) {
        SCOPED_TRACE(r.where());
        const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
        const int bits = static_cast<int>(key.size() * 8);
        ARIA_KEY ek, dk;
        ASSERT_EQ(0, vnr_aria_set_encrypt_key(key.data(), bits, &ek));
        ASSERT_EQ(0, vnr_aria_set_decrypt_key(key.data(), bits, &dk));
        EXPECT_EQ((bits + 256) / 32, ek.rounds);
        for (size_t off = 0; off < in.size(); off += 16) {
            unsigned char buf[17];
            std::memcpy(buf + 1, in.data() + off, 16);
            vnr_aria_encrypt(buf + 1, buf + 1, &ek);
            ASSERT_EQ(bytes(want.begin() + off, want.begin() + off + 16), bytes(buf + 1, buf + 17));
            vnr_aria_encrypt_f(buf + 1, buf + 1, &dk);
            ASSERT_EQ(bytes(in.begin() + off, in.begin() + off + 16), bytes(buf + 1, buf + 17));
        }
    }
}

// W1..W3 of the schedule (RFC 5794 section 2.2) are wiped.  They follow
// from the key W0 and ek1..ek3 = Wi ^ (Wi+1 >>> 19): Wi+1 = (eki ^ Wi) <<< 19,
// and none of them is left in the stack.
TEST(Aria, SetKeyLeavesNoIntermediateWordsOnTheStack) {
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = static_cast<unsigned char>(i * 17 + 9);
    auto k = std::make_unique<ARIA_KEY>();
    ASSERT_EQ(0, vnr_aria_set_encrypt_key(key, 128, k.get()));
    // 128-bit values as four words, most significant first.
    auto rotl19 = [](const uint32_t v[4], uint32_t out[4]) {
        for (int i = 0; i < 4; ++i) out[i] = (v[i] << 19) | (v[(i + 1) % 4] >> 13);
    };
    uint32_t w[4][4];
    for (int i = 0; i < 4; ++i)
        w[0][i] = uint32_t(key[4 * i]) << 24 | uint32_t(key[4 * i + 1]) << 16 | uint32_t(key[4 * i + 2]) << 8 |
                  key[4 * i + 3];
    for (int r = 0; r < 3; ++r) {
        uint32_t x[4];
        for (int i = 0; i < 4; ++i) x[i] = k->rd_key[r][i] ^ w[r][i];
        rotl19(x, w[r + 1]);
    }
    // ek4 = (W0 >>> 19) ^ W3 checks the derivation.
    uint32_t w0r[4];
    for (int i = 0; i < 4; ++i) w0r[i] = (w[0][(i + 3) % 4] << 13) | (w[0][i] >> 19);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(k->rd_key[3][i], w0r[i] ^ w[3][i]);
    EXPECT_FALSE(vnrtest::leaves_on_stack([&] { vnr_aria_set_encrypt_key(key, 128, k.get()); },
                                          reinterpret_cast<const unsigned char *>(w[1]), 16, 3));
}

TEST(Aria, RefusalsLeaveEverythingAlone) {
    const unsigned char key[32] = {7};
    ARIA_KEY k;
    std::memset(&k, 0x3c, sizeof k);
    EXPECT_EQ(-2, vnr_aria_set_encrypt_key(key, 160, &k));
    EXPECT_EQ(-2, vnr_aria_set_decrypt_key(key, 64, &k));
    EXPECT_EQ(-1, vnr_aria_set_encrypt_key(nullptr, 128, &k));
    EXPECT_EQ(-1, vnr_aria_set_decrypt_key(key, 128, nullptr));
    for (size_t i = 0; i < sizeof k; ++i) ASSERT_EQ(0x3c, reinterpret_cast<unsigned char *>(&k)[i]);
    // A 128-bit key writes round keys 0 to 12 only.
    ASSERT_EQ(0, vnr_aria_set_encrypt_key(key, 128, &k));
    EXPECT_EQ(12, k.rounds);
    for (int r = 13; r < ARIA_MAX_KEYS; ++r)
        for (int w = 0; w < 4; ++w) EXPECT_EQ(0x3c3c3c3cu, k.rd_key[r][w]);
    // A zeroed record (no usable round count) writes nothing.
    ARIA_KEY zero{};
    unsigned char in[16] = {1}, out[16];
    std::memset(out, 0xa5, 16);
    vnr_aria_encrypt(in, out, &zero);
    for (unsigned char c : out) EXPECT_EQ(0xa5, c);
    vnr_aria_encrypt(nullptr, out, &k);
    vnr_aria_encrypt(in, out, nullptr);
    for (unsigned char c : out) EXPECT_EQ(0xa5, c);
}

}  // namespace

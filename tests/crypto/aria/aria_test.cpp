// The ARIA core: RFC 5794 and the published vectors through both
// schedules, the key lengths, and the block function's refusals.

#include "vectors.h"

#include "internal/aria.h"

#include <gtest/gtest.h>

#include <cstring>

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

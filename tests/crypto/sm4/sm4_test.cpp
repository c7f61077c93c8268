// The SM4 core: the GB/T 32907-2016 example and the published vectors in
// both directions, in place and between unaligned buffers, and the
// example's million-fold encryption.

#include "vectors.h"

#include "internal/sm4.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using bytes = std::vector<uint8_t>;
namespace vec = vnrtest::vectors;

TEST(Sm4, BlockVectorsBothDirections) {
    const auto cases = vec::read_botan("botan/block/sm4.vec", {.keys = {{"Key"}, {"In"}, {"Out"}}});
    ASSERT_GE(cases.size(), 3u);
    for (const auto &r : cases) {
        SCOPED_TRACE(r.where());
        const bytes key = r.bytes("Key"), in = r.bytes("In"), want = r.bytes("Out");
        SM4_KEY k;
        ASSERT_EQ(1, vnr_sm4_set_key(key.data(), &k));
        for (size_t off = 0; off < in.size(); off += 16) {
            unsigned char a[17], b[16];
            std::memcpy(a + 1, in.data() + off, 16);
            vnr_sm4_encrypt(a + 1, b, &k);
            ASSERT_EQ(bytes(want.begin() + off, want.begin() + off + 16), bytes(b, b + 16));
            vnr_sm4_encrypt(a + 1, a + 1, &k);
            ASSERT_EQ(bytes(b, b + 16), bytes(a + 1, a + 17));
            vnr_sm4_decrypt(a + 1, a + 1, &k);
            ASSERT_EQ(bytes(in.begin() + off, in.begin() + off + 16), bytes(a + 1, a + 17));
        }
    }
}

// GB/T 32907-2016 example 2: the example block encrypted 1,000,000 times.
TEST(Sm4, MillionEncryptions) {
    const bytes key = vec::from_hex("0123456789abcdeffedcba9876543210");
    SM4_KEY k;
    vnr_sm4_set_key(key.data(), &k);
    unsigned char b[16];
    std::memcpy(b, key.data(), 16);
    for (int i = 0; i < 1000000; ++i) vnr_sm4_encrypt(b, b, &k);
    EXPECT_EQ(vec::from_hex("595298c7c6fd271f0402f804c33d3f66"), bytes(b, b + 16));
}

}  // namespace

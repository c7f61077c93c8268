// QUIC variable-length integers: the samples of RFC 9000 Appendix A.1, the
// boundaries of each width, forced widths and truncated input.

#include "internal/quic_vlint.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Sample {
    std::vector<uint8_t> bytes;
    uint64_t value;
    bool shortest;  // the encoding is the one the writer produces
};

// RFC 9000 Appendix A.1, then the boundaries of each width.
const Sample kSamples[] = {
    {{0xC2, 0x19, 0x7C, 0x5E, 0xFF, 0x14, 0xE8, 0x8C}, 151288809941952652ULL, true},
    {{0x9D, 0x7F, 0x3E, 0x7D}, 494878333, true},
    {{0x7B, 0xBD}, 15293, true},
    {{0x25}, 37, true},
    {{0x40, 0x25}, 37, false},
    {{0x00}, 0, true},
    {{0x3F}, 63, true},
    {{0x40, 0x40}, 64, true},
    {{0x7F, 0xFF}, 16383, true},
    {{0x80, 0x00, 0x40, 0x00}, 16384, true},
    {{0xBF, 0xFF, 0xFF, 0xFF}, (1ULL << 30) - 1, true},
    {{0xC0, 0x00, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00}, 1ULL << 30, true},
    {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, (1ULL << 62) - 1, true},
};

TEST(QuicVlint, SamplesDecode) {
    for (const Sample &s : kSamples) {
        SCOPED_TRACE(s.value);
        uint64_t v = ~0ULL;
        EXPECT_EQ(s.bytes.size(), vnr_quic_vlint_get(s.bytes.data(), s.bytes.size(), &v));
        EXPECT_EQ(s.value, v);
        EXPECT_EQ(s.value, vnr_quic_vlint_get_unchecked(s.bytes.data()));
        // Trailing bytes are not consumed.
        std::vector<uint8_t> longer = s.bytes;
        longer.push_back(0xAA);
        EXPECT_EQ(s.bytes.size(), vnr_quic_vlint_get(longer.data(), longer.size(), &v));
    }
}

TEST(QuicVlint, SamplesEncodeInShortestForm) {
    for (const Sample &s : kSamples) {
        if (!s.shortest) continue;
        SCOPED_TRACE(s.value);
        EXPECT_EQ(s.bytes.size(), vnr_quic_vlint_encode_len(s.value));
        uint8_t buf[9];
        std::memset(buf, 0xEE, sizeof(buf));
        vnr_quic_vlint_put(buf, s.value);
        EXPECT_EQ(0, std::memcmp(buf, s.bytes.data(), s.bytes.size()));
        EXPECT_EQ(0xEE, buf[s.bytes.size()]);  // nothing written beyond
    }
    EXPECT_EQ(0u, vnr_quic_vlint_encode_len(1ULL << 62));
}

TEST(QuicVlint, ForcedWidthWritesTheLongerForm) {
    uint8_t buf[8];
    vnr_quic_vlint_put_n(buf, 5, 4);
    const uint8_t four[] = {0x80, 0x00, 0x00, 0x05};
    EXPECT_EQ(0, std::memcmp(buf, four, 4));
    uint64_t v = 0;
    EXPECT_EQ(4u, vnr_quic_vlint_get(buf, 4, &v));
    EXPECT_EQ(5u, v);

    vnr_quic_vlint_put_n(buf, 5, 8);
    const uint8_t eight[] = {0xC0, 0, 0, 0, 0, 0, 0, 0x05};
    EXPECT_EQ(0, std::memcmp(buf, eight, 8));
    vnr_quic_vlint_put_n(buf, 300, 2);
    EXPECT_EQ(0x41, buf[0]);
    EXPECT_EQ(0x2C, buf[1]);
}

TEST(QuicVlint, TruncatedInputIsRefused) {
    // Each width, one byte short, must fail without storing; a heap copy of
    // exactly the short length lets ASan catch any read past it.
    for (const Sample &s : kSamples) {
        if (s.bytes.size() == 1) continue;
        SCOPED_TRACE(s.value);
        for (size_t avail = 1; avail < s.bytes.size(); ++avail) {
            std::vector<uint8_t> shortbuf(s.bytes.begin(), s.bytes.begin() + avail);
            uint64_t v = 12345;
            EXPECT_EQ(0u, vnr_quic_vlint_get(shortbuf.data(), shortbuf.size(), &v));
            EXPECT_EQ(12345u, v);
        }
    }
    uint64_t v = 7;
    EXPECT_EQ(0u, vnr_quic_vlint_get(nullptr, 0, &v));  // reads nothing at all
    EXPECT_EQ(7u, v);
}

}  // namespace

// MDC-2: the published examples with both padding types, the empty
// message, input in pieces and the one-shot.

#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/mdc2.h"

#include <cstring>
#include <string>

namespace {

using bytes = std::vector<uint8_t>;
// Compares MDC-2 digests with known values and with each other, through one helper that sets the
// padding type and feeds the message whole or in pieces.
bytes hex(const std::string &h) { return vnrtest::vectors::from_hex(h); }

class Mdc2Test : public vnrtest::UnitTest {};

// A piece size of 0 means a single update. The padding type is set on the context after MDC2_Init
// and takes effect in MDC2_Final.
bytes mdc2(const std::string &m, unsigned pad_type = 1, size_t piece = 0) {
    MDC2_CTX c;
    EXPECT_EQ(1, MDC2_Init(&c));
    c.pad_type = pad_type;
    const auto *p = reinterpret_cast<const unsigned char *>(m.data());
    if (piece == 0) {
        MDC2_Update(&c, p, m.size());
    } else {
        // The last piece may be short: 71 bytes in pieces of 17 make four full ones and one of 3.
        for (size_t at = 0; at < m.size(); at += piece) MDC2_Update(&c, p + at, std::min(piece, m.size() - at));
    }
    bytes out(16);
    EXPECT_EQ(1, MDC2_Final(out.data(), &c));
    return out;
}

TEST_F(Mdc2Test, PublishedExamples) {
    EXPECT_EQ(hex("52525252525252522525252525252525"), mdc2(""));
    EXPECT_EQ(hex("000ed54e093d61679aefbeae05bfe33a"), mdc2("The quick brown fox jumps over the lazy dog"));
    EXPECT_EQ(hex("775f59f8e51aec29c57ac6ab850d58e8"), mdc2("The quick brown fox jumps over the lazy cog"));
    // These 24 bytes are exactly three 8-byte blocks, so type 1 adds nothing, while type 2 below
    // appends a fourth block and changes the digest.
    EXPECT_EQ(hex("42e50cd224baceba760bdd2bd409281a"), mdc2("Now is the time for all "));
    EXPECT_EQ(hex("2e4679b5add9ca7535d87afeab33bee2"), mdc2("Now is the time for all ", 2));
}

TEST_F(Mdc2Test, PiecesAndOneShot) {
    const std::string m = "The quick brown fox jumps over the lazy dog, twice: the quick brown fox";
    const bytes whole = mdc2(m);
    // Sizes 7, 8 and 9 lie around the 8-byte block, so pieces end before, on and past its edge.
    for (size_t piece : {1u, 3u, 7u, 8u, 9u, 17u}) EXPECT_EQ(whole, mdc2(m, 1, piece)) << piece;
    unsigned char out[16];
    EXPECT_EQ(out, MDC2(reinterpret_cast<const unsigned char *>(m.data()), m.size(), out));
    EXPECT_EQ(whole, bytes(out, out + 16));
    const unsigned char *shared = MDC2(reinterpret_cast<const unsigned char *>(m.data()), m.size(), nullptr);
    ASSERT_NE(nullptr, shared);
    EXPECT_EQ(whole, bytes(shared, shared + 16));
    // Padding type 2 adds a whole block to a message of whole blocks.
    EXPECT_NE(mdc2("12345678", 1), mdc2("12345678", 2));
    EXPECT_EQ(mdc2("12345678", 7), mdc2("12345678", 1));  // other values act as 1
}

}  // namespace

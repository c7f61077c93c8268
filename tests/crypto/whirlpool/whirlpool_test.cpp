// Whirlpool: the published vectors fed every way, the same message fed as
// bit strings of any lengths, the length counter's carries, and a final
// without an output.

#include "core_digest.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "internal/whirlpool.h"

#include <cstring>
#include <random>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

class WhirlpoolTest : public UnitTest {};

const core_digest<WHIRLPOOL_CTX> kWhirlpool{WHIRLPOOL_Init, WHIRLPOOL_Update, WHIRLPOOL_Final, 64};

TEST_F(WhirlpoolTest, PublishedVectorsEveryWay) {
    run_botan_digests("botan/hash/whirlpool.vec", {{"Whirlpool", kWhirlpool}});
}

// The bits [from, from + n) of msg (most significant bit of each byte
// first), right-aligned in ceil(n / 8) bytes as WHIRLPOOL_BitUpdate wants.
byte_vec bit_piece(const byte_vec &msg, size_t from, size_t n) {
    byte_vec out((n + 7) / 8, 0);
    const size_t lead = (8 - n % 8) % 8;  // unused high bits of the first byte
    for (size_t i = 0; i < n; ++i) {
        const size_t src = from + i, dst = lead + i;
        const unsigned bit = (msg[src / 8] >> (7 - src % 8)) & 1;
        out[dst / 8] |= static_cast<uint8_t>(bit << (7 - dst % 8));
    }
    return out;
}

TEST_F(WhirlpoolTest, BitPiecesOfAnyLength) {
    std::mt19937 rng(7450);
    for (size_t len : {0u, 1u, 31u, 32u, 63u, 64u, 65u, 200u}) {
        byte_vec msg(len);
        for (auto &b : msg) b = static_cast<uint8_t>(rng());
        const byte_vec expected = kWhirlpool(piece_list{msg});
        for (unsigned max_piece : {1u, 3u, 7u, 9u, 13u, 600u}) {
            WHIRLPOOL_CTX c;
            WHIRLPOOL_Init(&c);
            for (size_t at = 0; at < len * 8;) {
                const size_t n = std::min<size_t>(len * 8 - at, 1 + rng() % max_piece);
                const byte_vec piece = bit_piece(msg, at, n);
                WHIRLPOOL_BitUpdate(&c, piece.data(), n);
                at += n;
            }
            byte_vec out(64);
            EXPECT_EQ(1, WHIRLPOOL_Final(out.data(), &c));
            EXPECT_EQ(expected, out) << len << " bytes, pieces up to " << max_piece << " bits";
        }
    }
}

TEST_F(WhirlpoolTest, LengthCounterCarriesThroughAllWords) {
    WHIRLPOOL_CTX c;
    WHIRLPOOL_Init(&c);
    for (int i = 0; i < 7; ++i) c.bitlen[i] = 0xffffffffu;
    const unsigned char one = 1;
    WHIRLPOOL_BitUpdate(&c, &one, 1);
    for (int i = 0; i < 7; ++i) EXPECT_EQ(0u, c.bitlen[i]) << i;
    EXPECT_EQ(1u, c.bitlen[7]);
}

TEST_F(WhirlpoolTest, FinalWithoutOutputFailsAndKeepsTheState) {
    WHIRLPOOL_CTX c;
    WHIRLPOOL_Init(&c);
    WHIRLPOOL_Update(&c, "abc", 3);
    EXPECT_EQ(0, WHIRLPOOL_Final(nullptr, &c));
    const WHIRLPOOL_CTX zero{};
    EXPECT_NE(0, std::memcmp(&zero, &c, sizeof c));
    unsigned char out[64];
    WHIRLPOOL_Init(&c);
    WHIRLPOOL_Update(&c, "abc", 3);
    EXPECT_EQ(1, WHIRLPOOL_Final(out, &c));
    EXPECT_EQ(0, std::memcmp(&zero, &c, sizeof c)) << "a successful final wipes the state";
    unsigned char *p = WHIRLPOOL("abc", 3, nullptr);
    EXPECT_EQ(0, std::memcmp(out, p, 64));
    EXPECT_EQ(p, WHIRLPOOL("", 0, nullptr));
}

}  // namespace

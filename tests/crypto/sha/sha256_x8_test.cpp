// The eight-way SHA-256 compression against one-lane SHA-256, under every
// row this processor reaches: whole messages of different lengths in each
// lane (each lane padded by the test to the same block count) against the
// one-shot digest, including FIPS 180-4's "abc" example in one lane, and
// random blocks from random chaining words against the portable block
// function, lane by lane; the same for the SHA-extension lanes function.

#include "impl_rows.h"
#include "test_helpers.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/init.h"
#include "dravik/sha.h"
#include "internal/endian.h"
#include "internal/sha.h"
#include "internal/sha256_x8.h"

#include <array>
#include <cstring>
#include <random>
#include <vector>

using namespace vnrtest;

namespace {

using blocks_fn = void (*)(uint32_t (*)[8], const unsigned char *const *, size_t);

#if defined(__x86_64__)
constexpr vnr::impl<blocks_fn> kRows[] = {
    {VNR_CAP_X86_AVX2, vnr::sha256_x8::blocks_avx2, "avx2"},
    {0, nullptr, "none"},
};
#else
constexpr vnr::impl<blocks_fn> kRows[] = {{0, nullptr, "none"}};
#endif

using lanes_fn = void (*)(uint32_t *const[], const unsigned char *const[], size_t, size_t);
#if defined(__x86_64__)
constexpr vnr::impl<lanes_fn> kLaneRows[] = {
    {VNR_CAP_X86_SHA | VNR_CAP_X86_SSSE3, sha256_lanes_shani, "sha-ni"},
    {0, nullptr, "none"},
};
#else
constexpr vnr::impl<lanes_fn> kLaneRows[] = {{0, nullptr, "none"}};
#endif

class Sha256X8Test : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
    // The eight-way rows this processor reaches (the last row stands for
    // "no eight-way code" and is left out).
    template <typename Fn, size_t N>
    static std::vector<Fn> rows(const char *name, const vnr::impl<Fn> (&table)[N]) {
        std::vector<Fn> out;
        for (const reached_row &r : reached_rows(name, table))
            if (table[r.index].fns != nullptr) out.push_back(table[r.index].fns);
        return out;
    }
};

constexpr uint32_t kIv[8] = {0x6a09e667u, 0xbb67ae85u, 0x3c6ef372u, 0xa54ff53au,
                             0x510e527fu, 0x9b05688cu, 0x1f83d9abu, 0x5be0cd19u};

// The message padded (FIPS 180-4 section 5.1.1).
std::vector<unsigned char> padded(const std::vector<unsigned char> &m) {
    std::vector<unsigned char> b(m);
    b.push_back(0x80);
    while (b.size() % 64 != 56) b.push_back(0);
    b.resize(b.size() + 8);
    vnr::store_be64(b.data() + b.size() - 8, 8 * static_cast<uint64_t>(m.size()));
    return b;
}

// Lane lengths for `blocks` padded blocks: the shortest and longest that
// pad to that count in lanes 0 and 1, random ones between in the others.
TEST_F(Sha256X8Test, WholeMessagesMatchOneShot) {
    for (blocks_fn fn : rows("sha256-x8", kRows)) {
        std::mt19937 rng(53);
        for (size_t blocks : {1u, 2u, 3u, 5u}) {
            const size_t lo = blocks == 1 ? 0 : 64 * (blocks - 1) - 8, hi = 64 * blocks - 9;
            std::array<std::vector<unsigned char>, 8> msg, pad;
            const unsigned char *in[8];
            for (size_t l = 0; l < 8; ++l) {
                const size_t len = l == 0 ? lo : l == 1 ? hi : lo + rng() % (hi - lo + 1);
                msg[l] = random_bytes(rng, len);
                if (blocks == 1 && l == 2) msg[l] = {'a', 'b', 'c'};
                pad[l] = padded(msg[l]);
                ASSERT_EQ(64 * blocks, pad[l].size());
                in[l] = pad[l].data();
            }
            uint32_t h[8][8];
            for (size_t w = 0; w < 8; ++w)
                for (size_t l = 0; l < 8; ++l) h[w][l] = kIv[w];
            fn(h, in, blocks);
            for (size_t l = 0; l < 8; ++l) {
                unsigned char want[32], got[32];
                SHA256(msg[l].data(), msg[l].size(), want);
                for (size_t w = 0; w < 8; ++w) vnr::store_be32(got + 4 * w, h[w][l]);
                EXPECT_EQ(vectors::to_hex({want, want + 32}), vectors::to_hex({got, got + 32}))
                    << "blocks " << blocks << " lane " << l << " length " << msg[l].size();
            }
            if (blocks == 1) {
                unsigned char got[32];
                for (size_t w = 0; w < 8; ++w) vnr::store_be32(got + 4 * w, h[w][2]);
                EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
                          vectors::to_hex({got, got + 32}));
            }
        }
    }
}

// Random chaining words (all-zero and all-one words in two lanes) and
// random blocks, at odd offsets, against the portable block function.
TEST_F(Sha256X8Test, RandomStatesMatchPortableBlocks) {
    for (blocks_fn fn : rows("sha256-x8", kRows)) {
        std::mt19937 rng(20261230);
        for (size_t blocks : {0u, 1u, 2u, 4u, 7u}) {
            uint32_t h[8][8], want[8][8];
            std::array<std::vector<unsigned char>, 8> data;
            const unsigned char *in[8];
            for (size_t l = 0; l < 8; ++l) {
                for (size_t w = 0; w < 8; ++w)
                    want[l][w] = h[w][l] = l == 0 ? 0u : l == 1 ? 0xffffffffu : static_cast<uint32_t>(rng());
                data[l] = random_bytes(rng, 64 * blocks + 1 + l);
                in[l] = data[l].data() + 1 + l;
                sha256_block_generic(want[l], in[l], blocks);
            }
            fn(h, in, blocks);
            for (size_t l = 0; l < 8; ++l)
                for (size_t w = 0; w < 8; ++w)
                    EXPECT_EQ(want[l][w], h[w][l]) << blocks << " lane " << l << " word " << w;
        }
    }
}

// One to five states through the SHA-extension lanes function (its pairs
// and a last lone state) against the portable block function, at odd
// offsets and from random chaining words.
TEST_F(Sha256X8Test, ShaExtensionLanesMatchPortableBlocks) {
    for (lanes_fn fn : rows("sha256-lanes", kLaneRows)) {
        std::mt19937 rng(205);
        for (size_t lanes = 1; lanes <= 5; ++lanes)
            for (size_t blocks : {0u, 1u, 2u, 5u}) {
                std::vector<std::array<uint32_t, 8>> h(lanes), want(lanes);
                std::vector<std::vector<unsigned char>> data(lanes);
                std::vector<uint32_t *> hs(lanes);
                std::vector<const unsigned char *> in(lanes);
                for (size_t l = 0; l < lanes; ++l) {
                    for (size_t w = 0; w < 8; ++w) want[l][w] = h[l][w] = static_cast<uint32_t>(rng());
                    data[l] = random_bytes(rng, 64 * blocks + 1 + l);
                    in[l] = data[l].data() + 1 + l;
                    hs[l] = h[l].data();
                    sha256_block_generic(want[l].data(), in[l], blocks);
                }
                fn(hs.data(), in.data(), lanes, blocks);
                for (size_t l = 0; l < lanes; ++l)
                    EXPECT_EQ(want[l], h[l]) << lanes << " lanes, " << blocks << " blocks, lane " << l;
            }
    }
}

}  // namespace

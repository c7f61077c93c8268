// The Keccak sponge: SHA-3, Keccak and SHAKE vectors fed every way, one
// continuous output stream from any sequence of squeezes, the refusals of
// the extendable-output state machine, the rate limits, and the two lane
// forms against each other.

#include "digest_check.h"
#include "impl_rows.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/init.h"
#include "internal/sha3.h"

#include <cstring>
#include <random>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

// Drives the Keccak sponge through its init, update, final and squeeze calls and compares the
// bytes with stored vectors, with other ways of squeezing, or with a second implementation of the
// permutation loops. The vector tests hand a digest callback to shared helpers, which choose how
// the input is split into pieces. The later tests work on a KECCAK1600_CTX directly and check
// which calls its state accepts and which it refuses. The last test goes below the context and
// calls absorb and squeeze functions on bare 25-word states.
class Sha3Test : public UnitTest {
protected:
    // A fatal failure here keeps the test body from running, so no sponge is built before the
    // capability words are set.
    void SetUp() override {
        UnitTest::SetUp();
        // The base step reads the capability words that pick a context's row.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
    }
};

// A sponge with the given padding byte, capacity bits and output bytes,
// finished with final.
digest_fn sponge(unsigned char pad, size_t bits, size_t out_len) {
    // Captures by value, since the callback outlives this call. The context starts as 0x5a bytes,
    // so a field that init failed to set would show up as a wrong digest.
    return [=](const piece_list &pieces) {
        KECCAK1600_CTX c;
        std::memset(&c, 0x5a, sizeof c);
        EXPECT_EQ(1, vnr_keccak_init(&c, pad, bits, out_len * 8));
        for (auto p : pieces) EXPECT_EQ(1, vnr_sha3_update(&c, p.data(), p.size()));
        byte_vec out(out_len);
        EXPECT_EQ(1, vnr_sha3_final(&c, out.data(), out.size()));
        return out;
    };
}

// Under every row this processor reaches.
TEST_F(Sha3Test, PublishedVectorsEveryWay) {
    const std::vector<uint64_t> rows = reached_masks("keccak", kKeccakPaths);
    run_botan_digests("botan/hash/sha3.vec",
                      {{"SHA-3(224)", sponge(0x06, 224, 28)},
                       {"SHA-3(256)", sponge(0x06, 256, 32)},
                       {"SHA-3(384)", sponge(0x06, 384, 48)},
                       {"SHA-3(512)", sponge(0x06, 512, 64)}},
                      rows);
    // Same capacities and lengths as the SHA-3 set; only the padding byte differs, 0x01 in place
    // of 0x06, which alone changes the digests.
    run_botan_digests("botan/hash/keccak.vec",
                      {{"Keccak-1600(224)", sponge(0x01, 224, 28)},
                       {"Keccak-1600(256)", sponge(0x01, 256, 32)},
                       {"Keccak-1600(384)", sponge(0x01, 384, 48)},
                       {"Keccak-1600(512)", sponge(0x01, 512, 64)}},
                      rows);
    // The output length is independent of the capacity here. 140 bytes fit in one 168-byte block,
    // while 250 bytes at rate 136 make final permute again after the first block (136 + 114).
    run_botan_digests("botan/hash/shake.vec",
                      {{"SHAKE-128(128)", sponge(0x1f, 128, 16)},
                       {"SHAKE-128(1120)", sponge(0x1f, 128, 140)},
                       {"SHAKE-256(256)", sponge(0x1f, 256, 32)},
                       {"SHAKE-256(2000)", sponge(0x1f, 256, 250)}},
                      rows);
}

// SHAKE vectors of any output length, squeezed in one call and in pieces.
TEST_F(Sha3Test, ShakeOutputOfAnyLength) {
    const vectors::botan_use use{.keys = {{"In"}, {"Out"}}, .groups = {"SHAKE-128", "SHAKE-256"}};
    vectors::run_botan("botan/xof/shake.vec", use, [](const vectors::botan_record &r) {
        const size_t bits = r.group() == "SHAKE-128" ? 128 : 256;
        const byte_vec out = r.bytes("Out");
        check_every_split(r.bytes("In"), out, [&](const piece_list &pieces) {
            KECCAK1600_CTX c;
            vnr_keccak_init(&c, 0x1f, bits, 0);
            for (auto p : pieces) vnr_sha3_update(&c, p.data(), p.size());
            byte_vec got(out.size());
            EXPECT_EQ(1, vnr_sha3_squeeze(&c, got.data(), got.size()));
            return got;
        });
        // The same stream squeezed a byte, then the rest.
        KECCAK1600_CTX c;
        vnr_keccak_init(&c, 0x1f, bits, 0);
        const byte_vec in = r.bytes("In");
        vnr_sha3_update(&c, in.data(), in.size());
        byte_vec got(out.size());
        // Leaves the read position inside the first block, so the next call must resume at byte 1
        // and not at a block start.
        vnr_sha3_squeeze(&c, got.data(), 1);
        vnr_sha3_squeeze(&c, got.data() + 1, got.size() - 1);
        EXPECT_EQ(out, got);
    }, kSinglePath);
}

byte_vec squeeze_in(const std::vector<size_t> &parts, size_t bits) {
    KECCAK1600_CTX c;
    vnr_keccak_init(&c, 0x1f, bits, 0);
    vnr_sha3_update(&c, "Dravik", 6);
    byte_vec out;
    for (size_t n : parts) {
        byte_vec piece(n);
        EXPECT_EQ(1, vnr_sha3_squeeze(&c, piece.data(), n));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    return out;
}

TEST_F(Sha3Test, SqueezesFormOneStream) {
    // At rate 168, 1 + 167 ends exactly on a block boundary, the next 1 opens the second block,
    // and 200 takes its last 167 bytes and 33 of the third.
    EXPECT_EQ(squeeze_in({369}, 128), squeeze_in({1, 167, 1, 200}, 128));
    EXPECT_EQ(squeeze_in({32}, 128), squeeze_in({16, 16}, 128));
    // At rate 136: a whole block, an empty request, 135 bytes that leave one over, 2 that straddle
    // the boundary, 271 that end on the fourth block's edge (544), then 156 across another.
    EXPECT_EQ(squeeze_in({700}, 256), squeeze_in({136, 0, 135, 2, 271, 156}, 256));
}

TEST_F(Sha3Test, NoAbsorbingAfterFinalOrSqueeze) {
    unsigned char out[32];
    KECCAK1600_CTX c;
    vnr_sha3_init(&c, 0x06, 256);
    EXPECT_EQ(1, vnr_sha3_final(&c, out, 32));
    EXPECT_EQ(0, vnr_sha3_update(&c, "x", 1));
    EXPECT_EQ(0, vnr_sha3_final(&c, out, 32));
    EXPECT_EQ(0, vnr_sha3_squeeze(&c, out, 32));
    EXPECT_EQ(1, vnr_sha3_update(&c, "", 0)) << "zero-length requests succeed";

    vnr_keccak_init(&c, 0x1f, 128, 0);
    // Must come before any real output: the padding has not been applied yet, so the update below
    // is still accepted.
    EXPECT_EQ(1, vnr_sha3_squeeze(&c, out, 0));
    EXPECT_EQ(VNR_XOF_STATE_INIT, c.xof_state) << "an empty first squeeze does not finish the state";
    EXPECT_EQ(1, vnr_sha3_update(&c, "x", 1));
    EXPECT_EQ(1, vnr_sha3_squeeze(&c, out, 16));
    EXPECT_EQ(0, vnr_sha3_update(&c, "x", 1));
    EXPECT_EQ(0, vnr_sha3_final(&c, out, 16));
    // The refused update and final leave the stream usable, so squeezing goes on.
    EXPECT_EQ(1, vnr_sha3_squeeze(&c, out, 16));

    vnr_sha3_reset(&c);
    EXPECT_EQ(1, vnr_sha3_update(&c, "x", 1)) << "reset starts a new message";
}

TEST_F(Sha3Test, RateLimits) {
    KECCAK1600_CTX c;
    std::memset(&c, 0x77, sizeof c);
    const KECCAK1600_CTX before = c;
    // The rate in bytes is (1600 - 2 * bits) / 8. 0, 64 and 120 give 200, 184 and 170, above the
    // 168 that 128 bits gives; 800 gives zero, and larger values would go negative.
    for (size_t bits : {0u, 64u, 120u, 800u, 801u, 5000u}) {
        EXPECT_EQ(0, vnr_sha3_init(&c, 0x06, bits)) << bits;
        // A refused init must not write to the context, not even in part.
        EXPECT_EQ(0, std::memcmp(&before, &c, sizeof c)) << bits;
    }
    ASSERT_EQ(1, vnr_sha3_init(&c, 0x06, 128));
    EXPECT_EQ(168u, c.block_size);
    EXPECT_EQ(16u, c.md_size);
    // The output length is given apart from the capacity: 512 bits gives md_size 64, though the
    // capacity parameter is 256.
    ASSERT_EQ(1, vnr_keccak_init(&c, 0x04, 256, 512));
    EXPECT_EQ(136u, c.block_size);
    EXPECT_EQ(64u, c.md_size);
}

// The interleaved lanes (32-bit processors), the plain ones (64-bit) and
// every row this processor reaches absorb and squeeze the same bytes.
TEST_F(Sha3Test, LaneFormsAndRowsAgree) {
    // The plain form is listed by hand so that it is compared whichever rows the processor
    // reaches.
    std::vector<vnr_keccak_path> forms = {{vnr::keccak::plain::absorb, vnr::keccak::plain::squeeze}};
    for (const reached_row &r : reached_rows("keccak", kKeccakPaths)) forms.push_back(kKeccakPaths[r.index].fns);
    std::mt19937 rng(20261226);
    for (size_t rate : {8u, 72u, 104u, 136u, 144u, 168u}) {
        // Three whole blocks plus 5 bytes, which absorb leaves unread and reports as its result.
        // The output ends inside a lane: at rate 72 it is 155 bytes, two blocks, one lane and 3
        // bytes.
        byte_vec in(rate * 3 + 5), a_out(rate * 2 + 11);
        for (auto &b : in) b = static_cast<uint8_t>(rng());
        uint64_t A[25] = {};
        EXPECT_EQ(5u, vnr::keccak::interleaved::absorb(A, in.data(), in.size(), rate));
        vnr::keccak::interleaved::squeeze(A, a_out.data(), a_out.size(), rate, 1);
        for (const vnr_keccak_path &f : forms) {
            byte_vec b_out(a_out.size());
            // Each form gets its own zeroed state, and only output bytes are compared, because the
            // forms may arrange the lanes differently in memory.
            uint64_t B[25] = {};
            EXPECT_EQ(5u, f.absorb(B, in.data(), in.size(), rate));
            f.squeeze(B, b_out.data(), b_out.size(), rate, 1);
            EXPECT_EQ(a_out, b_out) << rate;
        }
    }
}

}  // namespace

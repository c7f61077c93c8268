// Poly1305: the published vectors through both routine sets, fed every way;
// the two sets against each other on random input and on accumulators near
// 2^130 - 5; the choice by the capability word; the caller's rounding mode
// kept; the state wiped.

#include "digest_check.h"
#include "unit_fixture.h"
#include "vectors.h"

#include "dravik/init.h"
#include "internal/poly1305.h"

#include <cfenv>
#include <cstring>
#include <random>

namespace vectors = vnrtest::vectors;
using namespace vnrtest;

namespace {

class Poly1305Test : public UnitTest {
protected:
    void SetUp() override {
        UnitTest::SetUp();
        // The base step reads the capability words; the simulated processor
        // has a floating-point unit.
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
        ASSERT_NE(0u, vnr_cpu_features() & VNR_CAP_PPC_FPU);
    }
    // Selects a routine set through the capability setting for the keys
    // set up from now on.
    void use_fpu(bool on) { vnr_cpu_caps_switch_off(on ? 0 : VNR_CAP_PPC_FPU); }
};

// The masks that reach each routine set.
std::vector<uint64_t> set_masks() {
    uint64_t masks[std::size(kPoly1305Sets)];
    const size_t n = vnr::impl_masks(kPoly1305Sets, vnr_cpu_features(), masks);
    return std::vector<uint64_t>(masks, masks + n);
}

byte_vec tag(const byte_vec &key, const piece_list &pieces) {
    POLY1305_CTX c;
    Poly1305_Init(&c, key.data());
    for (auto p : pieces) Poly1305_Update(&c, p.data(), p.size());
    byte_vec out(16);
    Poly1305_Final(&c, out.data());
    return out;
}

digest_fn keyed(const byte_vec &key) {
    return [key](const piece_list &pieces) { return tag(key, pieces); };
}

TEST_F(Poly1305Test, PublishedVectorsWithBothRoutineSets) {
    ASSERT_EQ(2u, set_masks().size());
    run_botan_macs(
        "botan/mac/poly1305.vec", {"Poly1305"}, [](const byte_vec &key, const std::string &) { return keyed(key); },
        set_masks());
}

TEST_F(Poly1305Test, TheCapabilityWordChoosesTheSet) {
    const byte_vec key(32, 1);
    POLY1305_CTX c;
    use_fpu(false);
    Poly1305_Init(&c, key.data());
    EXPECT_EQ(&poly1305_blocks, c.func.blocks);
    EXPECT_EQ(&poly1305_emit, c.func.emit);
    use_fpu(true);
    Poly1305_Init(&c, key.data());
    EXPECT_EQ(&poly1305_blocks_fpu, c.func.blocks);
    EXPECT_EQ(&poly1305_emit_fpu, c.func.emit);
}

TEST_F(Poly1305Test, RoutineSetsAgree) {
    std::mt19937 rng(8439);
    auto fill = [&](byte_vec &v, int kind) {
        for (auto &b : v) b = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? 0xff : 0x00;
    };
    for (int round = 0; round < 400; ++round) {
        // Random keys and messages, and the extremes: r with every bit the
        // clamp allows and messages of all ones, which drive the
        // accumulator close to 2^130 - 5.
        byte_vec key(32), msg(rng() % 600);
        fill(key, round % 3 == 0 ? 1 : 0);
        fill(msg, round % 4 == 0 ? 1 : round % 7 == 0 ? 2 : 0);
        use_fpu(false);
        const byte_vec a = tag(key, piece_list{msg});
        use_fpu(true);
        const byte_vec b = tag(key, piece_list{msg});
        ASSERT_EQ(a, b) << "round " << round << ", " << msg.size() << " bytes";
    }
}

TEST_F(Poly1305Test, EdgesOfTheBuffer) {
    byte_vec key(32);
    for (size_t i = 0; i < 32; ++i) key[i] = static_cast<uint8_t>(i * 11 + 5);
    // An empty message: the tag is s.
    EXPECT_EQ(byte_vec(key.begin() + 16, key.end()), tag(key, piece_list{}));
    POLY1305_CTX c;
    Poly1305_Init(&c, key.data());
    const byte_vec m(17, 0x42);
    Poly1305_Update(&c, m.data(), 16);
    EXPECT_EQ(0u, c.num) << "a whole block is absorbed at once";
    Poly1305_Update(&c, m.data() + 16, 1);
    EXPECT_EQ(1u, c.num);
    byte_vec out(16);
    Poly1305_Final(&c, out.data());
    const POLY1305_CTX zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &c, sizeof c)) << "Final wipes the whole state";
    for (bool fpu : {false, true}) {
        use_fpu(fpu);
        check_every_split(m, out, keyed(key));
    }
}

TEST_F(Poly1305Test, FloatingPointSetKeepsTheCallersRoundingMode) {
    use_fpu(true);
    const byte_vec key(32, 0x33), msg(100, 0xcc);
    const byte_vec expected = tag(key, piece_list{msg});
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TONEAREST}) {
        ASSERT_EQ(0, std::fesetround(mode));
        const byte_vec got = tag(key, piece_list{msg});
        EXPECT_EQ(mode, std::fegetround());
        EXPECT_EQ(expected, got) << "the result does not depend on the caller's mode";
    }
    std::fesetround(FE_TONEAREST);
}

}  // namespace

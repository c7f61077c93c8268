// Poly1305: the published vectors through every routine set, fed every way;
// the sets against the integer set on random input, on accumulators near
// 2^130 - 5 and at every length to 4096; the choice by the capability word
// (the 64-bit-limb set by default on x86-64); the caller's rounding mode
// kept; the state wiped.

#include "digest_check.h"
#include "impl_rows.h"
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
    // Selects the routine set with this block routine through the
    // capability setting, for the keys set up from now on; false when this
    // processor does not reach it.
    bool use_set(poly1305_blocks_f blocks) {
        for (const reached_row &row : sets()) {
            if (kPoly1305Sets[row.index].fns.blocks == blocks) {
                vnr_cpu_caps_switch_off(row.mask);
                return true;
            }
        }
        return false;
    }
    bool use_fpu(bool on) { return use_set(on ? poly1305_blocks_fpu : poly1305_blocks); }
    // The routine sets this processor reaches (the others are named in the
    // test's output).
    static std::vector<reached_row> sets() { return reached_rows("poly1305", kPoly1305Sets); }
};

// The masks that reach each routine set.
std::vector<uint64_t> set_masks() { return reached_masks("poly1305", kPoly1305Sets); }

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

TEST_F(Poly1305Test, PublishedVectorsWithEveryRoutineSet) {
    run_botan_macs(
        "botan/mac/poly1305.vec", {"Poly1305"}, [](const byte_vec &key, const std::string &) { return keyed(key); },
        set_masks());
}

TEST_F(Poly1305Test, TheCapabilityWordChoosesTheSet) {
    const byte_vec key(32, 1);
    POLY1305_CTX c;
    for (const reached_row &row : sets()) {
        SCOPED_TRACE(row.name);
        vnr_cpu_caps_switch_off(row.mask);
        Poly1305_Init(&c, key.data());
        EXPECT_EQ(kPoly1305Sets[row.index].fns.blocks, c.func.blocks);
        EXPECT_EQ(kPoly1305Sets[row.index].fns.emit, c.func.emit);
    }
#if defined(__x86_64__)
    // With nothing switched off, x86-64 takes the 64-bit limbs or a vector
    // set on them, never the floating-point set (the simulated processor
    // reports a floating-point unit as well).
    if (vnr_cpu_caps_x86() & VNR_CAP_X86_BMI2) {
        vnr_cpu_caps_switch_off(0);
        Poly1305_Init(&c, key.data());
        EXPECT_NE(&poly1305_blocks_fpu, c.func.blocks);
        EXPECT_NE(&poly1305_blocks, c.func.blocks);
        const uint64_t avx = VNR_CAP_X86_AVX2 | VNR_CAP_X86_AVX512F;
        vnr_cpu_caps_switch_off(avx);
        Poly1305_Init(&c, key.data());
        EXPECT_EQ(&poly1305_blocks_64, c.func.blocks);
        EXPECT_EQ(&poly1305_emit_64, c.func.emit);
    }
#endif
}

TEST_F(Poly1305Test, RoutineSetsAgree) {
    std::mt19937 rng(8439);
    auto fill = [&](byte_vec &v, int kind) {
        for (auto &b : v) b = kind == 0 ? static_cast<uint8_t>(rng()) : kind == 1 ? 0xff : 0x00;
    };
    const std::vector<reached_row> rows = sets();
    for (int round = 0; round < 400; ++round) {
        // Random keys and messages, and the extremes: r with every bit the
        // clamp allows and messages of all ones, which drive the
        // accumulator close to 2^130 - 5.
        byte_vec key(32), msg(rng() % (round % 5 == 0 ? 4096 : 600));
        fill(key, round % 3 == 0 ? 1 : 0);
        fill(msg, round % 4 == 0 ? 1 : round % 7 == 0 ? 2 : 0);
        ASSERT_TRUE(use_fpu(false));
        const byte_vec a = tag(key, piece_list{msg});
        for (const reached_row &row : rows) {
            vnr_cpu_caps_switch_off(row.mask);
            const byte_vec b = tag(key, piece_list{msg});
            ASSERT_EQ(a, b) << row.name << ", round " << round << ", " << msg.size() << " bytes";
        }
    }
}

TEST_F(Poly1305Test, RoutineSetsAgreeAtEveryLength) {
    byte_vec key(32);
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0x9e * i + 0x37);
    check_paths_agree(keyed(key), set_masks());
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
    for (const reached_row &row : sets()) {
        SCOPED_TRACE(row.name);
        vnr_cpu_caps_switch_off(row.mask);
        check_every_split(m, out, keyed(key));
    }
}

TEST_F(Poly1305Test, FloatingPointSetKeepsTheCallersRoundingMode) {
    if (!use_fpu(true)) GTEST_SKIP() << "the floating-point set is switched off here";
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

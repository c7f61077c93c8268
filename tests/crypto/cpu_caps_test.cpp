// The capability words, the setting that switches capabilities off, and
// implementation tables selected by them.

#include "unit_fixture.h"

#include "dravik/init.h"
#include "dravik/version.h"
#include "internal/cpu_caps.h"
#include "internal/init.h"
#include "vectors.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

using vnrtest::UnitOpener;

// Opens an opener with the setting in the environment and runs the base
// initialisation step, which reads both.
struct CapsOpener {
    explicit CapsOpener(const char *setting) {
        if (setting)
            setenv(VNR_CAPS_OFF_ENV, setting, 1);
        else
            unsetenv(VNR_CAPS_OFF_ENV);
        opener = std::make_unique<UnitOpener>();
        ok = opener->ok() && VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr) == 1;
        unsetenv(VNR_CAPS_OFF_ENV);
    }
    std::unique_ptr<UnitOpener> opener;
    bool ok = false;
};

std::string hex(uint64_t v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "0x%llx", static_cast<unsigned long long>(v));
    return buf;
}

#if defined(__x86_64__)
// The compiler's run-time detection (libgcc, which checks XGETBV for the
// vector state too) as the independent reading.
TEST(CpuCaps, X86WordAgreesWithTheCompilersDetection) {
    CapsOpener o(nullptr);
    ASSERT_TRUE(o.ok);
    const uint64_t word = vnr_cpu_caps_x86();
    __builtin_cpu_init();
    const struct {
        uint64_t bit;
        bool peer;
        const char *name;
    } cases[] = {
        {VNR_CAP_X86_SSSE3, __builtin_cpu_supports("ssse3") != 0, "ssse3"},
        {VNR_CAP_X86_AESNI, __builtin_cpu_supports("aes") != 0, "aes"},
        {VNR_CAP_X86_PCLMULQDQ, __builtin_cpu_supports("pclmul") != 0, "pclmul"},
        {VNR_CAP_X86_AVX2, __builtin_cpu_supports("avx2") != 0, "avx2"},
        {VNR_CAP_X86_AVX512F, __builtin_cpu_supports("avx512f") != 0, "avx512f"},
        {VNR_CAP_X86_AVX512VL, __builtin_cpu_supports("avx512vl") != 0, "avx512vl"},
        {VNR_CAP_X86_AVX512BW, __builtin_cpu_supports("avx512bw") != 0, "avx512bw"},
#if !defined(__clang__) || __clang_major__ >= 15  // clang 14 does not know the name
        {VNR_CAP_X86_VAES, __builtin_cpu_supports("vaes") != 0, "vaes"},
#endif
        {VNR_CAP_X86_VPCLMULQDQ, __builtin_cpu_supports("vpclmulqdq") != 0, "vpclmulqdq"},
        {VNR_CAP_X86_BMI2, __builtin_cpu_supports("bmi2") != 0, "bmi2"},
    };
    for (const auto &c : cases) EXPECT_EQ(c.peer, (word & c.bit) != 0) << c.name;
    // Every x86-64 processor that runs the AES-NI paths has SSSE3 as well.
    if (word & VNR_CAP_X86_AESNI) {
        EXPECT_NE(0u, word & VNR_CAP_X86_SSSE3);
    }
    // The wide-ALU trait is AMD's, of a family newer than the ones the
    // compiler names (10h to 19h).
    if (word & VNR_CAP_X86_WIDE_ALU) {
        EXPECT_TRUE(__builtin_cpu_is("amd"));
        const bool older = __builtin_cpu_is("amdfam10h") || __builtin_cpu_is("amdfam15h") ||
                           __builtin_cpu_is("amdfam17h") || __builtin_cpu_is("amdfam19h");
        EXPECT_FALSE(older);
    }
    EXPECT_EQ(0u, word & ~VNR_CAP_X86_MASK);
}
#endif

TEST(CpuCaps, TheSettingSwitchesBitsOffAndLeavesTheWordsAsRead) {
    uint64_t x86, ppc;
    {
        CapsOpener o(nullptr);
        ASSERT_TRUE(o.ok);
        x86 = vnr_cpu_caps_x86();
        ppc = vnr_cpu_caps();
        EXPECT_EQ(0u, vnr_cpu_caps_off());
        EXPECT_EQ(x86 | ppc, vnr_cpu_features());
        // The simulated processor is a 74xx with AltiVec.
        EXPECT_EQ(VELNOR_PPC_FPU | VELNOR_PPC_ALTIVEC, ppc);
    }
    const uint64_t off = VNR_CAP_PPC_ALTIVEC | (x86 & (VNR_CAP_X86_AESNI | VNR_CAP_X86_AVX2));
    const struct {
        std::string setting;
        uint64_t off;
    } cases[] = {
        {hex(off), off},
        {std::to_string(VNR_CAP_PPC_ALTIVEC), VNR_CAP_PPC_ALTIVEC},
        {"0xffffffffffffffff", ~0ull},
        {"not a number", 0},
        {"2x", 0},
    };
    for (const auto &c : cases) {
        CapsOpener o(c.setting.c_str());
        ASSERT_TRUE(o.ok) << c.setting;
        EXPECT_EQ(c.off, vnr_cpu_caps_off()) << c.setting;
        EXPECT_EQ((x86 | ppc) & ~c.off, vnr_cpu_features()) << c.setting;
        // The words as read, and the CPU text made from the PowerPC one.
        EXPECT_EQ(x86, vnr_cpu_caps_x86());
        EXPECT_EQ(ppc, vnr_cpu_caps());
        EXPECT_STREQ("VELNOR_ppccap=0xa", VELNOR_info_item(1008));
    }
}

// A primitive of the test tree with two code paths: a byte sum, four bytes
// at a time on the vector path.
struct sum_fns {
    uint32_t (*sum)(const uint8_t *p, size_t n);
};

uint32_t sum_bytes(const uint8_t *p, size_t n) {
    uint32_t s = 0;
    for (size_t i = 0; i < n; ++i) s += p[i];
    return s;
}

uint32_t sum_words(const uint8_t *p, size_t n) {
    uint32_t s = 0;
    size_t i = 0;
    for (; i + 4 <= n; i += 4) s += uint32_t(p[i]) + p[i + 1] + p[i + 2] + p[i + 3];
    return s + sum_bytes(p + i, n - i);
}

constexpr vnr::impl<sum_fns> kSumPaths[] = {
    {VNR_CAP_PPC_ALTIVEC, {sum_words}, "vector"},
    {0, {sum_bytes}, "generic"},
};
static_assert(vnr::impl_table_ok(kSumPaths));

// The context of the primitive: its row, picked once at set-up.
struct sum_ctx {
    const vnr::impl<sum_fns> *path;
};

sum_ctx sum_init() { return {vnr::impl_select(kSumPaths)}; }

TEST(CpuCaps, APrimitiveRunsEachCandidateTheMaskSelects) {
    uint8_t data[1001];
    for (size_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    const uint32_t expect = sum_bytes(data, sizeof data);

    uint64_t masks[2];
    size_t n = vnr::impl_masks(kSumPaths, VNR_CAP_PPC_ALTIVEC | VNR_CAP_PPC_FPU, masks);
    ASSERT_EQ(2u, n);
    const char *seen[2] = {};
    for (size_t i = 0; i < n; ++i) {
        CapsOpener o(hex(masks[i]).c_str());
        ASSERT_TRUE(o.ok);
        sum_ctx ctx = sum_init();
        seen[i] = ctx.path->name;
        EXPECT_EQ(expect, ctx.path->fns.sum(data, sizeof data)) << ctx.path->name;
    }
    EXPECT_STREQ("vector", seen[0]);
    EXPECT_STREQ("generic", seen[1]);
}

// The vector runner runs its body under each mask, so a primitive set up in
// the body takes every path; the opener's own mask comes back afterwards.
TEST(CpuCaps, TheVectorRunnerTakesEveryPath) {
    CapsOpener o(nullptr);
    ASSERT_TRUE(o.ok);
    auto g = o.opener->enter();
    vnr_cpu_caps_switch_off(VNR_CAP_PPC_FPU);
    std::vector<uint64_t> masks = vnrtest::vectors::capability_masks();
    EXPECT_EQ(0u, masks.front());
    EXPECT_EQ(vnr_cpu_caps() | vnr_cpu_caps_x86(), masks.back());
    std::vector<std::string> paths;
    vnrtest::vectors::for_each_capability_mask([&] { paths.push_back(sum_init().path->name); });
    ASSERT_EQ(masks.size(), paths.size());
    EXPECT_EQ("vector", paths.front());
    EXPECT_EQ("generic", paths.back());
    EXPECT_EQ(VNR_CAP_PPC_FPU, vnr_cpu_caps_off());
}

// Selection is constant-evaluable; a candidate that a better one with fewer
// needs always beats is never reached and gets no mask.
TEST(CpuCaps, SelectionPrefersTheFirstCandidateWhoseNeedsAreMet) {
    constexpr vnr::impl<int> table[] = {
        {VNR_CAP_X86_VAES | VNR_CAP_X86_AVX512F, 3, "vaes"},
        {VNR_CAP_X86_AESNI, 2, "aes-ni"},
        {VNR_CAP_X86_AESNI | VNR_CAP_X86_AVX2, 9, "shadowed"},
        {0, 1, "generic"},
    };
    constexpr uint64_t all = VNR_CAP_X86_VAES | VNR_CAP_X86_AVX512F | VNR_CAP_X86_AESNI | VNR_CAP_X86_AVX2;
    static_assert(vnr::impl_select(table, all)->fns == 3);
    static_assert(vnr::impl_select(table, VNR_CAP_X86_VAES | VNR_CAP_X86_AESNI)->fns == 2);
    static_assert(vnr::impl_select(table, VNR_CAP_X86_AVX512F)->fns == 1);
    uint64_t masks[4];
    ASSERT_EQ(3u, vnr::impl_masks(table, all, masks));
    EXPECT_EQ(3, vnr::impl_select(table, all & ~masks[0])->fns);
    EXPECT_EQ(2, vnr::impl_select(table, all & ~masks[1])->fns);
    EXPECT_EQ(1, vnr::impl_select(table, all & ~masks[2])->fns);
    // Without AES-NI on the processor only the generic path is reachable.
    ASSERT_EQ(1u, vnr::impl_masks(table, VNR_CAP_X86_AVX2, masks));
    EXPECT_EQ(VNR_CAP_X86_AVX2, masks[0]);
}

}  // namespace

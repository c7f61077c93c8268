// Version numbers and texts, information items and the processor
// capability word as the simulated processor and exec report them.

#include "unit_fixture.h"

#include "dravik/init.h"
#include "dravik/version.h"
#include "internal/init.h"

#include <cstring>
#include <string>

using namespace vnrtest;

namespace {

// Pins the library's version, path and capability reports to exact values, so a changed release
// number, default path or capability rule shows up here. The fixture tests query the library
// directly, while the last test makes its own opener for each simulated processor. Order matters
// in two places: the processor text reads as not available until an information item has been
// asked for, and the simulated processor must be set before initialisation reads it.
class VersionTest : public UnitTest {};

TEST_F(VersionTest, NumbersAndTexts) {
    // The packed number must agree with the parts below: 3 << 28 | 5 << 20 gives 0x30500000.
    EXPECT_EQ(0x30500000ul, VELNOR_release_number());
    EXPECT_EQ(3u, VELNOR_release_major());
    EXPECT_EQ(5u, VELNOR_release_minor());
    EXPECT_EQ(0u, VELNOR_release_patch());
    EXPECT_STREQ("", VELNOR_release_pre_text());
    EXPECT_STREQ("", VELNOR_release_build_text());

    const struct {
        int type;
        const char *text;
    } exact[] = {
        {3, "platform: amiga-os4"},
        {4, "VELNORDIR: \"Dravik:\""},
        {5, "ENGINESDIR: \"Dravik:engines\""},
        {6, "3.5.0"},
        {7, "3.5.0"},
        {8, "MODULESDIR: \"Dravik:modules\""},
        {10, "VNR_WINCTX: Undefined"},
        {11, "not available"},
        {-1, "not available"},
    };
    for (const auto &c : exact) EXPECT_STREQ(c.text, VELNOR_release_text(c.type)) << c.type;
    const struct {
        int type;
        const char *prefix;
    } prefixed[] = {{0, "Velnor 3.5.0 "}, {1, "compiler: "}, {2, "built on: "}};
    // These texts have parts that vary between builds, so just the prefix is compared, plus the
    // fact that something follows it.
    for (const auto &c : prefixed) {
        std::string t = VELNOR_release_text(c.type);
        EXPECT_EQ(0u, t.find(c.prefix)) << t;
        EXPECT_GT(t.size(), std::strlen(c.prefix)) << t;
    }
    EXPECT_NE(std::string::npos, std::string(VELNOR_release_text(2)).find("UTC"));
}

TEST_F(VersionTest, InformationItemsAndDefaults) {
    // The CPU text only exists once the information texts were made.
    EXPECT_STREQ("CPUINFO: N/A", VELNOR_release_text(9));
    const struct {
        int type;
        const char *text;
    } items[] = {
        {1001, "Dravik:"}, {1002, "Dravik:engines"}, {1003, "Dravik:modules"}, {1004, ".so"},
        {1005, "/"},       {1006, ";"},              {1007, "os-specific"},    {1009, "Undefined"},
    };
    // The first of these calls also makes the processor text, which is why type 9 is checked
    // before the loop and again after it.
    for (const auto &c : items) EXPECT_STREQ(c.text, VELNOR_info_item(c.type)) << c.type;
    // 1000 and 1010 lie just outside the valid items 1001 to 1009 and must give null, not a
    // placeholder text.
    EXPECT_EQ(nullptr, VELNOR_info_item(1000));
    EXPECT_EQ(nullptr, VELNOR_info_item(1010));
    // 25 is the length of the prefix up to and including "0x"; the digits depend on the processor
    // and are left open.
    EXPECT_EQ(0, std::strncmp("CPUINFO: VELNOR_ppccap=0x", VELNOR_release_text(9), 25));
    // Skipping the 9 characters of "CPUINFO: " must leave exactly item 1008.
    EXPECT_STREQ(VELNOR_release_text(9) + 9, VELNOR_info_item(1008));

    EXPECT_STREQ("Dravik:", vnr_default_config_dir());
    EXPECT_STREQ("Dravik:engines", vnr_default_engines_dir());
    EXPECT_STREQ("Dravik:modules", vnr_default_modules_dir());
    EXPECT_STREQ("Undefined", vnr_default_install_context());
}

TEST_F(VersionTest, NoThreadPoolNoCycleCounter) {
    EXPECT_EQ(0u, VNR_thread_support_flags());
    // A refused request returns 0 and leaves the maximum at 0.
    EXPECT_EQ(0, VNR_thread_pool_set_max(nullptr, 4));
    EXPECT_EQ(0u, VNR_thread_pool_get_max(nullptr));
    EXPECT_EQ(0u, VELNOR_cycle_counter());
}

// Each case opens a fresh opener after setting up the simulated processor:
// the base initialisation step probes it once per opener.
TEST(CpuCapabilities, FollowTheSimulatedProcessor) {
    // The 74XX rows pin the version boundary: with AltiVec, 51.11 gives 0x08 and 51.12 adds 0x02
    // to give 0x0A. Without a vector unit even 53.0 stays at 0x08.
    const struct {
        uint32 family, vector;
        uint16 version, revision;
        uint32_t caps;
        const char *item;
    } cases[] = {
        {8, VECTORTYPE_NONE, 53, 0, 0x00, "VELNOR_ppccap=0x0"},
        {8, VECTORTYPE_ALTIVEC, 53, 0, 0x02, "VELNOR_ppccap=0x2"},
        {CPUFAMILY_74XX, VECTORTYPE_ALTIVEC, 51, 11, 0x08, "VELNOR_ppccap=0x8"},
        {CPUFAMILY_74XX, VECTORTYPE_ALTIVEC, 51, 12, 0x0A, "VELNOR_ppccap=0xa"},
        {CPUFAMILY_74XX, VECTORTYPE_ALTIVEC, 52, 0, 0x0A, "VELNOR_ppccap=0xa"},
        {CPUFAMILY_74XX, VECTORTYPE_NONE, 53, 0, 0x08, "VELNOR_ppccap=0x8"},
        {CPUFAMILY_PA6T, VECTORTYPE_NONE, 53, 0, 0x09, "VELNOR_ppccap=0x9"},
        {CPUFAMILY_E5500, VECTORTYPE_ALTIVEC, 51, 12, 0x0B, "VELNOR_ppccap=0xb"},
        {CPUFAMILY_E300, VECTORTYPE_NONE, 53, 0, 0x08, "VELNOR_ppccap=0x8"},
    };
    for (const auto &c : cases) {
        sim_set_cpu(c.family, c.vector);
        sim_set_exec_version(c.version, c.revision);
        UnitOpener o;
        ASSERT_TRUE(o.ok());
        auto g = o.enter();
        ASSERT_EQ(1, VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr));
        EXPECT_EQ(c.caps, vnr_cpu_caps()) << c.family << " " << c.version << "." << c.revision;
        EXPECT_STREQ(c.item, VELNOR_info_item(1008));
    }
    // The simulated settings are not tied to an opener, so the last row's E300 would otherwise
    // stay in force for whatever runs next in this process.
    sim_set_cpu(CPUFAMILY_74XX, VECTORTYPE_ALTIVEC);
    sim_set_exec_version(53, 0);
}

}  // namespace

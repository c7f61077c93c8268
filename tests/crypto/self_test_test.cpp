// Self-test event reports: the phases, the report parameters and the
// corruption request.

#include "unit_fixture.h"

#include "dravik/self_test.h"

#include <string>
#include <vector>

using namespace vnrtest;

namespace {

struct Seen {
    std::vector<std::string> phases, types, descs;
    std::vector<size_t> desc_sizes;
    int answer = 1;
};

int record_report(const VNR_PARAM params[], void *arg) {
    auto *seen = static_cast<Seen *>(arg);
    const char *phase = nullptr, *type = nullptr, *desc = nullptr;
    const VNR_PARAM *d = VNR_PARAM_find_const(params, "st-desc");
    if (!VNR_PARAM_get_utf8_string_ptr(VNR_PARAM_find_const(params, "st-phase"), &phase) ||
        !VNR_PARAM_get_utf8_string_ptr(VNR_PARAM_find_const(params, "st-type"), &type) ||
        !VNR_PARAM_get_utf8_string_ptr(d, &desc))
        return -1;
    seen->phases.push_back(phase);
    seen->types.push_back(type);
    seen->descs.push_back(desc);
    seen->desc_sizes.push_back(d->data_size);
    return seen->answer;
}

class SelfTestTest : public UnitTest {};

TEST_F(SelfTestTest, ReportsEachPhase) {
    Seen seen;
    VNR_SELF_TEST *st = VNR_SELF_TEST_new(record_report, &seen);
    ASSERT_NE(nullptr, st);
    VNR_SELF_TEST_begin(st, "KAT_Cipher", "");
    unsigned char data[2] = {0x00, 0x10};
    seen.answer = 0;  // asks for corruption
    EXPECT_EQ(1, VNR_SELF_TEST_corrupt_byte(st, data));
    EXPECT_EQ(0x01, data[0]);
    EXPECT_EQ(0x10, data[1]);
    seen.answer = 1;
    EXPECT_EQ(0, VNR_SELF_TEST_corrupt_byte(st, data));
    EXPECT_EQ(0x01, data[0]);
    VNR_SELF_TEST_end(st, 2);
    VNR_SELF_TEST_begin(st, "KAT_Digest", "SHA2");
    VNR_SELF_TEST_end(st, 1);
    VNR_SELF_TEST_free(st);

    EXPECT_EQ((std::vector<std::string>{"Start", "Corrupt", "Corrupt", "Fail", "Start", "Pass"}), seen.phases);
    EXPECT_EQ("KAT_Cipher", seen.types[2]);  // a corruption report keeps the test's names
    EXPECT_EQ(0u, seen.desc_sizes[0]);       // the empty description has size 0
    EXPECT_EQ("SHA2", seen.descs[5]);
}

TEST_F(SelfTestTest, AfterTheEndTheNamesAreNone) {
    Seen seen;
    VNR_SELF_TEST *st = VNR_SELF_TEST_new(record_report, &seen);
    ASSERT_NE(nullptr, st);
    VNR_SELF_TEST_begin(st, "T", "D");
    VNR_SELF_TEST_end(st, 1);
    unsigned char b = 0;
    VNR_SELF_TEST_corrupt_byte(st, &b);
    ASSERT_EQ(3u, seen.phases.size());
    EXPECT_EQ("None", seen.types[2]);
    EXPECT_EQ("None", seen.descs[2]);
    VNR_SELF_TEST_free(st);
}

TEST_F(SelfTestTest, WithoutCallbackNothingIsReported) {
    VNR_SELF_TEST *st = VNR_SELF_TEST_new(nullptr, nullptr);
    ASSERT_NE(nullptr, st);
    VNR_SELF_TEST_begin(st, "T", "D");
    unsigned char b = 0;
    EXPECT_EQ(0, VNR_SELF_TEST_corrupt_byte(st, &b));
    EXPECT_EQ(0, b);
    VNR_SELF_TEST_end(st, 1);
    VNR_SELF_TEST_free(st);
    // A NULL record is ignored too.
    VNR_SELF_TEST_begin(nullptr, "T", "D");
    EXPECT_EQ(0, VNR_SELF_TEST_corrupt_byte(nullptr, &b));
    VNR_SELF_TEST_end(nullptr, 1);
    VNR_SELF_TEST_free(nullptr);
}

}  // namespace

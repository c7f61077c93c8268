// The test-vector reader: Botan records (groups, record ends, kinds of
// values, refusals), Wycheproof cases, and how a failing vector is named.

#include "vectors.h"

#include <gtest/gtest-spi.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>

namespace vectors = vnrtest::vectors;

namespace {

const vectors::botan_use kSampleUse{
    .keys = {{"In"}, {"Out"}, {"Count", vectors::kind::integer, true}, {"Passphrase", vectors::kind::text, true}},
    .groups = {"Alpha", "Beta/2"},
    .skip_groups = {"Skipped"},
};

TEST(BotanVectors, RecordsEndAtBlankLinesGroupsAndTheFirstKeyAgain) {
    auto records = vectors::read_botan("reader/sample.vec", kSampleUse);
    ASSERT_EQ(4u, records.size());
    EXPECT_EQ("Alpha", records[0].group());
    EXPECT_EQ(vectors::bytes_t{}, records[0].bytes("In"));
    EXPECT_EQ((vectors::bytes_t{0x00, 0xFF}), records[0].bytes("Out"));
    EXPECT_FALSE(records[0].has("Count"));

    EXPECT_EQ((vectors::bytes_t{0x01, 0x02}), records[1].bytes("In"));
    EXPECT_EQ(3u, records[1].integer("Count"));
    EXPECT_EQ((vectors::bytes_t{0xAB, 0xCD}), records[1].bytes("Out"));
    EXPECT_EQ((vectors::bytes_t{0x03}), records[2].bytes("In"));  // begun by In repeating

    EXPECT_EQ("Beta/2", records[3].group());
    EXPECT_EQ("open sesame", records[3].text("Passphrase"));
    EXPECT_EQ((vectors::bytes_t{0x20}), records[3].bytes("Out"));  // past a comment line
    EXPECT_EQ(4, records[3].number());
    EXPECT_EQ("reader/sample.vec [Alpha] vector 2 (line 8)", records[1].where());
    EXPECT_THROW(records[0].bytes("Count"), vectors::format_error);
    EXPECT_THROW(records[3].integer("Passphrase"), vectors::format_error);
}

// Writes text to a temporary file for the refusal cases.
class TempFile {
public:
    explicit TempFile(const std::string &text) {
        char name[] = "/tmp/vnr-vectors-XXXXXX";
        int fd = mkstemp(name);
        if (fd >= 0) close(fd);
        path_ = name;
        std::ofstream(path_) << text;
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

TEST(BotanVectors, FaultyFilesAndUsesAreRefusedLoudly) {
    const vectors::botan_use use{.keys = {{"In"}, {"Out"}, {"Len", vectors::kind::integer, true}},
                                 .groups = {"G"},
                                 .skip_groups = {"Skip"}};
    const struct {
        const char *why;
        std::string text;
        std::string message;
    } cases[] = {
        {"unknown key", "[G]\nIn = 00\nNonce = 00\nOut = 00\n", ":3: key Nonce is not one this test knows (it accepts In, Out, Len)"},
        {"missing key", "[G]\nIn = 00\n\n[Skip]\n", "[G] vector 1 (line 2): the vector has no Out"},
        {"key twice", "[G]\nIn = 00\nOut = 00\nOut = 01\n", ":4: key Out is given twice"},
        {"odd hex", "[G]\nIn = 001\nOut = 00\n", ":2: In: odd number of hexadecimal digits"},
        {"not hex", "[G]\nIn = 0g\nOut = 00\n", ":2: In: not hexadecimal"},
        {"not an integer", "[G]\nIn = 00\nOut = 00\nLen = -1\n", ":4: Len: not an unsigned decimal number"},
        {"unlisted group", "[G]\nIn = 00\nOut = 00\n[H]\n", ":4: group [H] is neither run nor skipped"},
        {"stale skip", "[G]\nIn = 00\nOut = 00\n", "group [Skip] to skip is not in the file"},
        {"group to run missing", "[Skip]\n", "group [G] to run is not in the file"},
        {"not a key line", "[G]\nIn 00\n", ":2: not a \"Key = value\" line"},
        {"open group", "[G\n", ":1: a group line ends with ']'"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        TempFile f(c.text + (c.text.find("[Skip]") == std::string::npos && c.message.find("to skip") == std::string::npos
                                 ? "[Skip]\n"
                                 : ""));
        try {
            vectors::read_botan(f.path(), use);
            ADD_FAILURE() << "accepted";
        } catch (const vectors::format_error &e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
    }
    EXPECT_THROW(vectors::read_botan("reader/no-such-file.vec", use), vectors::format_error);
}

// A body that fails on the third vector only; the failure names it.
void fail_on_third() {
    vectors::run_botan("reader/sample.vec", kSampleUse, [](const vectors::botan_record &r) {
        EXPECT_NE(3, r.number()) << "planted failure";
    });
}

void run_missing_file() {
    vectors::run_botan("reader/no-such-file.vec", kSampleUse, [](const vectors::botan_record &) {});
}

TEST(BotanVectors, AFailingVectorIsNamedByFileGroupAndNumber) {
    EXPECT_NONFATAL_FAILURE(fail_on_third(), "reader/sample.vec [Alpha] vector 3 (line 11)");
    EXPECT_NONFATAL_FAILURE(run_missing_file(), "cannot open");
}

TEST(WycheproofVectors, CasesCarryTheirGroupIdAndResult) {
    auto cases = vectors::read_wycheproof("reader/sample.json",
                                          {.algorithm = "SAMPLE-MAC", .test_keys = {"key", "msg", "tag"}});
    ASSERT_EQ(3u, cases.size());
    EXPECT_EQ(1, cases[0].tc_id());
    EXPECT_EQ(vectors::expected::valid, cases[0].result());
    EXPECT_TRUE(cases[0].has_flag("Pseudorandom"));
    EXPECT_FALSE(cases[0].has_flag("ModifiedTag"));
    EXPECT_EQ((vectors::bytes_t{0xAB}), cases[0].bytes("tag"));
    EXPECT_EQ((vectors::bytes_t{0x04, 0xAA}), cases[0].group_bytes("publicKey.uncompressed"));
    EXPECT_EQ(16, cases[1].group()["keySize"].get<int>());
    EXPECT_FALSE(cases[1].group().contains("tests"));
    EXPECT_EQ(vectors::expected::invalid, cases[1].result());
    EXPECT_EQ(2, cases[2].group_index());
    EXPECT_EQ(vectors::expected::acceptable, cases[2].result());
    EXPECT_EQ("reader/sample.json group 1 tcId 2 (modified tag)", cases[1].where());
    EXPECT_THROW(cases[0].bytes("nonce"), vectors::format_error);
    EXPECT_THROW(cases[2].group_bytes("publicKey.uncompressed"), vectors::format_error);
}

TEST(WycheproofVectors, FaultyFilesAndUsesAreRefused) {
    const struct {
        const char *why;
        std::string text;
        vectors::wycheproof_use use;
        std::string message;
    } cases[] = {
        {"unknown field", "", {.test_keys = {"key", "msg"}}, "tcId 1 (empty message): field tag is not one this test knows"},
        {"other algorithm", "", {.algorithm = "AES-CMAC"}, "algorithm \"SAMPLE-MAC\", the test expects \"AES-CMAC\""},
        {"bad result", R"({"testGroups":[{"tests":[{"tcId":7,"result":"maybe"}]}]})", {}, "tcId 7 (): result \"maybe\""},
        {"no tcId", R"({"testGroups":[{"tests":[{"result":"valid"}]}]})", {}, "group 1: a test without a tcId"},
        {"not JSON", "{\"testGroups\": [", {}, "parse error"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.why);
        TempFile f(c.text);
        try {
            vectors::read_wycheproof(c.text.empty() ? "reader/sample.json" : f.path(), c.use);
            ADD_FAILURE() << "accepted";
        } catch (const vectors::format_error &e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << e.what();
        }
    }
}

void fail_on_tc2() {
    vectors::run_wycheproof("reader/sample.json", {}, [](const vectors::wycheproof_case &c) {
        EXPECT_NE(2, c.tc_id());
    });
}

TEST(WycheproofVectors, AFailingVectorIsNamedByFileGroupAndTcId) {
    EXPECT_NONFATAL_FAILURE(fail_on_tc2(), "reader/sample.json group 1 tcId 2 (modified tag)");
}

// The cases as a value-parameterised table.
class SampleVectors : public testing::TestWithParam<vectors::botan_record> {};

TEST_P(SampleVectors, OutIsPresent) { EXPECT_FALSE(GetParam().bytes("Out").empty()); }

INSTANTIATE_TEST_SUITE_P(Reader, SampleVectors, testing::ValuesIn(vectors::read_botan("reader/sample.vec", kSampleUse)),
                         vectors::param_name());

}  // namespace

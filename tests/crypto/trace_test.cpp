// The trace interface: category names and numbers, the refusing calls and
// the byte-string printer.

#include "unit_fixture.h"

#include "dravik/bio_transport.h"
#include "dravik/trace.h"

#include <string>

using namespace vnrtest;

namespace {

// Checks the trace calls that work without any output channel: category lookup, the setters that
// answer 0, and the string printer. The print helper sends bytes through VNR_trace_string into a
// memory BIO and returns what arrived, so the tests compare whole strings.
class TraceTest : public UnitTest {
protected:
    std::string print(int text, int full, const std::string &data) {
        BIO *b = BIO_new(BIO_mem_method());
        EXPECT_NE(nullptr, b);
        VNR_trace_string(b, text, full, reinterpret_cast<const unsigned char *>(data.data()), data.size());
        char buf[512];
        int n = BIO_read(b, buf, sizeof(buf));
        // A read with nothing to give may answer a negative count, which the cast would turn into
        // a huge length.
        std::string out(buf, n > 0 ? static_cast<size_t>(n) : 0);
        BIO_free(b);
        return out;
    }
};

TEST_F(TraceTest, CategoriesByNameAndNumber) {
    EXPECT_EQ(19, VNR_trace_get_category_num("provider"));
    EXPECT_EQ(0, VNR_trace_get_category_num("ALL"));
    // Lookup by name ignores case.
    EXPECT_EQ(20, VNR_trace_get_category_num("Query"));
    EXPECT_EQ(-1, VNR_trace_get_category_num("nothing"));
    EXPECT_EQ(-1, VNR_trace_get_category_num(nullptr));
    EXPECT_STREQ("ENGINE_REF_COUNT", VNR_trace_get_category_name(7));
    EXPECT_STREQ("QUERY", VNR_trace_get_category_name(20));
    EXPECT_EQ(nullptr, VNR_trace_get_category_name(21));
    EXPECT_EQ(nullptr, VNR_trace_get_category_name(-1));
    // The round trip over every number would fail if two categories shared a name.
    for (int i = 0; i < VNR_TRACE_CATEGORY_NUM; ++i)
        EXPECT_EQ(i, VNR_trace_get_category_num(VNR_trace_get_category_name(i)));
}

TEST_F(TraceTest, NothingIsTraced) {
    EXPECT_EQ(0, VNR_trace_set_channel(VNR_TRACE_CATEGORY_CMP, nullptr));
    EXPECT_EQ(0, VNR_trace_set_prefix(1, "p"));
    EXPECT_EQ(0, VNR_trace_set_suffix(1, "s"));
    EXPECT_EQ(0, VNR_trace_set_callback(1, nullptr, nullptr));
    EXPECT_EQ(0, VNR_trace_enabled(VNR_TRACE_CATEGORY_ALL));
    EXPECT_EQ(nullptr, VNR_trace_begin(1));
    VNR_trace_end(1, nullptr);
}

// With text 0, control characters other than the line feed become blanks, and a line feed is added
// only where the data does not end in one.
TEST_F(TraceTest, MaskedPrinting) {
    EXPECT_EQ("\n", print(0, 0, ""));
    EXPECT_EQ("a b\n", print(0, 0, "a\tb"));
    EXPECT_EQ("a\nb\n", print(0, 0, "a\nb\n"));
    EXPECT_EQ("x \n", print(0, 0, std::string("x\x7f", 2)));
}

TEST_F(TraceTest, TextPrintingAndTheLimit) {
    EXPECT_EQ("a\tb", print(1, 0, "a\tb"));
    std::string hundred(100, 'q');
    EXPECT_EQ("[len 100 limited to 80]: " + std::string(80, 'q'), print(1, 0, hundred));
    // A nonzero full argument lifts the 80-byte limit and drops the length note with it.
    EXPECT_EQ(hundred, print(1, 1, hundred));
    EXPECT_EQ("[len 100 limited to 80]: " + std::string(80, 'q') + "\n", print(0, 0, hundred));
}

}  // namespace

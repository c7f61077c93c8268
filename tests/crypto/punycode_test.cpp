// Punycode decoding (RFC 3492 section 7.1 samples) and A-label conversion.

#include "unit_fixture.h"

#include "internal/punycode.h"

#include <cstring>
#include <string>
#include <vector>

using namespace vnrtest;

namespace {

// Runs the Punycode decoder over a table of known encodings and compares the resulting code
// points, then probes its limits with tight capacities and malformed input. The second half
// converts whole domain names, in which labels with the prefix are decoded and written as UTF-8.
// The decoder returns 1 or 0 and uses its count argument both for the capacity and for the result
// length. The converter returns 1 on success, 0 when the output does not fit and -1 for a bad
// label or unusable arguments.
struct Sample {
    const char *name;
    const char *encoded;
    std::vector<uint32_t> decoded;
};

// RFC 3492, section 7.1.
const Sample kSamples[] = {
    {"A", "egbpdaj6bu4bxfgehfvwxn", {0x644, 0x64A, 0x647, 0x645, 0x627, 0x628, 0x62A, 0x643, 0x644, 0x645, 0x648, 0x634, 0x639, 0x631, 0x628, 0x64A, 0x61F}},
    {"B", "ihqwcrb4cv8a8dqg056pqjye", {0x4ED6, 0x4EEC, 0x4E3A, 0x4EC0, 0x4E48, 0x4E0D, 0x8BF4, 0x4E2D, 0x6587}},
    {"C", "ihqwctvzc91f659drss3x8bo0yb", {0x4ED6, 0x5011, 0x7232, 0x4EC0, 0x9EBD, 0x4E0D, 0x8AAA, 0x4E2D, 0x6587}},
    {"D", "Proprostnemluvesky-uyb24dma41a", {0x50, 0x72, 0x6F, 0x10D, 0x70, 0x72, 0x6F, 0x73, 0x74, 0x11B, 0x6E, 0x65, 0x6D, 0x6C, 0x75, 0x76, 0xED, 0x10D, 0x65, 0x73, 0x6B, 0x79}},
    {"E", "4dbcagdahymbxekheh6e0a7fei0b", {0x5DC, 0x5DE, 0x5D4, 0x5D4, 0x5DD, 0x5E4, 0x5E9, 0x5D5, 0x5D8, 0x5DC, 0x5D0, 0x5DE, 0x5D3, 0x5D1, 0x5E8, 0x5D9, 0x5DD, 0x5E2, 0x5D1, 0x5E8, 0x5D9, 0x5EA}},
    {"F", "i1baa7eci9glrd9b2ae1bj0hfcgg6iyaf8o0a1dig0cd", {0x92F, 0x939, 0x932, 0x94B, 0x917, 0x939, 0x93F, 0x928, 0x94D, 0x926, 0x940, 0x915, 0x94D, 0x92F, 0x94B, 0x902, 0x928, 0x939, 0x940, 0x902, 0x92C, 0x94B, 0x932, 0x938, 0x915, 0x924, 0x947, 0x939, 0x948, 0x902}},
    {"G", "n8jok5ay5dzabd5bym9f0cm5685rrjetr6pdxa", {0x306A, 0x305C, 0x307F, 0x3093, 0x306A, 0x65E5, 0x672C, 0x8A9E, 0x3092, 0x8A71, 0x3057, 0x3066, 0x304F, 0x308C, 0x306A, 0x3044, 0x306E, 0x304B}},
    {"H", "989aomsvi5e83db1d2a355cv1e0vak1dwrv93d5xbh15a0dt30a5jpsd879ccm6fea98c", {0xC138, 0xACC4, 0xC758, 0xBAA8, 0xB4E0, 0xC0AC, 0xB78C, 0xB4E4, 0xC774, 0xD55C, 0xAD6D, 0xC5B4, 0xB97C, 0xC774, 0xD574, 0xD55C, 0xB2E4, 0xBA74, 0xC5BC, 0xB9C8, 0xB098, 0xC88B, 0xC744, 0xAE4C}},
    {"I", "b1abfaaepdrnnbgefbaDotcwatmq2g4l", {0x43F, 0x43E, 0x447, 0x435, 0x43C, 0x443, 0x436, 0x435, 0x43E, 0x43D, 0x438, 0x43D, 0x435, 0x433, 0x43E, 0x432, 0x43E, 0x440, 0x44F, 0x442, 0x43F, 0x43E, 0x440, 0x443, 0x441, 0x441, 0x43A, 0x438}},
    {"J", "PorqunopuedensimplementehablarenEspaol-fmd56a", {0x50, 0x6F, 0x72, 0x71, 0x75, 0xE9, 0x6E, 0x6F, 0x70, 0x75, 0x65, 0x64, 0x65, 0x6E, 0x73, 0x69, 0x6D, 0x70, 0x6C, 0x65, 0x6D, 0x65, 0x6E, 0x74, 0x65, 0x68, 0x61, 0x62, 0x6C, 0x61, 0x72, 0x65, 0x6E, 0x45, 0x73, 0x70, 0x61, 0xF1, 0x6F, 0x6C}},
    {"K", "TisaohkhngthchnitingVit-kjcr8268qyxafd2f1b9g", {0x54, 0x1EA1, 0x69, 0x73, 0x61, 0x6F, 0x68, 0x1ECD, 0x6B, 0x68, 0xF4, 0x6E, 0x67, 0x74, 0x68, 0x1EC3, 0x63, 0x68, 0x1EC9, 0x6E, 0xF3, 0x69, 0x74, 0x69, 0x1EBF, 0x6E, 0x67, 0x56, 0x69, 0x1EC7, 0x74}},
    {"L", "3B-ww4c5e180e575a65lsy2b", {0x33, 0x5E74, 0x42, 0x7D44, 0x91D1, 0x516B, 0x5148, 0x751F}},
    {"M", "-with-SUPER-MONKEYS-pc58ag80a8qai00g7n9n", {0x5B89, 0x5BA4, 0x5948, 0x7F8E, 0x6075, 0x2D, 0x77, 0x69, 0x74, 0x68, 0x2D, 0x53, 0x55, 0x50, 0x45, 0x52, 0x2D, 0x4D, 0x4F, 0x4E, 0x4B, 0x45, 0x59, 0x53}},
    {"N", "Hello-Another-Way--fc4qua05auwb3674vfr0b", {0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x2D, 0x41, 0x6E, 0x6F, 0x74, 0x68, 0x65, 0x72, 0x2D, 0x57, 0x61, 0x79, 0x2D, 0x305D, 0x308C, 0x305E, 0x308C, 0x306E, 0x5834, 0x6240}},
    {"O", "2-u9tlzr9756bt3uc0v", {0x3072, 0x3068, 0x3064, 0x5C4B, 0x6839, 0x306E, 0x4E0B, 0x32}},
    {"P", "MajiKoi5-783gue6qz075azm5e", {0x4D, 0x61, 0x6A, 0x69, 0x3067, 0x4B, 0x6F, 0x69, 0x3059, 0x308B, 0x35, 0x79D2, 0x524D}},
    {"Q", "de-jg4avhby1noc0d", {0x30D1, 0x30D5, 0x30A3, 0x30FC, 0x64, 0x65, 0x30EB, 0x30F3, 0x30D0}},
    {"R", "d9juau41awczczp", {0x305D, 0x306E, 0x30B9, 0x30D4, 0x30FC, 0x30C9, 0x3067}},
    {"S", "-> $1.00 <--", {0x2D, 0x3E, 0x20, 0x24, 0x31, 0x2E, 0x30, 0x30, 0x20, 0x3C, 0x2D}},
};

class PunycodeTest : public UnitTest {};

TEST_F(PunycodeTest, Rfc3492SamplesDecode) {
    for (const Sample &s : kSamples) {
        SCOPED_TRACE(s.name);
        uint32_t out[128];
        // Goes in as the capacity of out, in code points, and comes back as the number written,
        // which then bounds the comparison.
        unsigned int count = 128;
        ASSERT_EQ(1, vnr_punycode_decode(s.encoded, std::strlen(s.encoded), out, &count));
        EXPECT_EQ(s.decoded, std::vector<uint32_t>(out, out + count));
    }
}

// An exact fit of 22 succeeds. A capacity of 21 holds the 18 basic code points but runs out during
// the insertions, and 17 is too small even for the basic ones.
TEST_F(PunycodeTest, CapacityIsRespected) {
    const Sample &s = kSamples[3];  // 22 code points, 18 of them basic
    uint32_t out[128];
    unsigned int count = 22;
    EXPECT_EQ(1, vnr_punycode_decode(s.encoded, std::strlen(s.encoded), out, &count));
    EXPECT_EQ(22u, count);
    for (unsigned int cap : {21u, 17u}) {
        count = cap;
        EXPECT_EQ(0, vnr_punycode_decode(s.encoded, std::strlen(s.encoded), out, &count));
        // A refused call leaves the count as it was, so a caller cannot mistake it for a length.
        EXPECT_EQ(cap, count);
    }
}

// Each entry breaks a different rule of the format, and all of them must fail without changing the
// count.
TEST_F(PunycodeTest, MalformedInputIsRefused) {
    const char *bad[] = {
        "egbpdaj6bu4bxfgehfvwx!",  // not a digit
        "abc-\xc3\xa9",            // non-basic byte after the delimiter
        "\xc3\xa9-abc",            // non-basic byte before the delimiter
        "egbpdaj6bu4bxfgehfvwx9",  // ends inside a number
        "99999999999999",          // overflows the position
    };
    for (const char *in : bad) {
        SCOPED_TRACE(in);
        uint32_t out[64];
        unsigned int count = 64;
        EXPECT_EQ(0, vnr_punycode_decode(in, std::strlen(in), out, &count));
        EXPECT_EQ(64u, count);
    }
}

TEST_F(PunycodeTest, LeadingDelimiterStartsTheDigits) {
    // A "-" only at the start is no delimiter, so "-a" fails on the "-"
    // digit; empty input decodes to nothing.
    uint32_t out[8];
    unsigned int count = 8;
    EXPECT_EQ(0, vnr_punycode_decode("-a", 2, out, &count));
    count = 8;
    EXPECT_EQ(1, vnr_punycode_decode("", 0, out, &count));
    EXPECT_EQ(0u, count);
}

TEST_F(PunycodeTest, ALabelsConvertToUtf8) {
    char out[256];
    // "mnchen" is copied first, then "3ya" gives the digits 29, 24 and 0, so the delta is 29 + 24
    // * 35 = 869. With 7 possible positions, 869 / 7 = 124 and the remainder is 1: code point 128
    // + 124 = 0xFC goes in at index 1 and becomes the bytes C3 BC.
    EXPECT_EQ(1, vnr_alabel_to_ulabel("xn--mnchen-3ya.de", out, sizeof(out)));
    EXPECT_STREQ("m\xc3\xbcnchen.de", out);
    // Each label is handled on its own, so the prefix counts after a dot too, and "www" passes
    // through unchanged.
    EXPECT_EQ(1, vnr_alabel_to_ulabel("www.xn--mnchen-3ya", out, sizeof(out)));
    EXPECT_STREQ("www.m\xc3\xbcnchen", out);
    // Only the lower-case prefix marks an A-label.
    EXPECT_EQ(1, vnr_alabel_to_ulabel("XN--mnchen-3ya.de", out, sizeof(out)));
    EXPECT_STREQ("XN--mnchen-3ya.de", out);
    // Nothing follows the prefix, so the label decodes to an empty one and only the dot and the
    // rest remain.
    EXPECT_EQ(1, vnr_alabel_to_ulabel("xn--.example", out, sizeof(out)));
    EXPECT_STREQ(".example", out);
    // Four-byte UTF-8 and three-byte UTF-8 from the Japanese sample.
    EXPECT_EQ(1, vnr_alabel_to_ulabel("xn--d9juau41awczczp", out, sizeof(out)));
    EXPECT_STREQ("\xe3\x81\x9d\xe3\x81\xae\xe3\x82\xb9\xe3\x83\x94\xe3\x83\xbc\xe3\x83\x89\xe3\x81\xa7", out);
}

TEST_F(PunycodeTest, BadLabelsAreRefused) {
    char out[256];
    EXPECT_EQ(-1, vnr_alabel_to_ulabel("xn--a!b.de", out, sizeof(out)));
    // A null buffer or a size of 0 gives -1, unlike a real buffer that is merely too small, which
    // gives 0.
    EXPECT_EQ(-1, vnr_alabel_to_ulabel("abc", nullptr, 10));
    EXPECT_EQ(-1, vnr_alabel_to_ulabel("abc", out, 0));
    // A code point above 0x10FFFF: "a" inserted 0x110000 - 0x80 steps up.
    // The digits of delta 0x10FF80 * 1 (first insertion, no basic points).
    // Built by encoding the delta in the generalized variable-length form.
    std::string big;
    {
        // With no basic code points the first insertion has one possible position, so the whole
        // delta is added to the starting value 0x80. This delta lands on 0x110000, one above the
        // highest code point.
        uint32_t q = 0x110000 - 0x80, bias = 72;
        for (uint32_t k = 36;; k += 36) {
            // The threshold is 1 for k = 36 and 72, and 26 from k = 108 on, because the bias stays
            // at its initial 72 before the first insertion.
            uint32_t t = k <= bias ? 1 : (k >= bias + 26 ? 26 : k - bias);
            // A value below the threshold is the last digit, which is how the decoder recognises
            // the end of a number.
            if (q < t) {
                big += static_cast<char>(q < 26 ? 'a' + q : '0' + q - 26);
                break;
            }
            uint32_t d = t + (q - t) % (36 - t);
            // Digits 0 to 25 are the letters a to z, and 26 to 35 are the characters 0 to 9. The
            // loop yields 4, 13, 29, 28 and 6, so big becomes "en32g".
            big += static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26);
            q = (q - t) / (36 - t);
        }
    }
    EXPECT_EQ(-1, vnr_alabel_to_ulabel(("xn--" + big).c_str(), out, sizeof(out)));
    // More than 512 code points in one label.
    std::string many = "xn--" + std::string(600, 'a') + "-";
    many += "a";  // one more insertion beyond the basic code points
    // The 600 basic code points exceed the limit by themselves, before the inserted one counts.
    EXPECT_EQ(-1, vnr_alabel_to_ulabel(many.c_str(), out, sizeof(out)));
}

TEST_F(PunycodeTest, OutputThatDoesNotFitGivesZero) {
    const char *in = "xn--mnchen-3ya.de";
    const char *want = "m\xc3\xbcnchen.de";
    // The UTF-8 text has 11 bytes because the u-umlaut takes two, and the terminator makes it 12.
    size_t need = std::strlen(want) + 1;
    char out[64];
    // The fill makes a write past the given size visible.
    std::memset(out, 'x', sizeof(out));
    EXPECT_EQ(0, vnr_alabel_to_ulabel(in, out, need - 1));
    // With room for 11 bytes the text is written in full and only the terminator is missing, so
    // the buffer must not be read as a string after a result of 0.
    EXPECT_EQ(0, std::memcmp(out, want, need - 1));
    EXPECT_EQ('x', out[need - 1]);
    EXPECT_EQ(1, vnr_alabel_to_ulabel(in, out, need));
}

}  // namespace

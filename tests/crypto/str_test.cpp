// Character classes, bounded strings, unsigned parsing, hexadecimal
// conversions, UTC calendar arithmetic and the platform stubs.

#include "unit_fixture.h"

#include "dravik/crypto_str.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <cctype>
#include <climits>
#include <cstring>
#include <string>

using namespace vnrtest;

namespace {

// Checks the string, parsing, hex, calendar and platform-stub helpers by giving them fixed inputs
// and comparing return values, output buffers and queued errors. Byte-level helpers are run over
// whole ranges and compared with the C library or with a small model, while the rest use tables of
// cases or single calls. Failures that should report a reason are read back from the error queue,
// so the queue is cleared just before the failing call. Strings and buffers that the library
// allocates are given back with VNR_free.
class StrTest : public UnitTest {};

// Builds the full packed code, library and reason together, so a comparison also catches an error
// raised under the wrong library.
uint32_t crypto_code(int reason) { return vnr_err_pack(ERR_LIB_CRYPTO, reason); }

TEST_F(StrTest, ClassesMatchTheCLocaleOnAscii) {
    struct {
        unsigned mask;
        int (*c_class)(int);
    } const cases[] = {
        {VNR_CTYPE_LOWER, islower}, {VNR_CTYPE_UPPER, isupper}, {VNR_CTYPE_DIGIT, isdigit},
        {VNR_CTYPE_SPACE, isspace}, {VNR_CTYPE_XDIGIT, isxdigit}, {VNR_CTYPE_BLANK, isblank},
        {VNR_CTYPE_CNTRL, iscntrl}, {VNR_CTYPE_GRAPH, isgraph},   {VNR_CTYPE_PRINT, isprint},
        {VNR_CTYPE_PUNCT, ispunct},
    };
    // Both sides are reduced to a boolean because the C functions promise only a nonzero value for
    // a match, not a particular one.
    for (int ch = 0; ch < 128; ++ch)
        for (const auto &c : cases)
            EXPECT_EQ(c.c_class(ch) != 0, vnr_ctype_check(ch, c.mask) != 0) << ch << " mask " << c.mask;
    const std::string b64 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    const std::string printable = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789 '()+,-./:=?";
    for (int ch = 0; ch < 128; ++ch) {
        EXPECT_EQ(b64.find(static_cast<char>(ch)) != std::string::npos && ch != 0,
                  vnr_ctype_check(ch, VNR_CTYPE_BASE64) != 0) << ch;
        EXPECT_EQ(printable.find(static_cast<char>(ch)) != std::string::npos && ch != 0,
                  vnr_ctype_check(ch, VNR_CTYPE_ASN1PRINT) != 0) << ch;
    }
    // Bytes above ASCII belong to no class and have no case, so both conversions must return them
    // unchanged.
    for (int ch = 128; ch < 256; ++ch) {
        EXPECT_EQ(0, vnr_ctype_check(ch, 0xFFF));
        EXPECT_EQ(ch, vnr_char_to_lower(ch));
        EXPECT_EQ(ch, vnr_char_to_upper(ch));
    }
    EXPECT_EQ(0, vnr_ctype_check(200, VNR_CTYPE_ALPHA));
    EXPECT_EQ(0, vnr_ctype_check(-1, 0xFFF));
    EXPECT_EQ('a', vnr_char_to_lower('A'));
    EXPECT_EQ('Z', vnr_char_to_upper('z'));
    // '@' is 0x40, just below 'A', so a range check that is off by one would fold it to 0x60.
    EXPECT_EQ('@', vnr_char_to_lower('@'));
}

TEST_F(StrTest, CopyAndAppendAreBoundedAndReportTheFullLength) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // The return value is the length of the source, not of what was stored, so a result at or
    // above the size means truncation. Size 1 leaves room for the terminator alone, and the
    // untouched 'x' after it shows that nothing more was written.
    EXPECT_EQ(5u, VELNOR_copy_string(buf, "hello", 1));
    EXPECT_EQ('\0', buf[0]);
    EXPECT_EQ('x', buf[1]);
    EXPECT_EQ(5u, VELNOR_copy_string(buf, "hello", 0));
    // Eleven characters into eight bytes keep the first seven plus the terminator.
    EXPECT_EQ(11u, VELNOR_copy_string(buf, "hello world", sizeof buf));
    EXPECT_STREQ("hello w", buf);
    VELNOR_copy_string(buf, "abc", sizeof buf);
    // The result is the length the joined string would need: 3 + 6 = 9, of which seven characters
    // fit.
    EXPECT_EQ(9u, VELNOR_append_string(buf, "defghi", sizeof buf));
    EXPECT_STREQ("abcdefg", buf);
    // A destination with no terminator within size counts as size long.
    std::memset(buf, 'y', sizeof buf);
    EXPECT_EQ(sizeof buf + 3, VELNOR_append_string(buf, "abc", sizeof buf));
    // The last byte is not turned into a terminator, so after this call the buffer is still not a
    // C string.
    EXPECT_EQ('y', buf[7]);
    EXPECT_EQ(3u, VELNOR_bounded_strlen("abc", 10));
    EXPECT_EQ(2u, VELNOR_bounded_strlen("abc", 2));
}

TEST_F(StrTest, CaseInsensitiveComparisonFoldsOnlyAscii) {
    EXPECT_EQ(0, VELNOR_compare_nocase("HeLLo", "hello"));
    EXPECT_LT(VELNOR_compare_nocase("abc", "abd"), 0);
    EXPECT_GT(VELNOR_compare_nocase("abcd", "ABC"), 0);
    // These two bytes differ by 0x20, as an ASCII letter pair does, yet must stay unequal.
    EXPECT_NE(0, VELNOR_compare_nocase("\xC4", "\xE4"));
    EXPECT_EQ(0, VELNOR_compare_nocase_n("abcX", "ABCy", 3));
    EXPECT_NE(0, VELNOR_compare_nocase_n("abcX", "ABCy", 4));
    // The count is only an upper limit; comparison ends at the terminators when they come first.
    EXPECT_EQ(0, VELNOR_compare_nocase_n("ab", "AB", 10));
    EXPECT_EQ(0, VELNOR_compare_nocase_n("a", "b", 0));
    // Every pair of single bytes: equal exactly when the bytes are equal or
    // are one ASCII letter in both cases (the neighbours '@', '[', '`' and
    // '{' fold to nothing), and the sign is that of the folded bytes.
    auto fold = [](int c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
    // Zero is left out because it would end the string. Folding decides the sign: 'Z' (90) against
    // '[' (91) becomes 122 - 91, which is positive although the raw bytes order the other way.
    // Bytes from 128 up must compare as unsigned, so 228 sorts after 'a' even where char is
    // signed.
    for (int x = 1; x < 256; ++x)
        for (int y = 1; y < 256; ++y) {
            const char a[] = {static_cast<char>(x), 'q', 0}, b[] = {static_cast<char>(y), 'q', 0};
            const int want = fold(x) - fold(y);
            const int got = VELNOR_compare_nocase(a, b);
            ASSERT_EQ(want < 0, got < 0) << x << " " << y;
            ASSERT_EQ(want == 0, got == 0) << x << " " << y;
            ASSERT_EQ(want == 0, VELNOR_compare_nocase_n(a, b, 2) == 0) << x << " " << y;
        }
}

TEST_F(StrTest, DuplicatesFollowTheirNullAndSizeRules) {
    char *s = CRYPTO_dup_string("text", __FILE__, __LINE__);
    ASSERT_NE(nullptr, s);
    EXPECT_STREQ("text", s);
    VNR_free(s);
    EXPECT_EQ(nullptr, CRYPTO_dup_string(nullptr, __FILE__, __LINE__));
    s = CRYPTO_dup_string_n("abcdef", 3, __FILE__, __LINE__);
    EXPECT_STREQ("abc", s);
    VNR_free(s);
    // A limit beyond the end of the text stops at the terminator, so 30 is no claim that 30 bytes
    // are readable.
    s = CRYPTO_dup_string_n("ab", 30, __FILE__, __LINE__);
    EXPECT_STREQ("ab", s);
    VNR_free(s);
    // The zero in the middle shows that the copy goes by length and does not stop as a string copy
    // would.
    const unsigned char bytes[] = {1, 0, 2};
    void *b = CRYPTO_dup_bytes(bytes, 3, __FILE__, __LINE__);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(0, std::memcmp(bytes, b, 3));
    VNR_free(b);
    ERR_clear_queue();
    EXPECT_EQ(nullptr, CRYPTO_dup_bytes(bytes, 0, __FILE__, __LINE__));
    EXPECT_EQ(nullptr, CRYPTO_dup_bytes(nullptr, 3, __FILE__, __LINE__));
    // Only three bytes exist here, so this size has to be refused before anything is read. The
    // check below shows that none of these three refusals queues an error.
    EXPECT_EQ(nullptr, CRYPTO_dup_bytes(bytes, 0x7FFFFFFF, __FILE__, __LINE__));
    EXPECT_EQ(0u, ERR_peek_oldest_code());
}

TEST_F(StrTest, ParseUnsignedAcceptsOnlyWhatFitsIn32Bits) {
    // Base 0 takes the base from the prefix, so "017" is 1 * 8 + 7 = 15. A minus sign is refused
    // even after white space and even for zero, whereas strtoul would accept it and negate the
    // value.
    struct {
        const char *text;
        int base;
        bool ok;
        unsigned long value;
    } const cases[] = {
        {"4294967295", 10, true, 4294967295ul},
        {"4294967296", 10, false, 0},
        {"99999999999999999999999", 10, false, 0},
        {"0", 10, true, 0},
        {"ff", 16, true, 255},
        {"0x1F", 0, true, 31},
        {"017", 0, true, 15},
        {"  42", 10, true, 42},
        {"-1", 10, false, 0},
        {" -1", 10, false, 0},
        {"\t\n-0", 10, false, 0},
        {"", 10, false, 0},
        {"   ", 10, false, 0},
        {"12abc", 10, false, 0},
        {"12 ", 10, false, 0},
    };
    for (const auto &c : cases) {
        unsigned long v = 12345;
        // With a null end pointer the whole text must be used up, which is why "12abc" and "12 "
        // fail here. The same "12abc" succeeds below, where an end pointer can report the rest.
        EXPECT_EQ(c.ok ? 1 : 0, VELNOR_parse_unsigned(c.text, nullptr, c.base, &v)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.value, v) << c.text;
        }
    }
    const char *text = "12abc";
    char *end = nullptr;
    unsigned long v = 0;
    EXPECT_EQ(1, VELNOR_parse_unsigned(text, &end, 10, &v));
    EXPECT_EQ(12ul, v);
    EXPECT_EQ(text + 2, end);
    // A refused text leaves the end at its start.
    EXPECT_EQ(0, VELNOR_parse_unsigned(" -1", &end, 10, &v));
    EXPECT_EQ(0, VELNOR_parse_unsigned(nullptr, &end, 10, &v));
    // The start of a null text is null, so the end left by the previous call is overwritten.
    EXPECT_EQ(nullptr, end);
    EXPECT_EQ(0, VELNOR_parse_unsigned("1", &end, 10, nullptr));
}

TEST_F(StrTest, HexToBufferDecodesAndNamesEachFault) {
    long n = 0;
    unsigned char *b = VELNOR_hex_to_buffer("01:AB:ff", &n);
    ASSERT_NE(nullptr, b);
    ASSERT_EQ(3, n);
    EXPECT_EQ(0x01, b[0]);
    EXPECT_EQ(0xAB, b[1]);
    EXPECT_EQ(0xFF, b[2]);
    VNR_free(b);
    b = VELNOR_hex_to_buffer("0a1B", &n);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(2, n);
    VNR_free(b);

    // The length is judged before the parity: "1" is odd too, but is reported as too short.
    struct {
        const char *text;
        int reason;
    } const faults[] = {
        {"1", CRYPTO_R_HEX_STRING_TOO_SHORT},
        {"", CRYPTO_R_HEX_STRING_TOO_SHORT},
        {"ABC", CRYPTO_R_ODD_NUMBER_OF_DIGITS},
        {"01:G2", CRYPTO_R_ILLEGAL_HEX_DIGIT},
        {"0G", CRYPTO_R_ILLEGAL_HEX_DIGIT},
    };
    for (const auto &f : faults) {
        ERR_clear_queue();
        EXPECT_EQ(nullptr, VELNOR_hex_to_buffer(f.text, &n)) << f.text;
        EXPECT_EQ(crypto_code(f.reason), ERR_take_oldest_code()) << f.text;
        // The first take removed the only entry, so this proves that each fault queues exactly one
        // error.
        EXPECT_EQ(0u, ERR_take_oldest_code());
    }
}

TEST_F(StrTest, HexIntoACallersBufferCountsAndChecksRoom) {
    size_t len = 0;
    // A null buffer asks only for the decoded length, so a caller can size its buffer first. A
    // separator of '\0' in the calls below means the digits follow each other directly.
    EXPECT_EQ(1, VELNOR_hex_to_buffer_sep(nullptr, 0, &len, "01-02-03", '-'));
    EXPECT_EQ(3u, len);
    unsigned char out[2];
    ERR_clear_queue();
    EXPECT_EQ(0, VELNOR_hex_to_buffer_sep(out, sizeof out, &len, "010203", '\0'));
    EXPECT_EQ(crypto_code(CRYPTO_R_TOO_SMALL_BUFFER), ERR_take_oldest_code());
    EXPECT_EQ(1, VELNOR_hex_to_buffer_sep(out, sizeof out, &len, "0102", '\0'));
    EXPECT_EQ(2u, len);
    EXPECT_EQ(0x02, out[1]);
}

TEST_F(StrTest, BufferToHex) {
    const unsigned char bytes[] = {0x01, 0xAB};
    char *t = VELNOR_buffer_to_hex(bytes, 2);
    EXPECT_STREQ("01:AB", t);
    VNR_free(t);
    // No bytes give an allocated empty string rather than null, and it must still be freed.
    t = VELNOR_buffer_to_hex(bytes, 0);
    EXPECT_STREQ("", t);
    VNR_free(t);
    t = VELNOR_buffer_to_hex_sep(bytes, 2, '\0');
    EXPECT_STREQ("01AB", t);
    VNR_free(t);

    size_t need = 0;
    // The needed size includes the terminator. Without a separator two bytes take 2 * 2 + 1 = 5;
    // with one they take 2 * 3 = 6, the terminator standing where a last separator would. Zero
    // bytes still need 1.
    EXPECT_EQ(1, VELNOR_buffer_to_hex_into(nullptr, 0, &need, bytes, 2, '\0'));
    EXPECT_EQ(5u, need);
    EXPECT_EQ(1, VELNOR_buffer_to_hex_into(nullptr, 0, &need, bytes, 2, ':'));
    EXPECT_EQ(6u, need);
    EXPECT_EQ(1, VELNOR_buffer_to_hex_into(nullptr, 0, &need, bytes, 0, ':'));
    EXPECT_EQ(1u, need);
    char out[5];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(1, VELNOR_buffer_to_hex_into(out, sizeof out, &need, bytes, 2, '\0'));
    EXPECT_STREQ("01AB", out);
    ERR_clear_queue();
    EXPECT_EQ(0, VELNOR_buffer_to_hex_into(out, 4, &need, bytes, 2, '\0'));
    EXPECT_EQ(crypto_code(CRYPTO_R_TOO_SMALL_BUFFER), ERR_take_oldest_code());
    char two[2];
    // Exactly two digits are written and no terminator, so the array is checked by element and not
    // as a string.
    EXPECT_EQ(2, vnr_byte_to_hex(two, 0x9c));
    EXPECT_EQ('9', two[0]);
    EXPECT_EQ('C', two[1]);
    EXPECT_EQ(-1, VELNOR_hex_digit_value('g'));
    EXPECT_EQ(15, VELNOR_hex_digit_value('F'));
    EXPECT_EQ(10, VELNOR_hex_digit_value('a'));
}

// Takes the calendar year and a month counted from 1, and converts them to the offsets struct tm
// uses. The weekday and day of the year stay zero.
struct tm make_tm(int y, int mon, int d, int h, int mi, int s) {
    struct tm t{};
    t.tm_year = y - 1900;
    t.tm_mon = mon - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

TEST_F(StrTest, UtcTimeMatchesTheCLibrary) {
    // The samples sit on day edges and on both sides of the epoch: 951782400 is 29 February 2000,
    // and -1 is the last second of 1969, where division must round down rather than toward zero.
    const time_t samples[] = {0, 1, 86399, 86400, 951782400, 1234567890, INT32_MAX, -1, -86401};
    for (time_t t : samples) {
        struct tm ours{}, theirs{};
        ASSERT_EQ(&ours, VELNOR_utc_time(&t, &ours)) << t;
        ASSERT_NE(nullptr, gmtime_r(&t, &theirs));
        EXPECT_EQ(theirs.tm_year, ours.tm_year) << t;
        EXPECT_EQ(theirs.tm_mon, ours.tm_mon) << t;
        EXPECT_EQ(theirs.tm_mday, ours.tm_mday) << t;
        EXPECT_EQ(theirs.tm_hour, ours.tm_hour) << t;
        EXPECT_EQ(theirs.tm_min, ours.tm_min) << t;
        EXPECT_EQ(theirs.tm_sec, ours.tm_sec) << t;
        EXPECT_EQ(theirs.tm_wday, ours.tm_wday) << t;
        EXPECT_EQ(theirs.tm_yday, ours.tm_yday) << t;
    }
    time_t t = 0;
    EXPECT_EQ(nullptr, VELNOR_utc_time(&t, nullptr));
}

TEST_F(StrTest, AdjustKeepsTheYearWithin1900To9999) {
    struct tm t = make_tm(9999, 12, 31, 23, 59, 59);
    EXPECT_EQ(0, VELNOR_utc_time_adjust(&t, 0, 1));
    // A refused adjustment leaves this field as it was.
    EXPECT_EQ(59, t.tm_sec);
    t = make_tm(2000, 3, 1, 0, 0, 0);
    ASSERT_EQ(1, VELNOR_utc_time_adjust(&t, -1, 0));
    EXPECT_EQ(100, t.tm_year);
    EXPECT_EQ(1, t.tm_mon);
    EXPECT_EQ(29, t.tm_mday);
    t = make_tm(1900, 1, 1, 0, 0, 0);
    EXPECT_EQ(0, VELNOR_utc_time_adjust(&t, 0, -1));
    t = make_tm(2020, 12, 31, 23, 0, 0);
    ASSERT_EQ(1, VELNOR_utc_time_adjust(&t, 0, 3601));
    EXPECT_EQ(121, t.tm_year);
    EXPECT_EQ(0, t.tm_mon);
    EXPECT_EQ(1, t.tm_mday);
    EXPECT_EQ(0, t.tm_hour);
    EXPECT_EQ(0, t.tm_min);
    EXPECT_EQ(1, t.tm_sec);
    // Several days in the seconds, borrowing back across midnight.
    t = make_tm(2021, 1, 1, 0, 0, 10);
    // One day forward gives 2 January 00:00:10, three days back gives 30 December, and the
    // remaining 20 seconds cross midnight to 29 December 23:59:50.
    ASSERT_EQ(1, VELNOR_utc_time_adjust(&t, 1, -3 * 86400L - 20));
    EXPECT_EQ(120, t.tm_year);
    EXPECT_EQ(11, t.tm_mon);
    EXPECT_EQ(29, t.tm_mday);
    EXPECT_EQ(23, t.tm_hour);
    EXPECT_EQ(59, t.tm_min);
    EXPECT_EQ(50, t.tm_sec);
}

TEST_F(StrTest, DiffGivesDaysAndSecondsOfOneSign) {
    // The first case spans 42 hours, which is one day and 64800 seconds; swapping the ends negates
    // both parts. In the last case the dates differ by a day but only one second passes, so the
    // day count must come out as 0.
    struct {
        struct tm from, to;
        int days, secs;
    } const cases[] = {
        {make_tm(2000, 1, 1, 12, 0, 0), make_tm(2000, 1, 3, 6, 0, 0), 1, 64800},
        {make_tm(2000, 1, 3, 6, 0, 0), make_tm(2000, 1, 1, 12, 0, 0), -1, -64800},
        {make_tm(2000, 2, 28, 0, 0, 0), make_tm(2000, 3, 1, 0, 0, 1), 2, 1},
        {make_tm(2000, 1, 1, 0, 0, 0), make_tm(2000, 1, 1, 0, 0, 0), 0, 0},
        {make_tm(1999, 12, 31, 23, 59, 59), make_tm(2000, 1, 1, 0, 0, 0), 0, 1},
    };
    for (const auto &c : cases) {
        // Both start at 99 so that a result of zero has to be written by the call.
        int d = 99, s = 99;
        ASSERT_EQ(1, VELNOR_utc_time_diff(&d, &s, &c.from, &c.to));
        EXPECT_EQ(c.days, d);
        EXPECT_EQ(c.secs, s);
    }
}

TEST_F(StrTest, ErrorTextAndPlatformStubs) {
    char buf[64];
    ASSERT_EQ(1, VELNOR_error_text(22, buf, sizeof buf));
    EXPECT_STREQ("Invalid argument", buf);
    // Nine bytes hold eight characters and the terminator, so a cut text still counts as success.
    // Size 1 leaves no room for any text and fails.
    ASSERT_EQ(1, VELNOR_error_text(35, buf, 9));
    EXPECT_STREQ("Resource", buf);
    EXPECT_EQ(0, VELNOR_error_text(22, buf, 1));
    EXPECT_EQ(0, VELNOR_error_text(100000, buf, sizeof buf));
    EXPECT_EQ(0, VELNOR_error_text(-3, buf, sizeof buf));

    void *ctx = nullptr;
    // Cleared before each call so that the 22 read afterwards must have been set by that call.
    frame_set_errno(0);
    EXPECT_EQ(nullptr, VELNOR_dir_read_next(&ctx, "RAM:"));
    EXPECT_EQ(22, frame_get_errno());
    frame_set_errno(0);
    EXPECT_EQ(0, VELNOR_dir_close(&ctx));
    EXPECT_EQ(22, frame_get_errno());
    EXPECT_EQ(nullptr, vnr_stdio_open("RAM:seed", "rb"));
    EXPECT_EQ(0, VELNOR_changed_privileges());
    VELNOR_base_init();
}

}  // namespace

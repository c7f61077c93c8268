// The buffer formatter: its own cases, truncation, and a differential run
// against the C library on formats both must print alike, next to the
// cases where this formatter deliberately prints otherwise.

#include "unit_fixture.h"

#include "dravik/bio.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#pragma GCC diagnostic ignored "-Wformat"
#pragma GCC diagnostic ignored "-Wformat-extra-args"
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wformat-truncation"
#pragma GCC diagnostic ignored "-Wformat-overflow"
#endif

using namespace vnrtest;

namespace {

class BioPrintTest : public UnitTest {};

struct Result {
    int ret;
    std::string text;
};

Result fmt(size_t size, const char *format, ...) {
    char buf[512];
    std::memset(buf, '#', sizeof buf);
    va_list ap;
    va_start(ap, format);
    int ret = BIO_vsnprintf(buf, size, format, ap);
    va_end(ap);
    return {ret, size > 0 ? std::string(buf, strnlen(buf, size)) : std::string()};
}

#define EXPECT_FMT(expected, ...)                          \
    do {                                                   \
        Result r_ = fmt(512, __VA_ARGS__);                 \
        EXPECT_EQ(std::string(expected), r_.text) << #__VA_ARGS__; \
        EXPECT_EQ(static_cast<int>(std::strlen(expected)), r_.ret) << #__VA_ARGS__; \
    } while (0)

TEST_F(BioPrintTest, IntegersPadAndPrefixAsDocumented) {
    EXPECT_FMT("00042", "%-05d", 42);
    EXPECT_FMT("   42", "%5d", 42);
    EXPECT_FMT("42   |", "%-5d|", 42);
    EXPECT_FMT("+0", "%+d", 0);
    EXPECT_FMT(" 7", "% d", 7);
    EXPECT_FMT("0", "%.0d", 0);
    EXPECT_FMT("00", "%#o", 0);
    EXPECT_FMT("0xFF", "%#X", 255);
    EXPECT_FMT("0x0", "%p", static_cast<void *>(nullptr));
    EXPECT_FMT("+0x10", "%+p", reinterpret_cast<void *>(16));
    // A pointer with its top bit set is not a negative number.
    const size_t digits = 2 * sizeof(void *);
    EXPECT_FMT(("0x" + std::string(digits - 3, 'f') + "000").c_str(), "%p",
               reinterpret_cast<void *>(~uintptr_t{0} << 12));
    EXPECT_FMT(("+0x8" + std::string(digits - 1, '0')).c_str(), "%+p",
               reinterpret_cast<void *>(~(~uintptr_t{0} >> 1)));
    EXPECT_FMT("  00042", "%7.5d", 42);
    EXPECT_FMT("-0042", "%05d", -42);
    EXPECT_FMT("-9223372036854775808", "%lld", LLONG_MIN);
    EXPECT_FMT("18446744073709551615", "%llu", ULLONG_MAX);
    EXPECT_FMT("ffffffffffffffff", "%jx", static_cast<unsigned long long>(-1));
    EXPECT_FMT("-1", "%qd", -1LL);
    EXPECT_FMT("4294967295", "%zu", static_cast<size_t>(UINT32_MAX));
    EXPECT_FMT("-1 65535", "%hd %hu", 0xFFFF, 0x1FFFF);
    EXPECT_FMT("7", "%Ld", 7);
    EXPECT_FMT("   42", "%*d", 5, 42);
    EXPECT_FMT("42", "%*d", -5, 42);  // a negative width gives no padding
    EXPECT_FMT("42", "%.*d", -3, 42);
    EXPECT_FMT("5|", "%*d|", INT_MIN, 5);
    EXPECT_FMT("a|", "%*s|", INT_MIN, "a");
    EXPECT_FMT("1.0|", "%*.1f|", INT_MIN, 1.0);
    EXPECT_FMT("x%", "x%%");
    EXPECT_FMT("A", "%c", 'A');
}

TEST_F(BioPrintTest, ModifiersOutsideTheSetPrintTheirLetter) {
    EXPECT_FMT("d 5", "%hhd %d", 5);
    EXPECT_FMT("d 5", "%td %d", 5);
    EXPECT_FMT("ab", "a%wzb");
    EXPECT_FMT("a", "a%w");
    EXPECT_FMT("ab", "a%yb");
}

TEST_F(BioPrintTest, PercentNStoresNothingAndKeepsLaterArguments) {
    int count = 12345;
    EXPECT_FMT("abc7", "abc%n%d", &count, 7);
    EXPECT_EQ(12345, count);
}

TEST_F(BioPrintTest, Strings) {
    EXPECT_FMT("<NULL>", "%s", static_cast<const char *>(nullptr));
    EXPECT_FMT("ab", "%.2s", "abc");
    EXPECT_FMT("   ab", "%5.2s", "abc");
    EXPECT_FMT("ab   |", "%-5.2s|", "abc");
    EXPECT_FMT("abc", "%*s", -5, "abc");
    EXPECT_FMT("abc", "%.*s", -1, "abc");
}

TEST_F(BioPrintTest, FloatingPoint) {
    EXPECT_FMT("1.500000", "%.f", 1.5);
    EXPECT_FMT("2", "%.0f", 1.5);
    EXPECT_FMT("3", "%.0f", 2.5);
    EXPECT_FMT("3.", "%#.0f", 2.5);
    EXPECT_FMT("10.000000e+00", "%e", 10.0);
    EXPECT_FMT("10.000000e+01", "%e", 100.0);
    EXPECT_FMT("5.000000e-01", "%e", 0.5);
    EXPECT_FMT("0.000000e+00", "%e", 0.0);
    EXPECT_FMT("1.500000E+02", "%E", 150.0);
    EXPECT_FMT("100000", "%g", 100000.0);
    EXPECT_FMT("10e+05", "%g", 1000000.0);
    EXPECT_FMT("1.23457e+06", "%g", 1234567.0);
    EXPECT_FMT("1.23457E+06", "%G", 1234567.0);
    EXPECT_FMT("1e-05", "%g", 0.00001);
    EXPECT_FMT("0", "%g", 0.0);
    EXPECT_FMT("-5e+00", "%g", -5.0);
    EXPECT_FMT("0.123456789", "%.12f", 0.1234567890123);
    EXPECT_FMT("-000003.14", "%010.2f", -3.14159);
    EXPECT_FMT("  3.14", "%6.2f", 3.14159);
    EXPECT_FMT("3.14  |", "%-6.2f|", 3.14159);
    EXPECT_FMT("+1.0", "%+.1f", 0.96);
    EXPECT_FMT("4294967295.000000", "%f", 4294967295.0);
    EXPECT_FMT("1.500000", "%Lf", 1.5);
}

TEST_F(BioPrintTest, FloatingPointFailuresFailTheWholeCall) {
    EXPECT_EQ(-1, fmt(512, "%f", 4294967296.0).ret);
    EXPECT_EQ(-1, fmt(512, "x%fy", -1e300).ret);
    EXPECT_EQ(-1, fmt(512, "%f", HUGE_VAL).ret);
    EXPECT_EQ(-1, fmt(512, "%g", __builtin_nan("")).ret);
}

TEST_F(BioPrintTest, FixedBufferTruncatesAndReturnsMinusOne) {
    Result r = fmt(5, "%d", 1234);
    EXPECT_EQ(4, r.ret);
    EXPECT_EQ("1234", r.text);
    r = fmt(5, "%d", 12345);
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ("1234", r.text);
    r = fmt(5, "abcdefgh%s", "never read");
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ("abcd", r.text);
    r = fmt(1, "");
    EXPECT_EQ(0, r.ret);
    r = fmt(1, "x");
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ("", r.text);
    char untouched[4] = {'a', 'b', 'c', 'd'};
    EXPECT_EQ(-1, BIO_snprintf(untouched, 0, "%s", "xyz"));
    EXPECT_EQ('a', untouched[0]);
    EXPECT_EQ(-1, BIO_snprintf(nullptr, 8, "x"));
    // Widths beyond any buffer stop at the buffer's end.
    r = fmt(16, "%2147483647d", 1);
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ(std::string(15, ' '), r.text);
    r = fmt(16, "%99999999999999s|", "a");
    EXPECT_EQ(-1, r.ret);
    r = fmt(16, "%-2147483647f", 1.0);
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ("1.000000       ", r.text);
}

// ---- the same formats through glibc ---------------------------------------

template <typename T>
void expect_same(const char *format, T value) {
    char ours[256], theirs[256];
    int a = BIO_snprintf(ours, sizeof ours, format, value);
    int b = std::snprintf(theirs, sizeof theirs, format, value);
    EXPECT_EQ(b, a) << format;
    EXPECT_STREQ(theirs, ours) << format;
}

TEST_F(BioPrintTest, AgreesWithTheCLibrary) {
    const char *int_formats[] = {"%d", "%5d", "%-5d|", "%05d", "%+d", "% d", "%.3d", "%8.3d", "%-8.3d|",
                                 "%i", "%+05d", "%x", "%X", "%#x", "%o", "%#o", "%u", "%#10x", "%-#10o|"};
    const int ints[] = {0, 1, -1, 42, -42, 123456, INT_MAX, INT_MIN};
    for (const char *f : int_formats)
        for (int v : ints)
            if (v != 0 || std::strchr(f, '#') == nullptr) expect_same(f, v);
    const long long lls[] = {0, LLONG_MAX, LLONG_MIN, 1LL << 40};
    for (long long v : lls) {
        expect_same("%lld", v);
        expect_same("%llx", v);
        expect_same("%20lld", v);
    }
    const long ls[] = {0, LONG_MAX, LONG_MIN};
    for (long v : ls) {
        expect_same("%ld", v);
        expect_same("%lu", v);
    }
    expect_same("%zu", SIZE_MAX);
    expect_same("%zx", static_cast<size_t>(0xABCDEF));
    expect_same("%hd", 70000);
    expect_same("%hu", -1);
    expect_same("%jd", static_cast<long long>(-5));

    const char *str_formats[] = {"%s", "%10s", "%-10s|", "%.2s", "%10.2s", "%-10.2s|", "%.0s", "[%s]"};
    const char *strs[] = {"", "a", "hello", "hello world, longer than ten"};
    for (const char *f : str_formats)
        for (const char *s : strs) expect_same(f, s);
    expect_same("%c", 'z');
    expect_same("%%%c%%", 'q');

    const char *float_formats[] = {"%f", "%.2f", "%10.3f", "%-10.3f|", "%+f", "% f", "%010.4f",
                                   "%.9f", "%e", "%.2e", "%12.3e", "%E", "%g", "%.3g", "%G", "%10g"};
    const double doubles[] = {1.1251, 3.14159, 2.718281828, 1234.5678, 0.001234, 98765.4321, 7.0, 0.3};
    for (const char *f : float_formats)
        for (double d : doubles) expect_same(f, d);
    expect_same("%f", -3.75);
    expect_same("%.3f", -0.0627);
    expect_same("%e", -1234.5678);
}

// Where this formatter prints otherwise than the C library, on purpose.
TEST_F(BioPrintTest, DiffersFromTheCLibraryWhereDocumented) {
    char t[64];
    auto c = [&](const char *format, auto v) {
        std::snprintf(t, sizeof t, format, v);
        return std::string(t);
    };
    // Zero padding wins over left-justification.
    EXPECT_EQ("00042", fmt(64, "%-05d", 42).text);
    EXPECT_EQ("42   ", c("%-05d", 42));
    // A precision of 0 still prints the digit 0; octal 0 with # gets its prefix.
    EXPECT_EQ("0", fmt(64, "%.0d", 0).text);
    EXPECT_EQ("", c("%.0d", 0));
    EXPECT_EQ("00", fmt(64, "%#o", 0).text);
    EXPECT_EQ("0", c("%#o", 0));
    EXPECT_EQ("0x0", fmt(64, "%#x", 0).text);
    EXPECT_EQ("0", c("%#x", 0));
    // The hexadecimal prefix is lower case with X too.
    EXPECT_EQ("0xFF", fmt(64, "%#X", 255).text);
    EXPECT_EQ("0XFF", c("%#X", 255));
    // Null pointers.
    EXPECT_EQ("0x0", fmt(64, "%p", static_cast<void *>(nullptr)).text);
    EXPECT_EQ("(nil)", c("%p", static_cast<void *>(nullptr)));
    EXPECT_EQ("<NULL>", fmt(64, "%s", static_cast<const char *>(nullptr)).text);
    // Halves round up, not to even.
    EXPECT_EQ("3", fmt(64, "%.0f", 2.5).text);
    EXPECT_EQ("2", c("%.0f", 2.5));
    EXPECT_EQ("1.13", fmt(64, "%.2f", 1.125).text);
    EXPECT_EQ("1.12", c("%.2f", 1.125));
    // The scaled value of e may reach 10, and g of a negative value is e.
    EXPECT_EQ("10.000000e+00", fmt(64, "%e", 10.0).text);
    EXPECT_EQ("1.000000e+01", c("%e", 10.0));
    EXPECT_EQ("10e+05", fmt(64, "%g", 1000000.0).text);
    EXPECT_EQ("1e+06", c("%g", 1000000.0));
    EXPECT_EQ("-5e+00", fmt(64, "%g", -5.0).text);
    EXPECT_EQ("-5", c("%g", -5.0));
    // At most nine fraction digits, magnitudes below 2^32.
    EXPECT_EQ("0.500000000", fmt(64, "%.12f", 0.5).text);
    EXPECT_EQ("0.500000000000", c("%.12f", 0.5));
    EXPECT_EQ(-1, fmt(64, "%f", 4294967296.0).ret);
    EXPECT_EQ("4294967296.000000", c("%f", 4294967296.0));
    // A truncated output returns -1, not the length it would have had.
    char small[4];
    EXPECT_EQ(-1, BIO_snprintf(small, sizeof small, "%d", 12345));
    EXPECT_EQ(5, std::snprintf(small, sizeof small, "%d", 12345));
    EXPECT_STREQ("123", small);
}

}  // namespace

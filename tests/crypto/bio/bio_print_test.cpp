// The buffer formatter: its own cases, truncation, and a differential run
// against the C library on formats both must print alike, next to the
// cases where this formatter deliberately prints otherwise.

#include "unit_fixture.h"

#include "dravik/bio.h"
#include "dravik/bio_transport.h"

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

// Checks the formatter behind BIO_snprintf, BIO_vsnprintf and BIO_printf in two ways. Fixed
// expectations go through fmt and EXPECT_FMT, which compare both text and return value. The
// differential tests run one format through this formatter and through the C library, using
// expect_same for whole output and expect_same_cut for output cut short. Inputs on which the two
// differ by design are filtered out of those loops and pinned in the last test instead, so a
// change in such behavior has to be made in both places.
class BioPrintTest : public UnitTest {};

// The return value is kept next to the text because a failed or truncated call gives -1 and may
// still leave text behind.
struct Result {
    int ret;
    std::string text;
};

// Formats into a local buffer of 512 bytes while telling the formatter that it has size bytes, so
// size must not exceed 512.
Result fmt(size_t size, const char *format, ...) {
    char buf[512];
    // The filler exposes a missing terminator: the text would then run on into '#' characters.
    std::memset(buf, '#', sizeof buf);
    va_list ap;
    va_start(ap, format);
    int ret = BIO_vsnprintf(buf, size, format, ap);
    va_end(ap);
    // With size 0 nothing may be written, not even a terminator, so the buffer is not looked at.
    return {ret, size > 0 ? std::string(buf, strnlen(buf, size)) : std::string()};
}

// Checks the text and that the result equals its length. The expected expression appears twice and
// is evaluated twice, so it must have no side effects. The loop form makes the macro act as one
// statement.
#define EXPECT_FMT(expected, ...)                          \
    do {                                                   \
        Result r_ = fmt(512, __VA_ARGS__);                 \
        EXPECT_EQ(std::string(expected), r_.text) << #__VA_ARGS__; \
        EXPECT_EQ(static_cast<int>(std::strlen(expected)), r_.ret) << #__VA_ARGS__; \
    } while (0)

TEST_F(BioPrintTest, IntegersPadAndPrefixAsDocumented) {
    // The zero flag wins over left-justification, so the zeros go in front.
    EXPECT_FMT("00042", "%-05d", 42);
    EXPECT_FMT("   42", "%5d", 42);
    EXPECT_FMT("42   |", "%-5d|", 42);
    EXPECT_FMT("+0", "%+d", 0);
    EXPECT_FMT(" 7", "% d", 7);
    // Precision 0 still prints the digit, and "#" with o puts a 0 before the value even when that
    // is 0, giving "00".
    EXPECT_FMT("0", "%.0d", 0);
    EXPECT_FMT("00", "%#o", 0);
    EXPECT_FMT("0xFF", "%#X", 255);
    EXPECT_FMT("0x0", "%p", static_cast<void *>(nullptr));
    EXPECT_FMT("+0x10", "%+p", reinterpret_cast<void *>(16));
    // A pointer with its top bit set is not a negative number.
    const size_t digits = 2 * sizeof(void *);
    // With 8-byte pointers digits is 16, and all ones shifted left by 12 give 13 letters f
    // followed by "000".
    EXPECT_FMT(("0x" + std::string(digits - 3, 'f') + "000").c_str(), "%p",
               reinterpret_cast<void *>(~uintptr_t{0} << 12));
    // The value has just its top bit set: an 8 and then digits - 1 zeros, with the plus sign in
    // front of the 0x.
    EXPECT_FMT(("+0x8" + std::string(digits - 1, '0')).c_str(), "%+p",
               reinterpret_cast<void *>(~(~uintptr_t{0} >> 1)));
    // Precision first makes five digits, 00042, and the width then adds two spaces. In the next
    // line the sign counts toward the width, so four digits follow it.
    EXPECT_FMT("  00042", "%7.5d", 42);
    EXPECT_FMT("-0042", "%05d", -42);
    EXPECT_FMT("-9223372036854775808", "%lld", LLONG_MIN);
    EXPECT_FMT("18446744073709551615", "%llu", ULLONG_MAX);
    EXPECT_FMT("ffffffffffffffff", "%jx", static_cast<unsigned long long>(-1));
    EXPECT_FMT("-1", "%qd", -1LL);
    EXPECT_FMT("4294967295", "%zu", static_cast<size_t>(UINT32_MAX));
    // The h modifier keeps the low 16 bits: 0xFFFF is -1 when signed, and 0x1FFFF becomes 65535
    // when unsigned.
    EXPECT_FMT("-1 65535", "%hd %hu", 0xFFFF, 0x1FFFF);
    EXPECT_FMT("7", "%Ld", 7);
    EXPECT_FMT("   42", "%*d", 5, 42);
    EXPECT_FMT("42", "%*d", -5, 42);  // a negative width gives no padding
    // A negative precision counts as none given.
    EXPECT_FMT("42", "%.*d", -3, 42);
    // INT_MIN has no positive counterpart in int, so a width of this value must not simply be
    // negated. It gives no padding, and the value after it is still read from its own place.
    EXPECT_FMT("5|", "%*d|", INT_MIN, 5);
    EXPECT_FMT("a|", "%*s|", INT_MIN, "a");
    EXPECT_FMT("1.0|", "%*.1f|", INT_MIN, 1.0);
    EXPECT_FMT("x%", "x%%");
    EXPECT_FMT("A", "%c", 'A');
}

TEST_F(BioPrintTest, ModifiersOutsideTheSetPrintTheirLetter) {
    // The second h ends the conversion without using an argument; the d is then plain text and the
    // 5 is left for the %d that follows.
    EXPECT_FMT("d 5", "%hhd %d", 5);
    EXPECT_FMT("d 5", "%td %d", 5);
    // The w drops the character after it as well, here the z. When the format ends right behind w,
    // as in the next line, the reading must stop at the terminator.
    EXPECT_FMT("ab", "a%wzb");
    EXPECT_FMT("a", "a%w");
    EXPECT_FMT("ab", "a%yb");
}

TEST_F(BioPrintTest, PercentNStoresNothingAndKeepsLaterArguments) {
    int count = 12345;
    // %n takes its pointer off the argument list, or the %d would read that pointer instead of the
    // 7, but count is left as it was.
    EXPECT_FMT("abc7", "abc%n%d", &count, 7);
    EXPECT_EQ(12345, count);
}

TEST_F(BioPrintTest, Strings) {
    EXPECT_FMT("<NULL>", "%s", static_cast<const char *>(nullptr));
    EXPECT_FMT("ab", "%.2s", "abc");
    // Precision cuts the string to "ab" before the width of 5 pads it with three spaces.
    EXPECT_FMT("   ab", "%5.2s", "abc");
    EXPECT_FMT("ab   |", "%-5.2s|", "abc");
    // A negative width from the argument list means no padding here, not left-justification, and a
    // negative precision means no limit.
    EXPECT_FMT("abc", "%*s", -5, "abc");
    EXPECT_FMT("abc", "%.*s", -1, "abc");
}

TEST_F(BioPrintTest, FloatingPoint) {
    // A point without digits gives the default of six places; an explicit 0, as in the next line,
    // gives none.
    EXPECT_FMT("1.500000", "%.f", 1.5);
    EXPECT_FMT("2", "%.0f", 1.5);
    EXPECT_FMT("3", "%.0f", 2.5);
    EXPECT_FMT("3.", "%#.0f", 2.5);
    // Scaling stops while the value is still 10, so 10.0 keeps exponent 0 and 100.0 gets 01 where
    // one more step would give a single leading digit.
    EXPECT_FMT("10.000000e+00", "%e", 10.0);
    EXPECT_FMT("10.000000e+01", "%e", 100.0);
    EXPECT_FMT("5.000000e-01", "%e", 0.5);
    EXPECT_FMT("0.000000e+00", "%e", 0.0);
    EXPECT_FMT("1.500000E+02", "%E", 150.0);
    EXPECT_FMT("100000", "%g", 100000.0);
    EXPECT_FMT("10e+05", "%g", 1000000.0);
    // Six significant digits are kept: 1.234567 rounds to 1.23457.
    EXPECT_FMT("1.23457e+06", "%g", 1234567.0);
    EXPECT_FMT("1.23457E+06", "%G", 1234567.0);
    EXPECT_FMT("1e-05", "%g", 0.00001);
    EXPECT_FMT("0", "%g", 0.0);
    EXPECT_FMT("-5e+00", "%g", -5.0);
    // Fraction digits stop at nine, so the requested twelve are not reached.
    EXPECT_FMT("0.123456789", "%.12f", 0.1234567890123);
    // The sign comes first and the zeros fill up behind it to the width of 10.
    EXPECT_FMT("-000003.14", "%010.2f", -3.14159);
    EXPECT_FMT("  3.14", "%6.2f", 3.14159);
    EXPECT_FMT("3.14  |", "%-6.2f|", 3.14159);
    // Rounding 0.96 to one place carries into the integer part.
    EXPECT_FMT("+1.0", "%+.1f", 0.96);
    // The largest whole number below the 2^32 limit for magnitudes.
    EXPECT_FMT("4294967295.000000", "%f", 4294967295.0);
    EXPECT_FMT("1.500000", "%Lf", 1.5);
}

TEST_F(BioPrintTest, FloatingPointFailuresFailTheWholeCall) {
    EXPECT_EQ(-1, fmt(512, "%f", 4294967296.0).ret);
    // One bad value spoils the whole result: the call returns -1 despite the plain text around the
    // number.
    EXPECT_EQ(-1, fmt(512, "x%fy", -1e300).ret);
    EXPECT_EQ(-1, fmt(512, "%f", HUGE_VAL).ret);
    EXPECT_EQ(-1, fmt(512, "%g", __builtin_nan("")).ret);
}

TEST_F(BioPrintTest, FixedBufferTruncatesAndReturnsMinusOne) {
    // Four digits and the terminator fill the 5 bytes exactly, which is not truncation. One digit
    // more returns -1 and keeps the first four.
    Result r = fmt(5, "%d", 1234);
    EXPECT_EQ(4, r.ret);
    EXPECT_EQ("1234", r.text);
    r = fmt(5, "%d", 12345);
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ("1234", r.text);
    r = fmt(5, "abcdefgh%s", "never read");
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ("abcd", r.text);
    // One byte has room for the terminator alone, so empty output fits and "x" does not.
    r = fmt(1, "");
    EXPECT_EQ(0, r.ret);
    r = fmt(1, "x");
    EXPECT_EQ(-1, r.ret);
    EXPECT_EQ("", r.text);
    char untouched[4] = {'a', 'b', 'c', 'd'};
    // With size 0 even the terminator is left out, so the array keeps its first letter.
    EXPECT_EQ(-1, BIO_snprintf(untouched, 0, "%s", "xyz"));
    EXPECT_EQ('a', untouched[0]);
    EXPECT_EQ(-1, BIO_snprintf(nullptr, 8, "x"));
    // Widths beyond any buffer stop at the buffer's end.
    r = fmt(16, "%2147483647d", 1);
    EXPECT_EQ(-1, r.ret);
    // 15 spaces and the terminator fill the 16 bytes; the digit itself no longer fits.
    EXPECT_EQ(std::string(15, ' '), r.text);
    // This width is too large for an int while it is being parsed, so it must not wrap round to a
    // small or negative one.
    r = fmt(16, "%99999999999999s|", "a");
    EXPECT_EQ(-1, r.ret);
    r = fmt(16, "%-2147483647f", 1.0);
    EXPECT_EQ(-1, r.ret);
    // The number's 8 characters come first, then 7 of the trailing spaces before the buffer ends.
    EXPECT_EQ("1.000000       ", r.text);
}

// ---- the same formats through glibc ---------------------------------------

template <typename T>
void expect_same(const char *format, T value) {
    char ours[256], theirs[256];
    int a = BIO_snprintf(ours, sizeof ours, format, value);
    int b = std::snprintf(theirs, sizeof theirs, format, value);
    // Both buffers are larger than the outputs compared through here, so the two return values can
    // be compared directly, without the -1 that truncation gives.
    EXPECT_EQ(b, a) << format;
    EXPECT_STREQ(theirs, ours) << format;
}

TEST_F(BioPrintTest, AgreesWithTheCLibrary) {
    // Formats with "#" are not tried on 0 in the loop below, because this formatter adds the
    // prefix there and the C library does not: "0x0" against "0".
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
    // 70000 keeps its low 16 bits, 70000 - 65536 = 4464.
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
    // The values stay clear of the known differences: no powers of ten, where the scaled value may
    // reach 10, and no exact halves at the tested precision, hence 1.1251 instead of 1.125.
    const double doubles[] = {1.1251, 3.14159, 2.718281828, 1234.5678, 0.001234, 98765.4321, 7.0, 0.3};
    for (const char *f : float_formats)
        for (double d : doubles) expect_same(f, d);
    // Negative values go through f and e alone, since %g prints them in exponent form here.
    expect_same("%f", -3.75);
    expect_same("%.3f", -0.0627);
    expect_same("%e", -1234.5678);
}

// Integer conversions with every flag, widths past any internal buffer and
// the extreme values of each length modifier, into a roomy buffer and cut
// short into small ones: the same text as the C library, and -1 where the
// C library reports a length that did not fit.
template <typename T>
void expect_same_cut(const char *format, T value) {
    char full[1024];
    // Measures the length first. The sizes below are built round it: want + 1 just fits, want is
    // one byte short, and the small ones cut into padding or digits.
    int want = std::snprintf(full, sizeof full, format, value);
    ASSERT_GE(want, 0) << format;
    ASSERT_LT(want, static_cast<int>(sizeof full)) << format;
    for (size_t size : {sizeof full, static_cast<size_t>(want) + 1, static_cast<size_t>(want), size_t{7}, size_t{2},
                        size_t{1}}) {
        char ours[1024], theirs[1024];
        // Equal fillers let the memcmp below cover all 1024 bytes, so a byte written past the
        // terminator or past size also shows as a difference.
        std::memset(ours, '#', sizeof ours);
        std::memset(theirs, '#', sizeof theirs);
        int a = BIO_snprintf(ours, size, format, value);
        int b = std::snprintf(theirs, size, format, value);
        // The C library returns the full length even when it did not fit. For a 5-character text,
        // size 6 expects 5 and size 5 expects -1.
        EXPECT_EQ(static_cast<size_t>(b) < size ? b : -1, a) << format << " into " << size;
        EXPECT_EQ(0, std::memcmp(ours, theirs, sizeof ours)) << format << " into " << size << ": [" << ours
                                                               << "] against [" << theirs << "]";
    }
}

TEST_F(BioPrintTest, IntegerConversionsAgreeWithTheCLibraryWholeAndCut) {
    // Flags, widths (one past any small buffer) and precisions; no '0' with
    // '-' or with a precision, and no '#' or precision 0 on the value 0,
    // where this formatter differs on purpose.
    const char *forms[] = {"%d",     "%-d|",    "%+d",      "% d",      "%0d",     "%1d",      "%12d",
                           "%-12d|", "%+12d",   "% -12d|",  "%012d",    "%+012d",  "% 012d",   "%.1d",
                           "%.5d",   "%.30d",   "%25.12d",  "%-25.12d|", "%+.8d",  "% .8d",    "%200d",
                           "%-200d|", "%0200d", "%300.250d", "%.0d",   "%5.0d",   "%*d",      "%-*d|",
                           "%#d",    "%#20d",   "%-#20d|",  "%#020d"};
    const char *convs = "dxXouid";
    std::string f;
    // Turns a form into a real format by replacing its d: "%012d" with x and "ll" becomes
    // "%012llx". The pointer returned belongs to the shared string f and holds until the next
    // call.
    auto with = [&](const char *form, char conv, const char *mod) {
        f = form;
        size_t at = f.find('d');
        f.replace(at, 1, std::string(mod) + conv);
        return f.c_str();
    };
    // Picks the places where the digit count changes, such as 9 and 10 or 99 and 100, and the
    // limits of 32 and 64 bits.
    const long long lls[] = {0, 1, -1, 9, 10, 99, 100, -100, 4711, 1234567890, INT_MAX, INT_MIN,
                             LLONG_MAX, LLONG_MIN, LLONG_MIN + 1, 1LL << 32, (1LL << 32) - 1, 999999999999LL};
    for (const char *form : forms) {
        bool star = std::strchr(form, '*') != nullptr;
        // Finds a precision of exactly 0; "%.30d" does not match, as its point is not followed by
        // "0d".
        bool zero_prec = std::strstr(form, ".0d") != nullptr;
        bool alt = std::strchr(form, '#') != nullptr;
        for (const char *c = convs; *c; ++c) {
            bool sign_only = *c == 'd' || *c == 'i';
            // '+' and ' ' mean nothing to unsigned conversions in either.
            if (!sign_only && (std::strchr(form, '+') || std::strchr(form, ' '))) continue;
            // The alternate hexadecimal prefix is always lower case here.
            if (alt && *c == 'X') continue;
            for (long long v : lls) {
                // Value 0 is left out where precision 0 or "#" makes the two formatters differ.
                if ((zero_prec || alt) && v == 0) continue;
                if (star) {
                    // A width from the argument list.
                    for (int w : {0, 3, 40}) {
                        // Copied into a string of its own because f is overwritten by the next
                        // call of with.
                        std::string ff = with(form, *c, "ll");
                        char a[1024], b[1024];
                        int ra = BIO_snprintf(a, sizeof a, ff.c_str(), w, v);
                        int rb = std::snprintf(b, sizeof b, ff.c_str(), w, v);
                        EXPECT_EQ(rb, ra) << ff << " " << w;
                        EXPECT_STREQ(b, a) << ff << " " << w;
                    }
                    // Star forms need two arguments, which expect_same_cut cannot pass, so they
                    // are done after the direct comparison.
                    continue;
                }
                // Tests for 0 once more after narrowing: 1LL << 32 is not 0 as long long but
                // becomes 0 as int, and would then meet the excluded case.
                auto one = [&](const char *mod, auto x) {
                    if (!((zero_prec || alt) && x == 0)) expect_same_cut(with(form, *c, mod), x);
                };
                one("ll", v);
                one("l", static_cast<long>(v));
                one("", static_cast<int>(v));
                // Cut to short and widened back, since a variable argument travels as int anyway.
                one("h", static_cast<int>(static_cast<short>(v)));
                one("z", static_cast<size_t>(v));
            }
        }
    }
    // The extremes of each length modifier.
    expect_same_cut("%hd", SHRT_MIN);
    // -32768 read as an unsigned 16-bit value prints 32768.
    expect_same_cut("%hu", SHRT_MIN);
    expect_same_cut("%hd", SHRT_MAX);
    expect_same_cut("%hx", USHRT_MAX);
    expect_same_cut("%u", UINT_MAX);
    expect_same_cut("%o", UINT_MAX);
    expect_same_cut("%lu", ULONG_MAX);
    expect_same_cut("%lo", ULONG_MAX);
    expect_same_cut("%llu", ULLONG_MAX);
    expect_same_cut("%#llo", ULLONG_MAX);
    expect_same_cut("%#llx", ULLONG_MAX);
    expect_same_cut("%-30llo|", ULLONG_MAX);
    expect_same_cut("%zu", SIZE_MAX);
    expect_same_cut("%zo", SIZE_MAX);
}

// Printing to a transport formats into a fixed frame first and moves to a
// growing buffer: wide conversions on either side of that move and across
// it come out as the C library prints them.
TEST_F(BioPrintTest, WideIntegersThroughTheGrowingBufferAgreeWithTheCLibrary) {
    // The fields after the lead text take 300 + 3000 + 900 + 1 characters and three bars, 4204 in
    // all. Padding before and behind the digits, and zeros behind a sign, thus all get long enough
    // to meet a buffer change.
    const char *format = "%s%300d|%-3000x|%+0900lld|%d";
    // Different leads shift the point in the output at which each field starts. The longest gives
    // 3071 + 4204 = 7275 characters, which still fits want.
    for (size_t lead : {0, 1700, 2040, 2047, 2048, 2300, 3071}) {
        std::string text(lead, 't');
        char want[8192];
        int n = std::snprintf(want, sizeof want, format, text.c_str(), -4711, 0xBEEFu, LLONG_MIN + 1, 7);
        ASSERT_GT(n, 0);
        BIO *b = BIO_new(BIO_mem_method());
        ASSERT_NE(nullptr, b);
        EXPECT_EQ(n, BIO_printf(b, format, text.c_str(), -4711, 0xBEEFu, LLONG_MIN + 1, 7)) << lead;
        // The 16 spare bytes let the read return more than n if the transport received too much.
        std::string got(static_cast<size_t>(n) + 16, '\0');
        EXPECT_EQ(n, BIO_read(b, got.data(), static_cast<int>(got.size()))) << lead;
        got.resize(static_cast<size_t>(n));
        EXPECT_EQ(std::string(want), got) << lead;
        BIO_free(b);
    }
}

// Where this formatter prints otherwise than the C library, on purpose.
TEST_F(BioPrintTest, DiffersFromTheCLibraryWhereDocumented) {
    char t[64];
    // Runs the C library's formatter with the same size of 64 that fmt gets here, so each pair
    // below shows the two results side by side.
    auto c = [&](const char *format, auto v) {
        std::snprintf(t, sizeof t, format, v);
        return std::string(t);
    };
    // Zero padding wins over left-justification.
    EXPECT_EQ("00042", fmt(64, "%-05d", 42).text);
    // In the C library the minus flag cancels the zero flag, and spaces follow the number.
    EXPECT_EQ("42   ", c("%-05d", 42));
    // A precision of 0 still prints the digit 0; octal 0 with # gets its prefix.
    EXPECT_EQ("0", fmt(64, "%.0d", 0).text);
    EXPECT_EQ("", c("%.0d", 0));
    EXPECT_EQ("    0", fmt(64, "%5.0x", 0).text);
    EXPECT_EQ("     ", c("%5.0x", 0));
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
    // 2.5 and 1.125 are exact in binary, so the rounding rule alone decides the last digit.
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
    // Both calls store the same three characters; the difference lies in the return value, -1 here
    // against the full length of 5.
    EXPECT_EQ(-1, BIO_snprintf(small, sizeof small, "%d", 12345));
    EXPECT_EQ(5, std::snprintf(small, sizeof small, "%d", 12345));
    EXPECT_STREQ("123", small);
}

}  // namespace

// ASCII character classes from a constant table of 128 entries.

#include "internal/ctype.h"

#include <array>
#include <cstdint>

namespace {

// Classifies the codes 0 to 127 at compile time, so that a run-time class query is a range check,
// one table index and a mask test. The digit, case and conversion helpers compare ranges directly
// without the table, and no result depends on the locale.
constexpr bool in(int c, int lo, int hi) { return c >= lo && c <= hi; }

constexpr uint16_t classes_of(int c) {
    uint16_t m = 0;
    bool lower = in(c, 'a', 'z'), upper = in(c, 'A', 'Z'), digit = in(c, '0', '9');
    if (lower) m |= VNR_CTYPE_LOWER;
    if (upper) m |= VNR_CTYPE_UPPER;
    if (digit) m |= VNR_CTYPE_DIGIT;
    // The range from tab to carriage return is 9 to 13, so it also takes in line feed, vertical
    // tab and form feed.
    if (c == ' ' || in(c, '\t', '\r')) m |= VNR_CTYPE_SPACE;
    if (digit || in(c, 'A', 'F') || in(c, 'a', 'f')) m |= VNR_CTYPE_XDIGIT;
    if (c == ' ' || c == '\t') m |= VNR_CTYPE_BLANK;
    if (in(c, 0, 0x1F) || c == 0x7F) m |= VNR_CTYPE_CNTRL;
    if (in(c, 0x21, 0x7E)) m |= VNR_CTYPE_GRAPH;
    if (in(c, 0x20, 0x7E)) m |= VNR_CTYPE_PRINT;
    if (in(c, 0x21, 0x7E) && !lower && !upper && !digit) m |= VNR_CTYPE_PUNCT;
    if (lower || upper || digit || c == '+' || c == '/' || c == '=') m |= VNR_CTYPE_BASE64;
    if (lower || upper || digit) m |= VNR_CTYPE_ASN1PRINT;
    // With the letters and digits above, these make up ASN.1's PrintableString set; '*', '@' and
    // '_' are not in it.
    switch (c) {
    case ' ': case '\'': case '(': case ')': case '+': case ',': case '-':
    case '.': case '/': case ':': case '=': case '?':
        m |= VNR_CTYPE_ASN1PRINT;
        break;
    default:
        break;
    }
    return m;
}

constexpr std::array<uint16_t, 128> make_table() {
    std::array<uint16_t, 128> t{};
    for (int c = 0; c < 128; ++c) t[c] = classes_of(c);
    return t;
}

constexpr std::array<uint16_t, 128> kClasses = make_table();

}  // namespace

// One shared bit is enough: '7' matches a mask of UPPER and DIGIT together.
int vnr_ctype_check(int ch, unsigned int mask) {
    // Negative values, such as EOF or a sign-extended char, must not reach the index.
    if (ch < 0 || ch > 127) return 0;
    return (kClasses[ch] & mask) != 0;
}

int vnr_char_is_digit(int ch) { return ch >= '0' && ch <= '9'; }
int vnr_ascii_is_digit(int ch) { return ch >= '0' && ch <= '9'; }
int vnr_char_is_upper(int ch) { return ch >= 'A' && ch <= 'Z'; }
int vnr_char_is_lower(int ch) { return ch >= 'a' && ch <= 'z'; }
int vnr_char_to_lower(int ch) { return vnr_char_is_upper(ch) ? ch - 'A' + 'a' : ch; }
int vnr_char_to_upper(int ch) { return vnr_char_is_lower(ch) ? ch - 'a' + 'A' : ch; }

// The library's own printf-style formatter.  It formats integers and
// floating-point numbers itself, with fixed limits: magnitudes of floating
// values below 2^32 and at most nine fraction digits.  %n is accepted and
// its pointer consumed, but nothing is ever stored through it.

#include "dravik/bio.h"
#include "internal/bio_print.h"
#include "internal/mem.h"
#include "internal/str.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// Flags of one conversion.
constexpr int DP_F_MINUS = 1;
constexpr int DP_F_PLUS = 2;
constexpr int DP_F_SPACE = 4;
constexpr int DP_F_NUM = 8;
constexpr int DP_F_ZERO = 16;
constexpr int DP_F_UP = 32;
constexpr int DP_F_UNSIGNED = 64;
// The value is a bit pattern (a pointer): never negative, while '+' and ' '
// still give their sign.
constexpr int DP_F_BITS = 128;

// Length modifiers.
enum class Mod { none, shrt, lng, llong, ldouble, size };

// Parser states.
enum class State { dflt, flags, min, conv };

enum class Style { f, e, g };

// The growing family stops before its buffer passes INT_MAX bytes.
constexpr size_t kGrowStep = 1024;
constexpr size_t kGrowLimit = static_cast<size_t>(INT_MAX) - kGrowStep;

struct Out {
    char **sbuffer;
    char **buffer;
    size_t *currlen;
    size_t *maxlen;

    // A fixed buffer that is full takes no more characters.
    bool fixed_full() const { return buffer == nullptr && *currlen >= *maxlen; }
};

int bio_print_put_char(Out &o, int c) {
    if (o.sbuffer == nullptr && o.buffer == nullptr) return 0;
    if (*o.currlen > *o.maxlen) return 0;
    if (o.buffer != nullptr && *o.currlen == *o.maxlen) {
        if (*o.maxlen > kGrowLimit) return 0;
        size_t newlen = *o.maxlen + kGrowStep;
        if (*o.buffer == nullptr) {
            auto *heap = static_cast<char *>(VNR_alloc(newlen));
            if (heap == nullptr) return 0;
            if (*o.currlen > 0) {
                if (o.sbuffer == nullptr || *o.sbuffer == nullptr) {
                    VNR_free(heap);
                    return 0;
                }
                std::memcpy(heap, *o.sbuffer, *o.currlen);
            }
            *o.buffer = heap;
            if (o.sbuffer != nullptr) *o.sbuffer = nullptr;
        } else {
            auto *heap = static_cast<char *>(VNR_realloc(*o.buffer, newlen));
            if (heap == nullptr) return 0;
            *o.buffer = heap;
        }
        *o.maxlen = newlen;
    }
    if (*o.currlen < *o.maxlen) {
        char *dest = nullptr;
        if (o.sbuffer != nullptr && *o.sbuffer != nullptr)
            dest = *o.sbuffer;
        else if (o.buffer != nullptr)
            dest = *o.buffer;
        if (dest == nullptr) return 0;
        dest[(*o.currlen)++] = static_cast<char>(c);
    }
    return 1;
}

// Where the next character goes and how many fit before the buffer is full
// or must grow (0: one character at a time through bio_print_put_char).
size_t bulk_room(const Out &o, char **dest) {
    *dest = nullptr;
    if (*o.currlen >= *o.maxlen) return 0;
    if (o.sbuffer != nullptr && *o.sbuffer != nullptr)
        *dest = *o.sbuffer;
    else if (o.buffer != nullptr)
        *dest = *o.buffer;
    return *dest ? *o.maxlen - *o.currlen : 0;
}

// n characters of text (or n copies of c when text is NULL), copied in
// runs as long as the buffer has room: the same as that many single
// characters, stopping where a full fixed buffer stops them.
int put_run(Out &o, const char *text, int c, size_t n) {
    while (n > 0) {
        if (o.fixed_full()) return 1;
        char *dest;
        size_t k = bulk_room(o, &dest);
        if (k == 0) {
            if (!bio_print_put_char(o, text ? static_cast<unsigned char>(*text++) : c)) return 0;
            --n;
            continue;
        }
        if (k > n) k = n;
        if (text) {
            std::memcpy(dest + *o.currlen, text, k);
            text += k;
        } else {
            std::memset(dest + *o.currlen, c, k);
        }
        *o.currlen += k;
        n -= k;
    }
    return 1;
}

// A short run of text straight into the output when it has room (most
// runs between conversions are a character or two), else as put_run.
inline int put_text(Out &o, const char *text, size_t n) {
    char *dest;
    if (bulk_room(o, &dest) < n) return put_run(o, text, 0, n);
    char *q = dest + *o.currlen;
    *o.currlen += n;
    if (n > 16) {
        std::memcpy(q, text, n);
    } else {
        while (n-- > 0) *q++ = *text++;
    }
    return 1;
}

int put_repeat(Out &o, int c, int64_t count) { return count > 0 ? put_run(o, nullptr, c, static_cast<size_t>(count)) : 1; }

int bio_print_string(Out &o, const char *value, int flags, int min, int max) {
    if (value == nullptr) value = "<NULL>";
    int64_t strln = static_cast<int64_t>(strnlen(value, max < 0 ? 0 : static_cast<size_t>(max)));
    int64_t padlen = static_cast<int64_t>(min) - strln;
    if (min < 0 || padlen < 0) padlen = 0;
    int64_t limit = static_cast<int64_t>(max) + padlen;
    if (limit > INT_MAX) limit = INT_MAX;
    if (flags & DP_F_MINUS) padlen = -padlen;
    int64_t cnt = 0;
    // Leading padding, the text and trailing padding, all within the limit.
    auto run = [&](const char *text, int64_t want) -> int {
        int64_t k = want < limit - cnt ? want : limit - cnt;
        if (k <= 0) return 1;
        cnt += k;
        return put_run(o, text, ' ', static_cast<size_t>(k));
    };
    if (padlen > 0 && !run(nullptr, padlen)) return 0;
    if (strln > 0 && !run(value, strln)) return 0;
    if (padlen < 0 && !run(nullptr, -padlen)) return 0;
    return 1;
}

// Two decimal digits for every value below 100.
struct DigitPairs {
    char d[200];
    constexpr DigitPairs() : d() {
        for (int i = 0; i < 100; ++i) {
            d[2 * i] = static_cast<char>('0' + i / 10);
            d[2 * i + 1] = static_cast<char>('0' + i % 10);
        }
    }
};
constexpr DigitPairs kDigitPairs;

// The decimal digits of v, ending just before end; returns the first.
// Two digits per division, and 32-bit divisions once the value fits (a
// 64-bit division is a library call on 32-bit targets).
char *decimal_digits(char *end, uint64_t v) {
    char *p = end;
    while (v > UINT32_MAX) {
        auto r = static_cast<unsigned>(v % 100);
        v /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs.d + 2 * r, 2);
    }
    auto w = static_cast<uint32_t>(v);
    while (w >= 100) {
        uint32_t r = w % 100;
        w /= 100;
        p -= 2;
        std::memcpy(p, kDigitPairs.d + 2 * r, 2);
    }
    if (w >= 10) {
        p -= 2;
        std::memcpy(p, kDigitPairs.d + 2 * w, 2);
    } else {
        *--p = static_cast<char>('0' + w);
    }
    return p;
}

// value holds the argument's bits; it is negative only when the conversion
// is signed and the argument was.
int bio_print_integer(Out &o, int64_t value, int base, int min, int max, int flags) {
    // Enough for the 22 octal digits of a 64-bit value.
    char convert[24];
    char signvalue = 0;
    const char *prefix = "";
    size_t prefix_len = 0;
    uint64_t uvalue = static_cast<uint64_t>(value);
    if (max < 0) max = 0;
    if (!(flags & DP_F_UNSIGNED)) {
        if (value < 0 && !(flags & DP_F_BITS)) {
            signvalue = '-';
            uvalue = 0 - static_cast<uint64_t>(value);
        } else if (flags & DP_F_PLUS) {
            signvalue = '+';
        } else if (flags & DP_F_SPACE) {
            signvalue = ' ';
        }
    }
    if (flags & DP_F_NUM) {
        if (base == 8) prefix = "0";
        if (base == 16) prefix = "0x";
        prefix_len = std::strlen(prefix);
    }
    // The digits go in from the end of convert, least significant first.
    char *const end = convert + sizeof convert;
    char *p = end;
    if (base == 10) {
        p = decimal_digits(end, uvalue);
    } else if (base == 16) {
        const char *digits = (flags & DP_F_UP) ? vnr_hex_upper : vnr_hex_lower;
        do {
            *--p = digits[uvalue & 15];
            uvalue >>= 4;
        } while (uvalue != 0);
    } else {
        do {
            *--p = static_cast<char>('0' + (uvalue & 7));
            uvalue >>= 3;
        } while (uvalue != 0);
    }
    const int place = static_cast<int>(end - p);
    int64_t zpadlen = static_cast<int64_t>(max) - place;
    int64_t spadlen = static_cast<int64_t>(min) - (max > place ? max : place) - (signvalue ? 1 : 0) -
                      static_cast<int64_t>(prefix_len);
    if (zpadlen < 0) zpadlen = 0;
    if (spadlen < 0) spadlen = 0;
    if (flags & DP_F_ZERO) {
        zpadlen = zpadlen > spadlen ? zpadlen : spadlen;
        spadlen = 0;
    }
    const bool left = (flags & DP_F_MINUS) != 0;
    const int64_t total = spadlen + (signvalue ? 1 : 0) + static_cast<int64_t>(prefix_len) + zpadlen + place;

    // Spaces, sign, prefix, zeros, digits and trailing spaces, put together
    // in the output itself when it has room for all of them, else in a
    // local buffer when they fit there, and copied out in one run.  Either
    // way the output gets the same characters as one at a time.
    char local[128];
    char *dest;
    size_t room = bulk_room(o, &dest);
    char *q;
    if (room >= static_cast<uint64_t>(total))
        q = dest + *o.currlen;
    else if (total <= static_cast<int64_t>(sizeof local))
        q = local;
    else
        q = nullptr;
    if (q != nullptr) {
        char *const start = q;
        if (!left && spadlen > 0) {
            std::memset(q, ' ', static_cast<size_t>(spadlen));
            q += spadlen;
        }
        if (signvalue) *q++ = signvalue;
        if (prefix_len) {
            std::memcpy(q, prefix, prefix_len);
            q += prefix_len;
        }
        if (zpadlen > 0) {
            std::memset(q, '0', static_cast<size_t>(zpadlen));
            q += zpadlen;
        }
        std::memcpy(q, p, static_cast<size_t>(place));
        q += place;
        if (left && spadlen > 0) {
            std::memset(q, ' ', static_cast<size_t>(spadlen));
            q += spadlen;
        }
        if (start != local) {
            *o.currlen += static_cast<size_t>(total);
            return 1;
        }
        return put_run(o, local, 0, static_cast<size_t>(total));
    }
    if (!left && !put_repeat(o, ' ', spadlen)) return 0;
    if (signvalue && !put_run(o, &signvalue, 0, 1)) return 0;
    if (!put_run(o, prefix, 0, prefix_len)) return 0;
    if (!put_repeat(o, '0', zpadlen)) return 0;
    if (!put_run(o, p, 0, static_cast<size_t>(place))) return 0;
    return left ? put_repeat(o, ' ', spadlen) : 1;
}

// 10 to the power exp by repeated multiplication; stops once infinite.
double pow_10(int exp) {
    double result = 1;
    while (exp-- > 0) {
        result *= 10;
        if (std::isinf(result)) break;
    }
    return result;
}

// Rounds half up to an integer.
int64_t roundv(double value) {
    auto intpart = static_cast<int64_t>(value);
    value -= static_cast<double>(intpart);
    if (value >= 0.5) intpart++;
    return intpart;
}

int bio_print_float(Out &o, double fvalue, int min, int max, int flags, Style style) {
    char iconvert[20];
    char fconvert[20];
    char econvert[20];
    char signvalue = 0;
    int iplace = 0;
    int fplace = 0;
    int eplace = 0;
    int exp = 0;
    Style real_style = style;

    // Infinities and NaNs have no digits this formatter can produce.
    if (!std::isfinite(fvalue)) return 0;
    if (max < 0) max = 6;
    if (fvalue < 0)
        signvalue = '-';
    else if (flags & DP_F_PLUS)
        signvalue = '+';
    else if (flags & DP_F_SPACE)
        signvalue = ' ';

    if (style == Style::g) {
        if (fvalue == 0.0)
            real_style = Style::f;
        else if (fvalue < 0.0001)
            real_style = Style::e;
        else if (max == 0)
            real_style = fvalue >= 10 ? Style::e : Style::f;
        else
            real_style = fvalue >= pow_10(max) ? Style::e : Style::f;
    }
    double tmpvalue = fvalue;
    if (style != Style::f && fvalue != 0.0) {
        tmpvalue = std::fabs(fvalue);
        while (tmpvalue < 1) {
            tmpvalue *= 10;
            exp--;
        }
        while (tmpvalue > 10) {
            tmpvalue /= 10;
            exp++;
        }
    }
    if (style == Style::g) {
        if (max == 0) max = 1;
        if (real_style == Style::f) {
            max -= exp + 1;
            if (max < 0) return 0;
        } else {
            max--;
        }
    }
    if (real_style == Style::e) fvalue = tmpvalue;

    double ufvalue = std::fabs(fvalue);
    if (ufvalue >= 4294967296.0) return 0;
    uint64_t intpart = static_cast<uint32_t>(ufvalue);
    if (max > 9) max = 9;
    int64_t scale = roundv(pow_10(max));
    int64_t fracpart = roundv(static_cast<double>(scale) * (ufvalue - static_cast<double>(intpart)));
    if (fracpart >= scale) {
        intpart++;
        fracpart -= scale;
    }

    do {
        iconvert[iplace++] = "0123456789"[intpart % 10];
        intpart /= 10;
    } while (intpart != 0 && iplace < static_cast<int>(sizeof iconvert) - 1);

    for (int n = max; n > 0; --n) {
        int digit = static_cast<int>(fracpart % 10);
        fracpart /= 10;
        if (style == Style::g && fplace == 0 && digit == 0) {
            max--;
            continue;
        }
        fconvert[fplace++] = "0123456789"[digit];
    }

    if (real_style == Style::e) {
        int uexp = exp < 0 ? -exp : exp;
        do {
            econvert[eplace++] = "0123456789"[uexp % 10];
            uexp /= 10;
        } while (uexp != 0 && eplace < static_cast<int>(sizeof econvert));
        if (uexp != 0) return 0;
        if (eplace == 1) econvert[eplace++] = '0';
    }

    int64_t padlen = static_cast<int64_t>(min) - iplace - max - (max > 0 ? 1 : 0) - (signvalue ? 1 : 0);
    if (real_style == Style::e) padlen -= 2 + eplace;
    int64_t zpadlen = static_cast<int64_t>(max) - fplace;
    if (zpadlen < 0) zpadlen = 0;
    if (padlen < 0) padlen = 0;
    if (flags & DP_F_MINUS) padlen = -padlen;

    if ((flags & DP_F_ZERO) && padlen > 0) {
        if (signvalue && !bio_print_put_char(o, signvalue)) return 0;
        signvalue = 0;
        if (!put_repeat(o, '0', padlen)) return 0;
        padlen = 0;
    }
    if (!put_repeat(o, ' ', padlen)) return 0;
    if (signvalue && !bio_print_put_char(o, signvalue)) return 0;
    while (iplace > 0)
        if (!bio_print_put_char(o, iconvert[--iplace])) return 0;
    if (max > 0 || (flags & DP_F_NUM)) {
        if (!bio_print_put_char(o, '.')) return 0;
        while (fplace > 0)
            if (!bio_print_put_char(o, fconvert[--fplace])) return 0;
    }
    if (!put_repeat(o, '0', zpadlen)) return 0;
    if (real_style == Style::e) {
        if (!bio_print_put_char(o, (flags & DP_F_UP) ? 'E' : 'e')) return 0;
        if (!bio_print_put_char(o, exp < 0 ? '-' : '+')) return 0;
        while (eplace > 0)
            if (!bio_print_put_char(o, econvert[--eplace])) return 0;
    }
    return put_repeat(o, ' ', -padlen);
}

// Accumulates a decimal digit, saturating instead of overflowing.
int add_digit(int value, char ch) {
    int d = ch - '0';
    if (value > (INT_MAX - d) / 10) return INT_MAX;
    return value * 10 + d;
}

}  // namespace

int bio_format(char **sbuffer, char **buffer, size_t *currlen, size_t *maxlen, size_t *retlen,
               int *truncated, const char *format, va_list args) {
    Out o{sbuffer, buffer, currlen, maxlen};
    State state = State::dflt;
    int flags = 0;
    int min = 0;
    int max = -1;
    Mod cflags = Mod::none;
    if (truncated != nullptr) *truncated = 0;
    if (format == nullptr) return 0;
    *currlen = 0;

    char ch = *format++;
    while (ch != '\0') {
        if (buffer == nullptr && *currlen >= *maxlen) break;
        switch (state) {
        case State::dflt:
            if (ch == '%') {
                state = State::flags;
                ch = *format++;
            } else {
                // The run of plain text up to the next conversion.
                const char *start = format - 1;
                const char *end = format;
                while (*end != '\0' && *end != '%') ++end;
                if (!put_text(o, start, static_cast<size_t>(end - start))) return 0;
                format = end;
                ch = *format++;
            }
            break;
        case State::flags:
            // Flags, width, precision and length modifier in one pass (the
            // states they pass through, without a round of the loop each).
            for (;; ch = *format++) {
                if (ch == '-') flags |= DP_F_MINUS;
                else if (ch == '+') flags |= DP_F_PLUS;
                else if (ch == ' ') flags |= DP_F_SPACE;
                else if (ch == '#') flags |= DP_F_NUM;
                else if (ch == '0') flags |= DP_F_ZERO;
                else break;
            }
            state = State::min;
            [[fallthrough]];
        case State::min:
            while (ch >= '0' && ch <= '9') {
                min = add_digit(min, ch);
                ch = *format++;
            }
            if (ch == '*') {
                min = va_arg(args, int);
                ch = *format++;
            }
            if (ch == '.') {
                ch = *format++;
                while (ch >= '0' && ch <= '9') {
                    if (max < 0) max = 0;
                    max = add_digit(max, ch);
                    ch = *format++;
                }
                if (ch == '*') {
                    max = va_arg(args, int);
                    if (max < 0) max = -1;
                    ch = *format++;
                }
            }
            switch (ch) {
            case 'h': cflags = Mod::shrt; ch = *format++; break;
            case 'l':
                if (*format == 'l') {
                    cflags = Mod::llong;
                    format++;
                } else {
                    cflags = Mod::lng;
                }
                ch = *format++;
                break;
            case 'q':
            case 'j': cflags = Mod::llong; ch = *format++; break;
            case 'z': cflags = Mod::size; ch = *format++; break;
            case 'L': cflags = Mod::ldouble; ch = *format++; break;
            default: break;
            }
            // A format that ends inside a conversion ends here.
            state = State::conv;
            break;
        case State::conv: {
            int ok = 1;
            switch (ch) {
            case 'd':
            case 'i': {
                int64_t value;
                switch (cflags) {
                case Mod::shrt: value = static_cast<short>(va_arg(args, int)); break;
                case Mod::lng: value = va_arg(args, long); break;
                case Mod::llong: value = va_arg(args, long long); break;
                case Mod::size: value = va_arg(args, ptrdiff_t); break;
                default: value = va_arg(args, int); break;
                }
                ok = bio_print_integer(o, value, 10, min, max, flags);
                break;
            }
            case 'X':
                flags |= DP_F_UP;
                [[fallthrough]];
            case 'x':
            case 'o':
            case 'u': {
                flags |= DP_F_UNSIGNED;
                uint64_t value;
                switch (cflags) {
                case Mod::shrt: value = static_cast<unsigned short>(va_arg(args, unsigned int)); break;
                case Mod::lng: value = va_arg(args, unsigned long); break;
                case Mod::llong: value = va_arg(args, unsigned long long); break;
                case Mod::size: value = va_arg(args, size_t); break;
                default: value = va_arg(args, unsigned int); break;
                }
                int base = ch == 'o' ? 8 : (ch == 'u' ? 10 : 16);
                ok = bio_print_integer(o, static_cast<int64_t>(value), base, min, max, flags);
                break;
            }
            case 'f':
            case 'E':
            case 'e':
            case 'G':
            case 'g': {
                if (ch == 'E' || ch == 'G') flags |= DP_F_UP;
                Style style = (ch == 'f') ? Style::f : (ch == 'e' || ch == 'E') ? Style::e : Style::g;
                double value = va_arg(args, double);
                ok = bio_print_float(o, value, min, max, flags, style);
                if (!ok) {
                    bio_print_put_char(o, '\0');
                    return 0;
                }
                break;
            }
            case 'c':
                ok = bio_print_put_char(o, static_cast<unsigned char>(va_arg(args, int)));
                break;
            case 's': {
                const char *value = va_arg(args, const char *);
                int limit = max;
                if (limit < 0)
                    limit = buffer != nullptr ? INT_MAX
                                              : (*maxlen > static_cast<size_t>(INT_MAX)
                                                     ? INT_MAX
                                                     : static_cast<int>(*maxlen));
                ok = bio_print_string(o, value, flags, min, limit);
                break;
            }
            case 'p': {
                auto value = reinterpret_cast<uintptr_t>(va_arg(args, void *));
                ok = bio_print_integer(o, static_cast<int64_t>(value), 16, min, max, flags | DP_F_NUM | DP_F_BITS);
                break;
            }
            case 'n':
                // The count is never stored: a format that came from outside
                // must not be able to write to memory.
                (void)va_arg(args, int *);
                break;
            case '%':
                ok = bio_print_put_char(o, '%');
                break;
            case 'w':
                if (*format != '\0') format++;
                break;
            default:
                break;
            }
            if (!ok) return 0;
            ch = *format++;
            state = State::dflt;
            flags = 0;
            min = 0;
            max = -1;
            cflags = Mod::none;
            break;
        }
        }
    }

    if (buffer == nullptr) {
        bool cut = *currlen > *maxlen - 1;
        if (truncated != nullptr) *truncated = cut;
        if (cut) *currlen = *maxlen - 1;
    }
    if (!bio_print_put_char(o, '\0')) return 0;
    *retlen = *currlen - 1;
    return 1;
}

extern "C" {

int BIO_vsnprintf(char *buf, size_t size, const char *format, va_list args) {
    size_t retlen = 0;
    size_t currlen = 0;
    size_t maxlen = size;
    int truncated = 0;
    char *sbuffer = buf;
    if (!bio_format(&sbuffer, nullptr, &currlen, &maxlen, &retlen, &truncated, format, args)) return -1;
    if (truncated || retlen > static_cast<size_t>(INT_MAX)) return -1;
    return static_cast<int>(retlen);
}

int BIO_snprintf(char *buf, size_t size, const char *format, ...) {
    va_list args;
    va_start(args, format);
    int ret = BIO_vsnprintf(buf, size, format, args);
    va_end(args);
    return ret;
}

}  // extern "C"

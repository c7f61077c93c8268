// Fuzzes the conversion of application text into character strings
// (ASN1_mbstring_ncopy with each input form, a mask and size bounds) and the
// printing of strings under a word of flags (ASN1_STRING_print_with_flags,
// RFC 2253 and RFC 2254 escaping, quoting, UTF-8 conversion, dumps).
//
// Input: byte 0 picks the operation and the input form, bytes 1-2 the mask
// (or the string type to print), bytes 3-4 the bounds or the print flags,
// the rest is the text.
//
// Oracles besides the sanitizers:
// - a conversion that succeeds gives a string of a type that holds every
//   character, within the bounds, whose characters are the input's; one that
//   fails leaves a reason;
// - a printed value, read back (escapes undone, quotes removed), gives the
//   characters of the value (or, converted, their UTF-8 bytes; a dump, the
//   bytes in hexadecimal); every character the flags say to escape is
//   escaped (RFC 2253: a leading '#' or space and a trailing space, and
//   ",+\"\\<>;" anywhere; control, high and RFC 2254 characters as \XX);
//   converted output is UTF-8; measuring gives the length written.

#include "fuzz_support.h"

#include "dravik/asn1.h"
#include "dravik/bio_transport.h"
#include "dravik/err.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using vnrfuzz::check;

constexpr int kForms[4] = {MBSTRING_ASC, MBSTRING_UTF8, MBSTRING_BMP, MBSTRING_UNIV};

// The characters of text in an input form; false when it is not well formed.
// The printer reads UTF-8 up to 0x1FFFFF (every four-byte form); the
// conversion only up to 0x10FFFF.
bool chars_of(const unsigned char *p, size_t n, int form, std::vector<uint32_t> &out,
              uint32_t utf8_max = 0x10FFFF) {
    switch (form) {
    case MBSTRING_ASC:
        for (size_t i = 0; i < n; i++) out.push_back(p[i]);
        return true;
    case MBSTRING_BMP:
        if (n % 2) return false;
        for (size_t i = 0; i < n; i += 2) out.push_back(static_cast<uint32_t>(p[i] << 8 | p[i + 1]));
        return true;
    case MBSTRING_UNIV:
        if (n % 4) return false;
        for (size_t i = 0; i < n; i += 4)
            out.push_back(static_cast<uint32_t>(p[i]) << 24 | static_cast<uint32_t>(p[i + 1]) << 16 |
                          static_cast<uint32_t>(p[i + 2]) << 8 | p[i + 3]);
        return true;
    default:
        return vnrfuzz::decode_utf8(p, n, out, utf8_max);
    }
}

bool printable(uint32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           (c != 0 && c < 0x80 && std::strchr(" '()+,-./:=?", static_cast<int>(c)) != nullptr);
}

// Whether a string type can hold character c.
bool holds(int type, uint32_t c) {
    switch (type) {
    case V_ASN1_NUMERICSTRING:
        return (c >= '0' && c <= '9') || c == ' ';
    case V_ASN1_PRINTABLESTRING:
        return printable(c);
    case V_ASN1_IA5STRING:
        return c < 0x80;
    case V_ASN1_T61STRING:
        return c <= 0xFF;
    case V_ASN1_BMPSTRING:
        return c <= 0xFFFF;
    case V_ASN1_UNIVERSALSTRING:
        return true;
    case V_ASN1_UTF8STRING:
        return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    default:
        return false;
    }
}

unsigned long mask_bit(int type) {
    switch (type) {
    case V_ASN1_NUMERICSTRING: return B_ASN1_NUMERICSTRING;
    case V_ASN1_PRINTABLESTRING: return B_ASN1_PRINTABLESTRING;
    case V_ASN1_IA5STRING: return B_ASN1_IA5STRING;
    case V_ASN1_T61STRING: return B_ASN1_T61STRING;
    case V_ASN1_BMPSTRING: return B_ASN1_BMPSTRING;
    case V_ASN1_UNIVERSALSTRING: return B_ASN1_UNIVERSALSTRING;
    case V_ASN1_UTF8STRING: return B_ASN1_UTF8STRING;
    default: return 0;
    }
}

int form_of_type(int type) {
    switch (type) {
    case V_ASN1_BMPSTRING: return MBSTRING_BMP;
    case V_ASN1_UNIVERSALSTRING: return MBSTRING_UNIV;
    case V_ASN1_UTF8STRING: return MBSTRING_UTF8;
    default: return MBSTRING_ASC;
    }
}

void fuzz_convert(const unsigned char *text, size_t n, int form, unsigned long mask, unsigned bounds,
                  bool reuse) {
    std::vector<uint32_t> in;
    const bool well_formed = chars_of(text, n, form, in);
    long minsize = (bounds & 0xFF) % 17;        // 0 (none) .. 16
    long maxsize = ((bounds >> 8) & 0xFF) % 33;  // 0 (none) .. 32
    ASN1_STRING *str = reuse ? ASN1_STRING_new_of_type(V_ASN1_OCTET_STRING) : nullptr;
    if (reuse) check(str != nullptr && ASN1_STRING_set(str, "old", 3) == 1, "set up");
    ERR_clear_queue();
    const int type = ASN1_mbstring_ncopy(&str, text, static_cast<int>(n), form, mask, minsize, maxsize);
    if (type < 0) {
        check(ERR_peek_oldest_code() != 0, "a conversion failed without a reason");
        check(reuse ? str != nullptr : str == nullptr, "a failed conversion changed the output slot");
        ASN1_STRING_free(str);
        ERR_clear_queue();
        return;
    }
    check(well_formed, "text that is not well formed converted");
    check(minsize == 0 || static_cast<long>(in.size()) >= minsize, "shorter than the minimum");
    check(maxsize == 0 || static_cast<long>(in.size()) <= maxsize, "longer than the maximum");
    check(str != nullptr && ASN1_STRING_get_type(str) == type, "wrong type stored");
    const unsigned long effective = mask != 0 ? mask : DIRSTRING_TYPE;
    const unsigned long bit = mask_bit(type);
    check(bit != 0, "an unknown type chosen");
    for (uint32_t c : in) check(holds(type, c), "the chosen type cannot hold a character");
    // A type outside the mask only as the last resort, UTF-8.
    check((effective & bit) != 0 || type == V_ASN1_UTF8STRING, "a type outside the mask chosen");
    std::vector<uint32_t> out;
    const auto *data = ASN1_STRING_get_data(str);
    const int len = ASN1_STRING_get_length(str);
    check(len >= 0 && (len == 0 || data != nullptr), "no data");
    check(chars_of(data, static_cast<size_t>(len), form_of_type(type), out), "malformed output");
    check(out == in, "the characters changed");
    // The same text again with the mask of the type found gives that type.
    ASN1_STRING *again = nullptr;
    check(ASN1_mbstring_copy(&again, text, static_cast<int>(n), form, bit) == type, "not stable");
    check(ASN1_STRING_get_length(again) == len && std::memcmp(ASN1_STRING_get_data(again), data, len) == 0,
          "a second conversion differs");
    ASN1_STRING_free(again);
    ASN1_STRING_free(str);
    ERR_clear_queue();
}

// Width of a type's characters as the printer reads them: 0 UTF-8, 1, 2, 4;
// -1 dumped.
int print_width(int type, unsigned long flags) {
    if (flags & STRPRINT_DUMP_ALL) return -1;
    if (flags & STRPRINT_IGNORE_TYPE) return 1;
    switch (type) {
    case V_ASN1_UTF8STRING: return 0;
    case V_ASN1_NUMERICSTRING: case V_ASN1_PRINTABLESTRING: case V_ASN1_T61STRING: case V_ASN1_IA5STRING:
    case V_ASN1_UTCTIME: case V_ASN1_GENERALIZEDTIME: case V_ASN1_VISIBLESTRING: return 1;
    case V_ASN1_UNIVERSALSTRING: return 4;
    case V_ASN1_BMPSTRING: return 2;
    default: return (flags & STRPRINT_DUMP_UNKNOWN) ? -1 : 1;
    }
}

int hexval(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Unit {
    uint32_t c;
    bool escaped;   // written as \c or a hexadecimal escape
    bool hexform;   // written as \XX, \UXXXX or \WXXXXXXXX
};

// Undoes the escapes of printed text; false when an escape is malformed.
bool unescape(const std::string &s, std::vector<Unit> &out) {
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b != '\\') {
            out.push_back({b, false, false});
            i++;
            continue;
        }
        if (i + 1 >= s.size()) return false;
        const auto e = static_cast<unsigned char>(s[i + 1]);
        size_t digits = 0, skip = 1;
        if (e == 'U') digits = 4, skip = 2;
        else if (e == 'W') digits = 8, skip = 2;
        else if (hexval(e) >= 0 && i + 2 < s.size() && hexval(static_cast<unsigned char>(s[i + 2])) >= 0) digits = 2;
        if (digits == 0) {
            out.push_back({e, true, false});
            i += 2;
            continue;
        }
        if (i + skip + digits > s.size()) return false;
        uint32_t v = 0;
        for (size_t k = 0; k < digits; k++) {
            const int h = hexval(static_cast<unsigned char>(s[i + skip + k]));
            if (h < 0) return false;
            v = v << 4 | static_cast<uint32_t>(h);
        }
        out.push_back({v, true, true});
        i += skip + digits;
    }
    return true;
}

void fuzz_print(const unsigned char *text, size_t n, int type, unsigned long flags) {
    ASN1_STRING *str = ASN1_STRING_new_of_type(type);
    check(str != nullptr && ASN1_STRING_set(str, text, static_cast<int>(n)) == 1, "set up");
    BIO *bio = BIO_new(BIO_mem_method());
    check(bio != nullptr, "set up");
    const int measured = ASN1_STRING_print_with_flags(nullptr, str, flags);
    const int written = ASN1_STRING_print_with_flags(bio, str, flags);
    char *outp = nullptr;
    const long outn = BIO_ctrl(bio, BIO_CTRL_INFO, 0, &outp);
    check(measured == written, "measuring and writing differ");
    if (written < 0) {
        BIO_free(bio);
        ASN1_STRING_free(str);
        ERR_clear_queue();
        return;
    }
    check(outn == written, "the length returned is not the length written");
    std::string out(outp != nullptr ? outp : "", static_cast<size_t>(outn));
    if (flags & STRPRINT_SHOW_TYPE) {
        const std::string tag = std::string(ASN1_tag_name(type)) + ":";
        check(out.compare(0, tag.size(), tag) == 0, "no type label");
        out.erase(0, tag.size());
    }
    const int width = print_width(type, flags);
    if (width < 0) {
        check(!out.empty() && out[0] == '#' && out.size() % 2 == 1, "a dump is not # and hexadecimal");
        std::string bytes;
        for (size_t i = 1; i < out.size(); i += 2) {
            const int hi = hexval(static_cast<unsigned char>(out[i]));
            const int lo = hexval(static_cast<unsigned char>(out[i + 1]));
            check(hi >= 0 && lo >= 0, "a dump is not hexadecimal");
            bytes += static_cast<char>(hi << 4 | lo);
        }
        if (!(flags & STRPRINT_DUMP_DER))
            check(bytes == std::string(reinterpret_cast<const char *>(text), n), "a dump differs");
        BIO_free(bio);
        ASN1_STRING_free(str);
        ERR_clear_queue();
        return;
    }
    // Converting, a UTF-8 value is printed byte by byte as it is; any other
    // is converted character by character and its UTF-8 bytes printed.
    const bool utf8_as_bytes = (flags & STRPRINT_UTF8_CONVERT) != 0 && width == 0;
    const bool convert = (flags & STRPRINT_UTF8_CONVERT) != 0 && width != 0;
    std::vector<uint32_t> chars;
    const int form = width == 1 || utf8_as_bytes ? MBSTRING_ASC
                     : width == 0                ? MBSTRING_UTF8
                     : width == 2                ? MBSTRING_BMP
                                                 : MBSTRING_UNIV;
    check(chars_of(text, n, form, chars, 0x1FFFFF), "a value that is not well formed printed");
    if (convert) {
        check(vnrfuzz::valid_utf8(reinterpret_cast<const unsigned char *>(out.data()), out.size()),
              "converted output is not UTF-8");
        std::string utf8;
        for (uint32_t c : chars) {
            check(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF), "a character without UTF-8 form printed");
            vnrfuzz::append_utf8(utf8, c);
        }
        chars.assign(utf8.begin(), utf8.end());
        for (uint32_t &c : chars) c &= 0xFF;
    } else if (utf8_as_bytes && vnrfuzz::valid_utf8(text, n)) {
        check(vnrfuzz::valid_utf8(reinterpret_cast<const unsigned char *>(out.data()), out.size()),
              "UTF-8 output of a UTF-8 value is not UTF-8");
    }
    const unsigned long esc = flags & STRPRINT_ESC_FLAGS;
    // Characters above 0xFF are always escaped, and without escaping flags a
    // backslash is not: such output cannot be read back.
    bool wide = false;
    for (uint32_t c : chars) wide |= c > 0xFF;
    if (esc == 0 && wide) {
        BIO_free(bio);
        ASN1_STRING_free(str);
        ERR_clear_queue();
        return;
    }
    const bool quoted = (flags & STRPRINT_ESC_2253) && (flags & STRPRINT_ESC_QUOTE) && out.size() >= 2 &&
                        out.front() == '"' && out.back() == '"';
    if (quoted) out = out.substr(1, out.size() - 2);
    std::vector<Unit> units;
    if (esc == 0) {
        // Nothing escaped: the text as it is.
        for (unsigned char b : out) units.push_back({b, false, false});
    } else {
        check(unescape(out, units), "a malformed escape");
    }
    // Characters above 0xFF print as \U or \W; the rest as one byte each.
    check(units.size() == chars.size(), "read back, the printed value has another length");
    for (size_t i = 0; i < units.size(); i++) {
        const uint32_t c = chars[i];
        const Unit &u = units[i];
        check(u.c == c, "read back, the printed value differs");
        if (c > 0xFF) {
            check(u.hexform, "a wide character not escaped");
            continue;
        }
        const bool protect = u.escaped || quoted;
        if (flags & STRPRINT_ESC_2253) {
            if (c < 0x80 && c != 0 && std::strchr(",+\"\\<>;", static_cast<int>(c))) {
                check(u.escaped || (quoted && c != '"' && c != '\\'), "an RFC 2253 special not escaped");
            }
            if (i == 0 && (c == '#' || c == ' ')) check(protect, "a leading '#' or space not escaped");
            if (i + 1 == units.size() && c == ' ') check(protect, "a trailing space not escaped");
        }
        if ((flags & STRPRINT_ESC_CTRL) && (c < 0x20 || c == 0x7F)) check(u.hexform, "a control not escaped");
        if ((flags & STRPRINT_ESC_MSB) && c >= 0x80) check(u.hexform, "a high byte not escaped");
        if ((flags & STRPRINT_ESC_2254) && (c == 0 || (c < 0x80 && std::strchr("\\()*", static_cast<int>(c)))))
            check(u.hexform || (c == '\\' && u.escaped), "an RFC 2254 special not escaped");
    }
    BIO_free(bio);
    ASN1_STRING_free(str);
    ERR_clear_queue();
}

// The string types the printer is given: the character strings, the times,
// an OCTET STRING and a few tags without a width.
constexpr int kPrintTypes[] = {
    V_ASN1_UTF8STRING, V_ASN1_NUMERICSTRING, V_ASN1_PRINTABLESTRING, V_ASN1_T61STRING, V_ASN1_IA5STRING,
    V_ASN1_UTCTIME, V_ASN1_GENERALIZEDTIME, V_ASN1_VISIBLESTRING, V_ASN1_UNIVERSALSTRING, V_ASN1_BMPSTRING,
    V_ASN1_OCTET_STRING, V_ASN1_BIT_STRING, 21, 25, 27, 29,
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 5 || size > 4096) return 0;
    const unsigned op = data[0];
    const unsigned word = static_cast<unsigned>(data[1]) | static_cast<unsigned>(data[2]) << 8;
    const unsigned arg = static_cast<unsigned>(data[3]) | static_cast<unsigned>(data[4]) << 8;
    const unsigned char *text = data + 5;
    const size_t n = size - 5;
    if ((op & 1) == 0) {
        fuzz_convert(text, n, kForms[(op >> 1) & 3], word, (op & 8) ? arg : 0, (op & 16) != 0);
    } else {
        const int type = kPrintTypes[word % (sizeof kPrintTypes / sizeof kPrintTypes[0])];
        fuzz_print(text, n, type, arg & 0x7FF);
    }
    return 0;
}

// Fuzzes typed parameters from text (VNR_PARAM_alloc_from_text) over a table
// of definitions of every type: signed and unsigned integers of fixed sizes
// and of any size, a real, a UTF-8 string, an octet string and the two
// pointer types, each reachable with and without the "hex" key prefix.
//
// Input: byte 0 picks the key (low four bits), the "hex" prefix (bit 4) and
// how value_n is given (bits 5-6: the length of the text, the whole input
// with its NULs, a shorter prefix, zero); byte 1 the prefix length; the rest
// is the value (terminated after the input).
//
// Oracles besides the sanitizers: a failure for a key that exists leaves a
// reason and leaves *to alone; a success gives the definition's key and type
// and a value that reads back as the text's: the integer (the leading digits
// the number readers take, in two's complement of the definition's size or
// the smallest that holds it), the string up to its end, the bytes, the
// hexadecimal bytes.

#include "fuzz_support.h"

#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "dravik/err.h"
#include "dravik/params.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vnrfuzz::check;

const VNR_PARAM kDefs[] = {
    {"i8", VNR_PARAM_INTEGER, nullptr, 1, 0},
    {"i32", VNR_PARAM_INTEGER, nullptr, 4, 0},
    {"i64", VNR_PARAM_INTEGER, nullptr, 8, 0},
    {"ibig", VNR_PARAM_INTEGER, nullptr, 0, 0},
    {"u16", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 2, 0},
    {"u24", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 3, 0},
    {"u64", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 8, 0},
    {"ubig", VNR_PARAM_UNSIGNED_INTEGER, nullptr, 0, 0},
    {"real", VNR_PARAM_REAL, nullptr, 8, 0},
    {"utf8", VNR_PARAM_UTF8_STRING, nullptr, 0, 0},
    {"octets", VNR_PARAM_OCTET_STRING, nullptr, 0, 0},
    {"uptr", VNR_PARAM_UTF8_PTR, nullptr, 0, 0},
    {"optr", VNR_PARAM_OCTET_PTR, nullptr, 0, 0},
    {nullptr, 0, nullptr, 0, 0},
};

const char *const kKeys[16] = {"i8",   "i32",    "i64",  "ibig", "u16",  "u24", "u64", "ubig",
                               "real", "utf8",   "octets", "uptr", "optr", "none", "",   "hex"};

int hexval(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The magnitude of the leading number of text, as the number readers take
// it (unless the key says hex: an optional '-' and "0x" for hexadecimal;
// then an optional '-' and the run of digits), most significant byte first; false when there are no
// digits.
bool expected_number(const char *text, bool hex, bool *negative, std::vector<unsigned char> &mag) {
    const char *p = text;
    *negative = false;
    if (!hex) {
        // BN_asc2bn: its own '-', then "0x" or not.
        if (*p == '-') {
            *negative = true;
            p++;
        }
        if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
            hex = true;
            p += 2;
        }
    }
    // The reader's '-'.
    if (*p == '-') {
        *negative = true;
        p++;
    }
    std::vector<unsigned> digits;
    for (; *p; p++) {
        const int v = hex ? hexval(static_cast<unsigned char>(*p)) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);
        if (v < 0) break;
        digits.push_back(static_cast<unsigned>(v));
    }
    if (digits.empty()) return false;
    // Big-endian bytes by repeated multiply-add.
    mag.clear();
    for (unsigned d : digits) {
        unsigned carry = d;
        for (size_t i = mag.size(); i-- > 0;) {
            const unsigned t = mag[i] * (hex ? 16u : 10u) + carry;
            mag[i] = static_cast<unsigned char>(t);
            carry = t >> 8;
        }
        while (carry) {
            mag.insert(mag.begin(), static_cast<unsigned char>(carry));
            carry >>= 8;
        }
    }
    while (!mag.empty() && mag[0] == 0) mag.erase(mag.begin());
    if (mag.empty()) *negative = false;  // minus zero is zero
    return true;
}

// The two's complement of a magnitude in size bytes, least significant byte
// first; false when it does not fit.
bool twos_complement(const std::vector<unsigned char> &mag, bool negative, bool is_signed, size_t size,
                     std::vector<unsigned char> &le) {
    le.assign(size, 0);
    if (mag.size() > size) return false;
    for (size_t i = 0; i < mag.size(); i++) le[i] = mag[mag.size() - 1 - i];
    if (negative) {
        unsigned carry = 1;
        for (auto &b : le) {
            const unsigned t = static_cast<unsigned char>(~b) + carry;
            b = static_cast<unsigned char>(t);
            carry = t >> 8;
        }
        if (size == 0 || !(le[size - 1] & 0x80)) return false;
    } else if (is_signed && size > 0 && (le[size - 1] & 0x80)) {
        return false;
    }
    return true;
}

size_t minimal_size(const std::vector<unsigned char> &mag, bool negative, bool is_signed) {
    if (!is_signed) return mag.size();
    for (size_t n = 1;; n++) {
        std::vector<unsigned char> le;
        if (twos_complement(mag, negative, true, n, le)) return n;
    }
}

// The bytes of a hexadecimal text with ':' between pairs; false when it is
// not one.
bool expected_hex(const char *text, std::string &out) {
    for (const char *p = text; *p;) {
        if (*p == ':') {
            p++;
            continue;
        }
        if (p[1] == '\0') return false;
        const int hi = hexval(static_cast<unsigned char>(p[0]));
        const int lo = hexval(static_cast<unsigned char>(p[1]));
        if (hi < 0 || lo < 0) return false;
        out += static_cast<char>(hi << 4 | lo);
        p += 2;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    vnrfuzz::opener();
    if (size < 2 || size > 4096) return 0;
    const unsigned sel = data[0];
    const bool hex = (sel & 0x10) != 0;
    const std::string key = std::string(hex ? "hex" : "") + kKeys[sel & 0xF];
    // The value with a terminator after the input.
    std::vector<char> value(data + 2, data + size);
    value.push_back('\0');
    const size_t whole = size - 2;
    const char *text = value.data();
    const size_t textlen = std::strlen(text);
    size_t value_n;
    switch ((sel >> 5) & 3) {
    case 0: value_n = textlen; break;
    case 1: value_n = whole; break;
    case 2: value_n = textlen == 0 ? 0 : data[1] % (textlen + 1); break;
    default: value_n = 0; break;
    }

    ERR_clear_queue();
    VNR_PARAM to{"untouched", 99, nullptr, 7, 7};
    int found = -1;
    const int r = VNR_PARAM_alloc_from_text(&to, kDefs, key.c_str(), text, value_n, &found);
    const VNR_PARAM *def = VNR_PARAM_find_const(kDefs, hex ? key.c_str() + 3 : key.c_str());
    check(found == (def != nullptr ? 1 : 0), "found is wrong");
    if (r != 1) {
        check(r == 0, "neither success nor failure");
        if (def != nullptr) check(ERR_peek_oldest_code() != 0, "a failure without a reason");
        check(std::strcmp(to.key, "untouched") == 0 && to.data == nullptr, "a failure changed *to");
        ERR_clear_queue();
        return 0;
    }
    check(def != nullptr, "an unknown key succeeded");
    check(to.key == def->key && to.data_type == def->data_type && to.return_size == VNR_PARAM_UNSET,
          "wrong record");
    check(to.data != nullptr, "no buffer");
    const auto *got = static_cast<const unsigned char *>(to.data);
    switch (def->data_type) {
    case VNR_PARAM_INTEGER:
    case VNR_PARAM_UNSIGNED_INTEGER: {
        check(value_n > 0, "a number from zero bytes of text");
        bool negative = false;
        std::vector<unsigned char> mag;
        check(expected_number(text, hex, &negative, mag), "a number without digits");
        const bool is_signed = def->data_type == VNR_PARAM_INTEGER;
        check(is_signed || !negative, "a negative unsigned number");
        const size_t want = def->data_size != 0 ? def->data_size : minimal_size(mag, negative, is_signed);
        check(to.data_size == want, "the number has the wrong size");
        std::vector<unsigned char> le;
        check(twos_complement(mag, negative, is_signed, want, le), "the number does not fit its size");
        // The record holds the number in this machine's order.
        const uint16_t one = 1;
        if (*reinterpret_cast<const unsigned char *>(&one) == 0) std::reverse(le.begin(), le.end());
        check(want == 0 || std::memcmp(got, le.data(), want) == 0, "the number differs");
        break;
    }
    case VNR_PARAM_UTF8_STRING:
        check(!hex, "a UTF-8 string from hexadecimal");
        check(to.data_size == textlen && std::memcmp(got, text, textlen + 1) == 0, "the string differs");
        break;
    case VNR_PARAM_OCTET_STRING:
        if (hex) {
            // The hexadecimal is read up to the text's end; value_n only
            // sizes the buffer (zero: an empty value, nothing read).
            std::string want;
            if (value_n > 0) check(expected_hex(text, want), "octets from text that is not hexadecimal");
            check(to.data_size == want.size() && std::memcmp(got, want.data(), want.size()) == 0,
                  "the hexadecimal octets differ");
        } else {
            check(to.data_size == value_n && std::memcmp(got, text, value_n) == 0, "the octets differ");
        }
        break;
    default:
        // Text gives the other types no value: an empty record of the type.
        check(to.data_size == 0, "a value for a type text cannot give");
        break;
    }
    CRYPTO_dealloc(to.data, __FILE__, __LINE__);
    ERR_clear_queue();
    return 0;
}

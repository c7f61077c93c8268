// Punycode (RFC 3492) decoding and the conversion of a host name's A-labels
// into UTF-8.  There is no encoder: the name-constraint checks only compare
// decoded names.

#include "internal/punycode.h"

#include "internal/packet.h"

#include <cstring>

namespace {

constexpr uint32_t kBase = 36;
constexpr uint32_t kTmin = 1;
constexpr uint32_t kTmax = 26;
constexpr uint32_t kSkew = 38;
constexpr uint32_t kDamp = 700;
constexpr uint32_t kInitialBias = 72;
constexpr uint32_t kInitialN = 0x80;
constexpr uint32_t kMax = 0xFFFFFFFFu;
constexpr unsigned int kLabelCapacity = 512;

// Turns the size of the last jump into the next bias, which sets the thresholds for the following
// number. Halving the delta, or dividing it by 700 the first time, damps it; the loop then divides
// by 35 until it is at most 455. The caller passes points as written + 1, so the division never
// sees zero.
uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (((kBase - kTmin + 1) * delta) / (delta + kSkew));
}

// The digit value of a byte: letters of either case 0-25, digits 26-35.
int digit_value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    if (c >= '0' && c <= '9') return c - '0' + 26;
    return -1;
}

// Writes one code point as UTF-8; 0 when it is above 0x10FFFF.
size_t utf8_encode(uint32_t cp, unsigned char out[4]) {
    if (cp < 0x80) {
        out[0] = static_cast<unsigned char>(cp);
        return 1;
    }
    if (cp < 0x800) {
        out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 2;
    }
    if (cp <= 0xFFFF) {
        out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 3;
    }
    if (cp <= 0x10FFFF) {
        out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        return 4;
    }
    return 0;
}

}  // namespace

// On entry *count is the capacity of decoded, in code points; on success it becomes the number
// written. A 0 return leaves *count unchanged, though decoded may already be partly filled.
int vnr_punycode_decode(const char *encoded, size_t length, uint32_t *decoded, unsigned int *count) {
    const auto *in = reinterpret_cast<const unsigned char *>(encoded);
    const unsigned int capacity = *count;
    uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    size_t pos = 0;
    unsigned int written = 0;

    // The basic code points are everything before the last delimiter.
    size_t basic = 0;
    for (size_t j = length; j-- > 0;) {
        if (in[j] == '-') {
            basic = j;
            break;
        }
    }
    // A delimiter at index 0 leaves pos at 0, so the loop below meets the '-' itself and rejects
    // it as a non-digit.
    if (basic > 0) {
        if (basic > capacity) return 0;
        for (size_t j = 0; j < basic; ++j) {
            if (in[j] >= 0x80) return 0;
            decoded[j] = in[j];
        }
        written = static_cast<unsigned int>(basic);
        pos = basic + 1;
    }

    // Each pass reads one variable-length number and inserts one code point. For "mnchen-3ya", the
    // digits 29, 24, 0 give i = 29 + 24 * 35 = 869; with 7 slots, n becomes 128 + 124 = 252 and
    // the position is 869 % 7 = 1, giving "münchen".
    while (pos < length) {
        uint32_t oldi = i, w = 1;
        for (uint32_t k = kBase;; k += kBase) {
            // Input that ends inside a number is an error, not an early finish.
            if (pos >= length) return 0;
            int d = digit_value(in[pos++]);
            if (d < 0) return 0;
            uint32_t digit = static_cast<uint32_t>(d);
            // Tested before the addition so that i + digit * w cannot wrap around 32 bits.
            if (digit > (kMax - i) / w) return 0;
            i += digit * w;
            uint32_t t = k <= bias ? kTmin : (k >= bias + kTmax ? kTmax : k - bias);
            // A digit below the threshold is the last of its number.
            if (digit < t) break;
            if (w > kMax / (kBase - t)) return 0;
            w *= kBase - t;
        }
        // oldi is 0 only for the first insertion, because i is incremented after each one.
        bias = adapt(i - oldi, written + 1, oldi == 0);
        if (i / (written + 1) > kMax - n) return 0;
        n += i / (written + 1);
        i %= written + 1;
        // Must precede the memmove, which shifts the tail up by one and needs a free slot.
        if (written >= capacity) return 0;
        std::memmove(decoded + i + 1, decoded + i, (written - i) * sizeof(uint32_t));
        decoded[i] = n;
        ++i;
        ++written;
    }
    *count = written;
    return 1;
}

// Returns 1 on success, 0 when the output does not fit in outlen bytes, terminator included, and
// -1 for a null out, a failed writer setup or a label that cannot be decoded.
int vnr_alabel_to_ulabel(const char *in, char *out, size_t outlen) {
    if (!out) return -1;
    PACKET_WRITER w;
    if (!PACKET_WRITER_init_static(&w, reinterpret_cast<unsigned char *>(out), outlen, 0)) return -1;

    int result = 1;
    const char *label = in;
    for (;;) {
        const char *dot = std::strchr(label, '.');
        size_t len = dot ? static_cast<size_t>(dot - label) : std::strlen(label);

        if (len >= 4 && std::memcmp(label, "xn--", 4) == 0) {
            uint32_t points[kLabelCapacity];
            unsigned int count = kLabelCapacity;
            if (!vnr_punycode_decode(label + 4, len - 4, points, &count)) {
                PACKET_WRITER_discard(&w);
                return -1;
            }
            for (unsigned int j = 0; j < count; ++j) {
                unsigned char utf8[4];
                size_t n = utf8_encode(points[j], utf8);
                if (n == 0) {
                    PACKET_WRITER_discard(&w);
                    return -1;
                }
                // A failed write only records 0 and scanning goes on, so a malformed label further
                // along still yields -1.
                if (!PACKET_WRITER_put_bytes(&w, utf8, n)) result = 0;
            }
        } else if (!PACKET_WRITER_put_bytes(&w, label, len)) {
            result = 0;
        }

        // The last label has no dot after it and gets the terminator instead. A name ending in a
        // dot takes one more pass with an empty label.
        if (!dot) {
            if (!PACKET_WRITER_put_int(&w, 0, 1)) result = 0;
            break;
        }
        if (!PACKET_WRITER_put_int(&w, '.', 1)) result = 0;
        label = dot + 1;
    }
    PACKET_WRITER_discard(&w);
    return result;
}

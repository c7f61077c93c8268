// Fuzzes the Punycode decoder (RFC 3492) and the conversion of a host
// name's A-labels into UTF-8.  The library has no encoder; the target
// carries one (RFC 3492 section 6.3) to check decode(encode(x)) == x.
//
// Input: byte 0 picks the operation, byte 1 a capacity or buffer size, the
// rest is the text (operations 0 and 2) or the code points to encode, three
// bytes each (operations 1 and 3; in 3 a zero point ends a label).
//
// Oracles besides the sanitizers (every buffer has exactly the size the
// call is told, so a write past it is caught):
// - decoding never writes more code points than the capacity, and what
//   decodes at one capacity decodes the same at any larger one and fails
//   at any smaller;
// - the encoder's output decodes to the code points encoded;
// - a host name converts to the labels, each A-label as the UTF-8 of its
//   decoded points; a conversion that fits a buffer fits any larger one
//   with the same text and none smaller than the text and its terminator.

#include "fuzz_support.h"

#include "internal/punycode.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using vnrfuzz::check;

constexpr uint32_t kBase = 36, kTmin = 1, kTmax = 26, kSkew = 38, kDamp = 700;

uint32_t adapt(uint32_t delta, uint32_t points, bool first) {
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    uint32_t k = 0;
    while (delta > ((kBase - kTmin) * kTmax) / 2) {
        delta /= kBase - kTmin;
        k += kBase;
    }
    return k + (kBase - kTmin + 1) * delta / (delta + kSkew);
}

char digit(uint32_t d) {
    return static_cast<char>(d < 26 ? 'a' + d : '0' + (d - 26));
}

// RFC 3492 section 6.3; false on overflow.
bool encode(const std::vector<uint32_t> &in, std::string &out) {
    uint32_t n = 0x80, delta = 0, bias = 72;
    for (uint32_t c : in)
        if (c < 0x80) out += static_cast<char>(c);
    const uint32_t b = static_cast<uint32_t>(out.size());
    uint32_t h = b;
    if (b > 0) out += '-';
    while (h < in.size()) {
        uint32_t m = UINT32_MAX;
        for (uint32_t c : in)
            if (c >= n && c < m) m = c;
        if (static_cast<uint64_t>(m - n) * (h + 1) > UINT32_MAX - delta) return false;
        delta += (m - n) * (h + 1);
        n = m;
        for (uint32_t c : in) {
            if (c < n && ++delta == 0) return false;
            if (c == n) {
                uint32_t q = delta;
                for (uint32_t k = kBase;; k += kBase) {
                    const uint32_t t = k <= bias ? kTmin : k >= bias + kTmax ? kTmax : k - bias;
                    if (q < t) break;
                    out += digit(t + (q - t) % (kBase - t));
                    q = (q - t) / (kBase - t);
                }
                out += digit(q);
                bias = adapt(delta, h + 1, h == b);
                delta = 0;
                ++h;
            }
        }
        ++delta;
        ++n;
    }
    return true;
}

// Decodes into a buffer of exactly capacity points.
bool decode(const char *text, size_t n, unsigned capacity, std::vector<uint32_t> &out) {
    auto *buf = static_cast<uint32_t *>(std::malloc(capacity == 0 ? 1 : capacity * sizeof(uint32_t)));
    check(buf != nullptr, "set up");
    unsigned count = capacity;
    const bool ok = vnr_punycode_decode(text, n, buf, &count) == 1;
    if (ok) {
        check(count <= capacity, "more points than the capacity");
        out.assign(buf, buf + count);
    }
    std::free(buf);
    return ok;
}

// The three-byte points of the input, each below 0x110000.
std::vector<uint32_t> points_of(const uint8_t *p, size_t n) {
    std::vector<uint32_t> v;
    for (size_t i = 0; i + 3 <= n; i += 3)
        v.push_back((static_cast<uint32_t>(p[i]) << 16 | static_cast<uint32_t>(p[i + 1]) << 8 | p[i + 2]) % 0x110000);
    return v;
}

void fuzz_decode(const char *text, size_t n, unsigned capacity) {
    std::vector<uint32_t> got;
    if (!decode(text, n, capacity, got)) return;
    std::vector<uint32_t> again;
    check(decode(text, n, capacity + 7, again) && again == got, "a larger capacity decodes otherwise");
    if (!got.empty())
        check(!decode(text, n, static_cast<unsigned>(got.size() - 1), again), "decoded into too small a buffer");
    for (uint32_t c : got) check(c >= 0x80 || std::memchr(text, static_cast<int>(c), n), "a basic point not from the text");
}

void fuzz_round_trip(const std::vector<uint32_t> &points) {
    std::string enc;
    if (!encode(points, enc)) return;
    std::vector<uint32_t> got;
    check(decode(enc.data(), enc.size(), static_cast<unsigned>(points.size()), got), "an encoding does not decode");
    check(got == points, "decode(encode(x)) != x");
}

// Converts in into a buffer of exactly outlen bytes.
int convert(const char *in, size_t outlen, std::string &out) {
    char *buf = static_cast<char *>(std::malloc(outlen == 0 ? 1 : outlen));
    check(buf != nullptr, "set up");
    const int r = vnr_alabel_to_ulabel(in, buf, outlen);
    if (r == 1) {
        const void *nul = std::memchr(buf, 0, outlen);
        check(nul != nullptr, "converted text without a terminator in its buffer");
        out.assign(buf);
    }
    std::free(buf);
    return r;
}

// The expected conversion of a host name; false when a label is malformed.
bool expected_ulabels(const std::string &name, std::string &out) {
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find('.', start);
        const std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.size() >= 4 && label.compare(0, 4, "xn--") == 0) {
            std::vector<uint32_t> pts;
            if (!decode(label.data() + 4, label.size() - 4, 512, pts)) return false;
            for (uint32_t c : pts) {
                if (c > 0x10FFFF) return false;
                vnrfuzz::append_utf8(out, c);
            }
        } else {
            out += label;
        }
        if (dot == std::string::npos) return true;
        out += '.';
        start = dot + 1;
    }
}

void fuzz_convert(const std::string &name, size_t outlen) {
    std::string got;
    const int r = convert(name.c_str(), outlen, got);
    check(r == 1 || r == 0 || r == -1, "unexpected result");
    // No buffer at all is refused as such.
    if (outlen == 0) {
        check(r != 1, "converted into no buffer");
        return;
    }
    std::string want;
    const bool ok = expected_ulabels(name, want);
    if (!ok) {
        check(r == -1, "a malformed label converted");
        return;
    }
    check(r != -1, "a well-formed name refused");
    check(r == (want.size() < outlen ? 1 : 0), "fits or not, wrongly");
    if (r == 1) check(got == want, "the conversion differs");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 2 || size > 4096) return 0;
    const unsigned op = data[0] & 3;
    const unsigned arg = data[1];
    const char *text = reinterpret_cast<const char *>(data + 2);
    const size_t n = size - 2;
    switch (op) {
    case 0:
        fuzz_decode(text, n, arg);
        break;
    case 1:
        fuzz_round_trip(points_of(data + 2, n));
        break;
    case 2: {
        // A host name as it comes: up to the first NUL.
        const std::string name(text, strnlen(text, n));
        fuzz_convert(name, arg * 4);
        break;
    }
    default: {
        // A host name of labels encoded here, ASCII labels as they are.
        std::string name;
        std::vector<uint32_t> label;
        auto flush = [&]() {
            bool ascii = true;
            for (uint32_t c : label) ascii &= c != 0 && c < 0x80 && c != '.';
            if (ascii) {
                for (uint32_t c : label) name += static_cast<char>(c);
            } else {
                std::string enc;
                for (uint32_t &c : label)
                    if (c == '.' || c == 0) c = '-';
                if (!encode(label, enc)) enc = "a";
                name += "xn--" + enc;
            }
            label.clear();
        };
        const std::vector<uint32_t> pts = points_of(data + 2, n);
        for (size_t i = 0; i < pts.size(); i++) {
            if (pts[i] % 0x100 == 0 && !label.empty()) {
                flush();
                name += '.';
            } else {
                label.push_back(pts[i] % 0x800 == 0x7FF ? pts[i] % 0x80 : pts[i]);
            }
        }
        flush();
        std::string want;
        if (expected_ulabels(name, want)) {
            fuzz_convert(name, want.size() + 1);
            fuzz_convert(name, want.size());
        }
        fuzz_convert(name, arg * 4);
        break;
    }
    }
    return 0;
}

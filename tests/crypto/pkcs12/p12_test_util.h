// What the PKCS#12 tests share: the fixture files of tests/data/pkcs12 and
// the UTF-8 form of a code point.
#pragma once

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace p12test {

using bytes = std::vector<unsigned char>;

inline bytes read_file(const std::string &name) {
    std::ifstream f(std::string(VNR_P12_DATA_DIR) + "/" + name, std::ios::binary);
    return bytes(std::istreambuf_iterator<char>(f), {});
}

// RFC 3629's encoding of cp (at most 0x10FFFF, no surrogate).
inline void append_utf8(std::string &s, uint32_t cp) {
    if (cp < 0x80) {
        s += static_cast<char>(cp);
    } else if (cp < 0x800) {
        s += static_cast<char>(0xc0 | (cp >> 6));
        s += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        s += static_cast<char>(0xe0 | (cp >> 12));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        s += static_cast<char>(0xf0 | (cp >> 18));
        s += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        s += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        s += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

}  // namespace p12test

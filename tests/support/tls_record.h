// The 13-byte header of a TLS 1.2 record as the AEAD ciphers authenticate
// it: sequence number, content type 23 (application data), version 3.3 and
// the record length.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vnrtest {

inline std::vector<unsigned char> tls_header(uint64_t seq, size_t len) {
    std::vector<unsigned char> h(13);
    for (int i = 0; i < 8; ++i) h[i] = static_cast<unsigned char>(seq >> (56 - 8 * i));
    h[8] = 0x17;
    h[9] = 0x03;
    h[10] = 0x03;
    h[11] = static_cast<unsigned char>(len >> 8);
    h[12] = static_cast<unsigned char>(len);
    return h;
}

}  // namespace vnrtest

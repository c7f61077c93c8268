// The bytes of the first PEM block of a file under tests/data/vectors/.
#pragma once

#include "dravik/evp_encode.h"
#include "vectors.h"

#include <fstream>
#include <string>

namespace vnrtest {

inline vectors::bytes_t pem_file(const std::string &relative) {
    std::ifstream f(vectors::path(relative));
    std::string line, b64;
    bool in = false;
    while (std::getline(f, line)) {
        if (line.rfind("-----BEGIN", 0) == 0) {
            in = true;
        } else if (line.rfind("-----END", 0) == 0) {
            break;
        } else if (in) {
            b64 += line;
        }
    }
    vectors::bytes_t out(b64.size());
    int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char *>(b64.data()), int(b64.size()));
    if (n < 0) return {};
    size_t pad = 0;
    for (size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) ++pad;
    out.resize(size_t(n) - pad);
    return out;
}

}  // namespace vnrtest

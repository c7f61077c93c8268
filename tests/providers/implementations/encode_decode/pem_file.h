// The bytes of the first PEM block of a file under tests/data/vectors/, and
// the private-key octets of a PrivateKeyInfo.
#pragma once

#include "dravik/evp_encode.h"
#include "dravik/x509_algor.h"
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

// Empty when der is no PrivateKeyInfo.
inline vectors::bytes_t pkcs8_octets(const vectors::bytes_t &der) {
    const unsigned char *p = der.data();
    PKCS8_PRIV_KEY_INFO *info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(der.size()));
    const unsigned char *pk = nullptr;
    int n = 0;
    vectors::bytes_t out;
    if (info != nullptr && PKCS8_pkey_get_fields(nullptr, &pk, &n, nullptr, info)) out.assign(pk, pk + n);
    PKCS8_PRIV_KEY_INFO_free(info);
    return out;
}

}  // namespace vnrtest

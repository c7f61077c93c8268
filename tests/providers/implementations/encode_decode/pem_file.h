// The bytes of the first PEM block of a file under tests/data/vectors/, and
// the private-key octets of a PrivateKeyInfo.
#pragma once

#include "decoder_harness.h"
#include "dravik/x509_algor.h"
#include "vectors.h"

#include <fstream>
#include <sstream>
#include <string>

namespace vnrtest {

inline vectors::bytes_t pem_file(const std::string &relative) {
    std::ifstream f(vectors::path(relative));
    std::stringstream text;
    text << f.rdbuf();
    return d2k::pem_der(text.str());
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

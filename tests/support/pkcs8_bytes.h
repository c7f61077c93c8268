// A key through its PKCS#8 PrivateKeyInfo DER: the encoding of a key
// object, and the key object a complete encoding decodes to.  Empty or
// null on any failure (the caller checks).
#pragma once

#include <vector>

#include "der_bytes.h"
#include "dravik/evp_pkey.h"
#include "dravik/x509_algor.h"

namespace vnrtest {

inline std::vector<unsigned char> pkcs8_der(const EVP_PKEY *pk) {
    PKCS8_PRIV_KEY_INFO *p8 = EVP_PKEY2PKCS8(pk);
    std::vector<unsigned char> out = p8 ? der(p8, i2d_PKCS8_PRIV_KEY_INFO) : std::vector<unsigned char>();
    PKCS8_PRIV_KEY_INFO_free(p8);
    return out;
}

// Null too when bytes follow the encoding.
inline EVP_PKEY *pkey_from_pkcs8(const std::vector<unsigned char> &in) {
    const unsigned char *p = in.data();
    PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, static_cast<long>(in.size()));
    EVP_PKEY *pk = p8 && p == in.data() + in.size() ? EVP_PKCS82PKEY(p8) : nullptr;
    PKCS8_PRIV_KEY_INFO_free(p8);
    return pk;
}

}  // namespace vnrtest

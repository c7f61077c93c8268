// What the X25519, X448, Ed25519 and Ed448 key-manager tests share: keys
// made from raw bytes through the key front end, their octet parameters
// and the front end's checks on them.
#pragma once

#include "dravik/evp_pkey.h"
#include "dravik/params.h"

#include <vector>

namespace ecxtest {

using bytes = std::vector<unsigned char>;

// A key of type name from "pub" and "priv" (either may be empty) under
// selection; null when the front end refuses it.
inline EVP_PKEY *from(const char *name, int selection, bytes pub, bytes priv) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, name, nullptr);
    EVP_PKEY *pk = nullptr;
    std::vector<VNR_PARAM> params;
    if (!pub.empty()) params.push_back(VNR_PARAM_make_octet_string("pub", pub.data(), pub.size()));
    if (!priv.empty()) params.push_back(VNR_PARAM_make_octet_string("priv", priv.data(), priv.size()));
    params.push_back(VNR_PARAM_make_end());
    if (ctx && EVP_PKEY_fromdata_init(ctx) > 0) EVP_PKEY_fromdata(ctx, &pk, selection, params.data());
    EVP_PKEY_CTX_free(ctx);
    return pk;
}

// The octet-string parameter key of pk; empty when it is not answered.
inline bytes octets(const EVP_PKEY *pk, const char *key) {
    unsigned char buf[64];
    size_t len = 0;
    if (!EVP_PKEY_get_octet_string_param(pk, key, buf, sizeof buf, &len)) return {};
    return bytes(buf, buf + len);
}

// One of the front end's checks (EVP_PKEY_check, ...) on pk.
inline int check(EVP_PKEY *pk, int (*fn)(EVP_PKEY_CTX *)) {
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, pk, nullptr);
    int r = ctx ? fn(ctx) : -1;
    EVP_PKEY_CTX_free(ctx);
    return r;
}

}  // namespace ecxtest

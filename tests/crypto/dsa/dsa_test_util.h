// Shared by the DSA tests: numbers from text, keys from numbers, and the
// newest error's reason.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dravik/bn.h"
#include "dravik/dsa.h"
#include "dravik/err.h"
#include "internal/err.h"

namespace dsatest {

using bytes = std::vector<unsigned char>;

// A number from hexadecimal text, with or without "0x".
inline BIGNUM *bn(const std::string &hex) {
    std::string h = hex.rfind("0x", 0) == 0 || hex.rfind("0X", 0) == 0 ? hex.substr(2) : hex;
    BIGNUM *b = nullptr;
    EXPECT_NE(0, BN_hex2bn(&b, h.c_str())) << hex;
    return b;
}

inline BIGNUM *bn(const bytes &b) { return BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr); }

// A key of the given domain, with y and optionally x.
inline DSA *key(BIGNUM *p, BIGNUM *q, BIGNUM *g, BIGNUM *y, BIGNUM *x = nullptr) {
    DSA *d = DSA_new();
    EXPECT_NE(nullptr, d);
    EXPECT_EQ(1, DSA_set0_pqg(d, p, q, g));
    EXPECT_EQ(1, DSA_set0_key(d, y, x));
    return d;
}

// The newest error's library and reason (0, 0 for an empty queue); the
// queue is emptied.
struct reason_t {
    int lib, reason;
};
inline reason_t take_reason() {
    const uint32_t code = ERR_peek_newest_code();
    ERR_clear_queue();
    if (code == 0) return {0, 0};
    return {vnr_err_code_lib(code), vnr_err_code_reason(code)};
}

// r || s, each left-padded to n bytes, of a DER signature.
inline bytes raw_rs(const unsigned char *der, size_t len, size_t n) {
    const unsigned char *p = der;
    DSA_SIG *sig = d2i_DSA_SIG(nullptr, &p, static_cast<long>(len));
    EXPECT_NE(nullptr, sig);
    bytes out(2 * n);
    if (!sig) return out;
    const BIGNUM *r, *s;
    DSA_SIG_get0(sig, &r, &s);
    BN_bn2binpad(r, out.data(), static_cast<int>(n));
    BN_bn2binpad(s, out.data() + n, static_cast<int>(n));
    DSA_SIG_free(sig);
    return out;
}

}  // namespace dsatest

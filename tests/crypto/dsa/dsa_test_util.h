// Shared by the DSA and FFC tests: a (2048, 224) domain, numbers from
// text, keys from numbers, and the newest error's reason.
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

// A (2048, 224) domain of FIPS 186-3 (Wycheproof's dsa_2048_224 key).
constexpr const char *kP =
    "8f7935d9b9aae9bfabed887acf4951b6f32ec59e3baf3718e8eac4961f3efd3606e74351a9c4183339b809e7c2ae1c539ba7475b85d011"
    "adb8b47987754984695cac0e8f14b3360828a22ffa27110a3d62a993453409a0fe696c4658f84bdd20819c3709a01057b195adcd00233d"
    "ba5484b6291f9d648ef883448677979cec04b434a6ac2e75e9985de23db0292fc1118c9ffa9d8181e7338db792b730d7b9e349592f6809"
    "9872153915ea3d6b8b4653c633458f803b32a4c2e0f27290256e4e3f8a3b0838a1c450e4e18c1a29a37ddf5ea143de4b66ff04903ed5cf"
    "1623e158d487c608e97f211cd81dca23cb6e380765f822e342be484c05763939601cd667";
constexpr const char *kQ = "baf696a68578f7dfdee7fa67c977c785ef32b233bae580c0bcd5695d";
constexpr const char *kG =
    "16a65c58204850704e7502a39757040d34da3a3478c154d4e4a5c02d242ee04f96e61e4bd0904abdac8f37eeb1e09f3182d23c9043cb64"
    "2f88004160edf9ca09b32076a79c32a627f2473e91879ba2c4e744bd2081544cb55b802c368d1fa83ed489e94e0fa0688e32428a5c78c4"
    "78c68d0527b71c9a3abb0b0be12c44689639e7d3ce74db101a65aa2b87f64c6826db3ec72f4b5599834bb4edb02f7c90e9a496d3a55d53"
    "5bebfc45d4f619f63f3dedbb873925c2f224e07731296da887ec1e4748f87efb5fdeb75484316b2232dee553ddaf02112b0d1f02da3097"
    "3224fe27aeda8b9d4b2922d9ba8be39ed9e103a63c52810bc688b7e2ed4316e1ef17dbde";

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

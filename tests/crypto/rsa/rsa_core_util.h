// Helpers of the RSA tests: a record from a fixed key (all of it, the
// public part, or n, e and d alone), a block below n, and the plain
// exponentiation the private and public results are compared with.
#pragma once

#include "rsa_test_keys.h"

#include "dravik/bn.h"
#include "dravik/rsa.h"

#include <gtest/gtest.h>

#include <vector>

namespace rsatest {

using Bytes = std::vector<unsigned char>;

inline BIGNUM *hex_bn(const char *hex) {
    BIGNUM *b = nullptr;
    if (!hex || !BN_hex2bn(&b, hex)) return nullptr;
    return b;
}

// Which components of a fixed key go into the record.
enum class Parts { Public, PlainD, Crt };

inline RSA *make_key(const TestKey &k, Parts parts = Parts::Crt) {
    RSA *r = RSA_new();
    if (!r) return nullptr;
    bool ok = RSA_set0_key(r, hex_bn(k.n), hex_bn(k.e), parts == Parts::Public ? nullptr : hex_bn(k.d));
    if (ok && parts == Parts::Crt) {
        ok = RSA_set0_factors(r, hex_bn(k.p), hex_bn(k.q)) &&
             RSA_set0_crt_params(r, hex_bn(k.dmp1), hex_bn(k.dmq1), hex_bn(k.iqmp));
        if (ok && k.r3) {
            BIGNUM *primes[] = {hex_bn(k.r3)}, *exps[] = {hex_bn(k.d3)}, *coeffs[] = {hex_bn(k.t3)};
            ok = RSA_set0_multi_prime_params(r, primes, exps, coeffs, 1);
        }
    }
    if (!ok) {
        RSA_free(r);
        return nullptr;
    }
    return r;
}

// A k-byte block below n: fill bytes after a first byte of 1.
inline Bytes block_below(const RSA *r, unsigned char fill) {
    Bytes m(static_cast<size_t>(RSA_size(r)), fill);
    m[0] = 0x01;
    return m;
}

// x^y mod m with the plain exponentiation of the big numbers.
inline Bytes plain_exp(const Bytes &x, const BIGNUM *y, const BIGNUM *m) {
    BN_CTX *ctx = BN_CTX_new();
    BIGNUM *bx = BN_bin2bn(x.data(), static_cast<int>(x.size()), nullptr), *r = BN_new();
    EXPECT_EQ(1, BN_mod_exp(r, bx, y, m, ctx));
    Bytes out(x.size());
    EXPECT_EQ(static_cast<int>(out.size()), BN_bn2binpad(r, out.data(), static_cast<int>(out.size())));
    BN_free(bx);
    BN_free(r);
    BN_CTX_free(ctx);
    return out;
}

}  // namespace rsatest

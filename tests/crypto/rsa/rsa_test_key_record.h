// A record holding every component of one of the fixed test keys
// (tests/support/rsa_test_keys.h), for the key backend and key method tests.
#pragma once

#include "rsa_test_keys.h"

#include "dravik/bn.h"
#include "dravik/rsa.h"

namespace rsatest {

inline BIGNUM *hex_bn(const char *h) {
    BIGNUM *b = nullptr;
    return h && BN_hex2bn(&b, h) ? b : nullptr;
}

// n and e, and with priv the private exponent, the primes and the CRT
// values (a third prime too for a three-prime key).  Null on failure.
inline RSA *make_record(const TestKey &k, bool priv = true) {
    RSA *rsa = RSA_new();
    bool ok = rsa && RSA_set0_key(rsa, hex_bn(k.n), hex_bn(k.e), priv ? hex_bn(k.d) : nullptr);
    if (ok && priv) {
        ok = RSA_set0_factors(rsa, hex_bn(k.p), hex_bn(k.q)) &&
             RSA_set0_crt_params(rsa, hex_bn(k.dmp1), hex_bn(k.dmq1), hex_bn(k.iqmp));
        if (ok && k.r3) {
            BIGNUM *r[] = {hex_bn(k.r3)}, *d[] = {hex_bn(k.d3)}, *t[] = {hex_bn(k.t3)};
            ok = RSA_set0_multi_prime_params(rsa, r, d, t, 1);
        }
    }
    if (!ok) {
        RSA_free(rsa);
        return nullptr;
    }
    return rsa;
}

}  // namespace rsatest

// A test key of rsa_test_keys.h in nettle's RSA (hogweed over GMP), for the
// tests and benchmarks that use nettle as an independent peer (native leg).
#pragma once

#include "rsa_test_keys.h"

#include <gmp.h>
#include <nettle/rsa.h>

namespace rsatest {

struct NettleKey {
    rsa_public_key pub;
    rsa_private_key priv;
    bool ok = false;  // both halves prepared
    explicit NettleKey(const TestKey &k) {
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        mpz_set_str(pub.n, k.n, 16);
        mpz_set_str(pub.e, k.e, 16);
        mpz_set_str(priv.d, k.d, 16);
        mpz_set_str(priv.p, k.p, 16);
        mpz_set_str(priv.q, k.q, 16);
        mpz_set_str(priv.a, k.dmp1, 16);
        mpz_set_str(priv.b, k.dmq1, 16);
        mpz_set_str(priv.c, k.iqmp, 16);
        ok = rsa_public_key_prepare(&pub) == 1 && rsa_private_key_prepare(&priv) == 1;
    }
    ~NettleKey() {
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
    NettleKey(const NettleKey &) = delete;
    NettleKey &operator=(const NettleKey &) = delete;
};

}  // namespace rsatest

// An RSA test key (rsa_test_keys.h) in nettle's records, for the tests and
// benchmarks that take nettle as a peer (native leg).
#pragma once

#include "rsa_test_keys.h"

#include <gmp.h>
#include <nettle/rsa.h>

namespace rsatest {

struct NettleRsaKey {
    rsa_public_key pub;
    rsa_private_key priv;
    bool ok = false;  // both halves prepared

    explicit NettleRsaKey(const TestKey &k) {
        rsa_public_key_init(&pub);
        rsa_private_key_init(&priv);
        mpz_set_str(pub.n, k.n, 16);
        mpz_set_str(pub.e, k.e, 16);
        mpz_set_str(priv.d, k.d, 16);
        mpz_set_str(priv.p, k.p, 16);
        mpz_set_str(priv.q, k.q, 16);
        mpz_set_str(priv.a, k.dmp1, 16);
        mpz_set_str(priv.b, k.dmq1, 16);
        mpz_set_str(priv.c, k.iqmp, 16);  // q^-1 mod p in both
        ok = rsa_public_key_prepare(&pub) == 1 && rsa_private_key_prepare(&priv) == 1;
    }
    ~NettleRsaKey() {
        rsa_public_key_clear(&pub);
        rsa_private_key_clear(&priv);
    }
    NettleRsaKey(const NettleRsaKey &) = delete;
    NettleRsaKey &operator=(const NettleRsaKey &) = delete;
};

}  // namespace rsatest

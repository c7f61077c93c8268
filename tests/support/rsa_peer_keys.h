// The fixed RSA keys of rsa_test_keys.h on the independent peers' side, for
// the tests and benchmarks that exchange with them (native leg): nettle's
// key pair and libgcrypt's key S-expressions.
#pragma once

#include "rsa_test_keys.h"

#include <gcrypt.h>
#include <gmp.h>
#include <nettle/rsa.h>

#include <cstdlib>
#include <string>

namespace rsatest {

// nettle's public and private key (prepared: ok tells whether both took).
struct NettleKey {
    rsa_public_key pub;
    rsa_private_key priv;
    bool ok = false;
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

// libgcrypt's private and public key S-expressions (libgcrypt wants p < q
// and u = p^-1 mod q), initialising libgcrypt once.
struct GcryKey {
    gcry_sexp_t priv = nullptr, pub = nullptr;
    explicit GcryKey(const TestKey &k) {
        static const bool ready = [] {
            gcry_check_version(nullptr);
            gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
            return true;
        }();
        (void)ready;
        mpz_t u, p, q;
        mpz_init_set_str(p, k.p, 16);
        mpz_init_set_str(q, k.q, 16);
        if (mpz_cmp(p, q) > 0) mpz_swap(p, q);
        mpz_init(u);
        mpz_invert(u, p, q);
        auto hex = [](const mpz_t v) {
            char *t = mpz_get_str(nullptr, 16, v);
            std::string h = even(t);
            free(t);
            return h;
        };
        const std::string priv_text = std::string("(private-key(rsa(n #") + even(k.n) + "#)(e #" + even(k.e) +
                                      "#)(d #" + even(k.d) + "#)(p #" + hex(p) + "#)(q #" + hex(q) + "#)(u #" +
                                      hex(u) + "#)))";
        const std::string pub_text = std::string("(public-key(rsa(n #") + even(k.n) + "#)(e #" + even(k.e) + "#)))";
        mpz_clear(u);
        mpz_clear(p);
        mpz_clear(q);
        gcry_sexp_new(&priv, priv_text.c_str(), 0, 1);
        gcry_sexp_new(&pub, pub_text.c_str(), 0, 1);
    }
    ~GcryKey() {
        gcry_sexp_release(priv);
        gcry_sexp_release(pub);
    }
    GcryKey(const GcryKey &) = delete;
    GcryKey &operator=(const GcryKey &) = delete;
    // Hexadecimal of an even number of digits.
    static std::string even(const char *hex) {
        std::string h(hex);
        return h.size() % 2 ? "0" + h : h;
    }
};

}  // namespace rsatest

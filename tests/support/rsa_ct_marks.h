// The marking of an RSA key's secret parts for valgrind's memcheck in the
// constant-time tests: the words of d, p, q, dmp1, dmq1 and iqmp, of each
// further prime's r, d, t and pp, and the cached Montgomery contexts of the
// primes (N, R^2, n0), marked after a first private operation has made the
// contexts, all but the parity of the primes (an even modulus is refused; a
// prime is odd); and the default-provider keys made from components or a
// test key.
#pragma once

#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/rsa.h"
#include "internal/stack_view.h"

#include "rsa_test_keys.h"

#include <bit>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace rsatest {

template <typename Mark>
void each_secret_part(RSA *r, Mark mark) {
    auto words = [&](const BIGNUM *b) {
        mark(bn_get_words(b), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(b)));
    };
    auto mont = [&](const BN_MONT_CTX *m) {
        words(&m->N);
        words(&m->RR);
        mark(m->n0, sizeof m->n0);
    };
    for (const BIGNUM *b : {r->d, r->p, r->q, r->dmp1, r->dmq1, r->iqmp}) words(b);
    for (const BN_MONT_CTX *m : {r->method_mod_p, r->method_mod_q}) mont(m);
    // A further prime's exponent, coefficient, the product of the primes
    // before it (a factor of n) and its Montgomery context.
    for (const RSA_PRIME_INFO *pinfo : vnr::stack_view<RSA_PRIME_INFO>(r->prime_infos)) {
        for (const BIGNUM *b : {pinfo->r, pinfo->d, pinfo->t, pinfo->pp}) words(b);
        mont(pinfo->m);
    }
}

inline void mark_secret(RSA *r) {
    each_secret_part(r, [](const void *p, size_t n) { vnr::ct::secret(p, n); });
    constexpr size_t kLow = std::endian::native == std::endian::big ? sizeof(BN_ULONG) - 1 : 0;
    std::vector<const BIGNUM *> primes = {r->p, r->q, &r->method_mod_p->N, &r->method_mod_q->N};
    for (const RSA_PRIME_INFO *pinfo : vnr::stack_view<RSA_PRIME_INFO>(r->prime_infos)) {
        primes.push_back(pinfo->r);
        primes.push_back(&pinfo->m->N);
    }
    for (const BIGNUM *x : primes)
        vnr::ct::declassify(reinterpret_cast<const unsigned char *>(bn_get_words(x)) + kLow, 1);
}

// A default-provider key imported through EVP_PKEY_fromdata from the named
// components (hexadecimal), or null.
inline EVP_PKEY *imported_key(const std::vector<std::pair<const char *, std::string>> &parts) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    std::vector<BIGNUM *> keep;
    for (const auto &[name, hex] : parts) {
        BIGNUM *b = nullptr;
        BN_hex2bn(&b, hex.c_str());
        keep.push_back(b);
        VNR_PARAM_BLD_push_BN(bld, name, b);
    }
    VNR_PARAM *params = VNR_PARAM_BLD_to_param(bld);
    VNR_PARAM_BLD_destroy(bld);
    for (BIGNUM *b : keep) BN_free(b);
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    EVP_PKEY *pk = nullptr;
    if (ctx && EVP_PKEY_fromdata_init(ctx) == 1) EVP_PKEY_fromdata(ctx, &pk, EVP_PKEY_KEYPAIR, params);
    EVP_PKEY_CTX_free(ctx);
    VNR_PARAM_release(params);
    return pk;
}

// The same with every component of k.
inline EVP_PKEY *provider_key(const rsatest::TestKey &k) {
    return imported_key({{"n", k.n},
                         {"e", k.e},
                         {"d", k.d},
                         {"rsa-factor1", k.p},
                         {"rsa-factor2", k.q},
                         {"rsa-exponent1", k.dmp1},
                         {"rsa-exponent2", k.dmq1},
                         {"rsa-coefficient1", k.iqmp}});
}

inline void mark_public(RSA *r) {
    each_secret_part(r, [](const void *p, size_t n) { vnr::ct::declassify(p, n); });
}

}  // namespace rsatest

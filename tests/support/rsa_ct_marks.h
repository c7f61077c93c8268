// The marking of an RSA key's secret parts for valgrind's memcheck in the
// constant-time tests: the words of d, p, q, dmp1, dmq1 and iqmp and the
// cached Montgomery contexts of p and q (N, R^2, n0), marked after a first
// private operation has made the contexts, all but the parity of the
// primes (an even modulus is refused; a prime is odd); and the default
// provider key made from a test key.
#pragma once

#include "dravik/bn.h"
#include "dravik/evp_pkey.h"
#include "dravik/params.h"
#include "dravik/rsa.h"
#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/rsa.h"

#include "rsa_test_keys.h"

#include <bit>
#include <cstddef>
#include <utility>
#include <vector>

namespace rsatest {

template <typename Mark>
void each_secret_part(RSA *r, Mark mark) {
    auto words = [&](const BIGNUM *b) {
        mark(bn_get_words(b), sizeof(BN_ULONG) * static_cast<size_t>(bn_get_dmax(b)));
    };
    for (const BIGNUM *b : {r->d, r->p, r->q, r->dmp1, r->dmq1, r->iqmp}) words(b);
    for (BN_MONT_CTX *m : {r->method_mod_p, r->method_mod_q}) {
        words(&m->N);
        words(&m->RR);
        mark(m->n0, sizeof m->n0);
    }
}

inline void mark_secret(RSA *r) {
    each_secret_part(r, [](const void *p, size_t n) { vnr::ct::secret(p, n); });
    constexpr size_t kLow = std::endian::native == std::endian::big ? sizeof(BN_ULONG) - 1 : 0;
    for (const BIGNUM *x : {r->p, r->q, &r->method_mod_p->N, &r->method_mod_q->N})
        vnr::ct::declassify(reinterpret_cast<const unsigned char *>(bn_get_words(x)) + kLow, 1);
}

// A default-provider key of the components of k (EVP_PKEY_fromdata), or
// null.
inline EVP_PKEY *provider_key(const rsatest::TestKey &k) {
    VNR_PARAM_BLD *bld = VNR_PARAM_BLD_create();
    std::vector<BIGNUM *> keep;
    for (const auto &[name, hex] : std::vector<std::pair<const char *, const char *>>{
             {"n", k.n},
             {"e", k.e},
             {"d", k.d},
             {"rsa-factor1", k.p},
             {"rsa-factor2", k.q},
             {"rsa-exponent1", k.dmp1},
             {"rsa-exponent2", k.dmq1},
             {"rsa-coefficient1", k.iqmp}}) {
        BIGNUM *b = nullptr;
        BN_hex2bn(&b, hex);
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

inline void mark_public(RSA *r) {
    each_secret_part(r, [](const void *p, size_t n) { vnr::ct::declassify(p, n); });
}

}  // namespace rsatest

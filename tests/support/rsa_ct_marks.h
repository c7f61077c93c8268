// The marking of an RSA key's secret parts for valgrind's memcheck in the
// constant-time tests: the words of d, p, q, dmp1, dmq1 and iqmp and the
// cached Montgomery contexts of p and q (N, R^2, n0), marked after a first
// private operation has made the contexts, all but the parity of the
// primes (an even modulus is refused; a prime is odd).
#pragma once

#include "dravik/rsa.h"
#include "internal/bn.h"
#include "internal/ct.h"
#include "internal/rsa.h"

#include <bit>
#include <cstddef>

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

inline void mark_public(RSA *r) {
    each_secret_part(r, [](const void *p, size_t n) { vnr::ct::declassify(p, n); });
}

}  // namespace rsatest

// Shared pieces of the key generation, key check and DER tests.
#pragma once

#include "der_bytes.h"
#include "unit_fixture.h"

#include "dravik/bn.h"
#include "dravik/err.h"
#include "dravik/rsa.h"
#include "internal/err.h"

#include <memory>
#include <utility>
#include <vector>

namespace rsakeys {

struct RsaFree {
    void operator()(RSA *r) const { RSA_free(r); }
};
using Rsa = std::unique_ptr<RSA, RsaFree>;

struct BnFree {
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

inline Bn word(BN_ULONG w) {
    Bn b(BN_new());
    BN_set_word(b.get(), w);
    return b;
}

// The (library, reason) pairs on the error queue, oldest first; the queue
// is emptied.
inline std::vector<std::pair<int, int>> take_reasons() {
    std::vector<std::pair<int, int>> out;
    while (uint32_t code = ERR_take_oldest_code()) out.emplace_back(vnr_err_code_lib(code), vnr_err_code_reason(code));
    return out;
}

inline std::vector<std::pair<int, int>> rsa_reasons(std::initializer_list<int> reasons) {
    std::vector<std::pair<int, int>> out;
    for (int r : reasons) out.emplace_back(ERR_LIB_RSA, r);
    return out;
}

// A new key of the given size and prime count with e = 65537.
inline Rsa generate(int bits, int primes = 2, BN_ULONG e = RSA_F4, BN_GENCB *cb = nullptr) {
    Rsa rsa(RSA_new());
    Bn ev = word(e);
    if (!rsa || !RSA_generate_multi_prime_key(rsa.get(), bits, primes, ev.get(), cb)) return nullptr;
    return rsa;
}

// DER of a key as bytes.
using vnrtest::der;

}  // namespace rsakeys

// Stand-in for crypto/rsa: the default RSA key-method record the engines hand
// out (nothing uses its contents yet), and the modulus size and flag queries
// of the providers' security checks over the stand-in key record.
//
// Owner: crypto/rsa/

#include "internal/rsa_records.h"

struct rsa_meth_st {
    const char *name;
};

namespace {

constexpr rsa_meth_st kDefault = {"RSA default method"};

}  // namespace

extern "C" const RSA_METHOD *RSA_default_method(void) { return &kDefault; }

extern "C" int RSA_bits(const RSA *rsa) { return BN_num_bits(rsa->n); }

extern "C" int RSA_test_flags(const RSA *rsa, int flags) { return rsa->flags & flags; }

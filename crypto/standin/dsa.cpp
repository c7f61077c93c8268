// Stand-in for crypto/dsa: the default DSA key-method record the engines hand
// out (nothing uses its contents yet), and the domain queries of the
// providers' security checks over the stand-in key record.
//
// Owner: crypto/dsa/

#include "internal/dsa_records.h"

struct dsa_method_st {
    const char *name;
};

namespace {

constexpr dsa_method_st kDefault = {"DSA default method"};

}  // namespace

extern "C" const DSA_METHOD *DSA_default_method(void) { return &kDefault; }

extern "C" const BIGNUM *DSA_get0_p(const DSA *dsa) { return dsa->p; }

extern "C" const BIGNUM *DSA_get0_q(const DSA *dsa) { return dsa->q; }

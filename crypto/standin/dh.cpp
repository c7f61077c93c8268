// Stand-in for crypto/dh: the default DH key-method record the engines hand
// out (nothing uses its contents yet), and the domain queries of the
// providers' security checks over the stand-in key record.
//
// Owner: crypto/dh/

#include "internal/dh_records.h"

struct dh_method_st {
    const char *name;
};

namespace {

constexpr dh_method_st kDefault = {"DH default method"};

}  // namespace

extern "C" const DH_METHOD *DH_default_method(void) { return &kDefault; }

extern "C" const BIGNUM *DH_get0_p(const DH *dh) { return dh->p; }

extern "C" const BIGNUM *DH_get0_q(const DH *dh) { return dh->q; }

extern "C" int DH_get_nid(const DH *dh) { return dh ? dh->nid : 0; }

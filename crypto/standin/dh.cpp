// Stand-in for crypto/dh: the default DH key-method record the engines hand
// out; nothing uses its contents yet.
//
// Owner: crypto/dh/

#include "dravik/engine.h"

struct dh_method_st {
    const char *name;
};

namespace {

constexpr dh_method_st kDefault = {"DH default method"};

}  // namespace

extern "C" const DH_METHOD *DH_default_method(void) { return &kDefault; }

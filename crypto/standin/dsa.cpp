// Stand-in for crypto/dsa: the default DSA key-method record the engines hand
// out; nothing uses its contents yet.
//
// Owner: crypto/dsa/

#include "dravik/engine.h"

struct dsa_method_st {
    const char *name;
};

namespace {

constexpr dsa_method_st kDefault = {"DSA default method"};

}  // namespace

extern "C" const DSA_METHOD *DSA_default_method(void) { return &kDefault; }

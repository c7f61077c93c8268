// Stand-in for crypto/ec: the default EC key-method record the engines hand
// out; nothing uses its contents yet.
//
// Owner: crypto/ec/

#include "dravik/engine.h"

struct ec_key_method_st {
    const char *name;
};

namespace {

constexpr ec_key_method_st kDefault = {"EC key built-in method"};

}  // namespace

extern "C" const EC_KEY_METHOD *EC_KEY_builtin_method(void) { return &kDefault; }

// Stand-in for crypto/rsa: the default RSA key-method record the engines hand
// out; nothing uses its contents yet.
//
// Owner: crypto/rsa/

#include "dravik/engine.h"

struct rsa_meth_st {
    const char *name;
};

namespace {

constexpr rsa_meth_st kDefault = {"RSA default method"};

}  // namespace

extern "C" const RSA_METHOD *RSA_default_method(void) { return &kDefault; }

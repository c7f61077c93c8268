// Stand-in header: crypto/standin/rsa.cpp
//
// Stand-in for crypto/rsa (which puts its own header at this path): the default
// RSA key-method record the engines hand out, and the key queries of the
// providers' security checks (crypto/standin/rsa.cpp).  RSA is opaque; its
// stand-in layout is in internal/rsa_records.h.
#ifndef DRAVIK_RSA_H
#define DRAVIK_RSA_H

#include "dravik/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct rsa_st RSA;

const RSA_METHOD *RSA_default_method(void);
// The bit length of the modulus.
int RSA_bits(const RSA *rsa);
// The key's flag bits under the mask; the type bits under 0xF000 are
// 0x1000 for an RSA-PSS key.
int RSA_test_flags(const RSA *rsa, int flags);

#ifdef __cplusplus
}
#endif

#endif

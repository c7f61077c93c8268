// Stand-in for crypto/rsa: the default RSA key-method record the
// engines hand out, and the key queries of the providers' security checks
// (crypto/standin/rsa.cpp).  RSA is opaque; its stand-in layout is in
// rsa_records.h.
#pragma once

#include "dravik/engine.h"

typedef struct rsa_st RSA;

extern "C" const RSA_METHOD *RSA_default_method(void);
// The bit length of the modulus.
extern "C" int RSA_bits(const RSA *rsa);
// The key's flag bits under the mask; the type bits under 0xF000 are
// 0x1000 for an RSA-PSS key.
extern "C" int RSA_test_flags(const RSA *rsa, int flags);

// Stand-in for crypto/dsa: the default DSA key-method record the
// engines hand out, and the domain queries of the providers' security
// checks (crypto/standin/dsa.cpp).  DSA is opaque; its stand-in layout is
// in dsa_records.h.
#pragma once

#include "dravik/engine.h"

typedef struct dsa_st DSA;
typedef struct bignum_st BIGNUM;

extern "C" const DSA_METHOD *DSA_default_method(void);
// The prime p and the subgroup order q of the key's domain, or NULL.
extern "C" const BIGNUM *DSA_get0_p(const DSA *dsa);
extern "C" const BIGNUM *DSA_get0_q(const DSA *dsa);

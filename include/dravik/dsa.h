// Stand-in header: crypto/standin/dsa.cpp
//
// Stand-in for crypto/dsa (which puts its own header at this path): the default
// DSA key-method record the engines hand out, and the domain queries of the
// providers' security checks (crypto/standin/dsa.cpp).  DSA is opaque; its
// stand-in layout is in internal/dsa_records.h.
#ifndef DRAVIK_DSA_H
#define DRAVIK_DSA_H

#include "dravik/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dsa_st DSA;
typedef struct bignum_st BIGNUM;

const DSA_METHOD *DSA_default_method(void);
// The prime p and the subgroup order q of the key's domain, or NULL.
const BIGNUM *DSA_get0_p(const DSA *dsa);
const BIGNUM *DSA_get0_q(const DSA *dsa);
// A stand-in record is owned by whoever made it: references are not counted.
int DSA_up_ref(DSA *dsa);
void DSA_free(DSA *dsa);

#ifdef __cplusplus
}
#endif

#endif

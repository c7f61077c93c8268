// Stand-in header: crypto/standin/dh.cpp
//
// Stand-in for crypto/dh (which puts its own header at this path): the default
// DH key-method record the engines hand out, and the domain queries of the
// providers' security checks (crypto/standin/dh.cpp).  DH is opaque; its stand-
// in layout is in internal/dh_records.h.
#ifndef DRAVIK_DH_H
#define DRAVIK_DH_H

#include "dravik/engine.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct dh_st DH;
typedef struct bignum_st BIGNUM;

const DH_METHOD *DH_default_method(void);
// The prime p and the subgroup order q of the key's domain, or NULL.
const BIGNUM *DH_get0_p(const DH *dh);
const BIGNUM *DH_get0_q(const DH *dh);
// The identifier of the key's named group; 0 for other domains and for a
// NULL key.
int DH_get_nid(const DH *dh);

#ifdef __cplusplus
}
#endif

#endif

// Stand-in for crypto/dh: the default DH key-method record the
// engines hand out, and the domain queries of the providers' security
// checks (crypto/standin/dh.cpp).  DH is opaque; its stand-in layout is in
// dh_records.h.
#pragma once

#include "dravik/engine.h"

typedef struct dh_st DH;
typedef struct bignum_st BIGNUM;

extern "C" const DH_METHOD *DH_default_method(void);
// The prime p and the subgroup order q of the key's domain, or NULL.
extern "C" const BIGNUM *DH_get0_p(const DH *dh);
extern "C" const BIGNUM *DH_get0_q(const DH *dh);
// The identifier of the key's named group; 0 for other domains and for a
// NULL key.
extern "C" int DH_get_nid(const DH *dh);

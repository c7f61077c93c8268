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
// A stand-in record is owned by whoever made it: references are not counted.
int DH_up_ref(DH *dh);
void DH_free(DH *dh);
// 1 when the key's domain is one of the named safe-prime groups (the MODP
// groups of RFC 3526, the FFDHE groups of RFC 7919).
int vnr_dh_is_named_safe_prime_group(const DH *dh);

#ifdef __cplusplus
}
#endif

#endif

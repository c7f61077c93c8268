// The layouts of the DSA key record, its method and the signature pair
// (include/dravik/dsa.h keeps them opaque).
#pragma once

#include "dravik/bn.h"
#include "dravik/crypto_threads.h"
#include "dravik/dsa.h"
#include "internal/bn_comb.h"
#include "internal/ffc.h"
#include "internal/refcount.h"

// Table of function pointers that supply the DSA operations; a key reaches its table through the
// meth pointer in dsa_st.
struct dsa_method_st {
    char *name;
    DSA_SIG *(*dsa_do_sign)(const unsigned char *dgst, int dlen, DSA *dsa);
    // Per-signature values: kinv = k^-1 mod q and r = (g^k mod p) mod q. With p = 23, q = 11, g =
    // 4, k = 3: 4^3 mod 23 = 18, so r = 7, and kinv = 4.
    int (*dsa_sign_setup)(DSA *dsa, BN_CTX *ctx_in, BIGNUM **kinvp, BIGNUM **rp);
    int (*dsa_do_verify)(const unsigned char *dgst, int dgst_len, DSA_SIG *sig, DSA *dsa);
    // Double exponentiation rr = a1^p1 * a2^p2 mod m, the shape verification needs for g^u1 * y^u2
    // mod p.
    int (*dsa_mod_exp)(DSA *dsa, BIGNUM *rr, const BIGNUM *a1, const BIGNUM *p1, const BIGNUM *a2,
                       const BIGNUM *p2, const BIGNUM *m, BN_CTX *ctx, BN_MONT_CTX *in_mont);
    int (*bn_mod_exp)(DSA *dsa, BIGNUM *r, const BIGNUM *a, const BIGNUM *p, const BIGNUM *m, BN_CTX *ctx,
                      BN_MONT_CTX *m_ctx);
    int (*init)(DSA *d);
    int (*finish)(DSA *d);
    int flags;
    void *app_data;
    int (*dsa_paramgen)(DSA *dsa, int bits, const unsigned char *seed, int seed_len, int *counter_ret,
                        unsigned long *h_ret, BN_GENCB *cb);
    int (*dsa_keygen)(DSA *dsa);
};

struct dsa_st {
    int32_t version;
    FFC_PARAMS params;
    BIGNUM *pub_key;
    BIGNUM *priv_key;
    int flags;
    // A Montgomery context fits only the modulus it was built from, so it must not outlive a
    // change of p.
    BN_MONT_CTX *method_mont_p;
    vnr_bn_comb *method_comb_g;  // g's fixed-base table (the built-in method's signing)
    vnr::refcount references;
    CRYPTO_EXTRA_DATA ex_data;
    const DSA_METHOD *meth;
    ENGINE *engine;
    VNR_LOCK *lock;
    VNR_LIB_CTX *libctx;
    int dirty_cnt;
};

// In a valid signature both numbers lie in 1 to q - 1.
struct DSA_SIG_st {
    BIGNUM *r;
    BIGNUM *s;
};

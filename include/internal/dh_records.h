// The layouts of the DH key record and its method (include/dravik/dh.h
// keeps them opaque).
#pragma once

#include "dravik/bn.h"
#include "dravik/crypto_threads.h"
#include "dravik/dh.h"
#include "internal/ffc.h"
#include "internal/refcount.h"

// A key record reaches its operations through meth, a table of function pointers, and carries its
// own domain parameters, key numbers and reference count.
struct dh_method_st {
    char *name;
    DH_generate_key_fn generate_key;
    DH_compute_key_fn compute_key;
    DH_bn_mod_exp_fn bn_mod_exp;
    DH_init_fn init;
    DH_finish_fn finish;
    int flags;
    void *app_data;
    DH_generate_params_fn generate_params;
};

struct dh_st {
    // Embedded by value, so a pointer to it dies with the key record.
    FFC_PARAMS params;
    int32_t length;
    BIGNUM *pub_key;
    BIGNUM *priv_key;
    int flags;
    BN_MONT_CTX *method_mont_p;
    vnr::refcount references;
    CRYPTO_EXTRA_DATA ex_data;
    ENGINE *engine;
    VNR_LIB_CTX *libctx;
    // Pointer to const: code holding a key cannot change the table through it.
    const DH_METHOD *meth;
    VNR_LOCK *lock;
    uint32_t dirty_cnt;
};

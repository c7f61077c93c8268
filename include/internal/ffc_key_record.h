// What the DSA and DH key records share: both hold finite-field parameters,
// a key pair, a method chosen from the opener's default or an engine, a
// reference count, extra data and a lock, under the same field names; and
// their method records both start with an owned name and carry flags.
// One creation, release and method switch serve both, and one set of
// method-record helpers (new, free, dup, set1_name).
//
// Variable time: no computation with the private value.
#pragma once

#include <string.h>

#include "dravik/engine.h"
#include "internal/err.h"
#include "internal/exdata.h"
#include "internal/ffc.h"
#include "internal/mem.h"

namespace vnr {

// What differs between the families.
template <class M>
struct ffc_family {
    int lib;                                   // the error library
    int exdata_index;                          // the extra-data class
    int flag_mask;                             // method flags kept in a key
    const M *(*default_method)();              // the opener's default
    ENGINE *(*default_engine)();               // the default engine, if any
    const M *(*engine_method)(const ENGINE *);  // an engine's method
};

template <class R>
void ffc_key_free(R *r, int exdata_index) {
    if (!r) return;
    if (r->references.down() > 0) return;
    if (r->meth && r->meth->finish) r->meth->finish(r);
    ENGINE_finish(r->engine);
    CRYPTO_release_extra_data(exdata_index, r, &r->ex_data);
    CRYPTO_lock_destroy(r->lock);
    vnr_ffc_params_cleanup(&r->params);
    BN_clear_free(r->pub_key);
    BN_clear_free(r->priv_key);
    VNR_free(r);
}

// A new record with the default method or the engine's; failures raise
// under the caller's name (func).
template <class R, class M>
R *ffc_key_new(const char *func, const ffc_family<M> &fam, ENGINE *engine, VNR_LIB_CTX *libctx) {
    auto *ret = static_cast<R *>(VNR_zalloc(sizeof(R)));
    if (!ret) return nullptr;
    vnr_ffc_params_init(&ret->params);
    ret->lock = CRYPTO_lock_create();
    if (!ret->lock) {
        VNR_RAISE_IN(func, fam.lib, ERR_R_CRYPTO_LIB);
        VNR_free(ret);
        return nullptr;
    }
    ret->libctx = libctx;
    ret->references.init(1);
    ret->meth = fam.default_method();
    ret->flags = ret->meth->flags & fam.flag_mask;
    if (engine) {
        if (!ENGINE_init(engine)) {
            VNR_RAISE_IN(func, fam.lib, ERR_R_ENGINE_LIB);
            ffc_key_free(ret, fam.exdata_index);
            return nullptr;
        }
        ret->engine = engine;
    } else {
        ret->engine = fam.default_engine();
    }
    if (ret->engine) {
        ret->meth = fam.engine_method(ret->engine);
        if (!ret->meth) {
            VNR_RAISE_IN(func, fam.lib, ERR_R_ENGINE_LIB);
            ffc_key_free(ret, fam.exdata_index);
            return nullptr;
        }
        ret->flags = ret->meth->flags & fam.flag_mask;
    }
    if (!vnr_crypto_init_extra_data_ex(libctx, fam.exdata_index, ret, &ret->ex_data)) {
        ffc_key_free(ret, fam.exdata_index);
        return nullptr;
    }
    if (ret->meth->init && !ret->meth->init(ret)) {
        VNR_RAISE_IN(func, fam.lib, ERR_R_INIT_FAIL);
        ffc_key_free(ret, fam.exdata_index);
        return nullptr;
    }
    return ret;
}

template <class R, class M>
int ffc_key_set_method(R *r, const M *meth, int lib) {
    // A key without a method would crash its next operation.
    if (!meth) VNR_RAISE_RETURN(lib, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (r->meth && r->meth->finish) r->meth->finish(r);
    ENGINE_finish(r->engine);
    r->engine = nullptr;
    r->meth = meth;
    if (meth->init) meth->init(r);
    return 1;
}

template <class M>
M *key_meth_new(const char *name, int flags) {
    auto *m = static_cast<M *>(VNR_zalloc(sizeof(M)));
    if (!m) return nullptr;
    m->name = VNR_strdup(name);
    if (!m->name) {
        VNR_free(m);
        return nullptr;
    }
    m->flags = flags;
    return m;
}

template <class M>
void key_meth_free(M *m) {
    if (!m) return;
    VNR_free(m->name);
    VNR_free(m);
}

template <class M>
M *key_meth_dup(const M *src) {
    auto *m = static_cast<M *>(VNR_alloc(sizeof(M)));
    if (!m) return nullptr;
    memcpy(m, src, sizeof(*m));
    m->name = VNR_strdup(src->name);
    if (src->name && !m->name) {
        VNR_free(m);
        return nullptr;
    }
    return m;
}

template <class M>
int key_meth_set1_name(M *m, const char *name) {
    char *n = VNR_strdup(name);
    if (!n) return 0;
    VNR_free(m->name);
    m->name = n;
    return 1;
}

}  // namespace vnr

// Method records: an application's RSA method with its slots.  A slot keeps
// the kind (native or 68k code) its setter found, and the library calls it
// through that kind.

#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rsa.h"

extern "C" {

// Builds, copies, edits and frees RSA_METHOD records. A record owns its name: creation,
// duplication and renaming each store a private copy, and freeing the record releases it. The
// application data pointer is only borrowed, so it is stored as given, shared by duplicates and
// left alone when the record is freed. Function slots go through getter and setter pairs stamped
// out by one macro.
RSA_METHOD *RSA_meth_new(const char *name, int flags) {
    auto *meth = static_cast<RSA_METHOD *>(VNR_zalloc(sizeof(RSA_METHOD)));
    if (!meth) return nullptr;
    meth->flags = flags;
    meth->name = VNR_strdup(name);
    if (!meth->name) {
        // The name failed to copy, so the record itself is the only allocation to undo.
        VNR_free(meth);
        return nullptr;
    }
    return meth;
}

void RSA_meth_free(RSA_METHOD *meth) {
    if (!meth) return;
    VNR_free(meth->name);
    VNR_free(meth);
}

RSA_METHOD *RSA_meth_dup(const RSA_METHOD *meth) {
    // The memory need not be zeroed, because the structure assignment below fills the whole
    // record, slots, flags and application data included.
    auto *ret = static_cast<RSA_METHOD *>(VNR_alloc(sizeof(RSA_METHOD)));
    if (!ret) return nullptr;
    *ret = *meth;
    // The assignment left both records pointing at one name; without a copy of its own, freeing
    // both would release that string twice.
    ret->name = VNR_strdup(meth->name);
    if (!ret->name) {
        VNR_free(ret);
        return nullptr;
    }
    return ret;
}

const char *RSA_meth_get0_name(const RSA_METHOD *meth) { return meth->name; }

int RSA_meth_set1_name(RSA_METHOD *meth, const char *name) {
    // Copying before freeing keeps the old name in place on failure, and lets a caller pass the
    // string that RSA_meth_get0_name returned for this same record.
    char *copy = VNR_strdup(name);
    if (!copy) return 0;
    VNR_free(meth->name);
    meth->name = copy;
    return 1;
}

int RSA_meth_get_flags(const RSA_METHOD *meth) { return meth->flags; }

int RSA_meth_set_flags(RSA_METHOD *meth, int flags) {
    meth->flags = flags;
    return 1;
}

void *RSA_meth_get0_app_data(const RSA_METHOD *meth) { return meth->app_data; }

int RSA_meth_set0_app_data(RSA_METHOD *meth, void *app_data) {
    meth->app_data = app_data;
    return 1;
}

// The setter overwrites the slot without any check and returns 1; the getter hands back the
// pointer through the slot's get().
#define VNR_RSA_METH_SLOT(getter, setter, type, field)                \
    type getter(const RSA_METHOD *meth) { return meth->field.get(); } \
    int setter(RSA_METHOD *meth, type fn) {                          \
        meth->field = vnr::outside(fn);                              \
        return 1;                                                    \
    }

VNR_RSA_METH_SLOT(RSA_meth_get_pub_enc, RSA_meth_set_pub_enc, RSA_crypt_fn, rsa_pub_enc)
VNR_RSA_METH_SLOT(RSA_meth_get_pub_dec, RSA_meth_set_pub_dec, RSA_crypt_fn, rsa_pub_dec)
VNR_RSA_METH_SLOT(RSA_meth_get_priv_enc, RSA_meth_set_priv_enc, RSA_crypt_fn, rsa_priv_enc)
VNR_RSA_METH_SLOT(RSA_meth_get_priv_dec, RSA_meth_set_priv_dec, RSA_crypt_fn, rsa_priv_dec)
VNR_RSA_METH_SLOT(RSA_meth_get_mod_exp, RSA_meth_set_mod_exp, RSA_mod_exp_fn, rsa_mod_exp)
VNR_RSA_METH_SLOT(RSA_meth_get_bn_mod_exp, RSA_meth_set_bn_mod_exp, RSA_bn_mod_exp_fn, bn_mod_exp)
VNR_RSA_METH_SLOT(RSA_meth_get_init, RSA_meth_set_init, RSA_init_fn, init)
VNR_RSA_METH_SLOT(RSA_meth_get_finish, RSA_meth_set_finish, RSA_init_fn, finish)
VNR_RSA_METH_SLOT(RSA_meth_get_sign, RSA_meth_set_sign, RSA_sign_fn, rsa_sign)
VNR_RSA_METH_SLOT(RSA_meth_get_verify, RSA_meth_set_verify, RSA_verify_fn, rsa_verify)
VNR_RSA_METH_SLOT(RSA_meth_get_keygen, RSA_meth_set_keygen, RSA_keygen_fn, rsa_keygen)
VNR_RSA_METH_SLOT(RSA_meth_get_multi_prime_keygen, RSA_meth_set_multi_prime_keygen, RSA_multi_prime_keygen_fn,
                  rsa_multi_prime_keygen)

#undef VNR_RSA_METH_SLOT

}  // extern "C"

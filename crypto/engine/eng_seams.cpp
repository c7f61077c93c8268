// The seams of crypto/engine (see internal/engine_seams.h): the least of
// the key-method records, the key front end and the shared-object layer
// that the engines need.  The
// shared-object calls are built only while that layer's header is absent.

#include "internal/engine_seams.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/frame.h"
#include "internal/mem.h"
#include "dravik/crypto_str.h"

#include <cstring>

// Placeholder key-method records: nothing uses their contents yet.
struct rsa_meth_st {
    const char *name;
};
struct dsa_method_st {
    const char *name;
};
struct dh_method_st {
    const char *name;
};
struct ec_key_method_st {
    const char *name;
};
struct rand_meth_st {
    const char *name;
};

namespace {

constexpr rsa_meth_st kRsaDefault = {"RSA default method"};
constexpr dsa_method_st kDsaDefault = {"DSA default method"};
constexpr dh_method_st kDhDefault = {"DH default method"};
constexpr ec_key_method_st kEcBuiltin = {"EC key built-in method"};
constexpr rand_meth_st kRandBuiltin = {"built-in random method"};

}  // namespace

extern "C" {

const RSA_METHOD *RSA_default_method(void) { return &kRsaDefault; }
const DSA_METHOD *DSA_default_method(void) { return &kDsaDefault; }
const DH_METHOD *DH_default_method(void) { return &kDhDefault; }
const EC_KEY_METHOD *EC_KEY_builtin_method(void) { return &kEcBuiltin; }
const RAND_METHOD *RAND_builtin_method(void) { return &kRandBuiltin; }

// No public-key method is made at run time yet, so there is nothing to free.
void EVP_PKEY_meth_release(EVP_PKEY_METHOD *) {}
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *) {}

int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth) {
    if (!ameth) return 0;
    if (ppkey_id) *ppkey_id = ameth->pkey_id;
    if (ppkey_base_id) *ppkey_base_id = ameth->pkey_base_id;
    if (ppkey_flags) *ppkey_flags = static_cast<int>(ameth->pkey_flags);
    if (pinfo) *pinfo = ameth->info;
    if (ppem_str) *ppem_str = ameth->pem_str;
    return 1;
}

#if VNR_ENGINE_DSO_SEAM
// The shared-object layer with its null method: handles exist, names are
// converted unchanged and never merged, and nothing can be loaded.
struct dso_st {
    int references;
    int flags;
    char *filename;
};

DSO *DSO_new(void) {
    auto *dso = static_cast<DSO *>(VNR_zalloc(sizeof(DSO)));
    if (dso) dso->references = 1;
    return dso;
}

int DSO_free(DSO *dso) {
    if (!dso) return 1;
    if (__atomic_sub_fetch(&dso->references, 1, __ATOMIC_ACQ_REL) > 0) return 1;
    VNR_free(dso->filename);
    VNR_free(dso);
    return 1;
}

long DSO_ctrl(DSO *dso, int cmd, long larg, void *) {
    if (!dso) {
        VNR_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return -1;
    }
    switch (cmd) {
    case DSO_CTRL_GET_FLAGS:
        return dso->flags;
    case DSO_CTRL_SET_FLAGS:
        dso->flags = static_cast<int>(larg);
        return 0;
    case DSO_CTRL_OR_FLAGS:
        dso->flags |= static_cast<int>(larg);
        return 0;
    default:
        VNR_RAISE(ERR_LIB_DSO, 108);  // "functionality not supported"
        return -1;
    }
}

DSO *DSO_load(DSO *dso, const char *filename, DSO_METHOD *, int) {
    if (dso && dso->filename) {
        VNR_RAISE(ERR_LIB_DSO, 110);  // "dso already loaded"
        return nullptr;
    }
    if (!filename && !(dso && dso->filename)) {
        VNR_RAISE(ERR_LIB_DSO, 111);  // "no filename"
        return nullptr;
    }
    VNR_RAISE(ERR_LIB_DSO, 108);  // "functionality not supported"
    return nullptr;
}

DSO_FUNC_TYPE DSO_bind_func(DSO *dso, const char *symname) {
    if (!dso || !symname) {
        VNR_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    VNR_RAISE(ERR_LIB_DSO, 108);
    return nullptr;
}

char *DSO_convert_filename(DSO *dso, const char *filename) {
    if (!dso) {
        VNR_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
        return nullptr;
    }
    if (!filename) filename = dso->filename;
    if (!filename) {
        VNR_RAISE(ERR_LIB_DSO, 111);
        return nullptr;
    }
    return CRYPTO_dup_string(filename, VNR_ERR_FILE, __LINE__);
}

char *DSO_merge(DSO *dso, const char *filespec1, const char *) {
    if (!dso || !filespec1) VNR_RAISE(ERR_LIB_DSO, ERR_R_PASSED_NULL_PARAMETER);
    return nullptr;
}

#endif  // VNR_ENGINE_DSO_SEAM

}  // extern "C"

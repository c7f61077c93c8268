// The seams of crypto/engine (see internal/engine_seams.h): the least of
// the legacy cipher and digest records, the key-method records, the key
// front end and the shared-object layer that the engines need.  The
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

constexpr int kOriginCaller = 2;

constexpr rsa_meth_st kRsaDefault = {"RSA default method"};
constexpr dsa_method_st kDsaDefault = {"DSA default method"};
constexpr dh_method_st kDhDefault = {"DH default method"};
constexpr ec_key_method_st kEcBuiltin = {"EC key built-in method"};
constexpr rand_meth_st kRandBuiltin = {"built-in random method"};

template <typename T, typename V>
int set_once(T &field, V value) {
    if (field) return 0;
    field = value;
    return 1;
}

}  // namespace

extern "C" {

EVP_CIPHER *EVP_CIPHER_meth_create(int cipher_type, int block_size, int key_len) {
    auto *c = static_cast<EVP_CIPHER *>(VNR_zalloc(sizeof(EVP_CIPHER)));
    if (!c) return nullptr;
    c->nid = cipher_type;
    c->block_size = block_size;
    c->key_len = key_len;
    c->origin = kOriginCaller;
    c->refcnt = 1;
    return c;
}

void EVP_CIPHER_meth_destroy(EVP_CIPHER *cipher) {
    if (cipher && cipher->origin == kOriginCaller) VNR_free(cipher);
}

int EVP_CIPHER_meth_set_iv_len(EVP_CIPHER *c, int iv_len) { return set_once(c->iv_len, iv_len); }
int EVP_CIPHER_meth_set_flags(EVP_CIPHER *c, unsigned long flags) { return set_once(c->flags, flags); }
int EVP_CIPHER_meth_set_ctx_size(EVP_CIPHER *c, int ctx_size) { return set_once(c->ctx_size, ctx_size); }
int EVP_CIPHER_meth_set_init(EVP_CIPHER *c, vnr_cipher_init_fn init) { return set_once(c->init, init); }
int EVP_CIPHER_meth_set_cipher(EVP_CIPHER *c, vnr_cipher_do_fn f) { return set_once(c->do_cipher, f); }
int EVP_CIPHER_get_type(const EVP_CIPHER *cipher) { return cipher->nid; }
int EVP_CIPHER_CTX_get_key_length(const EVP_CIPHER_CTX *ctx) { return ctx->key_len; }
void *EVP_CIPHER_CTX_cipher_data(const EVP_CIPHER_CTX *ctx) { return ctx->cipher_data; }

EVP_MD *EVP_MD_meth_create(int md_type, int pkey_type) {
    auto *md = static_cast<EVP_MD *>(VNR_zalloc(sizeof(EVP_MD)));
    if (!md) return nullptr;
    md->type = md_type;
    md->pkey_type = pkey_type;
    md->origin = kOriginCaller;
    md->refcnt = 1;
    return md;
}

void EVP_MD_meth_destroy(EVP_MD *md) {
    if (md && md->origin == kOriginCaller) VNR_free(md);
}

int EVP_MD_meth_set_result_size(EVP_MD *md, int size) { return set_once(md->md_size, size); }
int EVP_MD_meth_set_block_size(EVP_MD *md, int size) { return set_once(md->block_size, size); }
int EVP_MD_meth_set_data_size(EVP_MD *md, int size) { return set_once(md->ctx_size, size); }
int EVP_MD_meth_set_flags(EVP_MD *md, unsigned long flags) { return set_once(md->flags, flags); }
int EVP_MD_meth_set_init(EVP_MD *md, vnr_md_init_fn init) { return set_once(md->init, init); }
int EVP_MD_meth_set_update(EVP_MD *md, vnr_md_update_fn update) { return set_once(md->update, update); }
int EVP_MD_meth_set_final(EVP_MD *md, vnr_md_final_fn final) { return set_once(md->final, final); }
int EVP_MD_get_type(const EVP_MD *md) { return md->type; }
void *EVP_MD_CTX_get0_md_data(const EVP_MD_CTX *ctx) { return ctx->md_data; }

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

// What the engines use of subsystems that are not part of the library yet:
// the default key-method records, the key front end's method release and
// PEM names, and the shared-object layer.  Each is
// built here in the least form the engines need and goes when its owner
// arrives (crypto/engine/eng_seams.cpp).
#pragma once

#include "dravik/engine.h"

#include <cstddef>

// A public-key ASN.1 method as far as its PEM name.
struct evp_pkey_asn1_method_st {
    int pkey_id;
    int pkey_base_id;
    unsigned long pkey_flags;
    char *pem_str;
    char *info;
};

extern "C" {

const RSA_METHOD *RSA_default_method(void);
const DSA_METHOD *DSA_default_method(void);
const DH_METHOD *DH_default_method(void);
const EC_KEY_METHOD *EC_KEY_builtin_method(void);
const RAND_METHOD *RAND_builtin_method(void);

void EVP_PKEY_meth_release(EVP_PKEY_METHOD *pmeth);
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *ameth);
int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth);

}  // extern "C"

// The shared-object layer, until it is part of the library.
#if __has_include("dravik/dso.h")
#include "dravik/dso.h"
#define VNR_ENGINE_DSO_SEAM 0
#else
#define VNR_ENGINE_DSO_SEAM 1
extern "C" {
typedef struct dso_st DSO;
typedef struct dso_meth_st DSO_METHOD;
typedef void (*DSO_FUNC_TYPE)(void);
#define DSO_CTRL_GET_FLAGS 1
#define DSO_CTRL_SET_FLAGS 2
#define DSO_CTRL_OR_FLAGS 3
#define DSO_FLAG_NO_TRANSLATION 0x01
#define DSO_FLAG_EXT_ONLY 0x02
DSO *DSO_new(void);
int DSO_free(DSO *dso);
long DSO_ctrl(DSO *dso, int cmd, long larg, void *parg);
DSO *DSO_load(DSO *dso, const char *filename, DSO_METHOD *meth, int flags);
DSO_FUNC_TYPE DSO_bind_func(DSO *dso, const char *symname);
char *DSO_convert_filename(DSO *dso, const char *filename);
char *DSO_merge(DSO *dso, const char *filespec1, const char *filespec2);

}  // extern "C"
#endif

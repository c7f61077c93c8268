// Stand-in header: crypto/standin/pkey.cpp
//
// Stand-in for the key front end (key objects, key contexts, signature
// methods, opaque symmetric keys and the legacy key methods): what the
// engines and the symmetric front end use of it, with the front end's own
// names.  The records are opaque here (the ASN.1 method's layout is in
// internal/evp_pkey_records.h, for the stand-in and its tests only).  The
// key front end replaces crypto/standin/pkey.cpp and this header with its
// own at this path.
#pragma once

#include "dravik/engine.h"
#include "dravik/evp.h"

#include <cstddef>

// Operation bits of a key context.
#define VNR_PKEY_OP_PARAMGEN 0x2
#define VNR_PKEY_OP_KEYGEN 0x4
#define VNR_PKEY_OP_SIGNCTX 0x80
#define VNR_PKEY_OP_VERIFYCTX 0x100
#define VNR_PKEY_OP_TYPE_SIG 0xC1F0

#define VNR_PKEY_CTRL_DIGESTINIT 7

typedef struct evp_signature_st EVP_SIGNATURE;

// The digest-parameter functions of a signature method, each possibly null.
struct vnr_signature_digest_params {  // public layout
    int (*get_ctx_md_params)(void *sigctx, VNR_PARAM params[]);
    int (*set_ctx_md_params)(void *sigctx, const VNR_PARAM params[]);
    const VNR_PARAM *(*gettable_ctx_md_params)(void *sigctx);
    const VNR_PARAM *(*settable_ctx_md_params)(void *sigctx);
};

// A key context's operation word, its signature method and the signature
// operation's provider context.
int vnr_pkey_ctx_operation(const EVP_PKEY_CTX *ctx);
const EVP_SIGNATURE *vnr_pkey_ctx_signature(const EVP_PKEY_CTX *ctx);
void *vnr_pkey_ctx_signature_algctx(const EVP_PKEY_CTX *ctx);
// The digest-parameter functions of a signature method (all null when
// there is none).
vnr_signature_digest_params vnr_signature_md_params(const EVP_SIGNATURE *signature);
// An opaque key's provider key data and the provider of its key manager.
void *vnr_skey_keydata(const EVP_SKEY *skey);
const VNR_PROVIDER *vnr_skey_provider(const EVP_SKEY *skey);

extern "C" {
void EVP_PKEY_free(EVP_PKEY *pkey);
int EVP_PKEY_print_public(BIO *out, const EVP_PKEY *pkey, int indent, void *pctx);
void EVP_PKEY_CTX_free(EVP_PKEY_CTX *ctx);
EVP_PKEY_CTX *EVP_PKEY_CTX_dup(const EVP_PKEY_CTX *ctx);
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(VNR_LIB_CTX *libctx, EVP_PKEY *pkey, const char *propquery);
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(VNR_LIB_CTX *libctx, const char *name, const char *propquery);
int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *ctx, int keytype, int optype, int cmd, int p1, void *p2);
int EVP_PKEY_CTX_set1_id(EVP_PKEY_CTX *ctx, const void *id, int len);
int EVP_PKEY_CTX_set_params(EVP_PKEY_CTX *ctx, const VNR_PARAM *params);
int EVP_PKEY_CTX_get_params(EVP_PKEY_CTX *ctx, VNR_PARAM *params);
int EVP_PKEY_keygen_init(EVP_PKEY_CTX *ctx);
int EVP_PKEY_generate(EVP_PKEY_CTX *ctx, EVP_PKEY **ppkey);
int EVP_DigestSignInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey);
int EVP_DigestVerifyInit(EVP_MD_CTX *ctx, EVP_PKEY_CTX **pctx, const EVP_MD *type, ENGINE *e, EVP_PKEY *pkey);
int EVP_DigestSignUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize);
int EVP_DigestVerifyUpdate(EVP_MD_CTX *ctx, const void *data, size_t dsize);
int EVP_SKEY_get0_raw_key(const EVP_SKEY *skey, const unsigned char **key, size_t *len);
void evp_app_methods_cleanup(void);

// The legacy key methods, as far as the engines release them and read
// their PEM names.
void EVP_PKEY_meth_release(EVP_PKEY_METHOD *pmeth);
void EVP_PKEY_asn1_release(EVP_PKEY_ASN1_METHOD *ameth);
int EVP_PKEY_asn1_get_info(int *ppkey_id, int *ppkey_base_id, int *ppkey_flags, const char **pinfo,
                           const char **ppem_str, const EVP_PKEY_ASN1_METHOD *ameth);
}

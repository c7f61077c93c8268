// What the symmetric front end uses of subsystems that are not part of the
// library yet.  Each group is defined in a stand-in file named after its
// owner under crypto/evp/standins/, in the least form the front end needs;
// the owner's own definitions replace the stand-in file when they arrive
// (the linker refuses both at once).
#pragma once

#include "dravik/asn1t.h"
#include "dravik/evp.h"

#include <cstddef>

// ---- the key front end (crypto/evp/standins/key_front_end.cpp) ----------------------
//
// No key context or opaque key exists before that front end does: the
// stand-ins answer as for a context without a signature operation.

// Operation bits of a key context.
#define VNR_PKEY_OP_PARAMGEN 0x2
#define VNR_PKEY_OP_KEYGEN 0x4
#define VNR_PKEY_OP_SIGNCTX 0x80
#define VNR_PKEY_OP_VERIFYCTX 0x100
#define VNR_PKEY_OP_TYPE_SIG 0xC1F0

#define VNR_PKEY_CTRL_DIGESTINIT 7

typedef struct evp_signature_st EVP_SIGNATURE;

// The digest-parameter functions of a signature method, each possibly null.
struct vnr_signature_digest_params {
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
}

// ---- the decoders (crypto/evp/standins/decoders.cpp) --------------------------------

// Empties the context's cache of decoder chains.
void vnr_decoder_cache_flush(VNR_LIB_CTX *libctx);

// ---- the global random generators (crypto/evp/standins/random.cpp) -----------------

extern "C" int RAND_priv_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength);

// ---- algorithm identifiers and small ASN.1 values (crypto/evp/standins/asn1_algor.cpp)

struct X509_algor_st {
    ASN1_OBJECT *algorithm;
    ASN1_TYPE *parameter;
};

extern "C" {
int ASN1_TYPE_put_octetstring(ASN1_TYPE *a, const unsigned char *data, int len);
int ASN1_TYPE_get_octetstring(const ASN1_TYPE *a, unsigned char *data, int max_len);
X509_ALGOR *d2i_X509_ALGOR(X509_ALGOR **a, const unsigned char **in, long len);
}
int vnr_asn1_type_put_octetstring_int(ASN1_TYPE *a, long num, const unsigned char *data, int len);
int vnr_asn1_type_get_octetstring_int(const ASN1_TYPE *a, long *num, unsigned char *data, int max_len);

// ---- the legacy name table's clean-up of other tables -------------------------------
//
// The password-based-encryption rows and signature triples added at run
// time (crypto/evp/standins/pbe.cpp for the former).
extern "C" void EVP_PBE_release_added(void);

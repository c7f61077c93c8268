// Stand-in for the key front end (see internal/evp_pkey.h): no key
// context or opaque key exists before it does, so the digest front end
// never binds one and the answers are those for a context without a
// signature operation; no public-key method is made at run time, so there
// is nothing to release.
//
// Owner: crypto/evp/p_lib.cpp

#include "internal/evp_pkey_records.h"

int vnr_pkey_ctx_operation(const EVP_PKEY_CTX *) { return 0; }
const EVP_SIGNATURE *vnr_pkey_ctx_signature(const EVP_PKEY_CTX *) { return nullptr; }
void *vnr_pkey_ctx_signature_algctx(const EVP_PKEY_CTX *) { return nullptr; }
vnr_signature_digest_params vnr_signature_md_params(const EVP_SIGNATURE *) { return {}; }
void *vnr_skey_keydata(const EVP_SKEY *) { return nullptr; }
const VNR_PROVIDER *vnr_skey_provider(const EVP_SKEY *) { return nullptr; }

extern "C" {

// No key exists yet, so there is none to release or print.
void EVP_PKEY_free(EVP_PKEY *) {}
int EVP_PKEY_print_public(BIO *, const EVP_PKEY *, int, void *) { return 0; }

void EVP_PKEY_CTX_free(EVP_PKEY_CTX *) {}
EVP_PKEY_CTX *EVP_PKEY_CTX_dup(const EVP_PKEY_CTX *) { return nullptr; }
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_pkey(VNR_LIB_CTX *, EVP_PKEY *, const char *) { return nullptr; }
EVP_PKEY_CTX *EVP_PKEY_CTX_new_from_name(VNR_LIB_CTX *, const char *, const char *) { return nullptr; }
int EVP_PKEY_CTX_ctrl(EVP_PKEY_CTX *, int, int, int, int, void *) { return -2; }
int EVP_PKEY_CTX_set1_id(EVP_PKEY_CTX *, const void *, int) { return 0; }
int EVP_PKEY_CTX_set_params(EVP_PKEY_CTX *, const VNR_PARAM *) { return 0; }
int EVP_PKEY_CTX_get_params(EVP_PKEY_CTX *, VNR_PARAM *) { return 0; }
int EVP_PKEY_keygen_init(EVP_PKEY_CTX *) { return 0; }
int EVP_PKEY_generate(EVP_PKEY_CTX *, EVP_PKEY **) { return 0; }
int EVP_DigestSignInit(EVP_MD_CTX *, EVP_PKEY_CTX **, const EVP_MD *, ENGINE *, EVP_PKEY *) { return 0; }
int EVP_DigestVerifyInit(EVP_MD_CTX *, EVP_PKEY_CTX **, const EVP_MD *, ENGINE *, EVP_PKEY *) { return 0; }
int EVP_DigestSignUpdate(EVP_MD_CTX *, const void *, size_t) { return 0; }
int EVP_DigestVerifyUpdate(EVP_MD_CTX *, const void *, size_t) { return 0; }
int EVP_SKEY_get0_raw_key(const EVP_SKEY *, const unsigned char **, size_t *) { return 0; }
void evp_app_methods_cleanup(void) {}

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

}  // extern "C"

// Stand-in for crypto/evp (see internal/standin/evp.h): the least of the
// legacy cipher and digest records and their contexts that the engines use,
// the digest contexts of the big numbers' nonce (no digest is fetched), the
// key front end's method release and PEM names, the front end's
// initialisation and shutdown steps and its configuration module
// "alg_section" (an init that accepts the section and changes nothing).
//
// Owner: crypto/evp/

#include "internal/standin/evp_records.h"

#include "internal/conf.h"
#include "internal/init_hooks.h"
#include "internal/mem.h"

namespace {

constexpr int kOriginCaller = 2;

template <typename T, typename V>
int set_once(T &field, V value) {
    if (field) return 0;
    field = value;
    return 1;
}

int alg_module_init(CONF_MODULE_INSTANCE *, const CONF *) { return 1; }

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

// Digest contexts can be made, but no digest can be fetched: the big
// numbers' private nonce fails cleanly with "no suitable digest".
EVP_MD *EVP_MD_fetch(VNR_LIB_CTX *, const char *, const char *) { return nullptr; }
void EVP_MD_free(EVP_MD *) {}
EVP_MD_CTX *EVP_MD_CTX_new(void) { return static_cast<EVP_MD_CTX *>(VNR_zalloc(sizeof(EVP_MD_CTX))); }
void EVP_MD_CTX_free(EVP_MD_CTX *ctx) { VNR_free(ctx); }
int EVP_DigestInit_ex(EVP_MD_CTX *, const EVP_MD *, ENGINE *) { return 0; }
int EVP_DigestUpdate(EVP_MD_CTX *, const void *, size_t) { return 0; }
int EVP_DigestFinal_ex(EVP_MD_CTX *, unsigned char *, unsigned int *) { return 0; }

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

}  // extern "C"

void vnr_add_all_ciphers(void) {}
void vnr_add_all_digests(void) {}
void vnr_evp_cleanup(void) {}

__attribute__((weak)) int vnr_evp_add_conf_module(void) {
    return CONF_module_add("alg_section", alg_module_init, nullptr);
}

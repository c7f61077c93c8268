// The symmetric front end's records and contexts, the generic fetch, and
// the internal operations other parts of the library call.
#pragma once

#include "dravik/evp.h"
#include "dravik/objects.h"
#include "internal/core.h"
#include "internal/err.h"
#include "internal/callback.h"
#include "internal/ct.h"
#include "internal/frame.h"
#include "internal/evp_md_memo.h"
#include "internal/provider.h"
#include "internal/provider_core.h"
#include "internal/shared_count.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <utility>

struct VNR_NAMEMAP;

// ---- provider function types -------------------------------------------------------

// Digests.
typedef void *(*vnr_digest_newctx_fn)(void *provctx);
typedef int (*vnr_digest_init_fn)(void *dctx, const VNR_PARAM params[]);
typedef int (*vnr_digest_update_fn)(void *dctx, const unsigned char *in, size_t inl);
typedef int (*vnr_digest_final_fn)(void *dctx, unsigned char *out, size_t *outl, size_t outsz);
typedef int (*vnr_digest_digest_fn)(void *provctx, const unsigned char *in, size_t inl, unsigned char *out,
                                    size_t *outl, size_t outsz);
typedef void (*vnr_digest_freectx_fn)(void *dctx);
typedef void (*vnr_digest_copyctx_fn)(void *dst, const void *src);
typedef void *(*vnr_digest_dupctx_fn)(const void *dctx);
typedef int (*vnr_digest_get_params_fn)(VNR_PARAM params[]);
typedef int (*vnr_digest_set_ctx_params_fn)(void *dctx, const VNR_PARAM params[]);
typedef int (*vnr_digest_get_ctx_params_fn)(void *dctx, VNR_PARAM params[]);
typedef const VNR_PARAM *(*vnr_digest_gettable_params_fn)(void *provctx);
typedef const VNR_PARAM *(*vnr_digest_ctx_params_fn)(void *dctx, void *provctx);

// Ciphers.
typedef void *(*vnr_cipher_newctx_fn)(void *provctx);
typedef int (*vnr_cipher_init_fn)(void *cctx, const unsigned char *key, size_t keylen, const unsigned char *iv,
                                  size_t ivlen, const VNR_PARAM params[]);
typedef int (*vnr_cipher_update_fn)(void *cctx, unsigned char *out, size_t *outl, size_t outsize,
                                    const unsigned char *in, size_t inl);
typedef int (*vnr_cipher_final_fn)(void *cctx, unsigned char *out, size_t *outl, size_t outsize);
typedef int (*vnr_cipher_cipher_fn)(void *cctx, unsigned char *out, size_t *outl, size_t outsize,
                                    const unsigned char *in, size_t inl);
typedef int (*vnr_cipher_pipeline_init_fn)(void *cctx, const unsigned char *key, size_t keylen, size_t numpipes,
                                           const unsigned char **iv, size_t ivlen, const VNR_PARAM params[]);
typedef int (*vnr_cipher_pipeline_update_fn)(void *cctx, size_t numpipes, unsigned char **out, size_t *outl,
                                             const size_t *outsize, const unsigned char **in, const size_t *inl);
typedef int (*vnr_cipher_pipeline_final_fn)(void *cctx, size_t numpipes, unsigned char **out, size_t *outl,
                                            const size_t *outsize);
typedef void (*vnr_cipher_freectx_fn)(void *cctx);
typedef void *(*vnr_cipher_dupctx_fn)(void *cctx);
typedef int (*vnr_cipher_get_params_fn)(VNR_PARAM params[]);
typedef int (*vnr_cipher_get_ctx_params_fn)(void *cctx, VNR_PARAM params[]);
typedef int (*vnr_cipher_set_ctx_params_fn)(void *cctx, const VNR_PARAM params[]);
typedef const VNR_PARAM *(*vnr_cipher_gettable_params_fn)(void *provctx);
typedef const VNR_PARAM *(*vnr_cipher_ctx_params_fn)(void *cctx, void *provctx);
typedef int (*vnr_cipher_aead_tag_fn)(void *cctx, unsigned char *tag, size_t len, int get);
typedef const unsigned char *(*vnr_cipher_final_idle_fn)(void *cctx);
typedef int (*vnr_cipher_update_int_fn)(void *cctx, unsigned char *out, int *outl, const unsigned char *in,
                                        int inl);
typedef int (*vnr_cipher_iv_init_fn)(void *cctx, const unsigned char *iv, int enc);
typedef int (*vnr_cipher_update_area_fn)(void *area, void *cctx, unsigned char *out, int *outl,
                                         const unsigned char *in, int inl);
typedef int (*vnr_cipher_skey_init_fn)(void *cctx, void *keydata, const unsigned char *iv, size_t ivlen,
                                       const VNR_PARAM params[]);

// The output room a provider update of a cipher other than a key wrap is
// offered: the input plus one block (nothing more for a stream cipher).
// The front end offers it, and the built-in providers' update with int
// counts (VNR_FUNC_CIPHER_UPDATE_INT) stands for a call with it.
constexpr size_t evp_cipher_update_room(size_t blocksize, size_t inl) {
    return inl + (blocksize == 1 ? 0 : blocksize);
}

// Whether a provider's output count fits the caller's int.  The count may
// be secret (a TLS record less its padding and MAC, revealed only once the
// record layer has checked the MAC): the bound is checked without a branch
// on the count (it exceeds INT_MAX exactly when a bit from bit 31 up is
// set), and only its verdict is public.
inline bool evp_count_fits_int(size_t count) {
    static_assert(INT_MAX == 0x7fffffff);
    return vnr::ct::declassify(count >> 31) == 0;
}

// ---- the digest method record ----------------------------------------------------

struct evp_md_st {
    int type;
    int pkey_type;
    int md_size;
    unsigned long flags;
    int origin;
    // The provider keeps a context's output size across an init without
    // parameters (it changes only through "size" in a parameter set); it
    // reports this as "size-kept-at-init" among the digest's parameters.
    int size_kept_at_init;
    // A provider record whose init is native code: a context that runs on
    // it alone restarts with one call of dinit (see evp_md_init_internal).
    // Set when the record is built from the provider's table, whose
    // functions are filled once.
    bool restarts;
    // A provider record whose update (final) is native code (set with
    // restarts).
    bool updates;
    bool finishes;
    EVP_MD_init_fn init;
    EVP_MD_update_fn update;
    EVP_MD_final_fn final;
    EVP_MD_copy_fn copy;
    EVP_MD_cleanup_fn cleanup;
    int block_size;
    int ctx_size;
    EVP_MD_ctrl_fn md_ctrl;
    int name_id;
    char *type_name;
    const char *description;
    VNR_PROVIDER *prov;
    vnr::shared_count refcnt;
    vnr::callback<vnr_digest_newctx_fn> newctx;
    vnr::callback<vnr_digest_init_fn> dinit;
    vnr::callback<vnr_digest_update_fn> dupdate;
    vnr::callback<vnr_digest_final_fn> dfinal;
    vnr::callback<vnr_digest_final_fn> dsqueeze;
    vnr::callback<vnr_digest_digest_fn> digest;
    vnr::callback<vnr_digest_freectx_fn> freectx;
    vnr::callback<vnr_digest_copyctx_fn> copyctx;
    vnr::callback<vnr_digest_dupctx_fn> dupctx;
    vnr::callback<vnr_digest_get_params_fn> get_params;
    vnr::callback<vnr_digest_set_ctx_params_fn> set_ctx_params;
    vnr::callback<vnr_digest_get_ctx_params_fn> get_ctx_params;
    vnr::callback<vnr_digest_gettable_params_fn> gettable_params;
    vnr::callback<vnr_digest_ctx_params_fn> settable_ctx_params;
    vnr::callback<vnr_digest_ctx_params_fn> gettable_ctx_params;
};

struct evp_md_ctx_st {
    const EVP_MD *reqdigest;
    const EVP_MD *digest;
    ENGINE *engine;
    unsigned long flags;
    void *md_data;
    EVP_PKEY_CTX *pctx;
    EVP_MD_update_fn update;
    void *algctx;
    EVP_MD *fetched_digest;
    // The output size of a provider digest, found once and kept while the
    // context has the same two records (size_digest, size_reqdigest); a
    // change of either asks again.  Whose context parameters do not report
    // a size, it is the requested record's, fixed.  Whose do (size_asked),
    // it is kept only for a digest whose size stays across an init without
    // parameters, and dropped by a parameter set, an init with parameters
    // and a copy into an existing provider context; it is not used while a
    // signing context answers the parameters.
    const EVP_MD *size_digest;
    const EVP_MD *size_reqdigest;
    int size;
    int size_asked;
};

// ---- the cipher method record ----------------------------------------------------

struct evp_cipher_st {
    int nid;
    int block_size;
    int key_len;
    int iv_len;
    unsigned long flags;
    int origin;
    EVP_CIPHER_init_fn init;
    EVP_CIPHER_do_cipher_fn do_cipher;
    EVP_CIPHER_cleanup_fn cleanup;
    int ctx_size;
    EVP_CIPHER_asn1_fn set_asn1_parameters;
    EVP_CIPHER_asn1_fn get_asn1_parameters;
    EVP_CIPHER_ctrl_fn ctrl;
    void *app_data;
    int name_id;
    char *type_name;
    const char *description;
    VNR_PROVIDER *prov;
    vnr::shared_count refcnt;
    vnr::callback<vnr_cipher_newctx_fn> newctx;
    vnr::callback<vnr_cipher_init_fn> einit;
    vnr::callback<vnr_cipher_init_fn> dinit;
    vnr::callback<vnr_cipher_update_fn> cupdate;
    vnr::callback<vnr_cipher_final_fn> cfinal;
    vnr::callback<vnr_cipher_cipher_fn> ccipher;
    vnr::callback<vnr_cipher_pipeline_init_fn> p_einit;
    vnr::callback<vnr_cipher_pipeline_init_fn> p_dinit;
    vnr::callback<vnr_cipher_pipeline_update_fn> p_cupdate;
    vnr::callback<vnr_cipher_pipeline_final_fn> p_cfinal;
    vnr::callback<vnr_cipher_freectx_fn> freectx;
    vnr::callback<vnr_cipher_dupctx_fn> dupctx;
    vnr::callback<vnr_cipher_get_params_fn> get_params;
    vnr::callback<vnr_cipher_get_ctx_params_fn> get_ctx_params;
    vnr::callback<vnr_cipher_set_ctx_params_fn> set_ctx_params;
    vnr::callback<vnr_cipher_gettable_params_fn> gettable_params;
    vnr::callback<vnr_cipher_ctx_params_fn> gettable_ctx_params;
    vnr::callback<vnr_cipher_ctx_params_fn> settable_ctx_params;
    vnr::callback<vnr_cipher_skey_init_fn> einit_skey;
    vnr::callback<vnr_cipher_skey_init_fn> dinit_skey;
    // The built-in providers' typed AEAD tag (null for other ciphers).
    vnr::callback<vnr_cipher_aead_tag_fn> aead_tag;
    // The built-in providers' final-idle byte entry (null for the others).
    vnr::callback<vnr_cipher_final_idle_fn> final_idle;
    // The built-in providers' update with int counts (null for the others),
    // always native code.
    vnr::direct<vnr_cipher_update_int_fn> update_int;
    // The built-in providers' IV-only re-init (null for the others), always
    // native code.
    vnr::direct<vnr_cipher_iv_init_fn> iv_init;
    // The built-in providers' int update given the area to enter (null for
    // the others), always native code.
    vnr::direct<vnr_cipher_update_area_fn> update_area;
};

struct evp_cipher_ctx_st {
    const EVP_CIPHER *cipher;
    ENGINE *engine;
    int encrypt;
    int buf_len;
    unsigned char oiv[EVP_MAX_IV_LENGTH];
    unsigned char iv[EVP_MAX_IV_LENGTH];
    unsigned char buf[EVP_MAX_BLOCK_LENGTH];
    int num;
    void *app_data;
    int key_len;
    int iv_len;
    unsigned long flags;
    void *cipher_data;
    int final_used;
    int block_mask;
    unsigned char final[EVP_MAX_BLOCK_LENGTH];
    size_t numpipes;
    void *algctx;
    EVP_CIPHER *fetched_cipher;
    // The provider context's final-idle byte (VNR_FUNC_CIPHER_FINAL_IDLE),
    // asked whenever algctx is made or copied; null where the cipher has
    // no such entry or there is no provider context.
    const unsigned char *final_idle;
};

// ---- the generic fetch -----------------------------------------------------------


typedef void *(*vnr_evp_new_method_fn)(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);
typedef int (*vnr_evp_up_ref_method_fn)(void *method);
typedef void (*vnr_evp_free_method_fn)(void *method);
// The store's own reference to a record it keeps (internal/method_store.h):
// given, a record with a vnr::shared_count counts its references per task
// while a store holds it; without, the store takes and gives back plain
// references (digests and ciphers are told apart by their up-ref function).
typedef int (*vnr_method_hold_fn)(void *method);
typedef void (*vnr_method_let_go_fn)(void *method);

struct evp_fetch_request;

void *evp_generic_fetch(VNR_LIB_CTX *ctx, int operation_id, const char *name, const char *properties,
                        vnr_evp_new_method_fn new_method, vnr_evp_up_ref_method_fn up_ref_method,
                        vnr_evp_free_method_fn free_method, vnr_method_hold_fn hold_method = nullptr,
                        vnr_method_let_go_fn let_go_method = nullptr);
void *evp_generic_fetch_from_prov(VNR_PROVIDER *prov, int operation_id, const char *name, const char *properties,
                                  vnr_evp_new_method_fn new_method, vnr_evp_up_ref_method_fn up_ref_method,
                                  vnr_evp_free_method_fn free_method, vnr_method_hold_fn hold_method = nullptr,
                                  vnr_method_let_go_fn let_go_method = nullptr);
uint32_t evp_method_number(int name_id, int operation_id);

// evp_md_memo (internal/evp_md_memo.h) gives what EVP_MD_fetch(nullptr,
// name, nullptr) gives: a new reference, or null with the fetch's errors.
EVP_MD *evp_md_fetch_memo(evp_md_memo *memo, const char *name);
int evp_is_a(VNR_PROVIDER *prov, int number, const char *legacy_name, const char *name);
int evp_method_store_cache_flush(VNR_LIB_CTX *libctx);
int evp_method_store_remove_all_provided(const VNR_PROVIDER *prov);

int evp_set_default_properties_int(VNR_LIB_CTX *libctx, const char *propq, int loadconfig, int mirrored);
struct VNR_PROPERTY_LIST;
int evp_set_parsed_default_properties(VNR_LIB_CTX *libctx, VNR_PROPERTY_LIST *def_prop, int loadconfig,
                                      int mirrored);
int evp_default_properties_merge(VNR_LIB_CTX *libctx, const char *propq, int loadconfig);
int evp_default_properties_enable_fips_int(VNR_LIB_CTX *libctx, int enable, int loadconfig);
char *evp_get_global_properties_str(VNR_LIB_CTX *libctx, int loadconfig);

// ---- digests ---------------------------------------------------------------------

EVP_MD *evp_digest_fetch_from_prov(VNR_PROVIDER *prov, const char *algorithm, const char *properties);
int evp_md_up_ref(void *md);
void evp_md_free(void *md);
int evp_md_hold(void *md);
void evp_md_let_go(void *md);
// Destroys a record at once.
void evp_md_free_int(EVP_MD *md);
int evp_md_ctx_free_algctx(EVP_MD_CTX *ctx);
// The algorithm-identifier helpers the cipher and the key contexts share
// (crypto/evp/evp_params_asn1.cpp), over the context's parameter set or
// get, with nkeys at most two: the identifier's parameter set as DER under
// each of the keys (-1 when it has none); the DER parameter offered under
// one of the keys (the first the provider fills) decoded into the
// identifier, reusing its value; the whole identifier the context reports
// ("algorithm-id"; -2 when it reports none).
int evp_algor_set_params(void *ctx, int (*set)(void *ctx, const VNR_PARAM *params), const char *const *keys,
                         int nkeys, const X509_ALGOR *alg);
int evp_algor_get_params(void *ctx, int (*get)(void *ctx, VNR_PARAM *params), const char *const *keys, int nkeys,
                         X509_ALGOR *alg);
int evp_algor_get(void *ctx, int (*get)(void *, VNR_PARAM *), X509_ALGOR **alg);
void evp_md_ctx_drop_digest(EVP_MD_CTX *ctx, int force, int keep_fetched);
int vnr_md_nid_to_hmac_nid(int md_nid);
int vnr_hmac_nid_to_md_nid(int hmac_nid);
int evp_md_get_number(const EVP_MD *md);

int evp_do_md_get_params(const EVP_MD *md, VNR_PARAM params[]);
int evp_do_md_ctx_get_params(const EVP_MD *md, void *provctx, VNR_PARAM params[]);
int evp_do_md_ctx_set_params(const EVP_MD *md, void *provctx, const VNR_PARAM params[]);

// ---- ciphers ---------------------------------------------------------------------

EVP_CIPHER *evp_cipher_fetch_from_prov(VNR_PROVIDER *prov, const char *algorithm, const char *properties);
int evp_cipher_up_ref(void *cipher);
int evp_cipher_hold(void *cipher);
void evp_cipher_let_go(void *cipher);
void evp_cipher_free(void *cipher);
void evp_cipher_free_int(EVP_CIPHER *cipher);
int evp_cipher_get_number(const EVP_CIPHER *cipher);
int evp_cipher_init_internal(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, ENGINE *impl,
                             const unsigned char *key, const unsigned char *iv, int enc, uint8_t is_pipeline,
                             const VNR_PARAM params[]);
int evp_cipher_init_skey_internal(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *cipher, const EVP_SKEY *skey,
                                  const unsigned char *iv, size_t iv_len, int enc, const VNR_PARAM params[]);
// Two buffers of len bytes overlap partially: distinct, and closer than len.
int vnr_is_partially_overlapping(const void *ptr1, const void *ptr2, size_t len);

int evp_do_cipher_get_params(const EVP_CIPHER *cipher, VNR_PARAM params[]);
int evp_do_cipher_ctx_get_params(const EVP_CIPHER *cipher, void *provctx, VNR_PARAM params[]);
int evp_do_cipher_ctx_set_params(const EVP_CIPHER *cipher, void *provctx, const VNR_PARAM params[]);
int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX *c, ASN1_TYPE *type, evp_cipher_aead_asn1_params *params);
int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX *c, ASN1_TYPE *type, evp_cipher_aead_asn1_params *params);

// ---- the legacy name table -------------------------------------------------------

void vnr_add_all_ciphers(void);
void vnr_add_all_digests(void);
void evp_names_cleanup(void);

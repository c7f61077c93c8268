/* Random generators fetched from providers: the method record and the
 * contexts that hold one generator instance each, chained under parents. */
#ifndef DRAVIK_EVP_RAND_H
#define DRAVIK_EVP_RAND_H

#include <stddef.h>

#include "dravik/core.h"
#include "dravik/params.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Random generators are reached through two opaque handles. EVP_RAND_fetch looks up a method by
   algorithm name and property query, and EVP_RAND_CTX_new makes one generator instance from it,
   linked to the parent given. An instance is instantiated before it generates, may be reseeded
   between requests, and is uninstantiated at the end. Both handles are reference counted, so a
   reference gained with an up_ref call needs its own free. */
typedef struct evp_rand_st EVP_RAND;
typedef struct evp_rand_ctx_st EVP_RAND_CTX;

typedef void (*EVP_RAND_provided_fn)(EVP_RAND *rand, void *arg);
typedef void (*EVP_RAND_names_fn)(const char *name, void *data);

/* Generator states reported by EVP_RAND_get_state. */
#define EVP_RAND_STATE_UNINITIALISED 0
/* Compare the state with this value instead of testing it for non-zero: EVP_RAND_STATE_ERROR is 2
   and would also count as true. */
#define EVP_RAND_STATE_READY 1
#define EVP_RAND_STATE_ERROR 2

/* ---- method records ---- */
EVP_RAND *EVP_RAND_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties);
int EVP_RAND_up_ref(EVP_RAND *rand);
void EVP_RAND_free(EVP_RAND *rand);
const char *EVP_RAND_get0_name(const EVP_RAND *rand);
const char *EVP_RAND_get0_description(const EVP_RAND *rand);
const VNR_PROVIDER *EVP_RAND_get0_provider(const EVP_RAND *rand);
/* A method can go by several names, which EVP_RAND_names_do_all lists, so test with this call and
   not by comparing the string from EVP_RAND_get0_name. */
int EVP_RAND_is_a(const EVP_RAND *rand, const char *name);
int EVP_RAND_names_do_all(const EVP_RAND *rand, EVP_RAND_names_fn fn, void *data);
void EVP_RAND_do_all_provided(VNR_LIB_CTX *libctx, EVP_RAND_provided_fn fn, void *arg);
int EVP_RAND_get_params(EVP_RAND *rand, VNR_PARAM params[]);
const VNR_PARAM *EVP_RAND_gettable_params(const EVP_RAND *rand);
const VNR_PARAM *EVP_RAND_gettable_ctx_params(const EVP_RAND *rand);
const VNR_PARAM *EVP_RAND_settable_ctx_params(const EVP_RAND *rand);

/* ---- contexts ---- */
EVP_RAND_CTX *EVP_RAND_CTX_new(EVP_RAND *rand, EVP_RAND_CTX *parent);
int EVP_RAND_CTX_up_ref(EVP_RAND_CTX *ctx);
void EVP_RAND_CTX_free(EVP_RAND_CTX *ctx);
EVP_RAND *EVP_RAND_CTX_get0_rand(EVP_RAND_CTX *ctx);
/* The array is not const because the caller's entries receive the answers; EVP_RAND_CTX_set_params
   only reads its array. */
int EVP_RAND_CTX_get_params(EVP_RAND_CTX *ctx, VNR_PARAM params[]);
int EVP_RAND_CTX_set_params(EVP_RAND_CTX *ctx, const VNR_PARAM params[]);
const VNR_PARAM *EVP_RAND_CTX_gettable_params(EVP_RAND_CTX *ctx);
const VNR_PARAM *EVP_RAND_CTX_settable_params(EVP_RAND_CTX *ctx);
int EVP_RAND_instantiate(EVP_RAND_CTX *ctx, unsigned int strength, int prediction_resistance,
                         const unsigned char *pstr, size_t pstr_len, const VNR_PARAM params[]);
int EVP_RAND_uninstantiate(EVP_RAND_CTX *ctx);
/* Success is reported apart from the bytes, so check the result before using out. */
int EVP_RAND_generate(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen, unsigned int strength,
                      int prediction_resistance, const unsigned char *addin, size_t addin_len);
int EVP_RAND_reseed(EVP_RAND_CTX *ctx, int prediction_resistance, const unsigned char *ent, size_t ent_len,
                    const unsigned char *addin, size_t addin_len);
int EVP_RAND_nonce(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen);
int EVP_RAND_enable_locking(EVP_RAND_CTX *ctx);
int EVP_RAND_verify_zeroization(EVP_RAND_CTX *ctx);
unsigned int EVP_RAND_get_strength(EVP_RAND_CTX *ctx);
int EVP_RAND_get_state(EVP_RAND_CTX *ctx);

#ifdef __cplusplus
}
#endif

#endif

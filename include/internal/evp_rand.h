// The random-generator method record and context of the front end, and the
// two seed operations the core's seed callbacks use.
#pragma once

#include "dravik/evp_rand.h"
#include "internal/callback.h"
#include "internal/refcount.h"

#include <cstddef>

// Describes a random generator as a record of provider functions, one typed callback slot for each
// operation, and a context that pairs such a record with the implementation's own state. The
// functions reach that state only as an untyped pointer, so the front end never sees its layout.
// Seed material goes through a pair of calls: one yields a buffer and its length, the other takes
// both back.
typedef void *(*vnr_rand_newctx_fn)(void *provctx, void *parent, const VNR_DISPATCH *parent_calls);
typedef void (*vnr_rand_freectx_fn)(void *vctx);
typedef int (*vnr_rand_instantiate_fn)(void *vctx, unsigned int strength, int prediction_resistance,
                                       const unsigned char *pstr, size_t pstr_len, const VNR_PARAM params[]);
typedef int (*vnr_rand_uninstantiate_fn)(void *vctx);
typedef int (*vnr_rand_generate_fn)(void *vctx, unsigned char *out, size_t outlen, unsigned int strength,
                                    int prediction_resistance, const unsigned char *addin, size_t addin_len);
typedef int (*vnr_rand_reseed_fn)(void *vctx, int prediction_resistance, const unsigned char *ent, size_t ent_len,
                                  const unsigned char *addin, size_t addin_len);
// Unlike the seed call below, this writes into a buffer that the caller supplies, so out needs
// room for max_noncelen bytes.
typedef size_t (*vnr_rand_nonce_fn)(void *vctx, unsigned char *out, unsigned int strength, size_t min_noncelen,
                                    size_t max_noncelen);
typedef int (*vnr_rand_enable_locking_fn)(void *vctx);
typedef int (*vnr_rand_lock_fn)(void *vctx);
typedef void (*vnr_rand_unlock_fn)(void *vctx);
typedef const VNR_PARAM *(*vnr_rand_gettable_params_fn)(void *provctx);
// One type serves both the gettable and the settable descriptors of a context, so the compiler
// cannot notice if the two slots are swapped.
typedef const VNR_PARAM *(*vnr_rand_ctx_params_fn)(void *vctx, void *provctx);
// Without a context argument this can answer only for the algorithm; values of one instance go
// through the next two types.
typedef int (*vnr_rand_get_params_fn)(VNR_PARAM params[]);
typedef int (*vnr_rand_get_ctx_params_fn)(void *vctx, VNR_PARAM params[]);
typedef int (*vnr_rand_set_ctx_params_fn)(void *vctx, const VNR_PARAM params[]);
typedef int (*vnr_rand_verify_zeroization_fn)(void *vctx);
typedef size_t (*vnr_rand_get_seed_fn)(void *vctx, unsigned char **buffer, int entropy, size_t min_len,
                                       size_t max_len, int prediction_resistance, const unsigned char *adin,
                                       size_t adin_len);
typedef void (*vnr_rand_clear_seed_fn)(void *vctx, unsigned char *buffer, size_t b_len);

// The record has no origin field, so the evp_record_up_ref and evp_record_drop templates do not
// compile for it; its references are counted on refcnt directly.
struct evp_rand_st {
    VNR_PROVIDER *prov;
    int name_id;
    char *type_name;
    const char *description;
    vnr::refcount refcnt;
    // Has the type that newctx expects for parent_calls, the table through which a child generator
    // can call its parent.
    const VNR_DISPATCH *dispatch;
    vnr::callback<vnr_rand_newctx_fn> newctx;
    vnr::callback<vnr_rand_freectx_fn> freectx;
    vnr::callback<vnr_rand_instantiate_fn> instantiate;
    vnr::callback<vnr_rand_uninstantiate_fn> uninstantiate;
    vnr::callback<vnr_rand_generate_fn> generate;
    vnr::callback<vnr_rand_reseed_fn> reseed;
    vnr::callback<vnr_rand_nonce_fn> nonce;
    vnr::callback<vnr_rand_enable_locking_fn> enable_locking;
    vnr::callback<vnr_rand_lock_fn> lock;
    vnr::callback<vnr_rand_unlock_fn> unlock;
    vnr::callback<vnr_rand_gettable_params_fn> gettable_params;
    vnr::callback<vnr_rand_ctx_params_fn> gettable_ctx_params;
    vnr::callback<vnr_rand_ctx_params_fn> settable_ctx_params;
    vnr::callback<vnr_rand_get_params_fn> get_params;
    vnr::callback<vnr_rand_get_ctx_params_fn> get_ctx_params;
    vnr::callback<vnr_rand_set_ctx_params_fn> set_ctx_params;
    vnr::callback<vnr_rand_verify_zeroization_fn> verify_zeroization;
    vnr::callback<vnr_rand_get_seed_fn> get_seed;
    vnr::callback<vnr_rand_clear_seed_fn> clear_seed;
};

// Counted apart from its method: refcnt here covers the context, while the record in meth has a
// count of its own.
struct evp_rand_ctx_st {
    EVP_RAND *meth;
    void *algctx;
    // Typed as a front-end context, whereas newctx takes its parent as a bare void pointer.
    EVP_RAND_CTX *parent;
    vnr::refcount refcnt;
};

// Returns the record untyped, so a caller must cast it back to EVP_RAND.
void *evp_rand_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov);

// Whether the context's method can hand out seed material.
int evp_rand_can_seed(EVP_RAND_CTX *ctx);
// Seed material from the context, in a buffer the implementation allocates;
// its length, 0 on failure.
size_t evp_rand_get_seed(EVP_RAND_CTX *ctx, unsigned char **buffer, int entropy, size_t min_len, size_t max_len,
                         int prediction_resistance, const unsigned char *adin, size_t adin_len);
// Hands a seed buffer back to the implementation.
void evp_rand_clear_seed(EVP_RAND_CTX *ctx, unsigned char *buffer, size_t b_len);

// The random layer's internal services: the entropy pool the platform
// entropy source fills, the seed callbacks the core offers to providers,
// uniform numbers, and the per-context random part with its generators.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/rand.h"

#include <cstddef>
#include <cstdint>

typedef struct vnr_rand_pool_st VNR_RAND_POOL;

// The largest pool, in bytes.
#define VNR_RAND_POOL_MAX_LENGTH 12288

// ---- entropy pool ----
VNR_RAND_POOL *vnr_rand_pool_new(int entropy_requested, int secure, size_t min_len, size_t max_len);
VNR_RAND_POOL *vnr_rand_pool_attach(const unsigned char *buffer, size_t len, size_t entropy);
void vnr_rand_pool_free(VNR_RAND_POOL *pool);
const unsigned char *vnr_rand_pool_buffer(VNR_RAND_POOL *pool);
size_t vnr_rand_pool_length(VNR_RAND_POOL *pool);
size_t vnr_rand_pool_entropy(VNR_RAND_POOL *pool);
unsigned char *vnr_rand_pool_detach(VNR_RAND_POOL *pool);
void vnr_rand_pool_reattach(VNR_RAND_POOL *pool, unsigned char *buffer);
// The entropy once the goal and the minimum length are reached, else 0.
size_t vnr_rand_pool_entropy_available(VNR_RAND_POOL *pool);
size_t vnr_rand_pool_entropy_needed(VNR_RAND_POOL *pool);
size_t vnr_rand_pool_bytes_remaining(VNR_RAND_POOL *pool);
// Bytes a source must add to reach the goal when each byte is worth
// 8 / entropy_factor bits; the pool is grown to hold them.  0 on failure.
size_t vnr_rand_pool_bytes_needed(VNR_RAND_POOL *pool, unsigned int entropy_factor);
int vnr_rand_pool_add(VNR_RAND_POOL *pool, const unsigned char *buffer, size_t len, size_t entropy);
unsigned char *vnr_rand_pool_add_begin(VNR_RAND_POOL *pool, size_t len);
int vnr_rand_pool_add_end(VNR_RAND_POOL *pool, size_t len, size_t entropy);
int vnr_rand_pool_adin_mix_in(VNR_RAND_POOL *pool, const unsigned char *adin, size_t adin_len);

// ---- the platform entropy and nonce sources (rand_timer.cpp) ----
// Through the calling task's timer.device requests (internal/time.h).
int vnr_entropy_source_ready(void);
size_t vnr_entropy_from_timer(VNR_RAND_POOL *pool);
int vnr_nonce_from_task(VNR_RAND_POOL *pool);
void vnr_entropy_cleanup(void);
void vnr_entropy_keep_open(int keep);

// ---- seed callbacks of the core (the library context first) ----
size_t vnr_rand_get_entropy(VNR_LIB_CTX *ctx, unsigned char **pout, int entropy, size_t min_len, size_t max_len);
size_t vnr_rand_get_user_entropy(VNR_LIB_CTX *ctx, unsigned char **pout, int entropy, size_t min_len,
                                 size_t max_len);
void vnr_rand_cleanup_entropy(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);
void vnr_rand_cleanup_user_entropy(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);
size_t vnr_rand_get_nonce(VNR_LIB_CTX *ctx, unsigned char **pout, size_t min_len, size_t max_len, const void *salt,
                          size_t salt_len);
size_t vnr_rand_get_user_nonce(VNR_LIB_CTX *ctx, unsigned char **pout, size_t min_len, size_t max_len,
                               const void *salt, size_t salt_len);
void vnr_rand_cleanup_nonce(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);
void vnr_rand_cleanup_user_nonce(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len);

// ---- uniform numbers ----
// A number in [0, upper) from the calling task's public generator; *err is
// set to 1 on failure (and for an empty range, upper 0), else left alone.
uint32_t vnr_rand_uniform_uint32(VNR_LIB_CTX *ctx, uint32_t upper, int *err);
// A number in [lower, upper); *err set to 1 when the range is empty.
uint32_t vnr_rand_range_uint32(VNR_LIB_CTX *ctx, uint32_t lower, uint32_t upper, int *err);

// ---- the context's random part ----
void *vnr_rand_ctx_new(VNR_LIB_CTX *ctx);
void vnr_rand_ctx_free(void *part);
// The DRBG nonce record of a context (part 6).
void *vnr_rand_drbg_lock_new(VNR_LIB_CTX *ctx);
void vnr_rand_drbg_lock_free(void *part);
EVP_RAND_CTX *vnr_rand_get0_seed_noncreating(VNR_LIB_CTX *ctx);
int vnr_rand_check_random_provider_on_load(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov);
int vnr_rand_check_random_provider_on_unload(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov);
void vnr_rand_cleanup_int(void);
int vnr_random_add_conf_module(void);

// The DRBG nonce record of a library context: a lock and a counter.
struct PROV_DRBG_NONCE_GLOBAL {
    VNR_LOCK *lock;
    int nonce_count;
};

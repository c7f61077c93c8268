// Stand-in for crypto/rand: the random layer's entropy pool as the platform
// entropy source fills it, the private random bytes the transports ask for
// (none yet: the request fails), and the public and private bytes of a
// library context that the big numbers draw (from the platform entropy
// source).  The random layer replaces
// crypto/standin/rand.cpp and this header with its own.
#pragma once

#include "dravik/core.h"
#include "dravik/engine.h"

#include <cstddef>

typedef struct vnr_lib_ctx_st VNR_LIB_CTX;

extern "C" {
// Private random bytes: 1 on success, 0 when there is no generator.
int RAND_priv_bytes(unsigned char *buf, int num);
// num bytes from the calling task's public (private) generator of the
// library context (null: the default) at the given strength (0: the
// generator's default); 1 on success, 0 or less on failure.  Weak, so that a
// test program can give its own source.
int RAND_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength);
int RAND_priv_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength);
// The built-in random method record the engines hand out.
const RAND_METHOD *RAND_builtin_method(void);
}

typedef struct vnr_rand_pool_st VNR_RAND_POOL;

// Bytes still needed to reach the pool's goal when each byte is credited
// with 8 / entropy_factor bits; 0 when the goal is met.
size_t vnr_rand_pool_bytes_needed(VNR_RAND_POOL *pool, unsigned int entropy_factor);
// Room for len bytes at the end of the pool, or NULL.
unsigned char *vnr_rand_pool_add_begin(VNR_RAND_POOL *pool, size_t len);
// Commits len bytes written after add_begin with the given entropy (bits).
int vnr_rand_pool_add_end(VNR_RAND_POOL *pool, size_t len, size_t entropy);
int vnr_rand_pool_add(VNR_RAND_POOL *pool, const unsigned char *buffer, size_t len, size_t entropy);
// The entropy the pool holds once its goal is met, else 0.
size_t vnr_rand_pool_entropy_available(VNR_RAND_POOL *pool);

// Making and reading a pool.
VNR_RAND_POOL *vnr_rand_pool_new(int entropy_requested, int secure, size_t min_len, size_t max_len);
void vnr_rand_pool_free(VNR_RAND_POOL *pool);
size_t vnr_rand_pool_length(VNR_RAND_POOL *pool);
const unsigned char *vnr_rand_pool_buffer(VNR_RAND_POOL *pool);
size_t vnr_rand_pool_entropy(VNR_RAND_POOL *pool);

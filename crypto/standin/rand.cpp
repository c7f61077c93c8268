// Stand-in for crypto/rand (see internal/standin/rand.h): the entropy pool,
// so that the platform entropy source can be built and tested before the
// random layer exists, the private random bytes of the transports (every
// request fails, so nothing relies on bytes that are not random), the public
// and private bytes of a library context (the big numbers, the cipher front
// end's random keys: taken straight from the platform
// entropy source, no generator between), the built-in random method
// record of the engines, the random layer's shutdown step and its
// configuration module "random" (an init that accepts the section and
// changes nothing).
//
// Owner: crypto/rand/

#include "dravik/engine.h"
#include "internal/conf.h"
#include "internal/init_hooks.h"
#include "internal/mem.h"
#include "internal/standin/rand.h"
#include "internal/time.h"

#include <cstring>

struct vnr_rand_pool_st {
    unsigned char *buffer;
    size_t len;
    size_t alloc_len;
    size_t min_len;
    size_t max_len;
    size_t entropy;
    size_t entropy_requested;
};

namespace {

bool pool_reserve(VNR_RAND_POOL *pool, size_t extra) {
    if (extra > pool->max_len - pool->len) return false;
    size_t need = pool->len + extra;
    if (need <= pool->alloc_len) return true;
    size_t n = pool->alloc_len ? pool->alloc_len : 64;
    while (n < need) n = n > pool->max_len / 2 ? pool->max_len : n * 2;
    auto *b = static_cast<unsigned char *>(VNR_zalloc(n));
    if (!b) return false;
    if (pool->buffer) {
        std::memcpy(b, pool->buffer, pool->len);
        VNR_clear_free(pool->buffer, pool->alloc_len);
    }
    pool->buffer = b;
    pool->alloc_len = n;
    return true;
}

}  // namespace

__attribute__((weak)) VNR_RAND_POOL *vnr_rand_pool_new(int entropy_requested, int, size_t min_len,
                                                       size_t max_len) {
    if (entropy_requested < 0 || max_len < min_len) return nullptr;
    auto *pool = static_cast<VNR_RAND_POOL *>(VNR_zalloc(sizeof(VNR_RAND_POOL)));
    if (!pool) return nullptr;
    pool->min_len = min_len;
    pool->max_len = max_len;
    pool->entropy_requested = static_cast<size_t>(entropy_requested);
    return pool;
}

__attribute__((weak)) void vnr_rand_pool_free(VNR_RAND_POOL *pool) {
    if (!pool) return;
    if (pool->buffer) VNR_clear_free(pool->buffer, pool->alloc_len);
    VNR_free(pool);
}

__attribute__((weak)) size_t vnr_rand_pool_length(VNR_RAND_POOL *pool) { return pool->len; }
__attribute__((weak)) const unsigned char *vnr_rand_pool_buffer(VNR_RAND_POOL *pool) { return pool->buffer; }
__attribute__((weak)) size_t vnr_rand_pool_entropy(VNR_RAND_POOL *pool) { return pool->entropy; }

__attribute__((weak)) size_t vnr_rand_pool_bytes_needed(VNR_RAND_POOL *pool, unsigned int entropy_factor) {
    if (!pool || entropy_factor == 0 || pool->entropy >= pool->entropy_requested) return 0;
    size_t bits = pool->entropy_requested - pool->entropy;
    size_t bytes = (bits * entropy_factor + 7) / 8;
    if (pool->len + bytes < pool->min_len) bytes = pool->min_len - pool->len;
    if (bytes > pool->max_len - pool->len) bytes = pool->max_len - pool->len;
    return bytes;
}

__attribute__((weak)) unsigned char *vnr_rand_pool_add_begin(VNR_RAND_POOL *pool, size_t len) {
    if (!pool || len == 0 || !pool_reserve(pool, len)) return nullptr;
    return pool->buffer + pool->len;
}

__attribute__((weak)) int vnr_rand_pool_add_end(VNR_RAND_POOL *pool, size_t len, size_t entropy) {
    if (len > pool->alloc_len - pool->len) return 0;
    pool->len += len;
    pool->entropy += entropy;
    return 1;
}

__attribute__((weak)) int vnr_rand_pool_add(VNR_RAND_POOL *pool, const unsigned char *buffer, size_t len,
                                            size_t entropy) {
    if (len == 0) return 1;
    unsigned char *room = vnr_rand_pool_add_begin(pool, len);
    if (!room) return 0;
    std::memcpy(room, buffer, len);
    return vnr_rand_pool_add_end(pool, len, entropy);
}

__attribute__((weak)) size_t vnr_rand_pool_entropy_available(VNR_RAND_POOL *pool) {
    return pool && pool->entropy >= pool->entropy_requested ? pool->entropy : 0;
}

namespace {

// Bytes straight from the platform entropy source, 256 at a time.
int draw_entropy(unsigned char *buf, size_t num) {
    constexpr size_t kChunk = 256;
    while (num > 0) {
        size_t n = num < kChunk ? num : kChunk;
        VNR_RAND_POOL *pool = vnr_rand_pool_new(static_cast<int>(n * 8), 0, n, n);
        if (!pool) return 0;
        vnr_entropy_from_timer(pool);
        bool ok = vnr_rand_pool_length(pool) >= n && vnr_rand_pool_entropy(pool) >= n * 8;
        if (ok) std::memcpy(buf, vnr_rand_pool_buffer(pool), n);
        vnr_rand_pool_free(pool);
        if (!ok) return 0;
        buf += n;
        num -= n;
    }
    return 1;
}

}  // namespace

extern "C" {

__attribute__((weak)) int RAND_priv_bytes(unsigned char *, int) { return 0; }

__attribute__((weak)) int RAND_bytes_ex(VNR_LIB_CTX *, unsigned char *buf, size_t num, unsigned int) {
    return draw_entropy(buf, num);
}

__attribute__((weak)) int RAND_priv_bytes_ex(VNR_LIB_CTX *, unsigned char *buf, size_t num, unsigned int) {
    return draw_entropy(buf, num);
}

}  // extern "C"

struct rand_meth_st {
    const char *name;
};

namespace {

constexpr rand_meth_st kRandBuiltin = {"built-in random method"};

int random_module_init(CONF_MODULE_INSTANCE *, const CONF *) { return 1; }

}  // namespace

extern "C" const RAND_METHOD *RAND_builtin_method(void) { return &kRandBuiltin; }

void vnr_rand_cleanup(void) {}

__attribute__((weak)) int vnr_random_add_conf_module(void) {
    return CONF_module_add("random", random_module_init, nullptr);
}

// The entropy pool: a growable buffer with an entropy account that the
// platform entropy source writes into; the seed callbacks the core offers to
// providers (entropy and nonces from the platform source or from the
// library context's seed source); and uniform random numbers without
// modulo bias.

#include "internal/rand.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/evp_rand.h"
#include "internal/mem.h"
#include "internal/time.h"

#include <cstring>

// Collects random bytes in a buffer together with a running estimate of the entropy they hold. A
// source asks vnr_rand_pool_bytes_needed how much to deliver, then either copies bytes in with one
// call or writes them in place between add_begin and add_end. The seed callbacks build a pool, let
// the platform fill it, detach the buffer for the provider and free the rest; the matching cleanup
// callback later wipes and frees that buffer. A pool has no lock, so only one task may use it at a
// time.
struct vnr_rand_pool_st {
    unsigned char *buffer;
    // Bytes committed so far. Neither alloc_len nor max_len may be exceeded, because the free
    // space is computed by unsigned subtraction.
    size_t len;
    // Set when the buffer belongs to the caller: it is then neither grown nor freed.
    int attached;
    int secure;
    size_t min_len;
    size_t max_len;
    size_t alloc_len;
    // Counted in bits, whereas the lengths are in bytes.
    size_t entropy;
    size_t entropy_requested;
};

namespace {

constexpr size_t kMinAllocSecure = 16;
constexpr size_t kMinAllocPlain = 48;

unsigned char *pool_alloc(size_t n, int secure) {
    void *p = secure ? CRYPTO_secheap_alloc_zeroed(n, VNR_ERR_FILE, __LINE__) : VNR_zalloc(n);
    return static_cast<unsigned char *>(p);
}

// Both n and secure must match the allocation, so that the whole buffer is wiped and returns to
// the heap it came from.
void pool_dealloc(unsigned char *p, size_t n, int secure) {
    if (secure)
        CRYPTO_secheap_dealloc_wiped(p, n, VNR_ERR_FILE, __LINE__);
    else
        VNR_clear_free(p, n);
}

bool pool_grow(VNR_RAND_POOL *pool, size_t len) {
    if (len <= pool->alloc_len - pool->len) return true;
    if (pool->attached || len > pool->max_len - pool->len) {
        VNR_RAISE_RETURN(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, false);
    }
    // Doubling happens only below half the maximum, so the size can neither overflow nor pass
    // max_len. With max_len 100, a buffer of 48 grows to 96 and then to 100.
    size_t limit = pool->max_len / 2;
    size_t newlen = pool->alloc_len;
    do
        newlen = newlen < limit ? newlen * 2 : pool->max_len;
    while (newlen < pool->len + len);
    unsigned char *p = pool_alloc(newlen, pool->secure);
    if (!p) return false;
    std::memcpy(p, pool->buffer, pool->len);
    // The old buffer is wiped and freed, so a pointer obtained earlier from add_begin or
    // vnr_rand_pool_buffer is no longer valid after growth.
    pool_dealloc(pool->buffer, pool->alloc_len, pool->secure);
    pool->buffer = p;
    pool->alloc_len = newlen;
    return true;
}

}  // namespace

VNR_RAND_POOL *vnr_rand_pool_new(int entropy_requested, int secure, size_t min_len, size_t max_len) {
    auto *pool = static_cast<VNR_RAND_POOL *>(VNR_zalloc(sizeof(VNR_RAND_POOL)));
    if (!pool) return nullptr;
    size_t min_alloc = secure ? kMinAllocSecure : kMinAllocPlain;
    pool->min_len = min_len;
    pool->max_len = max_len > VNR_RAND_POOL_MAX_LENGTH ? VNR_RAND_POOL_MAX_LENGTH : max_len;
    pool->alloc_len = min_len < min_alloc ? min_alloc : min_len;
    if (pool->alloc_len > pool->max_len) pool->alloc_len = pool->max_len;
    // At least one byte is allocated even for an empty pool, because a null buffer elsewhere means
    // that it has been detached.
    pool->buffer = pool_alloc(pool->alloc_len > 0 ? pool->alloc_len : 1, secure);
    if (!pool->buffer) {
        VNR_free(pool);
        return nullptr;
    }
    pool->secure = secure;
    pool->entropy_requested = entropy_requested > 0 ? static_cast<size_t>(entropy_requested) : 0;
    return pool;
}

VNR_RAND_POOL *vnr_rand_pool_attach(const unsigned char *buffer, size_t len, size_t entropy) {
    auto *pool = static_cast<VNR_RAND_POOL *>(VNR_zalloc(sizeof(VNR_RAND_POOL)));
    if (!pool) return nullptr;
    pool->buffer = const_cast<unsigned char *>(buffer);
    // The pool starts out full, so no bytes can be added to it.
    pool->len = pool->min_len = pool->max_len = pool->alloc_len = len;
    pool->attached = 1;
    pool->entropy = entropy;
    return pool;
}

void vnr_rand_pool_free(VNR_RAND_POOL *pool) {
    if (!pool) return;
    if (!pool->attached && pool->buffer) pool_dealloc(pool->buffer, pool->alloc_len, pool->secure);
    VNR_free(pool);
}

const unsigned char *vnr_rand_pool_buffer(VNR_RAND_POOL *pool) { return pool->buffer; }
size_t vnr_rand_pool_length(VNR_RAND_POOL *pool) { return pool->len; }
size_t vnr_rand_pool_entropy(VNR_RAND_POOL *pool) { return pool->entropy; }

// Ownership of the buffer passes to the caller. The length stays, because vnr_rand_pool_reattach
// needs it for wiping, and vnr_rand_pool_free skips the null buffer.
unsigned char *vnr_rand_pool_detach(VNR_RAND_POOL *pool) {
    unsigned char *b = pool->buffer;
    pool->buffer = nullptr;
    pool->entropy = 0;
    return b;
}

// Expects the buffer detached before. Its contents are wiped and the pool starts again from empty.
void vnr_rand_pool_reattach(VNR_RAND_POOL *pool, unsigned char *buffer) {
    pool->buffer = buffer;
    VELNOR_wipe(pool->buffer, pool->len);
    pool->len = 0;
}

size_t vnr_rand_pool_entropy_available(VNR_RAND_POOL *pool) {
    // All or nothing: 200 bits gathered out of 256 requested report 0, as does a pool still
    // shorter than min_len.
    if (pool->entropy < pool->entropy_requested || pool->len < pool->min_len) return 0;
    return pool->entropy;
}

size_t vnr_rand_pool_entropy_needed(VNR_RAND_POOL *pool) {
    return pool->entropy < pool->entropy_requested ? pool->entropy_requested - pool->entropy : 0;
}

size_t vnr_rand_pool_bytes_remaining(VNR_RAND_POOL *pool) { return pool->max_len - pool->len; }

size_t vnr_rand_pool_bytes_needed(VNR_RAND_POOL *pool, unsigned int entropy_factor) {
    if (entropy_factor == 0) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE, 0);
    size_t entropy_needed = vnr_rand_pool_entropy_needed(pool);
    // At most 12288 bytes of 8 bits each are ever asked for: the product
    // fits 32 bits for any factor a source uses; a larger one is refused.
    if (entropy_needed > (SIZE_MAX - 7) / entropy_factor) {
        VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE, 0);
    }
    // The factor says how many bits of data carry one bit of entropy, and the result is rounded
    // up. For 256 bits, factor 1 gives 32 bytes and factor 2 gives 64.
    size_t bytes_needed = (entropy_needed * entropy_factor + 7) / 8;
    if (bytes_needed > pool->max_len - pool->len) {
        VNR_RAISE_DATA(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW,
                       "entropy_factor=%u, entropy_needed=%zu, bytes_needed=%zu,pool->max_len=%zu, pool->len=%zu",
                       entropy_factor, entropy_needed, bytes_needed, pool->max_len, pool->len);
        return 0;
    }
    // The minimum length counts even when less would satisfy the entropy: 128 bits at factor 1
    // need 16 bytes, but an empty pool with min_len 32 asks for 32.
    if (pool->len < pool->min_len && bytes_needed < pool->min_len - pool->len)
        bytes_needed = pool->min_len - pool->len;
    // Room is made now, so that an add_begin for this many bytes needs no further allocation.
    if (!pool_grow(pool, bytes_needed)) {
        // The pool is unusable from now on.
        pool->max_len = pool->len = 0;
        return 0;
    }
    return bytes_needed;
}

int vnr_rand_pool_add(VNR_RAND_POOL *pool, const unsigned char *buffer, size_t len, size_t entropy) {
    if (len > pool->max_len - pool->len) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ENTROPY_INPUT_TOO_LONG, 0);
    // A null buffer means that the pool is detached.
    if (!pool->buffer) VNR_RAISE_RETURN(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, 0);
    if (len == 0) return 1;
    if (buffer == pool->buffer + pool->len && pool->len < pool->alloc_len) {
        // Bytes written through add_begin are committed with add_end.
        VNR_RAISE_RETURN(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, 0);
    }
    if (!pool_grow(pool, len)) return 0;
    std::memcpy(pool->buffer + pool->len, buffer, len);
    pool->len += len;
    // The estimate is taken from the caller as given; data such as a salt is added with 0.
    pool->entropy += entropy;
    return 1;
}

// Returns the free space without counting it. The bytes join the pool only when
// vnr_rand_pool_add_end is called, and no other addition may come between.
unsigned char *vnr_rand_pool_add_begin(VNR_RAND_POOL *pool, size_t len) {
    if (len == 0) return nullptr;
    if (len > pool->max_len - pool->len) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW, nullptr);
    if (!pool->buffer) VNR_RAISE_RETURN(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, nullptr);
    if (!pool_grow(pool, len)) return nullptr;
    return pool->buffer + pool->len;
}

int vnr_rand_pool_add_end(VNR_RAND_POOL *pool, size_t len, size_t entropy) {
    // Checked against the allocated size, not max_len, because the bytes have already been written
    // into the existing buffer.
    if (len > pool->alloc_len - pool->len) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_RANDOM_POOL_OVERFLOW, 0);
    if (len > 0) {
        pool->len += len;
        pool->entropy += entropy;
    }
    return 1;
}

int vnr_rand_pool_adin_mix_in(VNR_RAND_POOL *pool, const unsigned char *adin, size_t adin_len) {
    if (!adin || adin_len == 0) return 1;
    if (!pool->buffer) VNR_RAISE_RETURN(ERR_LIB_RAND, ERR_R_INTERNAL_ERROR, 0);
    if (pool->len == 0) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_RANDOM_POOL_IS_EMPTY, 0);
    // The input is folded over the pool in a circle: with 4 pool bytes and 6 input bytes, the last
    // two land on bytes 0 and 1. Length and entropy stay the same.
    for (size_t i = 0, j = 0; i < adin_len; ++i) {
        pool->buffer[j] ^= adin[i];
        if (++j >= pool->len) j = 0;
    }
    return 1;
}

// ---- seed callbacks --------------------------------------------------------

size_t vnr_rand_get_entropy(VNR_LIB_CTX *, unsigned char **pout, int entropy, size_t min_len, size_t max_len) {
    VNR_RAND_POOL *pool = vnr_rand_pool_new(entropy, 1, min_len, max_len);
    if (!pool) VNR_RAISE_RETURN(ERR_LIB_RAND, ERR_R_RAND_LIB, 0);
    size_t ret = 0;
    // On failure the result is 0, *pout is not written, and the pool still owns and wipes its
    // buffer.
    if (vnr_entropy_from_timer(pool) > 0) {
        ret = vnr_rand_pool_length(pool);
        *pout = vnr_rand_pool_detach(pool);
    }
    vnr_rand_pool_free(pool);
    return ret;
}

void vnr_rand_cleanup_entropy(VNR_LIB_CTX *, unsigned char *buf, size_t len) {
    // Matches the secure pool made in vnr_rand_get_entropy.
    CRYPTO_secheap_dealloc_wiped(buf, len, VNR_ERR_FILE, __LINE__);
}

size_t vnr_rand_get_user_entropy(VNR_LIB_CTX *ctx, unsigned char **pout, int entropy, size_t min_len,
                                 size_t max_len) {
    EVP_RAND_CTX *rng = vnr_rand_get0_seed_noncreating(ctx);
    // The context's seed source comes first if it can hand out seeds; otherwise the platform
    // source is used.
    if (rng && evp_rand_can_seed(rng))
        return evp_rand_get_seed(rng, pout, entropy, min_len, max_len, 0, nullptr, 0);
    return vnr_rand_get_entropy(ctx, pout, entropy, min_len, max_len);
}

void vnr_rand_cleanup_user_entropy(VNR_LIB_CTX *ctx, unsigned char *buf, size_t len) {
    EVP_RAND_CTX *rng = vnr_rand_get0_seed_noncreating(ctx);
    // Makes the same choice as vnr_rand_get_user_entropy, because a buffer has to go back to
    // whichever source supplied it.
    if (rng && evp_rand_can_seed(rng))
        evp_rand_clear_seed(rng, buf, len);
    else
        CRYPTO_secheap_dealloc_wiped(buf, len, VNR_ERR_FILE, __LINE__);
}

size_t vnr_rand_get_nonce(VNR_LIB_CTX *, unsigned char **pout, size_t min_len, size_t max_len, const void *salt,
                          size_t salt_len) {
    // A nonce must be distinct rather than secret, so no entropy is requested and the plain heap
    // is used, as vnr_rand_cleanup_nonce expects.
    VNR_RAND_POOL *pool = vnr_rand_pool_new(0, 0, min_len, max_len);
    if (!pool) VNR_RAISE_RETURN(ERR_LIB_RAND, ERR_R_RAND_LIB, 0);
    size_t ret = 0;
    if (vnr_nonce_from_task(pool) &&
        (!salt || vnr_rand_pool_add(pool, static_cast<const unsigned char *>(salt), salt_len, 0))) {
        ret = vnr_rand_pool_length(pool);
        *pout = vnr_rand_pool_detach(pool);
    }
    vnr_rand_pool_free(pool);
    return ret;
}

size_t vnr_rand_get_user_nonce(VNR_LIB_CTX *ctx, unsigned char **pout, size_t min_len, size_t max_len,
                               const void *salt, size_t salt_len) {
    EVP_RAND_CTX *rng = vnr_rand_get0_seed_noncreating(ctx);
    if (!rng) return vnr_rand_get_nonce(ctx, pout, min_len, max_len, salt, salt_len);
    // A length of 0 is the failure result: no buffer goes with it.
    if (min_len == 0) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_TOO_LITTLE_NONCE_REQUESTED, 0);
    auto *buf = static_cast<unsigned char *>(VNR_zalloc(min_len));
    if (!buf) return 0;
    // Exactly min_len bytes are drawn, with the salt as additional input; max_len plays no part
    // here.
    if (!EVP_RAND_generate(rng, buf, min_len, 0, 0, static_cast<const unsigned char *>(salt), salt_len)) {
        VNR_clear_free(buf, min_len);
        return 0;
    }
    *pout = buf;
    return min_len;
}

void vnr_rand_cleanup_nonce(VNR_LIB_CTX *, unsigned char *buf, size_t len) { VNR_clear_free(buf, len); }
void vnr_rand_cleanup_user_nonce(VNR_LIB_CTX *, unsigned char *buf, size_t len) { VNR_clear_free(buf, len); }

// ---- uniform numbers ---------------------------------------------------------

// Lemire's multiply-and-shift with the fraction extended until no carry can
// reach the integer part: upper * r / 2^32 for a 32-bit r, exactly uniform.
uint32_t vnr_rand_uniform_uint32(VNR_LIB_CTX *ctx, uint32_t upper, int *err) {
    if (upper == 0) {
        // An empty range has no number in it: a failure the caller sees.
        *err = 1;
        return 0;
    }
    // Zero is the only possible result, so no random bytes are spent. *err is written only on
    // failure, so callers must clear it beforehand.
    if (upper == 1) return 0;
    uint32_t rand_word;
    if (RAND_bytes_ex(ctx, reinterpret_cast<unsigned char *>(&rand_word), sizeof rand_word, 0) <= 0) {
        *err = 1;
        return 0;
    }
    uint64_t prod = static_cast<uint64_t>(upper) * rand_word;
    auto i = static_cast<uint32_t>(prod >> 32);
    auto f = static_cast<uint32_t>(prod);
    // Further random bits can add at most upper - 1 to the fraction, so no carry is possible here.
    // For upper 6 and word 0x80000000 the product is 3 * 2^32, which gives 3.
    if (f <= 0u - upper) return i;
    for (int j = 0; j < 10; ++j) {
        if (RAND_bytes_ex(ctx, reinterpret_cast<unsigned char *>(&rand_word), sizeof rand_word, 0) <= 0) {
            *err = 1;
            return 0;
        }
        prod = static_cast<uint64_t>(upper) * rand_word;
        auto f2 = static_cast<uint32_t>(prod >> 32);
        f += f2;
        // The sum wrapped, so the carry raises the result. It stays below upper, because the
        // largest possible i always returns at the test before the loop.
        if (f < f2) return i + 1;
        // Only a fraction of all ones could still be tipped over by the next word; then the low
        // half is carried into another round.
        if (f != 0xFFFFFFFFu) return i;
        f = static_cast<uint32_t>(prod);
    }
    return i;
}

uint32_t vnr_rand_range_uint32(VNR_LIB_CTX *ctx, uint32_t lower, uint32_t upper, int *err) {
    if (lower >= upper) {
        *err = 1;
        return 0;
    }
    // The upper bound is excluded: 10 and 13 give 10, 11 or 12. If the draw fails the result is
    // lower, so *err must be checked.
    return lower + vnr_rand_uniform_uint32(ctx, upper - lower, err);
}

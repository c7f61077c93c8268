// SEED-SRC, the library's seed source: fresh bytes from the platform
// entropy source (timer.device readings) for every request; and TEST-RAND,
// a deterministic generator for tests that serves bytes loaded as
// parameters, or an xorshift sequence from a fixed start.

#include "drbg_local.h"

#include "dravik/err.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rand.h"
#include "internal/time.h"
#include "prov/proverr.h"
#include "tables/rands.h"

#include <cstring>

namespace {

// ---- SEED-SRC --------------------------------------------------------------

struct PROV_SEED_SRC {
    void *provctx;
    int state;
};

// Being the end of a seeding chain, the source refuses a parent instead of ignoring it. The zeroed
// record owns nothing else, so seed_src_free only has to release the record.
void *seed_src_new(void *provctx, void *parent, const VNR_DISPATCH *) {
    if (parent) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_SEED_SOURCES_MUST_NOT_HAVE_A_PARENT, nullptr);
    auto *s = static_cast<PROV_SEED_SRC *>(VNR_zalloc(sizeof(PROV_SEED_SRC)));
    if (!s) return nullptr;
    s->provctx = provctx;
    s->state = DRBG_UNINITIALISED;
    return s;
}

void seed_src_free(void *vseed) { VNR_free(vseed); }

// Strength, personalisation and parameters are all ignored. The call only sets the state that
// generate and reseed check before they do anything.
int seed_src_instantiate(void *vseed, unsigned int, int, const unsigned char *, size_t, const VNR_PARAM[]) {
    static_cast<PROV_SEED_SRC *>(vseed)->state = DRBG_READY;
    return 1;
}

int seed_src_uninstantiate(void *vseed) {
    static_cast<PROV_SEED_SRC *>(vseed)->state = DRBG_UNINITIALISED;
    return 1;
}

// Raises the reason that matches the state and returns 0, so callers can return its result
// directly. A state other than DRBG_ERROR is reported as not instantiated.
int state_error(int state) {
    VNR_RAISE_RETURN(ERR_LIB_PROV, state == DRBG_ERROR ? PROV_R_IN_ERROR_STATE : PROV_R_NOT_INSTANTIATED, 0);
}

int seed_src_generate(void *vseed, unsigned char *out, size_t outlen, unsigned int strength, int,
                      const unsigned char *adin, size_t adin_len) {
    auto *s = static_cast<PROV_SEED_SRC *>(vseed);
    if (s->state != DRBG_READY) return state_error(s->state);
    // Minimum and maximum length are both outlen, which ties the pool's size to the output buffer
    // that the copy below fills by the pool's own length.
    VNR_RAND_POOL *pool = vnr_rand_pool_new(static_cast<int>(strength), 1, outlen, outlen);
    if (!pool) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RAND_LIB, 0);
    size_t entropy_available = vnr_entropy_from_timer(pool);
    if (entropy_available > 0) {
        // The additional input has to go in before the copy, or it would not affect the bytes
        // handed out.
        if (!vnr_rand_pool_adin_mix_in(pool, adin, adin_len)) {
            vnr_rand_pool_free(pool);
            return 0;
        }
        std::memcpy(out, vnr_rand_pool_buffer(pool), vnr_rand_pool_length(pool));
    }
    vnr_rand_pool_free(pool);
    // When the timer yields nothing, the result is 0 and out has not been written, so the caller
    // must not use the buffer.
    return entropy_available > 0;
}

// There is no internal state to refresh, since each generate gathers anew. Supplied entropy and
// additional input are dropped, and only the state decides the result.
int seed_src_reseed(void *vseed, int, const unsigned char *, size_t, const unsigned char *, size_t) {
    auto *s = static_cast<PROV_SEED_SRC *>(vseed);
    if (s->state != DRBG_READY) return state_error(s->state);
    return 1;
}

// The seed source's readable parameters (list 1) and the test generator's
// readable (list 1) and settable (list 2) ones.
constexpr unsigned int kGet = 1, kSet = 2;
enum class src_p { state, test_entropy, test_nonce, strength, max_request, generate };
// A row marked kGet | kSet appears in both lists made from this table. The test entropy and nonce
// are settable only, so they are not offered for reading back, while the state is readable only.
constexpr vnr::param_desc<src_p> kSrcDesc[] = {
    vnr::sized(vnr::pd(src_p::state, "state", VNR_PARAM_INTEGER, kGet), sizeof(int)),
    vnr::pd(src_p::test_entropy, "test_entropy", VNR_PARAM_OCTET_STRING, kSet),
    vnr::pd(src_p::test_nonce, "test_nonce", VNR_PARAM_OCTET_STRING, kSet),
    vnr::sized(vnr::pd(src_p::strength, "strength", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet), 4),
    vnr::sized(vnr::pd(src_p::max_request, "max_request", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet), 4),
    vnr::sized(vnr::pd(src_p::generate, "generate", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet), 4),
};
static_assert(vnr::param_table_ok(kSrcDesc));
// The seed source's: the first three readable ones.
enum class seed_p { state, strength, max_request };
constexpr vnr::param_desc<seed_p> kSeedDesc[] = {
    vnr::sized(vnr::pd(seed_p::state, "state", VNR_PARAM_INTEGER), sizeof(int)),
    vnr::sized(vnr::pd(seed_p::strength, "strength", VNR_PARAM_UNSIGNED_INTEGER), 4),
    vnr::sized(vnr::pd(seed_p::max_request, "max_request", VNR_PARAM_UNSIGNED_INTEGER), 4),
};
static_assert(vnr::param_table_ok(kSeedDesc));

// Only the state comes from the context; strength and request limit are constants. A parameter the
// caller did not ask for gives a null entry and is skipped.
int seed_src_get_ctx_params(void *vseed, VNR_PARAM params[]) {
    auto *s = static_cast<PROV_SEED_SRC *>(vseed);
    const auto f = vnr::pick(params, kSeedDesc);
    VNR_PARAM *p;
    if ((p = f[seed_p::state]) && !VNR_PARAM_set_int(p, s->state)) return 0;
    if ((p = f[seed_p::strength]) && !VNR_PARAM_set_int(p, 1024)) return 0;
    if ((p = f[seed_p::max_request]) && !VNR_PARAM_set_size_t(p, 128)) return 0;
    return 1;
}

constexpr auto kSeedGettable = vnr::param_list<kSeedDesc>();
const VNR_PARAM *seed_src_gettable_ctx_params(void *, void *) { return kSeedGettable.data(); }

int seed_src_verify_zeroization(void *) { return 1; }
// Locking calls succeed without a lock: generate and get_seed gather into a pool local to the
// call, and the context keeps only its provider pointer and state.
int seed_src_enable_locking(void *) { return 1; }
int seed_src_lock(void *) { return 1; }
void seed_src_unlock(void *) {}

// Works without looking at the context, so unlike generate it does not require instantiation. On
// success the buffer passes to the caller, who gives it back through seed_clear_seed; on failure
// *pout is left unwritten.
size_t seed_get_seed(void *, unsigned char **pout, int entropy, size_t min_len, size_t max_len, int,
                     const unsigned char *adin, size_t adin_len) {
    VNR_RAND_POOL *pool = vnr_rand_pool_new(entropy, 1, min_len, max_len);
    if (!pool) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_RAND_LIB, 0);
    if (vnr_entropy_from_timer(pool) > 0 && vnr_rand_pool_adin_mix_in(pool, adin, adin_len)) {
        // The length is read while the pool still holds the buffer. After the detach, freeing the
        // pool no longer touches the bytes the caller received.
        size_t ret = vnr_rand_pool_length(pool);
        *pout = vnr_rand_pool_detach(pool);
        vnr_rand_pool_free(pool);
        return ret;
    }
    // Reached both when the timer gives no entropy and when the additional input cannot be mixed
    // in, so this error does not tell the two apart.
    VNR_RAISE(ERR_LIB_PROV, PROV_R_ENTROPY_SOURCE_STRENGTH_TOO_WEAK);
    vnr_rand_pool_free(pool);
    return 0;
}

// outlen must be the length seed_get_seed returned, as it sets how much is wiped.
void seed_clear_seed(void *, unsigned char *out, size_t outlen) {
    CRYPTO_secheap_dealloc_wiped(out, outlen, VNR_ERR_FILE, __LINE__);
}

// ---- TEST-RAND -------------------------------------------------------------

constexpr uint32_t kXorshiftStart = 221953166;

// The entropy and nonce buffers are owned copies, replaced through vnr_drbg_take_octets.
// entropy_pos counts the bytes already served and stays at or below entropy_len. A non-zero
// generate selects the xorshift sequence over the loaded bytes. The lock is null until locking is
// enabled.
struct PROV_TEST_RNG {
    void *provctx;
    unsigned int generate;
    int state;
    unsigned int strength;
    size_t max_request;
    unsigned char *entropy, *nonce;
    size_t entropy_len, entropy_pos, nonce_len;
    VNR_LOCK *lock;
    uint32_t seed;
};

// Advances the 32-bit state by one step and returns its low byte. From state 1 the shifts give
// 0x2001, 0x2001 and 0x42021, so the byte is 0x21. A zero state would stay zero for ever, hence
// the non-zero start.
unsigned char xorshift_byte(PROV_TEST_RNG *t) {
    uint32_t n = t->seed;
    n ^= n << 13;
    n ^= n >> 17;
    n ^= n << 5;
    t->seed = n;
    return static_cast<unsigned char>(n);
}

// A parent is accepted but not used. Strength starts at 0 from the zeroed allocation, so a request
// for any higher strength fails until the parameter is set.
void *test_rng_new(void *provctx, void *, const VNR_DISPATCH *) {
    auto *t = static_cast<PROV_TEST_RNG *>(VNR_zalloc(sizeof(PROV_TEST_RNG)));
    if (!t) return nullptr;
    t->provctx = provctx;
    t->max_request = 0x7FFFFFFF;
    t->state = DRBG_UNINITIALISED;
    return t;
}

void test_rng_free(void *vt) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    if (!t) return;
    // An empty octet string may still have an allocation behind it, so a length of 0 is passed as
    // 1.
    if (t->entropy) VNR_clear_free(t->entropy, t->entropy_len > 0 ? t->entropy_len : 1);
    if (t->nonce) VNR_clear_free(t->nonce, t->nonce_len > 0 ? t->nonce_len : 1);
    CRYPTO_lock_destroy(t->lock);
    VNR_free(t);
}

// A null or empty list succeeds and changes nothing. Parameters are applied one after another, so
// when one cannot be read, those already taken stay in force.
int test_rng_set_ctx_params(void *vt, const VNR_PARAM params[]) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    if (!params || !params[0].key) return 1;
    const auto f = vnr::pick(params, kSrcDesc);
    const VNR_PARAM *p;
    if ((p = f[src_p::strength]) && !VNR_PARAM_get_uint(p, &t->strength)) return 0;
    if ((p = f[src_p::test_entropy])) {
        if (!vnr_drbg_take_octets(t->entropy, t->entropy_len, p)) return 0;
        // New entropy is served from its first byte; a position left from the old buffer could lie
        // past the end of a shorter one.
        t->entropy_pos = 0;
    }
    if ((p = f[src_p::test_nonce]) && !vnr_drbg_take_octets(t->nonce, t->nonce_len, p)) return 0;
    if ((p = f[src_p::max_request]) && !VNR_PARAM_get_size_t(p, &t->max_request)) return 0;
    if ((p = f[src_p::generate]) && !VNR_PARAM_get_uint(p, &t->generate)) return 0;
    return 1;
}

int test_rng_instantiate(void *vt, unsigned int strength, int, const unsigned char *, size_t,
                         const VNR_PARAM params[]) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    // Parameters are applied before the strength check, so a strength passed in this same call
    // counts: setting 256 while asking for 128 succeeds, but asking for 128 with none ever set
    // fails against 0.
    if (!test_rng_set_ctx_params(t, params) || strength > t->strength) return 0;
    // Restarting the sequence and the read position makes each instantiation repeat the same
    // output for the same loaded data.
    t->seed = kXorshiftStart;
    t->state = DRBG_READY;
    t->entropy_pos = 0;
    return 1;
}

// The loaded entropy and nonce are kept, so a later instantiate serves them again from the start.
int test_rng_uninstantiate(void *vt) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    t->entropy_pos = 0;
    t->state = DRBG_UNINITIALISED;
    return 1;
}

int test_rng_generate(void *vt, unsigned char *out, size_t outlen, unsigned int strength, int,
                      const unsigned char *, size_t) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    if (strength > t->strength) return 0;
    if (t->generate) {
        for (size_t i = 0; i < outlen; ++i) out[i] = xorshift_byte(t);
        return 1;
    }
    // Loaded bytes are served whole or not at all. With 48 loaded and 32 used, a request for 32
    // fails and leaves the position alone, while one for 16 succeeds and uses up the rest. The
    // subtraction cannot wrap because the position never passes the length.
    if (t->entropy_len - t->entropy_pos < outlen) return 0;
    std::memcpy(out, t->entropy + t->entropy_pos, outlen);
    t->entropy_pos += outlen;
    return 1;
}

int test_rng_reseed(void *, int, const unsigned char *, size_t, const unsigned char *, size_t) { return 1; }

// A null out asks for the length alone. In generate mode that is min_noncelen, otherwise the
// loaded nonce's length; 0 means failure. The loaded nonce is not consumed, so repeated calls
// return the same bytes.
size_t test_rng_nonce(void *vt, unsigned char *out, unsigned int strength, size_t min_noncelen, size_t max_noncelen) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    if (strength > t->strength) return 0;
    if (t->generate) {
        // A length query must not advance the sequence, or later output would depend on whether
        // the caller asked first.
        if (out)
            for (size_t i = 0; i < min_noncelen; ++i) out[i] = xorshift_byte(t);
        return min_noncelen;
    }
    if (!t->nonce) return 0;
    // The loaded nonce goes out whole or not at all: the caller's buffer
    // holds max_noncelen bytes.  As without a nonce, the caller raises (a
    // generator parent) or falls back to generating (EVP_RAND_nonce).
    if (t->nonce_len > max_noncelen) return 0;
    if (out && t->nonce_len != 0) std::memcpy(out, t->nonce, t->nonce_len);
    return t->nonce_len;
}

// Picks from the full table, but the entropy and nonce rows are not answered even if a caller
// names them.
int test_rng_get_ctx_params(void *vt, VNR_PARAM params[]) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    const auto f = vnr::pick(params, kSrcDesc);
    VNR_PARAM *p;
    if ((p = f[src_p::state]) && !VNR_PARAM_set_int(p, t->state)) return 0;
    if ((p = f[src_p::strength]) && !VNR_PARAM_set_int(p, static_cast<int>(t->strength))) return 0;
    if ((p = f[src_p::max_request]) && !VNR_PARAM_set_size_t(p, t->max_request)) return 0;
    if ((p = f[src_p::generate]) && !VNR_PARAM_set_uint(p, t->generate)) return 0;
    return 1;
}

constexpr auto kTestGettable = vnr::param_list<kSrcDesc, kGet>();
constexpr auto kTestSettable = vnr::param_list<kSrcDesc, kSet>();
const VNR_PARAM *test_rng_gettable_ctx_params(void *, void *) { return kTestGettable.data(); }
const VNR_PARAM *test_rng_settable_ctx_params(void *, void *) { return kTestSettable.data(); }

int test_rng_verify_zeroization(void *) { return 1; }

// The loaded entropy itself, not a copy: nothing is consumed.
size_t test_rng_get_seed(void *vt, unsigned char **pout, int, size_t, size_t max_len, int, const unsigned char *,
                         size_t) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    *pout = t->entropy;
    // Caps the length at max_len: 48 loaded bytes with a maximum of 32 give 32. The position used
    // by generate is neither read nor moved.
    return t->entropy_len < max_len ? t->entropy_len : max_len;
}

int test_rng_enable_locking(void *vt) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    // A repeated call keeps the existing lock, since replacing it would leak it and break any
    // thread holding it.
    if (!t || t->lock) return 1;
    if (!(t->lock = CRYPTO_lock_create())) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_CREATE_LOCK, 0);
    return 1;
}

int test_rng_lock(void *vt) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    // Without a lock this reports success, so callers can lock and unlock without knowing whether
    // locking was enabled.
    if (!t || !t->lock) return 1;
    return CRYPTO_lock_write(t->lock);
}

void test_rng_unlock(void *vt) {
    auto *t = static_cast<PROV_TEST_RNG *>(vt);
    if (t && t->lock) CRYPTO_lock_release(t->lock);
}

}  // namespace

// There is no nonce entry and nothing settable here. The zero entry ends the table.
const VNR_DISPATCH vnr_seed_src_functions[] = {
    VNR_FN(RAND_NEWCTX, seed_src_new),
    VNR_FN(RAND_FREECTX, seed_src_free),
    VNR_FN(RAND_INSTANTIATE, seed_src_instantiate),
    VNR_FN(RAND_UNINSTANTIATE, seed_src_uninstantiate),
    VNR_FN(RAND_GENERATE, seed_src_generate),
    VNR_FN(RAND_RESEED, seed_src_reseed),
    VNR_FN(RAND_ENABLE_LOCKING, seed_src_enable_locking),
    VNR_FN(RAND_LOCK, seed_src_lock),
    VNR_FN(RAND_UNLOCK, seed_src_unlock),
    VNR_FN(RAND_GETTABLE_CTX_PARAMS, seed_src_gettable_ctx_params),
    VNR_FN(RAND_GET_CTX_PARAMS, seed_src_get_ctx_params),
    VNR_FN(RAND_VERIFY_ZEROIZATION, seed_src_verify_zeroization),
    VNR_FN(RAND_GET_SEED, seed_get_seed),
    VNR_FN(RAND_CLEAR_SEED, seed_clear_seed),
    {0, nullptr},
};

// Has no clear-seed entry, because test_rng_get_seed lends the context's own buffer, which stays
// owned by the context until it is replaced or the context is freed.
const VNR_DISPATCH vnr_test_rng_functions[] = {
    VNR_FN(RAND_NEWCTX, test_rng_new),
    VNR_FN(RAND_FREECTX, test_rng_free),
    VNR_FN(RAND_INSTANTIATE, test_rng_instantiate),
    VNR_FN(RAND_UNINSTANTIATE, test_rng_uninstantiate),
    VNR_FN(RAND_GENERATE, test_rng_generate),
    VNR_FN(RAND_RESEED, test_rng_reseed),
    VNR_FN(RAND_NONCE, test_rng_nonce),
    VNR_FN(RAND_ENABLE_LOCKING, test_rng_enable_locking),
    VNR_FN(RAND_LOCK, test_rng_lock),
    VNR_FN(RAND_UNLOCK, test_rng_unlock),
    VNR_FN(RAND_SETTABLE_CTX_PARAMS, test_rng_settable_ctx_params),
    VNR_FN(RAND_SET_CTX_PARAMS, test_rng_set_ctx_params),
    VNR_FN(RAND_GETTABLE_CTX_PARAMS, test_rng_gettable_ctx_params),
    VNR_FN(RAND_GET_CTX_PARAMS, test_rng_get_ctx_params),
    VNR_FN(RAND_VERIFY_ZEROIZATION, test_rng_verify_zeroization),
    VNR_FN(RAND_GET_SEED, test_rng_get_seed),
    {0, nullptr},
};

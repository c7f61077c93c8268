// What the three DRBG mechanisms (CTR, HASH and HMAC, NIST SP 800-90A) share:
// the generator record, its state machine, instantiation, reseeding and
// generation with their checks and automatic reseeds, the chaining to a
// parent, the seed and nonce acquisition and the common parameters.  A
// mechanism supplies six functions and its own parameters.
#pragma once

#include "dravik/crypto_threads.h"
#include "dravik/evp.h"
#include "dravik/params.h"
#include "internal/callback.h"
#include "internal/evp_rand.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "prov/params_table.h"
#include "prov/provider_ctx.h"
#include "prov/provider_util.h"
#include "prov/providercommon.h"

#include <cstddef>
#include <cstdint>

struct PROV_DRBG;

typedef int (*vnr_drbg_dnew_fn)(PROV_DRBG *drbg);
typedef void (*vnr_drbg_dfree_fn)(void *vdata);
typedef int (*vnr_drbg_instantiate_fn)(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                                       const unsigned char *nonce, size_t nonce_len, const unsigned char *pstr,
                                       size_t pstr_len);
typedef int (*vnr_drbg_uninstantiate_fn)(PROV_DRBG *ctx);
typedef int (*vnr_drbg_reseed_fn)(PROV_DRBG *drbg, const unsigned char *ent, size_t ent_len,
                                  const unsigned char *adin, size_t adin_len);
typedef int (*vnr_drbg_generate_fn)(PROV_DRBG *, unsigned char *out, size_t outlen, const unsigned char *adin,
                                    size_t adin_len);

struct PROV_DRBG {
    VNR_LOCK *lock;
    PROV_CTX *provctx;

    vnr_drbg_instantiate_fn instantiate;
    vnr_drbg_uninstantiate_fn uninstantiate;
    vnr_drbg_reseed_fn reseed;
    vnr_drbg_generate_fn generate;

    // The parent's context and the entries of its dispatch table this
    // generator calls; all null when seeding comes from the core.
    void *parent;
    vnr::callback<vnr_rand_enable_locking_fn> parent_enable_locking;
    vnr::callback<vnr_rand_lock_fn> parent_lock;
    vnr::callback<vnr_rand_unlock_fn> parent_unlock;
    vnr::callback<vnr_rand_get_ctx_params_fn> parent_get_ctx_params;
    vnr::callback<vnr_rand_nonce_fn> parent_nonce;
    vnr::callback<vnr_rand_get_seed_fn> parent_get_seed;
    vnr::callback<vnr_rand_clear_seed_fn> parent_clear_seed;

    unsigned int strength;
    size_t max_request;
    size_t min_entropylen, max_entropylen;
    size_t min_noncelen, max_noncelen;
    size_t max_perslen, max_adinlen;

    unsigned int generate_counter;
    unsigned int reseed_interval;
    // Calendar seconds, 64-bit so that nothing wraps in 2038.
    int64_t reseed_time;
    int64_t reseed_time_interval;
    unsigned int reseed_counter;
    unsigned int reseed_next_counter;
    unsigned int parent_reseed_counter;

    size_t seedlen;
    int state;

    void *data;
};

enum : int { DRBG_UNINITIALISED = 0, DRBG_READY = 1, DRBG_ERROR = 2 };

// The per-mechanism new-context entry.
PROV_DRBG *vnr_rand_drbg_new(void *provctx, void *parent, const VNR_DISPATCH *parent_dispatch,
                             vnr_drbg_dnew_fn dnew, vnr_drbg_dfree_fn dfree, vnr_drbg_instantiate_fn instantiate,
                             vnr_drbg_uninstantiate_fn uninstantiate, vnr_drbg_reseed_fn reseed,
                             vnr_drbg_generate_fn generate);
void vnr_rand_drbg_free(PROV_DRBG *drbg);

int vnr_prov_drbg_instantiate(PROV_DRBG *drbg, unsigned int strength, int prediction_resistance,
                              const unsigned char *pers, size_t perslen);
int vnr_prov_drbg_uninstantiate(PROV_DRBG *drbg);
int vnr_prov_drbg_reseed(PROV_DRBG *drbg, int prediction_resistance, const unsigned char *ent, size_t ent_len,
                         const unsigned char *adin, size_t adinlen);
int vnr_prov_drbg_reseed_unlocked(PROV_DRBG *drbg, int prediction_resistance, const unsigned char *ent,
                                  size_t ent_len, const unsigned char *adin, size_t adinlen);
int vnr_prov_drbg_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, unsigned int strength,
                           int prediction_resistance, const unsigned char *adin, size_t adinlen);

int vnr_drbg_enable_locking(void *vctx);
int vnr_drbg_lock(void *vctx);
void vnr_drbg_unlock(void *vctx);
size_t vnr_drbg_get_seed(void *vdrbg, unsigned char **pout, int entropy, size_t min_len, size_t max_len,
                         int prediction_resistance, const unsigned char *adin, size_t adin_len);
void vnr_drbg_clear_seed(void *vdrbg, unsigned char *out, size_t outlen);

int vnr_drbg_get_ctx_params_no_lock(PROV_DRBG *drbg, VNR_PARAM params[], int *complete);
int vnr_drbg_get_ctx_params(PROV_DRBG *drbg, VNR_PARAM params[]);
int vnr_drbg_set_ctx_params(PROV_DRBG *drbg, const VNR_PARAM params[]);
int vnr_drbg_verify_digest(PROV_DRBG *drbg, VNR_LIB_CTX *libctx, const EVP_MD *md);

// Replaces an owned buffer by a copy of an octet-string parameter (the old
// one wiped); 0 when the parameter cannot be read.
inline int vnr_drbg_take_octets(unsigned char *&buf, size_t &len, const VNR_PARAM *p) {
    void *v = nullptr;
    size_t n = 0;
    if (!VNR_PARAM_get_octet_string(p, &v, 0, &n)) return 0;
    if (buf) VNR_clear_free(buf, len > 0 ? len : 1);
    buf = static_cast<unsigned char *>(v);
    len = n;
    return 1;
}

// The parameters every generator has, readable (list 1) and settable
// (list 2), listed after each mechanism's own (vnr::param_list_join) and
// walked by vnr_drbg_get_ctx_params and vnr_drbg_set_ctx_params.
namespace vnr_drbg {
constexpr unsigned int kGet = 1, kSet = 2;
enum class common_p {
    state, strength, max_request, min_entropylen, max_entropylen, min_noncelen, max_noncelen, max_perslen,
    max_adinlen, reseed_counter, reseed_time, reseed_requests, reseed_time_interval
};
inline constexpr vnr::param_desc<common_p> kCommonDesc[] = {
    vnr::sized(vnr::pd(common_p::state, "state", VNR_PARAM_INTEGER, kGet), sizeof(int)),
    vnr::sized(vnr::pd(common_p::strength, "strength", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::max_request, "max_request", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::min_entropylen, "min_entropylen", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::max_entropylen, "max_entropylen", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::min_noncelen, "min_noncelen", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::max_noncelen, "max_noncelen", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::max_perslen, "max_perslen", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::max_adinlen, "max_adinlen", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::reseed_counter, "reseed_counter", VNR_PARAM_UNSIGNED_INTEGER, kGet), 4),
    vnr::sized(vnr::pd(common_p::reseed_time, "reseed_time", VNR_PARAM_INTEGER, kGet), 8),
    vnr::sized(vnr::pd(common_p::reseed_requests, "reseed_requests", VNR_PARAM_UNSIGNED_INTEGER, kGet | kSet), 4),
    vnr::sized(vnr::pd(common_p::reseed_time_interval, "reseed_time_interval", VNR_PARAM_UNSIGNED_INTEGER,
                       kGet | kSet),
               8),
};
static_assert(vnr::param_table_ok(kCommonDesc));
}  // namespace vnr_drbg

// The write lock of a generator when it has one, held for the guard's
// life; a generator without a lock (locking never enabled) runs unlocked.
class drbg_lock_guard {
public:
    explicit drbg_lock_guard(PROV_DRBG *d) : lock_(d ? d->lock : nullptr), guard_(lock_) {}
    bool ok() const { return !lock_ || static_cast<bool>(guard_); }

private:
    VNR_LOCK *lock_;
    vnr::write_lock guard_;
};

// The dispatch-table wrappers every mechanism has, from its six functions
// and its locked set-parameters function.
namespace vnr_drbg {

template <int (*SetLocked)(PROV_DRBG *, const VNR_PARAM[])>
int instantiate_wrapper(void *vdrbg, unsigned int strength, int prediction_resistance, const unsigned char *pstr,
                        size_t pstr_len, const VNR_PARAM params[]) {
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    drbg_lock_guard g(drbg);
    if (!g.ok()) return 0;
    if (!vnr_prov_is_running(drbg->provctx) || !SetLocked(drbg, params)) return 0;
    return vnr_prov_drbg_instantiate(drbg, strength, prediction_resistance, pstr, pstr_len);
}

template <int (*Uninstantiate)(PROV_DRBG *)>
int uninstantiate_wrapper(void *vdrbg) {
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    drbg_lock_guard g(drbg);
    if (!g.ok()) return 0;
    Uninstantiate(drbg);
    return 1;
}

template <int (*SetLocked)(PROV_DRBG *, const VNR_PARAM[])>
int set_ctx_params(void *vdrbg, const VNR_PARAM params[]) {
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    drbg_lock_guard g(drbg);
    if (!g.ok()) return 0;
    return SetLocked(drbg, params);
}

template <int (*GetOwn)(PROV_DRBG *, VNR_PARAM[])>
int get_ctx_params(void *vdrbg, VNR_PARAM params[]) {
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    int complete = 0;
    if (!vnr_drbg_get_ctx_params_no_lock(drbg, params, &complete)) return 0;
    if (complete) return 1;
    drbg_lock_guard g(drbg);
    if (!g.ok()) return 0;
    return GetOwn(drbg, params) && vnr_drbg_get_ctx_params(drbg, params);
}

template <int (*Verify)(PROV_DRBG *)>
int verify_zeroization(void *vdrbg) {
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    drbg_lock_guard g(drbg);
    if (!g.ok()) return 0;
    return Verify(drbg);
}

// A mechanism's private data D, in the secure heap and zeroed, as the
// generator's data.
template <class D>
D *new_data(PROV_DRBG *drbg) {
    auto *d = static_cast<D *>(CRYPTO_secheap_alloc_zeroed(sizeof(D), VNR_ERR_FILE, __LINE__));
    if (d) drbg->data = d;
    return d;
}

// The data of a digest mechanism (Hash or HMAC): its request limits are
// inputs of up to 2^31 - 1 bytes and requests of up to 2^16; a nonzero
// SeedLen is the seed length until a digest is set.
template <class D, size_t SeedLen = 0>
int new_digest_data(PROV_DRBG *drbg) {
    if (!new_data<D>(drbg)) return 0;
    if constexpr (SeedLen != 0) drbg->seedlen = SeedLen;
    drbg->max_entropylen = drbg->max_noncelen = drbg->max_perslen = drbg->max_adinlen = 0x7FFFFFFF;
    drbg->max_request = 1 << 16;
    return 1;
}

// What the data of a digest mechanism owns: its held digest and the
// context CtxFree releases.
template <class D, auto CtxFree>
void release_digest_data(D *d) {
    CtxFree(d->ctx);
    vnr_prov_digest_reset(&d->digest);
}

// The free of a generator whose data D owns what Release frees; the data
// is wiped as it goes back to the secure heap.
template <class D, void (*Release)(D *)>
void free_with(void *vdrbg) {
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    if (!drbg) return;
    if (auto *d = static_cast<D *>(drbg->data)) {
        Release(d);
        CRYPTO_secheap_dealloc_wiped(d, sizeof *d, VNR_ERR_FILE, __LINE__);
    }
    vnr_rand_drbg_free(drbg);
}

template <vnr_drbg_dnew_fn New, vnr_drbg_dfree_fn Free, vnr_drbg_instantiate_fn Instantiate,
          vnr_drbg_uninstantiate_fn Uninstantiate, vnr_drbg_reseed_fn Reseed, vnr_drbg_generate_fn Generate>
void *new_wrapper(void *provctx, void *parent, const VNR_DISPATCH *parent_dispatch) {
    return vnr_rand_drbg_new(provctx, parent, parent_dispatch, New, Free, Instantiate, Uninstantiate, Reseed,
                             Generate);
}

// Whether every byte of the buffers is zero.
template <class... B>
bool all_zero(const B &...bufs) {
    unsigned char acc = 0;
    ([&] {
        for (unsigned char b : bufs) acc |= b;
    }(), ...);
    return acc == 0;
}

inline int generate_wrapper(void *vdrbg, unsigned char *out, size_t outlen, unsigned int strength,
                            int prediction_resistance, const unsigned char *adin, size_t adin_len) {
    return vnr_prov_drbg_generate(static_cast<PROV_DRBG *>(vdrbg), out, outlen, strength, prediction_resistance,
                                  adin, adin_len);
}

inline int reseed_wrapper(void *vdrbg, int prediction_resistance, const unsigned char *ent, size_t ent_len,
                          const unsigned char *adin, size_t adin_len) {
    return vnr_prov_drbg_reseed(static_cast<PROV_DRBG *>(vdrbg), prediction_resistance, ent, ent_len, adin,
                                adin_len);
}

}  // namespace vnr_drbg

// The dispatch table of a mechanism named NAME from its functions NAME_new,
// NAME_free, NAME_instantiate, NAME_uninstantiate, NAME_reseed,
// NAME_generate, NAME_set_ctx_params_locked, NAME_get_own and
// NAME_verify_zeroization_locked and its tables NAME_gettable and
// NAME_settable, in the order every DRBG lists them.
#define VNR_DRBG_DISPATCH(NAME)                                                                                  \
    {                                                                                                            \
        VNR_FN(RAND_NEWCTX,                                                                                      \
               vnr_drbg::new_wrapper<NAME##_new, NAME##_free, NAME##_instantiate, NAME##_uninstantiate, NAME##_reseed, NAME##_generate>), \
        VNR_FN(RAND_FREECTX, NAME##_free),                                                                       \
        VNR_FN(RAND_INSTANTIATE, vnr_drbg::instantiate_wrapper<NAME##_set_ctx_params_locked>),                   \
        VNR_FN(RAND_UNINSTANTIATE, vnr_drbg::uninstantiate_wrapper<NAME##_uninstantiate>),                       \
        VNR_FN(RAND_GENERATE, vnr_drbg::generate_wrapper),                                                       \
        VNR_FN(RAND_RESEED, vnr_drbg::reseed_wrapper),                                                           \
        VNR_FN(RAND_ENABLE_LOCKING, vnr_drbg_enable_locking),                                                    \
        VNR_FN(RAND_LOCK, vnr_drbg_lock),                                                                        \
        VNR_FN(RAND_UNLOCK, vnr_drbg_unlock),                                                                    \
        VNR_FN(RAND_SETTABLE_CTX_PARAMS, vnr_prov::params_list<NAME##_settable>),                                \
        VNR_FN(RAND_SET_CTX_PARAMS, vnr_drbg::set_ctx_params<NAME##_set_ctx_params_locked>),                     \
        VNR_FN(RAND_GETTABLE_CTX_PARAMS, vnr_prov::params_list<NAME##_gettable>),                                \
        VNR_FN(RAND_GET_CTX_PARAMS, vnr_drbg::get_ctx_params<NAME##_get_own>),                                   \
        VNR_FN(RAND_VERIFY_ZEROIZATION, vnr_drbg::verify_zeroization<NAME##_verify_zeroization_locked>),         \
        VNR_FN(RAND_GET_SEED, vnr_drbg_get_seed),                                                                \
        VNR_FN(RAND_CLEAR_SEED, vnr_drbg_clear_seed),                                                            \
        {0, nullptr},                                                                                            \
    }

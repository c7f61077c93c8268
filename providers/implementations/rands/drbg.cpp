// The DRBG framework of NIST SP 800-90A: the state machine, instantiation,
// reseeding and generation with every length and strength check, the
// automatic reseeds (request count, elapsed time, the parent's reseeds,
// prediction resistance), seed and nonce acquisition from a parent or from
// the core, the locking and the common parameters.

#include "drbg_local.h"

#include "dravik/err.h"
#include "dravik/evp.h"
#include "dravik/rand.h"
#include "internal/context.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/rand.h"
#include "internal/scope_exit.h"
#include "internal/time.h"
#include "prov/proverr.h"
#include "prov/seeding.h"

#include <cstring>

namespace {

// Drives a generator mechanism, supplied as hook functions, through its life: a record is built,
// instantiated with a seed, asked for output, reseeded when a limit is reached, and
// uninstantiated. Seeds come from the parent generator if there is one, otherwise from the
// provider's source. The state field ties the paths together: it becomes DRBG_ERROR before seeding
// starts and DRBG_READY after success, and repair_state tries to recover at the next use. Reseed
// counters are published atomically so that a child can notice its parent's reseeds.
constexpr size_t kMaxLen = 0x7FFFFFFF;  // 2^31 - 1
constexpr char kPersonalisation[] = "Velnor NIST SP 800-90A DRBG";

// Dividing by 10^9 gives whole seconds, the scale on which reseed_time and reseed_time_interval
// are compared.
int64_t now_seconds() { return static_cast<int64_t>(vnr_time_now() / 1000000000u); }

// The next reseed counter: one more, skipping 0; a counter of 0 stays 0.
unsigned int next_counter(unsigned int c) {
    if (c == 0) return 0;
    unsigned int n = c + 1;
    // The counter wraps from 0xFFFFFFFF to 1, not to 0, because a 0 would be returned unchanged
    // from then on and later reseeds could no longer be noticed.
    return n == 0 ? 1 : n;
}

// The parent's lock (through the parent's own functions) for the guard's
// life; a parent without them is used unlocked.
class parent_lock {
public:
    // The lock is tried at once, and the caller must test the guard before using the parent, since
    // the constructor cannot report failure otherwise.
    explicit parent_lock(PROV_DRBG *drbg) : drbg_(drbg), ok_(take(drbg)) {}
    ~parent_lock() { unlock(); }
    parent_lock(const parent_lock &) = delete;
    parent_lock &operator=(const parent_lock &) = delete;

    explicit operator bool() const { return ok_; }

    // Clearing ok_ makes a second call do nothing, so the destructor does not release again after
    // an early unlock.
    void unlock() {
        if (ok_ && drbg_->parent && drbg_->parent_unlock) drbg_->parent_unlock(drbg_->parent);
        ok_ = false;
    }

private:
    static bool take(PROV_DRBG *drbg) {
        // Having no parent, or a parent without a lock function, counts as success; unlock makes
        // matching checks before it calls anything.
        if (!drbg->parent || !drbg->parent_lock) return true;
        if (!drbg->parent_lock(drbg->parent)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_PARENT_LOCKING_NOT_ENABLED, false);
        }
        return true;
    }

    PROV_DRBG *drbg_;
    bool ok_;
};

int get_parent_strength(PROV_DRBG *drbg, unsigned int *str) {
    // The parameter points at str, so the parent writes its strength straight into the caller's
    // variable.
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("strength", str), VNR_PARAM_make_end()};
    if (!drbg->parent_get_ctx_params) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PARENT_STRENGTH, 0);
    parent_lock lock(drbg);
    if (!lock) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOCK_PARENT, 0);
    int res = drbg->parent_get_ctx_params(drbg->parent, params);
    // Released before the result is examined, so the parent is not held while an error is raised.
    lock.unlock();
    if (!res) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PARENT_STRENGTH, 0);
    return 1;
}

unsigned int get_parent_reseed_count(PROV_DRBG *drbg) {
    unsigned int r = 0;
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("reseed_counter", &r), VNR_PARAM_make_end()};
    parent_lock lock(drbg);
    if (!lock) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_UNABLE_TO_LOCK_PARENT);
        // A value the parent's counter cannot have had: reseed next time.
        r = drbg->reseed_counter - 2;
        return r == 0 ? 0xFFFFFFFFu : r;
    }
    // The function pointer needs no test here: vnr_rand_drbg_new gives up on a parent without it,
    // through get_parent_strength.
    if (!drbg->parent_get_ctx_params(drbg->parent, params)) r = 0;
    return r;
}

// Returns the seed length, or 0 on failure, and leaves the comparison with the limits to the
// caller. A buffer obtained here has to go back through cleanup_entropy, which picks the same
// source by the same test for a parent.
size_t get_entropy(PROV_DRBG *drbg, unsigned char **pout, int entropy, size_t min_len, size_t max_len,
                   int prediction_resistance) {
    if (!drbg->parent) return vnr_prov_get_entropy(drbg->provctx, pout, entropy, min_len, max_len);
    if (!drbg->parent_get_seed) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_PARENT_CANNOT_SUPPLY_ENTROPY_SEED, 0);
    unsigned int parent_strength = 0;
    if (!get_parent_strength(drbg, &parent_strength)) return 0;
    // A parent weaker than this generator could not deliver the claimed strength, so it is asked
    // again at each seeding and not just at construction.
    if (drbg->strength > parent_strength) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_PARENT_STRENGTH_TOO_WEAK, 0);
    // get_parent_strength has released its own lock by now, so the parent is not locked twice by
    // the same thread.
    parent_lock lock(drbg);
    if (!lock) return 0;
    // A request of 0 or less means the generator's full strength in bits.
    if (entropy <= 0) entropy = static_cast<int>(drbg->strength);
    // The child's own address makes the seeds of two children differ.
    return drbg->parent_get_seed(drbg->parent, pout, entropy, min_len, max_len, prediction_resistance,
                                 reinterpret_cast<const unsigned char *>(&drbg), sizeof(drbg));
}

void cleanup_entropy(PROV_DRBG *drbg, unsigned char *out, size_t outlen) {
    if (!drbg->parent) {
        vnr_prov_cleanup_entropy(drbg->provctx, out, outlen);
    } else if (drbg->parent_clear_seed) {
        parent_lock lock(drbg);
        if (lock) drbg->parent_clear_seed(drbg->parent, out, outlen);
    }
}

// A nonce from the core, salted with the record's address and the
// context's nonce count so that two generators never share one.
size_t prov_drbg_get_nonce(PROV_DRBG *drbg, unsigned char **pout, size_t min_len, size_t max_len) {
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(drbg->provctx);
    auto *dngbl = static_cast<PROV_DRBG_NONCE_GLOBAL *>(vnr_lib_ctx_get_data(libctx, VNR_LIB_CTX_PART_NONCE_LOCK));
    if (!dngbl) return 0;
    struct {
        void *drbg;
        int count;
    } data{drbg, 0};
    // The shared count is raised under the library context's lock, so calls running at the same
    // time obtain different values.
    if (!CRYPTO_locked_add(&dngbl->nonce_count, 1, &data.count, dngbl->lock)) return 0;
    return vnr_prov_get_nonce(drbg->provctx, pout, min_len, max_len, &data, sizeof data);
}

// Repairs an error or uninitialised state before a reseed or generate.
bool repair_state(PROV_DRBG *drbg) {
    // A ready generator passes through unchanged; the steps after this one are for recovery.
    if (drbg->state == DRBG_READY) return true;
    // The hook is expected to move the state to DRBG_UNINITIALISED, which lets the next test start
    // a new instantiation in the same call.
    if (drbg->state == DRBG_ERROR) drbg->uninstantiate(drbg);
    if (drbg->state == DRBG_UNINITIALISED)
        vnr_prov_drbg_instantiate(drbg, drbg->strength, 0, reinterpret_cast<const unsigned char *>(kPersonalisation),
                                  sizeof kPersonalisation);
    if (drbg->state == DRBG_ERROR) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_IN_ERROR_STATE, false);
    if (drbg->state == DRBG_UNINITIALISED) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_INSTANTIATED, false);
    return true;
}

}  // namespace

PROV_DRBG *vnr_rand_drbg_new(void *provctx, void *parent, const VNR_DISPATCH *p_dispatch, vnr_drbg_dnew_fn dnew,
                             vnr_drbg_dfree_fn dfree, vnr_drbg_instantiate_fn instantiate,
                             vnr_drbg_uninstantiate_fn uninstantiate, vnr_drbg_reseed_fn reseed,
                             vnr_drbg_generate_fn generate) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    // The zeroing allocation leaves absent parent functions null, which the code tests for before
    // using the optional ones.
    auto *drbg = static_cast<PROV_DRBG *>(VNR_zalloc(sizeof(PROV_DRBG)));
    if (!drbg) return nullptr;
    drbg->provctx = static_cast<PROV_CTX *>(provctx);
    drbg->instantiate = instantiate;
    drbg->uninstantiate = uninstantiate;
    drbg->reseed = reseed;
    drbg->generate = generate;
    drbg->parent = parent;
    // Picks out the parent functions this framework uses and passes over the others; a null table
    // is treated as an empty one.
    for (const VNR_DISPATCH *d = p_dispatch; d && d->function_id != 0; ++d) {
        switch (d->function_id) {
        case VNR_FUNC_RAND_ENABLE_LOCKING:
            vnr::adopt(drbg->parent_enable_locking, vnr::dispatch_fn<vnr::func::RAND_ENABLE_LOCKING>(d));
            break;
        case VNR_FUNC_RAND_LOCK: vnr::adopt(drbg->parent_lock, vnr::dispatch_fn<vnr::func::RAND_LOCK>(d)); break;
        case VNR_FUNC_RAND_UNLOCK: vnr::adopt(drbg->parent_unlock, vnr::dispatch_fn<vnr::func::RAND_UNLOCK>(d)); break;
        case VNR_FUNC_RAND_GET_CTX_PARAMS:
            vnr::adopt(drbg->parent_get_ctx_params, vnr::dispatch_fn<vnr::func::RAND_GET_CTX_PARAMS>(d));
            break;
        case VNR_FUNC_RAND_NONCE: vnr::adopt(drbg->parent_nonce, vnr::dispatch_fn<vnr::func::RAND_NONCE>(d)); break;
        case VNR_FUNC_RAND_GET_SEED:
            vnr::adopt(drbg->parent_get_seed, vnr::dispatch_fn<vnr::func::RAND_GET_SEED>(d));
            break;
        case VNR_FUNC_RAND_CLEAR_SEED:
            vnr::adopt(drbg->parent_clear_seed, vnr::dispatch_fn<vnr::func::RAND_CLEAR_SEED>(d));
            break;
        default: break;
        }
    }
    // Starting at 1 matters, because next_counter would leave a counter of 0 at 0 for good.
    drbg->reseed_counter = 1;
    drbg->generate_counter = 1;
    // Defaults: a reseed is due when the generate counter reaches 256, or 3600 seconds after the
    // last seeding.
    drbg->reseed_interval = 256;
    drbg->reseed_time_interval = 3600;
    // These broad limits are set before dnew runs, so that a mechanism can narrow them there.
    drbg->max_entropylen = drbg->max_noncelen = drbg->max_perslen = drbg->max_adinlen = kMaxLen;
    // dnew also has to fill in the strength, which is still 0 from the allocation. On failure
    // dfree gets the partly built record and must cope with it.
    if (!dnew(drbg)) {
        dfree(drbg);
        return nullptr;
    }
    if (parent) {
        unsigned int p_str = 0;
        if (!get_parent_strength(drbg, &p_str)) {
            dfree(drbg);
            return nullptr;
        }
        // Checked after dnew, because the strength is not known earlier.
        if (drbg->strength > p_str) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_PARENT_STRENGTH_TOO_WEAK);
            dfree(drbg);
            return nullptr;
        }
    }
    return drbg;
}

// Releases the lock and the record itself. Whatever a mechanism attached in dnew must be freed by
// its own dfree beforehand.
void vnr_rand_drbg_free(PROV_DRBG *drbg) {
    if (!drbg) return;
    CRYPTO_lock_destroy(drbg->lock);
    VNR_free(drbg);
}

// The caller must hold the generator's lock if it is shared, since none is taken here;
// repair_state relies on that when it calls this from inside generate or reseed.
int vnr_prov_drbg_instantiate(PROV_DRBG *drbg, unsigned int strength, int prediction_resistance,
                              const unsigned char *pers, size_t perslen) {
    unsigned char *nonce = nullptr, *entropy = nullptr;
    size_t noncelen = 0, entropylen = 0;
    size_t min_entropy = drbg->strength;
    size_t min_entropylen = drbg->min_entropylen, max_entropylen = drbg->max_entropylen;
    bool nonce_from_parent = false;

    if (strength > drbg->strength) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH, 0);
    if (!pers) {
        pers = reinterpret_cast<const unsigned char *>(kPersonalisation);
        // sizeof counts the terminating zero byte too, and repair_state passes the same length, so
        // both ways use an identical default string.
        perslen = sizeof kPersonalisation;
    }
    if (perslen > drbg->max_perslen) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_PERSONALISATION_STRING_TOO_LONG, 0);
    }
    if (drbg->state != DRBG_UNINITIALISED) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, drbg->state == DRBG_ERROR ? PROV_R_IN_ERROR_STATE : PROV_R_ALREADY_INSTANTIATED, 0);
    }
    // Set in advance so that each early return below leaves the generator unusable until it is
    // repaired. The argument checks above come first and so leave the state alone.
    drbg->state = DRBG_ERROR;
    // The nonce goes back the way it came on every exit.
    vnr::scope_exit release_nonce([&] {
        if (!nonce) return;
        if (nonce_from_parent)
            VNR_clear_free(nonce, noncelen);
        else
            vnr_prov_cleanup_nonce(drbg->provctx, nonce, noncelen);
    });

    if (drbg->min_noncelen > 0) {
        if (drbg->parent_nonce) {
            // The first call, without a buffer, asks for the length. The second fills the buffer,
            // and a different length is treated as a failure.
            noncelen = drbg->parent_nonce(drbg->parent, nullptr, drbg->strength, drbg->min_noncelen,
                                          drbg->max_noncelen);
            if (noncelen == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE, 0);
            nonce = static_cast<unsigned char *>(VNR_zalloc(noncelen));
            // Set as soon as the buffer is ours, so that the exit handler wipes and frees it and
            // does not hand it to the provider's nonce cleanup.
            nonce_from_parent = true;
            if (!nonce) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE, 0);
            if (drbg->parent_nonce(drbg->parent, nonce, drbg->strength, drbg->min_noncelen, drbg->max_noncelen) !=
                noncelen) {
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE, 0);
            }
        } else if (drbg->parent) {
            // The nonce is taken as extra entropy (SP 800-90A section 8.6.7).
            min_entropy += drbg->strength / 2;
            // For a generator of strength 256 the entropy request becomes 256 + 128 = 384 bits.
            // The length limits grow by the nonce limits, so the longer input still passes the
            // range check below.
            min_entropylen += drbg->min_noncelen;
            max_entropylen += drbg->max_noncelen;
        } else {
            noncelen = prov_drbg_get_nonce(drbg, &nonce, drbg->min_noncelen, drbg->max_noncelen);
            if (noncelen < drbg->min_noncelen || noncelen > drbg->max_noncelen) {
                VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_NONCE, 0);
            }
        }
    }

    // The next counter value is worked out now but published after seeding succeeds, so children
    // do not see a reseed that failed.
    drbg->reseed_next_counter = next_counter(drbg->reseed_counter);
    entropylen = get_entropy(drbg, &entropy, static_cast<int>(min_entropy), min_entropylen, max_entropylen,
                             prediction_resistance);
    // A return of 0 from get_entropy falls below the minimum and is caught here as well.
    if (entropylen < min_entropylen || entropylen > max_entropylen) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY, 0);
    }
    if (!drbg->instantiate(drbg, entropy, entropylen, nonce, noncelen, pers, perslen)) {
        cleanup_entropy(drbg, entropy, entropylen);
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ERROR_INSTANTIATING_DRBG, 0);
    }
    cleanup_entropy(drbg, entropy, entropylen);
    // The count starts at 1 and not 0, which vnr_prov_drbg_generate relies on when it compares it
    // with the interval.
    drbg->generate_counter = 1;
    drbg->state = DRBG_READY;
    drbg->reseed_time = now_seconds();
    // The release store pairs with the acquire load in vnr_drbg_get_ctx_params_no_lock, through
    // which children read the counter without the lock.
    __atomic_store_n(&drbg->reseed_counter, drbg->reseed_next_counter, __ATOMIC_RELEASE);
    return 1;
}

int vnr_prov_drbg_uninstantiate(PROV_DRBG *drbg) {
    // Changes the state alone; wiping the mechanism's working values is left to its own
    // uninstantiate hook.
    drbg->state = DRBG_UNINITIALISED;
    return 1;
}

// For callers that already hold the lock, such as vnr_prov_drbg_generate; others go through
// vnr_prov_drbg_reseed.
int vnr_prov_drbg_reseed_unlocked(PROV_DRBG *drbg, int prediction_resistance, const unsigned char *ent,
                                  size_t ent_len, const unsigned char *adin, size_t adinlen) {
    unsigned char *entropy = nullptr;
    size_t entropylen = 0;

    if (!vnr_prov_is_running(drbg->provctx)) return 0;
    if (!repair_state(drbg)) return 0;
    if (ent) {
        if (ent_len < drbg->min_entropylen) {
            VNR_RAISE(ERR_LIB_RAND, RAND_R_ENTROPY_OUT_OF_RANGE);
            // Caller entropy of the wrong length puts the generator in the error state, whereas
            // additional input that is too long, checked below, is refused with the state
            // unchanged.
            drbg->state = DRBG_ERROR;
            return 0;
        }
        if (ent_len > drbg->max_entropylen) {
            VNR_RAISE(ERR_LIB_RAND, RAND_R_ENTROPY_INPUT_TOO_LONG);
            drbg->state = DRBG_ERROR;
            return 0;
        }
    }
    if (!adin) {
        // A null pointer overrides whatever length came with it, so the hooks never get a length
        // without data.
        adinlen = 0;
    } else if (adinlen > drbg->max_adinlen) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ADDITIONAL_INPUT_TOO_LONG, 0);
    }
    drbg->state = DRBG_ERROR;
    drbg->reseed_next_counter = next_counter(drbg->reseed_counter);

    // Entropy from the caller is mixed in as a reseed of its own and does not replace the draw
    // below, so the generator's own source contributes every time.
    if (ent) {
        if (!drbg->reseed(drbg, ent, ent_len, adin, adinlen)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_RESEED, 0);
        }
        // The additional input has been consumed by the first reseed, so it is dropped to keep it
        // from being mixed in twice.
        adin = nullptr;
        adinlen = 0;
    }

    // Returns the seed buffer on each later exit, including a failing reseed hook.
    vnr::scope_exit release_entropy([&] {
        if (entropy) cleanup_entropy(drbg, entropy, entropylen);
    });
    entropylen = get_entropy(drbg, &entropy, static_cast<int>(drbg->strength), drbg->min_entropylen,
                             drbg->max_entropylen, prediction_resistance);
    if (entropylen < drbg->min_entropylen || entropylen > drbg->max_entropylen) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ERROR_RETRIEVING_ENTROPY, 0);
    }
    if (!drbg->reseed(drbg, entropy, entropylen, adin, adinlen)) return 0;
    // Reached after both reseeds have succeeded; the earlier exits leave DRBG_ERROR in place.
    drbg->state = DRBG_READY;
    drbg->generate_counter = 1;
    drbg->reseed_time = now_seconds();
    __atomic_store_n(&drbg->reseed_counter, drbg->reseed_next_counter, __ATOMIC_RELEASE);
    // Read after the seed was drawn, because drawing can make the parent reseed itself. An earlier
    // reading would be out of date at once and force another reseed at the next generate.
    if (drbg->parent) drbg->parent_reseed_counter = get_parent_reseed_count(drbg);
    return 1;
}

int vnr_prov_drbg_reseed(PROV_DRBG *drbg, int prediction_resistance, const unsigned char *ent, size_t ent_len,
                         const unsigned char *adin, size_t adinlen) {
    drbg_lock_guard g(drbg);
    if (!g.ok()) return 0;
    return vnr_prov_drbg_reseed_unlocked(drbg, prediction_resistance, ent, ent_len, adin, adinlen);
}

int vnr_prov_drbg_generate(PROV_DRBG *drbg, unsigned char *out, size_t outlen, unsigned int strength,
                           int prediction_resistance, const unsigned char *adin, size_t adinlen) {
    if (!vnr_prov_is_running(drbg->provctx)) return 0;
    drbg_lock_guard g(drbg);
    if (!g.ok()) return 0;
    if (!repair_state(drbg)) return 0;
    // These checks come before any reseed, so a request that must be refused does not use up
    // entropy.
    if (strength > drbg->strength) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INSUFFICIENT_DRBG_STRENGTH, 0);
    if (outlen > drbg->max_request) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_REQUEST_TOO_LARGE_FOR_DRBG, 0);
    if (adinlen > drbg->max_adinlen) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_ADDITIONAL_INPUT_TOO_LONG, 0);

    bool reseed_required = false;
    // With the default of 256 the counter runs from 1 to 256 over 255 successful requests, so the
    // next one reseeds first. An interval of 0 turns this test off.
    if (drbg->reseed_interval > 0 && drbg->generate_counter >= drbg->reseed_interval) reseed_required = true;
    if (drbg->reseed_time_interval > 0) {
        int64_t now = now_seconds();
        // A clock that has gone backwards also forces a reseed, since the elapsed time can no
        // longer be known.
        if (now < drbg->reseed_time || now - drbg->reseed_time >= drbg->reseed_time_interval) reseed_required = true;
    }
    // A parent whose counter has moved has fresh entropy, and reseeding here passes it down to
    // this generator.
    if (drbg->parent && get_parent_reseed_count(drbg) != drbg->parent_reseed_counter) reseed_required = true;

    if (reseed_required || prediction_resistance) {
        // The unlocked variant is needed because the guard above already holds the lock.
        if (!vnr_prov_drbg_reseed_unlocked(drbg, prediction_resistance, nullptr, 0, adin, adinlen)) {
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_RESEED_ERROR, 0);
        }
        // The reseed has absorbed the additional input, so generate must not receive it again.
        adin = nullptr;
        adinlen = 0;
    }
    if (!drbg->generate(drbg, out, outlen, adin, adinlen)) {
        // A failed hook may leave its working values half updated, so the next call has to go
        // through repair_state.
        drbg->state = DRBG_ERROR;
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_GENERATE_ERROR, 0);
    }
    drbg->generate_counter++;
    return 1;
}

size_t vnr_drbg_get_seed(void *vdrbg, unsigned char **pout, int entropy, size_t min_len, size_t max_len,
                         int prediction_resistance, const unsigned char *, size_t) {
    auto *drbg = static_cast<PROV_DRBG *>(vdrbg);
    // Rounds bits up to bytes and then fits the result into the caller's range: 256 bits give 32
    // bytes, and with a min_len of 48 the result is 48. The maximum is applied last and therefore
    // wins.
    size_t bytes_needed = entropy >= 0 ? (static_cast<size_t>(entropy) + 7) / 8 : 0;
    if (bytes_needed < min_len) bytes_needed = min_len;
    if (bytes_needed > max_len) bytes_needed = max_len;
    // At least one byte is requested, so a null result means a failed allocation and not an empty
    // request.
    auto *buffer = static_cast<unsigned char *>(CRYPTO_secheap_alloc(bytes_needed > 0 ? bytes_needed : 1,
                                                                     VNR_ERR_FILE, __LINE__));
    if (!buffer) return 0;
    // The record's own address as additional input: two children drawing
    // at once get different seeds.
    if (!vnr_prov_drbg_generate(drbg, buffer, bytes_needed, drbg->strength, prediction_resistance,
                                reinterpret_cast<const unsigned char *>(&drbg), sizeof(drbg))) {
        CRYPTO_secheap_dealloc_wiped(buffer, bytes_needed > 0 ? bytes_needed : 1, VNR_ERR_FILE, __LINE__);
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_GENERATE_ERROR, 0);
    }
    *pout = buffer;
    return bytes_needed;
}

void vnr_drbg_clear_seed(void *, unsigned char *out, size_t outlen) {
    // Uses the same minimum of one byte as vnr_drbg_get_seed, so the size given back matches the
    // size allocated.
    CRYPTO_secheap_dealloc_wiped(out, outlen > 0 ? outlen : 1, VNR_ERR_FILE, __LINE__);
}

int vnr_drbg_enable_locking(void *vctx) {
    auto *drbg = static_cast<PROV_DRBG *>(vctx);
    // A second call finds the lock in place and succeeds without creating another.
    if (!drbg || drbg->lock) return 1;
    // The parent is dealt with first: if it cannot lock, this generator gets no lock either, and a
    // later call tries both again.
    if (drbg->parent_enable_locking && !drbg->parent_enable_locking(drbg->parent)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_PARENT_LOCKING_NOT_ENABLED, 0);
    }
    if (!(drbg->lock = CRYPTO_lock_create())) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_FAILED_TO_CREATE_LOCK, 0);
    return 1;
}

// The generator serialises itself inside generate, reseed and the wrappers:
// a child "locking" its DRBG parent takes no lock here.
int vnr_drbg_lock(void *) { return 1; }
// get_entropy holds the parent's lock while calling parent_get_seed, which takes the generator's
// own lock inside generate. Taking that lock in this pair as well would make the thread wait for
// itself unless the lock were recursive.
void vnr_drbg_unlock(void *) {}

// Answers the parameters that need no lock and reports whether they were all that was asked for,
// so that a caller can skip locking. get_parent_reseed_count sends just such a request.
int vnr_drbg_get_ctx_params_no_lock(PROV_DRBG *drbg, VNR_PARAM params[], int *complete) {
    int found = 0;
    const auto f = vnr::pick(params, vnr_drbg::kCommonDesc);
    VNR_PARAM *p;
    if ((p = f[vnr_drbg::common_p::max_request])) {
        if (!VNR_PARAM_set_size_t(p, drbg->max_request)) return 0;
        found++;
    }
    // Each answered entry counts once. A list with "reseed_counter" alone gives found = 1, and
    // params[1] is the end marker, so complete is 1. With "state" added, params[1] is a real entry
    // and complete is 0.
    if ((p = f[vnr_drbg::common_p::reseed_counter])) {
        // Children read it without the lock while the parent may reseed.
        if (!VNR_PARAM_set_uint(p, __atomic_load_n(&drbg->reseed_counter, __ATOMIC_ACQUIRE))) return 0;
        found++;
    }
    *complete = params[found].key == nullptr;
    return 1;
}

// Takes no lock itself, so callers that share the generator must hold it while these fields are
// read.
int vnr_drbg_get_ctx_params(PROV_DRBG *drbg, VNR_PARAM params[]) {
    using vnr_drbg::common_p;
    const auto f = vnr::pick(params, vnr_drbg::kCommonDesc);
    VNR_PARAM *p;
    if ((p = f[common_p::state]) && !VNR_PARAM_set_int(p, drbg->state)) return 0;
    if ((p = f[common_p::strength]) && !VNR_PARAM_set_int(p, static_cast<int>(drbg->strength))) return 0;
    if ((p = f[common_p::min_entropylen]) && !VNR_PARAM_set_size_t(p, drbg->min_entropylen)) return 0;
    if ((p = f[common_p::max_entropylen]) && !VNR_PARAM_set_size_t(p, drbg->max_entropylen)) return 0;
    if ((p = f[common_p::min_noncelen]) && !VNR_PARAM_set_size_t(p, drbg->min_noncelen)) return 0;
    if ((p = f[common_p::max_noncelen]) && !VNR_PARAM_set_size_t(p, drbg->max_noncelen)) return 0;
    if ((p = f[common_p::max_perslen]) && !VNR_PARAM_set_size_t(p, drbg->max_perslen)) return 0;
    if ((p = f[common_p::max_adinlen]) && !VNR_PARAM_set_size_t(p, drbg->max_adinlen)) return 0;
    if ((p = f[common_p::reseed_requests]) && !VNR_PARAM_set_uint(p, drbg->reseed_interval)) return 0;
    if ((p = f[common_p::reseed_time]) && !VNR_PARAM_set_int64(p, drbg->reseed_time)) return 0;
    if ((p = f[common_p::reseed_time_interval]) && !VNR_PARAM_set_int64(p, drbg->reseed_time_interval)) return 0;
    return 1;
}

int vnr_drbg_set_ctx_params(PROV_DRBG *drbg, const VNR_PARAM params[]) {
    if (!params || !params[0].key) return 1;
    using vnr_drbg::common_p;
    const auto f = vnr::pick(params, vnr_drbg::kCommonDesc);
    const VNR_PARAM *p;
    // A value of 0 switches off reseeding by request count, as vnr_prov_drbg_generate tests for an
    // interval above 0.
    if ((p = f[common_p::reseed_requests]) && !VNR_PARAM_get_uint(p, &drbg->reseed_interval)) return 0;
    if ((p = f[common_p::reseed_time_interval])) {
        int64_t v = 0;
        if (!VNR_PARAM_get_int64(p, &v)) return 0;
        // Stored after a successful read, so a failed one keeps the old interval. Zero or a
        // negative value turns the time check off.
        drbg->reseed_time_interval = v;
    }
    return 1;
}

int vnr_drbg_verify_digest(PROV_DRBG *, VNR_LIB_CTX *, const EVP_MD *md) {
    // Extendable-output digests are refused because they have no fixed output length.
    if (EVP_MD_xof(md)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_XOF_DIGESTS_NOT_ALLOWED, 0);
    return 1;
}

// The random generators of every library context: one seed source, one
// primary generator seeded from it and shared by all tasks, and for every
// task a public and a private generator seeded from the primary.  The tree
// is made lazily, configured by the "random" module or the application, and
// serves RAND_bytes_ex and RAND_priv_bytes_ex; the legacy replaceable random
// method works on top of it.

#include "internal/rand.h"

#include "dravik/conf.h"
#include "dravik/evp.h"
#include "dravik/err.h"
#include "dravik/init.h"
#include "dravik/provider.h"
#include "internal/area.h"
#include "internal/bn.h"
#include "internal/init_hook_table.h"
#include "internal/conf.h"
#include "internal/context.h"
#include "internal/ctype.h"
#include "internal/err.h"
#include "internal/evp_rand.h"
#include "internal/init.h"
#include "internal/lock_guard.h"
#include "internal/mem.h"
#include "internal/provider.h"
#include "internal/scope_exit.h"
#include "internal/time.h"

#include <climits>
#include <cstring>

// Routes each request for random bytes to one of three sources, tried in order: an installed
// method other than the built-in one, the context's random provider, then the calling task's own
// generator. The generators hang off a RAND_GLOBAL in the library context, whose lock guards the
// making of the seed source and the primary. The method and its engine reference live instead in
// the block that rb() returns, under that block's own locks. Type names and properties are read
// when a generator is made, so they have to be set before first use.
#define CRYPTO_R_RANDOM_SECTION_ERROR 119
#define CRYPTO_R_UNKNOWN_NAME_IN_RANDOM_SECTION 120

namespace {

// Owns its lock, its two generators and all its strings, which vnr_rand_ctx_free releases. A null
// string means that the default or no value applies.
struct RAND_GLOBAL {
    VNR_LOCK *lock;
    // Stays null when no seed source could be made; the primary is then created without a parent.
    EVP_RAND_CTX *seed;
    EVP_RAND_CTX *primary;
    // Borrowed, with no reference held, so the unload check must clear it before the provider goes
    // away.
    VNR_PROVIDER *random_provider;
    // Kept even while no such provider is present, so that one loaded later under this name can be
    // adopted.
    char *random_provider_name;
    // The two slots hold a different generator for each task, which is why they are read without
    // the lock.
    VNR_TLS_KEY public_key;
    VNR_TLS_KEY private_key;
    char *rng_name;
    char *rng_cipher;
    char *rng_digest;
    char *rng_propq;
    char *seed_name;
    char *seed_propq;
};

// The primary is told to reseed after far fewer requests than a task's generator (256 against
// 65536), while the task's generator has the shorter time interval (420 against 3600).
constexpr unsigned int kPrimaryReseedInterval = 256;
constexpr int64_t kPrimaryReseedTimeInterval = 3600;
constexpr unsigned int kSecondaryReseedInterval = 65536;
constexpr int64_t kSecondaryReseedTimeInterval = 420;

vnr_rand_block &rb() { return vnr_g().rand; }

RAND_GLOBAL *rand_get_global(VNR_LIB_CTX *ctx) {
    return static_cast<RAND_GLOBAL *>(vnr_lib_ctx_get_data(ctx, VNR_LIB_CTX_PART_RANDOM));
}

bool text_equal_nocase(const char *a, const char *b) {
    for (;; ++a, ++b) {
        // The comparison comes before the end test, so a shorter text fails at its terminator:
        // "ab" against "ABC" differs at the third character. Neither pointer may be null.
        if (vnr_char_to_lower(static_cast<unsigned char>(*a)) != vnr_char_to_lower(static_cast<unsigned char>(*b)))
            return false;
        if (*a == '\0') return true;
    }
}

// Replaces an owned text by a copy (null clears); false when the copy fails.
bool set_text(char *&field, const char *value) {
    // The copy is made before the old text is freed, so a failed copy leaves the field as it was,
    // and value may even be the field's own text.
    char *copy = nullptr;
    if (value && !(copy = VNR_strdup(value))) return false;
    VNR_free(field);
    field = copy;
    return true;
}

// ---- the legacy method ------------------------------------------------------

void rand_init_once() {
    vnr_rand_block &b = rb();
    b.engine_lock = CRYPTO_lock_create();
    b.meth_lock = CRYPTO_lock_create();
    // Setup is all or nothing. A failure leaves init_ok unset, and as this runs under a once guard
    // it is not tried again; rand_setup goes on reporting false.
    if (!b.engine_lock || !b.meth_lock || !vnr_entropy_source_ready()) {
        CRYPTO_lock_destroy(b.engine_lock);
        CRYPTO_lock_destroy(b.meth_lock);
        b.engine_lock = b.meth_lock = nullptr;
        return;
    }
    // The first flag answers rand_setup; the second tells vnr_rand_cleanup_int that there is
    // something to tear down.
    b.init_ok = 1;
    b.inited = 1;
}

bool rand_setup() {
    CRYPTO_once_run(&rb().init_once, rand_init_once);
    return rb().init_ok != 0;
}

// Installs a method with its engine (or none), dropping the previous
// engine's reference.  Called with the method lock held.
void install_locked(const RAND_METHOD *meth, ENGINE *e) {
    vnr_rand_block &b = rb();
    if (b.funct_ref) ENGINE_finish(b.funct_ref);
    // The block takes over the caller's engine reference and gives it up at the next install or at
    // cleanup.
    b.funct_ref = e;
    // The release store pairs with the acquire load in RAND_get_rand_method, so a task that sees
    // the pointer without the lock also sees what was written before it.
    __atomic_store_n(&b.method, meth, __ATOMIC_RELEASE);
}

// ---- making generators ------------------------------------------------------

EVP_RAND_CTX *rand_new_seed(VNR_LIB_CTX *libctx, RAND_GLOBAL *dgbl) {
    const char *name = dgbl->seed_name ? dgbl->seed_name : "SEED-SRC";
    EVP_RAND *rand = EVP_RAND_fetch(libctx, name, dgbl->seed_propq);
    if (!rand) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG, nullptr);
    // No parent is given: this is the root of the tree.
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, nullptr);
    // The fetched algorithm is released before the result is tested, so neither the failing nor
    // the successful path has to do it later.
    EVP_RAND_free(rand);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_UNABLE_TO_CREATE_DRBG, nullptr);
    if (!EVP_RAND_instantiate(ctx, 0, 0, nullptr, 0, nullptr)) {
        VNR_RAISE(ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
        EVP_RAND_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Makes either a primary, with the seed source or null as parent, or a task's generator, with the
// primary as parent. The caller owns the result; null means failure, with nothing left allocated.
EVP_RAND_CTX *rand_new_drbg(VNR_LIB_CTX *libctx, EVP_RAND_CTX *parent, unsigned int reseed_interval,
                            int64_t reseed_time_interval) {
    RAND_GLOBAL *dgbl = rand_get_global(libctx);
    if (!dgbl) return nullptr;
    const char *name = dgbl->rng_name ? dgbl->rng_name : "CTR-DRBG";
    EVP_RAND *rand = EVP_RAND_fetch(libctx, name, dgbl->rng_propq);
    if (!rand) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_UNABLE_TO_FETCH_DRBG, nullptr);
    const VNR_PROVIDER *prov = EVP_RAND_get0_provider(rand);
    const char *prov_name = prov ? VNR_PROVIDER_get0_name(prov) : nullptr;
    EVP_RAND_CTX *ctx = EVP_RAND_CTX_new(rand, parent);
    EVP_RAND_free(rand);
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_UNABLE_TO_CREATE_DRBG, nullptr);
    const VNR_PARAM *settables = EVP_RAND_CTX_settable_params(ctx);
    // At most eight settings are added below, and the end marker takes the ninth place. Another
    // setting needs a larger array.
    VNR_PARAM params[9];
    int n = 0;
    int use_df = 1;
    // Settings that only some generator types understand are sent only when the type lists them as
    // settable.
    if (VNR_PARAM_find_const(settables, "cipher"))
        params[n++] = VNR_PARAM_make_utf8_string(
            "cipher", const_cast<char *>(dgbl->rng_cipher ? dgbl->rng_cipher : "AES-256-CTR"), 0);
    // Unlike the cipher, the digest has no default here and is left out unless one was configured.
    if (dgbl->rng_digest && VNR_PARAM_find_const(settables, "digest"))
        params[n++] = VNR_PARAM_make_utf8_string("digest", dgbl->rng_digest, 0);
    if (prov_name) params[n++] = VNR_PARAM_make_utf8_string("provider-name", const_cast<char *>(prov_name), 0);
    if (dgbl->rng_propq) params[n++] = VNR_PARAM_make_utf8_string("properties", dgbl->rng_propq, 0);
    if (VNR_PARAM_find_const(settables, "mac"))
        params[n++] = VNR_PARAM_make_utf8_string("mac", const_cast<char *>("HMAC"), 0);
    if (VNR_PARAM_find_const(settables, "use_derivation_function"))
        params[n++] = VNR_PARAM_make_int("use_derivation_function", &use_df);
    // The settings hold the addresses of these variables, which therefore have to live until the
    // instantiate call below returns.
    params[n++] = VNR_PARAM_make_uint("reseed_requests", &reseed_interval);
    params[n++] = VNR_PARAM_make_int64("reseed_time_interval", &reseed_time_interval);
    params[n] = VNR_PARAM_make_end();
    if (!EVP_RAND_instantiate(ctx, 0, 0, nullptr, 0, params)) {
        VNR_RAISE(ERR_LIB_RAND, RAND_R_ERROR_INSTANTIATING_DRBG);
        EVP_RAND_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// Returns the shared primary, making it on first use. The context keeps ownership, so callers must
// not free the result.
EVP_RAND_CTX *rand_get0_primary(VNR_LIB_CTX *ctx, RAND_GLOBAL *dgbl) {
    if (!dgbl) return nullptr;
    EVP_RAND_CTX *ret;
    {
        // Once the primary exists, callers need only the read lock and do not hold each other up
        // here.
        vnr::read_lock guard(dgbl->lock);
        if (!guard) return nullptr;
        ret = dgbl->primary;
    }
    if (ret) return ret;
    vnr::write_lock guard(dgbl->lock);
    if (!guard) return nullptr;
    // Another task may have made the primary between the release of the read lock and this point.
    // Without this second look a second one would replace it and the first would leak.
    if ((ret = dgbl->primary)) return ret;
    // A seed source left from an earlier call whose primary could not be made is used again.
    if (!dgbl->seed) {
        // Without a seed source the primary seeds itself through the core.
        ERR_place_mark();
        dgbl->seed = rand_new_seed(ctx, dgbl);
        ERR_unwind_to_mark();
    }
    ret = dgbl->primary = rand_new_drbg(ctx, dgbl->seed, kPrimaryReseedInterval, kPrimaryReseedTimeInterval);
    // Generators of many tasks draw on the primary as their parent, so it must do its own locking.
    // If that cannot be turned on it is discarded, and the next call tries afresh.
    if (ret && !EVP_RAND_enable_locking(ret)) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_UNABLE_TO_ENABLE_LOCKING);
        EVP_RAND_CTX_free(ret);
        ret = dgbl->primary = nullptr;
    }
    return ret;
}

// Stop handler of a task: frees both its generators. Each slot is emptied before its generator is
// freed, so it never points to freed memory.
void rand_delete_thread_state(void *arg) {
    auto *ctx = static_cast<VNR_LIB_CTX *>(arg);
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return;
    auto *rand = static_cast<EVP_RAND_CTX *>(CRYPTO_tls_get(&dgbl->public_key));
    CRYPTO_tls_set(&dgbl->public_key, nullptr);
    EVP_RAND_CTX_free(rand);
    rand = static_cast<EVP_RAND_CTX *>(CRYPTO_tls_get(&dgbl->private_key));
    CRYPTO_tls_set(&dgbl->private_key, nullptr);
    EVP_RAND_CTX_free(rand);
}

// The calling task's generator under key, made on its first use.  No lock:
// it belongs to this task alone.
EVP_RAND_CTX *rand_get0_task(VNR_LIB_CTX *ctx, RAND_GLOBAL *dgbl, bool priv) {
    if (!dgbl) return nullptr;
    VNR_TLS_KEY &key = priv ? dgbl->private_key : dgbl->public_key;
    VNR_TLS_KEY &other = priv ? dgbl->public_key : dgbl->private_key;
    if (auto *rand = static_cast<EVP_RAND_CTX *>(CRYPTO_tls_get(&key))) return rand;
    EVP_RAND_CTX *primary = rand_get0_primary(ctx, dgbl);
    if (!primary) return nullptr;
    // The handler runs later and looks the generators up again from its argument, so it is given
    // the resolved context and not the caller's ctx.
    VNR_LIB_CTX *resolved = vnr_lib_ctx_resolve(ctx);
    if (!resolved) return nullptr;
    // One handler frees both generators of the task, so it is added only while the other slot is
    // still empty. This comes before the generator is made, so a failure here leaves nothing to
    // free.
    if (!CRYPTO_tls_get(&other) && !vnr_thread_add_stop_handler(nullptr, resolved, rand_delete_thread_state))
        return nullptr;
    EVP_RAND_CTX *rand = rand_new_drbg(resolved, primary, kSecondaryReseedInterval, kSecondaryReseedTimeInterval);
    // A generator that could not be made stores null, and the next call tries again.
    CRYPTO_tls_set(&key, rand);
    return rand;
}

// Puts a caller's generator in the task's slot. On success the slot takes it over and the old one
// is freed; if storing fails, the old one stays in use and the caller still owns rand.
int rand_set0_task(VNR_LIB_CTX *ctx, EVP_RAND_CTX *rand, bool priv) {
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return 0;
    VNR_TLS_KEY &key = priv ? dgbl->private_key : dgbl->public_key;
    auto *old = static_cast<EVP_RAND_CTX *>(CRYPTO_tls_get(&key));
    int r = CRYPTO_tls_set(&key, rand);
    if (r > 0) EVP_RAND_CTX_free(old);
    return r;
}

int rand_bytes_common(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength, bool priv) {
    const RAND_METHOD *meth = RAND_get_rand_method();
    // The built-in method is told apart by its address and skipped here, so that ctx, strength and
    // priv, which the method interface cannot carry, reach the generators.
    if (meth && meth != RAND_builtin_method()) {
        // The result -1 means the method cannot do this at all, while 0 means that the attempt
        // failed.
        if (!meth->bytes) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_FUNC_NOT_IMPLEMENTED, -1);
        // The method takes an int count: a larger one would reach it cut
        // short or negative, and the caller's buffer be left part unfilled.
        if (num > INT_MAX) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE, 0);
        return vnr_call(meth->bytes, buf, static_cast<int>(num));
    }
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return 0;
    // With a random provider in place the request goes straight to it, and no generator is made
    // for the task.
    if (dgbl->random_provider)
        return vnr_provider_random_bytes(dgbl->random_provider, priv ? 1 : 0, buf, num, strength);
    EVP_RAND_CTX *rand = rand_get0_task(ctx, dgbl, priv);
    if (!rand) return 0;
    return EVP_RAND_generate(rand, buf, num, strength, 0, nullptr, 0);
}

// A method's add function takes a double, which no 68k register carries: a
// 68k add function is reached through the method's seed function instead.
int call_add(const RAND_METHOD *meth, const void *buf, int num, double randomness) {
    if (frame_is_native_code(reinterpret_cast<const void *>(meth->add))) return meth->add(buf, num, randomness);
    // The randomness estimate is lost on this path, and a method without a seed function reports
    // failure.
    return meth->seed ? vnr_call(meth->seed, buf, num) : 0;
}

// ---- the built-in method ----------------------------------------------------

int rand_meth_seed(const void *buf, int num) {
    EVP_RAND_CTX *drbg = RAND_get0_primary(nullptr);
    // The test on num also protects the cast below, where a negative count would turn into a huge
    // size.
    if (!drbg || num <= 0) return 0;
    // The caller's bytes go in as additional input, not as entropy, so they are mixed into the
    // reseed without being counted on as its seed.
    return EVP_RAND_reseed(drbg, 0, nullptr, 0, static_cast<const unsigned char *>(buf), static_cast<size_t>(num));
}

int rand_meth_add(const void *buf, int num, double) { return rand_meth_seed(buf, num); }

int rand_meth_bytes(unsigned char *out, int count) {
    // A count of -1 would otherwise become the largest size_t value in the cast below.
    if (count < 0) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE, 0);
    EVP_RAND_CTX *drbg = RAND_get0_public(nullptr);
    if (!drbg) return 0;
    return EVP_RAND_generate(drbg, out, static_cast<size_t>(count), 0, 0, nullptr, 0);
}

// Asking for the status makes the primary if there is none yet, so a positive answer means that
// seeding has really worked.
int rand_meth_status(void) {
    EVP_RAND_CTX *drbg = RAND_get0_primary(nullptr);
    if (!drbg) return 0;
    return EVP_RAND_get_state(drbg) == EVP_RAND_STATE_READY ? 1 : 0;
}

// One function serves both ordinary and pseudorandom bytes, and the null entry means there is no
// cleanup to call. The address of this table is what marks the built-in method elsewhere.
constexpr RAND_METHOD kRandMeth = {rand_meth_seed, rand_meth_bytes, nullptr,
                                   rand_meth_add,  rand_meth_bytes, rand_meth_status};

// ---- the "random" configuration module ------------------------------------

int random_set_string(char *&field, const char *value) { return set_text(field, value ? value : "") ? 1 : 0; }

// Copies the section's entries into the context. Generators made earlier do not change; the names
// matter for those made afterwards. Entries handled before a failure stay in effect.
int random_conf_init(CONF_MODULE_INSTANCE *md, const CONF *cnf) {
    VELNOR_SK *elist = NCONF_get_section(cnf, CONF_module_instance_get_value(md));
    VNR_LIB_CTX *libctx = NCONF_library_context(cnf);
    RAND_GLOBAL *dgbl = rand_get_global(libctx);
    if (!elist) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, CRYPTO_R_RANDOM_SECTION_ERROR, 0);
    if (!dgbl) return 0;
    int r = 1;
    for (int i = 0; i < VELNOR_sk_count(elist); ++i) {
        auto *cval = static_cast<CONF_VALUE *>(VELNOR_sk_get(elist, i));
        if (text_equal_nocase(cval->name, "random")) {
            if (!random_set_string(dgbl->rng_name, cval->value)) return 0;
        } else if (text_equal_nocase(cval->name, "cipher")) {
            if (!random_set_string(dgbl->rng_cipher, cval->value)) return 0;
        } else if (text_equal_nocase(cval->name, "digest")) {
            if (!random_set_string(dgbl->rng_digest, cval->value)) return 0;
        } else if (text_equal_nocase(cval->name, "properties")) {
            if (!random_set_string(dgbl->rng_propq, cval->value)) return 0;
        } else if (text_equal_nocase(cval->name, "seed")) {
            if (!random_set_string(dgbl->seed_name, cval->value)) return 0;
        } else if (text_equal_nocase(cval->name, "seed_properties")) {
            if (!random_set_string(dgbl->seed_propq, cval->value)) return 0;
        } else if (text_equal_nocase(cval->name, "random_provider")) {
            // A provider that is already present is taken at once. Otherwise only its name is
            // noted, and vnr_rand_check_random_provider_on_load can pick it up when it arrives.
            if (VNR_PROVIDER *prov = vnr_provider_find(libctx, cval->value, 0)) {
                if (!RAND_set1_random_provider(libctx, prov)) {
                    VNR_RAISE(ERR_LIB_CRYPTO, ERR_R_INTERNAL_ERROR);
                    // The lookup's reference is given back on the failing path too.
                    VNR_PROVIDER_unload(prov);
                    return 0;
                }
                // The context keeps the provider without a reference.
                VNR_PROVIDER_unload(prov);
            } else if (!dgbl->random_provider_name ||
                       !text_equal_nocase(dgbl->random_provider_name, cval->value)) {
                if (!set_text(dgbl->random_provider_name, cval->value)) return 0;
            }
        } else {
            VNR_RAISE_DATA(ERR_LIB_CRYPTO, CRYPTO_R_UNKNOWN_NAME_IN_RANDOM_SECTION, "name=%s, value=%s", cval->name,
                           cval->value);
            // An unknown name does not end the loop: later entries are still applied and each
            // further unknown name is reported, but the module as a whole fails.
            r = 0;
        }
    }
    return r;
}

// Nothing is undone here, because the strings belong to the context and are freed with it.
void random_conf_deinit(CONF_MODULE_INSTANCE *) {}

// The calls the core makes: the seed callbacks its dispatch table offers
// the providers, and the checks of a provider of random bytes.
constexpr vnr_core_rand_calls kCoreCalls = {
    vnr_rand_get_entropy,
    vnr_rand_get_user_entropy,
    vnr_rand_cleanup_entropy,
    vnr_rand_cleanup_user_entropy,
    vnr_rand_get_nonce,
    vnr_rand_get_user_nonce,
    vnr_rand_cleanup_nonce,
    vnr_rand_cleanup_user_nonce,
    vnr_rand_check_random_provider_on_load,
    vnr_rand_check_random_provider_on_unload,
};

}  // namespace

// ---- start-up --------------------------------------------------------------------

// Registers, once in the base step, the calls through which the layers below
// draw on the generators: the big numbers' random draws and the core's calls
// (its seed callbacks to providers, the checks of a provider of random
// bytes); and the "random" configuration module.
int vnr_rand_start(uint64_t opts, const VELNOR_INIT_SETTINGS *) {
    if (opts & VELNOR_INIT_BASE_ONLY) {
        vnr_bn_set_rand_source(RAND_bytes_ex, RAND_priv_bytes_ex);
        vnr_core_set_rand_calls(&kCoreCalls);
        return vnr_conf_register_builtin_module(vnr_random_add_conf_module);
    }
    return 1;
}

// ---- the context's part --------------------------------------------------------

void *vnr_rand_ctx_new(VNR_LIB_CTX *) {
    // Zeroed memory makes every name null, which selects the defaults, and leaves the seed source
    // and the primary to be made on demand.
    auto *dgbl = static_cast<RAND_GLOBAL *>(VNR_zalloc(sizeof(RAND_GLOBAL)));
    if (!dgbl) return nullptr;
    // Each step made is undone, newest first, unless all of them succeed.
    vnr::scope_exit free_global([&] { VNR_free(dgbl); });
    // Because of this preset name, a provider loaded as "fips" becomes the random provider without
    // any configuration, unless another name has been set first.
    if (!VELNOR_init_crypto(VELNOR_INIT_BASE_ONLY, nullptr) || !(dgbl->random_provider_name = VNR_strdup("fips")))
        return nullptr;
    vnr::scope_exit free_name([&] { VNR_free(dgbl->random_provider_name); });
    if (!(dgbl->lock = CRYPTO_lock_create())) return nullptr;
    vnr::scope_exit destroy_lock([&] { CRYPTO_lock_destroy(dgbl->lock); });
    // The keys get no destructor; generators made on demand are freed by the task's stop handler,
    // rand_delete_thread_state.
    if (!CRYPTO_tls_key_create(&dgbl->private_key, nullptr)) return nullptr;
    vnr::scope_exit destroy_key([&] { CRYPTO_tls_key_destroy(&dgbl->private_key); });
    if (!CRYPTO_tls_key_create(&dgbl->public_key, nullptr)) return nullptr;
    // From here on nothing can fail. All four guards must be released, or the caller would receive
    // a context part whose pieces are already freed.
    destroy_key.release();
    destroy_lock.release();
    free_name.release();
    free_global.release();
    return dgbl;
}

// Accepts null. No task may still be using the context, since the lock goes first; generators in
// the tasks' slots are not freed here.
void vnr_rand_ctx_free(void *vdgbl) {
    auto *dgbl = static_cast<RAND_GLOBAL *>(vdgbl);
    if (!dgbl) return;
    CRYPTO_lock_destroy(dgbl->lock);
    CRYPTO_tls_key_destroy(&dgbl->private_key);
    CRYPTO_tls_key_destroy(&dgbl->public_key);
    // The child is freed before its parent: the primary may still refer to the seed source.
    EVP_RAND_CTX_free(dgbl->primary);
    EVP_RAND_CTX_free(dgbl->seed);
    VNR_free(dgbl->random_provider_name);
    VNR_free(dgbl->rng_name);
    VNR_free(dgbl->rng_cipher);
    VNR_free(dgbl->rng_digest);
    VNR_free(dgbl->rng_propq);
    VNR_free(dgbl->seed_name);
    VNR_free(dgbl->seed_propq);
    VNR_free(dgbl);
}

void *vnr_rand_drbg_lock_new(VNR_LIB_CTX *) {
    auto *d = static_cast<PROV_DRBG_NONCE_GLOBAL *>(VNR_zalloc(sizeof(PROV_DRBG_NONCE_GLOBAL)));
    if (!d) return nullptr;
    // The record is handed out only together with its lock; if the lock cannot be made, the record
    // is freed again.
    if (!(d->lock = CRYPTO_lock_create())) {
        VNR_free(d);
        return nullptr;
    }
    return d;
}

void vnr_rand_drbg_lock_free(void *vd) {
    auto *d = static_cast<PROV_DRBG_NONCE_GLOBAL *>(vd);
    if (!d) return;
    CRYPTO_lock_destroy(d->lock);
    VNR_free(d);
}

// Only looks and never makes a seed source. Null tells the seed callbacks to fall back to the
// platform's entropy.
EVP_RAND_CTX *vnr_rand_get0_seed_noncreating(VNR_LIB_CTX *ctx) {
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return nullptr;
    vnr::read_lock guard(dgbl->lock);
    if (!guard) return nullptr;
    return dgbl->seed;
}

int vnr_rand_check_random_provider_on_load(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov) {
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return 0;
    // A provider already in use is not displaced, and the name must match exactly, case included.
    // A provider that does not match is no error.
    if (!dgbl->random_provider && dgbl->random_provider_name &&
        std::strcmp(dgbl->random_provider_name, VNR_PROVIDER_get0_name(prov)) == 0)
        dgbl->random_provider = prov;
    return 1;
}

int vnr_rand_check_random_provider_on_unload(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov) {
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return 0;
    // Requests return to the generator tree. The name is kept, so the same provider is adopted
    // again if it is reloaded.
    if (dgbl->random_provider == prov) dgbl->random_provider = nullptr;
    return 1;
}

void vnr_rand_cleanup_int(void) {
    vnr_rand_block &b = rb();
    // Makes a second call, or one without a successful setup, do nothing.
    if (!b.inited) return;
    const RAND_METHOD *meth = b.method;
    // The method's own cleanup runs before the engine reference is dropped, because the method may
    // belong to that engine.
    if (meth && meth->cleanup) vnr_call(meth->cleanup);
    if (b.funct_ref) ENGINE_finish(b.funct_ref);
    b.funct_ref = nullptr;
    b.method = nullptr;
    vnr_entropy_cleanup();
    CRYPTO_lock_destroy(b.meth_lock);
    CRYPTO_lock_destroy(b.engine_lock);
    b.meth_lock = b.engine_lock = nullptr;
    vnr_release_default_drbg_ctx();
    b.inited = 0;
}

int vnr_random_add_conf_module(void) { return CONF_module_add("random", random_conf_init, random_conf_deinit); }

extern "C" {

int RAND_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength) {
    return rand_bytes_common(ctx, buf, num, strength, false);
}

int RAND_priv_bytes_ex(VNR_LIB_CTX *ctx, unsigned char *buf, size_t num, unsigned int strength) {
    return rand_bytes_common(ctx, buf, num, strength, true);
}

int RAND_bytes(unsigned char *buf, int num) {
    if (num < 0) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE, 0);
    return RAND_bytes_ex(nullptr, buf, static_cast<size_t>(num), 0);
}

int RAND_priv_bytes(unsigned char *buf, int num) {
    if (num < 0) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ARGUMENT_OUT_OF_RANGE, 0);
    return RAND_priv_bytes_ex(nullptr, buf, static_cast<size_t>(num), 0);
}

int RAND_pseudo_bytes(unsigned char *buf, int num) {
    const RAND_METHOD *meth = RAND_get_rand_method();
    if (meth && meth->pseudorand) return vnr_call(meth->pseudorand, buf, num);
    // Reached only when there is no method or it lacks this function; the built-in method has one.
    VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_FUNC_NOT_IMPLEMENTED, -1);
}

EVP_RAND_CTX *RAND_get0_primary(VNR_LIB_CTX *ctx) { return rand_get0_primary(ctx, rand_get_global(ctx)); }
EVP_RAND_CTX *RAND_get0_public(VNR_LIB_CTX *ctx) { return rand_get0_task(ctx, rand_get_global(ctx), false); }
EVP_RAND_CTX *RAND_get0_private(VNR_LIB_CTX *ctx) { return rand_get0_task(ctx, rand_get_global(ctx), true); }
int RAND_set0_public(VNR_LIB_CTX *ctx, EVP_RAND_CTX *rand) { return rand_set0_task(ctx, rand, false); }
int RAND_set0_private(VNR_LIB_CTX *ctx, EVP_RAND_CTX *rand) { return rand_set0_task(ctx, rand, true); }

int RAND_set_DRBG_type(VNR_LIB_CTX *ctx, const char *drbg, const char *propq, const char *cipher,
                       const char *digest) {
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return 0;
    // Task generators read these names whenever one is made, so a change after the primary exists
    // would mix types within one tree.
    if (dgbl->primary) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ALREADY_INSTANTIATED, 0);
    // A null argument clears the name and so restores the default. The copies are made in turn,
    // and names set before a failed copy stay changed.
    return set_text(dgbl->rng_name, drbg) && set_text(dgbl->rng_propq, propq) &&
           set_text(dgbl->rng_cipher, cipher) && set_text(dgbl->rng_digest, digest);
}

int RAND_set_seed_source_type(VNR_LIB_CTX *ctx, const char *seed, const char *propq) {
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return 0;
    // The seed source is made once and then kept, so new names would have no effect after that.
    if (dgbl->seed) VNR_RAISE_RETURN(ERR_LIB_RAND, RAND_R_ALREADY_INSTANTIATED, 0);
    return set_text(dgbl->seed_name, seed) && set_text(dgbl->seed_propq, propq);
}

int RAND_set1_random_provider(VNR_LIB_CTX *ctx, VNR_PROVIDER *prov) {
    RAND_GLOBAL *dgbl = rand_get_global(ctx);
    if (!dgbl) return 0;
    if (!prov) {
        // With the name gone too, a provider loaded later is not adopted until a name is set
        // again.
        VNR_free(dgbl->random_provider_name);
        dgbl->random_provider_name = nullptr;
        dgbl->random_provider = nullptr;
        return 1;
    }
    if (dgbl->random_provider == prov) return 1;
    const char *name = VNR_PROVIDER_get0_name(prov);
    if (!dgbl->random_provider_name || !text_equal_nocase(dgbl->random_provider_name, name)) {
        // The name is stored before the pointer, so a failed copy leaves the previous provider in
        // use.
        if (!set_text(dgbl->random_provider_name, name)) return 0;
    }
    dgbl->random_provider = prov;
    return 1;
}

void RAND_seed(const void *buf, int num) {
    const RAND_METHOD *meth = RAND_get_rand_method();
    if (meth && meth->seed) {
        vnr_call(meth->seed, buf, num);
        return;
    }
    EVP_RAND_CTX *drbg = RAND_get0_primary(nullptr);
    // This path serves when no method with a seed function could be had. The function has no
    // result, so a failed reseed goes unreported.
    if (drbg && num > 0)
        EVP_RAND_reseed(drbg, 0, nullptr, 0, static_cast<const unsigned char *>(buf), static_cast<size_t>(num));
}

void RAND_add(const void *buf, int num, double randomness) {
    const RAND_METHOD *meth = RAND_get_rand_method();
    if (meth && meth->add) {
        call_add(meth, buf, num, randomness);
        return;
    }
    EVP_RAND_CTX *drbg = RAND_get0_primary(nullptr);
    if (drbg && num > 0)
        EVP_RAND_reseed(drbg, 0, nullptr, 0, static_cast<const unsigned char *>(buf), static_cast<size_t>(num));
}

// The built-in method reseeds the primary and reports what the reseed did.
int RAND_poll(void) {
    const RAND_METHOD *meth = RAND_get_rand_method();
    if (!meth) return 0;
    if (meth == RAND_builtin_method()) {
        static constexpr char kSalt[] = "polling";
        // The size includes the terminator, so 8 bytes go in as additional input.
        return rand_meth_seed(kSalt, sizeof kSalt);
    }
    // Other methods get fresh entropy through a secure pool that asks for 256 bits in at least 32
    // bytes.
    VNR_RAND_POOL *pool = vnr_rand_pool_new(256, 1, 32, VNR_RAND_POOL_MAX_LENGTH);
    if (!pool) return 0;
    int ret = 0;
    // The pool counts bits, while add expects its estimate in bytes: 256 bits are passed as 32.0.
    if (vnr_entropy_from_timer(pool) != 0 && meth->add &&
        call_add(meth, vnr_rand_pool_buffer(pool), static_cast<int>(vnr_rand_pool_length(pool)),
                 static_cast<double>(vnr_rand_pool_entropy(pool)) / 8.0) != 0)
        ret = 1;
    vnr_rand_pool_free(pool);
    return ret;
}

int RAND_status(void) {
    const RAND_METHOD *meth = RAND_get_rand_method();
    // An installed method without a status function counts as not ready.
    if (meth && meth != RAND_builtin_method()) return meth->status ? vnr_call(meth->status) : 0;
    return rand_meth_status();
}

void RAND_keep_random_devices_open(int keep) {
    if (rand_setup()) vnr_entropy_keep_open(keep);
}

const RAND_METHOD *RAND_get_rand_method(void) {
    if (!rand_setup()) return nullptr;
    vnr_rand_block &b = rb();
    // Once installed the method is read without the lock: the hot path of
    // every random request takes no lock shared by the opener's tasks.
    if (const RAND_METHOD *m = __atomic_load_n(&b.method, __ATOMIC_ACQUIRE)) return m;
    vnr::write_lock guard(b.meth_lock);
    if (!guard) return nullptr;
    const RAND_METHOD *m = b.method;
    // Another task may have installed a method while this one waited for the lock.
    if (!m) {
        ENGINE *e = ENGINE_get_rand_engine();
        const RAND_METHOD *em = e ? ENGINE_get_rand(e) : nullptr;
        // The engine's reference is kept only if it supplies a method; otherwise it is given back
        // and the built-in method is installed.
        if (em) {
            install_locked(em, e);
        } else {
            if (e) ENGINE_finish(e);
            install_locked(&kRandMeth, nullptr);
        }
        m = b.method;
    }
    return m;
}

int RAND_set_rand_method(const RAND_METHOD *meth) {
    if (!rand_setup()) return 0;
    vnr_rand_block &b = rb();
    vnr::write_lock guard(b.meth_lock);
    if (!guard) return 0;
    // Any engine behind the old method is released. A null meth clears the choice, and the next
    // RAND_get_rand_method selects one anew.
    install_locked(meth, nullptr);
    return 1;
}

int RAND_set_rand_engine(ENGINE *engine) {
    if (!rand_setup()) return 0;
    vnr_rand_block &b = rb();
    const RAND_METHOD *tmp_meth = nullptr;
    if (engine) {
        // The reference gained here ends up in install_locked, so each failing exit after this
        // point has to give it back.
        if (!ENGINE_init(engine)) return 0;
        if (!(tmp_meth = ENGINE_get_rand(engine))) {
            ENGINE_finish(engine);
            return 0;
        }
    }
    vnr::write_lock engine_guard(b.engine_lock);
    if (!engine_guard) {
        VNR_RAISE(ERR_LIB_RAND, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        ENGINE_finish(engine);
        return 0;
    }
    // The engine lock is taken first and the method lock second; other code that needs both must
    // keep this order to avoid a deadlock.
    vnr::write_lock meth_guard(b.meth_lock);
    if (!meth_guard) {
        VNR_RAISE(ERR_LIB_RAND, ERR_R_UNABLE_TO_GET_WRITE_LOCK);
        ENGINE_finish(engine);
        return 0;
    }
    // A null engine installs a null method, which makes the next request choose a default again.
    install_locked(tmp_meth, engine);
    return 1;
}

const RAND_METHOD *RAND_builtin_method(void) { return &kRandMeth; }

}  // extern "C"

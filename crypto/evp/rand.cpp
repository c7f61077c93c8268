// The random-generator front end: method records built from a provider's
// generator dispatch table and the contexts that hold one generator each,
// optionally under a parent from which the implementation draws its seed.
// Every call is forwarded, wrapped in the implementation's own lock when it
// offers one; the front end itself only checks the dispatch table, splits
// large requests into pieces the generator accepts and falls back from a
// nonce request to plain generation.

#include "internal/evp_rand.h"
#include "internal/evp_record.h"

#include "mac_kdf_record.h"

namespace {

using namespace vnr_evp;

// This and the two functions below adapt the typed record code to the void pointers that the
// generic fetch and the provided-algorithms walk work with. Both callers must pass the same three,
// since whatever the first one builds is counted and released by the other two.
void *rand_from_algorithm_fn(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    return evp_rand_from_algorithm(name_id, algodef, prov);
}
int rand_up_ref_fn(void *m) { return record_up_ref(static_cast<EVP_RAND *>(m)); }
void rand_free_fn(void *m) { record_free(static_cast<EVP_RAND *>(m)); }

// Runs body under the implementation's lock when it has one; a lock that
// fails gives failed at once.
template <typename T, typename F>
T locked(EVP_RAND_CTX *ctx, T failed, F body) {
    // T is deduced from the failed argument and the body's result is converted to it, so callers
    // choose that argument's type with care. The body runs with the lock held, which is why work
    // made of several steps uses generate_locked and strength_unlocked inside one body instead of
    // the public calls, which would take the lock again.
    const EVP_RAND *m = ctx->meth;
    if (m->lock && !m->lock(ctx->algctx)) return failed;
    T r = body();
    if (m->unlock) m->unlock(ctx->algctx);
    return r;
}

// The caller must already hold the implementation's lock. A failure part way returns 0 although
// earlier pieces have already been written to out, so the buffer is to be used only when the
// result is 1.
int generate_locked(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen, unsigned int strength,
                    int prediction_resistance, const unsigned char *addin, size_t addin_len) {
    size_t max_request = 0;
    VNR_PARAM params[2] = {VNR_PARAM_make_size_t("max_request", &max_request), VNR_PARAM_make_end()};
    // The implementation writes its limit through the pointer held in params. A limit of 0 is
    // refused because every chunk below would then be 0 bytes long and the loop would never end.
    if (!ctx->meth->get_ctx_params(ctx->algctx, params) || max_request == 0) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNABLE_TO_GET_MAXIMUM_REQUEST_SIZE, 0);
    }
    // With outlen 150 and a limit of 64 the pieces are 64, 64 and 22 bytes. An outlen of 0 calls
    // generate not at all and succeeds, though the limit has still been queried. The same strength
    // and additional input go with each piece.
    while (outlen > 0) {
        size_t chunk = outlen < max_request ? outlen : max_request;
        if (!ctx->meth->generate(ctx->algctx, out, chunk, strength, prediction_resistance, addin, addin_len)) {
            VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_GENERATE_ERROR, 0);
        }
        // Prediction resistance is asked once: the first piece reseeded.
        prediction_resistance = 0;
        out += chunk;
        outlen -= chunk;
    }
    return 1;
}

// The caller must hold the lock. A failed query gives 0, which callers cannot tell from an
// implementation that reports strength 0.
unsigned int strength_unlocked(EVP_RAND_CTX *ctx) {
    unsigned int strength = 0;
    VNR_PARAM params[2] = {VNR_PARAM_make_uint("strength", &strength), VNR_PARAM_make_end()};
    if (!ctx->meth->get_ctx_params(ctx->algctx, params)) return 0;
    return strength;
}

}  // namespace

void *evp_rand_from_algorithm(int name_id, const VNR_ALGORITHM *algodef, VNR_PROVIDER *prov) {
    EVP_RAND *r = record_new<EVP_RAND>(name_id, algodef);
    if (!r) return nullptr;
    // The whole table is kept beside the unpacked slots because EVP_RAND_CTX_new hands a parent's
    // table to the child's newctx.
    r->dispatch = algodef->implementation;
    // Only functions that the consistency check below depends on are counted. Slots filled without
    // counting are optional, so their callers must test them for null before use.
    int fnrandcnt = 0, fnctxcnt = 0, fnlockcnt = 0, fnenablelockcnt = 0;
    // A null table is tolerated here: the loop does not run, the counts stay 0 and the record is
    // found inconsistent.
    for (const VNR_DISPATCH *fns = algodef->implementation; fns && fns->function_id != 0; ++fns) {
        switch (fns->function_id) {
        case VNR_FUNC_RAND_NEWCTX: fnctxcnt += fill(r->newctx, vnr::dispatch_fn<vnr::func::RAND_NEWCTX>(fns)); break;
        case VNR_FUNC_RAND_FREECTX: fnctxcnt += fill(r->freectx, vnr::dispatch_fn<vnr::func::RAND_FREECTX>(fns)); break;
        case VNR_FUNC_RAND_INSTANTIATE:
            fnrandcnt += fill(r->instantiate, vnr::dispatch_fn<vnr::func::RAND_INSTANTIATE>(fns));
            break;
        case VNR_FUNC_RAND_UNINSTANTIATE:
            fnrandcnt += fill(r->uninstantiate, vnr::dispatch_fn<vnr::func::RAND_UNINSTANTIATE>(fns));
            break;
        case VNR_FUNC_RAND_GENERATE:
            fnrandcnt += fill(r->generate, vnr::dispatch_fn<vnr::func::RAND_GENERATE>(fns));
            break;
        case VNR_FUNC_RAND_RESEED: fill(r->reseed, vnr::dispatch_fn<vnr::func::RAND_RESEED>(fns)); break;
        case VNR_FUNC_RAND_NONCE: fill(r->nonce, vnr::dispatch_fn<vnr::func::RAND_NONCE>(fns)); break;
        case VNR_FUNC_RAND_ENABLE_LOCKING:
            fnenablelockcnt += fill(r->enable_locking, vnr::dispatch_fn<vnr::func::RAND_ENABLE_LOCKING>(fns));
            break;
        case VNR_FUNC_RAND_LOCK: fnlockcnt += fill(r->lock, vnr::dispatch_fn<vnr::func::RAND_LOCK>(fns)); break;
        case VNR_FUNC_RAND_UNLOCK: fnlockcnt += fill(r->unlock, vnr::dispatch_fn<vnr::func::RAND_UNLOCK>(fns)); break;
        case VNR_FUNC_RAND_GETTABLE_PARAMS:
            fill(r->gettable_params, vnr::dispatch_fn<vnr::func::RAND_GETTABLE_PARAMS>(fns));
            break;
        case VNR_FUNC_RAND_GETTABLE_CTX_PARAMS:
            fill(r->gettable_ctx_params, vnr::dispatch_fn<vnr::func::RAND_GETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_RAND_SETTABLE_CTX_PARAMS:
            fill(r->settable_ctx_params, vnr::dispatch_fn<vnr::func::RAND_SETTABLE_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_RAND_GET_PARAMS: fill(r->get_params, vnr::dispatch_fn<vnr::func::RAND_GET_PARAMS>(fns)); break;
        case VNR_FUNC_RAND_GET_CTX_PARAMS:
            fnctxcnt += fill(r->get_ctx_params, vnr::dispatch_fn<vnr::func::RAND_GET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_RAND_SET_CTX_PARAMS:
            fill(r->set_ctx_params, vnr::dispatch_fn<vnr::func::RAND_SET_CTX_PARAMS>(fns));
            break;
        case VNR_FUNC_RAND_VERIFY_ZEROIZATION:
            fill(r->verify_zeroization, vnr::dispatch_fn<vnr::func::RAND_VERIFY_ZEROIZATION>(fns));
            break;
        case VNR_FUNC_RAND_GET_SEED: fill(r->get_seed, vnr::dispatch_fn<vnr::func::RAND_GET_SEED>(fns)); break;
        case VNR_FUNC_RAND_CLEAR_SEED: fill(r->clear_seed, vnr::dispatch_fn<vnr::func::RAND_CLEAR_SEED>(fns)); break;
        default: break;
        }
    }
    // Required are instantiate, uninstantiate and generate (3), and newctx, freectx and
    // get_ctx_params (3), which is why the code calls these six without a null test. Lock and
    // unlock come as a pair or not at all: a table with lock alone counts 1 and is rejected, as a
    // lock taken could never be released.
    bool consistent = fnrandcnt == 3 && fnctxcnt == 3 && fnenablelockcnt <= 1 && (fnlockcnt == 0 || fnlockcnt == 2);
    return record_finish(r, consistent, prov);
}

// A null context is accepted here and answers 0, whereas evp_rand_get_seed and evp_rand_clear_seed
// read the context unchecked.
int evp_rand_can_seed(EVP_RAND_CTX *ctx) { return ctx && ctx->meth->get_seed ? 1 : 0; }

size_t evp_rand_get_seed(EVP_RAND_CTX *ctx, unsigned char **buffer, int entropy, size_t min_len, size_t max_len,
                         int prediction_resistance, const unsigned char *adin, size_t adin_len) {
    if (!ctx->meth->get_seed) return 0;
    // The failure value is a size_t so that the byte count comes back as one; a plain 0 would make
    // the result an int.
    return locked(ctx, size_t{0}, [&] {
        return ctx->meth->get_seed(ctx->algctx, buffer, entropy, min_len, max_len, prediction_resistance, adin,
                                   adin_len);
    });
}

void evp_rand_clear_seed(EVP_RAND_CTX *ctx, unsigned char *buffer, size_t b_len) {
    if (!ctx->meth->clear_seed) return;
    // The implementation's function returns nothing, but locked needs a value, so the body
    // supplies a dummy 1 that is dropped.
    locked(ctx, 0, [&] {
        ctx->meth->clear_seed(ctx->algctx, buffer, b_len);
        return 1;
    });
}

extern "C" {

EVP_RAND *EVP_RAND_fetch(VNR_LIB_CTX *libctx, const char *algorithm, const char *properties) {
    return static_cast<EVP_RAND *>(evp_generic_fetch(libctx, VNR_OP_RAND, algorithm, properties,
                                                     rand_from_algorithm_fn, rand_up_ref_fn, rand_free_fn));
}

// Null counts as success, so a caller may take a reference on an optional method without testing
// it first.
int EVP_RAND_up_ref(EVP_RAND *rand) { return rand ? record_up_ref(rand) : 1; }
void EVP_RAND_free(EVP_RAND *rand) { record_free(rand); }
const char *EVP_RAND_get0_name(const EVP_RAND *rand) { return rand->type_name; }
const char *EVP_RAND_get0_description(const EVP_RAND *rand) { return rand->description; }
const VNR_PROVIDER *EVP_RAND_get0_provider(const EVP_RAND *rand) { return rand->prov; }
int EVP_RAND_is_a(const EVP_RAND *rand, const char *name) { return record_is_a(rand, name); }
int EVP_RAND_names_do_all(const EVP_RAND *rand, EVP_RAND_names_fn fn, void *data) {
    return record_names_do_all(rand, fn, data);
}
void EVP_RAND_do_all_provided(VNR_LIB_CTX *libctx, EVP_RAND_provided_fn fn, void *arg) {
    evp_do_all_provided_of<EVP_RAND>(libctx, VNR_OP_RAND, fn, arg, rand_from_algorithm_fn, rand_up_ref_fn,
                                     rand_free_fn);
}
int EVP_RAND_get_params(EVP_RAND *rand, VNR_PARAM params[]) { return record_get_params(rand, params); }
const VNR_PARAM *EVP_RAND_gettable_params(const EVP_RAND *rand) { return record_descriptors(rand); }
// Answers from the method alone, before any context exists; the member pointer selects which
// descriptor slot is asked.
const VNR_PARAM *EVP_RAND_gettable_ctx_params(const EVP_RAND *rand) {
    return record_ctx_descriptors(rand, &EVP_RAND::gettable_ctx_params);
}
const VNR_PARAM *EVP_RAND_settable_ctx_params(const EVP_RAND *rand) {
    return record_ctx_descriptors(rand, &EVP_RAND::settable_ctx_params);
}

// The new context takes its own references on both rand and parent, so the caller keeps, and must
// still release, the ones it holds.
EVP_RAND_CTX *EVP_RAND_CTX_new(EVP_RAND *rand, EVP_RAND_CTX *parent) {
    if (!rand) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_NULL_ALGORITHM, nullptr);
    auto *ctx = static_cast<EVP_RAND_CTX *>(VNR_zalloc(sizeof(EVP_RAND_CTX)));
    if (!ctx) return nullptr;
    ctx->refcnt.init(1);
    void *parent_algctx = nullptr;
    const VNR_DISPATCH *parent_dispatch = nullptr;
    if (parent) {
        // The reference is taken before newctx sees the parent's data, and on success it passes to
        // ctx->parent, to be dropped by EVP_RAND_CTX_free.
        EVP_RAND_CTX_up_ref(parent);
        parent_algctx = parent->algctx;
        parent_dispatch = parent->meth->dispatch;
    }
    if (!(ctx->algctx = rand->newctx(record_provctx(rand), parent_algctx, parent_dispatch))) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_EVP_LIB);
        rand->freectx(nullptr);
        // The context is released by hand because its meth is not set yet and EVP_RAND_CTX_free
        // would call through it. The parent's reference taken above is then given back; with no
        // parent that call does nothing.
        VNR_free(ctx);
        EVP_RAND_CTX_free(parent);
        return nullptr;
    }
    record_up_ref(rand);
    ctx->meth = rand;
    ctx->parent = parent;
    return ctx;
}

int EVP_RAND_CTX_up_ref(EVP_RAND_CTX *ctx) {
    ctx->refcnt.up();
    return 1;
}

// The chain of parents is walked iteratively: a child's last reference
// drops its reference on the parent, which may be the parent's last.
void EVP_RAND_CTX_free(EVP_RAND_CTX *ctx) {
    while (ctx) {
        // If child C holds the last reference on parent P, freeing C takes both counts to 0 and
        // the loop frees P next. If the caller still holds P, its count goes from 2 to 1 and the
        // walk stops here.
        if (ctx->refcnt.down() > 0) return;
        // Saved now because the context's memory is gone by the time the loop moves on. The parent
        // is released only after the child's freectx, as the child's data was made with the
        // parent's.
        EVP_RAND_CTX *parent = ctx->parent;
        ctx->meth->freectx(ctx->algctx);
        ctx->algctx = nullptr;
        EVP_RAND_free(ctx->meth);
        VNR_free(ctx);
        ctx = parent;
    }
}

EVP_RAND *EVP_RAND_CTX_get0_rand(EVP_RAND_CTX *ctx) { return ctx->meth; }

int EVP_RAND_CTX_get_params(EVP_RAND_CTX *ctx, VNR_PARAM params[]) {
    return locked(ctx, 0, [&] { return ctx->meth->get_ctx_params(ctx->algctx, params); });
}

int EVP_RAND_CTX_set_params(EVP_RAND_CTX *ctx, const VNR_PARAM params[]) {
    // A generator that takes no parameters reports success and the given ones are ignored.
    if (!ctx->meth->set_ctx_params) return 1;
    return locked(ctx, 0, [&] { return ctx->meth->set_ctx_params(ctx->algctx, params); });
}

const VNR_PARAM *EVP_RAND_CTX_gettable_params(EVP_RAND_CTX *ctx) {
    return ctx_descriptors(ctx, &EVP_RAND::gettable_ctx_params);
}
const VNR_PARAM *EVP_RAND_CTX_settable_params(EVP_RAND_CTX *ctx) {
    return ctx_descriptors(ctx, &EVP_RAND::settable_ctx_params);
}

int EVP_RAND_instantiate(EVP_RAND_CTX *ctx, unsigned int strength, int prediction_resistance,
                         const unsigned char *pstr, size_t pstr_len, const VNR_PARAM params[]) {
    return locked(ctx, 0, [&] {
        return ctx->meth->instantiate(ctx->algctx, strength, prediction_resistance, pstr, pstr_len, params);
    });
}

int EVP_RAND_uninstantiate(EVP_RAND_CTX *ctx) {
    return locked(ctx, 0, [&] { return ctx->meth->uninstantiate(ctx->algctx); });
}

// The lock is held across all the pieces, so for an implementation with a lock a large request is
// not interleaved with other locked calls on the same context.
int EVP_RAND_generate(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen, unsigned int strength,
                      int prediction_resistance, const unsigned char *addin, size_t addin_len) {
    return locked(ctx, 0, [&] {
        return generate_locked(ctx, out, outlen, strength, prediction_resistance, addin, addin_len);
    });
}

int EVP_RAND_reseed(EVP_RAND_CTX *ctx, int prediction_resistance, const unsigned char *ent, size_t ent_len,
                    const unsigned char *addin, size_t addin_len) {
    // Reseeding is optional for an implementation: without the function the call succeeds and the
    // entropy and additional input go unused.
    if (!ctx->meth->reseed) return 1;
    return locked(ctx, 0, [&] {
        return ctx->meth->reseed(ctx->algctx, prediction_resistance, ent, ent_len, addin, addin_len);
    });
}

// The strength query, the nonce call and the fallback share one hold of the lock.
int EVP_RAND_nonce(EVP_RAND_CTX *ctx, unsigned char *out, size_t outlen) {
    return locked(ctx, 0, [&] {
        unsigned int strength = strength_unlocked(ctx);
        // The fallback to plain generation serves only an implementation whose nonce function
        // exists but returns 0; one without the function fails here.
        if (!ctx->meth->nonce) return 0;
        if (ctx->meth->nonce(ctx->algctx, out, strength, outlen, outlen)) return 1;
        return generate_locked(ctx, out, outlen, strength, 0, nullptr, 0);
    });
}

int EVP_RAND_enable_locking(EVP_RAND_CTX *ctx) {
    // Called outside locked, unlike the other operations on a context, and a missing function is
    // an error rather than a silent success.
    if (!ctx->meth->enable_locking) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_LOCKING_NOT_SUPPORTED, 0);
    return ctx->meth->enable_locking(ctx->algctx);
}

int EVP_RAND_verify_zeroization(EVP_RAND_CTX *ctx) {
    // A missing check answers 0, so it is never mistaken for a passed one; compare
    // EVP_RAND_reseed, where a missing function gives 1.
    if (!ctx->meth->verify_zeroization) return 0;
    return locked(ctx, 0, [&] { return ctx->meth->verify_zeroization(ctx->algctx); });
}

unsigned int EVP_RAND_get_strength(EVP_RAND_CTX *ctx) {
    // The result 0 covers a failed lock as well as a failed query.
    return locked(ctx, 0u, [&] { return strength_unlocked(ctx); });
}

int EVP_RAND_get_state(EVP_RAND_CTX *ctx) {
    return locked(ctx, EVP_RAND_STATE_ERROR, [&] {
        // Preset to the error state, so a query that succeeds without filling in the state still
        // reports an error. The cast below keeps both returns of the lambda the same type, which
        // its deduced return type requires.
        int state = EVP_RAND_STATE_ERROR;
        VNR_PARAM params[2] = {VNR_PARAM_make_int("state", &state), VNR_PARAM_make_end()};
        if (!ctx->meth->get_ctx_params(ctx->algctx, params)) return static_cast<int>(EVP_RAND_STATE_ERROR);
        return state;
    });
}

}  // extern "C"

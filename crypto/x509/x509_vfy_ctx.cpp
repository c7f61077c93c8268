// The verification context: its life, its settings with purpose and trust
// inheritance, and the plain field and callback accessors.  The callbacks
// come from the store when it sets them, otherwise from the engine's
// defaults; every pointer handed in from outside has its kind (native or
// 68k code) decided once, here.
//
// Not constant time: certificates and verification settings are public data.

#include "dravik/x509_vfy.h"

#include "dravik/err.h"
#include "dravik/x509.h"
#include "dravik/x509_cmp.h"
#include "dravik/x509_purpose.h"
#include "dravik/x509_trust.h"
#include "dravik/x509v3_cache.h"
#include "dravik/x509err.h"
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/x509_vfy.h"
#include "internal/x509_store.h"
#include "internal/x509_vfy_check.h"
#include "internal/x509_vfy_crl.h"
#include "internal/x509_vpm.h"
#include "internal/pcy_tree.h"

#include <cstring>
#include <new>

namespace {

// The store's callback when it sets one (its kind was decided when the
// store took it), else the default.
template <typename F>
vnr::callback<F> from_store(const vnr::callback<F> *store_fn, vnr::callback<F> fallback) {
    // Two tests are needed: store_fn is null when there is no store, and a store that exists may
    // still hold an empty callback for this slot. Either case ends in the fallback, which may
    // itself be empty.
    if (store_fn != nullptr && *store_fn) return *store_fn;
    return fallback;
}

}  // namespace

// Passes the verdict through unchanged: a report made with ok 0 stays a failure and one made with
// ok 1 stays a success. It therefore never overrides an error, which a callback supplied by the
// application can do by returning non-zero.
extern "C" int vnr_x509_null_callback(int ok, X509_STORE_CTX *ctx) {
    (void)ctx;
    return ok;
}

// Turns a result code into a yes or no: vnr_x509_likely_issued gives 0 for a match, so 0 becomes 1
// and any error code becomes 0. The arguments change places on the way, subject first here and
// issuer first there. The context is unused and is present only to fit the callback type.
extern "C" int vnr_x509_check_issued(X509_STORE_CTX *ctx, X509 *x, X509 *issuer) {
    (void)ctx;
    return vnr_x509_likely_issued(issuer, x) == 0 ? 1 : 0;
}

// Makes a context that still needs X509_STORE_CTX_init before use. The library context is only
// pointed to, while the property query is copied and owned. Neither is touched by init or
// clean-up, so both stay in force when the same context is initialised again.
extern "C" X509_STORE_CTX *X509_STORE_CTX_new_ex(VNR_LIB_CTX *libctx, const char *propq) {
    auto *ctx = static_cast<X509_STORE_CTX *>(VNR_zalloc(sizeof(X509_STORE_CTX)));
    if (ctx == nullptr) return nullptr;
    // Construction in place starts the object's lifetime in memory that VNR_free later releases.
    // X509_STORE_CTX_init begins with a clean-up that reads the fields, so they must be in a
    // defined state from the start.
    new (ctx) X509_STORE_CTX{};
    ctx->libctx = libctx;
    if (propq != nullptr) {
        ctx->propq = VNR_strdup(propq);
        // A failed copy fails the whole call, so that a caller never gets a context that has
        // silently dropped its property query. Nothing else is owned yet, so freeing the block is
        // enough.
        if (ctx->propq == nullptr) {
            VNR_free(ctx);
            return nullptr;
        }
    }
    return ctx;
}

extern "C" X509_STORE_CTX *X509_STORE_CTX_new(void) { return X509_STORE_CTX_new_ex(nullptr, nullptr); }

// Releases what one verification owns but keeps the context itself, so it can be initialised
// again. Each pointer is cleared once its object is released, which makes a second call harmless.
// The certificate, store, untrusted list, CRL list and raw key are left alone because the context
// only borrows them.
extern "C" void X509_STORE_CTX_cleanup(X509_STORE_CTX *ctx) {
    if (ctx == nullptr) return;
    // Called once: a clean-up callback that re-enters clean-up finds it cleared.
    if (ctx->cleanup) {
        // The callback runs before anything below is released, so it can still read the settings,
        // the chain and the extra data. Its result is ignored.
        auto fn = ctx->cleanup;
        ctx->cleanup = nullptr;
        (void)fn(ctx);
    }
    // A context with a parent does not own its settings, so they are freed only when parent is
    // null. The pointer is dropped in both cases.
    if (ctx->param != nullptr && ctx->parent == nullptr) X509_VERIFY_PARAM_free(ctx->param);
    ctx->param = nullptr;
    X509_policy_tree_free(ctx->tree);
    ctx->tree = nullptr;
    // The chain owns a reference to each of its certificates, so the stack and its elements are
    // released together.
    VELNOR_sk_destroy_all(ctx->chain, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));
    ctx->chain = nullptr;
    CRYPTO_release_extra_data(CRYPTO_EXTRA_INDEX_X509_STORE_CTX, ctx, &ctx->ex_data);
    // Zeroing after the release keeps a repeated clean-up from working on slots that have already
    // been released.
    std::memset(&ctx->ex_data, 0, sizeof(ctx->ex_data));
}

extern "C" void X509_STORE_CTX_free(X509_STORE_CTX *ctx) {
    if (ctx == nullptr) return;
    X509_STORE_CTX_cleanup(ctx);
    // The property query is freed here and not in clean-up, because clean-up also runs at the
    // start of each init.
    VNR_free(ctx->propq);
    VNR_free(ctx);
}

// Prepares the context for one verification. The store, certificate and untrusted list are stored
// without taking a reference or a copy, so the caller must keep them alive while the context uses
// them. A null store is accepted and leads to the built-in callbacks and default settings. Setters
// belong after this call, since it resets what they set.
extern "C" int X509_STORE_CTX_init(X509_STORE_CTX *ctx, X509_STORE *store, X509 *x509, VELNOR_SK *chain) {
    if (ctx == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_PASSED_NULL_PARAMETER, 0);
    // This must come before the assignments below: they overwrite the chain, tree and settings
    // pointers, and anything left from an earlier run would leak. It also runs the clean-up
    // callback of that earlier run.
    X509_STORE_CTX_cleanup(ctx);

    ctx->store = store;
    ctx->cert = x509;
    ctx->untrusted = chain;
    ctx->crls = nullptr;
    ctx->num_untrusted = 0;
    ctx->other_ctx = nullptr;
    ctx->valid = 0;
    ctx->chain = nullptr;
    ctx->tree = nullptr;
    ctx->explicit_policy = 0;
    ctx->error_depth = 0;
    ctx->error = X509_V_OK;
    ctx->current_cert = nullptr;
    ctx->current_issuer = nullptr;
    ctx->current_crl = nullptr;
    ctx->current_crl_score = 0;
    ctx->current_reasons = 0;
    // With no parent, the context owns the settings object created further down, and clean-up will
    // free it.
    ctx->parent = nullptr;
    // The extra data is set up only at the end, so it is zeroed now for the failure paths that
    // reach clean-up before then.
    std::memset(&ctx->ex_data, 0, sizeof(ctx->ex_data));
    ctx->dane = nullptr;
    ctx->bare_ta_signed = 0;
    ctx->rpk = nullptr;

    using namespace vnr;
    // Guards each member address below, since no member of a null store may be named. Each slot is
    // then chosen on its own: a store that sets only verify_cb still gets the built-in function
    // for verify, get_issuer and the others.
    const bool s = store != nullptr;
    ctx->verify = from_store(s ? &store->verify : nullptr,
                             callback<X509_STORE_CTX_verify_fn>(vnr_x509_internal_verify));
    ctx->verify_cb = from_store(s ? &store->verify_cb : nullptr,
                                callback<X509_STORE_CTX_verify_cb>(vnr_x509_null_callback));
    ctx->get_issuer = from_store(s ? &store->get_issuer : nullptr,
                                 callback<X509_STORE_CTX_get_issuer_fn>(X509_STORE_CTX_get1_issuer));
    ctx->check_issued = from_store(s ? &store->check_issued : nullptr,
                                   callback<X509_STORE_CTX_check_issued_fn>(vnr_x509_check_issued));
    ctx->check_revocation = from_store(s ? &store->check_revocation : nullptr,
                                       callback<X509_STORE_CTX_check_revocation_fn>(vnr_x509_check_revocation));
    // There is no built-in function for this slot, so it stays empty unless the store fills it.
    // The cleanup slot works the same way, which is why clean-up tests it before calling.
    ctx->get_crl = from_store(s ? &store->get_crl : nullptr, callback<X509_STORE_CTX_get_crl_fn>());
    ctx->check_crl = from_store(s ? &store->check_crl : nullptr,
                                callback<X509_STORE_CTX_check_crl_fn>(vnr_x509_check_crl));
    ctx->cert_crl = from_store(s ? &store->cert_crl : nullptr,
                               callback<X509_STORE_CTX_cert_crl_fn>(vnr_x509_cert_crl));
    ctx->check_policy = from_store(s ? &store->check_policy : nullptr,
                                   callback<X509_STORE_CTX_check_policy_fn>(vnr_x509_check_policy));
    ctx->lookup_certs = from_store(s ? &store->lookup_certs : nullptr,
                                   callback<X509_STORE_CTX_lookup_certs_fn>(X509_STORE_CTX_get1_certs));
    ctx->lookup_crls = from_store(s ? &store->lookup_crls : nullptr,
                                  callback<X509_STORE_CTX_lookup_crls_fn>(X509_STORE_CTX_get1_crls));
    ctx->cleanup = from_store(s ? &store->cleanup : nullptr, callback<X509_STORE_CTX_cleanup_fn>());

    ctx->param = X509_VERIFY_PARAM_new();
    if (ctx->param == nullptr) VNR_RAISE_RETURN(ERR_LIB_X509, ERR_R_ASN1_LIB, 0);
    if (store == nullptr) {
        // Without a store there is nothing to inherit at this point, so the new settings are only
        // marked with how they are to inherit. The next inherit is the one in
        // X509_STORE_CTX_set_default below.
        X509_VERIFY_PARAM_set_inh_flags(ctx->param, X509_VP_FLAG_DEFAULT | X509_VP_FLAG_ONCE);
    } else if (X509_VERIFY_PARAM_inherit(ctx->param, X509_STORE_get0_param(store)) == 0) {
        // The callbacks are already in place, so a clean-up callback taken from the store runs on
        // this failure too.
        X509_STORE_CTX_cleanup(ctx);
        return 0;
    }
    // The store's settings are inherited first and the named default set second, so the defaults
    // are applied to an object that already carries the store's choices.
    if (X509_STORE_CTX_set_default(ctx, "default") == 0) {
        X509_STORE_CTX_cleanup(ctx);
        return 0;
    }

    // A trust left at 0 takes the purpose's, so that the trust check asks
    // for the same use the purpose check demands.
    if (ctx->param->trust == 0) {
        // Runs after both inherits, when the purpose is settled. If the purpose's entry carries
        // trust 3, a trust of 0 becomes 3, while a trust of 5 set by the store stays 5. A purpose
        // not in the table gives a negative index and leaves the trust at 0.
        const int idx = X509_PURPOSE_get_by_id(ctx->param->purpose);
        if (idx >= 0) ctx->param->trust = X509_PURPOSE_get_trust(X509_PURPOSE_get0(idx));
    }

    if (CRYPTO_init_extra_data(CRYPTO_EXTRA_INDEX_X509_STORE_CTX, ctx, &ctx->ex_data) == 0) {
        VNR_RAISE(ERR_LIB_X509, ERR_R_CRYPTO_LIB);
        X509_STORE_CTX_cleanup(ctx);
        return 0;
    }
    return 1;
}

extern "C" int X509_STORE_CTX_init_rpk(X509_STORE_CTX *ctx, X509_STORE *store, EVP_PKEY *rpk) {
    if (X509_STORE_CTX_init(ctx, store, nullptr, nullptr) == 0) return 0;
    // Set after init, which clears rpk. The key is borrowed, and the certificate and untrusted
    // list stay null in this mode.
    ctx->rpk = rpk;
    return 1;
}

// Inherits from a named set of settings into the context's own, so ctx->param must already exist.
// An unknown name raises an error and returns 0, which X509_STORE_CTX_init treats as its own
// failure.
extern "C" int X509_STORE_CTX_set_default(X509_STORE_CTX *ctx, const char *name) {
    const X509_VERIFY_PARAM *set = X509_VERIFY_PARAM_lookup(name);
    if (set == nullptr) {
        // A null name is reported as an empty string, because passing null to %s is undefined.
        VNR_RAISE_DATA(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, "name=%s", name != nullptr ? name : "");
        return 0;
    }
    return X509_VERIFY_PARAM_inherit(ctx->param, set);
}

// Settles a purpose and trust pair, checks it against the tables and stores it only where the
// context has none. The lookups all come before the writes, so a failure leaves the settings
// unchanged.
extern "C" int X509_STORE_CTX_purpose_inherit(X509_STORE_CTX *ctx, int def_purpose, int purpose, int trust) {
    // Whichever purpose is 0 takes the other's value. With default 1 and purpose 0 both end as 1,
    // with default 0 and purpose 4 both end as 4, and with 1 and 4 each keeps its own. If both are
    // 0, only the trust is handled.
    if (purpose == 0) purpose = def_purpose;
    else if (def_purpose == 0) def_purpose = purpose;
    if (purpose != 0) {
        int idx = X509_PURPOSE_get_by_id(purpose);
        if (idx == -1) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, 0);
        const X509_PURPOSE *ptmp = X509_PURPOSE_get0(idx);
        // A purpose with no trust of its own borrows the default purpose's entry, but only for the
        // trust: the purpose stored below is still the one asked for.
        if (X509_PURPOSE_get_trust(ptmp) == 0) {
            idx = X509_PURPOSE_get_by_id(def_purpose);
            if (idx == -1) VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_PURPOSE_ID, 0);
            ptmp = X509_PURPOSE_get0(idx);
        }
        // An explicit trust from the caller wins over the one in the table.
        if (trust == 0) trust = X509_PURPOSE_get_trust(ptmp);
    }
    if (trust != 0 && X509_TRUST_get_by_id(trust) == -1)
        VNR_RAISE_RETURN(ERR_LIB_X509, X509_R_UNKNOWN_TRUST_ID, 0);
    // The first setting wins. If the purpose is already 2, asking for a known purpose 3 leaves it
    // at 2 and still returns 1, so success does not prove that the value was taken. Purpose and
    // trust are tested separately, so one may be stored without the other.
    if (purpose != 0 && ctx->param->purpose == 0) ctx->param->purpose = purpose;
    if (trust != 0 && ctx->param->trust == 0) ctx->param->trust = trust;
    return 1;
}

// With a default of 0, the purpose serves as its own default, and its table entry also supplies
// the trust.
extern "C" int X509_STORE_CTX_set_purpose(X509_STORE_CTX *ctx, int purpose) {
    return X509_STORE_CTX_purpose_inherit(ctx, 0, purpose, 0);
}

// With both purposes 0 the purpose lookup is skipped, so only the trust is checked and, if none is
// set yet, stored.
extern "C" int X509_STORE_CTX_set_trust(X509_STORE_CTX *ctx, int trust) {
    return X509_STORE_CTX_purpose_inherit(ctx, 0, 0, trust);
}

// Takes over param: clean-up will free it unless the context has a parent. The settings held
// before are released under the same ownership test.
extern "C" void X509_STORE_CTX_set0_param(X509_STORE_CTX *ctx, X509_VERIFY_PARAM *param) {
    if (ctx->param != nullptr && ctx->parent == nullptr) X509_VERIFY_PARAM_free(ctx->param);
    ctx->param = param;
}
extern "C" X509_VERIFY_PARAM *X509_STORE_CTX_get0_param(const X509_STORE_CTX *ctx) { return ctx->param; }
extern "C" void X509_STORE_CTX_set_depth(X509_STORE_CTX *ctx, int depth) {
    X509_VERIFY_PARAM_set_depth(ctx->param, depth);
}
extern "C" void X509_STORE_CTX_set_flags(X509_STORE_CTX *ctx, unsigned long flags) {
    X509_VERIFY_PARAM_set_flags(ctx->param, flags);
}
extern "C" void X509_STORE_CTX_set_time(X509_STORE_CTX *ctx, unsigned long flags, int64_t t) {
    (void)flags;
    // Only the time is applied; the flags argument has no effect.
    X509_VERIFY_PARAM_set_time(ctx->param, t);
}

// Makes the context look up certificates through a caller's stack. The issuer and subject lookups
// are replaced together, so that both use other_ctx. The stack is borrowed, and the call must
// follow init, which resets all three fields.
extern "C" void X509_STORE_CTX_set0_trusted_stack(X509_STORE_CTX *ctx, VELNOR_SK *sk) {
    ctx->other_ctx = sk;
    ctx->get_issuer = vnr::callback<X509_STORE_CTX_get_issuer_fn>(vnr_x509_get1_best_issuer_other_sk);
    ctx->lookup_certs = vnr::callback<X509_STORE_CTX_lookup_certs_fn>(vnr_x509_lookup_certs_sk);
}

extern "C" X509_STORE *X509_STORE_CTX_get0_store(const X509_STORE_CTX *ctx) { return ctx->store; }
extern "C" void X509_STORE_CTX_set_cert(X509_STORE_CTX *ctx, X509 *x) { ctx->cert = x; }
extern "C" X509 *X509_STORE_CTX_get0_cert(const X509_STORE_CTX *ctx) { return ctx->cert; }
extern "C" void X509_STORE_CTX_set0_untrusted(X509_STORE_CTX *ctx, VELNOR_SK *sk) { ctx->untrusted = sk; }
extern "C" VELNOR_SK *X509_STORE_CTX_get0_untrusted(const X509_STORE_CTX *ctx) { return ctx->untrusted; }
extern "C" void X509_STORE_CTX_set0_crls(X509_STORE_CTX *ctx, VELNOR_SK *sk) { ctx->crls = sk; }
extern "C" void X509_STORE_CTX_set0_rpk(X509_STORE_CTX *ctx, EVP_PKEY *rpk) { ctx->rpk = rpk; }
extern "C" EVP_PKEY *X509_STORE_CTX_get0_rpk(const X509_STORE_CTX *ctx) { return ctx->rpk; }
extern "C" void X509_STORE_CTX_set0_dane(X509_STORE_CTX *ctx, SSL_DANE *dane) { ctx->dane = dane; }
extern "C" VELNOR_SK *X509_STORE_CTX_get0_chain(const X509_STORE_CTX *ctx) { return ctx->chain; }
// Releases the old chain with its certificates and takes over sk, including one reference for each
// certificate, which clean-up later gives back.
extern "C" void X509_STORE_CTX_set0_verified_chain(X509_STORE_CTX *ctx, VELNOR_SK *sk) {
    VELNOR_sk_destroy_all(ctx->chain, reinterpret_cast<VELNOR_sk_free_fn>(X509_free));
    ctx->chain = sk;
}
// The caller owns the returned chain and must free it along with its certificates, unlike the
// pointer from X509_STORE_CTX_get0_chain, which ends with the context's chain. Null means that no
// chain is held or that the copy failed.
extern "C" VELNOR_SK *X509_STORE_CTX_get1_chain(const X509_STORE_CTX *ctx) {
    if (ctx->chain == nullptr) return nullptr;
    return X509_chain_up_ref(ctx->chain);
}
extern "C" int X509_STORE_CTX_get_error(const X509_STORE_CTX *ctx) { return ctx->error; }
extern "C" void X509_STORE_CTX_set_error(X509_STORE_CTX *ctx, int err) { ctx->error = err; }
extern "C" int X509_STORE_CTX_get_error_depth(const X509_STORE_CTX *ctx) { return ctx->error_depth; }
extern "C" void X509_STORE_CTX_set_error_depth(X509_STORE_CTX *ctx, int depth) { ctx->error_depth = depth; }
extern "C" X509 *X509_STORE_CTX_get_current_cert(const X509_STORE_CTX *ctx) { return ctx->current_cert; }
extern "C" void X509_STORE_CTX_set_current_cert(X509_STORE_CTX *ctx, X509 *x) { ctx->current_cert = x; }
extern "C" X509 *X509_STORE_CTX_get0_current_issuer(const X509_STORE_CTX *ctx) { return ctx->current_issuer; }
extern "C" X509_CRL *X509_STORE_CTX_get0_current_crl(const X509_STORE_CTX *ctx) { return ctx->current_crl; }
extern "C" X509_STORE_CTX *X509_STORE_CTX_get0_parent_ctx(const X509_STORE_CTX *ctx) { return ctx->parent; }
extern "C" void X509_STORE_CTX_set_current_reasons(X509_STORE_CTX *ctx, unsigned int current_reasons) {
    ctx->current_reasons = current_reasons;
}
extern "C" X509_POLICY_TREE *X509_STORE_CTX_get0_policy_tree(const X509_STORE_CTX *ctx) { return ctx->tree; }
extern "C" int X509_STORE_CTX_get_explicit_policy(const X509_STORE_CTX *ctx) { return ctx->explicit_policy; }
extern "C" int X509_STORE_CTX_get_num_untrusted(const X509_STORE_CTX *ctx) { return ctx->num_untrusted; }
// The slots are set up at the end of a successful init and released by clean-up, so data stored
// here does not carry over to the next init.
extern "C" int X509_STORE_CTX_set_ex_data(X509_STORE_CTX *ctx, int idx, void *data) {
    return CRYPTO_set_ex_data(&ctx->ex_data, idx, data);
}
extern "C" void *X509_STORE_CTX_get_ex_data(const X509_STORE_CTX *ctx, int idx) {
    return CRYPTO_get_extra_data(&ctx->ex_data, idx);
}

// Every report calls the verification callback: a null one stands for the
// default, which refuses what is reported.
extern "C" void X509_STORE_CTX_set_verify_cb(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_cb verify_cb) {
    // A caller's pointer goes through vnr::outside to have its kind decided, whereas the built-in
    // function is known to be native and is wrapped directly.
    ctx->verify_cb = verify_cb != nullptr ? vnr::outside(verify_cb)
                                          : vnr::callback<X509_STORE_CTX_verify_cb>(vnr_x509_null_callback);
}
// Returns the plain function pointer, without the kind recorded beside it. After init with no
// callback from the store, this is the built-in pass-through and not null.
extern "C" X509_STORE_CTX_verify_cb X509_STORE_CTX_get_verify_cb(const X509_STORE_CTX *ctx) {
    return ctx->verify_cb.get();
}
extern "C" void X509_STORE_CTX_set_verify(X509_STORE_CTX *ctx, X509_STORE_CTX_verify_fn verify) {
    ctx->verify = vnr::outside(verify);
}
extern "C" X509_STORE_CTX_verify_fn X509_STORE_CTX_get_verify(const X509_STORE_CTX *ctx) { return ctx->verify.get(); }
extern "C" X509_STORE_CTX_get_issuer_fn X509_STORE_CTX_get_get_issuer(const X509_STORE_CTX *ctx) {
    return ctx->get_issuer.get();
}
extern "C" X509_STORE_CTX_check_issued_fn X509_STORE_CTX_get_check_issued(const X509_STORE_CTX *ctx) {
    return ctx->check_issued.get();
}
extern "C" X509_STORE_CTX_check_revocation_fn X509_STORE_CTX_get_check_revocation(const X509_STORE_CTX *ctx) {
    return ctx->check_revocation.get();
}
// Replaces the choice made by init for this context only; the store's own callback is not changed.
extern "C" void X509_STORE_CTX_set_get_crl(X509_STORE_CTX *ctx, X509_STORE_CTX_get_crl_fn get_crl) {
    ctx->get_crl = vnr::outside(get_crl);
}
extern "C" X509_STORE_CTX_get_crl_fn X509_STORE_CTX_get_get_crl(const X509_STORE_CTX *ctx) {
    return ctx->get_crl.get();
}
extern "C" X509_STORE_CTX_check_crl_fn X509_STORE_CTX_get_check_crl(const X509_STORE_CTX *ctx) {
    return ctx->check_crl.get();
}
extern "C" X509_STORE_CTX_cert_crl_fn X509_STORE_CTX_get_cert_crl(const X509_STORE_CTX *ctx) {
    return ctx->cert_crl.get();
}
extern "C" X509_STORE_CTX_check_policy_fn X509_STORE_CTX_get_check_policy(const X509_STORE_CTX *ctx) {
    return ctx->check_policy.get();
}
extern "C" X509_STORE_CTX_lookup_certs_fn X509_STORE_CTX_get_lookup_certs(const X509_STORE_CTX *ctx) {
    return ctx->lookup_certs.get();
}
extern "C" X509_STORE_CTX_lookup_crls_fn X509_STORE_CTX_get_lookup_crls(const X509_STORE_CTX *ctx) {
    return ctx->lookup_crls.get();
}
// Gives null once clean-up has begun, since the slot is emptied before the callback is called.
extern "C" X509_STORE_CTX_cleanup_fn X509_STORE_CTX_get_cleanup(const X509_STORE_CTX *ctx) {
    return ctx->cleanup.get();
}

// Checking the key a key operation context holds: the key pair, the public
// part, the private part or the domain parameters, fully or quickly.  On a
// context with a key manager the key manager validates the key's provider
// data; otherwise the legacy key method's check runs, or else the key ASN.1
// method's.  None of them needs an operation to be started, and none
// changes the context or the key (beyond the export cache the provider
// step may fill).
//
// Variable time: the checks called keep their own promises.

#include "internal/evp_pkey.h"

#include "internal/err.h"
#include "internal/evp_methods.h"

namespace {

constexpr int kFullCheck = 0;
constexpr int kQuickCheck = 1;

// The answer of a provider step that does not apply (no key manager): the
// legacy step follows.
constexpr int kNotApplicable = -1;

// The key manager's validation of the context's key, exported to it first.
int try_provided_check(EVP_PKEY_CTX *ctx, int selection, int checktype) {
    if (!ctx->keymgmt) return kNotApplicable;
    EVP_KEYMGMT *km = ctx->keymgmt;
    void *keydata = evp_pkey_export_to_provider(ctx->pkey, ctx->libctx, &km, ctx->propquery);
    if (!keydata) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);
    return evp_keymgmt_validate(km, keydata, selection, checktype);
}

// Which legacy check a check falls back to.
enum class legacy_check { pair, pub, params };

// The legacy functions of one check: the key method's, then the key ASN.1
// method's (either may be absent).  False when neither has one; *result is
// then untouched.
bool run_legacy_check(const EVP_PKEY_CTX *ctx, legacy_check which, int *result) {
    EVP_PKEY *pk = ctx->pkey;
    const EVP_PKEY_METHOD *pm = ctx->pmeth;
    if (pm) {
        const auto &fn = which == legacy_check::pair ? pm->check
                         : which == legacy_check::pub ? pm->public_check
                                                      : pm->param_check;
        if (fn) {
            *result = fn(pk);
            return true;
        }
    }
    const EVP_PKEY_ASN1_METHOD *am = pk->ameth;
    if (am) {
        const auto &fn = which == legacy_check::pair ? am->pkey_check
                         : which == legacy_check::pub ? am->pkey_public_check
                                                      : am->pkey_param_check;
        if (fn) {
            *result = fn(pk);
            return true;
        }
    }
    return false;
}

// One check: the provider step, then the legacy functions.
int run_check(EVP_PKEY_CTX *ctx, int selection, int checktype, legacy_check which) {
    if (!ctx || !ctx->pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_KEY_SET, 0);
    const int ret = try_provided_check(ctx, selection, checktype);
    if (ret != kNotApplicable) return ret;
    if (ctx->pkey->type == EVP_PKEY_NONE)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    int legacy = 0;
    if (!run_legacy_check(ctx, which, &legacy))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    return legacy;
}

int evp_pkey_public_check_combined(EVP_PKEY_CTX *ctx, int checktype) {
    return run_check(ctx, VNR_KEYMGMT_SELECT_PUBLIC_KEY, checktype, legacy_check::pub);
}

int evp_pkey_param_check_combined(EVP_PKEY_CTX *ctx, int checktype) {
    return run_check(ctx, VNR_KEYMGMT_SELECT_ALL_PARAMETERS, checktype, legacy_check::params);
}

}  // namespace

extern "C" {

int EVP_PKEY_pairwise_check(EVP_PKEY_CTX *ctx) {
    return run_check(ctx, VNR_KEYMGMT_SELECT_KEYPAIR, kFullCheck, legacy_check::pair);
}

int EVP_PKEY_check(EVP_PKEY_CTX *ctx) { return EVP_PKEY_pairwise_check(ctx); }

int EVP_PKEY_public_check(EVP_PKEY_CTX *ctx) { return evp_pkey_public_check_combined(ctx, kFullCheck); }

int EVP_PKEY_public_check_quick(EVP_PKEY_CTX *ctx) { return evp_pkey_public_check_combined(ctx, kQuickCheck); }

int EVP_PKEY_param_check(EVP_PKEY_CTX *ctx) { return evp_pkey_param_check_combined(ctx, kFullCheck); }

int EVP_PKEY_param_check_quick(EVP_PKEY_CTX *ctx) { return evp_pkey_param_check_combined(ctx, kQuickCheck); }

// Legacy keys have no private check: only a key manager can answer.
int EVP_PKEY_private_check(EVP_PKEY_CTX *ctx) {
    if (!ctx || !ctx->pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_KEY_SET, 0);
    const int ret = try_provided_check(ctx, VNR_KEYMGMT_SELECT_PRIVATE_KEY, kFullCheck);
    if (ret != kNotApplicable) return ret;
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
}

}  // extern "C"

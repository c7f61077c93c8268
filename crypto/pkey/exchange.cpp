// Key exchange on a key context: the start of a derivation (the provider
// choice of the signature starts, with a blank key made for a context that
// has a key manager but no key, as the key-derivation exchanges need none),
// the peer key with its checks, and the derivation of the shared secret,
// with a size query when no buffer is given.

#include "op_start.h"

#include "internal/evp_methods.h"
#include "internal/evp_pkey.h"

#include "dravik/provider.h"
#include "internal/err.h"

namespace {

// A key object of the context's key manager with fresh, empty key data.
EVP_PKEY *blank_key(EVP_KEYMGMT *keymgmt) {
    EVP_PKEY *pk = EVP_PKEY_new();
    if (!pk || !EVP_PKEY_set_type_by_keymgmt(pk, keymgmt) || !(pk->keydata = evp_keymgmt_newdata(keymgmt))) {
        EVP_PKEY_free(pk);
        return nullptr;
    }
    return pk;
}

// Stores the peer in the context (one reference of its own), releasing the
// previous one.
int keep_peer(EVP_PKEY_CTX *ctx, EVP_PKEY *peer) {
    if (!EVP_PKEY_up_ref(peer)) return -1;
    EVP_PKEY_free(ctx->peerkey);
    ctx->peerkey = peer;
    return 1;
}

// Whether the peer passes the public-key check in a context of its own.
bool peer_is_valid(EVP_PKEY_CTX *ctx, EVP_PKEY *peer) {
    EVP_PKEY_CTX *check = EVP_PKEY_CTX_new_from_pkey(ctx->libctx, peer, ctx->propquery);
    int ok = check ? EVP_PKEY_public_check(check) : 0;
    EVP_PKEY_CTX_free(check);
    return ok >= 1;
}

}  // namespace

extern "C" {

int EVP_PKEY_derive_init(EVP_PKEY_CTX *ctx) { return EVP_PKEY_derive_init_ex(ctx, nullptr); }

int EVP_PKEY_derive_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, -2);
    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = EVP_PKEY_OP_DERIVE;

    if (ctx->keymgmt && !ctx->pkey) {
        if (!(ctx->pkey = blank_key(ctx->keymgmt))) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return evp_pkey_op_reset(ctx, nullptr, 0);
        }
    }

    void *method = nullptr, *provkey = nullptr;
    EVP_KEYMGMT *tmp = nullptr;
    switch (evp_pkey_op_choose(ctx, evp_keyexch_family, &method, &tmp, &provkey)) {
    case EVP_OP_CHOICE_PROVIDER: break;
    case EVP_OP_CHOICE_LEGACY: {
        // The errors of the attempts are unwound; the operation code stays
        // when no legacy method derives.
        const EVP_PKEY_METHOD *pm = ctx->pmeth;
        if (!pm || !pm->derive) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
        if (!pm->derive_init) return 1;
        int ret = pm->derive_init(ctx);
        if (ret <= 0) ctx->operation = EVP_PKEY_OP_UNDEFINED;
        return ret;
    }
    default: return evp_pkey_op_reset(ctx, nullptr, 0);
    }

    auto *exch = static_cast<EVP_KEYEXCH *>(method);
    ctx->op.exchange = exch;
    ctx->algctx = exch->newctx(VNR_PROVIDER_get_ctx(exch->prov));
    if (!ctx->algctx) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, tmp, 0);
    }
    int ret = exch->init(ctx->algctx, provkey, params);
    EVP_KEYMGMT_free(tmp);
    return ret ? 1 : 0;
}

int EVP_PKEY_derive_set_peer_ex(EVP_PKEY_CTX *ctx, EVP_PKEY *peer, int validate_peer) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, -1);

    if ((ctx->operation & EVP_PKEY_OP_DERIVE) && ctx->algctx) {
        EVP_KEYEXCH *exch = ctx->op.exchange;
        if (!exch->set_peer) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
        if (validate_peer && !peer_is_valid(ctx, peer)) return -1;
        EVP_KEYMGMT *tmp = nullptr;
        void *provkey = evp_pkey_ctx_export_key_to_prov(ctx, peer, EVP_KEYEXCH_get0_provider(exch), &tmp);
        EVP_KEYMGMT_free(tmp);
        if (provkey) {
            int ret = exch->set_peer(ctx->algctx, provkey);
            if (ret <= 0) return ret;
            return keep_peer(ctx, peer);
        }
        // A peer the method's provider cannot take goes to the legacy
        // method, if the context has one.
    }

    const EVP_PKEY_METHOD *pm = ctx->pmeth;
    if (!pm || !pm->ctrl || (!pm->derive && !pm->encrypt && !pm->decrypt))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    if (ctx->operation != EVP_PKEY_OP_DERIVE && ctx->operation != EVP_PKEY_OP_ENCRYPT &&
        ctx->operation != EVP_PKEY_OP_DECRYPT)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED, -1);

    int ret = pm->ctrl(ctx, EVP_PKEY_CTRL_PEER_KEY, 0, peer);
    if (ret <= 0) return ret;
    // The method keeps the peer itself: the context's stays as it was.
    if (ret == 2) return 1;
    if (!ctx->pkey) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_NO_KEY_SET, -1);
    if (ctx->pkey->type != peer->type) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES, -1);
    // A peer without domain parameters takes the own key's; parameters that
    // cannot be compared (-2) count as equal.
    if (!EVP_PKEY_missing_parameters(peer) && EVP_PKEY_parameters_eq(ctx->pkey, peer) == 0)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_PARAMETERS, -1);
    ret = pm->ctrl(ctx, EVP_PKEY_CTRL_PEER_KEY, 1, peer);
    if (ret <= 0) return ret;
    return keep_peer(ctx, peer);
}

int EVP_PKEY_derive_set_peer(EVP_PKEY_CTX *ctx, EVP_PKEY *peer) { return EVP_PKEY_derive_set_peer_ex(ctx, peer, 1); }

int EVP_PKEY_derive(EVP_PKEY_CTX *ctx, unsigned char *key, size_t *keylen) {
    if (!ctx || !keylen) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (!(ctx->operation & EVP_PKEY_OP_DERIVE)) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED, -1);
    if (ctx->algctx) return ctx->op.exchange->derive(ctx->algctx, key, keylen, key ? *keylen : 0);
    if (!ctx->pmeth || !ctx->pmeth->derive)
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    switch (evp_pkey_legacy_size_output(ctx, key, keylen, __func__)) {
    case EVP_SIZE_FAILED: return 0;
    case EVP_SIZE_ANSWERED: return 1;
    default: return ctx->pmeth->derive(ctx, key, keylen);
    }
}

}  // extern "C"

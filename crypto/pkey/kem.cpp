// Key encapsulation on a key operation context: the starts of
// encapsulation and decapsulation, with or without an authenticating key
// (the sender's private key when encapsulating, its public key when
// decapsulating), and the two operations.  The method is chosen as every
// operation start chooses it (op_choice.cpp); there is no legacy key
// method for encapsulation, so a key no provider can take fails the start.

#include "op_start.h"

namespace {

int kem_init(EVP_PKEY_CTX *ctx, int operation, const VNR_PARAM params[], EVP_PKEY *authkey) {
    if (!ctx || !ctx->keytype) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR, 0);

    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;

    if (!ctx->pkey) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_NO_KEY_SET);
        return evp_pkey_op_reset(ctx, nullptr, 0);
    }
    // Both keys of an authenticated encapsulation are of one type; nothing
    // is asked of a provider before that holds.
    if (authkey && !EVP_PKEY_is_a(authkey, EVP_PKEY_get0_type_name(ctx->pkey)))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_DIFFERENT_KEY_TYPES, 0);
    // A key type that only a legacy key method knows has no key manager to
    // name the operation's algorithm.
    if (!ctx->keymgmt) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, nullptr, 0);
    }

    void *method = nullptr;
    EVP_KEYMGMT *tmp_keymgmt = nullptr;
    void *provkey = nullptr;
    bool key_refused = false;
    const int choice = evp_pkey_op_choose(ctx, evp_kem_family, &method, &tmp_keymgmt, &provkey, &key_refused);
    if (choice == EVP_OP_CHOICE_FAILED) return evp_pkey_op_reset(ctx, nullptr, 0);
    if (choice == EVP_OP_CHOICE_LEGACY) {
        // No method at all in the key manager's own provider, or one
        // whose provider could not take the key.
        if (!key_refused) {
            VNR_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
            return evp_pkey_op_reset(ctx, nullptr, -2);
        }
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, nullptr, 0);
    }
    auto *kem = static_cast<EVP_KEM *>(method);

    // The authenticating key goes to the key manager the key went to.
    void *provauthkey = nullptr;
    if (authkey) {
        EVP_KEYMGMT *handed = tmp_keymgmt;
        provauthkey = evp_pkey_export_to_provider(authkey, ctx->libctx, &handed, ctx->propquery);
        if (!provauthkey) {
            EVP_KEM_free(kem);
            VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
            return evp_pkey_op_reset(ctx, tmp_keymgmt, 0);
        }
    }

    const bool encap = operation == EVP_PKEY_OP_ENCAPSULATE;
    const bool known = encap || operation == EVP_PKEY_OP_DECAPSULATE;
    const bool has_slot = encap ? (authkey ? bool(kem->auth_encapsulate_init) : bool(kem->encapsulate_init))
                                : (authkey ? bool(kem->auth_decapsulate_init) : bool(kem->decapsulate_init));
    return evp_pkey_op_provider_init(ctx, kem, tmp_keymgmt, known, has_slot, [&](void *algctx) {
        if (encap)
            return authkey ? kem->auth_encapsulate_init(algctx, provkey, provauthkey, params)
                           : kem->encapsulate_init(algctx, provkey, params);
        return authkey ? kem->auth_decapsulate_init(algctx, provkey, provauthkey, params)
                       : kem->decapsulate_init(algctx, provkey, params);
    });
}

// The checks both operations make of a started context: 1 to go on, else
// the failure's result in *ret.
bool kem_started(const EVP_PKEY_CTX *ctx, int operation, int *ret) {
    if (ctx->operation != operation) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED);
        *ret = -1;
        return false;
    }
    if (!ctx->algctx) {
        VNR_RAISE(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE);
        *ret = -2;
        return false;
    }
    return true;
}

}  // namespace

int evp_kem_init(EVP_PKEY_CTX *ctx, int operation, const VNR_PARAM params[], EVP_PKEY *authkey) {
    return kem_init(ctx, operation, params, authkey);
}

extern "C" {

int EVP_PKEY_encapsulate_init(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    return kem_init(ctx, EVP_PKEY_OP_ENCAPSULATE, params, nullptr);
}

int EVP_PKEY_auth_encapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpriv, const VNR_PARAM params[]) {
    if (!authpriv) return 0;
    return kem_init(ctx, EVP_PKEY_OP_ENCAPSULATE, params, authpriv);
}

int EVP_PKEY_decapsulate_init(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    return kem_init(ctx, EVP_PKEY_OP_DECAPSULATE, params, nullptr);
}

int EVP_PKEY_auth_decapsulate_init(EVP_PKEY_CTX *ctx, EVP_PKEY *authpub, const VNR_PARAM params[]) {
    if (!authpub) return 0;
    return kem_init(ctx, EVP_PKEY_OP_DECAPSULATE, params, authpub);
}

int EVP_PKEY_encapsulate(EVP_PKEY_CTX *ctx, unsigned char *wrappedkey, size_t *wrappedkeylen,
                         unsigned char *genkey, size_t *genkeylen) {
    if (!ctx) return 0;
    int ret;
    if (!kem_started(ctx, EVP_PKEY_OP_ENCAPSULATE, &ret)) return ret;
    // A wrapped key needs a secret beside it; the provider writes both
    // lengths, so neither length may be missing.
    if (wrappedkey && !genkey) return 0;
    if (!wrappedkeylen || !genkeylen) return 0;
    return ctx->op.kem->encapsulate(ctx->algctx, wrappedkey, wrappedkeylen, genkey, genkeylen);
}

int EVP_PKEY_decapsulate(EVP_PKEY_CTX *ctx, unsigned char *unwrapped, size_t *unwrappedlen,
                         const unsigned char *wrapped, size_t wrappedlen) {
    // The provider writes the secret's length: a missing length is refused
    // with or without a buffer.
    if (!ctx || !wrapped || wrappedlen == 0 || !unwrappedlen) return 0;
    int ret;
    if (!kem_started(ctx, EVP_PKEY_OP_DECAPSULATE, &ret)) return ret;
    return ctx->op.kem->decapsulate(ctx->algctx, unwrapped, unwrappedlen, wrapped, wrappedlen);
}

}  // extern "C"

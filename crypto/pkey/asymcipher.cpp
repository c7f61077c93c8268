// Public-key encryption on a key operation context: the starts of
// encryption and decryption, the two operations with their size queries,
// and decryption into a buffer of the library's own.  The method is chosen
// as every operation start chooses it (op_choice.cpp); when no provider can
// take the key, the context's legacy key method serves.

#include "op_start.h"

#include "internal/mem.h"

namespace {

int legacy_init(EVP_PKEY_CTX *ctx, int operation) {
    // The legacy path serves the key types whose method encrypts, for
    // either operation.
    const EVP_PKEY_METHOD *pmeth = ctx->pmeth;
    if (!pmeth || !pmeth->encrypt) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    int ret;
    switch (operation) {
    case EVP_PKEY_OP_ENCRYPT:
        if (!pmeth->encrypt_init) return 1;
        ret = pmeth->encrypt_init(ctx);
        break;
    case EVP_PKEY_OP_DECRYPT:
        if (!pmeth->decrypt_init) return 1;
        ret = pmeth->decrypt_init(ctx);
        break;
    default:
        VNR_RAISE(ERR_LIB_EVP, EVP_R_INITIALIZATION_ERROR);
        return evp_pkey_op_reset(ctx, nullptr, -1);
    }
    if (ret <= 0) return evp_pkey_op_reset(ctx, nullptr, ret);
    return ret;
}

int cipher_init(EVP_PKEY_CTX *ctx, int operation, const VNR_PARAM params[]) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);

    evp_pkey_ctx_free_old_ops(ctx);
    ctx->operation = operation;

    void *method = nullptr;
    EVP_KEYMGMT *tmp_keymgmt = nullptr;
    void *provkey = nullptr;
    const int choice = evp_pkey_op_choose(ctx, evp_asym_cipher_family, &method, &tmp_keymgmt, &provkey);
    if (choice == EVP_OP_CHOICE_FAILED) return evp_pkey_op_reset(ctx, nullptr, 0);
    if (choice == EVP_OP_CHOICE_LEGACY) return legacy_init(ctx, operation);

    auto *cipher = static_cast<EVP_ASYM_CIPHER *>(method);
    const bool enc = operation == EVP_PKEY_OP_ENCRYPT;
    const bool known = enc || operation == EVP_PKEY_OP_DECRYPT;
    const bool has_slot = enc ? bool(cipher->encrypt_init) : bool(cipher->decrypt_init);
    return evp_pkey_op_provider_init(ctx, cipher, tmp_keymgmt, known, has_slot, [&](void *algctx) {
        return enc ? cipher->encrypt_init(algctx, provkey, params) : cipher->decrypt_init(algctx, provkey, params);
    });
}

// One encryption or decryption on a started context: the provider's
// function, or the legacy method's with the front end sizing the output
// when the method asks for it (flag 2).
int crypt(EVP_PKEY_CTX *ctx, int operation, unsigned char *out, size_t *outlen, const unsigned char *in,
          size_t inlen) {
    if (!ctx) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    if (ctx->operation != operation) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_INITIALIZED, -1);
    // Both paths write the length: without one there is nowhere to put it.
    if (!outlen) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    const bool encrypt = operation == EVP_PKEY_OP_ENCRYPT;

    if (ctx->algctx) {
        const size_t outsize = out ? *outlen : 0;
        return encrypt ? ctx->op.ciph->encrypt(ctx->algctx, out, outlen, outsize, in, inlen)
                       : ctx->op.ciph->decrypt(ctx->algctx, out, outlen, outsize, in, inlen);
    }

    const EVP_PKEY_METHOD *pmeth = ctx->pmeth;
    if (!pmeth || !(encrypt ? pmeth->encrypt : pmeth->decrypt))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, -2);
    switch (evp_pkey_legacy_size_output(ctx, out, outlen, encrypt ? "EVP_PKEY_encrypt" : "EVP_PKEY_decrypt")) {
    case EVP_SIZE_ANSWERED: return 1;
    case EVP_SIZE_FAILED: return 0;
    default: break;
    }
    return encrypt ? pmeth->encrypt(ctx, out, outlen, in, inlen) : pmeth->decrypt(ctx, out, outlen, in, inlen);
}

}  // namespace

int evp_pkey_asym_cipher_init(EVP_PKEY_CTX *ctx, int operation, const VNR_PARAM params[]) {
    return cipher_init(ctx, operation, params);
}

int evp_pkey_decrypt_alloc(EVP_PKEY_CTX *ctx, unsigned char **outp, size_t *outlenp, size_t expected_outlen,
                           const unsigned char *in, size_t inlen) {
    *outp = nullptr;
    *outlenp = 0;
    size_t len = 0;
    if (EVP_PKEY_decrypt(ctx, nullptr, &len, in, inlen) <= 0) return -1;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(len));
    if (!buf) return -1;
    const size_t room = len;
    if (EVP_PKEY_decrypt(ctx, buf, &len, in, inlen) <= 0 || len == 0 ||
        (expected_outlen != 0 && len != expected_outlen)) {
        VNR_RAISE(ERR_LIB_EVP, ERR_R_EVP_LIB);
        VNR_clear_free(buf, room);
        return 0;
    }
    *outp = buf;
    *outlenp = len;
    return 1;
}

extern "C" {

int EVP_PKEY_encrypt_init(EVP_PKEY_CTX *ctx) { return cipher_init(ctx, EVP_PKEY_OP_ENCRYPT, nullptr); }

int EVP_PKEY_encrypt_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    return cipher_init(ctx, EVP_PKEY_OP_ENCRYPT, params);
}

int EVP_PKEY_decrypt_init(EVP_PKEY_CTX *ctx) { return cipher_init(ctx, EVP_PKEY_OP_DECRYPT, nullptr); }

int EVP_PKEY_decrypt_init_ex(EVP_PKEY_CTX *ctx, const VNR_PARAM params[]) {
    return cipher_init(ctx, EVP_PKEY_OP_DECRYPT, params);
}

int EVP_PKEY_encrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen) {
    return crypt(ctx, EVP_PKEY_OP_ENCRYPT, out, outlen, in, inlen);
}

int EVP_PKEY_decrypt(EVP_PKEY_CTX *ctx, unsigned char *out, size_t *outlen, const unsigned char *in, size_t inlen) {
    return crypt(ctx, EVP_PKEY_OP_DECRYPT, out, outlen, in, inlen);
}

}  // extern "C"

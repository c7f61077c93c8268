// Envelopes: a random symmetric key sealed for one or more recipients'
// public keys (each copy encrypted with the recipient's key, the message
// encrypted once with the symmetric key), and opened again with one
// recipient's private key.  The cipher context stays with the caller; the
// symmetric key never leaves these calls unencrypted and is wiped before
// they return.

#include "internal/evp_pkey.h"

#include "dravik/rand.h"

#include <cstdint>
#include "internal/err.h"
#include "internal/mem.h"
#include "internal/provider.h"

namespace {

// Encrypts key for one recipient into ek: the encrypted length, or -1.
int seal_for(VNR_LIB_CTX *libctx, EVP_PKEY *pubk, unsigned char *ek, const unsigned char *key, size_t keylen) {
    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new_from_pkey(libctx, pubk, nullptr);
    if (!pctx) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, -1);
    // The caller sized ek for the recipient's key (EVP_PKEY_get_size), and
    // an encryption with the key needs all of it: an RSA cipher text is as
    // long as the modulus, whatever the length of the symmetric key.
    const int size = EVP_PKEY_get_size(pubk);
    size_t outlen = size > 0 ? static_cast<size_t>(size) : 0;
    int ret = -1;
    if (EVP_PKEY_encrypt_init(pctx) > 0 && EVP_PKEY_encrypt(pctx, ek, &outlen, key, keylen) > 0 &&
        outlen <= static_cast<size_t>(INT32_MAX))
        ret = static_cast<int>(outlen);
    EVP_PKEY_CTX_free(pctx);
    return ret;
}

}  // namespace

extern "C" {

int EVP_SealInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, unsigned char **ek, int *ekl, unsigned char *iv,
                 EVP_PKEY **pubk, int npubk) {
    if (type) {
        EVP_CIPHER_CTX_reset(ctx);
        if (!EVP_EncryptInit_ex(ctx, type, nullptr, nullptr, nullptr)) return 0;
    }
    const EVP_CIPHER *cipher = EVP_CIPHER_CTX_get0_cipher(ctx);
    const VNR_PROVIDER *prov = cipher ? EVP_CIPHER_get0_provider(cipher) : nullptr;
    VNR_LIB_CTX *libctx = prov ? vnr_provider_get_libctx(prov) : nullptr;

    if (npubk <= 0 || !pubk) return 1;

    unsigned char key[EVP_MAX_KEY_LENGTH];
    vnr_wipe_guard wipe(key, sizeof key);
    // The random key is as long as the cipher's key: the buffer must hold
    // it (a variable-length cipher may have been set longer).
    const int keylen = EVP_CIPHER_CTX_get_key_length(ctx);
    if (keylen <= 0 || keylen > EVP_MAX_KEY_LENGTH) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_INVALID_KEY_LENGTH, 0);
    if (EVP_CIPHER_CTX_rand_key(ctx, key) <= 0) return 0;

    const int ivlen = EVP_CIPHER_CTX_get_iv_length(ctx);
    if (ivlen < 0) return 0;
    if (ivlen > 0) {
        if (!iv) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
        if (RAND_priv_bytes_ex(libctx, iv, static_cast<size_t>(ivlen), 0) <= 0) return 0;
    }
    if (!EVP_EncryptInit_ex(ctx, nullptr, nullptr, key, iv)) return 0;

    if (!ek || !ekl) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);
    for (int i = 0; i < npubk; i++) {
        const int len = seal_for(libctx, pubk[i], ek[i], key, static_cast<size_t>(keylen));
        if (len < 0) return 0;
        ekl[i] = len;
    }
    return npubk;
}

int EVP_SealFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (!EVP_EncryptFinal_ex(ctx, out, outl)) return 0;
    return EVP_EncryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr);
}

int EVP_OpenInit(EVP_CIPHER_CTX *ctx, const EVP_CIPHER *type, const unsigned char *ek, int ekl,
                 const unsigned char *iv, EVP_PKEY *priv) {
    if (type) {
        EVP_CIPHER_CTX_reset(ctx);
        if (!EVP_DecryptInit_ex(ctx, type, nullptr, nullptr, nullptr)) return 0;
    }
    if (!priv) return 1;
    if (!ek || ekl < 0) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, 0);

    EVP_PKEY_CTX *pctx = EVP_PKEY_CTX_new(priv, nullptr);
    if (!pctx) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_EVP_LIB, 0);
    unsigned char *key = nullptr;
    size_t keylen = 0;
    int ret = 0;
    if (EVP_PKEY_decrypt_init(pctx) > 0 &&
        evp_pkey_decrypt_alloc(pctx, &key, &keylen, 0, ek, static_cast<size_t>(ekl)) == 1 &&
        keylen <= static_cast<size_t>(INT32_MAX) && EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(keylen)) &&
        EVP_DecryptInit_ex(ctx, nullptr, nullptr, key, iv))
        ret = 1;
    EVP_PKEY_CTX_free(pctx);
    VNR_clear_free(key, keylen);
    return ret;
}

int EVP_OpenFinal(EVP_CIPHER_CTX *ctx, unsigned char *out, int *outl) {
    if (!EVP_DecryptFinal_ex(ctx, out, outl)) return 0;
    return EVP_DecryptInit_ex(ctx, nullptr, nullptr, nullptr, nullptr);
}

}  // extern "C"

// The algorithm-identifier parameters of key contexts (over the helpers the
// cipher contexts share, crypto/evp/evp_params_asn1.cpp), the group name of
// a context in a generation operation, and the one-call key generations.

#include "internal/evp.h"

#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/mem.h"

#include <cstdarg>

namespace {

// The key under which a provider offers a key context's
// algorithm-identifier parameter.
constexpr const char *kAlgorKeys[] = {"algorithm-id-params"};

int pkey_get(void *ctx, VNR_PARAM *params) { return EVP_PKEY_CTX_get_params(static_cast<EVP_PKEY_CTX *>(ctx), params); }

int pkey_set(void *ctx, const VNR_PARAM *params) {
    return EVP_PKEY_CTX_set_params(static_cast<EVP_PKEY_CTX *>(ctx), params);
}

// The group name of a key context in a generation operation.
bool in_generation(EVP_PKEY_CTX *ctx) {
    if (vnr_pkey_ctx_operation(ctx) & (EVP_PKEY_OP_PARAMGEN | EVP_PKEY_OP_KEYGEN)) return true;
    VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_COMMAND_NOT_SUPPORTED, false);
}

}  // namespace

extern "C" {

int EVP_PKEY_CTX_set_algor_params(EVP_PKEY_CTX *ctx, const X509_ALGOR *alg) {
    return evp_algor_set_params(ctx, pkey_set, kAlgorKeys, 1, alg);
}

int EVP_PKEY_CTX_get_algor_params(EVP_PKEY_CTX *ctx, X509_ALGOR *alg) {
    return evp_algor_get_params(ctx, pkey_get, kAlgorKeys, 1, alg);
}

int EVP_PKEY_CTX_get_algor(EVP_PKEY_CTX *ctx, X509_ALGOR **alg) { return evp_algor_get(ctx, pkey_get, alg); }

int EVP_PKEY_CTX_set_group_name(EVP_PKEY_CTX *ctx, const char *name) {
    if (!in_generation(ctx)) return -2;
    if (!name) return -1;
    VNR_PARAM params[2] = {VNR_PARAM_make_utf8_string("group", const_cast<char *>(name), 0), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_set_params(ctx, params);
}

int EVP_PKEY_CTX_get_group_name(EVP_PKEY_CTX *ctx, char *name, size_t namelen) {
    if (!in_generation(ctx)) return -2;
    if (!name) return -1;
    VNR_PARAM params[2] = {VNR_PARAM_make_utf8_string("group", name, namelen), VNR_PARAM_make_end()};
    return EVP_PKEY_CTX_get_params(ctx, params) ? 1 : -1;
}

}  // extern "C"

namespace {

// A key of the type generated under params through a fresh context; null
// on failure (the failure's reason stays on the error queue).
EVP_PKEY *keygen_with(VNR_LIB_CTX *libctx, const char *propq, const char *type, const VNR_PARAM params[]) {
    EVP_PKEY *ret = nullptr;
    EVP_PKEY_CTX *ctx = EVP_PKEY_CTX_new_from_name(libctx, type, propq);
    if (ctx && EVP_PKEY_keygen_init(ctx) > 0 && EVP_PKEY_CTX_set_params(ctx, params) > 0)
        EVP_PKEY_generate(ctx, &ret);
    EVP_PKEY_CTX_free(ctx);
    return ret;
}

}  // namespace

extern "C" {

EVP_PKEY *EVP_PKEY_Q_vkeygen(VNR_LIB_CTX *libctx, const char *propq, const char *type, va_list args) {
    size_t bits = 0;
    char *name = nullptr;
    VNR_PARAM params[2] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
    if (VELNOR_compare_nocase(type, "RSA") == 0) {
        bits = va_arg(args, size_t);
        params[0] = VNR_PARAM_make_size_t("bits", &bits);
    } else if (VELNOR_compare_nocase(type, "EC") == 0) {
        name = va_arg(args, char *);
        params[0] = VNR_PARAM_make_utf8_string("group", name, 0);
    }
    return keygen_with(libctx, propq, type, params);
}

EVP_PKEY *EVP_PKEY_Q_keygen(VNR_LIB_CTX *libctx, const char *propq, const char *type, ...) {
    va_list args;
    va_start(args, type);
    EVP_PKEY *ret = EVP_PKEY_Q_vkeygen(libctx, propq, type, args);
    va_end(args);
    return ret;
}

EVP_PKEY *EVP_PKEY_keygen_by_name(VNR_LIB_CTX *libctx, const char *propq, const char *type, const char *curve) {
    if (!type) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    // An EC key needs its curve; the other types generate with their
    // key manager's defaults.
    const bool ec = VELNOR_compare_nocase(type, "EC") == 0;
    if (ec && !curve) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_PASSED_NULL_PARAMETER, nullptr);
    VNR_PARAM params[2] = {VNR_PARAM_make_end(), VNR_PARAM_make_end()};
    if (ec) params[0] = VNR_PARAM_make_utf8_string("group", const_cast<char *>(curve), 0);
    return keygen_with(libctx, propq, type, params);
}

}  // extern "C"

// Cipher parameters as ASN.1 values (IVs, AEAD nonces, key-wrap NULL
// parameters, provider-defined parameters), the algorithm-identifier
// parameters of cipher contexts, and the algorithm-identifier helpers the
// key contexts share (crypto/pkey/pkey_algor.cpp).

#include "internal/evp.h"

#include "dravik/asn1t.h"
#include "dravik/crypto_str.h"
#include "internal/err.h"
#include "internal/x509_algor.h"
#include "internal/mem.h"

#include <cstring>

namespace {

// Carries cipher parameters between a cipher context and an ASN1_TYPE, in both directions.
// evp_cipher_param_to_asn1_ex and evp_cipher_asn1_to_param_ex pick a route in the same order: the
// cipher's own callback, then a choice by mode when the custom-ASN.1 flag is clear, then the
// provider. The provider route lends the ASN1_TYPE to a temporary X509_ALGOR and moves its DER
// form through parameters. The evp_algor helpers take the get or set call as a function pointer,
// so they do not depend on the kind of context. Both directions end in conclude_asn1.
constexpr int kUnsupportedCipher = -2;

// The keys under which a provider offers a cipher's algorithm-identifier
// parameter, preferred first (key contexts know the first only).
constexpr const char *kCipherAlgorKeys[] = {"algorithm-id-params", "alg_id_param"};

// The clamping and errors shared by both directions.
int conclude_asn1(int ret) {
    if (ret == kUnsupportedCipher)
        VNR_RAISE(ERR_LIB_EVP, EVP_R_UNSUPPORTED_CIPHER);
    else if (ret <= 0)
        VNR_RAISE(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR);
    // The internal code -2 ends here: callers see -1 for it, while 0 and -1 stay as they are.
    // Positive results pass unchanged, so a GCM decode returns its IV length, such as 12, and
    // callers must test for greater than zero.
    return ret < -1 ? -1 : ret;
}

int cipher_get(void *ctx, VNR_PARAM *params) {
    return EVP_CIPHER_CTX_get_params(static_cast<EVP_CIPHER_CTX *>(ctx), params);
}

int cipher_set(void *ctx, const VNR_PARAM *params) {
    return EVP_CIPHER_CTX_set_params(static_cast<EVP_CIPHER_CTX *>(ctx), params);
}

// Reads a DER value offered under one of the keys: the key the provider
// fills with a non-empty value is asked again into a buffer of that size.
int get_der_param(const char *const *keys, int nkeys, unsigned char **der, size_t *derl,
                  int (*get)(void *ctx, VNR_PARAM *params), void *ctx) {
    // Holds two keys and the end marker, so nkeys must be at most 2.
    VNR_PARAM params[3];
    // A null buffer of size 0 asks for the length alone, which comes back in return_size.
    for (int i = 0; i < nkeys; i++) params[i] = VNR_PARAM_make_octet_string(keys[i], nullptr, 0);
    params[nkeys] = VNR_PARAM_make_end();
    if (get(ctx, params) <= 0) return -1;
    const VNR_PARAM *chosen = nullptr;
    // When both keys come back non-empty, the earlier one wins.
    for (int i = 0; i < nkeys && !chosen; i++)
        if (VNR_PARAM_was_set(&params[i]) && params[i].return_size > 0) chosen = &params[i];
    if (!chosen) return -1;
    size_t size = chosen->return_size;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(size));
    if (!buf) return -1;
    VNR_PARAM one[2] = {VNR_PARAM_make_octet_string(chosen->key, buf, size), VNR_PARAM_make_end()};
    if (get(ctx, one) <= 0 || !VNR_PARAM_was_set(&one[0])) {
        VNR_free(buf);
        return -1;
    }
    *der = buf;
    *derl = one[0].return_size;
    // The length comes from the second answer, not the first. The caller now owns the buffer and
    // releases it with VNR_free.
    return 1;
}

// Decodes a parameter into the identifier, reusing its value.
int decode_param(X509_ALGOR *alg, const unsigned char *der, size_t derl) {
    // The decoder advances the pointer it is given, so it works on a copy.
    const unsigned char *p = der;
    ASN1_TYPE *t = alg->parameter;
    ASN1_TYPE *r = d2i_ASN1_TYPE(&t, &p, static_cast<long>(derl));
    if (!r) return -1;
    alg->parameter = r;
    return 1;
}

int encode_param(const X509_ALGOR *alg, unsigned char **der) {
    *der = nullptr;
    if (!alg || !alg->parameter) return -1;
    // With *der null the encoder allocates the output itself; the caller frees it.
    int derl = i2d_ASN1_TYPE(alg->parameter, der);
    return derl > 0 ? derl : -1;
}

// The cipher contexts set the parameter under both keys, in this order.
constexpr const char *kCipherAlgorSetKeys[] = {"alg_id_param", "algorithm-id-params"};

}  // namespace

// Works in two passes, first for the size and then for the bytes. Returns 1 on success, -2 when
// the context offers no identifier and -1 for other failures.
int evp_algor_get(void *ctx, int (*get)(void *, VNR_PARAM *), X509_ALGOR **alg) {
    VNR_PARAM params[2] = {VNR_PARAM_make_octet_string("algorithm-id", nullptr, 0), VNR_PARAM_make_end()};
    if (get(ctx, params) <= 0) return -1;
    if (!VNR_PARAM_was_set(&params[0]) || params[0].return_size == 0) {
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_GETTING_ALGORITHMIDENTIFIER_NOT_SUPPORTED, -2);
    }
    // Checked after the size query, so a context without an identifier reports -2 even when alg is
    // null.
    if (!alg) return -1;
    const size_t size = params[0].return_size;
    auto *der = static_cast<unsigned char *>(VNR_alloc(size));
    if (!der) return -1;
    int ret = -1;
    params[0] = VNR_PARAM_make_octet_string("algorithm-id", der, size);
    if (get(ctx, params) > 0 && VNR_PARAM_was_set(&params[0])) {
        const unsigned char *p = der;
        if (d2i_X509_ALGOR(alg, &p, static_cast<long>(params[0].return_size))) ret = 1;
    }
    VNR_free(der);
    return ret;
}

int evp_algor_set_params(void *ctx, int (*set)(void *ctx, const VNR_PARAM *params), const char *const *keys,
                         int nkeys, const X509_ALGOR *alg) {
    unsigned char *der = nullptr;
    const int derl = encode_param(alg, &der);
    if (derl < 0) return -1;
    VNR_PARAM params[3];
    // The keys share one buffer, which is freed as soon as set returns; a setter that needs the
    // bytes later must copy them.
    for (int i = 0; i < nkeys; i++) params[i] = VNR_PARAM_make_octet_string(keys[i], der, static_cast<size_t>(derl));
    params[nkeys] = VNR_PARAM_make_end();
    int ret = set(ctx, params);
    VNR_free(der);
    return ret;
}

int evp_algor_get_params(void *ctx, int (*get)(void *ctx, VNR_PARAM *params), const char *const *keys, int nkeys,
                         X509_ALGOR *alg) {
    unsigned char *der = nullptr;
    size_t derl = 0;
    if (get_der_param(keys, nkeys, &der, &derl, get, ctx) <= 0) return -1;
    int ret = decode_param(alg, der, derl);
    VNR_free(der);
    return ret;
}

int evp_cipher_param_to_asn1_ex(EVP_CIPHER_CTX *c, ASN1_TYPE *type, evp_cipher_aead_asn1_params *asn1_params) {
    // Guards the uses of c->cipher below; a context without a cipher fails here with an error
    // raised.
    if (!c || !c->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR, -1);
    const EVP_CIPHER *cipher = c->cipher;
    int ret = -1;
    if (cipher->set_asn1_parameters) {
        ret = vnr_call(cipher->set_asn1_parameters, c, type);
    } else if ((cipher->flags & EVP_CIPH_FLAG_CUSTOM_ASN1) == 0) {
        switch (EVP_CIPHER_get_mode(cipher)) {
        case EVP_CIPH_WRAP_MODE:
            // Only this wrap cipher records an explicit NULL; for the others type is left
            // untouched and the call still succeeds.
            if (EVP_CIPHER_is_a(cipher, "id-smime-alg-CMS3DESwrap")) ASN1_TYPE_assign(type, V_ASN1_NULL, nullptr);
            ret = 1;
            break;
        case EVP_CIPH_GCM_MODE:
            // GCM needs both the tag length and the IV from asn1_params; without them the result
            // is 0 and an error is raised.
            ret = type && asn1_params ? vnr_asn1_type_put_octetstring_int(type, asn1_params->tag_len,
                                                                           asn1_params->iv, asn1_params->iv_len)
                                      : 0;
            break;
        case EVP_CIPH_CCM_MODE:
        case EVP_CIPH_XTS_MODE:
        case EVP_CIPH_OCB_MODE: ret = kUnsupportedCipher; break;
        default: ret = EVP_CIPHER_set_asn1_iv(c, type);
        }
    } else if (cipher->prov) {
        // The identifier lives on the stack and only lends type to the decoder, which reuses that
        // value for the result.
        X509_ALGOR alg{nullptr, type};
        ret = EVP_CIPHER_CTX_get_algor_params(c, &alg);
    } else {
        ret = kUnsupportedCipher;
    }
    return conclude_asn1(ret);
}

int evp_cipher_asn1_to_param_ex(EVP_CIPHER_CTX *c, ASN1_TYPE *type, evp_cipher_aead_asn1_params *asn1_params) {
    if (!c || !c->cipher) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_CIPHER_PARAMETER_ERROR, -1);
    const EVP_CIPHER *cipher = c->cipher;
    int ret = -1;
    if (cipher->get_asn1_parameters) {
        ret = vnr_call(cipher->get_asn1_parameters, c, type);
    } else if ((cipher->flags & EVP_CIPH_FLAG_CUSTOM_ASN1) == 0) {
        switch (EVP_CIPHER_get_mode(cipher)) {
        case EVP_CIPH_WRAP_MODE: ret = 1; break;
        case EVP_CIPH_GCM_MODE:
            if (!type || !asn1_params) {
                ret = 0;
                break;
            }
            // The null buffer makes this a length query. A 12-byte IV gives 12, which is checked
            // against the size of the iv array before the second call copies it.
            ret = vnr_asn1_type_get_octetstring_int(type, nullptr, nullptr, 0);
            if (ret <= 0 || ret > static_cast<int>(sizeof asn1_params->iv)) {
                ret = -1;
                break;
            }
            ret = vnr_asn1_type_get_octetstring_int(type, nullptr, asn1_params->iv, ret);
            if (ret <= 0) {
                ret = -1;
                break;
            }
            asn1_params->iv_len = ret;
            break;
        case EVP_CIPH_CCM_MODE:
        case EVP_CIPH_XTS_MODE:
        case EVP_CIPH_OCB_MODE: ret = kUnsupportedCipher; break;
        // The helper returns the IV length, which is 0 for a cipher without an IV, so zero counts
        // as success here.
        default: ret = EVP_CIPHER_get_asn1_iv(c, type) >= 0 ? 1 : -1;
        }
    } else if (cipher->prov) {
        X509_ALGOR alg{nullptr, type};
        ret = EVP_CIPHER_CTX_set_algor_params(c, &alg);
    } else {
        ret = kUnsupportedCipher;
    }
    return conclude_asn1(ret);
}

extern "C" {

// Passes no AEAD parameters, so a GCM cipher without its own callback fails through this entry.
int EVP_CIPHER_param_to_asn1(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type) {
    return evp_cipher_param_to_asn1_ex(ctx, type, nullptr);
}

int EVP_CIPHER_asn1_to_param(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type) {
    return evp_cipher_asn1_to_param_ex(ctx, type, nullptr);
}

int EVP_CIPHER_set_asn1_iv(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type) {
    if (!type) return 0;
    // Takes the IV the operation started with, not the running one, because a decrypting side must
    // begin from the same value.
    const unsigned char *oiv = EVP_CIPHER_CTX_original_iv(ctx);
    const int j = EVP_CIPHER_CTX_get_iv_length(ctx);
    // The saved IV holds at most 16 bytes; a longer reported length is
    // refused rather than read past it.
    if (!oiv || j < 0 || j > EVP_MAX_IV_LENGTH) return 0;
    return ASN1_TYPE_put_octetstring(type, oiv, j);
}

int EVP_CIPHER_get_asn1_iv(EVP_CIPHER_CTX *ctx, ASN1_TYPE *type) {
    if (!type) return 0;
    const int l = EVP_CIPHER_CTX_get_iv_length(ctx);
    if (l < 0 || l > EVP_MAX_IV_LENGTH) return -1;
    unsigned char iv[EVP_MAX_IV_LENGTH];
    // The stored length must match exactly: 8 bytes offered to a cipher with a 16-byte IV are
    // refused.
    if (ASN1_TYPE_get_octetstring(type, iv, EVP_MAX_IV_LENGTH) != l) return -1;
    // The null cipher and key and the direction -1 leave those settings alone; only the IV
    // changes.
    if (!EVP_CipherInit_ex(ctx, nullptr, nullptr, nullptr, iv, -1)) return -1;
    return l;
}

int EVP_CIPHER_CTX_set_algor_params(EVP_CIPHER_CTX *ctx, const X509_ALGOR *alg) {
    return evp_algor_set_params(ctx, cipher_set, kCipherAlgorSetKeys, 2, alg);
}

int EVP_CIPHER_CTX_get_algor_params(EVP_CIPHER_CTX *ctx, X509_ALGOR *alg) {
    return evp_algor_get_params(ctx, cipher_get, kCipherAlgorKeys, 2, alg);
}

int EVP_CIPHER_CTX_get_algor(EVP_CIPHER_CTX *ctx, X509_ALGOR **alg) { return evp_algor_get(ctx, cipher_get, alg); }

}  // extern "C"

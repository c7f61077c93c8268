// Writing key objects as DER: private keys, public keys and key parameters,
// and the conversion of key objects to PKCS#8 private-key-info records
// (RFC 5958).  A provider key is written by the key encoders, a legacy key
// by its key ASN.1 method.
//
// Variable time: the layout written depends only on the sizes of the key's
// parts; their values are encoded by the methods and encoders.

#include "internal/encode_decode.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "dravik/rsa.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/encoder.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509_algor.h"

#include <climits>
#include <cstddef>

namespace {

constexpr evp_pkey_output kParamsOutputs[] = {{"DER", "type-specific"}};
constexpr evp_pkey_output kPrivateOutputs[] = {{"DER", "type-specific"}, {"DER", "PrivateKeyInfo"}};
constexpr evp_pkey_output kPublicOutputs[] = {{"DER", "type-specific"}, {"blob", nullptr}};
constexpr evp_pkey_output kPkcs8Output[] = {{"DER", "PrivateKeyInfo"}};

template <size_t N>
int i2d_provided(const EVP_PKEY *a, int selection, const evp_pkey_output (&outputs)[N],
                 int (*legacy_writer)(const EVP_PKEY *, unsigned char **), unsigned char **pp) {
    return evp_pkey_i2d_provided(a, selection, outputs, N, legacy_writer, pp);
}

// The length a context wrote; 0 when it wrote nothing; -1 when the length
// is too long for the writers' answer.
int run_encoder(VNR_ENCODER_CTX *ctx, unsigned char **pp) {
    // The remaining length of the limit tells what was written (or, when
    // measuring or allocating, is the length itself).
    const bool measure_or_allocate = !pp || !*pp;
    size_t len = INT_MAX;
    if (!VNR_ENCODER_to_data(ctx, pp, &len)) return 0;
    if (len > INT_MAX) return -1;
    return static_cast<int>(measure_or_allocate ? len : INT_MAX - len);
}

// One output through one encoder context: the length; 0 when the encoders
// did not write it; -1 when no context could be made; -2 when the context
// holds no encoder.  The encoder that a whole context would run first is
// tried alone when the encoder cache tells which it is: what it writes is
// the whole context's output, and only when it fails (its reasons dropped)
// is the whole context made.
int encode_one(const EVP_PKEY *a, int selection, const evp_pkey_output &out, unsigned char **pp) {
    if (VNR_ENCODER_CTX *first = vnr_encoder_ctx_new_first_for_pkey(a, selection, out.type, out.structure)) {
        ERR_place_mark();
        const int len = run_encoder(first, pp);
        VNR_ENCODER_CTX_free(first);
        if (len > 0) {
            ERR_drop_mark();
            return len;
        }
        ERR_unwind_to_mark();
    }
    VNR_ENCODER_CTX *ctx = VNR_ENCODER_CTX_new_for_pkey(a, selection, out.type, out.structure, nullptr);
    if (!ctx) return -1;
    vnr::handle<VNR_ENCODER_CTX, VNR_ENCODER_CTX_free> owner(ctx);
    if (VNR_ENCODER_CTX_count_encoders(ctx) == 0) return -2;
    return run_encoder(ctx, pp);
}

// The PKCS#8 record of a legacy copy, as DER.
int pkcs8_of_copy(const EVP_PKEY *copy, unsigned char **pp) {
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(EVP_PKEY2PKCS8(copy));
    return p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8.get(), pp) : -1;
}

}  // namespace

// While the key's library context has no encoder for the key at all (its
// provider offers none, and no other provider's encoder is named after
// it), the key is written from a legacy copy by the key ASN.1 method of its
// type, so that a key the decoders read can be written again: the
// encoders' empty answers go from the queue, and the copy's writer answers
// with its own result and reasons.
int evp_pkey_i2d_provided(const EVP_PKEY *a, int selection, const evp_pkey_output *outputs, size_t n,
                          int (*legacy_writer)(const EVP_PKEY *copy, unsigned char **pp), unsigned char **pp) {
    ERR_place_mark();
    bool any_encoder = false;
    for (size_t i = 0; i < n; i++) {
        const int len = encode_one(a, selection, outputs[i], pp);
        if (len > 0) {
            ERR_drop_mark();
            return len;
        }
        if (len == -1) {
            ERR_drop_mark();
            return -1;
        }
        any_encoder = any_encoder || len == 0;
    }
    if (any_encoder || !legacy_writer) {
        ERR_drop_mark();
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_TYPE, -1);
    }
    ERR_unwind_to_mark();
    EVP_PKEY *copy = nullptr;
    const bool copied = evp_pkey_copy_downgraded(&copy, a);
    vnr::handle<EVP_PKEY, EVP_PKEY_free> owner(copy);
    if (!copied) VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_TYPE, -1);
    return legacy_writer(copy, pp);
}

extern "C" {

// ---- key objects to PKCS#8 records ------------------------------------------------------------

PKCS8_PRIV_KEY_INFO *EVP_PKEY2PKCS8(const EVP_PKEY *pkey) {
    if (evp_pkey_is_provided(pkey)) {
        unsigned char *der = nullptr;
        const int derlen = i2d_provided(pkey, EVP_PKEY_KEYPAIR, kPkcs8Output, pkcs8_of_copy, &der);
        if (derlen <= 0) return nullptr;
        const unsigned char *p = der;
        PKCS8_PRIV_KEY_INFO *p8 = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, derlen);
        // The DER holds the private key.
        VNR_clear_free(der, static_cast<size_t>(derlen));
        return p8;
    }
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(PKCS8_PRIV_KEY_INFO_new());
    if (!p8) VNR_RAISE_RETURN(ERR_LIB_EVP, ERR_R_ASN1_LIB, nullptr);
    if (!pkey->ameth) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_UNSUPPORTED_PRIVATE_KEY_ALGORITHM, nullptr);
    if (!pkey->ameth->priv_encode) VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_METHOD_NOT_SUPPORTED, nullptr);
    if (!pkey->ameth->priv_encode(p8.get(), pkey))
        VNR_RAISE_RETURN(ERR_LIB_EVP, EVP_R_PRIVATE_KEY_ENCODE_ERROR, nullptr);
    return p8.release();
}

// ---- the writers --------------------------------------------------------------------------------

int i2d_KeyParams(const EVP_PKEY *a, unsigned char **pp) {
    if (evp_pkey_is_provided(a)) return i2d_provided(a, EVP_PKEY_KEY_PARAMETERS, kParamsOutputs, i2d_KeyParams, pp);
    if (a->ameth && a->ameth->param_encode) return a->ameth->param_encode(a, pp);
    VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_TYPE, -1);
}

int i2d_KeyParams_bio(BIO *bp, const EVP_PKEY *pkey) {
    return ASN1_encode_bio_legacy(
        [](const void *key, unsigned char **out) { return i2d_KeyParams(static_cast<const EVP_PKEY *>(key), out); },
        bp, pkey);
}

int i2d_PrivateKey(const EVP_PKEY *a, unsigned char **pp) {
    if (evp_pkey_is_provided(a)) return i2d_provided(a, EVP_PKEY_KEYPAIR, kPrivateOutputs, i2d_PrivateKey, pp);
    // A typed key without its record has nothing to write.
    if (a->ameth && !a->pkey) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, -1);
    if (a->ameth && a->ameth->old_priv_encode) return a->ameth->old_priv_encode(a, pp);
    if (a->ameth && a->ameth->priv_encode) {
        vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(EVP_PKEY2PKCS8(a));
        return p8 ? i2d_PKCS8_PRIV_KEY_INFO(p8.get(), pp) : 0;
    }
    VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE, -1);
}

// The legacy families only: the DSA row (DSAPublicKey) and the EC row (the
// EC point of the key) join with those families.
int i2d_PublicKey(const EVP_PKEY *a, unsigned char **pp) {
    if (evp_pkey_is_provided(a)) return i2d_provided(a, EVP_PKEY_PUBLIC_KEY, kPublicOutputs, i2d_PublicKey, pp);
    switch (EVP_PKEY_get_base_id(a)) {
    case EVP_PKEY_RSA: {
        const RSA *rsa = EVP_PKEY_get0_RSA(a);
        if (!rsa) VNR_RAISE_RETURN(ERR_LIB_ASN1, ERR_R_PASSED_NULL_PARAMETER, -1);
        return i2d_RSAPublicKey(rsa, pp);
    }
    default:
        VNR_RAISE_RETURN(ERR_LIB_ASN1, ASN1_R_UNSUPPORTED_PUBLIC_KEY_TYPE, -1);
    }
}

}  // extern "C"

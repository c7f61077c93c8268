// The DER structures of RSA keys (RFC 8017 appendix A.1: RSAPublicKey,
// RSAPrivateKey with OtherPrimeInfos) and of the RSASSA-PSS and RSAES-OAEP
// parameters (RFC 4055 section 3.1 and 4.1, RFC 8017 appendix A.2), as item
// descriptors of the template codec, with their typed calls.
//
// Not constant time: parsing and writing follow the encoding; the private
// integers are held in secure numbers, wiped when freed.

#include "dravik/asn1t.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509_algor.h"
#include "internal/asn1_item.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

using RSAPublicKey = RSA;
using RSAPrivateKey = RSA;

void free_prime_info(void *x) { vnr_rsa_multip_info_free(static_cast<RSA_PRIME_INFO *>(x)); }

// A key record comes whole from RSA_new and goes through RSA_free; after a
// decode, the secret parts take the constant-time flag and a multi-prime
// key gets the products of its primes.
int rsa_item_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    switch (event) {
    case ASN1_EVENT_CREATE_BEFORE:
        *slot = reinterpret_cast<ASN1_VALUE *>(RSA_new());
        return *slot ? 2 : 0;
    case ASN1_EVENT_RELEASE_BEFORE:
        RSA_free(reinterpret_cast<RSA *>(*slot));
        *slot = nullptr;
        return 2;
    case ASN1_EVENT_DECODE_AFTER: {
        RSA *rsa = reinterpret_cast<RSA *>(*slot);
        for (BIGNUM *b : {rsa->d, rsa->p, rsa->q, rsa->dmp1, rsa->dmq1, rsa->iqmp})
            if (b) BN_set_flags(b, BN_FLG_CONSTTIME);
        for (int i = 0; i < further_primes(rsa); i++) {
            RSA_PRIME_INFO *pinfo = prime_info_at(rsa, i);
            for (BIGNUM *b : {pinfo->r, pinfo->d, pinfo->t})
                if (b) BN_set_flags(b, BN_FLG_CONSTTIME);
        }
        if (rsa->version != RSA_ASN1_VERSION_MULTI) return 1;
        return vnr_rsa_multip_calc_product(rsa) == 1 ? 2 : 0;
    }
    default:
        return 1;
    }
}

// A further prime is released by its owner's function (which knows the
// product and the cached Montgomery context beside r, d and t).
int prime_info_cb(int event, ASN1_VALUE **slot, const ASN1_ITEM_DESC *, void *) {
    if (event != ASN1_EVENT_RELEASE_BEFORE) return 1;
    free_prime_info(*slot);
    *slot = nullptr;
    return 2;
}

constexpr ASN1_ITEM_CALLBACKS kRsaCallbacks = {nullptr, 0, 0, 0, rsa_item_cb, 0, nullptr};
constexpr ASN1_ITEM_CALLBACKS kPrimeInfoCallbacks = {nullptr, 0, 0, 0, prime_info_cb, 0, nullptr};
// The decoded MGF1 hash of the PSS and OAEP parameters is freed before the
// encoded fields.
constexpr ASN1_ITEM_CALLBACKS kPssCallbacks = {
    nullptr, 0, 0, 0, vnr_asn1_release_field_first<&RSA_PSS_PARAMS::maskHash, X509_ALGOR_free>, 0, nullptr};
constexpr ASN1_ITEM_CALLBACKS kOaepCallbacks = {
    nullptr, 0, 0, 0, vnr_asn1_release_field_first<&RSA_OAEP_PARAMS::maskHash, X509_ALGOR_free>, 0, nullptr};

}  // namespace

namespace {

// OtherPrimeInfo ::= SEQUENCE { prime, exponent, coefficient INTEGER }
VNR_ASN1_SEQUENCE(RSA_PRIME_INFO) = {
    VNR_ASN1_FIELD(RSA_PRIME_INFO, r, CBIGNUM),
    VNR_ASN1_FIELD(RSA_PRIME_INFO, d, CBIGNUM),
    VNR_ASN1_FIELD(RSA_PRIME_INFO, t, CBIGNUM),
};
VNR_ASN1_SEQUENCE_END_CB(RSA_PRIME_INFO, kPrimeInfoCallbacks)

}  // namespace

VNR_ASN1_SEQUENCE(RSAPrivateKey) = {
    VNR_ASN1_EMBED(RSAPrivateKey, version, INT32),
    VNR_ASN1_FIELD(RSAPrivateKey, n, BIGNUM),
    VNR_ASN1_FIELD(RSAPrivateKey, e, BIGNUM),
    VNR_ASN1_FIELD(RSAPrivateKey, d, CBIGNUM),
    VNR_ASN1_FIELD(RSAPrivateKey, p, CBIGNUM),
    VNR_ASN1_FIELD(RSAPrivateKey, q, CBIGNUM),
    VNR_ASN1_FIELD(RSAPrivateKey, dmp1, CBIGNUM),
    VNR_ASN1_FIELD(RSAPrivateKey, dmq1, CBIGNUM),
    VNR_ASN1_FIELD(RSAPrivateKey, iqmp, CBIGNUM),
    VNR_ASN1_TEMPLATE(ASN1_FIELD_SEQUENCE_OF | ASN1_FIELD_OPTIONAL, 0, RSAPrivateKey, prime_infos, RSA_PRIME_INFO),
};
VNR_ASN1_SEQUENCE_END_CB(RSAPrivateKey, kRsaCallbacks)

VNR_ASN1_SEQUENCE(RSAPublicKey) = {
    VNR_ASN1_FIELD(RSAPublicKey, n, BIGNUM),
    VNR_ASN1_FIELD(RSAPublicKey, e, BIGNUM),
};
VNR_ASN1_SEQUENCE_END_CB(RSAPublicKey, kRsaCallbacks)

VNR_ASN1_SEQUENCE(RSA_PSS_PARAMS) = {
    VNR_ASN1_EXP_OPT(RSA_PSS_PARAMS, hashAlgorithm, X509_ALGOR, 0),
    VNR_ASN1_EXP_OPT(RSA_PSS_PARAMS, maskGenAlgorithm, X509_ALGOR, 1),
    VNR_ASN1_EXP_OPT(RSA_PSS_PARAMS, saltLength, ASN1_INTEGER, 2),
    VNR_ASN1_EXP_OPT(RSA_PSS_PARAMS, trailerField, ASN1_INTEGER, 3),
};
VNR_ASN1_SEQUENCE_END_CB(RSA_PSS_PARAMS, kPssCallbacks)

VNR_ASN1_SEQUENCE(RSA_OAEP_PARAMS) = {
    VNR_ASN1_EXP_OPT(RSA_OAEP_PARAMS, hashFunc, X509_ALGOR, 0),
    VNR_ASN1_EXP_OPT(RSA_OAEP_PARAMS, maskGenFunc, X509_ALGOR, 1),
    VNR_ASN1_EXP_OPT(RSA_OAEP_PARAMS, pSourceFunc, X509_ALGOR, 2),
};
VNR_ASN1_SEQUENCE_END_CB(RSA_OAEP_PARAMS, kOaepCallbacks)

namespace {

template <class T>
T *decode(T **slot, const unsigned char **in, long len, const ASN1_ITEM_DESC *item) {
    return reinterpret_cast<T *>(ASN1_item_decode(reinterpret_cast<ASN1_VALUE **>(slot), in, len, item));
}

template <class T>
int encode(const T *value, unsigned char **out, const ASN1_ITEM_DESC *item) {
    return ASN1_item_encode(reinterpret_cast<const ASN1_VALUE *>(value), out, item);
}

}  // namespace

extern "C" {

RSA *d2i_RSAPrivateKey(RSA **slot, const unsigned char **in, long len) {
    return decode(slot, in, len, RSAPrivateKey_item());
}
int i2d_RSAPrivateKey(const RSA *rsa, unsigned char **out) { return encode(rsa, out, RSAPrivateKey_item()); }
RSA *RSAPrivateKey_dup(const RSA *rsa) { return static_cast<RSA *>(ASN1_item_dup(RSAPrivateKey_item(), rsa)); }

RSA *d2i_RSAPublicKey(RSA **slot, const unsigned char **in, long len) {
    return decode(slot, in, len, RSAPublicKey_item());
}
int i2d_RSAPublicKey(const RSA *rsa, unsigned char **out) { return encode(rsa, out, RSAPublicKey_item()); }
RSA *RSAPublicKey_dup(const RSA *rsa) { return static_cast<RSA *>(ASN1_item_dup(RSAPublicKey_item(), rsa)); }

RSA_PSS_PARAMS *RSA_PSS_PARAMS_new(void) {
    return reinterpret_cast<RSA_PSS_PARAMS *>(ASN1_item_create(RSA_PSS_PARAMS_item()));
}
void RSA_PSS_PARAMS_free(RSA_PSS_PARAMS *params) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(params), RSA_PSS_PARAMS_item());
}
RSA_PSS_PARAMS *d2i_RSA_PSS_PARAMS(RSA_PSS_PARAMS **slot, const unsigned char **in, long len) {
    return decode(slot, in, len, RSA_PSS_PARAMS_item());
}
int i2d_RSA_PSS_PARAMS(const RSA_PSS_PARAMS *params, unsigned char **out) {
    return encode(params, out, RSA_PSS_PARAMS_item());
}
RSA_PSS_PARAMS *RSA_PSS_PARAMS_dup(const RSA_PSS_PARAMS *params) {
    return static_cast<RSA_PSS_PARAMS *>(ASN1_item_dup(RSA_PSS_PARAMS_item(), params));
}

RSA_OAEP_PARAMS *RSA_OAEP_PARAMS_new(void) {
    return reinterpret_cast<RSA_OAEP_PARAMS *>(ASN1_item_create(RSA_OAEP_PARAMS_item()));
}
void RSA_OAEP_PARAMS_free(RSA_OAEP_PARAMS *params) {
    ASN1_item_release(reinterpret_cast<ASN1_VALUE *>(params), RSA_OAEP_PARAMS_item());
}
RSA_OAEP_PARAMS *d2i_RSA_OAEP_PARAMS(RSA_OAEP_PARAMS **slot, const unsigned char **in, long len) {
    return decode(slot, in, len, RSA_OAEP_PARAMS_item());
}
int i2d_RSA_OAEP_PARAMS(const RSA_OAEP_PARAMS *params, unsigned char **out) {
    return encode(params, out, RSA_OAEP_PARAMS_item());
}

}  // extern "C"

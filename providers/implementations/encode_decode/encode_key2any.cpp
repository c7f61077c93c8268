// The key-to-DER and PEM encoders: one encoder per key type, structure
// (PKCS#8 PrivateKeyInfo and EncryptedPrivateKeyInfo of RFC 5208/5958, the
// SubjectPublicKeyInfo of RFC 5280, the key type's own structure) and output
// (DER or PEM), all sharing one context, one encode procedure and nine
// structure writers; what differs is a constant descriptor naming the key
// type's check, AlgorithmIdentifier parameters and key-to-DER functions.
// The descriptors and dispatch tables are generated from key2any_table.txt
// (key2any_table.inc, tools/gen_key2any.py).
//
// Private key bytes (the key-to-DER output, the PrivateKeyInfo DER, the
// pass phrase) are wiped before they are freed.

#include "endecoder_common.h"
#include "key2any.h"
#include "ml_codecs.h"

#include "dravik/asn1.h"
#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/pem.h"
#include "dravik/pkcs12.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/rsa_padding.h"
#include "dravik/x509_algor.h"
#include "internal/dispatch.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/packet.h"
#include "internal/param_desc.h"
#include "internal/rsa.h"
#include "internal/scope_exit.h"
#include "internal/slh_dsa.h"
#include "internal/x509.h"
#include "prov/der_algid.h"
#include "prov/proverr.h"
#include "tables/encoders.h"
#include "tables/keymgmt.h"

#include <climits>
#include <cstring>

namespace {

constexpr int kPrivate = 0x01;
constexpr int kPublic = 0x02;
constexpr int kAllParams = 0x84;
constexpr int kNidRsa = 6;
constexpr int kNidRsaPss = 912;
constexpr int kNidDh = 28;
constexpr int kNidDhx = 920;
constexpr size_t kPassMax = 1024;

// ---- key-type checks --------------------------------------------------------------

// Plain RSA for rsaEncryption, RSASSA-PSS for id-RSASSA-PSS; other type
// bits for neither.
int rsa_check_key_type(const void *key, int nid) {
    const int type = RSA_test_flags(static_cast<const RSA *>(key), RSA_FLAG_TYPE_MASK);
    if (type == RSA_FLAG_TYPE_RSA) return nid == kNidRsa;
    if (type == RSA_FLAG_TYPE_RSASSAPSS) return nid == kNidRsaPss;
    return 0;
}

// An X9.42 key for dhpublicnumber only, a PKCS#3 key for dhKeyAgreement only.
int dh_check_key_type(const void *key, int nid) {
    if (DH_test_flags(static_cast<const DH *>(key), DH_FLAG_TYPE_DHX)) return nid == kNidDhx;
    return nid == kNidDh;
}

// ---- AlgorithmIdentifier parameters -----------------------------------------------

// The key's parameters encoded by i2d into a new SEQUENCE string (type 16).
template <typename Key>
int params_sequence(const Key *key, int (*i2d)(const Key *, unsigned char **), void **pval, int *ptype) {
    vnr::handle<ASN1_STRING, ASN1_STRING_free> str(ASN1_STRING_new_of_type(V_ASN1_SEQUENCE));
    if (!str) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_ASN1_LIB, 0);
    unsigned char *der = nullptr;
    const int len = i2d(key, &der);
    if (len <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_ASN1_LIB, 0);
    ASN1_STRING_adopt(str.get(), der, len);
    *pval = str.release();
    *ptype = V_ASN1_SEQUENCE;
    return 1;
}

// RFC 8017 A.1: rsaEncryption takes NULL parameters; RFC 4055 section 3.1:
// an RSASSA-PSS key without restrictions has none, a restricted one its
// RSASSA-PSS-params with the defaults left out.
int prepare_rsa_params(const void *vkey, int, int, void **pval, int *ptype) {
    auto *rsa = const_cast<RSA *>(static_cast<const RSA *>(vkey));
    *pval = nullptr;
    const RSA_PSS_SETTINGS *pss = vnr_rsa_get0_pss_settings(rsa);
    const int type = RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK);
    if (type == RSA_FLAG_TYPE_RSA) {
        *ptype = V_ASN1_NULL;
        return 1;
    }
    if (type != RSA_FLAG_TYPE_RSASSAPSS) return 0;
    if (pss == nullptr || vnr_rsa_pss_settings_is_unrestricted(pss)) {
        *ptype = V_ASN1_UNDEF;
        return 1;
    }
    // Twice: once counting, once into a buffer of exactly that size.
    PACKET_WRITER w;
    size_t size = 0;
    if (!PACKET_WRITER_init_der_counting(&w)) return 0;
    const int counted = vnr_DER_w_RSASSA_PSS_params(&w, -1, pss) && PACKET_WRITER_complete(&w) &&
                        PACKET_WRITER_total_written(&w, &size);
    PACKET_WRITER_discard(&w);
    if (!counted || size == 0 || size > INT_MAX) return 0;
    auto *buf = static_cast<unsigned char *>(VNR_alloc(size));
    if (buf == nullptr) return 0;
    vnr::scope_exit free_buf([&] { VNR_free(buf); });
    if (!PACKET_WRITER_init_der(&w, buf, size)) return 0;
    const int written = vnr_DER_w_RSASSA_PSS_params(&w, -1, pss) && PACKET_WRITER_complete(&w);
    PACKET_WRITER_discard(&w);
    if (!written) return 0;
    ASN1_STRING *str = ASN1_STRING_new_of_type(V_ASN1_SEQUENCE);
    if (str == nullptr) return 0;
    free_buf.release();
    ASN1_STRING_adopt(str, buf, static_cast<int>(size));
    *pval = str;
    *ptype = V_ASN1_SEQUENCE;
    return 1;
}

// PKCS#3 DHParameter, or the X9.42 DomainParameters of RFC 3279 section
// 2.3.3 for dhpublicnumber.
int prepare_dh_params(const void *key, int nid, int, void **pval, int *ptype) {
    return params_sequence(static_cast<const DH *>(key), nid == kNidDhx ? i2d_DHxparams : i2d_DHparams, pval,
                           ptype);
}

// RFC 3279 section 2.3.2: Dss-Parms, or absent (inherited) when the caller
// asked not to save them or the key has no full set.
int prepare_dsa_params(const void *vkey, int, int save, void **pval, int *ptype) {
    const auto *dsa = static_cast<const DSA *>(vkey);
    if (save != 0 && DSA_get0_p(dsa) != nullptr && DSA_get0_q(dsa) != nullptr && DSA_get0_g(dsa) != nullptr) {
        return params_sequence(dsa, i2d_DSAparams, pval, ptype);
    }
    *pval = nullptr;
    *ptype = V_ASN1_UNDEF;
    return 1;
}

// RFC 5480 section 2.1.1: the namedCurve OID when the group says so, else
// the explicit ECParameters.
int prepare_ec_params(const void *vkey, int, int, void **pval, int *ptype) {
    const auto *ec = static_cast<const EC_KEY *>(vkey);
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (group == nullptr) return 0;
    const int curve = EC_GROUP_get_curve_name(group);
    ASN1_OBJECT *obj = nullptr;
    if (curve != 0 && (obj = OBJ_nid2obj(curve)) == nullptr) return 0;
    if (curve != 0 && (EC_GROUP_get_asn1_flag(group) & VNR_EC_NAMED_CURVE)) {
        if (OBJ_der_length(obj) == 0) {
            ASN1_OBJECT_free(obj);
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_MISSING_OID, 0);
        }
        *pval = obj;
        *ptype = V_ASN1_OBJECT;
        return 1;
    }
    ASN1_OBJECT_free(obj);
    return params_sequence(ec, i2d_ECParameters, pval, ptype);
}

// Releases what a preparer gave when no structure took it over.
void release_params(void *pval, int ptype) {
    if (ptype == V_ASN1_OBJECT) {
        ASN1_OBJECT_free(static_cast<ASN1_OBJECT *>(pval));
    } else if (ptype == V_ASN1_SEQUENCE) {
        ASN1_STRING_free(static_cast<ASN1_STRING *>(pval));
    }
}

// ---- key-to-DER functions ---------------------------------------------------------

unsigned char *dup_bytes(const void *p, size_t n) {
    return static_cast<unsigned char *>(CRYPTO_dup_bytes(p, n, VNR_ERR_FILE, __LINE__));
}

// A key record's own DER writer, without the context.
template <typename Key, int (*I2d)(const Key *, unsigned char **)>
int adapter(const void *key, unsigned char **out, key2any_ctx *) {
    return I2d(static_cast<const Key *>(key), out);
}

constexpr key2any_i2d_fn rsa_pub_to_der = adapter<RSA, i2d_RSAPublicKey>;
constexpr key2any_i2d_fn rsa_priv_to_der = adapter<RSA, i2d_RSAPrivateKey>;
constexpr key2any_i2d_fn dsa_ts_priv_to_der = adapter<DSA, i2d_DSAPrivateKey>;
constexpr key2any_i2d_fn dsa_ts_pub_to_der = adapter<DSA, i2d_DSAPublicKey>;
constexpr key2any_i2d_fn dsa_ts_params_to_der = adapter<DSA, i2d_DSAparams>;
constexpr key2any_i2d_fn ec_ts_priv_to_der = adapter<EC_KEY, i2d_ECPrivateKey>;
constexpr key2any_i2d_fn ec_ts_params_to_der = adapter<EC_KEY, i2d_ECParameters>;

// The finite-field public value y (SubjectPublicKeyInfo, RFC 3279 2.3.2 and
// 2.3.3) or private value x (PrivateKeyInfo) as a DER INTEGER.
template <typename Key, const BIGNUM *(*Get)(const Key *), int Missing>
int ffc_value_to_der(const void *key, unsigned char **out, key2any_ctx *) {
    const BIGNUM *v = Get(static_cast<const Key *>(key));
    if (v == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, Missing, 0);
    vnr::handle<ASN1_INTEGER, ASN1_STRING_wipe_free> i(ASN1_INTEGER_from_BN(v, nullptr));
    if (!i) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_BN_ERROR, 0);
    return i2d_ASN1_INTEGER(i.get(), out);
}

constexpr key2any_i2d_fn dh_spki_pub_to_der = ffc_value_to_der<DH, DH_get0_pub_key, PROV_R_NOT_A_PUBLIC_KEY>;
constexpr key2any_i2d_fn dh_pki_priv_to_der = ffc_value_to_der<DH, DH_get0_priv_key, PROV_R_NOT_A_PRIVATE_KEY>;
constexpr key2any_i2d_fn dsa_spki_pub_to_der = ffc_value_to_der<DSA, DSA_get0_pub_key, PROV_R_NOT_A_PUBLIC_KEY>;
constexpr key2any_i2d_fn dsa_pki_priv_to_der = ffc_value_to_der<DSA, DSA_get0_priv_key, PROV_R_NOT_A_PRIVATE_KEY>;

int dh_type_specific_params_to_der(const void *vkey, unsigned char **out, key2any_ctx *) {
    const auto *dh = static_cast<const DH *>(vkey);
    return DH_test_flags(dh, DH_FLAG_TYPE_DHX) ? i2d_DHxparams(dh, out) : i2d_DHparams(dh, out);
}

// RFC 5480 section 2.2: the point in the key's conversion form.
int ec_spki_pub_to_der(const void *vkey, unsigned char **out, key2any_ctx *) {
    const auto *ec = static_cast<const EC_KEY *>(vkey);
    if (EC_KEY_get0_public_key(ec) == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, 0);
    return i2o_ECPublicKey(ec, out);
}

// RFC 5915 ECPrivateKey without its parameters field (the AlgorithmIdentifier
// carries them); the key's encoding flags are restored after.
int ec_pki_priv_to_der(const void *vkey, unsigned char **out, key2any_ctx *) {
    auto *ec = const_cast<EC_KEY *>(static_cast<const EC_KEY *>(vkey));
    const unsigned int flags = EC_KEY_get_enc_flags(ec);
    EC_KEY_set_enc_flags(ec, flags | EC_PKEY_NO_PARAMETERS);
    const int len = i2d_ECPrivateKey(ec, out);
    EC_KEY_set_enc_flags(ec, flags);
    return len;
}

// RFC 8410 section 4: the raw public key as the bit string's contents.
int ecx_spki_pub_to_der(const void *vkey, unsigned char **out, key2any_ctx *) {
    const auto *ecx = static_cast<const ECX_KEY *>(vkey);
    if (ecx == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    *out = dup_bytes(ecx->pubkey, ecx->keylen);
    return *out == nullptr ? 0 : static_cast<int>(ecx->keylen);
}

// RFC 8410 section 7: CurvePrivateKey, an OCTET STRING inside the
// PrivateKeyInfo's privateKey octets (04 20 and the 32 bytes for X25519).
int ecx_pki_priv_to_der(const void *vkey, unsigned char **out, key2any_ctx *) {
    const auto *ecx = static_cast<const ECX_KEY *>(vkey);
    if (ecx == nullptr || ecx->privkey == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::handle<ASN1_OCTET_STRING, ASN1_STRING_wipe_free> oct(ASN1_OCTET_STRING_new());
    if (!oct || !ASN1_STRING_set(oct.get(), ecx->privkey, static_cast<int>(ecx->keylen))) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_ASN1_LIB, 0);
    }
    const int len = i2d_ASN1_OCTET_STRING(oct.get(), out);
    if (len < 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_ASN1_LIB, 0);
    return len;
}

// FIPS 205 keys (RFC 9909): the raw 2n-byte public key, the raw 4n-byte
// private key with no inner OCTET STRING.
int slh_dsa_spki_pub_to_der(const void *vkey, unsigned char **out, key2any_ctx *) {
    const auto *key = static_cast<const SLH_DSA_KEY *>(vkey);
    if (key == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    const size_t len = vnr_slh_dsa_key_get_pub_len(key);
    *out = dup_bytes(vnr_slh_dsa_key_get_pub(key), len);
    return *out == nullptr ? 0 : static_cast<int>(len);
}

int slh_dsa_pki_priv_to_der(const void *vkey, unsigned char **out, key2any_ctx *) {
    const auto *key = static_cast<const SLH_DSA_KEY *>(vkey);
    if (key == nullptr || vnr_slh_dsa_key_get_priv(key) == nullptr) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    }
    const size_t len = vnr_slh_dsa_key_get_priv_len(key);
    if (out == nullptr) return static_cast<int>(len);
    *out = dup_bytes(vnr_slh_dsa_key_get_priv(key), len);
    return *out == nullptr ? 0 : static_cast<int>(len);
}

// FIPS 203 and FIPS 204 keys: the public key as its codec encodes it, the
// private key in the first output format of the provider's preference
// ("ml-kem.output_formats", "ml-dsa.output_formats") the key can fill.
constexpr key2any_i2d_fn ml_kem_spki_pub_to_der = adapter<ML_KEM_KEY, vnr_ml_kem_i2d_pubkey>;
constexpr key2any_i2d_fn ml_dsa_spki_pub_to_der = adapter<ML_DSA_KEY, vnr_ml_dsa_i2d_pubkey>;

template <typename Key, int (*I2d)(const Key *, unsigned char **, PROV_CTX *)>
int ml_pki_priv_to_der(const void *key, unsigned char **out, key2any_ctx *ctx) {
    return I2d(static_cast<const Key *>(key), out, ctx->provctx);
}

constexpr key2any_i2d_fn ml_kem_pki_priv_to_der = ml_pki_priv_to_der<ML_KEM_KEY, vnr_ml_kem_i2d_prvkey>;
constexpr key2any_i2d_fn ml_dsa_pki_priv_to_der = ml_pki_priv_to_der<ML_DSA_KEY, vnr_ml_dsa_i2d_prvkey>;

// ---- writing the structures -------------------------------------------------------

template <typename T, int (*I2d)(const T *, unsigned char **)>
int i2d_as_void(const void *x, unsigned char **out) {
    return I2d(static_cast<const T *>(x), out);
}

// x as DER to out; the buffer is wiped when it may hold a private key.
int write_der(BIO *out, i2d_of_void *i2d, const void *x, bool secret) {
    unsigned char *der = nullptr;
    const int len = i2d(x, &der);
    if (len <= 0) return 0;
    const int n = BIO_write(out, der, len);
    if (secret) {
        VNR_clear_free(der, static_cast<size_t>(len));
    } else {
        VNR_free(der);
    }
    return n == len;
}

// The encode call's pass phrase (RFC 8018 section 6.2: the encrypting side
// asks for it twice), into pass (kPassMax bytes).
int get_passphrase(key2any_ctx *ctx, char *pass, size_t *len) {
    if (!vnr_pw_get_passphrase(pass, kPassMax, len, nullptr, 1, &ctx->pwdata)) {
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_UNABLE_TO_GET_PASSPHRASE, 0);
    }
    return 1;
}

// Gets the parameters of the AlgorithmIdentifier (absent without a preparer).
int get_params(const void *key, int nid, key2any_prepare_fn prepare, key2any_ctx *ctx, void **pval, int *ptype) {
    *pval = nullptr;
    *ptype = V_ASN1_UNDEF;
    return prepare == nullptr || prepare(key, nid, ctx->save_parameters, pval, ptype);
}

// PrivateKeyInfo (RFC 5958 section 2) with version 0 around the key bytes;
// the parameters pass into it on success only.
PKCS8_PRIV_KEY_INFO *key_to_p8info(const void *key, int nid, void *pval, int ptype, key2any_i2d_fn i2d,
                                   key2any_ctx *ctx) {
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(PKCS8_PRIV_KEY_INFO_new());
    unsigned char *der = nullptr;
    const int len = p8 ? i2d(key, &der, ctx) : 0;
    if (len <= 0 || !PKCS8_pkey_assign(p8.get(), OBJ_nid2obj(nid), 0, ptype, pval, der, len)) {
        if (len > 0) VNR_clear_free(der, static_cast<size_t>(len));
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_ASN1_LIB, nullptr);
    }
    return p8.release();
}

// SubjectPublicKeyInfo (RFC 5280 section 4.1) around the key bytes, as
// a bit string with no unused bits.
X509_PUBKEY *key_to_pubkey(const void *key, int nid, void *pval, int ptype, key2any_i2d_fn i2d, key2any_ctx *ctx) {
    vnr::handle<X509_PUBKEY, X509_PUBKEY_free> pub(X509_PUBKEY_new());
    unsigned char *der = nullptr;
    const int len = pub ? i2d(key, &der, ctx) : 0;
    if (len <= 0 || !X509_PUBKEY_set0_param(pub.get(), OBJ_nid2obj(nid), ptype, pval, der, len)) {
        if (len > 0) VNR_free(der);
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_X509_LIB, nullptr);
    }
    return pub.release();
}

// EncryptedPrivateKeyInfo: PBES2 with PBKDF2 (RFC 8018 sections 6.2 and
// A.4), a 16-byte random salt and 2048 iterations (PKCS8_encrypt_ex's
// defaults: the encoders offer no setting for either) under the
// context's cipher.
X509_SIG *key_to_encp8(const void *key, int nid, void *pval, int ptype, key2any_i2d_fn i2d, key2any_ctx *ctx) {
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(key_to_p8info(key, nid, pval, ptype, i2d, ctx));
    if (!p8) {
        release_params(pval, ptype);
        return nullptr;
    }
    if (ctx->cipher == nullptr) return nullptr;
    char pass[kPassMax];
    size_t len = 0;
    vnr_wipe_guard wipe(pass, sizeof pass);
    if (!get_passphrase(ctx, pass, &len)) return nullptr;
    return PKCS8_encrypt_ex(-1, ctx->cipher, pass, static_cast<int>(len), nullptr, 0, 0, p8.get(),
                            vnr_prov_ctx_get0_libctx(ctx->provctx), nullptr);
}

constexpr i2d_of_void *kI2dP8 = i2d_as_void<PKCS8_PRIV_KEY_INFO, i2d_PKCS8_PRIV_KEY_INFO>;
constexpr i2d_of_void *kI2dSig = i2d_as_void<X509_SIG, i2d_X509_SIG>;
constexpr i2d_of_void *kI2dPub = i2d_as_void<X509_PUBKEY, i2d_X509_PUBKEY>;

// The structure as DER, or as PEM under label.
int write_structure(BIO *out, bool pem, const char *label, i2d_of_void *i2d, const void *x, bool secret) {
    if (!pem) return write_der(out, i2d, x, secret);
    return PEM_ASN1_write_bio(i2d, label, out, x, nullptr, nullptr, 0, nullptr, nullptr) > 0;
}

template <bool Pem>
int key_to_epki_priv_bio(BIO *out, const void *key, int nid, const char *, key2any_prepare_fn prepare,
                         key2any_i2d_fn i2d, key2any_ctx *ctx) {
    if (!ctx->cipher_intent) return 0;
    void *pval = nullptr;
    int ptype = V_ASN1_UNDEF;
    if (!get_params(key, nid, prepare, ctx, &pval, &ptype)) return 0;
    vnr::handle<X509_SIG, X509_SIG_free> sig(key_to_encp8(key, nid, pval, ptype, i2d, ctx));
    return sig && write_structure(out, Pem, PEM_STRING_PKCS8, kI2dSig, sig.get(), false);
}

int write_plain_info_der(BIO *out, const void *key, int nid, void *pval, int ptype, key2any_i2d_fn i2d,
                         key2any_ctx *ctx, bool priv);

template <bool Pem>
int key_to_pki_priv_bio(BIO *out, const void *key, int nid, const char *label, key2any_prepare_fn prepare,
                        key2any_i2d_fn i2d, key2any_ctx *ctx) {
    if (ctx->cipher_intent) return key_to_epki_priv_bio<Pem>(out, key, nid, label, prepare, i2d, ctx);
    void *pval = nullptr;
    int ptype = V_ASN1_UNDEF;
    if (!get_params(key, nid, prepare, ctx, &pval, &ptype)) return 0;
    if constexpr (!Pem) {
        if (const int r = write_plain_info_der(out, key, nid, pval, ptype, i2d, ctx, true); r >= 0) return r;
    }
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> p8(key_to_p8info(key, nid, pval, ptype, i2d, ctx));
    if (!p8) {
        release_params(pval, ptype);
        return 0;
    }
    return write_structure(out, Pem, PEM_STRING_PKCS8INF, kI2dP8, p8.get(), true);
}

// A PrivateKeyInfo (RFC 5958 section 2, version 0 without attributes) or a
// SubjectPublicKeyInfo (RFC 5280 section 4.1) whose algorithm parameters
// are absent, NULL or a named curve's identifier, written from its parts:
// the version (private), the algorithm's identifier and parameters, then
// the key's bytes as an OCTET STRING (private) or a BIT STRING with no
// unused bits (public), the bytes the PKCS#8 or public-key information
// record would be encoded to, without making the record.  -1 (nothing
// written, the parameters kept) for any other parameters, else the write's
// result with the parameters released; a private key's bytes are wiped.
int write_plain_info_der(BIO *out, const void *key, int nid, void *pval, int ptype, key2any_i2d_fn i2d,
                         key2any_ctx *ctx, bool priv) {
    if (ptype != V_ASN1_UNDEF && ptype != V_ASN1_NULL && ptype != V_ASN1_OBJECT) return -1;
    vnr::scope_exit release([&] { release_params(pval, ptype); });
    const ASN1_OBJECT *alg = OBJ_nid2obj(nid);
    const int alg_len = alg ? i2d_ASN1_OBJECT(alg, nullptr) : 0;
    const int param_len = ptype == V_ASN1_NULL     ? 2
                          : ptype == V_ASN1_OBJECT ? i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT *>(pval), nullptr)
                                                   : 0;
    unsigned char *body = nullptr;
    const int body_len = alg_len > 0 && param_len >= 0 ? i2d(key, &body, ctx) : 0;
    vnr::scope_exit drop_body([&] {
        if (body_len > 0) VNR_clear_free(body, static_cast<size_t>(body_len));
    });
    if (body_len <= 0 || body_len >= INT_MAX / 2)
        VNR_RAISE_RETURN(ERR_LIB_PROV, priv ? ERR_R_ASN1_LIB : ERR_R_X509_LIB, 0);
    constexpr unsigned char kVersion0[] = {V_ASN1_INTEGER, 1, 0};
    const int version_len = priv ? static_cast<int>(sizeof kVersion0) : 0;
    const int wrapped_len = priv ? body_len : body_len + 1;  // the BIT STRING's unused-bits octet
    const int wrapper_tag = priv ? V_ASN1_OCTET_STRING : V_ASN1_BIT_STRING;
    const int algor = ASN1_encoded_size(1, alg_len + param_len, V_ASN1_SEQUENCE);
    const int wrapped = ASN1_encoded_size(0, wrapped_len, wrapper_tag);
    const int total = ASN1_encoded_size(1, version_len + algor + wrapped, V_ASN1_SEQUENCE);
    auto *der = static_cast<unsigned char *>(VNR_alloc(static_cast<size_t>(total)));
    if (!der) return 0;
    vnr::scope_exit drop_der([&] { VNR_clear_free(der, static_cast<size_t>(total)); });
    unsigned char *p = der;
    ASN1_write_header(&p, 1, version_len + algor + wrapped, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    if (priv) {
        std::memcpy(p, kVersion0, sizeof kVersion0);
        p += sizeof kVersion0;
    }
    ASN1_write_header(&p, 1, alg_len + param_len, V_ASN1_SEQUENCE, V_ASN1_UNIVERSAL);
    i2d_ASN1_OBJECT(alg, &p);
    if (ptype == V_ASN1_NULL) {
        *p++ = V_ASN1_NULL;
        *p++ = 0;
    } else if (ptype == V_ASN1_OBJECT) {
        i2d_ASN1_OBJECT(static_cast<const ASN1_OBJECT *>(pval), &p);
    }
    ASN1_write_header(&p, 0, wrapped_len, wrapper_tag, V_ASN1_UNIVERSAL);
    if (!priv) *p++ = 0;
    std::memcpy(p, body, static_cast<size_t>(body_len));
    return BIO_write(out, der, total) == total;
}

template <bool Pem>
int key_to_spki_pub_bio(BIO *out, const void *key, int nid, const char *, key2any_prepare_fn prepare,
                        key2any_i2d_fn i2d, key2any_ctx *ctx) {
    void *pval = nullptr;
    int ptype = V_ASN1_UNDEF;
    if (!get_params(key, nid, prepare, ctx, &pval, &ptype)) return 0;
    if constexpr (!Pem) {
        if (const int r = write_plain_info_der(out, key, nid, pval, ptype, i2d, ctx, false); r >= 0) return r;
    }
    vnr::handle<X509_PUBKEY, X509_PUBKEY_free> pub(key_to_pubkey(key, nid, pval, ptype, i2d, ctx));
    if (!pub) {
        release_params(pval, ptype);
        return 0;
    }
    return write_structure(out, Pem, PEM_STRING_PUBLIC, kI2dPub, pub.get(), false);
}

int key_to_type_specific_der_bio(BIO *out, const void *key, int, const char *, key2any_prepare_fn,
                                 key2any_i2d_fn i2d, key2any_ctx *ctx) {
    unsigned char *der = nullptr;
    const int len = i2d(key, &der, ctx);
    if (len <= 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PROV_LIB, 0);
    const int n = BIO_write(out, der, len);
    VNR_clear_free(der, static_cast<size_t>(len));
    return n > 0;
}

struct pem_i2d_arg {
    key2any_i2d_fn i2d;
    key2any_ctx *ctx;
};

int pem_i2d(const void *key, unsigned char **out, void *varg) {
    const auto *arg = static_cast<const pem_i2d_arg *>(varg);
    return arg->i2d(key, out, arg->ctx);
}

// The key-to-DER bytes as PEM under the row's label; with a cipher the
// block gets the traditional encryption headers (RFC 1421 section 4.6),
// under the pass phrase of the encode call's source for every level:
// without a source the write fails, the PEM writer's prompt is never used.
int key_to_type_specific_pem_bio(BIO *out, const void *key, int, const char *label, key2any_prepare_fn,
                                 key2any_i2d_fn i2d, key2any_ctx *ctx) {
    pem_i2d_arg arg{i2d, ctx};
    char pass[kPassMax];
    size_t len = 0;
    vnr_wipe_guard wipe(pass, sizeof pass);
    if (ctx->cipher != nullptr && !get_passphrase(ctx, pass, &len)) return 0;
    const auto *kstr = ctx->cipher != nullptr ? reinterpret_cast<const unsigned char *>(pass) : nullptr;
    return PEM_ASN1_write_bio_ctx(pem_i2d, &arg, label, out, key, ctx->cipher, kstr, static_cast<int>(len),
                                  nullptr, nullptr) > 0;
}

// The writers the table names.
constexpr key2any_writer_fn key_to_pki_der_priv_bio = key_to_pki_priv_bio<false>;
constexpr key2any_writer_fn key_to_pki_pem_priv_bio = key_to_pki_priv_bio<true>;
constexpr key2any_writer_fn key_to_epki_der_priv_bio = key_to_epki_priv_bio<false>;
constexpr key2any_writer_fn key_to_epki_pem_priv_bio = key_to_epki_priv_bio<true>;
constexpr key2any_writer_fn key_to_spki_der_pub_bio = key_to_spki_pub_bio<false>;
constexpr key2any_writer_fn key_to_spki_pem_pub_bio = key_to_spki_pub_bio<true>;
constexpr key2any_writer_fn key_to_type_specific_pem_priv_bio = key_to_type_specific_pem_bio;
constexpr key2any_writer_fn key_to_type_specific_pem_pub_bio = key_to_type_specific_pem_bio;
constexpr key2any_writer_fn key_to_type_specific_pem_param_bio = key_to_type_specific_pem_bio;

// ---- the operations every encoder shares ------------------------------------------

void *key2any_newctx(void *provctx) {
    auto *ctx = static_cast<key2any_ctx *>(VNR_zalloc(sizeof(key2any_ctx)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = static_cast<PROV_CTX *>(provctx);
    ctx->save_parameters = 1;
    return ctx;
}

void key2any_freectx(void *vctx) {
    auto *ctx = static_cast<key2any_ctx *>(vctx);
    if (ctx == nullptr) return;
    vnr_pw_clear(&ctx->pwdata);
    EVP_CIPHER_free(ctx->cipher);
    VNR_free(ctx);
}

// "save-parameters" is read but not listed (list 2 only).
enum class k2a_p { cipher, properties, save_parameters, n_ };
constexpr vnr::param_desc<k2a_p> kKey2anyParams[] = {
    vnr::pd(k2a_p::cipher, "cipher", VNR_PARAM_UTF8_STRING),
    vnr::pd(k2a_p::properties, "properties", VNR_PARAM_UTF8_STRING),
    vnr::pd(k2a_p::save_parameters, "save-parameters", VNR_PARAM_INTEGER, 2),
};
static_assert(vnr::param_table_ok(kKey2anyParams));
constexpr auto kKey2anySettable = vnr::param_list<kKey2anyParams, 1>();

// A text setting's value: a UTF-8 string record without data (as the
// encoding context's cipher setter makes for no cipher or no query) is the
// null text, which the parameter getters refuse.
int read_text(const VNR_PARAM *p, const char **text) {
    if (p->data_type == VNR_PARAM_UTF8_STRING && p->data == nullptr) {
        *text = nullptr;
        return 1;
    }
    return VNR_PARAM_get_utf8_string_ptr(p, text);
}

const VNR_PARAM *key2any_settable_ctx_params(void *) { return kKey2anySettable.data(); }

int key2any_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<key2any_ctx *>(vctx);
    const auto f = vnr::pick(params, kKey2anyParams);
    if (const VNR_PARAM *p = f[k2a_p::cipher]) {
        const char *name = nullptr;
        const char *props = nullptr;
        if (!read_text(p, &name)) return 0;
        if (const VNR_PARAM *q = f[k2a_p::properties]; q != nullptr && !read_text(q, &props)) return 0;
        EVP_CIPHER_free(ctx->cipher);
        ctx->cipher = nullptr;
        ctx->cipher_intent = name != nullptr;
        if (name != nullptr) {
            ctx->cipher = EVP_CIPHER_fetch(vnr_prov_ctx_get0_libctx(ctx->provctx), name, props);
            if (ctx->cipher == nullptr) return 0;
        }
    }
    if (const VNR_PARAM *p = f[k2a_p::save_parameters]; p != nullptr && !VNR_PARAM_get_int(p, &ctx->save_parameters)) {
        return 0;
    }
    return 1;
}

template <const key2any_desc &Desc>
int key2any_does_selection(void *, int selection) {
    return vnr_codec_check_selection(selection, Desc.mask);
}

template <const key2any_desc &Desc>
void *key2any_import_object(void *vctx, int selection, const VNR_PARAM params[]) {
    return vnr_prov_import_key(Desc.kmgmt, static_cast<key2any_ctx *>(vctx)->provctx, selection, params);
}

template <const key2any_desc &Desc>
void key2any_free_object(void *key) {
    vnr_prov_free_key(Desc.kmgmt, key);
}

int key2any_encode(key2any_ctx *ctx, VNR_CORE_BIO *cout, const void *key, const key2any_desc &desc,
                   const key2any_level &level, vnr::func::decoder_pw_cb cb, void *cbarg) {
    if (key == nullptr) {
        VNR_RAISE_IN(desc.encode_name, ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER);
        return 0;
    }
    if (level.writer == nullptr || (desc.check != nullptr && !desc.check(key, desc.nid))) {
        VNR_RAISE_IN(desc.encode_name, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    vnr::handle<BIO, BIO_free> out(vnr_bio_new_from_core_bio(ctx->provctx, cout));
    if (!out) return 0;
    // The pass phrase comes from this call's source only: an earlier call's
    // callback or cached phrase is never reused.
    if (cb != nullptr) {
        if (!vnr_pw_set_vnr_passphrase_cb(&ctx->pwdata, cb, cbarg)) return 0;
    } else {
        vnr_pw_clear(&ctx->pwdata);
    }
    return level.writer(out.get(), key, desc.nid, level.label, level.prepare, level.i2d, ctx);
}

template <const key2any_desc &Desc>
int key2any_encode_row(void *vctx, VNR_CORE_BIO *cout, const void *key, const VNR_PARAM obj_abstract[],
                       int selection, vnr::func::decoder_pw_cb cb, void *cbarg) {
    if (obj_abstract != nullptr) {
        VNR_RAISE_IN(Desc.encode_name, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    const key2any_level *level = nullptr;
    if ((selection & kPrivate) && Desc.priv.writer != nullptr) {
        level = &Desc.priv;
    } else if ((selection & kPublic) && Desc.pub.writer != nullptr) {
        level = &Desc.pub;
    } else if ((selection & kAllParams) && Desc.params.writer != nullptr) {
        level = &Desc.params;
    }
    if (level == nullptr) {
        VNR_RAISE_IN(Desc.encode_name, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
        return 0;
    }
    return key2any_encode(static_cast<key2any_ctx *>(vctx), cout, key, Desc, *level, cb, cbarg);
}

}  // namespace

#define KEY2ANY_FUNCTIONS(symbol, desc)                                          \
    const VNR_DISPATCH symbol[] = {                                              \
        VNR_FN(ENCODER_NEWCTX, key2any_newctx),                                  \
        VNR_FN(ENCODER_FREECTX, key2any_freectx),                                \
        VNR_FN(ENCODER_SETTABLE_CTX_PARAMS, key2any_settable_ctx_params),        \
        VNR_FN(ENCODER_SET_CTX_PARAMS, key2any_set_ctx_params),                  \
        VNR_FN(ENCODER_DOES_SELECTION, key2any_does_selection<desc>),            \
        VNR_FN(ENCODER_IMPORT_OBJECT, key2any_import_object<desc>),              \
        VNR_FN(ENCODER_FREE_OBJECT, key2any_free_object<desc>),                  \
        VNR_FN(ENCODER_ENCODE, key2any_encode_row<desc>),                        \
        {0, nullptr},                                                            \
    }

#include "key2any_table.inc"

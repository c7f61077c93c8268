// The DER-to-key decoders: one decoder per pair of key type and input
// structure (PKCS#8 PrivateKeyInfo, RFC 5280 SubjectPublicKeyInfo, the key
// type's own structure), all sharing one context, one decode operation and
// one dispatch layout; what differs is a constant descriptor naming the key
// family's readers.  The descriptors and dispatch tables are generated from
// der2key_table.txt (der2key_table.inc, tools/gen_der2key.py).
//
// A decode tries the parts the working selection asks for in the order
// private key, public key, parameters, and hands a decoded key to the data
// callback as a reference (the address of the decoder's own key pointer,
// sizeof(void *) bytes), which the key manager's load takes over.

#include "der2key.h"
#include "endecoder_common.h"
#include "internal/scope_exit.h"

#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/x509_algor.h"
#include "dravik/asn1t.h"
#include "internal/dh.h"
#include "internal/dispatch.h"
#include "internal/dsa.h"
#include "internal/ec.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/rsa_backend.h"
#include "internal/slh_dsa.h"
#include "internal/x509.h"
#include "ml_codecs.h"
#include "prov/proverr.h"
#include "tables/decoders.h"
#include "tables/keymgmt.h"

#include <cstring>

namespace {

constexpr int kPrivate = 0x01;
constexpr int kPublic = 0x02;
constexpr int kDomain = 0x04;
constexpr int kOther = 0x80;
constexpr int kAllParams = kDomain | kOther;
constexpr int kNidEc = 408;
constexpr int kNidSm2 = 1172;
constexpr int kNidRsa = 6;
constexpr int kNidRsaPss = 912;

// ---- the key families' readers, in the descriptors' forms ------------------------

// A type-specific reader d2i(no target, in, len).
template <typename Key, Key *(*D2i)(Key **, const unsigned char **, long)>
void *ts(const unsigned char **in, long len) {
    return D2i(nullptr, in, len);
}

// A SubjectPublicKeyInfo reader of the public-key information.
template <typename Key, Key *(*D2i)(Key **, const unsigned char **, long)>
void *spki(const unsigned char **in, long len, der2key_ctx *) {
    return D2i(nullptr, in, len);
}

// Whether parameters name a curve, and one other than SM2's.
bool names_other_curve(const ASN1_OBJECT *curve) { return curve && OBJ_object2nid(curve) != kNidSm2; }

// Whether an id-ecPublicKey PrivateKeyInfo certainly decodes to no key in
// the SM2 range: its algorithm names a curve other than SM2's, and its
// ECPrivateKey (SEC 1 C.4: version, privateKey, then [0] parameters) names
// none or another one (either naming SM2 marks the key so).  Anything it
// cannot tell (explicit parameters, an unreadable structure) is left to the
// full decoding, which so refuses or takes exactly the keys it did.
bool names_other_curve_than_sm2(const X509_ALGOR *algor, const unsigned char *priv, int priv_len) {
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(nullptr, &ptype, &pval, algor);
    if (ptype != V_ASN1_OBJECT || !names_other_curve(static_cast<const ASN1_OBJECT *>(pval))) return false;
    const unsigned char *p = priv;
    long len = 0;
    int tag = 0, cls = 0;
    if (ASN1_get_object(&p, &len, &tag, &cls, priv_len) & 0x80 || tag != V_ASN1_SEQUENCE) return false;
    const unsigned char *end = p + len;
    for (int field = 0; field < 2; ++field) {
        if (p >= end || ASN1_get_object(&p, &len, &tag, &cls, end - p) & 0x80) return false;
        p += len;
    }
    if (p >= end || *p != (V_ASN1_CONTEXT_SPECIFIC | V_ASN1_CONSTRUCTED)) return true;
    if (ASN1_get_object(&p, &len, &tag, &cls, end - p) & 0x80 || len < 1 || *p != V_ASN1_OBJECT) return false;
    // A malformed identifier is the full decoding's to report.
    ERR_place_mark();
    vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free> curve(d2i_ASN1_OBJECT(nullptr, &p, len));
    ERR_unwind_to_mark();
    return names_other_curve(curve.get());
}

// A PKCS#8 PrivateKeyInfo of the descriptor's algorithm (an SM2 decoder also
// takes id-ecPublicKey: the curve decides, and a key that names another
// curve is refused before its point and scalar are decoded), turned into a
// key by the family's key-from-PKCS#8 function; another algorithm is no
// error.
template <typename Key, Key *(*FromP8)(const PKCS8_PRIV_KEY_INFO *, VNR_LIB_CTX *, const char *)>
void *p8(const unsigned char **in, long len, der2key_ctx *ctx) {
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, in, len));
    if (!info) return nullptr;
    const ASN1_OBJECT *alg = nullptr;
    const unsigned char *priv = nullptr;
    int priv_len = 0;
    const X509_ALGOR *algor = nullptr;
    if (!PKCS8_pkey_get_fields(&alg, &priv, &priv_len, &algor, info.get())) return nullptr;
    const int nid = OBJ_object2nid(alg);
    if (nid != ctx->desc->nid && !(nid == kNidEc && ctx->desc->nid == kNidSm2)) return nullptr;
    if (nid == kNidEc && ctx->desc->nid == kNidSm2 && names_other_curve_than_sm2(algor, priv, priv_len)) return nullptr;
    return FromP8(info.get(), vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq);
}

// SLH-DSA (FIPS 205; RFC 9909): the PrivateKeyInfo's octets are the raw
// private key of the parameter set; the identifier carries no parameters.
void *slh_dsa_p8(const unsigned char **in, long len, der2key_ctx *ctx) {
    vnr::handle<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(d2i_PKCS8_PRIV_KEY_INFO(nullptr, in, len));
    if (!info) return nullptr;
    const ASN1_OBJECT *alg = nullptr;
    const unsigned char *priv = nullptr;
    int priv_len = 0;
    const X509_ALGOR *algor = nullptr;
    if (!PKCS8_pkey_get_fields(&alg, &priv, &priv_len, &algor, info.get())) return nullptr;
    // A key of another algorithm is not for this decoder: no error (the
    // chain offers a PrivateKeyInfo to the decoders of every key type).
    if (OBJ_object2nid(alg) != ctx->desc->nid) return nullptr;
    int ptype = V_ASN1_UNDEF;
    X509_ALGOR_get_fields(nullptr, &ptype, nullptr, algor);
    if (ptype != V_ASN1_UNDEF) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_UNEXPECTED_KEY_PARAMETERS,
                       "unexpected parameters with a PKCS#8 %s private key", ctx->desc->keytype);
        return nullptr;
    }
    vnr::handle<SLH_DSA_KEY, vnr_slh_dsa_key_free> key(
        vnr_slh_dsa_key_new(vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq, ctx->desc->keytype));
    if (!key || priv_len < 0 || !vnr_slh_dsa_set_priv(key.get(), priv, static_cast<size_t>(priv_len))) return nullptr;
    return key.release();
}

// SLH-DSA SubjectPublicKeyInfo: exactly SEQUENCE { SEQUENCE { OID }, BIT
// STRING of 2n bytes }, 2n + 18 bytes in all (the headers 2 + 2 + 2, the
// OID's 9 bytes, the bit string's header 2 and its unused-bits byte).
void *slh_dsa_spki(const unsigned char **in, long len, der2key_ctx *ctx) {
    vnr::handle<SLH_DSA_KEY, vnr_slh_dsa_key_free> key(
        vnr_slh_dsa_key_new(vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq, ctx->desc->keytype));
    if (!key) return nullptr;
    const char *name = vnr_slh_dsa_key_get_name(key.get());
    const long want = static_cast<long>(vnr_slh_dsa_key_get_pub_len(key.get())) + 18;
    if (len != want) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "unexpected %s public key length: %ld != %ld", name, len,
                       want);
        return nullptr;
    }
    const unsigned char *p = *in;
    vnr::handle<X509_PUBKEY, vnr_X509_PUBKEY_internal_free> info(
        vnr_d2i_X509_PUBKEY_internal(&p, len, vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq));
    ASN1_OBJECT *alg = nullptr;
    const unsigned char *pub = nullptr;
    int pub_len = 0;
    X509_ALGOR *algor = nullptr;
    if (!info || !X509_PUBKEY_get0_param(&alg, &pub, &pub_len, &algor, info.get()) || p != *in + len ||
        (*in)[17] != 0) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "malformed %s public key ASN.1 encoding", name);
        return nullptr;
    }
    int ptype = V_ASN1_UNDEF;
    X509_ALGOR_get_fields(nullptr, &ptype, nullptr, algor);
    if (ptype != V_ASN1_UNDEF) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "malformed %s public key ASN.1 encoding", name);
        return nullptr;
    }
    if (OBJ_object2nid(alg) != ctx->desc->nid) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "unexpected algorithm OID for an %s public key", name);
        return nullptr;
    }
    if (pub_len < 0 || !vnr_slh_dsa_set_pub(key.get(), pub, static_cast<size_t>(pub_len))) {
        VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_BAD_ENCODING, "failed to parse %s public key from the input data", name);
        return nullptr;
    }
    *in += len;
    return key.release();
}

// ML-KEM and ML-DSA (ml_codecs.h): the codec reads the whole input, which
// it takes on success.
template <typename Key, Key *(*D2i)(const uint8_t *, long, int, PROV_CTX *, const char *)>
void *ml_codec(const unsigned char **in, long len, der2key_ctx *ctx) {
    Key *key = D2i(*in, len, ctx->desc->nid, ctx->provctx, ctx->propq);
    if (key != nullptr) *in += len;
    return key;
}

// The type-specific readers the descriptors name.
constexpr der2key_ts_fn dh_params = ts<DH, d2i_DHparams>;
constexpr der2key_ts_fn dhx_params = ts<DH, d2i_DHxparams>;
constexpr der2key_ts_fn dsa_priv = ts<DSA, d2i_DSAPrivateKey>;
constexpr der2key_ts_fn dsa_pub = ts<DSA, d2i_DSAPublicKey>;
constexpr der2key_ts_fn dsa_params = ts<DSA, d2i_DSAparams>;
// An ECPrivateKey (SEC 1 C.4) is a SEQUENCE of a version and the scalar's
// OCTET STRING: a SEQUENCE whose second element is something else (a
// PrivateKeyInfo's algorithm, say) is refused from its headers, before its
// fields are decoded; headers it cannot read are left to the decoding.
bool certainly_no_ec_private_key(const unsigned char *der, long len) {
    ERR_place_mark();
    const unsigned char *p = der;
    long l = 0;
    int tag = 0, cls = 0;
    bool none = false;
    if (ASN1_get_object(&p, &l, &tag, &cls, len) == V_ASN1_CONSTRUCTED && tag == V_ASN1_SEQUENCE &&
        cls == V_ASN1_UNIVERSAL) {
        const unsigned char *end = p + l;
        if (ASN1_get_object(&p, &l, &tag, &cls, end - p) == 0 && l <= end - p) {
            p += l;
            none = p < end && (*p & ~V_ASN1_CONSTRUCTED) != V_ASN1_OCTET_STRING;
        }
    }
    ERR_unwind_to_mark();
    return none;
}

void *ec_private_key(const unsigned char **in, long len) {
    return certainly_no_ec_private_key(*in, len) ? nullptr : d2i_ECPrivateKey(nullptr, in, len);
}

constexpr der2key_ts_fn ec_priv = ec_private_key;
constexpr der2key_ts_fn ec_params = ts<EC_KEY, d2i_ECParameters>;
constexpr der2key_ts_fn rsa_priv = ts<RSA, d2i_RSAPrivateKey>;
constexpr der2key_ts_fn rsa_pub = ts<RSA, d2i_RSAPublicKey>;

constexpr der2key_info_fn dh_p8 = p8<DH, vnr_dh_key_from_pkcs8>;
constexpr der2key_info_fn dsa_p8 = p8<DSA, vnr_dsa_key_from_pkcs8>;
constexpr der2key_info_fn ec_p8 = p8<EC_KEY, vnr_ec_key_from_pkcs8>;
constexpr der2key_info_fn ecx_p8 = p8<ECX_KEY, vnr_ecx_key_from_pkcs8>;
constexpr der2key_info_fn rsa_p8 = p8<RSA, vnr_rsa_key_from_pkcs8>;

constexpr der2key_info_fn dh_spki = spki<DH, vnr_d2i_DH_PUBKEY>;
constexpr der2key_info_fn dhx_spki = spki<DH, vnr_d2i_DHx_PUBKEY>;
constexpr der2key_info_fn dsa_spki = spki<DSA, vnr_d2i_DSA_PUBKEY>;
constexpr der2key_info_fn ec_spki = spki<EC_KEY, d2i_EC_PUBKEY>;
constexpr der2key_info_fn ed25519_spki = spki<ECX_KEY, vnr_d2i_ED25519_PUBKEY>;
constexpr der2key_info_fn ed448_spki = spki<ECX_KEY, vnr_d2i_ED448_PUBKEY>;
constexpr der2key_info_fn x25519_spki = spki<ECX_KEY, vnr_d2i_X25519_PUBKEY>;
constexpr der2key_info_fn x448_spki = spki<ECX_KEY, vnr_d2i_X448_PUBKEY>;
constexpr der2key_info_fn rsa_spki = spki<RSA, d2i_RSA_PUBKEY>;

constexpr der2key_info_fn ml_kem_p8 = ml_codec<ML_KEM_KEY, vnr_ml_kem_d2i_PKCS8>;
constexpr der2key_info_fn ml_kem_spki = ml_codec<ML_KEM_KEY, vnr_ml_kem_d2i_PUBKEY>;
constexpr der2key_info_fn ml_dsa_p8 = ml_codec<ML_DSA_KEY, vnr_ml_dsa_d2i_PKCS8>;
constexpr der2key_info_fn ml_dsa_spki = ml_codec<ML_DSA_KEY, vnr_ml_dsa_d2i_PUBKEY>;

// An SM2-range key only to the SM2 decoder or the EC one (which reports it
// as SM2); a key of another curve never to the SM2 decoder.
int ec_check(const void *key, const der2key_ctx *ctx) {
    const int nid = ctx->desc->nid;
    if (EC_KEY_get_flags(static_cast<const EC_KEY *>(key)) & EC_KEY_FLAG_SM2_RANGE) {
        return nid == kNidSm2 || nid == kNidEc;
    }
    return nid != kNidSm2;
}

// The key's type must be the descriptor's (plain RSA or RSASSA-PSS), and no
// private component longer than the modulus.
int rsa_check(const void *key, const der2key_ctx *ctx) {
    auto *rsa = const_cast<RSA *>(static_cast<const RSA *>(key));
    const int type = RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK);
    const int nid = ctx->desc->nid;
    const bool ok = (type == RSA_FLAG_TYPE_RSA && nid == kNidRsa) ||
                    (type == RSA_FLAG_TYPE_RSASSAPSS && nid == kNidRsaPss);
    return ok && vnr_rsa_check_factors(rsa);
}

template <typename Key, void (*Set)(Key *, VNR_LIB_CTX *)>
void adjust(void *key, der2key_ctx *ctx) {
    Set(static_cast<Key *>(key), vnr_prov_ctx_get0_libctx(ctx->provctx));
}

constexpr der2key_adjust_fn dh_adjust = adjust<DH, vnr_dh_set0_libctx>;
constexpr der2key_adjust_fn dsa_adjust = adjust<DSA, vnr_dsa_set0_libctx>;
constexpr der2key_adjust_fn ec_adjust = adjust<EC_KEY, vnr_ec_key_set0_libctx>;
constexpr der2key_adjust_fn ecx_adjust = adjust<ECX_KEY, vnr_ecx_key_set0_libctx>;
constexpr der2key_adjust_fn rsa_adjust = adjust<RSA, vnr_rsa_set0_libctx>;

template <typename Key, auto Free>
void free_key(void *key) {
    Free(static_cast<Key *>(key));
}

constexpr der2key_free_fn dh_free = free_key<DH, DH_free>;
constexpr der2key_free_fn dsa_free = free_key<DSA, DSA_free>;
constexpr der2key_free_fn ec_free = free_key<EC_KEY, EC_KEY_free>;
constexpr der2key_free_fn ecx_free = free_key<ECX_KEY, vnr_ecx_key_free>;
constexpr der2key_free_fn rsa_free = free_key<RSA, RSA_free>;
constexpr der2key_free_fn slh_dsa_free = free_key<SLH_DSA_KEY, vnr_slh_dsa_key_free>;
constexpr der2key_free_fn ml_kem_free = free_key<ML_KEM_KEY, vnr_ml_kem_key_free>;
constexpr der2key_free_fn ml_dsa_free = free_key<ML_DSA_KEY, vnr_ml_dsa_key_free>;

// ---- the operations every DER-to-key decoder shares ------------------------------


template <const der2key_desc &Desc>
void *der2key_newctx(void *provctx) {
    auto *ctx = static_cast<der2key_ctx *>(VNR_zalloc(sizeof(der2key_ctx)));
    if (ctx == nullptr) return nullptr;
    ctx->provctx = static_cast<PROV_CTX *>(provctx);
    ctx->desc = &Desc;
    return ctx;
}

void der2key_freectx(void *vctx) { VNR_free(vctx); }

const VNR_PARAM *der2key_settable_ctx_params(void *) { return vnr_codec_settable_properties(); }

int der2key_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<der2key_ctx *>(vctx);
    return vnr_codec_set_properties(ctx->propq, sizeof ctx->propq, params);
}

template <const der2key_desc &Desc>
int der2key_does_selection(void *, int selection) {
    return vnr_codec_check_selection(selection, Desc.mask);
}

// One attempt: the info decoder when the descriptor has one, else the
// type-specific one.
void *attempt(der2key_info_fn info, der2key_ts_fn ts_fn, const unsigned char *der, long len, der2key_ctx *ctx) {
    const unsigned char *p = der;
    if (info != nullptr) return info(&p, len, ctx);
    if (ts_fn != nullptr) return ts_fn(&p, len);
    return nullptr;
}

int der2key_decode(void *vctx, VNR_CORE_BIO *cin, int selection, vnr::func::decoder_data_cb data_cb, void *data_cbarg,
                   vnr::func::decoder_pw_cb, void *) {
    auto *ctx = static_cast<der2key_ctx *>(vctx);
    const der2key_desc *desc = ctx->desc;
    ctx->selection = selection;
    const int working = selection != 0 ? selection : desc->mask;
    if ((working & desc->mask) == 0) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);

    unsigned char *der = nullptr;
    long len = 0;
    void *key = nullptr;
    if (vnr_read_der(ctx->provctx, cin, &der, &len)) {
        vnr::scope_exit der_owner([&] { vnr_codec_free_der(der, len); });
        ERR_place_mark();
        // With a selection given, only the first part it asks for is tried.
        bool stop = false;
        if (working & kPrivate) {
            key = attempt(desc->p8, desc->priv, der, len, ctx);
            stop = key == nullptr && selection != 0;
        }
        if (key == nullptr && !stop && (working & kPublic)) {
            key = attempt(desc->spki, desc->pub, der, len, ctx);
            stop = key == nullptr && selection != 0;
        }
        if (key == nullptr && !stop && (working & kAllParams) && desc->params != nullptr) {
            key = attempt(nullptr, desc->params, der, len, ctx);
        }
        if (key != nullptr) {
            ERR_unwind_to_mark();
        } else {
            ERR_drop_mark();
        }
        if (key != nullptr && desc->check != nullptr && !desc->check(key, ctx)) {
            desc->free(key);
            key = nullptr;
        }
        if (key != nullptr && desc->adjust != nullptr) desc->adjust(key, ctx);
    }
    if (key == nullptr) return 1;

    // An EC key in the SM2 range is an SM2 key, whichever decoder read it.
    const char *type = desc->keytype;
    if (std::strcmp(type, "EC") == 0 && (EC_KEY_get_flags(static_cast<EC_KEY *>(key)) & EC_KEY_FLAG_SM2_RANGE)) {
        type = "SM2";
    }
    int object = VNR_OBJECT_PKEY;
    VNR_PARAM params[] = {
        VNR_PARAM_make_int("type", &object),
        VNR_PARAM_make_utf8_string("data-type", const_cast<char *>(type), 0),
        VNR_PARAM_make_octet_string("reference", &key, sizeof key),
        VNR_PARAM_make_end(),
    };
    const int ret = data_cb(params, data_cbarg);
    // A consumer that took the key over cleared the pointer.
    desc->free(key);
    return ret;
}

// The key the reference points to, exported through the key manager of its
// type with the latest decode's selection (all parts when it was 0).
int der2key_export_object(void *vctx, const void *reference, size_t reference_sz, vnr::func::decoder_data_cb export_cb,
                          void *export_cbarg) {
    auto *ctx = static_cast<der2key_ctx *>(vctx);
    return vnr_codec_export_key(ctx->desc->kmgmt, ctx->selection, reference, reference_sz, export_cb, export_cbarg);
}

}  // namespace

#define DER2KEY_FUNCTIONS(symbol, desc)                                                   \
    const VNR_DISPATCH symbol[] = {                                                       \
        VNR_FN(DECODER_NEWCTX, der2key_newctx<desc>),                                     \
        VNR_FN(DECODER_FREECTX, der2key_freectx),                                         \
        VNR_FN(DECODER_DOES_SELECTION, der2key_does_selection<desc>),                     \
        VNR_FN(DECODER_DECODE, der2key_decode),                                           \
        VNR_FN(DECODER_EXPORT_OBJECT, der2key_export_object),                             \
        VNR_FN(DECODER_SETTABLE_CTX_PARAMS, der2key_settable_ctx_params),                 \
        VNR_FN(DECODER_SET_CTX_PARAMS, der2key_set_ctx_params),                           \
        {0, nullptr},                                                                     \
    }

#include "der2key_table.inc"

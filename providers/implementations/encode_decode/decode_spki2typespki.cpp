// The SubjectPublicKeyInfo decoder (RFC 5280, 4.1.2.7): a public-key info
// names its key type only in its algorithm identifier, so this decoder reads
// the identifier and passes the DER on unchanged with that key type as the
// data type; the decoding chain then picks the one key type's
// SubjectPublicKeyInfo decoder instead of trying them all.

#include "spki2typespki.h"

#include "endecoder_common.h"
#include "internal/scope_exit.h"

#include "dravik/asn1.h"
#include "dravik/err.h"
#include "dravik/objects.h"
#include "dravik/x509_algor.h"
#include "internal/ec.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/x509.h"
#include "tables/decoders.h"

namespace {

constexpr int kNidEc = 408;

struct spki2typespki_ctx {
    PROV_CTX *provctx;  // borrowed
    char propq[256];    // "properties", empty at creation
};

void *spki2typespki_newctx(void *provctx) {
    auto *ctx = static_cast<spki2typespki_ctx *>(VNR_zalloc(sizeof(spki2typespki_ctx)));
    if (ctx != nullptr) ctx->provctx = static_cast<PROV_CTX *>(provctx);
    return ctx;
}

void spki2typespki_freectx(void *vctx) { VNR_free(vctx); }

const VNR_PARAM *spki2typespki_settable_ctx_params(void *) { return vnr_codec_settable_properties(); }

int spki2typespki_set_ctx_params(void *vctx, const VNR_PARAM params[]) {
    auto *ctx = static_cast<spki2typespki_ctx *>(vctx);
    return vnr_codec_set_properties(ctx->propq, sizeof ctx->propq, params);
}

int spki2typespki_decode(void *vctx, VNR_CORE_BIO *cin, int selection, vnr::func::decoder_data_cb data_cb,
                         void *data_cbarg, vnr::func::decoder_pw_cb pw_cb, void *pw_cbarg) {
    auto *ctx = static_cast<spki2typespki_ctx *>(vctx);
    unsigned char *der = nullptr;
    long len = 0;
    if (!vnr_read_der(ctx->provctx, cin, &der, &len)) return 1;
    vnr::scope_exit owner([&] { vnr_codec_free_der(der, len); });
    return vnr_spki2typespki_der_decode(der, len, selection, data_cb, data_cbarg, pw_cb, pw_cbarg,
                                        vnr_prov_ctx_get0_libctx(ctx->provctx), ctx->propq);
}

constexpr int kNidSm2 = 1172;

// The key type of a SubjectPublicKeyInfo read from its headers and
// identifiers alone: the outer SEQUENCE holding exactly the algorithm's
// SEQUENCE (an identifier and at most one parameter element) and a BIT
// STRING, all of definite length.  The type is SM2 for id-ecPublicKey on
// the SM2 curve named by identifier.  Not an SPKI when the first element
// is no SEQUENCE; unknown, with nothing raised, for any other shape
// (explicit curve parameters among them): the whole structure is then
// decoded, as it is for every input this does not settle.
enum class peeked { type, not_spki, unknown };

peeked peek_key_type(const unsigned char *der, long len, char *name, size_t name_len, const char **type) {
    constexpr int kConstructed = V_ASN1_CONSTRUCTED;
    const unsigned char *p = der;
    long l = 0;
    int tag = 0, cls = 0;
    if (ASN1_get_object(&p, &l, &tag, &cls, len) != kConstructed || tag != V_ASN1_SEQUENCE || cls != V_ASN1_UNIVERSAL ||
        p + l != der + len)
        return peeked::unknown;
    const unsigned char *end = p + l;
    // The first element of a public-key info is the algorithm's SEQUENCE,
    // whatever the encoding's lengths: anything else (a PrivateKeyInfo's
    // version, say) is certainly none.
    if (p < end && *p != (V_ASN1_SEQUENCE | V_ASN1_CONSTRUCTED)) return peeked::not_spki;
    if (ASN1_get_object(&p, &l, &tag, &cls, end - p) != kConstructed || tag != V_ASN1_SEQUENCE) return peeked::unknown;
    const unsigned char *alg_end = p + l;
    const unsigned char *oid_at = p;
    if (ASN1_get_object(&p, &l, &tag, &cls, alg_end - p) != 0 || tag != V_ASN1_OBJECT || cls != V_ASN1_UNIVERSAL)
        return peeked::unknown;
    p += l;
    const unsigned char *q = oid_at;
    vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free> oid(d2i_ASN1_OBJECT(nullptr, &q, p - oid_at));
    if (!oid || q != p) return peeked::unknown;
    const unsigned char *param_at = p;
    int param_tag = -1;
    if (p < alg_end) {
        if (ASN1_get_object(&p, &l, &param_tag, &cls, alg_end - p) & (ASN1_HDR_ERROR | ASN1_HDR_INDEFINITE) ||
            cls != V_ASN1_UNIVERSAL || p + l != alg_end)
            return peeked::unknown;
        p += l;
    }
    if (ASN1_get_object(&p, &l, &tag, &cls, end - p) != 0 || tag != V_ASN1_BIT_STRING || cls != V_ASN1_UNIVERSAL ||
        l < 1 || p + l != end)
        return peeked::unknown;
    if (OBJ_object2nid(oid.get()) == kNidEc && param_tag == V_ASN1_OBJECT) {
        q = param_at;
        vnr::handle<ASN1_OBJECT, ASN1_OBJECT_free> curve(d2i_ASN1_OBJECT(nullptr, &q, alg_end - param_at));
        if (!curve) return peeked::unknown;
        if (OBJ_object2nid(curve.get()) == kNidSm2) {
            *type = "SM2";
            return peeked::type;
        }
    } else if (OBJ_object2nid(oid.get()) == kNidEc && param_tag == V_ASN1_SEQUENCE) {
        return peeked::unknown;
    }
    *type = name;
    return OBJ_obj2text(name, name_len, oid.get(), 0) > 0 ? peeked::type : peeked::unknown;
}

}  // namespace

int vnr_spki2typespki_der_decode(const unsigned char *der, long len, int, vnr::func::decoder_data_cb data_cb,
                                 void *data_cbarg, vnr::func::decoder_pw_cb, void *, VNR_LIB_CTX *libctx,
                                 const char *propq) {
    char name[50];
    const char *type = name;
    // A malformed header is no error of the walk's: the full decoding below
    // reads what the headers do not tell.
    ERR_place_mark();
    const peeked shape = peek_key_type(der, len, name, sizeof name, &type);
    ERR_unwind_to_mark();
    if (shape == peeked::not_spki) return 1;
    if (shape == peeked::unknown) {
        type = name;
        const unsigned char *p = der;
        vnr::handle<X509_PUBKEY, vnr_X509_PUBKEY_internal_free> info(
            vnr_d2i_X509_PUBKEY_internal(&p, len, libctx, propq));
        if (!info) return 1;
        X509_ALGOR *algor = nullptr;
        if (!X509_PUBKEY_get0_param(nullptr, nullptr, nullptr, &algor, info.get())) return 1;
        const ASN1_OBJECT *oid = nullptr;
        X509_ALGOR_get_fields(&oid, nullptr, nullptr, algor);
        if (OBJ_object2nid(oid) == kNidEc && vnr_x509_algor_is_sm2(algor)) {
            type = "SM2";
        } else if (OBJ_obj2text(name, sizeof name, oid, 0) <= 0) {
            return 0;
        }
    }
    int object = VNR_OBJECT_PKEY;
    VNR_PARAM params[] = {
        VNR_PARAM_make_utf8_string("data-type", const_cast<char *>(type), 0),
        VNR_PARAM_make_utf8_string("input-type", const_cast<char *>("DER"), 0),
        VNR_PARAM_make_utf8_string("data-structure", const_cast<char *>("SubjectPublicKeyInfo"), 0),
        VNR_PARAM_make_octet_string("data", const_cast<unsigned char *>(der), static_cast<size_t>(len)),
        VNR_PARAM_make_int("type", &object),
        VNR_PARAM_make_end(),
    };
    return data_cb(params, data_cbarg);
}

const VNR_DISPATCH vnr_spki_to_typespki_der_decoder_functions[] = {
    VNR_FN(DECODER_NEWCTX, spki2typespki_newctx),
    VNR_FN(DECODER_FREECTX, spki2typespki_freectx),
    VNR_FN(DECODER_DECODE, spki2typespki_decode),
    VNR_FN(DECODER_SETTABLE_CTX_PARAMS, spki2typespki_settable_ctx_params),
    VNR_FN(DECODER_SET_CTX_PARAMS, spki2typespki_set_ctx_params),
    {0, nullptr},
};

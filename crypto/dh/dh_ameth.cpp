// The key ASN.1 methods of DH (dhKeyAgreement, id 28, with PKCS#3
// DHparams) and X9.42 DH (dhpublicnumber, id 920, with the DomainParameters
// of RFC 3279 section 2.3.3): release and size queries, the
// SubjectPublicKeyInfo (RFC 3279 section 2.3.3: the parameters in the
// method's form, the public value as an INTEGER), PKCS#8 (RFC 5208, the
// private value as an INTEGER), the parameter DER, parameter handling
// and comparison, text printing, the encoded public value, the public
// check, and the bridge to provider key data (export to a key manager's
// import, import from typed parameters, duplication).
//
// Variable time: nothing here computes with the private value but the
// PKCS#8 decoding (vnr_dh_key_from_pkcs8), which raises y on the
// constant-time path.

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/dh.h"
#include "internal/dh_records.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_pkcs8.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_build_set.h"

namespace {

using Dh = vnr::handle<DH, DH_free>;

DH *dh_of(const EVP_PKEY *pk) { return static_cast<DH *>(pk->pkey); }

bool is_dhx(const EVP_PKEY *pk) { return pk->ameth && pk->ameth->pkey_id == EVP_PKEY_DHX; }

void dh_pkey_free(EVP_PKEY *pk) { DH_free(dh_of(pk)); }
// A key object given the type without a record answers as an empty key.
int dh_pkey_size(const EVP_PKEY *pk) { return dh_of(pk) ? DH_size(dh_of(pk)) : 0; }
int dh_pkey_bits(const EVP_PKEY *pk) { return dh_of(pk) ? DH_bits(dh_of(pk)) : 0; }
int dh_pkey_security_bits(const EVP_PKEY *pk) { return dh_of(pk) ? DH_security_bits(dh_of(pk)) : 0; }
size_t dh_pkey_dirty_cnt(const EVP_PKEY *pk) { return dh_of(pk) ? size_t(dh_of(pk)->dirty_cnt) : 0; }

// Stores a record in the key object under its method's id; frees it on
// failure.
int assign_or_free(EVP_PKEY *pk, DH *dh) { return evp_pkey_assign_or_free(pk, pk->ameth->pkey_id, dh, DH_free); }

// The parameters in the method's form.
int params_der(const EVP_PKEY *pk, const DH *dh, unsigned char **out) {
    return is_dhx(pk) ? i2d_DHxparams(dh, out) : i2d_DHparams(dh, out);
}

int dh_param_encode(const EVP_PKEY *pk, unsigned char **pder) { return params_der(pk, dh_of(pk), pder); }

constexpr vnr_ffc_pkcs8_reasons kPkcs8Reasons = {ERR_LIB_DH, DH_R_DECODE_ERROR, DH_R_BN_ERROR};
constexpr vnr_ffc_pkcs8_reasons kSpkiReasons = {ERR_LIB_DH, DH_R_DECODE_ERROR, DH_R_BN_DECODE_ERROR};

// ---- SubjectPublicKeyInfo ------------------------------------------------------------------

// The parameters (DHparams or the X9.42 DomainParameters, by the method)
// must come as a SEQUENCE, and the bit string must hold y as one
// non-negative INTEGER and nothing after it, so that one key has one
// encoding; the record is stored under the method's id, and nothing is
// kept on failure.
int dh_pub_decode(EVP_PKEY *pk, const X509_PUBKEY *pub) {
    const unsigned char *p = nullptr;
    int pklen = 0;
    X509_ALGOR *palg = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &pklen, &palg, pub)) return 0;
    const ASN1_OBJECT *aoid = nullptr;
    int ptype = V_ASN1_UNDEF;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(&aoid, &ptype, &pval, palg);
    if (ptype != V_ASN1_SEQUENCE) VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_PARAMETER_ENCODING_ERROR, 0);
    const auto *pstr = static_cast<const ASN1_STRING *>(pval);
    const unsigned char *pm = ASN1_STRING_get_data(pstr);
    const long pmlen = ASN1_STRING_get_length(pstr);
    Dh dh(is_dhx(pk) ? d2i_DHxparams(nullptr, &pm, pmlen) : d2i_DHparams(nullptr, &pm, pmlen));
    if (!dh) VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_DECODE_ERROR, 0);
    vnr::handle<BIGNUM, BN_free> y(vnr_ffc_spki_y(p, pklen, &kSpkiReasons, __func__));
    if (!y) return 0;
    if (!DH_set0_key(dh.get(), y.get(), nullptr)) VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_BN_DECODE_ERROR, 0);
    y.release();
    return assign_or_free(pk, dh.release());
}

// The algorithm with the parameters in the method's form as its SEQUENCE
// parameter and y as a DER INTEGER for the bit string.
int dh_pub_encode(X509_PUBKEY *pub, const EVP_PKEY *pk) {
    const DH *dh = dh_of(pk);
    if (!dh) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER, 0);
    vnr::handle<ASN1_STRING, ASN1_STRING_free> params(ASN1_STRING_new());
    unsigned char *pder = nullptr;
    const int plen = params ? params_der(pk, dh, &pder) : 0;
    if (plen <= 0) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_ASN1_LIB, 0);
    ASN1_STRING_adopt(params.get(), pder, plen);
    unsigned char *penc = nullptr;
    const int penclen = vnr_ffc_spki_y_der(dh->pub_key, &penc, ERR_LIB_DH, __func__);
    if (!penclen) return 0;
    if (!X509_PUBKEY_set0_param(pub, OBJ_nid2obj(pk->ameth->pkey_id), V_ASN1_SEQUENCE, params.get(), penc, penclen)) {
        VNR_free(penc);
        VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_ASN1_LIB, 0);
    }
    params.release();
    return 1;
}

// ---- PKCS#8 and the parameters ------------------------------------------------------------

int dh_priv_decode(EVP_PKEY *pk, const PKCS8_PRIV_KEY_INFO *p8) {
    return assign_or_free(pk, vnr_dh_key_from_pkcs8(p8, nullptr, nullptr));
}

// The parameters in the method's form; a key without x fails with "bn
// error" once they are written.
int dh_priv_encode(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk) {
    if (!dh_of(pk)) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER, 0);
    return vnr_ffc_pkcs8_encode(p8, pk, pk->ameth->pkey_id, dh_of(pk)->priv_key, dh_param_encode, &kPkcs8Reasons,
                                __func__);
}

int dh_param_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen) {
    DH *dh = is_dhx(pk) ? d2i_DHxparams(nullptr, pder, derlen) : d2i_DHparams(nullptr, pder, derlen);
    if (!dh) return 0;
    dh->dirty_cnt++;
    return assign_or_free(pk, dh);
}

int dh_missing_parameters(const EVP_PKEY *pk) {
    const DH *dh = dh_of(pk);
    return !dh || !dh->params.p || !dh->params.g ? 1 : 0;
}

int dh_copy_parameters(EVP_PKEY *to, const EVP_PKEY *from) {
    DH *dst = evp_pkey_record_or_new(to, to->ameth->pkey_id, DH_new, DH_free);
    const DH *src = dh_of(from);
    if (!src) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER, 0);
    if (!dst || !vnr_ffc_params_copy(&dst->params, &src->params)) return 0;
    if (!is_dhx(from)) dst->length = src->length;
    dst->dirty_cnt++;
    return 1;
}

int dh_cmp_parameters(const EVP_PKEY *a, const EVP_PKEY *b) {
    if (!dh_of(a) || !dh_of(b)) return 0;
    return vnr_ffc_params_cmp(&dh_of(a)->params, &dh_of(b)->params, is_dhx(a) ? 0 : 1);
}

int dh_pub_cmp(const EVP_PKEY *a, const EVP_PKEY *b) {
    if (dh_cmp_parameters(a, b) != 1) return 0;
    const BIGNUM *ya = dh_of(a)->pub_key, *yb = dh_of(b)->pub_key;
    return ya && yb && BN_cmp(ya, yb) == 0 ? 1 : 0;
}

// ---- printing ------------------------------------------------------------------------------

constexpr int kMaxIndent = 128;

enum print_kind { kParams = 0, kPublic = 1, kPrivate = 2 };

int do_dh_print(BIO *bp, const DH *x, int indent, print_kind kind) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER, 0);
    const BIGNUM *priv = kind == kPrivate ? x->priv_key : nullptr;
    const BIGNUM *pub = kind != kParams ? x->pub_key : nullptr;
    if (!x->params.p || (kind == kPrivate && !priv) || (kind != kParams && !pub))
        VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER, 0);
    static constexpr const char *kTitles[] = {"DH Parameters", "DH Public-Key", "DH Private-Key"};
    const bool ok = BIO_write_indent(bp, indent, kMaxIndent) &&
                    BIO_printf(bp, "%s: (%d bit)\n", kTitles[kind], DH_bits(x)) > 0 &&
                    ASN1_print_bignum(bp, "private-key:", priv, nullptr, indent + 4) &&
                    ASN1_print_bignum(bp, "public-key:", pub, nullptr, indent + 4) &&
                    vnr_ffc_params_print(bp, &x->params, indent + 4) &&
                    (x->length == 0 || (BIO_write_indent(bp, indent + 4, kMaxIndent) &&
                                        BIO_printf(bp, "recommended-private-length: %d bits\n", x->length) > 0));
    if (!ok) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_BUF_LIB, 0);
    return 1;
}

int dh_param_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_dh_print(bp, dh_of(pk), indent, kParams);
}
int dh_public_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_dh_print(bp, dh_of(pk), indent, kPublic);
}
int dh_private_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_dh_print(bp, dh_of(pk), indent, kPrivate);
}

// ---- controls and checks ---------------------------------------------------------------------

// Operations 9 and 10: the public value as the bytes a key share carries
// (big-endian, the length of p), for a key held as a legacy record.
int dh_pkey_ctrl(EVP_PKEY *pk, int op, long arg1, void *arg2) {
    DH *dh = dh_of(pk);
    if (!dh) return 0;
    switch (op) {
    case ASN1_PKEY_CTRL_SET1_TLS_ENCPT:
        if (!evp_pkey_is_legacy(pk)) return 0;
        return vnr_dh_buf2key(dh, static_cast<const unsigned char *>(arg2), size_t(arg1));
    case ASN1_PKEY_CTRL_GET1_TLS_ENCPT:
        return int(vnr_dh_key2buf(dh, static_cast<unsigned char **>(arg2), 0, 1));
    default:
        return -2;
    }
}

int dhx_pkey_ctrl(EVP_PKEY *, int, long, void *) { return -2; }

int dh_pkey_public_check(const EVP_PKEY *pk) {
    const DH *dh = dh_of(pk);
    if (!dh || !dh->pub_key) VNR_RAISE_RETURN(ERR_LIB_DH, DH_R_MISSING_PUBKEY, 0);
    return DH_check_pub_key_ex(dh, dh->pub_key);
}

int dh_pkey_param_check(const EVP_PKEY *pk) {
    if (!dh_of(pk)) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_PASSED_NULL_PARAMETER, 0);
    return DH_check_ex(dh_of(pk));
}

// ---- provider key data -------------------------------------------------------------------------

int dh_pkey_export_to(const EVP_PKEY *pk, void *to_keydata, void *importer, VNR_LIB_CTX *, const char *) {
    const DH *dh = dh_of(pk);
    if (!dh || !dh->params.p || !dh->params.g) return 0;
    vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy> bld(VNR_PARAM_BLD_create());
    if (!bld || !VNR_PARAM_BLD_push_BN(bld.get(), "p", dh->params.p) ||
        !VNR_PARAM_BLD_push_BN(bld.get(), "g", dh->params.g) ||
        (dh->params.q && !VNR_PARAM_BLD_push_BN(bld.get(), "q", dh->params.q)))
        return 0;
    int selection = VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
    if (dh->length > 0) {
        if (!VNR_PARAM_BLD_push_int(bld.get(), "priv_len", dh->length)) return 0;
        selection |= VNR_KEYMGMT_SELECT_OTHER_PARAMETERS;
    }
    if (dh->pub_key) {
        if (!VNR_PARAM_BLD_push_BN(bld.get(), "pub", dh->pub_key)) return 0;
        selection |= VNR_KEYMGMT_SELECT_PUBLIC_KEY;
    }
    if (dh->priv_key) {
        if (!VNR_PARAM_BLD_push_BN(bld.get(), "priv", dh->priv_key)) return 0;
        selection |= VNR_KEYMGMT_SELECT_PRIVATE_KEY;
    }
    return evp_pkey_export_built(bld.get(), to_keydata, importer, selection);
}

int import_typed(const VNR_PARAM params[], void *vpctx, int type) {
    auto *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    Dh dh(vnr_dh_new_ex(pctx->libctx));
    if (!dh) VNR_RAISE_RETURN(ERR_LIB_DH, ERR_R_DH_LIB, 0);
    DH_clear_flags(dh.get(), DH_FLAG_TYPE_MASK);
    DH_set_flags(dh.get(), type == EVP_PKEY_DHX ? DH_FLAG_TYPE_DHX : DH_FLAG_TYPE_DH);
    if (!vnr_dh_params_fromdata(dh.get(), params) || !vnr_dh_key_fromdata(dh.get(), params, 1) ||
        !EVP_PKEY_assign(pctx->pkey, type, dh.get()))
        return 0;
    dh.release();
    return 1;
}

int dh_pkey_import_from(const VNR_PARAM params[], void *vpctx) { return import_typed(params, vpctx, EVP_PKEY_DH); }
int dhx_pkey_import_from(const VNR_PARAM params[], void *vpctx) { return import_typed(params, vpctx, EVP_PKEY_DHX); }

int dh_pkey_copy(EVP_PKEY *to, EVP_PKEY *from) { return evp_pkey_copy_record(to, from, vnr_dh_dup, DH_free); }

// The prime and the subgroup order of a DH record (the control
// translation's).
int dh_legacy_bn(const void *key, int part, int, const BIGNUM **bn) {
    return vnr_ffc_params_legacy_bn(vnr_dh_get0_params(static_cast<DH *>(const_cast<void *>(key))), part, bn);
}

int dh_legacy_group(const void *key) { return DH_get_nid(static_cast<const DH *>(key)); }

// The names of the numbered settings of DH key contexts: a named group by
// its id, a parameter generation type.
const char *dh_ctrl_id_name(int kind, int id) {
    if (kind == VNR_PKEY_ID_GROUP) return vnr_ffc_named_group_get_name(vnr_ffc_uid_to_dh_named_group(id));
    if (kind == VNR_PKEY_ID_PARAMGEN_TYPE) return vnr_dh_gen_type_id2name(id);
    return nullptr;
}

constexpr EVP_PKEY_ASN1_METHOD dh_method(int id, const char *pem_str, const char *info, bool x942) {
    EVP_PKEY_ASN1_METHOD m{};
    m.pkey_id = id;
    m.pkey_base_id = id;
    m.pem_str = const_cast<char *>(pem_str);
    m.info = const_cast<char *>(info);
    m.pub_decode = dh_pub_decode;
    m.pub_encode = dh_pub_encode;
    m.pub_cmp = dh_pub_cmp;
    m.pub_print = dh_public_print;
    m.priv_decode = dh_priv_decode;
    m.priv_encode = dh_priv_encode;
    m.priv_print = dh_private_print;
    m.pkey_size = dh_pkey_size;
    m.pkey_bits = dh_pkey_bits;
    m.pkey_security_bits = dh_pkey_security_bits;
    m.param_decode = dh_param_decode;
    m.param_encode = dh_param_encode;
    m.param_missing = dh_missing_parameters;
    m.param_copy = dh_copy_parameters;
    m.param_cmp = dh_cmp_parameters;
    m.param_print = dh_param_print;
    m.pkey_free = dh_pkey_free;
    if (x942)
        m.pkey_ctrl = dhx_pkey_ctrl;
    else
        m.pkey_ctrl = dh_pkey_ctrl;
    m.pkey_public_check = dh_pkey_public_check;
    m.pkey_param_check = dh_pkey_param_check;
    m.dirty_cnt = dh_pkey_dirty_cnt;
    m.export_to = dh_pkey_export_to;
    if (x942)
        m.import_from = dhx_pkey_import_from;
    else
        m.import_from = dh_pkey_import_from;
    m.copy = dh_pkey_copy;
    m.ctrl_id_name = dh_ctrl_id_name;
    // The PKCS#3 keys answer for their records; an X9.42 key's record is
    // asked nothing, and it has a further name.
    if (x942) {
        m.alt_name = "DHX";
    } else {
        m.is_foreign = vnr_dh_is_foreign;
        m.legacy_bn = dh_legacy_bn;
        m.legacy_group = dh_legacy_group;
    }
    return m;
}

}  // namespace

constinit const EVP_PKEY_ASN1_METHOD vnr_dh_asn1_meth =
    dh_method(EVP_PKEY_DH, "DH", "Velnor PKCS#3 DH method", false);
constinit const EVP_PKEY_ASN1_METHOD vnr_dhx_asn1_meth =
    dh_method(EVP_PKEY_DHX, "X9.42 DH", "Velnor X9.42 DH method", true);

int vnr_dh_is_foreign(const void *key) {
    const DH *dh = static_cast<const DH *>(key);
    return dh->engine != nullptr || dh->meth != DH_builtin_method();
}

extern "C" int DHparams_print(BIO *bp, const DH *x) { return do_dh_print(bp, x, 4, kParams); }

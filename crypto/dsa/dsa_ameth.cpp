// The key ASN.1 method of DSA (dsaEncryption, id 116): release and size
// queries, public-value comparison, the public-key information (RFC 5280
// section 4.1.2.7 with RFC 3279 section 2.3.2: the Dss-Parms, when written,
// as the algorithm parameters, y as an INTEGER), PKCS#8 (RFC 5208 with the
// same parameters, x as an INTEGER), the DSAparams and DSAPrivateKey DER,
// parameter handling, text printing of keys and signatures, and the bridge
// to provider key data (export to a key manager's import, import from
// typed parameters, duplication).
//
// Variable time: nothing here computes with the private value but the
// PKCS#8 decoding (vnr_dsa_key_from_pkcs8), which raises y on the
// constant-time path.

#include "dravik/asn1t.h"
#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/params.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/asn1_string.h"
#include "internal/dsa.h"
#include "internal/dsa_records.h"
#include "internal/err.h"
#include "internal/evp_pkey.h"
#include "internal/ffc_pkcs8.h"
#include "internal/handle.h"
#include "internal/mem.h"

namespace {

using Dsa = vnr::handle<DSA, DSA_free>;

DSA *dsa_of(const EVP_PKEY *pk) { return static_cast<DSA *>(pk->pkey); }

void dsa_pkey_free(EVP_PKEY *pk) { DSA_free(dsa_of(pk)); }
// A key object given the type without a record answers as an empty key.
int dsa_pkey_size(const EVP_PKEY *pk) { return dsa_of(pk) ? DSA_size(dsa_of(pk)) : 0; }
int dsa_pkey_bits(const EVP_PKEY *pk) { return dsa_of(pk) ? DSA_bits(dsa_of(pk)) : 0; }
int dsa_pkey_security_bits(const EVP_PKEY *pk) { return dsa_of(pk) ? DSA_security_bits(dsa_of(pk)) : 0; }
size_t dsa_pkey_dirty_cnt(const EVP_PKEY *pk) { return dsa_of(pk) ? size_t(dsa_of(pk)->dirty_cnt) : 0; }

// Stores a record in the key object as a DSA key; frees it on failure.
int assign_or_free(EVP_PKEY *pk, DSA *dsa) { return evp_pkey_assign_or_free(pk, EVP_PKEY_DSA, dsa, DSA_free); }

constexpr vnr_ffc_pkcs8_reasons kPkcs8Reasons = {ERR_LIB_DSA, DSA_R_DECODE_ERROR, DSA_R_BN_ERROR};
constexpr vnr_ffc_pkcs8_reasons kSpkiReasons = {ERR_LIB_DSA, DSA_R_DECODE_ERROR, DSA_R_BN_DECODE_ERROR};

int dsa_param_encode(const EVP_PKEY *pk, unsigned char **pder) { return i2d_DSAparams(dsa_of(pk), pder); }

// ---- the public-key information ------------------------------------------------------------

// RFC 3279 section 2.3.2: the Dss-Parms as a SEQUENCE parameter, or none
// (NULL is taken too) for a key whose parameters come from elsewhere; y as
// an INTEGER (that section's DSAPublicKey), non-negative, the key bits'
// whole content.
int dsa_pub_decode(EVP_PKEY *pk, const X509_PUBKEY *pub) {
    const unsigned char *p = nullptr;
    int len = 0;
    X509_ALGOR *alg = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &len, &alg, pub)) return 0;
    int ptype = 0;
    const void *pval = nullptr;
    X509_ALGOR_get_fields(nullptr, &ptype, &pval, alg);
    Dsa dsa;
    if (ptype == V_ASN1_SEQUENCE) {
        const auto *pstr = static_cast<const ASN1_STRING *>(pval);
        const unsigned char *pm = ASN1_STRING_get_data(pstr);
        dsa.reset(d2i_DSAparams(nullptr, &pm, ASN1_STRING_get_length(pstr)));
        if (!dsa) VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_DECODE_ERROR, 0);
    } else if (ptype == V_ASN1_NULL || ptype == V_ASN1_UNDEF) {
        dsa.reset(DSA_new());
        if (!dsa) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_DSA_LIB, 0);
    } else {
        VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_PARAMETER_ENCODING_ERROR, 0);
    }
    dsa->pub_key = vnr_ffc_spki_y(p, len, &kSpkiReasons, __func__);
    if (!dsa->pub_key) return 0;
    dsa->dirty_cnt++;
    return assign_or_free(pk, dsa.release());
}

// The parameters go with the key when the key object asks for them and has
// them all; otherwise the algorithm has none.
int dsa_pub_encode(X509_PUBKEY *pub, const EVP_PKEY *pk) {
    const DSA *dsa = dsa_of(pk);
    if (!dsa) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_ASN1_LIB, 0);
    int ptype = V_ASN1_UNDEF;
    vnr::handle<ASN1_STRING, ASN1_STRING_free> params;
    if (pk->save_parameters && dsa->params.p && dsa->params.q && dsa->params.g) {
        params.reset(ASN1_STRING_new());
        unsigned char *pder = nullptr;
        const int plen = params ? i2d_DSAparams(dsa, &pder) : 0;
        if (plen <= 0) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_ASN1_LIB, 0);
        ASN1_STRING_adopt(params.get(), pder, plen);
        ptype = V_ASN1_SEQUENCE;
    }
    unsigned char *der = nullptr;
    const int len = vnr_ffc_spki_y_der(dsa->pub_key, &der, ERR_LIB_DSA, __func__);
    if (!len) return 0;
    if (!X509_PUBKEY_set0_param(pub, OBJ_nid2obj(EVP_PKEY_DSA), ptype, params.get(), der, len)) {
        VNR_free(der);
        VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_ASN1_LIB, 0);
    }
    params.release();
    return 1;
}

// ---- PKCS#8 and DSAPrivateKey ---------------------------------------------------------------

int dsa_pub_cmp(const EVP_PKEY *a, const EVP_PKEY *b) {
    if (!dsa_of(a) || !dsa_of(b)) return 0;
    const BIGNUM *ya = dsa_of(a)->pub_key, *yb = dsa_of(b)->pub_key;
    return ya && yb && BN_cmp(ya, yb) == 0 ? 1 : 0;
}

int dsa_priv_decode(EVP_PKEY *pk, const PKCS8_PRIV_KEY_INFO *p8) {
    return assign_or_free(pk, vnr_dsa_key_from_pkcs8(p8, nullptr, nullptr));
}

// The parameters always as DSAparams (RFC 3279 section 2.3.2).
int dsa_priv_encode(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk) {
    const DSA *dsa = dsa_of(pk);
    if (!dsa || !dsa->priv_key) VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS, 0);
    return vnr_ffc_pkcs8_encode(p8, pk, EVP_PKEY_DSA, dsa->priv_key, dsa_param_encode, &kPkcs8Reasons, __func__);
}

int old_dsa_priv_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen) {
    DSA *dsa = d2i_DSAPrivateKey(nullptr, pder, derlen);
    if (!dsa) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_DSA_LIB, 0);
    dsa->dirty_cnt++;
    return assign_or_free(pk, dsa);
}

int old_dsa_priv_encode(const EVP_PKEY *pk, unsigned char **pder) { return i2d_DSAPrivateKey(dsa_of(pk), pder); }

// ---- parameters -------------------------------------------------------------------------

int dsa_param_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen) {
    DSA *dsa = d2i_DSAparams(nullptr, pder, derlen);
    if (!dsa) return 0;
    dsa->dirty_cnt++;
    return assign_or_free(pk, dsa);
}

int dsa_param_missing(const EVP_PKEY *pk) {
    const DSA *dsa = dsa_of(pk);
    return !dsa || !dsa->params.p || !dsa->params.q || !dsa->params.g ? 1 : 0;
}

int dsa_param_copy(EVP_PKEY *to, const EVP_PKEY *from) {
    DSA *dst = evp_pkey_record_or_new(to, EVP_PKEY_DSA, DSA_new, DSA_free);
    if (!dsa_of(from)) VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS, 0);
    if (!dst || !vnr_ffc_params_copy(&dst->params, &dsa_of(from)->params)) return 0;
    dst->dirty_cnt++;
    return 1;
}

int dsa_param_cmp(const EVP_PKEY *a, const EVP_PKEY *b) {
    if (!dsa_of(a) || !dsa_of(b)) return 0;
    return vnr_ffc_params_cmp(&dsa_of(a)->params, &dsa_of(b)->params, 1);
}

// ---- printing ----------------------------------------------------------------------------

constexpr int kMaxIndent = 128;

enum print_selection { kParams = 0, kPublic = 1, kPrivate = 2 };

int do_dsa_print(BIO *bp, const DSA *x, int indent, print_selection sel) {
    if (!x) VNR_RAISE_RETURN(ERR_LIB_DSA, DSA_R_MISSING_PARAMETERS, 0);
    const BIGNUM *priv = sel == kPrivate ? x->priv_key : nullptr;
    const BIGNUM *pub = sel != kParams ? x->pub_key : nullptr;
    const int bits = x->params.p ? DSA_bits(x) : 0;
    if (priv) {
        if (!BIO_write_indent(bp, indent, kMaxIndent) || BIO_printf(bp, "%s: (%d bit)\n", "Private-Key", bits) <= 0)
            return 0;
    } else if (BIO_printf(bp, "Public-Key: (%d bit)\n", bits) <= 0) {
        return 0;
    }
    if (!ASN1_print_bignum(bp, "priv:", priv, nullptr, indent) ||
        !ASN1_print_bignum(bp, "pub: ", pub, nullptr, indent))
        return 0;
    return vnr_ffc_params_print(bp, &x->params, indent);
}

int dsa_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_dsa_print(bp, dsa_of(pk), indent, kPublic);
}
int dsa_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_dsa_print(bp, dsa_of(pk), indent, kPrivate);
}
int dsa_param_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) {
    return do_dsa_print(bp, dsa_of(pk), indent, kParams);
}

int dsa_sig_print(BIO *bp, const X509_ALGOR *, const ASN1_STRING *sig, int indent, ASN1_PCTX *) {
    if (!sig) return BIO_puts(bp, "\n") > 0;
    const unsigned char *p = ASN1_STRING_get_data(sig);
    vnr::handle<DSA_SIG, DSA_SIG_free> dsa_sig(d2i_DSA_SIG(nullptr, &p, ASN1_STRING_get_length(sig)));
    if (!dsa_sig) return BIO_puts(bp, "\n") > 0 && vnr_asn1_signature_dump(bp, sig, indent);
    const BIGNUM *r = nullptr, *s = nullptr;
    DSA_SIG_get0(dsa_sig.get(), &r, &s);
    return BIO_puts(bp, "\n") > 0 && ASN1_print_bignum(bp, "r:   ", r, nullptr, indent) &&
                   ASN1_print_bignum(bp, "s:   ", s, nullptr, indent)
               ? 1
               : 0;
}

// Operation 3, the default digest: SHA-256, as a suggestion.
constexpr int kNidSha256 = 672;

int dsa_pkey_ctrl(EVP_PKEY *, int op, long, void *arg2) {
    if (op != ASN1_PKEY_CTRL_DEFAULT_MD_NID) return -2;
    *static_cast<int *>(arg2) = kNidSha256;
    return 1;
}

// ---- provider key data -----------------------------------------------------------------

int dsa_pkey_export_to(const EVP_PKEY *pk, void *to_keydata, void *importer, VNR_LIB_CTX *, const char *) {
    const DSA *dsa = dsa_of(pk);
    if (!dsa) return 0;
    const BIGNUM *p = dsa->params.p, *q = dsa->params.q, *g = dsa->params.g;
    if (!p || !q || !g) return 0;
    vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy> bld(VNR_PARAM_BLD_create());
    if (!bld || !VNR_PARAM_BLD_push_BN(bld.get(), "p", p) || !VNR_PARAM_BLD_push_BN(bld.get(), "q", q) ||
        !VNR_PARAM_BLD_push_BN(bld.get(), "g", g))
        return 0;
    int selection = VNR_KEYMGMT_SELECT_DOMAIN_PARAMETERS;
    if (dsa->pub_key) {
        if (!VNR_PARAM_BLD_push_BN(bld.get(), "pub", dsa->pub_key)) return 0;
        selection |= VNR_KEYMGMT_SELECT_PUBLIC_KEY;
    }
    if (dsa->priv_key) {
        if (!VNR_PARAM_BLD_push_BN(bld.get(), "priv", dsa->priv_key)) return 0;
        selection |= VNR_KEYMGMT_SELECT_PRIVATE_KEY;
    }
    return evp_pkey_export_built(bld.get(), to_keydata, importer, selection);
}

int dsa_pkey_import_from(const VNR_PARAM params[], void *vpctx) {
    auto *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    Dsa dsa(vnr_dsa_new(pctx->libctx));
    if (!dsa) VNR_RAISE_RETURN(ERR_LIB_DSA, ERR_R_DSA_LIB, 0);
    if (!vnr_dsa_ffc_params_fromdata(dsa.get(), params) || !vnr_dsa_key_fromdata(dsa.get(), params, 1) ||
        !EVP_PKEY_assign(pctx->pkey, EVP_PKEY_DSA, dsa.get()))
        return 0;
    dsa.release();
    return 1;
}

int dsa_pkey_copy(EVP_PKEY *to, EVP_PKEY *from) { return evp_pkey_copy_record(to, from, vnr_dsa_dup, DSA_free); }

// The prime and the subgroup order of a DSA record (the control
// translation's).
int dsa_legacy_bn(const void *key, int part, int, const BIGNUM **bn) {
    return vnr_ffc_params_legacy_bn(vnr_dsa_get0_params(static_cast<DSA *>(const_cast<void *>(key))), part, bn);
}

// Every DSA key can sign.
int dsa_legacy_query(const void *, int what) { return what == VNR_PKEY_QUERY_CAN_SIGN ? 1 : 0; }

constexpr EVP_PKEY_ASN1_METHOD dsa_method() {
    EVP_PKEY_ASN1_METHOD m{};
    m.pkey_id = EVP_PKEY_DSA;
    m.pkey_base_id = EVP_PKEY_DSA;
    m.pem_str = const_cast<char *>("DSA");
    m.info = const_cast<char *>("Velnor DSA method");
    m.pub_decode = dsa_pub_decode;
    m.pub_encode = dsa_pub_encode;
    m.pub_cmp = dsa_pub_cmp;
    m.pub_print = dsa_pub_print;
    m.priv_decode = dsa_priv_decode;
    m.priv_encode = dsa_priv_encode;
    m.priv_print = dsa_priv_print;
    m.pkey_size = dsa_pkey_size;
    m.pkey_bits = dsa_pkey_bits;
    m.pkey_security_bits = dsa_pkey_security_bits;
    m.param_decode = dsa_param_decode;
    m.param_encode = dsa_param_encode;
    m.param_missing = dsa_param_missing;
    m.param_copy = dsa_param_copy;
    m.param_cmp = dsa_param_cmp;
    m.param_print = dsa_param_print;
    m.sig_print = dsa_sig_print;
    m.pkey_free = dsa_pkey_free;
    m.pkey_ctrl = dsa_pkey_ctrl;
    m.old_priv_decode = old_dsa_priv_decode;
    m.old_priv_encode = old_dsa_priv_encode;
    m.dirty_cnt = dsa_pkey_dirty_cnt;
    m.export_to = dsa_pkey_export_to;
    m.import_from = dsa_pkey_import_from;
    m.copy = dsa_pkey_copy;
    m.is_foreign = vnr_dsa_is_foreign;
    m.legacy_bn = dsa_legacy_bn;
    m.legacy_query = dsa_legacy_query;
    m.saves_parameters = true;
    return m;
}

}  // namespace

constinit const EVP_PKEY_ASN1_METHOD vnr_dsa_asn1_meth = dsa_method();

int vnr_dsa_is_foreign(const void *key) {
    const DSA *dsa = static_cast<const DSA *>(key);
    return dsa->engine != nullptr || dsa->meth != DSA_builtin_method();
}

extern "C" int DSA_print(BIO *bp, const DSA *x, int off) {
    EVP_PKEY *pk = EVP_PKEY_new();
    // The key object takes a reference of its own: the caller's record is
    // only counted for the print.
    int ret = pk != nullptr && EVP_PKEY_set1_DSA(pk, const_cast<DSA *>(x)) == 1;
    if (ret) ret = EVP_PKEY_print_private(bp, pk, off, nullptr);
    EVP_PKEY_free(pk);
    return ret > 0 ? ret : 0;
}

extern "C" int DSAparams_print(BIO *bp, const DSA *x) {
    EVP_PKEY *pk = EVP_PKEY_new();
    int ret = pk != nullptr && EVP_PKEY_set1_DSA(pk, const_cast<DSA *>(x)) == 1;
    if (ret) ret = EVP_PKEY_print_params(bp, pk, 4, nullptr);
    EVP_PKEY_free(pk);
    return ret > 0 ? ret : 0;
}

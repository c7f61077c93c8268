// The key ASN.1 methods of RSA (rsaEncryption, id 6) and RSA-PSS
// (RSASSA-PSS, id 912): release, size queries, comparison, printing, the
// default digest, the key check, the public-key information (RFC 5280
// section 4.1.2.7 with RSAPublicKey, RFC 8017 appendix A.1.1), PKCS#8 and
// the raw RSAPrivateKey DER (RFC 5208, RFC 8017 appendix A.1.2), and the
// bridge to provider key data (export to a key manager's import, import
// from typed parameters, duplication).
//
// Variable time: nothing here computes with the secret components; they are
// only moved between records and parameter arrays.

#include "dravik/bio_transport.h"
#include "dravik/objects.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "dravik/x509.h"
#include "dravik/x509_algor.h"
#include "internal/asn1_string.h"
#include "internal/evp_pkey.h"
#include "internal/handle.h"
#include "internal/rsa.h"
#include "internal/rsa_backend.h"
#include "internal/x509.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

RSA *rsa_of(const EVP_PKEY *pk) { return static_cast<RSA *>(pk->pkey); }

void rsa_pkey_free(EVP_PKEY *pk) { RSA_free(rsa_of(pk)); }

size_t rsa_pkey_dirty_cnt(const EVP_PKEY *pk) { return size_t(rsa_of(pk)->dirty_cnt); }

int rsa_pkey_size(const EVP_PKEY *pk) { return RSA_size(rsa_of(pk)); }

int rsa_pkey_bits(const EVP_PKEY *pk) { return BN_num_bits(rsa_of(pk)->n); }

int rsa_pkey_security_bits(const EVP_PKEY *pk) { return RSA_security_bits(rsa_of(pk)); }

// Keys of a method that asks for no checks (a token holding the private
// half) compare equal; otherwise n and e decide.
int rsa_pub_cmp(const EVP_PKEY *a, const EVP_PKEY *b) {
    const RSA *x = rsa_of(a), *y = rsa_of(b);
    if ((RSA_flags(x) & RSA_METHOD_FLAG_NO_CHECK) || (RSA_flags(y) & RSA_METHOD_FLAG_NO_CHECK)) return 1;
    return BN_cmp(x->n, y->n) == 0 && BN_cmp(x->e, y->e) == 0 ? 1 : 0;
}

int rsa_pkey_check(const EVP_PKEY *pk) { return RSA_check_key_ex(rsa_of(pk), nullptr); }

constexpr int kNidMd5 = 4;
constexpr int kNidSha1 = 64;
constexpr int kNidMd5Sha1 = 114;
constexpr int kNidSha256 = 672;
constexpr int kNidSha384 = 673;
constexpr int kNidSha512 = 674;

// Operation 3, the default digest: SHA-256 for an unrestricted key (1: a
// suggestion), the restriction's digest otherwise (2: mandatory).
int rsa_pkey_ctrl(EVP_PKEY *pk, int op, long, void *arg2) {
    if (op != ASN1_PKEY_CTRL_DEFAULT_MD_NID) return -2;
    const RSA *rsa = rsa_of(pk);
    if (!rsa->pss) {
        *static_cast<int *>(arg2) = kNidSha256;
        return 1;
    }
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int saltlen = 0;
    if (!vnr_rsa_pss_get_param(rsa->pss, &md, &mgf1md, &saltlen)) {
        VNR_RAISE(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR);
        return 0;
    }
    *static_cast<int *>(arg2) = EVP_MD_get_type(md);
    return 2;
}

// ---- printing ------------------------------------------------------------------

constexpr int kMaxIndent = 128;

bool indent_to(BIO *bp, int indent) { return BIO_write_indent(bp, indent, kMaxIndent) != 0; }

// The PSS restrictions of a key (key form) or the parameters of a
// signature, with the defaults of RFC 4055 named where a field is absent.
int rsa_pss_param_print(BIO *bp, bool key_form, const RSA_PSS_PARAMS *pss, int indent) {
    if (!indent_to(bp, indent)) return 0;
    if (key_form) {
        if (!pss) return BIO_puts(bp, "No PSS parameter restrictions\n") > 0;
        if (BIO_puts(bp, "PSS parameter restrictions:") <= 0) return 0;
    } else if (!pss) {
        return BIO_puts(bp, "(INVALID PSS PARAMETERS)\n") > 0;
    }
    if (BIO_puts(bp, "\n") <= 0) return 0;
    if (key_form) indent += 2;
    if (!indent_to(bp, indent) || BIO_puts(bp, "Hash Algorithm: ") <= 0) return 0;
    if (pss->hashAlgorithm ? i2a_ASN1_OBJECT(bp, pss->hashAlgorithm->algorithm) <= 0
                           : BIO_puts(bp, "sha1 (default)") <= 0)
        return 0;
    if (BIO_puts(bp, "\n") <= 0 || !indent_to(bp, indent) || BIO_puts(bp, "Mask Algorithm: ") <= 0) return 0;
    if (pss->maskGenAlgorithm) {
        if (i2a_ASN1_OBJECT(bp, pss->maskGenAlgorithm->algorithm) <= 0 || BIO_puts(bp, " with ") <= 0) return 0;
        if (pss->maskHash ? i2a_ASN1_OBJECT(bp, pss->maskHash->algorithm) <= 0 : BIO_puts(bp, "INVALID") <= 0)
            return 0;
    } else if (BIO_puts(bp, "mgf1 with sha1 (default)") <= 0) {
        return 0;
    }
    if (BIO_puts(bp, "\n") <= 0 || !indent_to(bp, indent) ||
        BIO_printf(bp, "%s Salt Length: 0x", key_form ? "Minimum" : "") <= 0)
        return 0;
    if (pss->saltLength ? i2a_ASN1_INTEGER(bp, pss->saltLength) <= 0 : BIO_puts(bp, "14 (default)") <= 0) return 0;
    if (BIO_puts(bp, "\n") <= 0 || !indent_to(bp, indent) || BIO_puts(bp, "Trailer Field: 0x") <= 0) return 0;
    if (pss->trailerField ? i2a_ASN1_INTEGER(bp, pss->trailerField) <= 0 : BIO_puts(bp, "01 (default)") <= 0)
        return 0;
    return BIO_puts(bp, "\n") > 0;
}

int rsa_pkey_print(BIO *bp, const EVP_PKEY *pk, int indent, bool priv) {
    const RSA *x = rsa_of(pk);
    if (!x) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    const bool pss_key = pk->ameth && pk->ameth->pkey_id == EVP_PKEY_RSA_PSS;
    if (!indent_to(bp, indent) || BIO_printf(bp, "%s ", pss_key ? "RSA-PSS" : "RSA") <= 0) return 0;
    const int mod_len = x->n ? BN_num_bits(x->n) : 0;
    const char *mod_label, *exp_label;
    if (priv && x->d) {
        if (BIO_printf(bp, "Private-Key: (%d bit, %d primes)\n", mod_len, 2 + further_primes(x)) <= 0) return 0;
        mod_label = "modulus:";
        exp_label = "publicExponent:";
    } else {
        if (BIO_printf(bp, "Public-Key: (%d bit)\n", mod_len) <= 0) return 0;
        mod_label = "Modulus:";
        exp_label = "Exponent:";
    }
    if (!ASN1_print_bignum(bp, mod_label, x->n, nullptr, indent) ||
        !ASN1_print_bignum(bp, exp_label, x->e, nullptr, indent))
        return 0;
    if (priv) {
        const struct {
            const char *label;
            const BIGNUM *v;
        } parts[] = {{"privateExponent:", x->d}, {"prime1:", x->p},    {"prime2:", x->q},
                     {"exponent1:", x->dmp1},    {"exponent2:", x->dmq1}, {"coefficient:", x->iqmp}};
        for (const auto &part : parts)
            if (!ASN1_print_bignum(bp, part.label, part.v, nullptr, indent)) return 0;
        for (int i = 0; i < further_primes(x); i++) {
            const RSA_PRIME_INFO *pinfo = prime_info_at(x, i);
            const struct {
                const char *label;
                const BIGNUM *v;
            } more[] = {{"prime%d:", pinfo->r}, {"exponent%d:", pinfo->d}, {"coefficient%d:", pinfo->t}};
            for (const auto &m : more) {
                if (!indent_to(bp, indent) || BIO_printf(bp, m.label, i + 3) <= 0 ||
                    !ASN1_print_bignum(bp, "", m.v, nullptr, indent))
                    return 0;
            }
        }
    }
    if (pss_key && !rsa_pss_param_print(bp, true, x->pss, indent)) return 0;
    return 1;
}

int rsa_pub_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) { return rsa_pkey_print(bp, pk, indent, false); }

int rsa_priv_print(BIO *bp, const EVP_PKEY *pk, int indent, ASN1_PCTX *) { return rsa_pkey_print(bp, pk, indent, true); }

// ---- DER --------------------------------------------------------------------------

// The algorithm parameter written with a key: NULL for a plain RSA key,
// none for an unrestricted RSA-PSS key, the RSASSA-PSS-params otherwise.
bool rsa_param_encode(const RSA *rsa, int *ptype, ASN1_STRING **pstr) {
    *pstr = nullptr;
    if ((rsa->flags & RSA_FLAG_TYPE_MASK) != RSA_FLAG_TYPE_RSASSAPSS) {
        *ptype = V_ASN1_NULL;
        return true;
    }
    if (!rsa->pss) {
        *ptype = V_ASN1_UNDEF;
        return true;
    }
    *pstr = ASN1_item_pack(rsa->pss, RSA_PSS_PARAMS_item(), nullptr);
    if (!*pstr) return false;
    *ptype = V_ASN1_SEQUENCE;
    return true;
}

// Stores a decoded record in the key object under its method's id.
int assign_or_free(EVP_PKEY *pk, RSA *rsa) { return evp_pkey_assign_or_free(pk, pk->ameth->pkey_id, rsa, RSA_free); }

// The public-key information (RFC 5280 section 4.1.2.7) holds RSAPublicKey
// (RFC 8017 appendix A.1.1) as its key bits; rsaEncryption has a NULL
// parameter (RFC 3279 section 2.3.1), RSASSA-PSS none or its
// RSASSA-PSS-params (RFC 4055 section 3.1).  The record takes the variant
// of the method, which the algorithm's id chose.
int rsa_pub_decode(EVP_PKEY *pk, const X509_PUBKEY *pub) {
    const unsigned char *p = nullptr;
    int len = 0;
    X509_ALGOR *alg = nullptr;
    if (!X509_PUBKEY_get0_param(nullptr, &p, &len, &alg, pub)) return 0;
    vnr::handle<RSA, RSA_free> rsa(d2i_RSAPublicKey(nullptr, &p, len));
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, 0);
    if (!vnr_rsa_algorithm_apply(rsa.get(), alg, pk->ameth->pkey_id)) return 0;
    return assign_or_free(pk, rsa.release());
}

// What both key writers hand over: the algorithm parameter of
// rsa_param_encode and the key's DER, freed unless released (the private
// key's DER wiped).
struct EncodedKey {
    bool secret = false;
    int ptype = 0;
    ASN1_STRING *param = nullptr;
    unsigned char *der = nullptr;
    int len = 0;
    ~EncodedKey() {
        if (secret && der) VNR_clear_free(der, size_t(len));
        else VNR_free(der);
        ASN1_STRING_free(param);
    }
    void release() {
        param = nullptr;
        der = nullptr;
    }
};

// The parameter, then the key through i2d ("ASN1 lib" when it cannot be
// written).
bool rsa_key_encode(const EVP_PKEY *pk, int (*i2d)(const RSA *, unsigned char **), EncodedKey *out) {
    if (!rsa_param_encode(rsa_of(pk), &out->ptype, &out->param)) return false;
    out->len = i2d(rsa_of(pk), &out->der);
    if (out->len > 0) return true;
    out->der = nullptr;
    VNR_RAISE(ERR_LIB_RSA, ERR_R_ASN1_LIB);
    return false;
}

int rsa_pub_encode(X509_PUBKEY *pub, const EVP_PKEY *pk) {
    EncodedKey key;
    if (!rsa_key_encode(pk, i2d_RSAPublicKey, &key)) return 0;
    if (!X509_PUBKEY_set0_param(pub, OBJ_nid2obj(pk->ameth->pkey_id), key.ptype, key.param, key.der, key.len))
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_X509_LIB, 0);
    key.release();
    return 1;
}

int rsa_priv_encode(PKCS8_PRIV_KEY_INFO *p8, const EVP_PKEY *pk) {
    EncodedKey key{.secret = true};
    if (!rsa_key_encode(pk, i2d_RSAPrivateKey, &key)) return 0;
    if (!PKCS8_pkey_assign(p8, OBJ_nid2obj(pk->ameth->pkey_id), 0, key.ptype, key.param, key.der, key.len))
        VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_ASN1_LIB, 0);
    key.release();
    return 1;
}

// A decoded private key is held to the key check of the private-key
// decoders (no component longer than n), so that the legacy readers they
// fall back to do not take what the decoders refused.
int assign_fitting_or_free(EVP_PKEY *pk, RSA *rsa) {
    if (rsa && !vnr_rsa_factors_fit(rsa)) {
        RSA_free(rsa);
        return 0;
    }
    return assign_or_free(pk, rsa);
}

int rsa_priv_decode(EVP_PKEY *pk, const PKCS8_PRIV_KEY_INFO *p8) {
    return assign_fitting_or_free(pk, vnr_rsa_key_from_pkcs8(p8, nullptr, nullptr));
}

int old_rsa_priv_decode(EVP_PKEY *pk, const unsigned char **pder, int derlen) {
    const unsigned char *p = *pder;
    RSA *rsa = d2i_RSAPrivateKey(nullptr, &p, derlen);
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, 0);
    if (!assign_fitting_or_free(pk, rsa)) return 0;
    *pder = p;
    return 1;
}

int old_rsa_priv_encode(const EVP_PKEY *pk, unsigned char **pder) { return i2d_RSAPrivateKey(rsa_of(pk), pder); }

// ---- RSASSA-PSS signature algorithms of signed items ---------------------------------

// The RSASSA-PSS parameters of a signing context's settings (RFC 4055
// section 3.1): the salt length "digest length" becomes the digest size,
// "maximum" and "automatic" the largest the key allows (RFC 8017 9.1.1:
// emLen - hLen - 2, one less when the modulus bits are one above a byte),
// capped at the digest size for "automatic with digest-length maximum".
RSA_PSS_PARAMS *rsa_ctx_to_pss(EVP_PKEY_CTX *pkctx) {
    const EVP_MD *sigmd = nullptr, *mgf1md = nullptr;
    if (EVP_PKEY_CTX_get_signature_md(pkctx, &sigmd) <= 0) return nullptr;
    const int mdsize = EVP_MD_get_size(sigmd);
    if (mdsize <= 0) return nullptr;
    int saltlen = 0;
    if (EVP_PKEY_CTX_get_rsa_mgf1_md(pkctx, &mgf1md) <= 0 || EVP_PKEY_CTX_get_rsa_pss_saltlen(pkctx, &saltlen) <= 0)
        return nullptr;
    int cap = -1;
    if (saltlen == RSA_PSS_SALTLEN_DIGEST) {
        saltlen = mdsize;
    } else if (saltlen == RSA_PSS_SALTLEN_AUTO_DIGEST_MAX) {
        saltlen = RSA_PSS_SALTLEN_MAX;
        cap = mdsize;
    }
    if (saltlen == RSA_PSS_SALTLEN_MAX || saltlen == RSA_PSS_SALTLEN_AUTO) {
        const EVP_PKEY *pk = EVP_PKEY_CTX_get0_pkey(pkctx);
        saltlen = EVP_PKEY_get_size(pk) - mdsize - 2;
        if ((EVP_PKEY_get_bits(pk) & 0x7) == 1) saltlen--;
        if (saltlen < 0) return nullptr;
        if (cap >= 0 && saltlen > cap) saltlen = cap;
    }
    return vnr_rsa_pss_params_create(sigmd, mgf1md, saltlen);
}

// The signature algorithm identifiers of an item being signed: PKCS#1 v1.5
// and every mode but PSS leave them to the caller (2); for PSS the
// provider's "algorithm-id" or the legacy context's settings fill them (3:
// the caller signs).  A null identifier is left alone.
int rsa_item_sign(EVP_MD_CTX *ctx, const ASN1_ITEM *, const void *, X509_ALGOR *alg1, X509_ALGOR *alg2,
                  ASN1_BIT_STRING *) {
    EVP_PKEY_CTX *pkctx = EVP_MD_CTX_get_pkey_ctx(ctx);
    int pad_mode = 0;
    if (EVP_PKEY_CTX_get_rsa_padding(pkctx, &pad_mode) <= 0) return 0;
    if (pad_mode != RSA_PKCS1_PSS_PADDING) return 2;
    if (evp_pkey_ctx_is_provided_op(pkctx))
        return vnr_pkey_ctx_algor_id(pkctx, alg1, alg2) == VNR_ALGOR_ID_OK ? 3 : 0;
    vnr::handle<ASN1_STRING, ASN1_STRING_free> os1(vnr_rsa_ctx_to_pss_string(pkctx));
    if (!os1) return 0;
    if (alg2) {
        vnr::handle<ASN1_STRING, ASN1_STRING_free> os2(ASN1_STRING_dup(os1.get()));
        if (!os2 || !X509_ALGOR_assign(alg2, OBJ_nid2obj(EVP_PKEY_RSA_PSS), V_ASN1_SEQUENCE, os2.get())) return 0;
        os2.release();
    }
    if (alg1) {
        if (!X509_ALGOR_assign(alg1, OBJ_nid2obj(EVP_PKEY_RSA_PSS), V_ASN1_SEQUENCE, os1.get())) return 0;
        os1.release();
    }
    return 3;
}

// Verification of an item signed with RSASSA-PSS: the digest context is
// set up from the signature's parameters (2), anything else is refused.
int rsa_item_verify(EVP_MD_CTX *ctx, const ASN1_ITEM *, const void *, const X509_ALGOR *sigalg,
                    const ASN1_BIT_STRING *, EVP_PKEY *pkey) {
    if (OBJ_object2nid(sigalg->algorithm) != EVP_PKEY_RSA_PSS)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNSUPPORTED_SIGNATURE_TYPE, -1);
    return vnr_rsa_pss_to_ctx(ctx, nullptr, sigalg, pkey) > 0 ? 2 : -1;
}

// The text of a signature in a certificate: the RSASSA-PSS parameters in
// signature form (or a line end for PKCS#1 v1.5), then the bytes.
int rsa_sig_print(BIO *bp, const X509_ALGOR *sigalg, const ASN1_STRING *sig, int indent, ASN1_PCTX *) {
    if (OBJ_object2nid(sigalg->algorithm) == EVP_PKEY_RSA_PSS) {
        vnr::handle<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free> pss(vnr_rsa_pss_decode(sigalg));
        if (!rsa_pss_param_print(bp, false, pss.get(), indent)) return 0;
    } else if (BIO_puts(bp, "\n") <= 0) {
        return 0;
    }
    if (sig) return vnr_asn1_signature_dump(bp, sig, indent);
    return 1;
}

// The signature summary of an RSASSA-PSS certificate signature: its digest
// says the strength, and it is usable in TLS 1.3 (RFC 8446 section 4.2.3)
// only with SHA-256/384/512, the same MGF1 digest and a salt as long as
// the digest.
int rsa_sig_info_set(X509_SIG_INFO *siginf, const X509_ALGOR *sigalg, const ASN1_STRING *) {
    if (OBJ_object2nid(sigalg->algorithm) != EVP_PKEY_RSA_PSS) return 0;
    vnr::handle<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free> pss(vnr_rsa_pss_decode(sigalg));
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int saltlen = 0;
    if (!pss || !vnr_rsa_pss_get_param(pss.get(), &md, &mgf1md, &saltlen)) return 0;
    const int mdsize = EVP_MD_get_size(md);
    if (mdsize <= 0) return 0;
    const int mdnid = EVP_MD_get_type(md);
    uint32_t flags = 0;
    if ((mdnid == kNidSha256 || mdnid == kNidSha384 || mdnid == kNidSha512) &&
        EVP_MD_get_type(mgf1md) == mdnid && saltlen == mdsize)
        flags = X509_SIG_INFO_TLS;
    int secbits;
    switch (mdnid) {
    case kNidSha1: secbits = 64; break;
    case kNidMd5Sha1: secbits = 68; break;
    case kNidMd5: secbits = 39; break;
    default: secbits = mdsize * 4; break;
    }
    // The record is filled here directly: its setter is the certificate
    // layer's, above this one.
    siginf->mdnid = mdnid;
    siginf->pknid = EVP_PKEY_RSA_PSS;
    siginf->secbits = secbits;
    siginf->flags = flags;
    return 1;
}

// ---- provider key data ----------------------------------------------------------------

// n, e and the private parts when d is there, with the PSS restrictions for
// a restricted key, into the key manager's import.
int rsa_int_export_to(const EVP_PKEY *pk, void *to_keydata, void *importer) {
    RSA *rsa = rsa_of(pk);
    if (!rsa->n || !rsa->e) return 0;
    vnr::handle<VNR_PARAM_BLD, VNR_PARAM_BLD_destroy> bld(VNR_PARAM_BLD_create());
    if (!bld || !vnr_rsa_todata(rsa, bld.get(), nullptr, 1)) return 0;
    int selection = VNR_KEYMGMT_SELECT_PUBLIC_KEY;
    if (rsa->d) selection |= VNR_KEYMGMT_SELECT_PRIVATE_KEY;
    if (rsa->pss) {
        const EVP_MD *md = nullptr, *mgf1md = nullptr;
        int saltlen = 0, trailer = 0;
        RSA_PSS_SETTINGS s{};
        if (!vnr_rsa_pss_get_param_unverified(rsa->pss, &md, &mgf1md, &saltlen, &trailer) ||
            !vnr_rsa_pss_settings_set_defaults(&s) || !vnr_rsa_pss_settings_set_hashalg(&s, EVP_MD_get_type(md)) ||
            !vnr_rsa_pss_settings_set_maskgenhashalg(&s, EVP_MD_get_type(mgf1md)) ||
            !vnr_rsa_pss_settings_set_saltlen(&s, saltlen) || !vnr_rsa_pss_settings_todata(&s, bld.get(), nullptr))
            return 0;
        selection |= VNR_KEYMGMT_SELECT_OTHER_PARAMETERS;
    }
    return evp_pkey_export_built(bld.get(), to_keydata, importer, selection);
}

int rsa_pkey_export_to(const EVP_PKEY *pk, void *to_keydata, void *importer, VNR_LIB_CTX *, const char *) {
    return rsa_int_export_to(pk, to_keydata, importer);
}

int rsa_pss_pkey_export_to(const EVP_PKEY *pk, void *to_keydata, void *importer, VNR_LIB_CTX *, const char *) {
    return rsa_int_export_to(pk, to_keydata, importer);
}

// A new record of the given variant from the key parts a key manager
// exports, stored in the context's key object.
int rsa_int_import_from(const VNR_PARAM params[], void *vpctx, int rsa_type) {
    auto *pctx = static_cast<EVP_PKEY_CTX *>(vpctx);
    vnr::handle<RSA, RSA_free> rsa(vnr_rsa_new_with_ctx(pctx->libctx));
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, 0);
    RSA *r = rsa.get();
    RSA_clear_flags(r, RSA_FLAG_TYPE_MASK);
    RSA_set_flags(r, rsa_type);
    RSA_PSS_SETTINGS pss{};
    int defaults_set = 0;
    if (!vnr_rsa_pss_settings_fromdata(&pss, &defaults_set, params, pctx->libctx)) return 0;
    if (rsa_type == RSA_FLAG_TYPE_RSA) {
        // A plain RSA key carries no restrictions.
        if (!vnr_rsa_pss_settings_is_unrestricted(&pss)) return 0;
    } else if (!vnr_rsa_pss_settings_is_unrestricted(&pss)) {
        const EVP_MD *md = EVP_get_digestbyname(OBJ_nid2shortname(vnr_rsa_pss_settings_hashalg(&pss)));
        const EVP_MD *mgf1md =
            EVP_get_digestbyname(OBJ_nid2shortname(vnr_rsa_pss_settings_maskgenhashalg(&pss)));
        if (!md || !mgf1md) return 0;
        r->pss = vnr_rsa_pss_params_create(md, mgf1md, vnr_rsa_pss_settings_saltlen(&pss));
        if (!r->pss) return 0;
        r->pss_params = pss;
    }
    if (!vnr_rsa_fromdata(r, params, 1)) return 0;
    const int id = rsa_type == RSA_FLAG_TYPE_RSA ? EVP_PKEY_RSA : EVP_PKEY_RSA_PSS;
    if (!EVP_PKEY_assign(pctx->pkey, id, r)) return 0;
    rsa.release();
    return 1;
}

int rsa_pkey_import_from(const VNR_PARAM params[], void *vpctx) {
    return rsa_int_import_from(params, vpctx, RSA_FLAG_TYPE_RSA);
}

int rsa_pss_pkey_import_from(const VNR_PARAM params[], void *vpctx) {
    return rsa_int_import_from(params, vpctx, RSA_FLAG_TYPE_RSASSAPSS);
}

int rsa_pkey_copy(EVP_PKEY *to, EVP_PKEY *from) { return evp_pkey_copy_record(to, from, vnr_rsa_dup, RSA_free); }

// The numbers of an RSA record the control translation reads (the further
// primes of a multi-prime key, their exponents and coefficients after the
// two-prime ones, at most RSA_MAX_PRIME_NUM - 2 of each).
int rsa_legacy_bn(const void *key, int part, int index, const BIGNUM **bn) {
    const RSA *rsa = static_cast<const RSA *>(key);
    *bn = nullptr;
    switch (part) {
    case VNR_PKEY_BN_RSA_N: *bn = RSA_get0_n(rsa); return 1;
    case VNR_PKEY_BN_RSA_E: *bn = RSA_get0_e(rsa); return 1;
    case VNR_PKEY_BN_RSA_D: *bn = RSA_get0_d(rsa); return 1;
    case VNR_PKEY_BN_RSA_FACTOR:
    case VNR_PKEY_BN_RSA_EXPONENT:
    case VNR_PKEY_BN_RSA_COEFFICIENT: break;
    default: return 0;
    }
    const int first_extra = part == VNR_PKEY_BN_RSA_COEFFICIENT ? 1 : 2;
    if (index < first_extra) {
        switch (part) {
        case VNR_PKEY_BN_RSA_FACTOR: *bn = index == 0 ? RSA_get0_p(rsa) : RSA_get0_q(rsa); break;
        case VNR_PKEY_BN_RSA_EXPONENT: *bn = index == 0 ? RSA_get0_dmp1(rsa) : RSA_get0_dmq1(rsa); break;
        default: *bn = RSA_get0_iqmp(rsa); break;
        }
        return 1;
    }
    const BIGNUM *extra[RSA_MAX_PRIME_NUM] = {};
    const BIGNUM *coeffs[RSA_MAX_PRIME_NUM] = {};
    const int count = RSA_get_multi_prime_extra_count(rsa);
    if (index - first_extra < count && count <= RSA_MAX_PRIME_NUM - 2) {
        const int ok = part == VNR_PKEY_BN_RSA_FACTOR ? RSA_get0_multi_prime_factors(rsa, extra)
                                                      : RSA_get0_multi_prime_crt_params(rsa, extra, coeffs);
        if (ok) *bn = part == VNR_PKEY_BN_RSA_COEFFICIENT ? coeffs[index - first_extra] : extra[index - first_extra];
    }
    return 1;
}

// Every RSA key can sign.
int rsa_legacy_query(const void *, int what) { return what == VNR_PKEY_QUERY_CAN_SIGN ? 1 : 0; }

constexpr EVP_PKEY_ASN1_METHOD rsa_method(int id, const char *pem_str, const char *info,
                                          EVP_PKEY_asn1_export_to_fn export_to,
                                          EVP_PKEY_asn1_import_from_fn import_from,
                                          EVP_PKEY_asn1_old_priv_decode_fn old_decode,
                                          EVP_PKEY_asn1_old_priv_encode_fn old_encode) {
    EVP_PKEY_ASN1_METHOD m{};
    m.pkey_id = id;
    m.pkey_base_id = id;
    m.pkey_flags = ASN1_PKEY_SIGPARAM_NULL;
    m.pem_str = const_cast<char *>(pem_str);
    m.info = const_cast<char *>(info);
    m.pub_decode = rsa_pub_decode;
    m.pub_encode = rsa_pub_encode;
    m.pub_cmp = rsa_pub_cmp;
    m.pub_print = rsa_pub_print;
    m.priv_decode = rsa_priv_decode;
    m.priv_encode = rsa_priv_encode;
    m.priv_print = rsa_priv_print;
    m.pkey_size = rsa_pkey_size;
    m.pkey_bits = rsa_pkey_bits;
    m.pkey_security_bits = rsa_pkey_security_bits;
    m.pkey_free = rsa_pkey_free;
    m.pkey_ctrl = rsa_pkey_ctrl;
    m.pkey_check = rsa_pkey_check;
    m.dirty_cnt = rsa_pkey_dirty_cnt;
    m.old_priv_decode = vnr::callback<EVP_PKEY_asn1_old_priv_decode_fn>::own(old_decode);
    m.old_priv_encode = vnr::callback<EVP_PKEY_asn1_old_priv_encode_fn>::own(old_encode);
    m.export_to = vnr::callback<EVP_PKEY_asn1_export_to_fn>::own(export_to);
    m.import_from = vnr::callback<EVP_PKEY_asn1_import_from_fn>::own(import_from);
    m.copy = rsa_pkey_copy;
    m.item_verify = rsa_item_verify;
    m.item_sign = rsa_item_sign;
    m.sig_print = rsa_sig_print;
    m.siginf_set = rsa_sig_info_set;
    m.is_foreign = vnr_rsa_is_foreign;
    m.legacy_bn = rsa_legacy_bn;
    m.legacy_query = rsa_legacy_query;
    return m;
}

}  // namespace

constinit const EVP_PKEY_ASN1_METHOD vnr_rsa_asn1_meth =
    rsa_method(EVP_PKEY_RSA, "RSA", "Velnor RSA method", rsa_pkey_export_to, rsa_pkey_import_from,
               old_rsa_priv_decode, old_rsa_priv_encode);
constinit const EVP_PKEY_ASN1_METHOD vnr_rsa_pss_asn1_meth =
    rsa_method(EVP_PKEY_RSA_PSS, "RSA-PSS", "Velnor RSA-PSS method", rsa_pss_pkey_export_to,
               rsa_pss_pkey_import_from, nullptr, nullptr);

ASN1_STRING *vnr_rsa_ctx_to_pss_string(EVP_PKEY_CTX *pkctx) {
    RSA_PSS_PARAMS *pss = rsa_ctx_to_pss(pkctx);
    if (!pss) return nullptr;
    ASN1_STRING *os = ASN1_item_pack(pss, RSA_PSS_PARAMS_item(), nullptr);
    RSA_PSS_PARAMS_free(pss);
    return os;
}

int vnr_rsa_pss_to_ctx(EVP_MD_CTX *ctx, EVP_PKEY_CTX *pkctx, const X509_ALGOR *sigalg, EVP_PKEY *pkey) {
    if (OBJ_object2nid(sigalg->algorithm) != EVP_PKEY_RSA_PSS)
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNSUPPORTED_SIGNATURE_TYPE, -1);
    vnr::handle<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free> pss(vnr_rsa_pss_decode(sigalg));
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int saltlen = 0;
    if (!pss || !vnr_rsa_pss_get_param(pss.get(), &md, &mgf1md, &saltlen))
        VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS, -1);
    if (pkey) {
        if (!EVP_DigestVerifyInit(ctx, &pkctx, md, nullptr, pkey)) return -1;
    } else {
        const EVP_MD *checkmd = nullptr;
        if (EVP_PKEY_CTX_get_signature_md(pkctx, &checkmd) <= 0) return -1;
        if (EVP_MD_get_type(md) != EVP_MD_get_type(checkmd))
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_DIGEST_DOES_NOT_MATCH, -1);
    }
    if (EVP_PKEY_CTX_set_rsa_padding(pkctx, RSA_PKCS1_PSS_PADDING) <= 0 ||
        EVP_PKEY_CTX_set_rsa_pss_saltlen(pkctx, saltlen) <= 0 || EVP_PKEY_CTX_set_rsa_mgf1_md(pkctx, mgf1md) <= 0)
        return -1;
    return 1;
}

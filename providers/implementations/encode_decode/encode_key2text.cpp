// The key-to-text encoders: a human-readable dump of a key, its parameters
// or both, for every key type of the built-in key managers, written when an
// encoding chain asks for the output type "text" (the key printers of the
// key front end run them with the selection of what to print).  One encode
// operation serves every type: a constant descriptor names the type's text
// routine and its key manager, whose import builds a key from parameters
// for an encoder of another provider's key.
//
// The encoders keep no context: newctx hands out the provider context and
// freectx does nothing.  Every failed write ends a routine with 0, leaving
// what was written; private bytes made for the dump are wiped when freed.

#include "endecoder_common.h"
#include "ml_codecs.h"

#include "dravik/bio_transport.h"
#include "dravik/dh.h"
#include "dravik/dsa.h"
#include "dravik/ec.h"
#include "dravik/err.h"
#include "dravik/rsa.h"
#include "dravik/rsa_padding.h"
#include "dravik/stack.h"
#include "internal/dh.h"
#include "internal/dispatch.h"
#include "internal/dsa.h"
#include "internal/ecx.h"
#include "internal/err.h"
#include "internal/err_prov.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/rsa.h"
#include "internal/scope_exit.h"
#include "internal/slh_dsa.h"
#include "prov/bio.h"
#include "prov/proverr.h"
#include "tables/encoders.h"
#include "tables/keymgmt.h"

namespace {

constexpr int kPrivate = 0x01;
constexpr int kPublic = 0x02;
constexpr int kDomain = 0x04;
constexpr int kOther = 0x80;
constexpr int kKeyPair = kPrivate | kPublic;

constexpr int kNidSm2 = 1172;
constexpr int kNidSha1 = 64;
constexpr int kNidMgf1 = 911;
constexpr int kDefaultSaltLen = 20;
constexpr int kDefaultTrailer = 1;

using to_text_fn = int (*)(BIO *out, const void *key, int selection);

// ---- DH, DHX and DSA -------------------------------------------------------------

// What differs between the DH and the DSA dump over one set of steps.
struct ffc_text {
    const char *titles[3];  // with the private bit, the public bit, the parameters bit
    const char *priv_label, *pub_label;
    bool recommended_length;  // DH keys print their recommended private length
    const BIGNUM *(*priv)(const void *key);
    const BIGNUM *(*pub)(const void *key);
    const FFC_PARAMS *(*params)(const void *key);
    long (*length)(const void *key);
};

const BIGNUM *dh_priv(const void *k) { return DH_get0_priv_key(static_cast<const DH *>(k)); }
const BIGNUM *dh_pub(const void *k) { return DH_get0_pub_key(static_cast<const DH *>(k)); }
const FFC_PARAMS *dh_params(const void *k) { return vnr_dh_get0_params(static_cast<DH *>(const_cast<void *>(k))); }
long dh_length(const void *k) { return DH_get_length(static_cast<const DH *>(k)); }
const BIGNUM *dsa_priv(const void *k) {
    const BIGNUM *priv = nullptr;
    DSA_get0_key(static_cast<const DSA *>(k), nullptr, &priv);
    return priv;
}
const BIGNUM *dsa_pub(const void *k) {
    const BIGNUM *pub = nullptr;
    DSA_get0_key(static_cast<const DSA *>(k), &pub, nullptr);
    return pub;
}
const FFC_PARAMS *dsa_params(const void *k) { return vnr_dsa_get0_params(static_cast<DSA *>(const_cast<void *>(k))); }

constexpr ffc_text kDhText = {{"DH Private-Key", "DH Public-Key", "DH Parameters"}, "private-key:", "public-key:",
                              true, dh_priv, dh_pub, dh_params, dh_length};
constexpr ffc_text kDsaText = {{"Private-Key", "Public-Key", "DSA-Parameters"}, "priv:", "pub: ",
                               false, dsa_priv, dsa_pub, dsa_params, nullptr};

template <const ffc_text &T>
int ffc_to_text(BIO *out, const void *key, int selection) {
    if (out == nullptr || key == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    const BIGNUM *priv = T.priv(key), *pub = T.pub(key);
    const FFC_PARAMS *params = T.params(key);
    const char *title = nullptr;
    if (selection & kPrivate) {
        if (priv == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, 0);
        title = T.titles[0];
    } else if (selection & kPublic) {
        title = T.titles[1];
    } else if (selection & kDomain) {
        title = T.titles[2];
    }
    if ((selection & kKeyPair) && pub == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, 0);
    if ((selection & kDomain) && params == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_PARAMETERS, 0);
    if (params == nullptr || params->p == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    // A selection of none of the three parts has no title, and no title
    // line is written for it.
    if (title != nullptr && BIO_printf(out, "%s: (%d bit)\n", title, BN_num_bits(params->p)) <= 0) return 0;
    if ((selection & kPrivate) && !vnr_bio_print_labeled_bignum(out, T.priv_label, priv)) return 0;
    if ((selection & kKeyPair) && !vnr_bio_print_labeled_bignum(out, T.pub_label, pub)) return 0;
    if ((selection & kDomain) && !vnr_bio_print_ffc_params(out, params)) return 0;
    if (T.recommended_length) {
        const long length = T.length(key);
        if (length > 0 && BIO_printf(out, "recommended-private-length: %ld bits\n", length) <= 0) return 0;
    }
    return 1;
}

// ---- EC and SM2 ------------------------------------------------------------------

int ec_to_text(BIO *out, const void *vkey, int selection) {
    if (out == nullptr || vkey == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    const auto *ec = static_cast<const EC_KEY *>(vkey);
    const EC_GROUP *group = EC_KEY_get0_group(ec);
    if (group == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    unsigned char *priv = nullptr, *pub = nullptr;
    size_t priv_len = 0, pub_len = 0;
    vnr::scope_exit release([&] {
        VNR_clear_free(priv, priv_len);
        VNR_free(pub);
    });
    const char *title = nullptr;
    if (selection & kPrivate) {
        if (EC_KEY_get0_private_key(ec) == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, 0);
        // Big-endian, of the group order's length (RFC 5915 section 3).
        priv_len = EC_KEY_priv2buf(ec, &priv);
        if (priv_len == 0) return 0;
        title = "Private-Key";
    } else if (selection & kPublic) {
        title = "Public-Key";
    } else if ((selection & kDomain) && EC_GROUP_get_curve_name(group) != kNidSm2) {
        title = "EC-Parameters";
    }
    if (selection & kKeyPair) {
        if (EC_KEY_get0_public_key(ec) == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, 0);
        pub_len = EC_KEY_key2buf(ec, static_cast<point_conversion_form_t>(EC_KEY_get_conv_form(ec)), &pub, nullptr);
        if (pub_len == 0) return 0;
    }
    if (title != nullptr && BIO_printf(out, "%s: (%d bit)\n", title, EC_GROUP_order_bits(group)) <= 0) return 0;
    if (priv != nullptr && !vnr_bio_print_labeled_buf(out, "priv:", priv, priv_len)) return 0;
    if (pub != nullptr && !vnr_bio_print_labeled_buf(out, "pub:", pub, pub_len)) return 0;
    // Without the parameters bit every part asked for has been written: the
    // result is 1 (not the failure that left a complete dump unreported).
    if ((selection & kDomain) == 0) return 1;
    // The named curve ("ASN1 OID:", "NIST CURVE:") or the explicit
    // parameters (X9.62), laid out as the group printer lays them out with
    // no indent.
    return ECPKParameters_print(out, group, 0);
}

// ---- X25519, X448, Ed25519, Ed448 --------------------------------------------------

int ecx_to_text(BIO *out, const void *vkey, int selection) {
    if (out == nullptr || vkey == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    const auto *key = static_cast<const ECX_KEY *>(vkey);
    static constexpr const char *kNames[] = {"X25519", "X448", "ED25519", "ED448"};
    const char *name = kNames[key->type];
    if (selection & kPrivate) {
        if (key->privkey == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, 0);
        if (BIO_printf(out, "%s Private-Key:\n", name) <= 0 ||
            !vnr_bio_print_labeled_buf(out, "priv:", key->privkey, key->keylen))
            return 0;
    } else if (selection & kPublic) {
        if (!key->haspubkey) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PUBLIC_KEY, 0);
        if (BIO_printf(out, "%s Public-Key:\n", name) <= 0) return 0;
    }
    return vnr_bio_print_labeled_buf(out, "pub:", key->pubkey, key->keylen);
}

// ---- RSA and RSA-PSS -------------------------------------------------------------

using Stack = vnr::handle<VELNOR_SK, VELNOR_sk_destroy>;

const BIGNUM *bn_at(const VELNOR_SK *sk, int i) { return static_cast<const BIGNUM *>(VELNOR_sk_get(sk, i)); }

// " (default)" where a restriction has its RFC 8017 appendix A.2.3 default.
const char *dflt(bool is_default) { return is_default ? " (default)" : ""; }

int rsa_pss_text(BIO *out, const RSA_PSS_SETTINGS *pss) {
    if (vnr_rsa_pss_settings_is_unrestricted(pss)) return BIO_printf(out, "No PSS parameter restrictions\n") > 0;
    const int hash = vnr_rsa_pss_settings_hashalg(pss);
    const int mgf = vnr_rsa_pss_settings_maskgenalg(pss);
    const int mgf_hash = vnr_rsa_pss_settings_maskgenhashalg(pss);
    const int salt = vnr_rsa_pss_settings_saltlen(pss);
    const int trailer = vnr_rsa_pss_settings_trailerfield(pss);
    const char *hash_name = vnr_rsa_oaeppss_nid2name(hash), *mgf_name = vnr_rsa_mgf_nid2name(mgf);
    const char *mgf_hash_name = vnr_rsa_oaeppss_nid2name(mgf_hash);
    // Restrictions naming a digest or mask RFC 8017 does not list are no
    // key's: refused rather than printed without a name.
    if (hash_name == nullptr || mgf_name == nullptr || mgf_hash_name == nullptr)
        VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    return BIO_printf(out, "PSS parameter restrictions:\n") > 0 &&
           BIO_printf(out, "  Hash Algorithm: %s%s\n", hash_name, dflt(hash == kNidSha1)) > 0 &&
           BIO_printf(out, "  Mask Algorithm: %s with %s%s\n", mgf_name, mgf_hash_name,
                      dflt(mgf == kNidMgf1 && mgf_hash == kNidSha1)) > 0 &&
           BIO_printf(out, "  Minimum Salt Length: %d%s\n", salt, dflt(salt == kDefaultSaltLen)) > 0 &&
           BIO_printf(out, "  Trailer Field: 0x%x%s\n", trailer, dflt(trailer == kDefaultTrailer)) > 0;
}

int rsa_to_text(BIO *out, const void *vkey, int selection) {
    if (out == nullptr || vkey == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_NULL_PARAMETER, 0);
    auto *rsa = static_cast<RSA *>(const_cast<void *>(vkey));
    Stack primes(VELNOR_sk_create_empty()), exps(VELNOR_sk_create_empty()), coeffs(VELNOR_sk_create_empty());
    if (!primes || !exps || !coeffs || !vnr_rsa_get0_all_params(rsa, primes.get(), exps.get(), coeffs.get()))
        VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_CRYPTO_LIB, 0);
    const BIGNUM *n = nullptr, *e = nullptr, *d = nullptr;
    RSA_get0_key(rsa, &n, &e, &d);
    // A key without a modulus has nothing to print (and no bit length); a
    // private dump of a public key fails before it starts, with the reason
    // the other key types give.
    if (n == nullptr || e == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY, 0);
    if ((selection & kPrivate) && d == nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_NOT_A_PRIVATE_KEY, 0);
    const char *title = "RSA key", *n_label = nullptr, *e_label = nullptr;
    if (selection & kPrivate) {
        title = "Private-Key";
        n_label = "modulus:";
        e_label = "publicExponent:";
    } else if (selection & kPublic) {
        title = "Public-Key";
        n_label = "Modulus:";
        e_label = "Exponent:";
    }
    const int bits = BN_num_bits(n);
    const int nprimes = VELNOR_sk_count(primes.get());
    if (((selection & kPrivate) ? BIO_printf(out, "%s: (%d bit, %d primes)\n", title, bits, nprimes)
                                : BIO_printf(out, "%s: (%d bit)\n", title, bits)) <= 0)
        return 0;
    if (!vnr_bio_print_labeled_bignum(out, n_label, n) || !vnr_bio_print_labeled_bignum(out, e_label, e)) return 0;
    if (selection & kPrivate) {
        if (!vnr_bio_print_labeled_bignum(out, "privateExponent:", d) ||
            !vnr_bio_print_labeled_bignum(out, "prime1:", bn_at(primes.get(), 0)) ||
            !vnr_bio_print_labeled_bignum(out, "prime2:", bn_at(primes.get(), 1)) ||
            !vnr_bio_print_labeled_bignum(out, "exponent1:", bn_at(exps.get(), 0)) ||
            !vnr_bio_print_labeled_bignum(out, "exponent2:", bn_at(exps.get(), 1)) ||
            !vnr_bio_print_labeled_bignum(out, "coefficient:", bn_at(coeffs.get(), 0)))
            return 0;
        // The further primes of RFC 8017 appendix A.1.2 (OtherPrimeInfo): a
        // bare label with the number, the value without a label after it.
        for (int k = 3; k <= nprimes; k++) {
            if (BIO_printf(out, "prime%d:", k) <= 0 || !vnr_bio_print_labeled_bignum(out, nullptr, bn_at(primes.get(), k - 1)) ||
                BIO_printf(out, "exponent%d:", k) <= 0 || !vnr_bio_print_labeled_bignum(out, nullptr, bn_at(exps.get(), k - 1)) ||
                BIO_printf(out, "coefficient%d:", k) <= 0 ||
                !vnr_bio_print_labeled_bignum(out, nullptr, bn_at(coeffs.get(), k - 2)))
                return 0;
        }
    }
    if ((selection & kOther) == 0) return 1;
    const RSA_PSS_SETTINGS *pss = vnr_rsa_get0_pss_settings(rsa);
    switch (RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK)) {
        case RSA_FLAG_TYPE_RSA:
            if (!vnr_rsa_pss_settings_is_unrestricted(pss)) return BIO_printf(out, "(INVALID PSS PARAMETERS)\n") > 0;
            return 1;
        case RSA_FLAG_TYPE_RSASSAPSS:
            return rsa_pss_text(out, pss);
        default:
            return 1;
    }
}

// ---- ML-KEM, ML-DSA, SLH-DSA: the key codecs' routines and the key's own -----------

int ml_kem_to_text(BIO *out, const void *key, int selection) {
    return vnr_ml_kem_key_to_text(out, static_cast<const ML_KEM_KEY *>(key), selection);
}
int ml_dsa_to_text(BIO *out, const void *key, int selection) {
    return vnr_ml_dsa_key_to_text(out, static_cast<const ML_DSA_KEY *>(key), selection);
}

int slh_dsa_to_text(BIO *out, const void *key, int selection) {
    return vnr_slh_dsa_key_to_text(out, static_cast<const SLH_DSA_KEY *>(key), selection);
}

// ---- the encoders ----------------------------------------------------------------

struct key2text_desc {
    to_text_fn to_text;
    const VNR_DISPATCH *kmgmt;  // the key manager of the same type (import, free)
};

void *key2text_newctx(void *provctx) { return provctx; }

void key2text_freectx(void *) {}

template <const key2text_desc &D>
void *key2text_import_object(void *provctx, int selection, const VNR_PARAM params[]) {
    return vnr_prov_import_key(D.kmgmt, provctx, selection, params);
}

template <const key2text_desc &D>
void key2text_free_object(void *key) {
    vnr_prov_free_key(D.kmgmt, key);
}

template <const key2text_desc &D>
int key2text_encode(void *provctx, VNR_CORE_BIO *cout, const void *key, const VNR_PARAM key_abstract[],
                    int selection, vnr::func::decoder_pw_cb, void *) {
    // A key described by parameters is not for these encoders: the chain
    // imports one through import_object.
    if (key_abstract != nullptr) VNR_RAISE_RETURN(ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT, 0);
    vnr::handle<BIO, BIO_free> out(vnr_bio_new_from_core_bio(static_cast<PROV_CTX *>(provctx), cout));
    if (!out) return 0;
    return D.to_text(out.get(), key, selection);
}

#define KEY2TEXT_DESC(name, fn, kmgmt) constexpr key2text_desc name = {fn, kmgmt}

KEY2TEXT_DESC(kRsa, rsa_to_text, vnr_rsa_keymgmt_functions);
KEY2TEXT_DESC(kRsaPss, rsa_to_text, vnr_rsa_pss_keymgmt_functions);
KEY2TEXT_DESC(kDh, ffc_to_text<kDhText>, vnr_dh_keymgmt_functions);
KEY2TEXT_DESC(kDhx, ffc_to_text<kDhText>, vnr_dhx_keymgmt_functions);
KEY2TEXT_DESC(kDsa, ffc_to_text<kDsaText>, vnr_dsa_keymgmt_functions);
KEY2TEXT_DESC(kEc, ec_to_text, vnr_ec_keymgmt_functions);
KEY2TEXT_DESC(kEd25519, ecx_to_text, vnr_ed25519_keymgmt_functions);
KEY2TEXT_DESC(kEd448, ecx_to_text, vnr_ed448_keymgmt_functions);
KEY2TEXT_DESC(kX25519, ecx_to_text, vnr_x25519_keymgmt_functions);
KEY2TEXT_DESC(kX448, ecx_to_text, vnr_x448_keymgmt_functions);
KEY2TEXT_DESC(kSm2, ec_to_text, vnr_sm2_keymgmt_functions);
KEY2TEXT_DESC(kMlKem512, ml_kem_to_text, vnr_ml_kem_512_keymgmt_functions);
KEY2TEXT_DESC(kMlKem768, ml_kem_to_text, vnr_ml_kem_768_keymgmt_functions);
KEY2TEXT_DESC(kMlKem1024, ml_kem_to_text, vnr_ml_kem_1024_keymgmt_functions);
KEY2TEXT_DESC(kMlDsa44, ml_dsa_to_text, vnr_ml_dsa_44_keymgmt_functions);
KEY2TEXT_DESC(kMlDsa65, ml_dsa_to_text, vnr_ml_dsa_65_keymgmt_functions);
KEY2TEXT_DESC(kMlDsa87, ml_dsa_to_text, vnr_ml_dsa_87_keymgmt_functions);
KEY2TEXT_DESC(kSlhSha2_128s, slh_dsa_to_text, vnr_slh_dsa_sha2_128s_keymgmt_functions);
KEY2TEXT_DESC(kSlhSha2_128f, slh_dsa_to_text, vnr_slh_dsa_sha2_128f_keymgmt_functions);
KEY2TEXT_DESC(kSlhSha2_192s, slh_dsa_to_text, vnr_slh_dsa_sha2_192s_keymgmt_functions);
KEY2TEXT_DESC(kSlhSha2_192f, slh_dsa_to_text, vnr_slh_dsa_sha2_192f_keymgmt_functions);
KEY2TEXT_DESC(kSlhSha2_256s, slh_dsa_to_text, vnr_slh_dsa_sha2_256s_keymgmt_functions);
KEY2TEXT_DESC(kSlhSha2_256f, slh_dsa_to_text, vnr_slh_dsa_sha2_256f_keymgmt_functions);
KEY2TEXT_DESC(kSlhShake128s, slh_dsa_to_text, vnr_slh_dsa_shake_128s_keymgmt_functions);
KEY2TEXT_DESC(kSlhShake128f, slh_dsa_to_text, vnr_slh_dsa_shake_128f_keymgmt_functions);
KEY2TEXT_DESC(kSlhShake192s, slh_dsa_to_text, vnr_slh_dsa_shake_192s_keymgmt_functions);
KEY2TEXT_DESC(kSlhShake192f, slh_dsa_to_text, vnr_slh_dsa_shake_192f_keymgmt_functions);
KEY2TEXT_DESC(kSlhShake256s, slh_dsa_to_text, vnr_slh_dsa_shake_256s_keymgmt_functions);
KEY2TEXT_DESC(kSlhShake256f, slh_dsa_to_text, vnr_slh_dsa_shake_256f_keymgmt_functions);

}  // namespace

// The dispatch table of each: newctx, freectx, import_object, free_object,
// encode (no does_selection, no parameters).
#define KEY2TEXT_FUNCTIONS(symbol, desc)                                \
    const VNR_DISPATCH symbol[] = {                                     \
        VNR_FN(ENCODER_NEWCTX, key2text_newctx),                        \
        VNR_FN(ENCODER_FREECTX, key2text_freectx),                      \
        VNR_FN(ENCODER_IMPORT_OBJECT, key2text_import_object<desc>),    \
        VNR_FN(ENCODER_FREE_OBJECT, key2text_free_object<desc>),        \
        VNR_FN(ENCODER_ENCODE, key2text_encode<desc>),                  \
        {0, nullptr},                                                   \
    }

KEY2TEXT_FUNCTIONS(vnr_rsa_to_text_encoder_functions, kRsa);
KEY2TEXT_FUNCTIONS(vnr_rsa_pss_to_text_encoder_functions, kRsaPss);
KEY2TEXT_FUNCTIONS(vnr_dh_to_text_encoder_functions, kDh);
KEY2TEXT_FUNCTIONS(vnr_dhx_to_text_encoder_functions, kDhx);
KEY2TEXT_FUNCTIONS(vnr_dsa_to_text_encoder_functions, kDsa);
KEY2TEXT_FUNCTIONS(vnr_ec_to_text_encoder_functions, kEc);
KEY2TEXT_FUNCTIONS(vnr_ed25519_to_text_encoder_functions, kEd25519);
KEY2TEXT_FUNCTIONS(vnr_ed448_to_text_encoder_functions, kEd448);
KEY2TEXT_FUNCTIONS(vnr_x25519_to_text_encoder_functions, kX25519);
KEY2TEXT_FUNCTIONS(vnr_x448_to_text_encoder_functions, kX448);
KEY2TEXT_FUNCTIONS(vnr_sm2_to_text_encoder_functions, kSm2);
KEY2TEXT_FUNCTIONS(vnr_ml_kem_512_to_text_encoder_functions, kMlKem512);
KEY2TEXT_FUNCTIONS(vnr_ml_kem_768_to_text_encoder_functions, kMlKem768);
KEY2TEXT_FUNCTIONS(vnr_ml_kem_1024_to_text_encoder_functions, kMlKem1024);
KEY2TEXT_FUNCTIONS(vnr_ml_dsa_44_to_text_encoder_functions, kMlDsa44);
KEY2TEXT_FUNCTIONS(vnr_ml_dsa_65_to_text_encoder_functions, kMlDsa65);
KEY2TEXT_FUNCTIONS(vnr_ml_dsa_87_to_text_encoder_functions, kMlDsa87);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_sha2_128s_to_text_encoder_functions, kSlhSha2_128s);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_sha2_128f_to_text_encoder_functions, kSlhSha2_128f);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_sha2_192s_to_text_encoder_functions, kSlhSha2_192s);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_sha2_192f_to_text_encoder_functions, kSlhSha2_192f);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_sha2_256s_to_text_encoder_functions, kSlhSha2_256s);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_sha2_256f_to_text_encoder_functions, kSlhSha2_256f);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_shake_128s_to_text_encoder_functions, kSlhShake128s);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_shake_128f_to_text_encoder_functions, kSlhShake128f);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_shake_192s_to_text_encoder_functions, kSlhShake192s);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_shake_192f_to_text_encoder_functions, kSlhShake192f);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_shake_256s_to_text_encoder_functions, kSlhShake256s);
KEY2TEXT_FUNCTIONS(vnr_slh_dsa_shake_256f_to_text_encoder_functions, kSlhShake256f);

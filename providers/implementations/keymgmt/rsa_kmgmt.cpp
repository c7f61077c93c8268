// The RSA and RSA-PSS key managers: key data is the RSA record
// (crypto/rsa), told apart by its key-type flag bits (RSA_FLAG_TYPE_MASK).
// An RSA-PSS key may carry the RSASSA-PSS restrictions of RFC 4055
// section 3.1 (hash, MGF1 hash, salt length); a plain RSA key never does.
// Both take the key pair and the other-parameters part (the restrictions);
// RSA keys have no domain parameters.

#include "kmgmt_common.h"

#include "dravik/bn.h"
#include "dravik/crypto.h"
#include "dravik/rsa.h"
#include "dravik/rsa_keys.h"
#include "dravik/rsa_padding.h"
#include "internal/callback.h"
#include "internal/dispatch.h"
#include "internal/ct.h"
#include "internal/err.h"
#include "internal/handle.h"
#include "internal/mem.h"
#include "internal/param_desc.h"
#include "internal/rsa.h"
#include "internal/rsa_backend.h"
#include "internal/rsa_keys.h"
#include "tables/keymgmt.h"

#include <climits>
#include <cstring>

namespace {

using namespace vnr_kmgmt;

constexpr int kPossible = kKeyPair | kOther;
constexpr size_t kMinBits = 512;
constexpr size_t kDefaultBits = 2048;
constexpr size_t kDefaultPrimes = 2;

int key_type(const RSA *rsa) { return RSA_test_flags(rsa, RSA_FLAG_TYPE_MASK); }

void set_key_type(RSA *rsa, int type) {
    RSA_clear_flags(rsa, RSA_FLAG_TYPE_MASK);
    RSA_set_flags(rsa, type);
}

bool restricted(const RSA *rsa) { return !vnr_rsa_pss_settings_is_unrestricted(&rsa->pss_params); }

// ---- key records ----------------------------------------------------------------

template <int Type>
void *rsa_newdata(void *provctx) {
    if (!vnr_prov_is_running(provctx)) return nullptr;
    RSA *rsa = vnr_rsa_new_with_ctx(vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)));
    if (rsa) set_key_type(rsa, Type);
    return rsa;
}

void rsa_freedata(void *keydata) { RSA_free(static_cast<RSA *>(keydata)); }

// The reference is the address of a pointer to a record of this key
// manager's type; the record is taken over and the pointer cleared.
template <int Type>
void *rsa_load(const void *reference, size_t reference_sz) {
    if (!vnr_prov_is_running(nullptr) || reference_sz != sizeof(RSA *) || !reference) return nullptr;
    auto **ref = static_cast<RSA **>(const_cast<void *>(reference));
    RSA *rsa = *ref;
    if (!rsa || key_type(rsa) != Type) return nullptr;
    *ref = nullptr;
    return rsa;
}

int rsa_has(const void *keydata, int selection) {
    const auto *rsa = static_cast<const RSA *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !rsa) return 0;
    if ((selection & kPossible) == 0) return 1;
    int ok = 1;
    // The restriction record always exists, so the other-parameters part
    // is always present.
    if (selection & kKeyPair) ok = ok && RSA_get0_n(rsa) != nullptr;
    if (selection & kPublic) ok = ok && RSA_get0_e(rsa) != nullptr;
    if (selection & kPrivate) ok = ok && RSA_get0_d(rsa) != nullptr;
    return ok;
}

int bn_equal(const BIGNUM *a, const BIGNUM *b) {
    if (!a || !b) return a == b;
    return BN_cmp(a, b) == 0;
}

// Equality of two private exponents without a comparison whose time
// depends on where they first differ; only their lengths (near that of the
// modulus) decide early.
int secret_bn_equal(const BIGNUM *a, const BIGNUM *b) {
    const int len = BN_num_bytes(a);
    if (len != BN_num_bytes(b)) return 0;
    if (len == 0) return 1;
    const size_t n = size_t(len);
    auto *buf = static_cast<unsigned char *>(VNR_alloc(2 * n));
    if (!buf) return 0;
    const int ok = BN_bn2binpad(a, buf, len) == len && BN_bn2binpad(b, buf + n, len) == len &&
                   vnr::ct::mask_equal_bytes(buf, buf + n, n) != 0;
    VNR_clear_free(buf, 2 * n);
    return ok;
}

int rsa_match(const void *keydata1, const void *keydata2, int selection) {
    const auto *r1 = static_cast<const RSA *>(keydata1);
    const auto *r2 = static_cast<const RSA *>(keydata2);
    if (!vnr_prov_is_running(nullptr) || !r1 || !r2) return 0;
    const int ok = bn_equal(RSA_get0_e(r1), RSA_get0_e(r2));
    if ((selection & kKeyPair) == 0) return ok;
    const BIGNUM *n1 = RSA_get0_n(r1), *n2 = RSA_get0_n(r2);
    if ((selection & kPublic) && n1 && n2) return ok && BN_cmp(n1, n2) == 0;
    const BIGNUM *d1 = RSA_get0_d(r1), *d2 = RSA_get0_d(r2);
    if ((selection & kPrivate) && d1 && d2) return ok && secret_bn_equal(d1, d2);
    return 0;  // nothing could be compared
}

int rsa_validate(const void *keydata, int selection, int /*checktype*/) {
    const auto *rsa = static_cast<const RSA *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !rsa) return 0;
    if ((selection & kPossible) == 0) return 1;
    // The pairwise check covers both halves (SP 800-56B rev. 2 section
    // 6.4.1.1); either half alone has a check of its own.
    if ((selection & kKeyPair) == kKeyPair) return vnr_rsa_validate_pairwise(rsa);
    int ok = 1;
    if (selection & kPrivate) ok = ok && vnr_rsa_validate_private(rsa);
    if (selection & kPublic) ok = ok && vnr_rsa_validate_public(rsa);
    return ok;
}

int rsa_import(void *keydata, int selection, const VNR_PARAM params[]) {
    auto *rsa = static_cast<RSA *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !rsa || (selection & kPossible) == 0) return 0;
    // One walk over the records for both halves.
    VNR_RSA_PICKED picked;
    vnr_rsa_import_pick(params, &picked);
    if (selection & kOther) {
        int defaults_set = 0;
        if (!vnr_rsa_pss_settings_fromdata_picked(&rsa->pss_params, &defaults_set, &picked,
                                                  vnr_rsa_get0_libctx(rsa)))
            return 0;
        // A plain RSA key carries no restrictions: refuse them and leave
        // the record as it was.
        if (key_type(rsa) == RSA_FLAG_TYPE_RSA && restricted(rsa)) {
            rsa->pss_params = RSA_PSS_SETTINGS{};
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, 0);
        }
    }
    if ((selection & kKeyPair) && !vnr_rsa_fromdata_picked(rsa, &picked, (selection & kPrivate) != 0)) return 0;
    return 1;
}

int rsa_export(void *keydata, int selection, VNR_CALLBACK *param_cb, void *cbarg) {
    auto *rsa = static_cast<RSA *>(keydata);
    if (!vnr_prov_is_running(nullptr) || !rsa || (selection & kPossible) == 0) return 0;
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) {
            if ((selection & kOther) && restricted(rsa) &&
                !vnr_rsa_pss_settings_todata(&rsa->pss_params, bld, nullptr))
                return false;
            if ((selection & kKeyPair) && !vnr_rsa_todata(rsa, bld, nullptr, (selection & kPrivate) != 0))
                return false;
            return true;
        },
        param_cb, cbarg);
}

void *rsa_dup(const void *keydata_from, int selection) {
    if (!vnr_prov_is_running(nullptr) || !keydata_from || (selection & kKeyPair) == 0) return nullptr;
    return vnr_rsa_dup(static_cast<const RSA *>(keydata_from), selection);
}

// ---- descriptors ------------------------------------------------------------------

// The keys' parameters: the RSA gettable list (kRsaGet), the RSA-PSS one
// (kPssGet), which adds the restrictions a restricted key answers (its
// mandatory hash and the record that vnr_rsa_pss_settings_todata writes),
// and the key components, which are also the import and export list
// (kIo).  The components are read and written by the key backend.
constexpr unsigned int kRsaGet = 1;
constexpr unsigned int kPssGet = 2;
constexpr unsigned int kIo = 4;
constexpr unsigned int kBothGet = kRsaGet | kPssGet;
constexpr unsigned int kComponents = kBothGet | kIo;

enum class key_p {
    bits, security_bits, max_size, default_digest, mandatory_digest, digest, mgf, mgf1_digest, saltlen,
    n, e, d, factor1, factor2, factor3, factor4, factor5, factor6, factor7, factor8, factor9, factor10, exponent1, exponent2, exponent3, exponent4, exponent5, exponent6, exponent7, exponent8, exponent9, exponent10, coefficient1, coefficient2, coefficient3, coefficient4, coefficient5, coefficient6, coefficient7, coefficient8, coefficient9, n_
};
constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::bits, "bits", VNR_PARAM_INTEGER, kBothGet),
    vnr::pd(key_p::security_bits, "security-bits", VNR_PARAM_INTEGER, kBothGet),
    vnr::pd(key_p::max_size, "max-size", VNR_PARAM_INTEGER, kBothGet),
    vnr::pd(key_p::default_digest, "default-digest", VNR_PARAM_UTF8_STRING, kBothGet),
    vnr::pd(key_p::mandatory_digest, "mandatory-digest", VNR_PARAM_UTF8_STRING, kPssGet),
    vnr::pd(key_p::digest, "digest", VNR_PARAM_UTF8_STRING, kPssGet),
    vnr::pd(key_p::mgf, "mgf", VNR_PARAM_UTF8_STRING, kPssGet),
    vnr::pd(key_p::mgf1_digest, "mgf1-digest", VNR_PARAM_UTF8_STRING, kPssGet),
    vnr::pd(key_p::saltlen, "saltlen", VNR_PARAM_INTEGER, kPssGet),
    vnr::pd(key_p::n, "n", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::e, "e", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::d, "d", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor1, "rsa-factor1", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor2, "rsa-factor2", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor3, "rsa-factor3", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor4, "rsa-factor4", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor5, "rsa-factor5", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor6, "rsa-factor6", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor7, "rsa-factor7", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor8, "rsa-factor8", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor9, "rsa-factor9", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::factor10, "rsa-factor10", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent1, "rsa-exponent1", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent2, "rsa-exponent2", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent3, "rsa-exponent3", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent4, "rsa-exponent4", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent5, "rsa-exponent5", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent6, "rsa-exponent6", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent7, "rsa-exponent7", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent8, "rsa-exponent8", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent9, "rsa-exponent9", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::exponent10, "rsa-exponent10", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient1, "rsa-coefficient1", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient2, "rsa-coefficient2", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient3, "rsa-coefficient3", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient4, "rsa-coefficient4", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient5, "rsa-coefficient5", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient6, "rsa-coefficient6", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient7, "rsa-coefficient7", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient8, "rsa-coefficient8", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
    vnr::pd(key_p::coefficient9, "rsa-coefficient9", VNR_PARAM_UNSIGNED_INTEGER, kComponents),
};
static_assert(vnr::param_table_ok(kKeyParams));

// The generation settings: RSA's (kRsaGen) and RSA-PSS's, which add the
// restrictions (read by vnr_rsa_pss_settings_fromdata).  The prime count
// is given to the generator as an int.
constexpr unsigned int kRsaGen = 1;
constexpr unsigned int kPssGen = 2;
enum class gen_p { bits, primes, e, digest, properties, mgf, mgf1_digest, saltlen, n_ };
constexpr vnr::param_desc<gen_p> kGenParams[] = {
    vnr::pd(gen_p::bits, "bits", VNR_PARAM_UNSIGNED_INTEGER, kRsaGen | kPssGen),
    vnr::pd_range(gen_p::primes, "primes", VNR_PARAM_UNSIGNED_INTEGER, 0, INT_MAX, kRsaGen | kPssGen),
    vnr::pd(gen_p::e, "e", VNR_PARAM_UNSIGNED_INTEGER, kRsaGen | kPssGen),
    vnr::pd(gen_p::digest, "digest", VNR_PARAM_UTF8_STRING, kPssGen),
    vnr::pd(gen_p::properties, "properties", VNR_PARAM_UTF8_STRING, kPssGen),
    vnr::pd(gen_p::mgf, "mgf", VNR_PARAM_UTF8_STRING, kPssGen),
    vnr::pd(gen_p::mgf1_digest, "mgf1-digest", VNR_PARAM_UTF8_STRING, kPssGen),
    vnr::pd(gen_p::saltlen, "saltlen", VNR_PARAM_INTEGER, kPssGen),
};
static_assert(vnr::param_table_ok(kGenParams));

constexpr auto kKeyTypes = vnr::param_list<kKeyParams, kIo>();
constexpr auto kRsaGettable = vnr::param_list<kKeyParams, kRsaGet>();
constexpr auto kPssGettable = vnr::param_list<kKeyParams, kPssGet>();
constexpr auto kRsaGenSettable = vnr::param_list<kGenParams, kRsaGen>();
constexpr auto kPssGenSettable = vnr::param_list<kGenParams, kPssGen>();

const VNR_PARAM *rsa_key_types(int selection) { return (selection & kKeyPair) ? kKeyTypes.data() : nullptr; }

template <int Type>
const VNR_PARAM *rsa_gettable_params(void *) {
    return Type == RSA_FLAG_TYPE_RSASSAPSS ? kPssGettable.data() : kRsaGettable.data();
}

// ---- parameters of a key ------------------------------------------------------------

using key_picked = decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kKeyParams));

constexpr const char *name_of(key_p t) { return vnr::name_of(kKeyParams, t); }

// The names a key's own getter answers: the sizes and digests before the
// restrictions and components.
constexpr key_p kOwnNames[] = {key_p::bits, key_p::security_bits, key_p::max_size, key_p::default_digest,
                               key_p::mandatory_digest};

// The records of params by tag; true when every record is one of kOwnNames
// (no key component asked for).  The key object's size query (bits,
// security-bits and max-size, in this order and nothing else, asked of
// every key evp_keymgmt_util_cache_pkey makes) is matched by comparing each
// key with the one name expected at its place, without the look-up by name.
bool pick_key_params(VNR_PARAM params[], key_picked *f) {
    if (params) {
        size_t k = 0;
        // The same text at the same address (literals merged) needs no
        // comparison.
        while (k < 3 && params[k].key &&
               (params[k].key == name_of(kOwnNames[k]) || strcmp(params[k].key, name_of(kOwnNames[k])) == 0))
            ++k;
        if (k == 3 && !params[3].key) {
            *f = key_picked{};
            for (size_t i = 0; i < 3; ++i) f->at[static_cast<size_t>(kOwnNames[i])] = &params[i];
            return true;
        }
    }
    *f = vnr::pick(params, kKeyParams);
    size_t picked = 0, count = 0;
    for (key_p t : kOwnNames) picked += (*f)[t] != nullptr;
    for (const VNR_PARAM *p = params; p && p->key; ++p) ++count;
    return picked == count;
}

int rsa_get_params(void *keydata, VNR_PARAM params[]) {
    auto *rsa = static_cast<RSA *>(keydata);
    if (!rsa) return 0;
    key_picked f;
    const bool only_picked = pick_key_params(params, &f);
    const bool empty = RSA_get0_n(rsa) == nullptr;
    // The three sizes from one bit length of n (RSA_size is its bytes).
    const int bits = empty ? 0 : vnr_rsa_public_bits(rsa);
    VNR_PARAM *p;
    if ((p = f[key_p::bits]) && (empty || !VNR_PARAM_set_int(p, bits))) return 0;
    if ((p = f[key_p::security_bits]) && (empty || !VNR_PARAM_set_int(p, vnr_rsa_security_bits_of(rsa, bits))))
        return 0;
    if ((p = f[key_p::max_size]) && (empty || !VNR_PARAM_set_int(p, (bits + 7) / 8))) return 0;
    const bool pss = key_type(rsa) == RSA_FLAG_TYPE_RSASSAPSS;
    // A restricted RSA-PSS key names its mandatory hash instead.
    if ((p = f[key_p::default_digest]) && !(pss && restricted(rsa)) && !VNR_PARAM_set_utf8_string(p, "SHA256"))
        return 0;
    if ((p = f[key_p::mandatory_digest]) && pss && restricted(rsa)) {
        const char *name = vnr_rsa_oaeppss_nid2name(vnr_rsa_pss_settings_hashalg(&rsa->pss_params));
        if (!name || !VNR_PARAM_set_utf8_string(p, name)) return 0;
    }
    if (pss && !vnr_rsa_pss_settings_todata(&rsa->pss_params, nullptr, params)) return 0;
    // Every record one of the names above (the size queries): no key
    // component is asked for, and the component names need no look-up.
    if (!pss && only_picked) return 1;
    return vnr_rsa_todata(rsa, nullptr, params, 1);
}

// ---- generation -----------------------------------------------------------------------

struct rsa_gen_ctx {
    VNR_LIB_CTX *libctx;
    int rsa_type;
    size_t nbits;
    BIGNUM *pub_exp;
    size_t primes;
    RSA_PSS_SETTINGS pss_params;
    int pss_defaults_set;
    VNR_CALLBACK *cb;
    void *cbarg;
};

int rsa_gen_set_params(void *genctx, const VNR_PARAM params[]) {
    auto *gctx = static_cast<rsa_gen_ctx *>(genctx);
    if (!gctx) return 0;
    if (!params || !params->key) return 1;
    const auto f = vnr::pick(params, kGenParams);
    if (gctx->rsa_type == RSA_FLAG_TYPE_RSASSAPSS && !vnr::text_or_absent(f[gen_p::properties])) return 0;
    if (const VNR_PARAM *p = f[gen_p::bits]) {
        size_t bits = 0;
        if (!VNR_PARAM_get_size_t(p, &bits)) return 0;
        if (bits < kMinBits) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_KEY_SIZE_TOO_SMALL, 0);
        // The generator takes an int; the larger sizes it refuses itself.
        if (bits > size_t(INT_MAX)) VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH, 0);
        gctx->nbits = bits;
    }
    if (!vnr::read_size(f, kGenParams, gen_p::primes, &gctx->primes, ERR_LIB_PROV, PROV_R_INVALID_KEY_LENGTH))
        return 0;
    if (f[gen_p::e] && !VNR_PARAM_get_BN(f[gen_p::e], &gctx->pub_exp)) return 0;
    if (gctx->rsa_type == RSA_FLAG_TYPE_RSASSAPSS &&
        !vnr_rsa_pss_settings_fromdata(&gctx->pss_params, &gctx->pss_defaults_set, params, gctx->libctx))
        return 0;
    return 1;
}

void rsa_gen_cleanup(void *genctx) {
    auto *gctx = static_cast<rsa_gen_ctx *>(genctx);
    if (!gctx) return;
    BN_clear_free(gctx->pub_exp);
    VNR_free(gctx);
}

template <int Type>
void *rsa_gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    VNR_LIB_CTX *libctx = vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx));
    if (!vnr_prov_is_running(provctx) || (selection & kKeyPair) == 0) return nullptr;
    vnr::handle<void, rsa_gen_cleanup> owner(VNR_zalloc(sizeof(rsa_gen_ctx)));
    auto *gctx = static_cast<rsa_gen_ctx *>(owner.get());
    if (!gctx) return nullptr;
    gctx->libctx = libctx;
    gctx->rsa_type = Type;
    gctx->nbits = kDefaultBits;
    gctx->primes = kDefaultPrimes;
    gctx->pub_exp = BN_new();
    if (!gctx->pub_exp || !BN_set_word(gctx->pub_exp, RSA_F4) || !rsa_gen_set_params(gctx, params)) return nullptr;
    return owner.release();
}

template <int Type>
const VNR_PARAM *rsa_gen_settable_params(void *, void *) {
    return Type == RSA_FLAG_TYPE_RSASSAPSS ? kPssGenSettable.data() : kRsaGenSettable.data();
}

// Prime generation's progress report, handed on as {"potential",
// "iteration"}; the caller's answer 0 stops the generation.  Without a
// callback there is nobody to tell and generation goes on.
int rsa_gencb(int potential, int iteration, BN_GENCB *cb) {
    auto *gctx = static_cast<rsa_gen_ctx *>(BN_GENCB_get_arg(cb));
    if (!gctx->cb) return 1;
    VNR_PARAM params[3] = {VNR_PARAM_make_int("potential", &potential),
                           VNR_PARAM_make_int("iteration", &iteration), VNR_PARAM_make_end()};
    return vnr_call(gctx->cb, params, gctx->cbarg);
}

void *rsa_gen(void *genctx, VNR_CALLBACK *cb, void *cbarg) {
    auto *gctx = static_cast<rsa_gen_ctx *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !gctx) return nullptr;
    switch (gctx->rsa_type) {
    case RSA_FLAG_TYPE_RSA:
        if (!vnr_rsa_pss_settings_is_unrestricted(&gctx->pss_params))
            VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, nullptr);
        break;
    case RSA_FLAG_TYPE_RSASSAPSS: break;
    default: VNR_RAISE_RETURN(ERR_LIB_PROV, PROV_R_OPERATION_NOT_SUPPORTED_FOR_THIS_KEYTYPE, nullptr);
    }
    vnr::handle<RSA, RSA_free> rsa(vnr_rsa_new_with_ctx(gctx->libctx));
    if (!rsa) return nullptr;
    gctx->cb = cb;
    gctx->cbarg = cbarg;
    // Without a callback record generation runs without progress reports.
    vnr::handle<BN_GENCB, BN_GENCB_free> gencb(BN_GENCB_new());
    if (gencb) BN_GENCB_set(gencb.get(), rsa_gencb, gctx);
    const int ok =
        RSA_generate_multi_prime_key(rsa.get(), int(gctx->nbits), int(gctx->primes), gctx->pub_exp, gencb.get()) &&
        vnr_rsa_pss_settings_copy(&rsa->pss_params, &gctx->pss_params);
    gctx->cb = nullptr;
    gctx->cbarg = nullptr;
    if (!ok) return nullptr;
    set_key_type(rsa.get(), gctx->rsa_type);
    return rsa.release();
}

const char *rsa_pss_query_operation_name(int) { return "RSA"; }

#define VNR_RSA_KEYMGMT_TABLE(Type, ...)                                                                          \
    {                                                                                                             \
        VNR_FN(KEYMGMT_NEW, rsa_newdata<Type>), VNR_FN(KEYMGMT_GEN_INIT, rsa_gen_init<Type>),                     \
            VNR_FN(KEYMGMT_GEN_SET_PARAMS, rsa_gen_set_params),                                                   \
            VNR_FN(KEYMGMT_GEN_SETTABLE_PARAMS, rsa_gen_settable_params<Type>), VNR_FN(KEYMGMT_GEN, rsa_gen),     \
            VNR_FN(KEYMGMT_GEN_CLEANUP, rsa_gen_cleanup), VNR_FN(KEYMGMT_LOAD, rsa_load<Type>),                   \
            VNR_FN(KEYMGMT_FREE, rsa_freedata), VNR_FN(KEYMGMT_GET_PARAMS, rsa_get_params),                       \
            VNR_FN(KEYMGMT_GETTABLE_PARAMS, rsa_gettable_params<Type>), VNR_FN(KEYMGMT_HAS, rsa_has),                   \
            VNR_FN(KEYMGMT_MATCH, rsa_match), VNR_FN(KEYMGMT_VALIDATE, rsa_validate),                             \
            VNR_FN(KEYMGMT_IMPORT, rsa_import), VNR_FN(KEYMGMT_IMPORT_TYPES, rsa_key_types),                      \
            VNR_FN(KEYMGMT_EXPORT, rsa_export), VNR_FN(KEYMGMT_EXPORT_TYPES, rsa_key_types),                      \
            VNR_FN(KEYMGMT_DUP, rsa_dup), __VA_ARGS__ __VA_OPT__(, ){0, nullptr},                                 \
    }

}  // namespace

const VNR_DISPATCH vnr_rsa_keymgmt_functions[] = VNR_RSA_KEYMGMT_TABLE(RSA_FLAG_TYPE_RSA);
const VNR_DISPATCH vnr_rsa_pss_keymgmt_functions[] =
    VNR_RSA_KEYMGMT_TABLE(RSA_FLAG_TYPE_RSASSAPSS, VNR_FN(KEYMGMT_QUERY_OPERATION_NAME, rsa_pss_query_operation_name));

// The RSA key backend: an RSA record to and from typed parameters (the
// names of the RSA key manager), the PSS restriction record to and from
// parameters, duplication by selection, and the RSASSA-PSS parameters of a
// key's algorithm identifier (RFC 4055 section 3.1, RFC 8017 appendix
// A.2.3).
//
// Variable time: the secret components are moved and copied, never
// computed with here, except by the CRT derivations of key generation,
// which run on the constant-time paths.

#include "internal/rsa_backend.h"

#include "dravik/rsa_padding.h"
#include "dravik/crypto_str.h"
#include "dravik/evp_pkey.h"
#include "internal/evp_pkey.h"
#include "internal/bn_native.h"
#include "internal/handle.h"
#include "internal/param_build_set.h"
#include "internal/param_names.h"
#include "internal/scope_exit.h"
#include "internal/x509_algor.h"
#include "rsa_keys_local.h"

using namespace vnr_rsa;

namespace {

// The names of the primes, CRT exponents and coefficients, in the order of
// the record (p, q, then the further primes).
constexpr const char *kFactorNames[] = {"rsa-factor1", "rsa-factor2", "rsa-factor3", "rsa-factor4",
                                        "rsa-factor5", "rsa-factor6", "rsa-factor7", "rsa-factor8",
                                        "rsa-factor9", "rsa-factor10", nullptr};
constexpr const char *kExponentNames[] = {"rsa-exponent1", "rsa-exponent2", "rsa-exponent3", "rsa-exponent4",
                                          "rsa-exponent5", "rsa-exponent6", "rsa-exponent7", "rsa-exponent8",
                                          "rsa-exponent9", "rsa-exponent10", nullptr};
constexpr const char *kCoefficientNames[] = {"rsa-coefficient1", "rsa-coefficient2", "rsa-coefficient3",
                                             "rsa-coefficient4", "rsa-coefficient5", "rsa-coefficient6",
                                             "rsa-coefficient7", "rsa-coefficient8", "rsa-coefficient9", nullptr};

constexpr int kNidSha1 = 64;
constexpr int kNidMgf1 = 911;
constexpr int kDefaultSaltLen = 20;

using Stack = vnr::handle<VELNOR_SK, VELNOR_sk_destroy>;
using SecretStack = vnr::handle<VELNOR_SK, bn_stack_free>;
using Bn = vnr::handle<BIGNUM, BN_free>;
using SecretBn = vnr::handle<BIGNUM, BN_clear_free>;
using PssParams = vnr::handle<RSA_PSS_PARAMS, RSA_PSS_PARAMS_free>;
using Algor = vnr::handle<X509_ALGOR, X509_ALGOR_free>;
using Md = vnr::handle<EVP_MD, EVP_MD_free>;

// A component's number: an unsigned integer record is read in one pass
// (vnr_bn_native_magnitude_to_bn), any other through VNR_PARAM_get_BN,
// which also gives the reasons of the records that do not read.
bool read_bn(const VNR_PARAM *p, BIGNUM **v) {
    if (!p->data || p->data_type != VNR_PARAM_UNSIGNED_INTEGER) return VNR_PARAM_get_BN(p, v) != 0;
    *v = vnr_bn_native_magnitude_to_bn(static_cast<const unsigned char *>(p->data), p->data_size, nullptr);
    if (!*v) VNR_RAISE_RETURN(ERR_LIB_CRYPTO, ERR_R_BN_LIB, false);
    return true;
}

// Reads the present records of a list (picked in table order) into sk as
// secret numbers.  1, or 0 when a present value does not read.
int collect(const VNR_PARAM *const *picked, int count, VELNOR_SK *sk) {
    for (int i = 0; i < count; i++) {
        const VNR_PARAM *p = picked[i];
        if (!p) continue;
        BIGNUM *v = nullptr;
        if (!read_bn(p, &v)) return 0;
        BN_set_flags(v, BN_FLG_CONSTTIME);
        if (!VELNOR_sk_append(sk, v)) {
            BN_clear_free(v);
            return 0;
        }
    }
    return 1;
}

// The names an import reads, found in one walk over the parameters: n, e,
// d, "rsa-derive-from-pq", then the factor, exponent and coefficient lists.
constexpr int kNumFactors = 10, kNumExponents = 10, kNumCoefficients = 9;
constexpr int kAtFactors = 4, kAtExponents = kAtFactors + kNumFactors, kAtCoefficients = kAtExponents + kNumExponents,
              kNumImportIds = kAtCoefficients + kNumCoefficients;

struct ImportIds {
    int v[kNumImportIds];
};

consteval ImportIds import_ids() {
    ImportIds ids{};
    ids.v[0] = vnr::param_id("n");
    ids.v[1] = vnr::param_id("e");
    ids.v[2] = vnr::param_id("d");
    ids.v[3] = vnr::param_id("rsa-derive-from-pq");
    for (int i = 0; i < kNumFactors; i++) ids.v[kAtFactors + i] = vnr::param_id(kFactorNames[i]);
    for (int i = 0; i < kNumExponents; i++) ids.v[kAtExponents + i] = vnr::param_id(kExponentNames[i]);
    for (int i = 0; i < kNumCoefficients; i++) ids.v[kAtCoefficients + i] = vnr::param_id(kCoefficientNames[i]);
    return ids;
}

// Whether params names any key component: a query of none (the size
// queries) needs no look-up of every component name.
bool names_a_component(const VNR_PARAM params[]) {
    constexpr ImportIds kIds = import_ids();
    for (const VNR_PARAM *p = params; p && p->key; ++p) {
        const int id = VNR_PARAM_name_index(p->key);
        if (id < 0) continue;
        for (int i = 0; i < kNumImportIds; i++)
            if (kIds.v[i] == id) return true;
    }
    return false;
}

// A digest name of a PSS restriction parameter: a UTF-8 string, or a
// pointer to one.
bool read_name(const VNR_PARAM *p, const char **name) {
    return VNR_PARAM_get_utf8_string_ptr(p, name) || VNR_PARAM_get_utf8_ptr(p, name);
}

// The id of a fetched restriction digest (one of the OAEP/PSS digests).
int fetch_digest_nid(VNR_LIB_CTX *libctx, const VNR_PARAM *p, const char *propq, int *nid) {
    const char *name = nullptr;
    if (!read_name(p, &name)) return 0;
    Md md(EVP_MD_fetch(libctx, name, propq));
    if (!md) return 0;
    *nid = vnr_rsa_oaeppss_md2nid(md.get());
    return 1;
}

BIGNUM *dup_like(const BIGNUM *v) {
    if (!v) return nullptr;
    BIGNUM *c = BN_get_flags(v, BN_FLG_SECURE) ? BN_secure_new() : BN_new();
    if (c && !BN_copy(c, v)) {
        BN_clear_free(c);
        return nullptr;
    }
    if (c && BN_get_flags(v, BN_FLG_CONSTTIME)) BN_set_flags(c, BN_FLG_CONSTTIME);
    return c;
}

// Copies *from into *to when present; false when the copy fails.
bool copy_part(BIGNUM **to, const BIGNUM *from) {
    if (!from) return true;
    *to = dup_like(from);
    return *to != nullptr;
}

// The names of the PSS restrictions, read by themselves or after the
// import names in one walk.
constexpr int kNumPssIds = 5;
constexpr int kPssIds[kNumPssIds] = {vnr::param_id("properties"), vnr::param_id("digest"), vnr::param_id("mgf"),
                                     vnr::param_id("mgf1-digest"), vnr::param_id("saltlen")};

static_assert(kNumImportIds + kNumPssIds == VNR_RSA_NUM_PICKED);

struct CombinedIds {
    int v[VNR_RSA_NUM_PICKED];
};

consteval CombinedIds combined_ids() {
    CombinedIds ids{};
    const ImportIds imp = import_ids();
    for (int i = 0; i < kNumImportIds; i++) ids.v[i] = imp.v[i];
    for (int i = 0; i < kNumPssIds; i++) ids.v[kNumImportIds + i] = kPssIds[i];
    return ids;
}

// The slot of each listed parameter name in combined_ids() order, -1 for
// the names an import does not read: a record finds its slot by its name's
// number alone, without a search of the id list.
constexpr int kNumNames = static_cast<int>(sizeof(vnr::param_names::kList) / sizeof(vnr::param_names::kList[0]));

struct PickSlots {
    signed char v[kNumNames];
};

consteval PickSlots pick_slots() {
    PickSlots slots{};
    for (int i = 0; i < kNumNames; i++) slots.v[i] = -1;
    const CombinedIds ids = combined_ids();
    for (int i = 0; i < VNR_RSA_NUM_PICKED; i++) slots.v[ids.v[i]] = static_cast<signed char>(i);
    return slots;
}

static_assert(VNR_RSA_NUM_PICKED < 64);

// The bit of a slot in a set of picked slots, and the slots of the import
// names.
constexpr uint64_t slot_bit(int slot) { return uint64_t{1} << slot; }
constexpr uint64_t kImportSlots = slot_bit(kNumImportIds) - 1;

// The slots of a two-prime key given in full: n, e, d, both primes, both
// CRT exponents and the coefficient.
constexpr uint64_t kWholeTwoPrime = slot_bit(0) | slot_bit(1) | slot_bit(2) | slot_bit(kAtFactors) |
                                    slot_bit(kAtFactors + 1) | slot_bit(kAtExponents) | slot_bit(kAtExponents + 1) |
                                    slot_bit(kAtCoefficients);

// The picked records of the slots first to first + count - 1 into out,
// null for the slots not found.
void unpack(const VNR_RSA_PICKED *picked, int first, int count, const VNR_PARAM **out) {
    for (int i = 0; i < count; i++)
        out[i] = (picked->present & slot_bit(first + i)) ? picked->found[first + i] : nullptr;
}

// The set of the present import slots of records picked in import_ids() order.
uint64_t present_slots(const VNR_PARAM *const *found) {
    uint64_t present = 0;
    for (int i = 0; i < kNumImportIds; i++)
        if (found[i]) present |= slot_bit(i);
    return present;
}

int import_private(RSA *rsa, const VNR_PARAM *const *picked, int derive);
int import_whole_two_prime(RSA *rsa, const VNR_PARAM *const *found, uint64_t present, int include_private);
int from_picked(RSA *rsa, const VNR_PARAM *const *found, int include_private);
int pss_from_picked(RSA_PSS_SETTINGS *pss, int *defaults_set, const VNR_PARAM *const *found, VNR_LIB_CTX *libctx);

}  // namespace

int vnr_rsa_todata(RSA *rsa, VNR_PARAM_BLD *bld, VNR_PARAM params[], int include_private) {
    if (!bld && !names_a_component(params)) return 1;
    Stack primes(VELNOR_sk_create_empty()), exps(VELNOR_sk_create_empty()), coeffs(VELNOR_sk_create_empty());
    if (!primes || !exps || !coeffs || !vnr_rsa_get0_all_params(rsa, primes.get(), exps.get(), coeffs.get()))
        return 0;
    if (!vnr_param_build_set_bn(bld, params, "n", rsa->n) || !vnr_param_build_set_bn(bld, params, "e", rsa->e))
        return 0;
    if (!include_private || !rsa->d) return 1;
    return vnr_param_build_set_bn(bld, params, "d", rsa->d) &&
           vnr_param_build_set_bn_list(bld, params, kFactorNames, primes.get()) &&
           vnr_param_build_set_bn_list(bld, params, kExponentNames, exps.get()) &&
           vnr_param_build_set_bn_list(bld, params, kCoefficientNames, coeffs.get());
}

int vnr_rsa_fromdata(RSA *rsa, const VNR_PARAM params[], int include_private) {
    constexpr ImportIds kIds = import_ids();
    const VNR_PARAM *found[kNumImportIds];
    vnr::param_pick(params, kIds.v, found);
    const uint64_t present = present_slots(found);
    const int whole = import_whole_two_prime(rsa, found, present, include_private);
    return whole >= 0 ? whole : from_picked(rsa, found, include_private);
}

namespace {

// The number k of a list entry's suffix: "1" to "max" written without a
// leading zero and nothing after it, else 0.
int entry_number(const char *s, int max) {
    if (s[0] < '1' || s[0] > '9') return 0;
    int k = s[0] - '0';
    if (s[1] != '\0') {
        if (s[1] < '0' || s[1] > '9' || s[2] != '\0') return 0;
        k = 10 * k + (s[1] - '0');
    }
    return k <= max ? k : 0;
}

// Whether s starts with the text of lit (compared a character at a time:
// s ends at its NUL, which no literal character matches).
template <size_t N>
bool starts_with(const char *s, const char (&lit)[N]) {
    for (size_t i = 0; i + 1 < N; i++)
        if (s[i] != lit[i]) return false;
    return true;
}

// The slot of a key in combined_ids() order, -1 for a name the import
// does not read.  The names of the key components ("n", "e", "d" and the
// numbered "rsa-" lists) are matched here directly; every other key goes
// through the name's number.
int import_slot(const char *key) {
    static constexpr PickSlots kSlots = pick_slots();
    if (key[0] != '\0' && key[1] == '\0') {
        switch (key[0]) {
        case 'n': return 0;
        case 'e': return 1;
        case 'd': return 2;
        default: break;
        }
    } else if (starts_with(key, "rsa-")) {
        const char *rest = key + 4;
        int k = 0;
        if (starts_with(rest, "factor") && (k = entry_number(rest + 6, kNumFactors)) > 0)
            return kAtFactors + k - 1;
        if (starts_with(rest, "exponent") && (k = entry_number(rest + 8, kNumExponents)) > 0)
            return kAtExponents + k - 1;
        if (starts_with(rest, "coefficient") && (k = entry_number(rest + 11, kNumCoefficients)) > 0)
            return kAtCoefficients + k - 1;
    }
    const int id = VNR_PARAM_name_index(key);
    return id < 0 || id >= kNumNames ? -1 : kSlots.v[id];
}

// Whether name is prefix followed by the decimal k (1 to 99).
consteval bool names_entry(const char *name, const char *prefix, int k) {
    while (*prefix != '\0')
        if (*name++ != *prefix++) return false;
    if (k >= 10 && *name++ != static_cast<char>('0' + k / 10)) return false;
    return name[0] == static_cast<char>('0' + k % 10) && name[1] == '\0';
}

// The direct matches agree with the names' numbers and the lists' names.
consteval bool import_slots_agree() {
    for (int i = 0; i < kNumFactors; i++)
        if (!names_entry(kFactorNames[i], "rsa-factor", i + 1)) return false;
    for (int i = 0; i < kNumExponents; i++)
        if (!names_entry(kExponentNames[i], "rsa-exponent", i + 1)) return false;
    for (int i = 0; i < kNumCoefficients; i++)
        if (!names_entry(kCoefficientNames[i], "rsa-coefficient", i + 1)) return false;
    const ImportIds ids = import_ids();
    const PickSlots slots = pick_slots();
    for (int i = 0; i < kNumImportIds; i++)
        if (slots.v[ids.v[i]] != i) return false;
    return ids.v[0] == vnr::param_id("n") && ids.v[1] == vnr::param_id("e") && ids.v[2] == vnr::param_id("d");
}
static_assert(import_slots_agree());

}  // namespace

// As vnr::param_pick with combined_ids(): the first record of each name.
void vnr_rsa_import_pick(const VNR_PARAM params[], VNR_RSA_PICKED *picked) {
    uint64_t present = 0;
    for (const VNR_PARAM *p = params; p && p->key; ++p) {
        const int slot = import_slot(p->key);
        if (slot < 0 || (present & slot_bit(slot))) continue;
        present |= slot_bit(slot);
        picked->found[slot] = p;
    }
    picked->present = present;
}

int vnr_rsa_fromdata_picked(RSA *rsa, const VNR_RSA_PICKED *picked, int include_private) {
    const uint64_t present = picked->present & kImportSlots;
    // The whole two-prime key reads only its eight slots, all found.
    const int whole = import_whole_two_prime(rsa, picked->found, present, include_private);
    if (whole >= 0) return whole;
    const VNR_PARAM *found[kNumImportIds];
    unpack(picked, 0, kNumImportIds, found);
    return from_picked(rsa, found, include_private);
}

int vnr_rsa_pss_settings_fromdata_picked(RSA_PSS_SETTINGS *pss, int *defaults_set, const VNR_RSA_PICKED *picked,
                                         VNR_LIB_CTX *libctx) {
    const VNR_PARAM *found[kNumPssIds];
    unpack(picked, kNumImportIds, kNumPssIds, found);
    return pss_from_picked(pss, defaults_set, found, libctx);
}

namespace {

// The two-prime key given in full (n, e, d, p, q, both CRT exponents and
// the coefficient, nothing further, no derivation asked for), each value
// an unsigned integer record, into an empty record's own numbers
// (vnr_rsa_set0_parts_from_native: one allocation for the eight), and the
// import's last check (vnr_rsa_factors_fit).  -1 when the import is public or the
// key or the record is of another shape (nothing read), else 1 or 0.
// present is the set of the import slots found.
int import_whole_two_prime(RSA *rsa, const VNR_PARAM *const *found, uint64_t present, int include_private) {
    if (!include_private || present != kWholeTwoPrime) return -1;
    const VNR_PARAM *const parts[8] = {found[0],
                                       found[1],
                                       found[2],
                                       found[kAtFactors],
                                       found[kAtFactors + 1],
                                       found[kAtExponents],
                                       found[kAtExponents + 1],
                                       found[kAtCoefficients]};
    const unsigned char *src[8];
    size_t len[8];
    for (int i = 0; i < 8; i++) {
        const VNR_PARAM *p = parts[i];
        if (!p->data || p->data_type != VNR_PARAM_UNSIGNED_INTEGER) return -1;
        src[i] = static_cast<const unsigned char *>(p->data);
        len[i] = p->data_size;
    }
    const int ok = vnr_rsa_set0_parts_from_native(rsa, src, len);
    if (ok <= 0) return ok;
    rsa->version = RSA_ASN1_VERSION_DEFAULT;
    rsa->dirty_cnt++;
    return vnr_rsa_factors_fit(rsa);
}

// The key from the records picked in import_ids() order, where
// import_whole_two_prime did not take them.
int from_picked(RSA *rsa, const VNR_PARAM *const *found, int include_private) {
    const VNR_PARAM *pn = found[0], *pe = found[1], *pd = found[2], *pderive = found[3];
    Bn n, e;
    SecretBn d;
    {
        BIGNUM *vn = nullptr, *ve = nullptr;
        const bool ok_n = pn && read_bn(pn, &vn);
        n.reset(vn);
        const bool ok_e = pe && read_bn(pe, &ve);
        e.reset(ve);
        if (!ok_n || !ok_e) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    }
    int derive = 0;
    if (include_private) {
        if (pderive && !VNR_PARAM_get_int(pderive, &derive)) return 0;
        if (pd) {
            BIGNUM *vd = nullptr;
            const bool ok = read_bn(pd, &vd);
            d.reset(vd);
            if (!ok) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
        }
        if (derive && (!found[kAtFactors] || !found[kAtFactors + 1])) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
    }
    if (!RSA_set0_key(rsa, n.get(), e.get(), d.get())) return 0;
    n.release();
    e.release();
    d.release();
    if (include_private && rsa->d && !import_private(rsa, found, derive)) return 0;
    return vnr_rsa_factors_fit(rsa);
}

}  // namespace

namespace {

// The primes, exponents and coefficients of a key with d (none is read
// without d): given as they are, or the CRT values derived from the primes.
// The two-prime key given in full (p, q, both CRT exponents and the
// coefficient, nothing further) into a record with no further primes: the
// values go straight to the record, as vnr_rsa_set0_all_params would put
// them, without the lists.  -1 when the key is of another shape (nothing
// read), else 1 or 0.
int import_two_primes(RSA *rsa, const VNR_PARAM *const *picked) {
    if (rsa->prime_infos) return -1;
    const VNR_PARAM *const *f = picked + kAtFactors, *const *x = picked + kAtExponents,
                           *const *c = picked + kAtCoefficients;
    if (!f[0] || !f[1] || !x[0] || !x[1] || !c[0]) return -1;
    for (int i = 2; i < kNumFactors; i++)
        if (f[i]) return -1;
    for (int i = 2; i < kNumExponents; i++)
        if (x[i]) return -1;
    for (int i = 1; i < kNumCoefficients; i++)
        if (c[i]) return -1;
    SecretBn v[5];
    const VNR_PARAM *const src[5] = {f[0], f[1], x[0], x[1], c[0]};
    for (int i = 0; i < 5; i++) {
        BIGNUM *b = nullptr;
        const bool ok = read_bn(src[i], &b);
        v[i].reset(b);
        if (!ok) return 0;
    }
    // Both setters take non-null values and mark them constant-time.
    RSA_set0_factors(rsa, v[0].release(), v[1].release());
    RSA_set0_crt_params(rsa, v[2].release(), v[3].release(), v[4].release());
    rsa->version = RSA_ASN1_VERSION_DEFAULT;
    rsa->dirty_cnt++;
    return 1;
}

int import_private(RSA *rsa, const VNR_PARAM *const *picked, int derive) {
    if (!derive) {
        const int two = import_two_primes(rsa, picked);
        if (two >= 0) return two;
    }
    SecretStack factors(VELNOR_sk_create_empty()), exps(VELNOR_sk_create_empty()),
        coeffs(VELNOR_sk_create_empty());
    if (!factors || !exps || !coeffs || !collect(picked + kAtFactors, kNumFactors, factors.get()) ||
        !collect(picked + kAtExponents, kNumExponents, exps.get()) ||
        !collect(picked + kAtCoefficients, kNumCoefficients, coeffs.get()))
        return 0;
    const int nprimes = VELNOR_sk_count(factors.get());
    if (derive && VELNOR_sk_count(exps.get()) == 0 && VELNOR_sk_count(coeffs.get()) == 0) {
        if (nprimes < 2) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_PASSED_NULL_PARAMETER, 0);
        if (nprimes == 2) {
            BIGNUM *p = bn_at(factors.get(), 0), *q = bn_at(factors.get(), 1);
            if (!RSA_set0_factors(rsa, p, q)) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, 0);
            VELNOR_sk_take_first(factors.get());
            VELNOR_sk_take_first(factors.get());
            vnr::handle<BN_CTX, BN_CTX_free> ctx(BN_CTX_new_ex(rsa->libctx));
            if (!ctx || vnr_rsa_sp800_56b_derive_params_from_pq(rsa, RSA_bits(rsa), nullptr, ctx.get()) != 1)
                VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, 0);
        } else {
            if (!vnr_rsa_multiprime_derive(rsa, RSA_bits(rsa), nprimes, rsa->e, factors.get(), exps.get(),
                                           coeffs.get()) ||
                !vnr_rsa_set0_all_params(rsa, factors.get(), exps.get(), coeffs.get()))
                VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR, 0);
        }
    } else if (nprimes > 0) {
        if (!vnr_rsa_set0_all_params(rsa, factors.get(), exps.get(), coeffs.get())) return 0;
    }
    const int left_f = VELNOR_sk_count(factors.get()), left_e = VELNOR_sk_count(exps.get()),
              left_c = VELNOR_sk_count(coeffs.get());
    if (left_f || left_e || left_c) {
        VNR_RAISE_DATA(ERR_LIB_RSA, ERR_R_INTERNAL_ERROR,
                       "There are %d, %d, %d elements left on our factors, exps, coeffs stacks\n", left_f, left_e,
                       left_c);
        return 0;
    }
    return 1;
}

}  // namespace

int vnr_rsa_pss_settings_todata(const RSA_PSS_SETTINGS *pss, VNR_PARAM_BLD *bld, VNR_PARAM params[]) {
    if (!pss || vnr_rsa_pss_settings_is_unrestricted(pss)) return 1;
    const int hash = vnr_rsa_pss_settings_hashalg(pss), mgf = vnr_rsa_pss_settings_maskgenalg(pss),
              mgf1 = vnr_rsa_pss_settings_maskgenhashalg(pss), saltlen = vnr_rsa_pss_settings_saltlen(pss);
    if (hash != kNidSha1) {
        const char *name = vnr_rsa_oaeppss_nid2name(hash);
        if (!name || !vnr_param_build_set_utf8_string(bld, params, "digest", name)) return 0;
    }
    if (mgf != kNidMgf1) {
        const char *name = vnr_rsa_mgf_nid2name(mgf);
        if (!name || !vnr_param_build_set_utf8_string(bld, params, "mgf", name)) return 0;
    }
    if (mgf1 != kNidSha1) {
        const char *name = vnr_rsa_oaeppss_nid2name(mgf1);
        if (!name || !vnr_param_build_set_utf8_string(bld, params, "mgf1-digest", name)) return 0;
    }
    // Always: a receiver must not take the key for unrestricted.
    return vnr_param_build_set_int(bld, params, "saltlen", saltlen);
}

int vnr_rsa_pss_settings_fromdata(RSA_PSS_SETTINGS *pss, int *defaults_set, const VNR_PARAM params[],
                                  VNR_LIB_CTX *libctx) {
    const VNR_PARAM *found[kNumPssIds];
    vnr::param_pick(params, kPssIds, found);
    return pss_from_picked(pss, defaults_set, found, libctx);
}

namespace {

// The restrictions from the records picked in kPssIds order.
int pss_from_picked(RSA_PSS_SETTINGS *pss, int *defaults_set, const VNR_PARAM *const *found, VNR_LIB_CTX *libctx) {
    const VNR_PARAM *pprops = found[0], *pmd = found[1], *pmgf = found[2], *pmgf1 = found[3], *psalt = found[4];
    const char *propq = nullptr;
    if (pprops && pprops->data_type == VNR_PARAM_UTF8_STRING) propq = static_cast<const char *>(pprops->data);
    if (!*defaults_set && (pmd || pmgf || pmgf1 || psalt)) {
        if (!vnr_rsa_pss_settings_set_defaults(pss)) return 0;
        *defaults_set = 1;
    }
    if (pmgf) {
        const char *name = nullptr;
        if (!read_name(pmgf, &name) || VELNOR_compare_nocase(name, vnr_rsa_mgf_nid2name(kNidMgf1)) != 0)
            VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_UNSUPPORTED_MASK_ALGORITHM, 0);
    }
    int nid = 0;
    if (pmd && (!fetch_digest_nid(libctx, pmd, propq, &nid) || !vnr_rsa_pss_settings_set_hashalg(pss, nid)))
        return 0;
    if (pmgf1 &&
        (!fetch_digest_nid(libctx, pmgf1, propq, &nid) || !vnr_rsa_pss_settings_set_maskgenhashalg(pss, nid)))
        return 0;
    if (psalt) {
        int saltlen = 0;
        if (!VNR_PARAM_get_int(psalt, &saltlen) || !vnr_rsa_pss_settings_set_saltlen(pss, saltlen)) return 0;
    }
    return 1;
}

}  // namespace

RSA *vnr_rsa_dup(const RSA *rsa, int selection) {
    if (vnr_rsa_is_foreign(rsa)) return nullptr;
    vnr::handle<RSA, RSA_free> dupkey(vnr_rsa_new_with_ctx(rsa->libctx));
    if (!dupkey) return nullptr;
    RSA *d = dupkey.get();
    if ((selection & VNR_KEYMGMT_SELECT_KEYPAIR) != 0) {
        if (!copy_part(&d->n, rsa->n) || !copy_part(&d->e, rsa->e)) return nullptr;
    }
    const bool priv = (selection & VNR_KEYMGMT_SELECT_PRIVATE_KEY) != 0;
    if (priv) {
        if (!copy_part(&d->d, rsa->d) || !copy_part(&d->p, rsa->p) || !copy_part(&d->q, rsa->q) ||
            !copy_part(&d->dmp1, rsa->dmp1) || !copy_part(&d->dmq1, rsa->dmq1) || !copy_part(&d->iqmp, rsa->iqmp))
            return nullptr;
    }
    d->version = rsa->version;
    d->flags = rsa->flags;
    d->pss_params = rsa->pss_params;
    if (priv && further_primes(rsa) > 0) {
        d->prime_infos = VELNOR_sk_create_reserved(nullptr, further_primes(rsa));
        if (!d->prime_infos) return nullptr;
        for (int i = 0; i < further_primes(rsa); i++) {
            const RSA_PRIME_INFO *from = prime_info_at(rsa, i);
            RSA_PRIME_INFO *to = vnr_rsa_multip_info_new();
            if (!to) return nullptr;
            if (!BN_copy(to->r, from->r) || !BN_copy(to->d, from->d) || !BN_copy(to->t, from->t) ||
                !VELNOR_sk_append(d->prime_infos, to)) {
                vnr_rsa_multip_info_free(to);
                return nullptr;
            }
            for (BIGNUM *b : {to->r, to->d, to->t}) BN_set_flags(b, BN_FLG_CONSTTIME);
        }
        if (!vnr_rsa_multip_calc_product(d)) return nullptr;
    }
    if (rsa->pss) {
        d->pss = RSA_PSS_PARAMS_dup(rsa->pss);
        if (!d->pss) return nullptr;
        if (rsa->pss->maskGenAlgorithm) {
            d->pss->maskHash = vnr_x509_algor_decode_mgf1(d->pss->maskGenAlgorithm);
            if (!d->pss->maskHash) return nullptr;
        }
    }
    if (!CRYPTO_copy_extra_data(CRYPTO_EXTRA_INDEX_RSA, &d->ex_data, &rsa->ex_data)) return nullptr;
    return dupkey.release();
}

RSA_PSS_PARAMS *vnr_rsa_pss_decode(const X509_ALGOR *alg) {
    PssParams pss(static_cast<RSA_PSS_PARAMS *>(ASN1_TYPE_unpack_seq(RSA_PSS_PARAMS_item(), alg->parameter)));
    if (!pss) return nullptr;
    if (pss->maskGenAlgorithm) {
        pss->maskHash = vnr_x509_algor_decode_mgf1(pss->maskGenAlgorithm);
        if (!pss->maskHash) return nullptr;
    }
    return pss.release();
}

int vnr_rsa_pss_get_param_unverified(const RSA_PSS_PARAMS *pss, const EVP_MD **pmd, const EVP_MD **pmgf1md,
                                     int *psaltlen, int *ptrailerField) {
    if (!pss) return 0;
    *pmd = vnr_x509_algor_get_md(pss->hashAlgorithm);
    if (!*pmd) return 0;
    *pmgf1md = vnr_x509_algor_get_md(pss->maskHash);
    if (!*pmgf1md) return 0;
    *psaltlen = kDefaultSaltLen;
    if (pss->saltLength) *psaltlen = int(ASN1_INTEGER_to_long(pss->saltLength));
    *ptrailerField = 1;
    if (pss->trailerField) *ptrailerField = int(ASN1_INTEGER_to_long(pss->trailerField));
    return 1;
}

int vnr_rsa_pss_get_param(const RSA_PSS_PARAMS *pss, const EVP_MD **pmd, const EVP_MD **pmgf1md, int *psaltlen) {
    int trailer = 0;
    if (!vnr_rsa_pss_get_param_unverified(pss, pmd, pmgf1md, psaltlen, &trailer)) return 0;
    if (*psaltlen < 0) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_SALT_LENGTH, 0);
    if (trailer != 1) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_TRAILER, 0);
    return 1;
}

RSA_PSS_PARAMS *vnr_rsa_pss_params_create(const EVP_MD *sigmd, const EVP_MD *mgf1md, int saltlen) {
    PssParams pss(RSA_PSS_PARAMS_new());
    if (!pss) return nullptr;
    if (saltlen != kDefaultSaltLen) {
        pss->saltLength = ASN1_INTEGER_new();
        if (!pss->saltLength || !ASN1_INTEGER_assign_long(pss->saltLength, saltlen)) return nullptr;
    }
    if (!vnr_x509_algor_create_for_md(&pss->hashAlgorithm, sigmd)) return nullptr;
    if (!mgf1md) mgf1md = sigmd;
    if (!vnr_x509_algor_build_mgf1(&pss->maskGenAlgorithm, mgf1md)) return nullptr;
    if (!vnr_x509_algor_create_for_md(&pss->maskHash, mgf1md)) return nullptr;
    return pss.release();
}

int vnr_rsa_param_decode(RSA *rsa, const X509_ALGOR *alg) {
    if (OBJ_object2nid(alg->algorithm) != EVP_PKEY_RSA_PSS || !alg->parameter) return 1;
    if (alg->parameter->type != V_ASN1_SEQUENCE) VNR_RAISE_RETURN(ERR_LIB_RSA, RSA_R_INVALID_PSS_PARAMETERS, 0);
    RSA_PSS_PARAMS *pss = vnr_rsa_pss_decode(alg);
    if (!pss) return 0;
    RSA_PSS_PARAMS_free(rsa->pss);
    rsa->pss = pss;
    const EVP_MD *md = nullptr, *mgf1md = nullptr;
    int saltlen = 0, trailer = 0;
    if (!vnr_rsa_pss_get_param_unverified(pss, &md, &mgf1md, &saltlen, &trailer)) return 0;
    RSA_PSS_SETTINGS *s = &rsa->pss_params;
    return vnr_rsa_pss_settings_set_defaults(s) && vnr_rsa_pss_settings_set_hashalg(s, EVP_MD_get_type(md)) &&
           vnr_rsa_pss_settings_set_maskgenhashalg(s, EVP_MD_get_type(mgf1md)) &&
           vnr_rsa_pss_settings_set_saltlen(s, saltlen) && vnr_rsa_pss_settings_set_trailerfield(s, trailer);
}

int vnr_rsa_algorithm_apply(RSA *rsa, const X509_ALGOR *alg, int id) {
    if (!vnr_rsa_param_decode(rsa, alg)) return 0;
    RSA_clear_flags(rsa, RSA_FLAG_TYPE_MASK);
    if (id == EVP_PKEY_RSA) RSA_set_flags(rsa, RSA_FLAG_TYPE_RSA);
    else if (id == EVP_PKEY_RSA_PSS) RSA_set_flags(rsa, RSA_FLAG_TYPE_RSASSAPSS);
    return 1;
}

// No private component longer than n (the last step of every import, and of
// the key ASN.1 methods' private-key decodes).
int vnr_rsa_factors_fit(RSA *rsa) {
    if (vnr_rsa_check_factors(rsa)) return 1;
    VNR_RAISE_DATA(ERR_LIB_RSA, RSA_R_INVALID_KEYPAIR, "%s", "RSA factors/exponents are too big for for n-modulus\n");
    return 0;
}

RSA *vnr_rsa_key_from_pkcs8(const PKCS8_PRIV_KEY_INFO *p8inf, VNR_LIB_CTX *, const char *) {
    const unsigned char *p = nullptr;
    int pklen = 0;
    const X509_ALGOR *alg = nullptr;
    if (!PKCS8_pkey_get_fields(nullptr, &p, &pklen, &alg, p8inf)) return nullptr;
    vnr::handle<RSA, RSA_free> rsa(d2i_RSAPrivateKey(nullptr, &p, pklen));
    if (!rsa) VNR_RAISE_RETURN(ERR_LIB_RSA, ERR_R_RSA_LIB, nullptr);
    if (!vnr_rsa_algorithm_apply(rsa.get(), alg, OBJ_object2nid(alg->algorithm))) return nullptr;
    return rsa.release();
}

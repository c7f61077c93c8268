// What the DH, DHX and DSA key managers share over their finite-field
// records: the possible selections (private, public, domain), has and match
// over (p, g, pub, priv), the import and export descriptor lists by
// selection, the FIPS 186 generation settings (seed, gindex, pcounter,
// hindex, qbits, digest) with what they write into a new key's domain
// parameters, the progress adapter of parameter generation and load.
#pragma once

#include "kmgmt_common.h"

#include "dravik/bn.h"
#include "dravik/evp.h"
#include "internal/callback.h"
#include "internal/err.h"
#include "internal/ffc.h"
#include "internal/mem.h"
#include "internal/param_desc.h"

#include <climits>
#include <cstring>

namespace vnr_ffc_kmgmt {

using namespace vnr_kmgmt;

// Private key, public key and domain parameters.
constexpr int kPossible = kKeyPair | kDomain;

// The check type of validate that asks for the quick domain check.
constexpr int kQuickCheck = 1;

// The end of a list.
constexpr VNR_PARAM kEndDesc = {nullptr, 0, nullptr, 0, 0};

// ---- parameter descriptors ----------------------------------------------------------

// The lists the families' tables feed.
constexpr unsigned int kDhList = 1;     // DH and DHX keys' gettable list; DH generation
constexpr unsigned int kDhxList = 2;    // DHX generation
constexpr unsigned int kDsaList = 4;    // DSA keys' gettable list; DSA generation
constexpr unsigned int kDhSetList = 8;  // DH and DHX keys' settable list
constexpr unsigned int kDhDomIo = 16;   // DH and DHX domains' import and export list
constexpr unsigned int kDsaDomIo = 32;  // DSA domains' import and export list
constexpr unsigned int kKeyIo = 64;     // the values' import and export list
constexpr unsigned int kDomIo = kDhDomIo | kDsaDomIo;

// What the keys answer (the domain through vnr_ffc_params_todata, which
// always writes the three validation flags, the values through the
// family's key_todata) and take.
enum class key_p {
    bits, security_bits, max_size, default_digest, encoded_pub_key, p, q, g, j, gindex, pcounter, hindex,
    priv_len, seed, group, validate_pq, validate_g, validate_legacy, pub, priv, n_
};
inline constexpr vnr::param_desc<key_p> kKeyParams[] = {
    vnr::pd(key_p::bits, "bits", VNR_PARAM_INTEGER, kDhList | kDsaList),
    vnr::pd(key_p::security_bits, "security-bits", VNR_PARAM_INTEGER, kDhList | kDsaList),
    vnr::pd(key_p::max_size, "max-size", VNR_PARAM_INTEGER, kDhList | kDsaList),
    vnr::pd(key_p::default_digest, "default-digest", VNR_PARAM_UTF8_STRING, kDsaList),
    vnr::pd(key_p::encoded_pub_key, "encoded-pub-key", VNR_PARAM_OCTET_STRING, kDhList | kDhSetList),
    vnr::pd(key_p::p, "p", VNR_PARAM_UNSIGNED_INTEGER, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::q, "q", VNR_PARAM_UNSIGNED_INTEGER, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::g, "g", VNR_PARAM_UNSIGNED_INTEGER, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::j, "j", VNR_PARAM_UNSIGNED_INTEGER, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::gindex, "gindex", VNR_PARAM_INTEGER, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::pcounter, "pcounter", VNR_PARAM_INTEGER, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::hindex, "hindex", VNR_PARAM_INTEGER, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::priv_len, "priv_len", VNR_PARAM_INTEGER, kDhList | kDhDomIo),
    vnr::pd(key_p::seed, "seed", VNR_PARAM_OCTET_STRING, kDhList | kDsaList | kDomIo),
    vnr::pd(key_p::group, "group", VNR_PARAM_UTF8_STRING, kDhList | kDhDomIo),
    vnr::pd(key_p::validate_pq, "validate-pq", VNR_PARAM_INTEGER, kDhList | kDsaList),
    vnr::pd(key_p::validate_g, "validate-g", VNR_PARAM_INTEGER, kDhList | kDsaList),
    vnr::pd(key_p::validate_legacy, "validate-legacy", VNR_PARAM_INTEGER, kDhList | kDsaList),
    vnr::pd(key_p::pub, "pub", VNR_PARAM_UNSIGNED_INTEGER, kDhList | kDsaList | kKeyIo),
    vnr::pd(key_p::priv, "priv", VNR_PARAM_UNSIGNED_INTEGER, kDhList | kDsaList | kKeyIo),
};
static_assert(vnr::param_table_ok(kKeyParams));

// The generation settings of the three families: DH's list (kDhList) and
// DHX's (kDhxList) share the head, DHX and DSA (kDsaList) the FIPS 186
// settings.  Numbers are checked whole where they are set: the generators
// take an int, the generator index is one byte (FIPS 186-4 A.2.3) or -1
// for none, the counter -1 for none, h 0 for none, a private length a
// number of bits (0 for the default), a safe-prime generator at least 2.
enum class gen_p {
    type, group, priv_len, pbits, safeprime_generator, qbits, digest, properties, gindex, seed, pcounter, hindex, n_
};
inline constexpr vnr::param_desc<gen_p> kGenParams[] = {
    vnr::pd(gen_p::type, "type", VNR_PARAM_UTF8_STRING, kDhList | kDhxList | kDsaList),
    vnr::pd(gen_p::group, "group", VNR_PARAM_UTF8_STRING, kDhList | kDhxList),
    vnr::pd_range(gen_p::priv_len, "priv_len", VNR_PARAM_INTEGER, 0, INT_MAX, kDhList | kDhxList),
    vnr::pd_range(gen_p::pbits, "pbits", VNR_PARAM_UNSIGNED_INTEGER, 0, INT_MAX, kDhList | kDhxList | kDsaList),
    vnr::pd_range(gen_p::safeprime_generator, "safeprime-generator", VNR_PARAM_INTEGER, 2, INT_MAX, kDhList),
    vnr::pd_range(gen_p::qbits, "qbits", VNR_PARAM_UNSIGNED_INTEGER, 0, INT_MAX, kDhxList | kDsaList),
    vnr::pd(gen_p::digest, "digest", VNR_PARAM_UTF8_STRING, kDhxList | kDsaList),
    vnr::pd(gen_p::properties, "properties", VNR_PARAM_UTF8_STRING, kDhxList | kDsaList),
    vnr::pd_range(gen_p::gindex, "gindex", VNR_PARAM_INTEGER, -1, 255, kDhxList | kDsaList),
    vnr::pd(gen_p::seed, "seed", VNR_PARAM_OCTET_STRING, kDhxList | kDsaList),
    vnr::pd_range(gen_p::pcounter, "pcounter", VNR_PARAM_INTEGER, -1, INT_MAX, kDhxList | kDsaList),
    vnr::pd_range(gen_p::hindex, "hindex", VNR_PARAM_INTEGER, 0, INT_MAX, kDhxList | kDsaList),
};
static_assert(vnr::param_table_ok(kGenParams));

using gen_picked = decltype(vnr::pick(static_cast<const VNR_PARAM *>(nullptr), kGenParams));

// The parts of a key that has, match and export look at.
struct parts {
    const FFC_PARAMS *params;
    const BIGNUM *pub;
    const BIGNUM *priv;
};

// Nothing of the possible bits gives 1; else every selected part present
// (the domain needs p and g).
inline int has(const parts &k, int selection) {
    if ((selection & kPossible) == 0) return 1;
    if ((selection & kPublic) && !k.pub) return 0;
    if ((selection & kPrivate) && !k.priv) return 0;
    if ((selection & kDomain) && (!k.params->p || !k.params->g)) return 0;
    return 1;
}

// The public values when both exist, else the private values (private bit
// selected, both present), else no match; the domain with q ignored.
inline int match(const parts &a, const parts &b, int selection) {
    int ok = 1;
    if (selection & kKeyPair) {
        int key_checked = 0;
        if ((selection & kPublic) && a.pub && b.pub) {
            ok = ok && BN_cmp(a.pub, b.pub) == 0;
            key_checked = 1;
        }
        if (!key_checked && (selection & kPrivate) && a.priv && b.priv) {
            ok = ok && BN_cmp(a.priv, b.priv) == 0;
            key_checked = 1;
        }
        ok = ok && key_checked;
    }
    if (selection & kDomain) ok = ok && vnr_ffc_params_cmp(a.params, b.params, 1);
    return ok;
}

// The descriptor list of import and export: NULL without domain
// (0x84) and key-pair bits; the domain list, the key list, or both (lists
// of kKeyParams).
struct type_lists {
    const VNR_PARAM *domain;
    const VNR_PARAM *keys;
    const VNR_PARAM *both;
};

inline const VNR_PARAM *types_for(const type_lists &t, int selection) {
    const bool dom = (selection & kAllParameters) != 0, key = (selection & kKeyPair) != 0;
    if (dom && key) return t.both;
    if (dom) return t.domain;
    if (key) return t.keys;
    return nullptr;
}

// ---- the operations over a record with params, pub_key and priv_key ----------------

template <class Key>
parts parts_of(const Key *k) {
    return {&k->params, k->pub_key, k->priv_key};
}

template <class Key>
int has_key(const void *keydata, int selection) {
    if (!vnr_prov_is_running(nullptr) || !keydata) return 0;
    return has(parts_of(static_cast<const Key *>(keydata)), selection);
}

template <class Key>
int match_keys(const void *keydata1, const void *keydata2, int selection) {
    if (!vnr_prov_is_running(nullptr)) return 0;
    return match(parts_of(static_cast<const Key *>(keydata1)), parts_of(static_cast<const Key *>(keydata2)),
                 selection);
}

// A key without its domain means nothing: the domain is always read, the
// values with a key-pair bit (the private one with the private bit).
template <class Key, int (*ParamsFromdata)(Key *, const VNR_PARAM[]),
          int (*KeyFromdata)(Key *, const VNR_PARAM[], int)>
int import_key(void *keydata, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(nullptr) || !keydata || (selection & kPossible) == 0) return 0;
    Key *key = static_cast<Key *>(keydata);
    if (!ParamsFromdata(key, params)) return 0;
    return (selection & kKeyPair) == 0 || KeyFromdata(key, params, (selection & kPrivate) != 0);
}

// The domain for the domain or other-parameters bit, but only beside one of
// the possible bits; the values with a key-pair bit.
template <class Key, int (*ParamsTodata)(const Key *, VNR_PARAM_BLD *, VNR_PARAM[]),
          int (*KeyTodata)(const Key *, VNR_PARAM_BLD *, VNR_PARAM[], int)>
int export_key(void *keydata, int selection, VNR_CALLBACK *cb, void *cbarg) {
    if (!vnr_prov_is_running(nullptr) || !keydata || (selection & kPossible) == 0) return 0;
    const Key *key = static_cast<const Key *>(keydata);
    return export_through_builder(
        [&](VNR_PARAM_BLD *bld) -> int {
            if ((selection & kAllParameters) && !ParamsTodata(key, bld, nullptr)) return 0;
            return (selection & kKeyPair) == 0 || KeyTodata(key, bld, nullptr, (selection & kPrivate) != 0);
        },
        cb, cbarg);
}

// The checks of a family for validate: the domain under the check type,
// the public value, the private value and the pair (each given a key that
// holds the value), with the reason a failed domain check leaves.
template <class Key>
struct key_checks {
    int (*domain)(const Key *, int checktype);
    int (*pub)(const Key *);
    int (*priv)(const Key *);
    int (*pair)(const Key *);
    int domain_lib, domain_reason;
};

// Nothing of the possible bits gives 1; else every selected check must
// pass, and with both key-pair bits the pair too.  Each failure leaves its
// reason (the check routines leave none of their own for a value outside
// its range).
template <class Key>
int validate_key(const void *keydata, int selection, int checktype, const key_checks<Key> &c) {
    if (!vnr_prov_is_running(nullptr) || !keydata) return 0;
    const Key *k = static_cast<const Key *>(keydata);
    if ((selection & kPossible) == 0) return 1;
    int ok = 1;
    if ((selection & kDomain) && !c.domain(k, checktype)) {
        VNR_RAISE(c.domain_lib, c.domain_reason);
        ok = 0;
    }
    const struct {
        int bit;
        const BIGNUM *value;
        int (*check)(const Key *);
        int reason;
    } values[] = {{kPublic, k->pub_key, c.pub, PROV_R_NOT_A_PUBLIC_KEY},
                  {kPrivate, k->priv_key, c.priv, PROV_R_NOT_A_PRIVATE_KEY}};
    for (const auto &v : values) {
        if ((selection & v.bit) == 0) continue;
        if (!v.value) {
            VNR_RAISE(ERR_LIB_PROV, PROV_R_MISSING_KEY);
            ok = 0;
        } else if (!v.check(k)) {
            VNR_RAISE(ERR_LIB_PROV, v.reason);
            ok = 0;
        }
    }
    if (ok && (selection & kKeyPair) == kKeyPair && !c.pair(k)) {
        VNR_RAISE(ERR_LIB_PROV, PROV_R_INVALID_KEY);
        ok = 0;
    }
    return ok;
}

template <class Key, Key *(*Dup)(const Key *, int)>
void *dup_key(const void *keydata, int selection) {
    if (!vnr_prov_is_running(nullptr)) return nullptr;
    return Dup(static_cast<const Key *>(keydata), selection);
}

template <class Key, void (*Free)(Key *)>
void free_key(void *keydata) {
    Free(static_cast<Key *>(keydata));
}

// The reference is the address of a pointer to a record of the family; the
// record is taken over and the reference cleared.
template <class Key>
void *load(const void *reference, size_t reference_sz) {
    if (!vnr_prov_is_running(nullptr) || reference_sz != sizeof(Key *)) return nullptr;
    Key **ref = const_cast<Key **>(static_cast<Key *const *>(reference));
    Key *key = *ref;
    *ref = nullptr;
    return key;
}

// ---- generation ----------------------------------------------------------------------

// The settings of FIPS 186 parameter generation, and during gen the
// caller's progress callback.
struct gen_settings {
    VNR_LIB_CTX *libctx;
    const FFC_PARAMS *templ;  // borrowed from gen_set_template
    int selection;
    size_t pbits;
    size_t qbits;
    unsigned char *seed;  // owned, wiped when freed
    size_t seedlen;
    int gindex;
    int pcounter;
    int hindex;
    char *mdname;  // owned
    char *mdprops;  // owned
    VNR_CALLBACK *cb;
    void *cbarg;
};

inline void gen_settings_init(gen_settings &s, VNR_LIB_CTX *libctx, int selection) {
    s.libctx = libctx;
    s.selection = selection;
    s.pbits = 2048;
    s.qbits = 224;
    s.gindex = -1;
    s.pcounter = -1;
    s.hindex = 0;
}

inline void gen_settings_cleanup(gen_settings &s) {
    VNR_free(s.mdname);
    VNR_free(s.mdprops);
    VNR_clear_free(s.seed, s.seedlen);
    s.mdname = s.mdprops = nullptr;
    s.seed = nullptr;
    s.seedlen = 0;
}

inline int set_string(char **dst, const VNR_PARAM *p) {
    if (p->data_type != VNR_PARAM_UTF8_STRING) return 0;
    char *copy = nullptr;
    if (p->data) {
        if (!(copy = VNR_strdup(static_cast<const char *>(p->data)))) return 0;
    }
    VNR_free(*dst);
    *dst = copy;
    return 1;
}

// A number setting read through its descriptor: a value outside its range
// is refused where it is set, *out left as it was.
inline int get_int_in(const gen_picked &f, gen_p tag, int *out) {
    return vnr::read_int(f, kGenParams, tag, out, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
}

inline int get_bits(const gen_picked &f, gen_p tag, size_t *out) {
    return vnr::read_size(f, kGenParams, tag, out, ERR_LIB_PROV, ERR_R_PASSED_INVALID_ARGUMENT);
}

// "gindex", "pcounter", "hindex", "seed" (the old one wiped; an empty one
// clears), then "pbits" when with_pbits, "qbits", "digest", "properties".
inline int set_fips_params(gen_settings &s, const gen_picked &f, bool with_pbits) {
    if (!get_int_in(f, gen_p::gindex, &s.gindex) || !get_int_in(f, gen_p::pcounter, &s.pcounter) ||
        !get_int_in(f, gen_p::hindex, &s.hindex))
        return 0;
    if (const VNR_PARAM *p = f[gen_p::seed]) {
        if (p->data_type != VNR_PARAM_OCTET_STRING) return 0;
        VNR_clear_free(s.seed, s.seedlen);
        s.seed = nullptr;
        s.seedlen = 0;
        if (p->data && p->data_size > 0) {
            s.seed = static_cast<unsigned char *>(VNR_alloc(p->data_size));
            if (!s.seed) return 0;
            std::memcpy(s.seed, p->data, p->data_size);
            s.seedlen = p->data_size;
        }
    }
    if (with_pbits && !get_bits(f, gen_p::pbits, &s.pbits)) return 0;
    if (!get_bits(f, gen_p::qbits, &s.qbits)) return 0;
    const VNR_PARAM *md = f[gen_p::digest];
    const VNR_PARAM *props = f[gen_p::properties];
    if (md && md->data_type == VNR_PARAM_UTF8_STRING && md->data) {
        // The digest is fetched here, with the query of this call or the
        // one held, so that a name no digest has is refused where it is
        // set rather than at generation.
        const char *query = s.mdprops;
        if (props && props->data_type == VNR_PARAM_UTF8_STRING) query = static_cast<const char *>(props->data);
        EVP_MD *found = EVP_MD_fetch(s.libctx, static_cast<const char *>(md->data), query);
        if (!found) {
            VNR_RAISE_DATA(ERR_LIB_PROV, PROV_R_INVALID_DIGEST, "%s could not be fetched",
                           static_cast<const char *>(md->data));
            return 0;
        }
        EVP_MD_free(found);
    }
    if (md && !set_string(&s.mdname, md)) return 0;
    if (props && !set_string(&s.mdprops, props)) return 0;
    return 1;
}

// The template's parameters, then the seed when one was set (a template's
// own seed is kept: without it the template's counters could not be
// verified), the validation counters (gindex with pcounter, else h) and the
// digest, into a new key's domain.
inline int apply_settings(const gen_settings &s, FFC_PARAMS *dst) {
    if (s.templ && !vnr_ffc_params_copy(dst, s.templ)) return 0;
    if (s.seed && !vnr_ffc_params_set_seed(dst, s.seed, s.seedlen)) return 0;
    if (s.gindex != -1) {
        vnr_ffc_params_set_gindex(dst, s.gindex);
        if (s.pcounter != -1) vnr_ffc_params_set_pcounter(dst, s.pcounter);
    } else if (s.hindex != 0) {
        vnr_ffc_params_set_h(dst, s.hindex);
    }
    return !s.mdname || vnr_ffc_set_digest(dst, s.mdname, s.mdprops);
}

// Prime and parameter generation report (potential, iteration) pairs; the
// caller's callback receives them as {"potential", "iteration"} and may
// stop the generation by answering 0.  No callback: nothing is reported.
inline int progress_adapter(int potential, int iteration, BN_GENCB *gcb) {
    const auto *s = static_cast<const gen_settings *>(BN_GENCB_get_arg(gcb));
    if (!s->cb) return 1;
    VNR_PARAM params[] = {VNR_PARAM_make_int("potential", &potential), VNR_PARAM_make_int("iteration", &iteration),
                          VNR_PARAM_make_end()};
    return vnr_call(s->cb, static_cast<const VNR_PARAM *>(params), s->cbarg);
}

// The template's domain is borrowed: the template outlives the context.
template <class Ctx, class Key, FFC_PARAMS *(*Get0Params)(Key *)>
int gen_set_template(void *genctx, void *templ) {
    auto *g = static_cast<Ctx *>(genctx);
    if (!vnr_prov_is_running(nullptr) || !g || !templ) return 0;
    g->s.templ = Get0Params(static_cast<Key *>(templ));
    return 1;
}

template <class Ctx>
void gen_cleanup(void *genctx) {
    auto *g = static_cast<Ctx *>(genctx);
    if (!g) return;
    gen_settings_cleanup(g->s);
    VNR_free(g);
}

// Nothing the family generates in the selection gives NULL; else a zeroed
// context with the common defaults and the family's own, then the
// parameters through the setter (a failure frees the context).
template <class Ctx, void (*Defaults)(Ctx *), int (*SetParams)(void *, const VNR_PARAM[])>
void *gen_init(void *provctx, int selection, const VNR_PARAM params[]) {
    if (!vnr_prov_is_running(provctx) || (selection & kPossible) == 0) return nullptr;
    auto *g = static_cast<Ctx *>(VNR_zalloc(sizeof(Ctx)));
    if (!g) return nullptr;
    gen_settings_init(g->s, vnr_prov_ctx_get0_libctx(static_cast<PROV_CTX *>(provctx)), selection);
    Defaults(g);
    if (!SetParams(g, params)) {
        gen_cleanup<Ctx>(g);
        return nullptr;
    }
    return g;
}

using key_picked = decltype(vnr::pick(static_cast<VNR_PARAM *>(nullptr), kKeyParams));

// "bits", "security-bits" and "max-size" of a key.
template <class Key, int (*Bits)(const Key *), int (*SecurityBits)(const Key *), int (*Size)(const Key *)>
int get_size_params(const Key *key, const key_picked &f) {
    VNR_PARAM *p;
    if ((p = f[key_p::bits]) && !VNR_PARAM_set_int(p, Bits(key))) return 0;
    if ((p = f[key_p::security_bits]) && !VNR_PARAM_set_int(p, SecurityBits(key))) return 0;
    return !(p = f[key_p::max_size]) || VNR_PARAM_set_int(p, Size(key));
}

// A progress record bound to the adapter, or null (generation then runs
// without reports).
inline BN_GENCB *progress_new(gen_settings &s, VNR_CALLBACK *cb, void *cbarg) {
    s.cb = cb;
    s.cbarg = cbarg;
    BN_GENCB *gcb = BN_GENCB_new();
    if (gcb) BN_GENCB_set(gcb, progress_adapter, &s);
    return gcb;
}

}  // namespace vnr_ffc_kmgmt
